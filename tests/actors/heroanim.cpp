// The heroine's animation table: binding by name, the forced walk and run
// rates, and play requests by table number in either set.
#include "actors/heroanim.h"

#include "actors/group.h"
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/skin_clips.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct HeroAnims : testing::Test {
  i32 group = -1;
  ActorRecord* her = nullptr;
  AnimState* state = nullptr;

  void SetUp() override {
    SkinTest_ResetPools();
    TestActors_Reset();
    const i32 clip = SkinTest_Clip("C", {SkinTest_PositionTrack(0, 0, {{0, 0, 0, 0}})});
    // Entry 7 is "1_Attack_0"; "1_stand" differs from the table's case.
    group = SkinTest_Group("HEROINE", 3,
                           {{"0_STAND", clip, 2.0f, 10.0f, true},
                            {"1_stand", clip, 2.0f},
                            {"0_Walk_F", clip, 9.0f, 30.0f, true, 20},
                            {"0_Run_F", clip, 9.0f, 30.0f, true, 18},
                            {"1_Walk_F", clip, 9.0f, 30.0f, true, 20},
                            {"0_GotHit_0", clip, 0.7f},
                            {"1_STUFF", clip, 0.9f},
                            {"1_Attack_0", clip, 1.25f},
                            {"1_Attack_4", clip, 1.5f}});
    her = TestActors_AddHeroine({0, 0, 0}, {}, 3);
    state = SkinTest_BindActor(her, group);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->boneCount, 3);
  }
  void TearDown() override {
    AniCh_Clear(state);
    gMainAdditional = nullptr;
    SkinTest_ResetPools();
  }
  const AniChannel* Playing(i32 entry) {
    for (i32 i = 0; i < AniCh_ChannelCount(state); ++i)
      if (const AniChannel* c = AniCh_Channel(state, i); c->entry == entry) return c;
    return nullptr;
  }
};

}  // namespace

TEST_F(HeroAnims, TableByNameAndForcedRates) {
  EXPECT_EQ(MainActor_BindAnims("heroine"), 8);  // the last lookup, "1_Attack_4"
  const i32* t = gMainActorAnims.entry;
  struct Case {
    i32 word, entry;
  } cases[] = {
      {0, 0},   {45 + 0, 1},  // letter case ignored
      {1, 2},   {5, 3},       {45 + 1, 4},  {2, -1},  // "0_Walk_B" is missing
      {17, 0},  {45 + 18, 0},                         // numbers that name nothing
      {30, 5},  {31, 5},      {32, 5},      {45 + 30, -1},
      {19, 6},  {45 + 19, -1}, {22, 0},     {45 + 22, 7}, {45 + 26, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(t[c.word], c.entry) << c.word;
  const GroupRecord* g = Group_At(group);
  const SkinAnimEntry* e = Space_Array<SkinAnimEntry>(g->entries, g->entryCount);
  EXPECT_FLOAT_EQ(e[2].fps, 42.0f);
  EXPECT_NEAR(e[2].duration, 20.0f / 42.0f, 1e-6f);
  EXPECT_FLOAT_EQ(e[3].fps, 36.0f);
  EXPECT_NEAR(e[3].duration, 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(e[4].fps, 30.0f);  // set 1 keeps the file's rate
  // A group that cannot be had leaves the table all 0.
  EXPECT_LT(MainActor_BindAnims("NO/SUCH"), 0);
  for (i32 w : gMainActorAnims.entry) EXPECT_EQ(w, 0);
}

TEST_F(HeroAnims, PlayByTableNumberInEitherSet) {
  MainActor_BindAnims("HEROINE");
  MainActorControl* ctl = MainActor_GetControl();
  struct Case {
    u32 stuff;
    i32 n;
    i32 entry, layer;
    f32 busy;  // -1: not set
  } cases[] = {
      {1, 22, 7, 0, 1.25f},  // staff drawn: "1_Attack_0"
      {0, 22, 0, 0, 2.0f},   // put away: the group's first entry
      {0, 30, 5, 0, 0.7f},   {0, 32, 5, 0, 0.7f},
      {0, 1, 2, 1, -1.0f},   // locomotion on layer 1, no busy time
      {1, 0, 1, 1, -1.0f},   {0, -7, 7, 0, 1.25f},  // entry 7 directly, on layer 0
  };
  for (const Case& c : cases) {
    AniCh_StopLayer(state, 0);
    AniCh_StopLayer(state, 1);
    ctl->stuffActive = c.stuff;
    ctl->busyTime = -1.0f;
    MainActor_PlayAnim(c.n, 0);
    const AniChannel* ch = Playing(c.entry);
    ASSERT_TRUE(ch) << c.n;
    EXPECT_EQ(ch->layer, c.layer) << c.n;
    EXPECT_FLOAT_EQ(ch->blend, 0.2f);
    EXPECT_EQ(ch->arg, -1);
    EXPECT_FLOAT_EQ(ctl->busyTime, c.busy) << c.n;
  }
  // Numbers beyond the table do nothing.
  const i32 before = AniCh_ChannelCount(state);
  MainActor_PlayAnim(45, 0);
  EXPECT_EQ(AniCh_ChannelCount(state), before);
}

TEST_F(HeroAnims, FirstRequestAfterAnIdleFreezesAndTimesIt) {
  MainActor_BindAnims("HEROINE");
  MainActorControl* ctl = MainActor_GetControl();
  ctl->stuffActive = 0;
  gAniPlayParams.ms = 200;
  MainActor_PlayAnim(-6, 0);  // the idle, on layer 0
  ctl->idleAnimPlaying = 1;
  MainActor_PlayAnim(1, 0);  // walking, layer 1
  EXPECT_EQ(ctl->idleAnimPlaying, 0u);
  const AniChannel* idle = Playing(6);
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->flags & (AniFlag_Frozen | AniFlag_Timed), AniFlag_Frozen | AniFlag_Timed);
  EXPECT_EQ(idle->msLeft, 200);
  G_TimePast = 0.05f;
  G_TickPast = 50;
  for (int i = 0; i < 5; ++i) AniCh_Update(state);
  EXPECT_FALSE(Playing(6));
  EXPECT_TRUE(Playing(2));
}

TEST_F(HeroAnims, CompanionPlaysTheSameNumberOfSetOne) {
  MainActor_BindAnims("HEROINE");
  ActorRecord* pair = TestActors_Add("PAIR", {0, 0, 0}, {}, 3);
  AnimState* other = SkinTest_BindActor(pair, group);
  gMainAdditional = pair;
  MainActor_GetControl()->stuffActive = 0;
  MainActor_PlayAnim(1, 0);
  ASSERT_EQ(AniCh_ChannelCount(other), 1);
  EXPECT_EQ(AniCh_Channel(other, 0)->entry, 4);  // "1_Walk_F"
  EXPECT_TRUE(Playing(2));                       // "0_Walk_F" for her
  AniCh_Clear(other);
}
