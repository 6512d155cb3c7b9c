// What the sound modules share among themselves.
#pragma once
#include "audio/sound.h"

constexpr u32 kSpaceSoundData = SpaceTag("SND ");

// The channel record of a ready device, or null (not ready, outside 0..63).
SoundChannel* Sound_Channel(i32 channel);
// The lowest free channel, cleared, with its flags set and a new generation;
// -1 when all 64 are in use or the device is not ready.
i32 Sound_TakeFreeChannel(u32 flags);
// Before a streamed channel stops: the refill pass must not be running.
void Sound_WaitRefill();
// True while the channel is still the one the sample (key = its data's
// address) took at that generation.
bool Sound_Holds(i32 channel, u32 key, u32 generation);
// Releases the channel when the sample still holds it; *channel becomes -1.
void Sound_ReleaseHeld(i32* channel, u32 key, u32 generation);
// The sample's bytes when its data block holds size bytes, else null.
inline const u8* Sound_SampleBytes(Addr32<u8> data, u32 size) {
  return data ? static_cast<const u8*>(Space_Span(data.a, size)) : nullptr;
}
// The channel that sample index of the 2-D list holds, or -1.
i32 Sound_SampleChannel2D(i32 index);
