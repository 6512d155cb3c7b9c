// The music playlist on a fake clock, volume fades and quest-voice ducking.
#include "audio/sound.h"
#include "core/config.h"
#include "core/timer.h"
#include "tests/support/sound_fixture.h"

#include <gtest/gtest.h>

namespace {

struct Music : ::testing::Test {
  void SetUp() override {
    SoundTest_Start();
    G_TimePast = 0.02f;
  }
  void TearDown() override { SoundTest_Stop(); }
  static SoundSample* S(i32 i) { return RecordArray_Get<SoundSample>(&gSoundList2D, i); }

  struct Start {
    i32 track;
    u32 at;
  };
  // Runs 10 ms frames from base for ms and notes each track start.
  std::vector<Start> Run(u32 base, u32 ms) {
    std::vector<Start> starts;
    std::vector<u32> was(gSoundList2D.count, 0);
    for (u32 t = 0; t <= ms; t += 10) {
      gRealTimeMs = base + t;
      SoundTest_Render(441);
      SND_ReapFinished();
      Music_Update();
      for (i32 i = 0; i < gSoundList2D.count; ++i) {
        // Every play takes a new use of a channel.
        if (S(i)->playing && S(i)->generation != was[i]) starts.push_back({i - gSoundBankMusic.first, t});
        was[i] = S(i)->generation;
      }
    }
    return starts;
  }
};

// 0.1 s of 22050 Hz 16-bit mono.
const std::vector<u8> kTrack(4410, 0x10);

// What a channel set to v reads back as.
u32 ReadBack(u32 v) { return Sound_AttenuationToVolume(Sound_VolumeToAttenuation(v)); }

}  // namespace

TEST_F(Music, PlaylistPlaysEachTrackTwiceWithGaps) {
  SoundTest_Add2D(kTrack);  // another bank before the music
  for (int i = 0; i < 3; ++i) SoundTest_Add2D(kTrack);
  gSoundBankMusic = {1, 3, 1};
  const u32 base = 0xFFFFFF00u;  // the clock wraps during the run
  const std::vector<Start> starts = Run(base, 3000);
  ASSERT_GE(starts.size(), 8u);
  const i32 order[8] = {0, 0, 1, 1, 2, 2, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(starts[i].track, order[i]) << i;
  EXPECT_EQ(starts[0].at, 210u) << "200 ms after the playlist starts";
  // A replay follows at once (the next frame after the end); the next
  // track waits 500 ms after the second end.
  // The buffer rounded up to 5120 bytes plays 116 ms.
  EXPECT_NEAR(f64(starts[1].at - starts[0].at), 120, 10);
  EXPECT_NEAR(f64(starts[2].at - starts[1].at), 120 + 510, 10);
  EXPECT_NEAR(f64(starts[4].at - starts[3].at), 120 + 510, 10);
  EXPECT_EQ(gMusicVolume, gMusicTarget) << "a started track jumps to the target";
}

TEST_F(Music, MusicBelowTenStopsTheTrackUntilItRises) {
  for (int i = 0; i < 2; ++i) SoundTest_Add2D(std::vector<u8>(44100 * 2, 0x10));
  gSoundBankMusic = {0, 2, 1};
  Run(1000, 300);
  ASSERT_EQ(S(0)->playing, 1);
  gMusicLevel = 5.0f;
  Music_Update();
  EXPECT_EQ(S(0)->playing, 0);
  EXPECT_EQ(S(0)->channel, -1);
  Run(2000, 200);
  EXPECT_EQ(S(0)->playing, 0) << "nothing plays meanwhile";
  EXPECT_EQ(S(1)->playing, 0);
  gMusicLevel = 10.0f;
  const std::vector<Start> starts = Run(3000, 50);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].track, 0) << "the stopped track counts as ended once: it plays again";
}

TEST_F(Music, FadesStepByFrameTime) {
  SoundTest_Add2D(std::vector<u8>(44100 * 2, 0x10));
  gSoundBankMusic = {0, 1, 1};
  Run(1000, 300);
  ASSERT_EQ(S(0)->playing, 1);
  gMusicVolume = 90.0f;
  gMusicTarget = 54.0f;
  Music_Update();
  EXPECT_NEAR(gMusicVolume, 89.7f, 1e-4);
  for (int i = 0; i < 200; ++i) Music_Update();
  EXPECT_EQ(gMusicVolume, 54.0f) << "stops at the target";
  EXPECT_EQ(SoundChannel_GetVolume(S(0)->channel), ReadBack(54));
  G_TimePast = 0;
  gMusicTarget = 55.0f;
  Music_Update();
  EXPECT_NEAR(gMusicVolume, 54.1f, 1e-4) << "frozen world: still 0.01 x speed a frame";
}

TEST_F(Music, QuestVoiceDucksAndRestores) {
  const i32 music = SoundTest_Add2D(std::vector<u8>(44100 * 2, 0x10));
  const i32 voice = SoundTest_Add2D(std::vector<u8>(4410, 0x10));
  const i32 effect = SoundTest_Add2D(std::vector<u8>(44100 * 2, 0x10));
  // No quest list: no effects fade.
  gEffectsTarget = 50.0f;
  SND_UpdateVolumes();
  EXPECT_EQ(gEffectsVolume, 90.0f);
  EXPECT_EQ(VOLUME_SFX, 100);

  gSoundBankQuest = {voice, 1, 1};
  gMusicEntry = music;
  SND_PlayAtVolume(music, 1, 80);
  SND_PlayAtVolume(voice, 0, 90);
  SND_Play(effect, 1);
  gQuestSoundEntry = voice;
  gEffectsLevel = gEffectsVolume = 90.0f;
  gEffectsTarget = 54.0f;
  SND_UpdateVolumes();
  EXPECT_NEAR(gEffectsVolume, 89.4f, 1e-4);
  EXPECT_EQ(VOLUME_SFX, 89);
  EXPECT_EQ(SoundChannel_GetVolume(S(effect)->channel), ReadBack(89));
  EXPECT_EQ(SoundChannel_GetVolume(S(voice)->channel), ReadBack(90)) << "the voice is not ducked";
  EXPECT_EQ(SoundChannel_GetVolume(S(music)->channel), ReadBack(80)) << "nor the music";
  SND_SetEffectsVolume(20);
  EXPECT_EQ(SoundChannel_GetVolume(S(voice)->channel), ReadBack(20)) << "the options slider reaches the voice";
  EXPECT_EQ(SoundChannel_GetVolume(S(music)->channel), ReadBack(80));
  // The voice ends: targets back to the levels.
  SoundTest_Render(44100 / 5);
  SND_ReapFinished();
  SND_UpdateVolumes();
  EXPECT_EQ(gQuestSoundEntry, -1);
  EXPECT_EQ(gEffectsTarget, gEffectsLevel);
  EXPECT_EQ(gMusicTarget, gMusicLevel);
  // The menu music is kept out instead of the track while it is loaded.
  gMenuMusicChannel = S(effect)->channel;
  const u32 menuMusic = SoundChannel_GetVolume(S(effect)->channel);
  SND_SetEffectsVolume(40);
  EXPECT_EQ(SoundChannel_GetVolume(S(effect)->channel), menuMusic);
  EXPECT_EQ(SoundChannel_GetVolume(S(music)->channel), ReadBack(40));
}
