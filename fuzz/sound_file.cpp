// Whole sound files as the menu music and cinematic tracks load them: RIFF
// WAVE, else MPEG audio; the channel is played and refilled for a few frames.
#include "audio/soundfile.h"
#include "fuzz/sound_common.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size == 0 || size > 1 << 20) return 0;
  FuzzSound_Start();
  u32 offset = 0, length = 0;
  WavFormat format{};
  if (Wav_Read(data, u32(size), &offset, &length, &format) && (u64(offset) + length > size)) std::abort();
  u8* image = static_cast<u8*>(std::malloc(size));
  std::memcpy(image, data, size);
  const i32 ch = SoundChannel_LoadImage(image, u32(size));
  if (ch >= 0) {
    SoundChannel_Play(ch, data[0] & 1);
    FuzzSound_Run(4);
    SoundChannel_GetDuration(ch);
    SoundChannel_Unload(ch);
  }
  return 0;
}
