// Sound channels and the play requests, rendered through the null sink.
#include "audio/sound.h"
#include "core/config.h"
#include "platform/mixer.h"
#include "tests/fixtures/sound_writer.h"
#include "tests/support/sound_fixture.h"

#include <gtest/gtest.h>

namespace {

struct Channels : ::testing::Test {
  void SetUp() override { SoundTest_Start(); }
  void TearDown() override { SoundTest_Stop(); }
  static SoundSample* S2(i32 i) { return RecordArray_Get<SoundSample>(&gSoundList2D, i); }
  static SoundSample3D* S3(i32 i) { return RecordArray_Get<SoundSample3D>(&gSoundList3D, i); }
  static std::vector<u8> Constant(u32 bytes, i16 v) {
    std::vector<u8> out;
    for (u32 i = 0; i < bytes / 2; ++i) {
      out.push_back(u8(v));
      out.push_back(u8(u16(v) >> 8));
    }
    return out;
  }
};

}  // namespace

TEST_F(Channels, VolumeCurveAndReadBack) {
  struct Case {
    u32 volume;
    i32 attenuation;
    u32 readBack;
  } cases[] = {{100, 0, 99}, {50, -2600, 49}, {0, -10000, 0}, {150, 0, 99}, {u32(-1), 0, 99}, {10, -7300, 9}};
  const i32 s = SoundTest_Add2D(Constant(400, 1000));
  ASSERT_EQ(SND_Play(s, 1), 0);
  const i32 ch = S2(s)->channel;
  for (const Case& c : cases) {
    EXPECT_EQ(Sound_VolumeToAttenuation(c.volume), c.attenuation) << c.volume;
    SoundChannel_SetVolume(ch, c.volume);
    EXPECT_EQ(PlatSound_Volume(gSoundChannels[ch].buffer), c.attenuation) << c.volume;
    EXPECT_EQ(SoundChannel_GetVolume(ch), c.readBack) << c.volume;
  }
  EXPECT_EQ(SoundChannel_SetVolume(ch, 100), 9u) << "answers the previous volume";
  EXPECT_EQ(SoundChannel_GetVolume(64), 0u);
}

