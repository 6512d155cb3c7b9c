// "Quick.sav" as start-up reads it into the quick-save slot: refused with the
// slot left empty, or read with every block a copy of its own; an accepted
// record then meets the restore's own check before it is freed.
#include "core/space.h"
#include "frontend/frontend.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  FuzzBlockCheck check;
  PlatFs_SetMemoryFile("Save\\Quick.sav", data, size);
  QuickSave_ReadFile();
  PlatFs_ClearMemoryFiles();
  if (gQuickSaveState) {
    for (const Blob& b : gQuickSaveState->blocks)
      if (b.byteSize && !Space_Span(b.data.a, b.byteSize)) __builtin_trap();
    GameState_Check(gQuickSaveState);
  }
  GameState_Free(&gQuickSaveState);
  return 0;
}
