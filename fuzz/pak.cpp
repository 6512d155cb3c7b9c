// The pak archive: open, read every entry to its end, then search every
// directory with a wildcard and look each found name up again.
#include "core/pak.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"

#include <cstdlib>
#include <string>

namespace {

constexpr const char* kBase = "CINEMA\\";

void Search(PakArchive* a, const std::string& dir, int depth) {
  FindData fd;
  const i32 h = Pak_FindFirst(a, (kBase + dir + "*").c_str(), &fd);
  if (h < 0) return;
  i32 found = 0;
  do {
    const std::string name = dir + fd.name;
    Pak_FindEntry(a, (kBase + name).c_str());
    if ((fd.attributes & kPakAttrDirectory) && depth < 8) Search(a, name + "\\", depth + 1);
  } while (++found < 4096 && Pak_FindNext(a, h, &fd));
  Pak_FindClose(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  FuzzBlockCheck check;
  PlatFs_SetMemoryFile("FUZZ.PAK", data, size);
  PakArchive a{};
  if (Pak_Open(&a, "FUZZ.PAK", kBase)) {
    u8 buffer[4096];
    for (i32 i = 0; i < a.directory.count; ++i) {
      const i32 entrySize = Pak_EntrySize(&a, i, 0);
      u64 total = 0;
      u32 got = 0;
      while (Pak_Read(&a, i, buffer, sizeof buffer, &got) && got) total += got;
      if (entrySize >= 0 && total > u64(u32(entrySize))) std::abort();
    }
    Search(&a, "", 0);
    Pak_Close(&a);
  }
  PlatFs_ClearMemoryFiles();
  return 0;
}
