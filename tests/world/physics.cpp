// The heroine's physics step: size and posture for the collision only, water
// entry with splash and sound, ripples from her bones, the companion.
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "tests/fixtures/memory_level.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/effect_fixture.h"
#include "tests/support/sound_fixture.h"
#include "world/level.h"
#include "world/movement.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// A power of two keeps the products exact in binary floats: a velocity of -192 moves her exactly 3
// units in a step and 64 exactly 1, so positions can be compared without a tolerance for the step.
constexpr f32 kDt = 1.0f / 64.0f;
const Box kHeroineBox{{-15, -15, 0}, {15, 15, 120}};
// The lowest finite f32 stands for no water: no step can end below it.
constexpr f32 kDry = -3.4028235e38f;

class Physics : public ::testing::Test {
 protected:
  // Tests with a case table call this again for each case, so it has to bring actors, level,
  // timing, sounds and effects back to the same start without relying on TearDown.
  void SetUp() override {
    TestActors_Reset();
    MemoryLevel_Build({});
    G_TimePast = kDt;
    G_TickPast = 16;
    G_FrameTick = 1234;
    gSectorLevel = 0;
    gStandOnActor = nullptr;
    gMainActorWaterFx[0] = "SSTEP_W";
    gMainActorWaterFx[1] = "SSTAND_W";
    gMainActorWaterFx[2] = "SSPLASH";
    SoundTest_Start();
    // The bank set next begins at sample 40 and holds 12, so 52 samples are needed for its last
    // index, 51, to exist.
    for (i32 i = 0; i < 52; ++i) SoundTest_Add2D(std::vector<u8>(64, 0));
    gSoundBankHeroine = {40, 12, 1};
    EffectTest_Reset();
    // These names have to agree with gMainActorWaterFx above, because the tests find the spawned
    // effects by name.
    for (const char* name : {"SSTEP_W", "SSTAND_W", "SSPLASH"}) ASSERT_TRUE(EffectTest_Load(name));
  }
  void TearDown() override {
    MemoryLevel_Free();
    SoundTest_Stop();
  }

  // The 2-D samples playing now.
  static std::vector<i32> Playing() {
    std::vector<i32> out;
    for (i32 i = 0; i < gSoundList2D.count; ++i)
      if (RecordArray_Get<SoundSample>(&gSoundList2D, i)->playing) out.push_back(i);
    return out;
  }

  MainActorControl* Ctl() { return MainActor_GetControl(); }
  // Returns copies, so the results stay as they were even if the instance list changes later.
  static std::vector<EffectInstance> Spawned(const char* name) {
    std::vector<EffectInstance> out;
    for (const EffectInstance* e : EffectTest_Instances(name)) out.push_back(*e);
    return out;
  }
  // Needs at least one instance; with none the index would be -1.
  static const EffectInstance& Last() { return *Effect_Instance(gEffectInstances.count - 1); }
};

}  // namespace

// The limit itself does not splash. Even the slowest case falls 150 / 64 = 2.34 units from height
// 1, so each one passes the surface at 0 and differs only in speed.
TEST_F(Physics, SplashNeedsAFallFasterThan150) {
  struct Case {
    f32 vz;
    bool splash;
  } cases[] = {{-150.0f, false}, {-150.1f, true}, {-640.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vz);
    SetUp();
    ActorRecord* her = TestActors_AddHeroine({0, 0, 1}, kHeroineBox);
    her->velocity = {0, 0, c.vz};
    Ctl()->waterLevel = 0;
    MainActor_Physics();
    EXPECT_EQ(Ctl()->waterEntered, 1u);
    auto splash = Spawned("SSPLASH");
    ASSERT_EQ(splash.size(), c.splash ? 1u : 0u);
    if (c.splash) {
      // Effects lie 3 units above the water level, here 0 + 3, and a pitch of -16384 is a quarter
      // turn.
      EXPECT_FLOAT_EQ(splash[0].position.z, 3);
      EXPECT_EQ(splash[0].rotation.pitch, -16384);
      EXPECT_EQ(splash[0].duration, 1000u);  // its root's life
      EXPECT_EQ(splash[0].start, 1234u);
      // The splash is the entry at offset 5 of her bank: 40 + 5 = 45.
      ASSERT_EQ(Playing(), std::vector<i32>{45});
      const i32 ch = RecordArray_Get<SoundSample>(&gSoundList2D, 45)->channel;
      EXPECT_EQ(gSoundChannels[ch].flags & SoundChannel_Looping, 0u) << "played once";
    }
    // The ripple waits when she splashed.
    EXPECT_EQ(Spawned("SSTAND_W").size(), c.splash ? 0u : 1u);
  }
}

