// Cinematic actor tracks (.SKT, plain or packed "SKTC") through
// Cinematic_LoadTrack: refused with nothing added, or a clip in the pool
// whose effects were asked for; then released as a cinematic's end does.
#include "actors/cinematicfile.h"
#include "actors/clip.h"
#include "core/space.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  if (!gClipPool.data) SkelPools_Init();
  FuzzBlockCheck check;
  PlatFs_SetMemoryFile("FUZZ.SKT", data, size);
  SkinAnimEntry entry{};
  const i32 before = gClipPool.count;
  const i32 loaded = Cinematic_LoadTrack("FUZZ.SKT", &entry);
  PlatFs_ClearMemoryFiles();
  if (!loaded && gClipPool.count != before) __builtin_trap();
  if (loaded && !Clip_Get(entry.clip)) __builtin_trap();
  SkelAnim_FreeAll();
  return 0;
}
