// Cinematic track images through SktFile_Relocate; an accepted image is
// built into a pool clip, as the cinematic start does, and released.
#include "actors/clip.h"
#include "actors/skeleton.h"
#include "core/space.h"
#include "fuzz/support/fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  if (!gClipPool.data) SkelPools_Init();
  FuzzBlockCheck check;
  const u32 image = Space_AllocUninit(u32(size));
  if (size) std::memcpy(Space_Span(image, u32(size)), data, size);
  if (SktFile_Relocate(image, u32(size))) {
    const u8* bytes = static_cast<const u8*>(Space_Span(image, u32(size)));
    ClipSource source{};
    std::memcpy(source.name, bytes + 12, 15);
    u32 words[6];
    std::memcpy(words, bytes + 44, sizeof words);
    source.fps = f32(words[0]);
    source.frameCount = words[1];
    source.trackCount = words[2];
    source.tracks = words[3];
    source.eventCount = words[4];
    source.events = words[5];
    Clip_Build(&source);
    SkelAnim_FreeAll();
  }
  Space_Free(image);
  return 0;
}