TEST_F(Physics, SplashSampleMustBeInTheHeroinesBank) {
  // Offset 5 needs a count of at least 6, so 5 is the last count that stays silent. The effect
  // does not depend on the sample and appears in all three cases.
  for (i32 count : {0, 5, 6}) {
    SetUp();
    gSoundBankHeroine = {40, count, 1};
    ActorRecord* her = TestActors_AddHeroine({0, 0, 1}, kHeroineBox);
    her->velocity = {0, 0, -640};
    Ctl()->waterLevel = 0;
    MainActor_Physics();
    EXPECT_EQ(Spawned("SSPLASH").size(), 1u);
    EXPECT_EQ(Playing().size(), count > 5 ? 1u : 0u) << count;
  }
}

TEST_F(Physics, EnteringWaterIsAStrictCrossing) {
  // Only a step that starts above the surface and ends below it counts. From 1 down to -2 passes
  // 0, while a start at 0 or at -5 is no entry because she was not above the water.
  struct Case {
    f32 startZ, waterLevel;
    u32 entered;
  } cases[] = {{1, 0, 1}, {1, -3, 0} /* lands exactly on the surface */, {0, 0, 0}, {-5, 0, 0}, {1, kDry, 0}};
  for (const Case& c : cases) {
    SetUp();
    ActorRecord* her = TestActors_AddHeroine({0, 0, c.startZ}, kHeroineBox);
    her->velocity = {0, 0, -192};  // 3 units down
    Ctl()->waterLevel = c.waterLevel;
    MainActor_Physics();
    EXPECT_EQ(Ctl()->waterEntered, c.entered) << c.startZ << " " << c.waterLevel;
  }
}

// Her feet are at 0, so the water level is also the depth. Up to and including 100 the ripple sits
// at a bone, above that at her own place, and from 200 on there is none.
TEST_F(Physics, RipplePlacementByDepth) {
  struct Case {
    f32 waterLevel;
    bool spawned;
    bool onBone;
  } cases[] = {{100.0f, true, true}, {100.01f, true, false}, {199.9f, true, false}, {200.0f, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waterLevel);
    SetUp();
    ActorRecord* her = TestActors_AddHeroine({500, 600, 0}, kHeroineBox, 35);
    // Bone offsets are added to her position: 500 - 5 = 495 and 600 + 6 = 606. Bone 30 would give
    // 503 and 604, so the result also shows which bone came first. The bone's height of 80 is not
    // used.
    TestActors_Bones(her)[34].matrix.t = {-5, 6, 80};
    TestActors_Bones(her)[30].matrix.t = {3, 4, 80};
    Ctl()->waterLevel = c.waterLevel;
    MainActor_Physics();
    auto ripples = Spawned("SSTAND_W");
    ASSERT_EQ(ripples.size(), c.spawned ? 1u : 0u);
    EXPECT_EQ(Ctl()->waterFxToggle, 1u);
    if (!c.spawned) {
      EXPECT_LT(Ctl()->waterFxTimerMs, 0);  // the next shallower step ripples at once
      continue;
    }
    EXPECT_GE(Ctl()->waterFxTimerMs, 400);
    EXPECT_LE(Ctl()->waterFxTimerMs, 600);
    EXPECT_FLOAT_EQ(ripples[0].position.x, c.onBone ? 495 : 500);
    EXPECT_FLOAT_EQ(ripples[0].position.y, c.onBone ? 606 : 600);
    EXPECT_FLOAT_EQ(ripples[0].position.z, c.waterLevel + 3);
    EXPECT_EQ(ripples[0].rotation.pitch, -16384);
  }
}

TEST_F(Physics, RipplesAlternateBones34And30) {
  ActorRecord* her = TestActors_AddHeroine({0, 0, 0}, kHeroineBox, 35);
  TestActors_Bones(her)[34].matrix.t = {-5, 0, 0};
  TestActors_Bones(her)[30].matrix.t = {3, 0, 0};
  Ctl()->waterLevel = 50;
  std::vector<f32> xs;
  for (i32 i = 0; i < 4; ++i) {
    // Without this the 400 to 600 ms loaded by the previous ripple would hold back the next one,
    // as a step takes only 16 ms.
    Ctl()->waterFxTimerMs = 0;
    MainActor_Physics();
    xs.push_back(Last().position.x);
  }
  EXPECT_EQ(xs, (std::vector<f32>{-5, 3, -5, 3}));
}

