/*
 * Runs the sound system without audible output for tests: start resets it to a known state,
 * samples are added straight to the sound lists, and the mixer's output can be pulled by hand.
 * Each start begins with a stop, so a test may start again without cleaning up.
 */
#include "tests/support/sound_fixture.h"

#include "core/config.h"
#include "platform/mixer.h"

#include <cstring>

namespace {
u32 CopyToSpace(const std::vector<u8>& data) {
  const u32 block = Space_Alloc(u32(data.size()));
  if (block && !data.empty()) std::memcpy(Space_Span(block, u32(data.size())), data.data(), data.size());
  return block;
}
}  // namespace

void SoundTest_Start() {
  SoundTest_Stop();
  // Must follow SoundTest_Stop, which selects the SDL sink, and come before the device is
  // initialised.
  PlatMixer_SetSink(PLAT_SINK_NULL);
  // Static, so the address handed over as a window stays valid after this function returns.
  static int window;
  SoundDevice_Init(reinterpret_cast<PlatWindow*>(&window));
  SoundLists_Init();
  gSoundBankMenu = gSoundBankGame = gSoundBankMusic = gSoundBankHeroine = gSoundBankQuest = gSoundBankLevel3D =
      gSoundBankMagic = SoundBank{};
  // Levels, targets and volumes are all equal, so no fade is under way at the start.
  gMusicLevel = gEffectsLevel = gMusicTarget = gEffectsTarget = gMusicVolume = gEffectsVolume = 90.0f;
  gMusicEntry = gQuestSoundEntry = gMusicTrack = gMenuMusicChannel = -1;
  gMusicPhase = gMusicPlayCount = 0;
  gMusicStartAt = 0;
  VOLUME_SFX = 100;
}

void SoundTest_Stop() {
  SoundDevice_StopAll();
  SoundLists_Free();
  SoundDevice_Shutdown();
  PlatMixer_SetSink(PLAT_SINK_SDL);
}

i32 SoundTest_Add2D(const std::vector<u8>& data, u32 formatCode, u32 loop, const char* name) {
  SoundSample s{};
  std::strncpy(s.name, name, 16);
  s.dataSize = u32(data.size());
  // A channel of -1 means not playing; SoundTest_TakePlaying2D counts 0 and above as playing.
  s.channel = -1;
  s.loop = loop;
  s.formatCode = formatCode;
  s.data = Addr32<u8>(CopyToSpace(data));
  return RecordArray_Append(&gSoundList2D, &s);
}

i32 SoundTest_Add3D(const std::vector<u8>& data, f32 minDistance, f32 maxDistance, u32 loop) {
  SoundSample3D s{};
  std::strncpy(s.name, "S3", 16);
  s.dataSize = u32(data.size());
  s.minDistance = minDistance;
  s.maxDistance = maxDistance;
  s.loop = loop;
  s.channel = -1;
  s.data = Addr32<u8>(CopyToSpace(data));
  return RecordArray_Append(&gSoundList3D, &s);
}

std::vector<i32> SoundTest_TakePlaying2D(i32 count) {
  std::vector<i32> played;
  for (i32 i = 0; i < count && i < gSoundList2D.count; ++i)
    if (RecordArray_Get<SoundSample>(&gSoundList2D, i)->channel >= 0) {
      played.push_back(i);
      // Stopping each sound found lets the next call report only what was started since.
      SND_Stop(i);
    }
  return played;
}

std::vector<i16> SoundTest_Render(u32 frames) {
  // Two values per frame, one for each stereo channel: 100 frames give 200.
  std::vector<i16> out(size_t(frames) * 2);
  PlatMixer_Render(out.data(), frames);
  return out;
}
