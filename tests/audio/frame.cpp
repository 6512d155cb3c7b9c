// The sound frame: the listener at the camera and actors' sounds following
// their actors.
#include "audio/sound.h"
#include "core/config.h"
#include "platform/mixer.h"
#include "render/camera.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/sound_fixture.h"

#include <gtest/gtest.h>

namespace {

struct SoundFrame : ::testing::Test {
  void SetUp() override {
    SoundTest_Start();
    TestActors_Reset();
    gCamera = {};
    G_SwapStereo = 0;
  }
  void TearDown() override {
    for (i32 i = gActorList.count - 1; i >= 0; --i) Actor_Destroy(i);
    SoundTest_Stop();
    G_SwapStereo = 0;
  }
  // An actor's looping animation sound, made as the actors make them.
  static i32 AniSound(ActorRecord* actor, f32 maxDistance) {
    static const std::vector<u8> tone(8000, 0x40);
    const i32 ch = 5;
    gSoundChannels[ch].flags = SoundChannel_InUse | SoundChannel_Stopped | SoundChannel_Looping;
    EXPECT_EQ(SoundChannel_Create3DBuffer(ch, u32(tone.size()), 100, maxDistance, 0), 0u);
    EXPECT_EQ(SoundChannel_Fill(ch, u32(tone.size()), tone.data()), 0u);
    gSoundChannels[ch].owner = Addr32<ActorRecord>::Of(actor);
    SoundChannel_PlayAtVolume(ch, 1, 100);
    return ch;
  }
};

}  // namespace

TEST_F(SoundFrame, SwapStereoFlipsTheEars) {
  const i32 s = SoundTest_Add3D(std::vector<u8>(8000, 0x40), 100, 5000, 1);
  for (i32 swap : {0, 1}) {
    G_SwapStereo = swap;
    gCamera.position = {1000, 1000, 0};
    gCamera.rotation.yaw = 16384;  // a quarter turn: front = (0, -1, 0)
    SND_Frame();
    EXPECT_EQ(gListenerPos.x, 1000.0f);
    // The camera's left with front (0, -1, 0) and Z up is +x.
    const f32 left[3] = {1100, 1000, 0};
    ASSERT_EQ(SND_Play3D(s, left, 1), 0);
    const std::vector<i16> out = SoundTest_Render(4);
    if (swap) {
      EXPECT_EQ(out[0], 0);
      EXPECT_GT(out[1], 1000);
    } else {
      EXPECT_GT(out[0], 1000);
      EXPECT_EQ(out[1], 0);
    }
  }
}

TEST_F(SoundFrame, ActorSoundsFollowAndEndOutOfReach) {
  ActorRecord* a = TestActors_Add("HUM", {0, 0, 0}, Box{{-1, -1, -1}, {1, 1, 1}});
  const i32 ch = AniSound(a, 1000);
  SND_Frame();
  EXPECT_NE(gSoundChannels[ch].buffer, nullptr);
  a->position = {300, 0, 0};
  SND_Frame();
  EXPECT_EQ(gSoundChannels[ch].position3D.x, 300.0f) << "moved with its actor";
  a->position = {1001, 0, 0};
  SND_Frame();
  EXPECT_EQ(gSoundChannels[ch].buffer, nullptr) << "released beyond its maximum distance";
  EXPECT_EQ(gSoundChannels[ch].owner, Addr32<ActorRecord>());

  a->position = {10, 0, 0};
  AniSound(a, 1000);
  a->state = 0xFFFF;
  SND_Frame();
  EXPECT_EQ(gSoundChannels[ch].buffer, nullptr) << "released when its actor is disabled";

  a->state = 0;
  AniSound(a, 1000);
  Actor_Destroy(0);
  EXPECT_EQ(gSoundChannels[ch].buffer, nullptr) << "destroying the actor releases its sounds";
}
