// The journal files "J_QUESTS.LST", "J_NOTES.LST" and "J_QUOTES.LST" (the
// input's parts between zero bytes, in that order) read as start-up reads
// them; every entry is then made known, its lines read, the page scrolled by
// lines and by entries, and the known entries saved and restored.
#include "core/timer.h"
#include "frontend/journal.h"
#include "frontend/menu.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  FuzzBlockCheck check;
  static const char* const kFiles[kJournalKinds] = {"DATA\\BASEDATA\\J_QUESTS.LST", "DATA\\BASEDATA\\J_NOTES.LST",
                                                    "DATA\\BASEDATA\\J_QUOTES.LST"};
  const uint8_t* part = data;
  const uint8_t* end = data + size;
  for (const char* file : kFiles) {
    const uint8_t* stop = static_cast<const uint8_t*>(std::memchr(part, 0, size_t(end - part)));
    if (!stop) stop = end;
    PlatFs_SetMemoryFile(file, part, size_t(stop - part));
    part = stop < end ? stop + 1 : end;
  }
  Journal_LoadLists();
  PlatFs_ClearMemoryFiles();
  volatile u32 sum = 0;
  for (i32 kind = 0; kind < kJournalKinds; ++kind) {
    for (const JournalEntry& e : Journal_Entries(kind)) {
      Journal_Add(kind, e.level, e.number);
      for (i32 j = 0; j < e.lineCount; ++j)
        if (const char* line = Journal_Line(kind, e.firstLine + j)) sum = sum + u32(std::strlen(line));
    }
    gInterfaceState.journalType = kind;
    for (i32 section = 0; section < kJournalSections; ++section) {
      gInterfaceState.journalSection = section;
      for (i32 flags : {0x1000001, 0x1000000, 0x1000001}) {
        gJournalPage.position[kind * kJournalSections + section] = gJournalPage.target[kind * kJournalSections + section];
        JournalPage_Scroll(-1, flags);
      }
      JournalPage_Scroll(1, 0x1000001);
    }
  }
  Blob block;
  Journal_SaveState(&block);
  Journal_RestoreState(block);
  BlobFree(&block);
  Journal_Free();
  return 0;
}