TEST_F(Physics, RippleWithoutTheBoneUsesHerPlace) {
  // With 34 bones the last index is 33, so bone 34 is just out of range; 0 covers an actor with no
  // bones at all.
  for (i32 bones : {0, 34}) {
    SetUp();
    TestActors_AddHeroine({7, 8, 0}, kHeroineBox, bones);
    Ctl()->waterLevel = 50;
    MainActor_Physics();
    ASSERT_EQ(gEffectInstances.count, 1);
    EXPECT_FLOAT_EQ(Last().position.x, 7);
    EXPECT_FLOAT_EQ(Last().position.y, 8);
  }
}

TEST_F(Physics, SizeAndPostureApplyToTheCollisionOnly) {
  std::vector<MemoryTri> tris;
  MemoryLevel_Floor(&tris, -500, -500, 500, 500, 0);
  // Replaces the empty level from SetUp, since this test needs a floor to stop her.
  MemoryLevel_Build(tris);
  ActorRecord* her = TestActors_AddHeroine({0, 0, 0}, {{-15, -15, -10}, {15, 15, 120}});
  her->rotation = {1000, 2000, 3000};
  her->velocity = {0, 0, -64};
  Ctl()->sizeScale = 0.3f;
  MainActor_Physics();
  EXPECT_EQ(her->box.min.z, -10);
  EXPECT_EQ(her->box.max.x, 15);
  // The scaled copy is -10 * 0.3 = -3 and 15 * 0.3 = 4.5, while the box in her record keeps its
  // full size. With the full box she would come to rest at 10 instead of 3.
  EXPECT_FLOAT_EQ(Ctl()->moveBox.min.z, -3);
  EXPECT_FLOAT_EQ(Ctl()->moveBox.max.x, 4.5f);
  EXPECT_FLOAT_EQ(her->position.z, 3);  // her scaled feet on the floor
  EXPECT_EQ(her->rotation.pitch, 2000);
  EXPECT_EQ(her->rotation.roll, 3000);
  // Upright: the bottom plane still faces straight up.
  EXPECT_FLOAT_EQ(Ctl()->boxPlanes[0].normal.z, 1);
}

TEST_F(Physics, CompanionStandsOnHerAfterEveryStep) {
  ActorRecord* her = TestActors_AddHeroine({10, 20, 30}, kHeroineBox);
  // She moves 1 unit along x in the step, so a companion placed before the move would be left 1
  // unit behind.
  her->velocity = {64, 0, 0};
  her->rotation = {111, 222, 333};
  ActorRecord* pal = TestActors_Add("MAINADDITIONAL", {0, 0, 0}, kHeroineBox);
  gMainAdditional = pal;
  MainActor_Physics();
  EXPECT_EQ(pal->position.x, her->position.x);
  EXPECT_EQ(pal->position.z, 30);
  EXPECT_EQ(pal->rotation.yaw, 111);
  EXPECT_EQ(pal->rotation.roll, 333);
}

TEST_F(Physics, ClearsWhatSheStoodOnBeforeMoving) {
  ActorRecord* her = TestActors_AddHeroine({0, 0, 100}, kHeroineBox);
  her->velocity = {0, 0, -64};
  // The level is empty, so nothing under her can set these again and zero afterwards means the
  // step cleared them.
  gGroundFace = 0x1234;
  gStandOnObject = 0x5678;
  MainActor_Physics();
  EXPECT_EQ(gGroundFace, 0u);
  EXPECT_EQ(gStandOnObject, 0u);
  EXPECT_FLOAT_EQ(her->position.z, 99);
}

TEST_F(Physics, RippleTimerStopsAtItsLowestValue) {
  TestActors_AddHeroine({0, 0, 0}, kHeroineBox);
  // The step takes off 16 ms with only 5 left above the minimum; a plain subtraction would
  // overflow, so the value has to stop at INT32_MIN.
  Ctl()->waterFxTimerMs = INT32_MIN + 5;
  MainActor_Physics();
  EXPECT_EQ(Ctl()->waterFxTimerMs, INT32_MIN);
}
