// Camera tracks (.CAM) through Cinematic_LoadCam: refused with nothing made,
// or every key inside the track's block with its field of view one the
// projection can use.
#include "actors/cinematicfile.h"
#include "core/space.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  FuzzBlockCheck check;
  PlatFs_SetMemoryFile("FUZZ.CAM", data, size);
  if (const u32 block = Cinematic_LoadCam("FUZZ.CAM")) {
    const CamTrack* track = Space_Ptr<CamTrack>(block);
    const CamKey* keys = Space_Array<CamKey>(track->keys.a, track->keyCount);
    if (track->keyCount && !keys) __builtin_trap();
    for (u32 k = 0; k < track->keyCount; ++k)
      if (!(keys[k].fov >= kCamMinFov && keys[k].fov <= kCamMaxFov)) __builtin_trap();
    Space_Free(block);
  }
  PlatFs_ClearMemoryFiles();
  return 0;
}
