// Sample list files (".lst" and ".ls3"): checked, merged into the lists as
// the level start does, every sample played, a few frames run, unloaded.
#include "audio/soundlist.h"
#include "core/space.h"
#include "fuzz/sound_common.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > 1 << 20) return 0;
  FuzzSound_Start();
  const u32 blocks = Space_BlockCount();
  SoundBank two{}, three{};
  if (SoundList_LoadImage(data, u32(size), &two, false))
    for (i32 i = 0; i < two.count; ++i) SND_Play(two.first + i, i & 1);
  if (SoundList_LoadImage(data, u32(size), &three, true)) {
    const f32 at[3] = {0, 0, 0};
    for (i32 i = 0; i < three.count; ++i) SND_Play3D(three.first + i, at, i & 1);
  }
  FuzzSound_Run(3);
  SoundList_Unload3D(&three);
  SoundList_Unload(&two);
  SoundDevice_StopAll();
  if (Space_BlockCount() != blocks) std::abort();
  return 0;
}