TEST_F(Channels, SixtyFifthPlayFailsAndNoChannelIsTaken) {
  std::vector<i32> samples;
  for (int i = 0; i < 65; ++i) samples.push_back(SoundTest_Add2D(Constant(200, 100)));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(SND_Play(samples[i], 1), 0) << i;
  EXPECT_EQ(SND_Play(samples[64], 0), -1);
  EXPECT_EQ(S2(samples[64])->channel, -1);
  EXPECT_EQ(S2(samples[64])->playing, 0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(S2(samples[i])->channel, i) << "lowest free channel, never taken away";
  EXPECT_EQ(SND_Play(999, 0), -1);
  EXPECT_EQ(SND_Play3D(0, nullptr, 0), -1) << "an index outside the 3-D list";
}

TEST_F(Channels, ReplayCutsAndRestartsOnAFreshChannel) {
  const i32 a = SoundTest_Add2D(Constant(2000, 500)), b = SoundTest_Add2D(Constant(2000, 700));
  SND_Play(a, 0);
  SND_Play(b, 0);
  SoundTest_Render(200);
  EXPECT_EQ(S2(a)->channel, 0);
  SND_Play(a, 0);
  EXPECT_EQ(S2(a)->channel, 0) << "its old channel was released first";
  EXPECT_EQ(PlatSound_Cursor(gSoundChannels[0].buffer), 0u);
  // If-idle leaves a playing sample alone.
  SoundTest_Render(100);
  EXPECT_EQ(SND_PlayIfIdle(a, 0, 50), 0);
  EXPECT_GT(PlatSound_Cursor(gSoundChannels[0].buffer), 0u);
  EXPECT_EQ(SoundChannel_GetVolume(0), 99u) << "unchanged";
  EXPECT_EQ(SND_Stop(a), 0);
  EXPECT_EQ(S2(a)->channel, -1);
  EXPECT_EQ(gSoundChannels[0].buffer, nullptr);
  EXPECT_EQ(SND_Stop(-1), -1);
}

TEST_F(Channels, StaleChannelOfAnotherSampleIsNeverReleased) {
  const i32 a = SoundTest_Add2D(Constant(400, 500)), b = SoundTest_Add2D(Constant(4000, 700));
  SND_Play(a, 0);
  ASSERT_EQ(S2(a)->channel, 0);
  SoundChannel_Release(0);  // as a snapshot restore or StopAll does
  SND_Play(b, 0);
  ASSERT_EQ(S2(b)->channel, 0) << "b reuses the channel";
  EXPECT_EQ(S2(a)->channel, 0) << "a still names it";
  SND_Stop(a);
  EXPECT_NE(gSoundChannels[0].buffer, nullptr) << "b keeps playing";
  SND_Play(a, 0);
  EXPECT_EQ(S2(a)->channel, 1);
  EXPECT_NE(gSoundChannels[0].buffer, nullptr);
  SND_ReapFinished();
  EXPECT_EQ(S2(b)->playing, 1);
}

TEST_F(Channels, StaticBufferRoundingAndFill) {
  EXPECT_EQ(gSoundDevice.primaryBytes, 4096u);
  const i32 once = SoundTest_Add2D(Constant(10000, 300)), looped = SoundTest_Add2D(Constant(10000, 300));
  SND_Play(once, 0);
  SND_Play(looped, 1);
  PlatSoundBuffer* b0 = gSoundChannels[S2(once)->channel].buffer;
  EXPECT_EQ(PlatSound_Bytes(b0), 10240u);
  u8* p = nullptr;
  ASSERT_TRUE(PlatSound_Lock(b0, 10000, 240, &p));
  for (int i = 0; i < 240; ++i) ASSERT_EQ(p[i], 0xFF) << i;
  EXPECT_EQ(PlatSound_Bytes(gSoundChannels[S2(looped)->channel].buffer), 10000u) << "loops are never rounded";
}

TEST_F(Channels, PauseAndResumeRestoreTheCursor) {
  const i32 s = SoundTest_Add2D(Constant(40000, 400)), music = SoundTest_Add2D(Constant(40000, 400));
  SND_Play(s, 0);
  SND_Play(music, 1);
  gMusicEntry = music;
  SoundTest_Render(1000);
  PlatSoundBuffer* b = gSoundChannels[S2(s)->channel].buffer;
  const u32 at = PlatSound_Cursor(b);
  EXPECT_EQ(at, 1000u) << "22050 Hz: half a source frame per output frame";
  SND_PauseAll();
  EXPECT_TRUE(gSoundChannels[0].flags & SoundChannel_Paused);
  EXPECT_FALSE(gSoundChannels[1].flags & SoundChannel_Paused) << "the music plays on";
  SoundTest_Render(1000);
  EXPECT_EQ(PlatSound_Cursor(b), at);
  SND_ReapFinished();
  EXPECT_EQ(S2(s)->playing, 1) << "a paused sample counts as playing";
  EXPECT_EQ(SND_PlayIfIdle(s, 0, 100), 0);
  EXPECT_TRUE(gSoundChannels[0].flags & SoundChannel_Paused) << "if-idle left it paused";
  PlatSound_SetCursor(b, 0);
  SND_ResumeAll();
  EXPECT_EQ(PlatSound_Cursor(b), at);
  EXPECT_FALSE(gSoundChannels[0].flags & SoundChannel_Paused);
  EXPECT_TRUE(PlatSound_Status(b) & PLAT_STATUS_PLAYING);
}

TEST_F(Channels, LostBufferRestoreIsBounded) {
  const i32 s = SoundTest_Add2D(Constant(4000, 400));
  SND_Play(s, 0);
  const i32 ch = S2(s)->channel;
  PlatSound_Lose(gSoundChannels[ch].buffer, 3);
  EXPECT_EQ(SoundChannel_Play(ch, 0), 0u) << "restored after three refusals";
  PlatSound_Lose(gSoundChannels[ch].buffer, 1000000);
  EXPECT_EQ(SoundChannel_Play(ch, 0), kSoundFail) << "gives up instead of spinning";
}

TEST_F(Channels, ThreeDSoundsPlayWhereTheyAreAsked) {
  const i32 s = SoundTest_Add3D(Constant(8000, 8000), 100, 1000);
  gListenerPos = {0, 0, 0};
  const f32 front[3] = {1, 0, 0}, top[3] = {0, 0, -1}, origin[3] = {0, 0, 0};
  PlatListener_Set(origin, front, top, false);
  const f32 right[3] = {0, -200, 0};
  ASSERT_EQ(SND_Play3D(s, right, 0), 0);
  const std::vector<i16> out = SoundTest_Render(4);
  EXPECT_EQ(out[0], 0);
  EXPECT_NEAR(out[1], 4000, 2) << "min / d at full effects volume";
  const f32 away[3] = {0, 0, 2000};
  ASSERT_EQ(SND_Play3D(s, away, 0), 0);
  const std::vector<i16> silent = SoundTest_Render(4);
  EXPECT_EQ(silent[0], 0);
  EXPECT_EQ(silent[1], 0) << "muted beyond the maximum distance";
}

TEST_F(Channels, AniSoundRegisterSharesEqualRecords) {
  RecordArray_Init(&gAniSoundList, 48, 10, 20);
  const i32 src = SoundTest_Add3D(Constant(100, 1), 300, 900);
  SoundSample3D a = *S3(src), b = *S3(src);
  EXPECT_EQ(AniSound_Register(&a), 1);
  EXPECT_NE(a.data, S3(src)->data) << "the list holds its own copy";
  EXPECT_EQ(AniSound_Register(&b), 1);
  SoundSample3D small = *S3(src), small2 = *S3(src);
  small.minDistance = small2.minDistance = 0.5f;
  small.maxDistance = small2.maxDistance = 0.5f;
  EXPECT_EQ(AniSound_Register(&small), 2);
  EXPECT_EQ(small.minDistance, 200.0f);
  EXPECT_EQ(small.maxDistance, 1000.0f);
  EXPECT_EQ(AniSound_Register(&small2), 3) << "compared as the caller passes them";
  EXPECT_EQ(AniSound_Register(nullptr), 0);
  for (i32 i = 0; i < gAniSoundList.count; ++i) Space_Free(RecordArray_Get<SoundSample3D>(&gAniSoundList, i)->data.a);
  RecordArray_Free(&gAniSoundList);
}

TEST(SoundDeviceStart, FailedStartLeavesEverythingSilent) {
  PlatMixer_SetSink(PLAT_SINK_NULL);
  EXPECT_EQ(SoundDevice_Init(nullptr), 0xffffffffu);
  EXPECT_EQ(gSoundDevice.ready, 0);
  EXPECT_NE(gSoundChannels, nullptr) << "the table exists even when the start fails";
  EXPECT_EQ(SoundDevice_Shutdown(), kSoundFail);
  SoundLists_Init();
  SoundTest_Add2D(std::vector<u8>(100, 0));
  EXPECT_EQ(SND_Play(0, 0), -1);
  EXPECT_EQ(SoundChannel_LoadFile("nothing.wav"), -1);
  SND_Frame();
  SoundLists_Free();
  // SDL's dummy driver opens; a driver that does not exist fails and
  // leaves nothing open.
  PlatMixer_SetSink(PLAT_SINK_SDL);
  setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
  static int window;
  EXPECT_EQ(SoundDevice_Init(reinterpret_cast<PlatWindow*>(&window)), kSoundFail);
  EXPECT_EQ(gSoundDevice.ready, 0);
  EXPECT_FALSE(PlatMixer_IsOpen());
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EQ(SoundDevice_Init(reinterpret_cast<PlatWindow*>(&window)), 0u);
  EXPECT_EQ(gSoundDevice.ready, 1);
  EXPECT_EQ(SoundDevice_Shutdown(), 0u);
  EXPECT_EQ(gSoundChannels, nullptr);
}
