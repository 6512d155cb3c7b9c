// Actor animation and key paths, the actor list's update pass and the
// drawing of vertex-animated actors.
#include "actors/actor.h"
#include "audio/sound.h"
#include "core/frametime.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/render.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/group_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/recording_backend.h"
#include "tests/support/test_view.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Animation : testing::Test {
  i32 group = -1;
  std::vector<ActorKey> keyStore;
  void SetUp() override {
    RecBackend_Install();
    TestView_Setup640x480();
    Materials_Init();
    TestActors_Reset();
    Fixture_ClearGroups();
    TempDir dir;
    GrpFile f;
    f.textures.push_back({"SKIN", 4, 4, 0, 200, 200, 200});
    f.textures.push_back({"CLOTH", 4, 4, 0x4000000, 50, 50, 50});
    f.models.push_back(Fixture_GrpBoxModel(4, 100.0f, 10.0f, 0));
    f.models.push_back(Fixture_GrpBoxModel(1, 100.0f, 0.0f, 1));
    f.anims.push_back({"STAND", false, 0xFFFF, 0, 0, 0, 10.0f});
    f.anims.push_back({"WALK", true, 0xFFFF, 0, 0, 3, 10.0f});
    f.anims.push_back({"FALL", false, 0xFFFF, 0, 1, 3, 10.0f});
    f.anims.push_back({"CLOAK", false, 0xFFFF, 1, 0, 0, 10.0f});
    Fixture_WriteFile(dir / "HERO.GRP", Fixture_GrpImage(f));
    group = Group_LoadGRP("HERO.GRP");
    ASSERT_GE(group, 0);
    G_FrameTick = 1000;
    G_TimePast = 0.1f;
    // The view looks along +z from 500 units before the actors.
    gViewMatrix = Mat34{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 500}};
  }
  void TearDown() override {
    for (i32 i = gActorList.count - 1; i >= 0; --i) {
      if (ActorRecord* r = Actor_RecordAt(i)) r->keys = RecordArray{};
      Actor_Destroy(i);
    }
    Fixture_ClearGroups();
  }
  ActorRecord* Add(const char* name, Vec3 at = {}) {
    ActorRecord* r = TestActors_Add(name, at, {{-50, -50, 0}, {50, 50, 100}});
    r->group = group;
    r->animEntry = -1;
    return r;
  }
  // Gives the record keys stored in this fixture (script-writable memory in the game).
  void SetKeys(ActorRecord* r, const std::vector<ActorKey>& keys) {
    const u32 block = Space_Alloc(u32(keys.size() * sizeof(ActorKey)));
    std::memcpy(Space_Span(block, u32(keys.size() * sizeof(ActorKey))), keys.data(), keys.size() * sizeof(ActorKey));
    r->keys = {i32(keys.size()), i32(keys.size()), 1, i32(sizeof(ActorKey)), Addr32<u8>(block)};
  }
  static ActorKey Key(Vec3 p, u32 flags, f32 duration, u8 next = 0, Rot3 rot = {}) {
    ActorKey k{};
    k.position = p;
    k.rotation = rot;
    k.flags = flags;
    k.duration = duration;
    k.next = next;
    return k;
  }
};

}  // namespace

TEST_F(Animation, SetAniStartsRefusesARunningEntryAndSetsTheBox) {
  ActorRecord* r = Add("A");
  EXPECT_EQ(Actor_SetAni(r, 1), 1u);
  EXPECT_EQ(r->playing, 1u);
  EXPECT_EQ(r->frame, 0);
  EXPECT_FLOAT_EQ(r->box.max.z, 100.0f);
  r->frame = 2;
  EXPECT_EQ(Actor_SetAni(r, 1), 0u);  // running: not restarted
  EXPECT_EQ(r->frame, 2);
  EXPECT_EQ(Actor_SetAni(r, 0), 1u);  // one frame: started, not playing
  EXPECT_EQ(r->playing, 0u);
  EXPECT_EQ(Actor_SetAni(r, 0), 1u);  // not playing: may start again
  EXPECT_EQ(Actor_SetAni(r, 4), 0u);
  EXPECT_EQ(Actor_SetAni(r, -1), 0u);
  EXPECT_EQ(Actor_SetAni(nullptr, 0), 0u);
  r->group = 77;
  EXPECT_EQ(Actor_SetAni(r, 0), 0u);
}

TEST_F(Animation, FramesLoopOrEndWithTheMessage) {
  ActorRecord* walk = Add("W");
  ActorRecord* fall = Add("F");
  Actor_SetAni(walk, 1);
  Actor_SetAni(fall, 2);
  fall->flags |= ActorFlag_NotifyAnimEnd;
  G_FrameTick += 250;  // 2.5 frames
  Actor_AdvanceFrame(walk);
  Actor_AdvanceFrame(fall);
  EXPECT_EQ(walk->frame, 2);
  EXPECT_EQ(walk->nextFrame, 3);
  EXPECT_NEAR(walk->frameFraction, 0.5f, 1e-4);
  EXPECT_FLOAT_EQ(walk->box.max.z, 120.0f);
  EXPECT_EQ(fall->frame, 3);
  EXPECT_EQ(fall->nextFrame, 1);  // wraps to the first
  G_FrameTick += 150;             // frame 4 of 0..3: the overshoot is dropped
  Actor_AdvanceFrame(walk);
  Actor_AdvanceFrame(fall);
  EXPECT_EQ(walk->frame, 0);
  EXPECT_EQ(walk->nextFrame, 0) << "after a loop the next frame is the first";
  EXPECT_EQ(walk->playing, 1u);
  EXPECT_EQ(fall->frame, 3);
  EXPECT_EQ(fall->playing, 0u);
  auto ends = TestActors_Sent(ActorMsg_AnimEnd);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].record, fall);
  G_FrameTick += 1000;
  Actor_AdvanceFrame(fall);  // stopped: nothing more
  EXPECT_EQ(TestActors_Sent(ActorMsg_AnimEnd).size(), 1u);
}

TEST_F(Animation, KeyPathsMoveTurnAndChain) {
  ActorRecord* r = Add("K");
  SetKeys(r, {Key({100, 0, 0}, 0x400, 1.0f, 1, {0x100, 0, 0}), Key({100, 100, 0}, 0, 1.0f)});
  r->rotation = {0xFF00, 0, 0};  // just below a full turn
  ASSERT_EQ(Actor_StartKey(r, 0), 1u);
  EXPECT_EQ(r->state, ActorState_OnKeys);
  EXPECT_FLOAT_EQ(r->velocity.x, 100.0f);
  EXPECT_FLOAT_EQ(r->angularVelocity.x, 512.0f);  // forward across 0
  G_TimePast = 0.5f;
  Actor_UpdateKeys(r);
  EXPECT_FLOAT_EQ(r->position.x, 50.0f);
  EXPECT_EQ(r->rotation.yaw, 0xFF00 + 256);
  G_TimePast = 0.75f;  // reaches key 0, 0.25 s into key 1
  Actor_UpdateKeys(r);
  EXPECT_EQ(r->currentKey, 1);
  EXPECT_FLOAT_EQ(r->position.x, 100.0f);
  EXPECT_FLOAT_EQ(r->position.y, 25.0f);
  G_TimePast = 1.0f;
  Actor_UpdateKeys(r);
  EXPECT_EQ(r->state, ActorState_KeyEnd);
  EXPECT_FLOAT_EQ(r->position.y, 100.0f);
  EXPECT_FLOAT_EQ(r->velocity.y, 0.0f);
  EXPECT_EQ(Actor_StartKey(r, 2), 0u);
  EXPECT_EQ(Actor_StartKey(r, -1), 0u);
}

TEST_F(Animation, KeyEdgeCases) {
  // Speed 0 with the speed flag: duration 0, the actor stays where it is.
  ActorRecord* still = Add("S");
  ActorKey k = Key({500, 0, 0}, 0x4, 3.0f);
  k.speed = 0.0f;
  SetKeys(still, {k});
  ASSERT_EQ(Actor_StartKey(still, 0), 1u);
  EXPECT_EQ(Actor_Key(still, 0)->duration, 0.0f);
  Actor_UpdateKeys(still);
  EXPECT_EQ(still->state, ActorState_OnKeys);
  EXPECT_FLOAT_EQ(still->position.x, 0.0f);
  // With a speed: duration = distance / (speed x 100).
  ActorRecord* fast = Add("F");
  k.speed = 2.0f;
  SetKeys(fast, {k});
  Actor_StartKey(fast, 0);
  EXPECT_FLOAT_EQ(Actor_Key(fast, 0)->duration, 2.5f);
  // A disabled actor starts only keys with an action; action 7 wakes it.
  ActorRecord* off = Add("D");
  SetKeys(off, {Key({10, 0, 0}, 0, 1.0f), Key({10, 0, 0}, 7u << 16, 1.0f)});
  off->state = ActorState_Disabled;
  off->flags |= ActorFlag_NoCollide;
  EXPECT_EQ(Actor_StartKey(off, 0), 0u);
  EXPECT_EQ(Actor_StartKey(off, 1), 1u);
  EXPECT_EQ(off->state, ActorState_OnKeys);
  EXPECT_EQ(off->flags & (ActorFlag_NoCollide | ActorFlag_Drawn), ActorFlag_Drawn);
  // Stepped explicitly, a chained zero key that leads to itself ends in Idle.
  ActorRecord* loop = Add("L");
  SetKeys(loop, {Key({30, 0, 0}, 0x400, 0.0f, 0)});
  Actor_StartKey(loop, 0);
  f32 left = 9;
  i32 next = 9;
  EXPECT_EQ(Actor_PlayMoveKey(loop, loop, 0.5f, &left, &next), 1u);
  EXPECT_EQ(loop->state, ActorState_Idle);
  EXPECT_FLOAT_EQ(loop->position.x, 30.0f);
  EXPECT_EQ(left, 0.0f);
  EXPECT_EQ(next, 9);
  // Run by the update, the same key never loops forever.
  Actor_StartKey(loop, 0);
  loop->state = ActorState_OnKeys;
  Actor_UpdateKeys(loop);
  // Keys shorter than the record are not read.
  ActorRecord* shortKeys = Add("X");
  SetKeys(shortKeys, {Key({1, 0, 0}, 0, 1.0f)});
  shortKeys->keys.recordSize = 40;
  EXPECT_EQ(Actor_StartKey(shortKeys, 0), 0u);
}

// Keys are read and written in place, so keys a script points an actor at
// must lie at a word address in whole-word records; other keys are not read.
TEST_F(Animation, KeysOffAWordBoundaryAreNotRead) {
  struct Case {
    const char* name;
    u32 shift;
    i32 recordSize;
    bool read;
  };
  for (const Case& c : {Case{"ODD ADDRESS", 1, 60, false}, Case{"HALF WORD", 2, 60, false},
                        Case{"PART WORDS", 0, 62, false}, Case{"WHOLE WORDS", 0, 64, true}}) {
    SCOPED_TRACE(c.name);
    ActorRecord* r = Add(c.name);
    const u32 block = Space_Alloc(4 + 2 * 64);
    u8* bytes = static_cast<u8*>(Space_Span(block, 4 + 2 * 64));
    for (u32 k = 0; k < 2; ++k) {
      const ActorKey key = Key({10.0f * f32(k + 1), 0, 0}, 0, 1.0f);
      std::memcpy(bytes + c.shift + k * u32(c.recordSize), &key, sizeof key);
    }
    r->keys = {2, 2, 1, c.recordSize, Addr32<u8>(block + c.shift)};
    for (const i32 k : {0, 1}) {
      EXPECT_EQ(Actor_StartKey(r, k), c.read ? 1u : 0u) << k;
      EXPECT_EQ(Actor_Key(r, k) != nullptr, c.read) << k;
    }
    r->state = ActorState_OnKeys;
    r->keyTimeLeft = 0.5f;
    G_TimePast = 1.0f;
    Actor_UpdateKeys(r);
    EXPECT_FLOAT_EQ(r->position.x, c.read ? 20.0f : 0.0f);
    r->keys = RecordArray{};
    Space_Free(block);
  }
}

TEST_F(Animation, ColourFadesFromTheStartColourToTheTarget) {
  ActorRecord* r = Add("C");
  ActorKey k = Key({0, 0, 0}, 0x4000, 1.0f);
  k.targetColour = 0x00000000;
  k.position = {10, 0, 0};
  SetKeys(r, {k});
  Actor_StartKey(r, 0);
  EXPECT_TRUE(r->flags & ActorFlag_Colour);
  EXPECT_EQ(Actor_Key(r, 0)->startColour, 0xFFFFFFFFu);
  G_TimePast = 0.25f;
  Actor_UpdateKeys(r);  // f = 1 before the step
  EXPECT_EQ(r->colour, 0xFFFFFFFFu);
  Actor_UpdateKeys(r);  // f = 0.75
  EXPECT_EQ(r->colour, 0xBFBFBFBFu);
}

TEST_F(Animation, UpdateTicksTimersAndRemovesConsecutiveActors) {
  ActorRecord* a = Add("A");
  ActorRecord* b = Add("B");
  ActorRecord* c = Add("C");
  ActorRecord* d = Add("D");
  b->state = c->state = ActorState_Remove;
  d->flags |= ActorFlag_TimerArmed;
  d->timer = 0.05f;
  // The timer's handler disables the actor: no tick in that frame.
  TestActors_Recorder().answer = [](ActorRecord* r, u32 message, u32) {
    if (message == ActorMsg_Timer) r->state = ActorState_Disabled;
    return 0u;
  };
  Actors_Update();
  ASSERT_EQ(gActorList.count, 2);
  EXPECT_EQ(Actor_RecordAt(0), a);
  EXPECT_EQ(Actor_RecordAt(1), d);
  EXPECT_EQ(TestActors_Sent(ActorMsg_Destroy).size(), 2u);
  auto ticks = TestActors_Sent(ActorMsg_Tick);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].record, a);
  EXPECT_EQ(ticks[0].a, Space_AddrOf(&G_TimePast));
  EXPECT_EQ(TestActors_Sent(ActorMsg_Timer).size(), 1u);
  // A dying script-run actor still ticks; a dying built-in one does not.
  TestActors_Recorder().log.clear();
  a->state = ActorState_Dying;
  a->scriptFunction = 1;
  d->state = ActorState_Dying;
  Actors_Update();
  ticks = TestActors_Sent(ActorMsg_Tick);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].record, a);
  a->scriptFunction = 0;
}

TEST_F(Animation, DrawColoursDyingPulsingAndTwoSidedModels) {
  ActorRecord* r = Add("M");
  Actor_SetAni(r, 0);
  RecBackend_Clear();
  Actor_DrawModel(r);
  ASSERT_FALSE(RecBackend_Get().polys.empty());
  EXPECT_EQ(RecBackend_LastPoly()[0].colour, 0xFFFFFFFFu);
  EXPECT_EQ(RecBackend_Count("R_SetMaterial"), 1);  // bound once for the model
  EXPECT_EQ(gBackfaceCull, 1);
  // Only the faces towards the viewer are drawn.
  EXPECT_LT(RecBackend_Get().polys.size(), 12u);

  r->dying = 1;
  r->timerLength = 2.0f;
  r->timer = 1.0f;
  RecBackend_Clear();
  auto* blend = R_BlendMode;
  Actor_DrawModel(r);
  EXPECT_EQ(RecBackend_LastPoly()[0].colour, 127u << 24);
  EXPECT_EQ(RecBackend_Count("R_BlendMode"), 1);
  EXPECT_EQ(R_BlendMode, blend);  // the slot is back
  r->timerLength = 0.0f;  // never divides
  Actor_DrawModel(r);
  EXPECT_EQ(RecBackend_LastPoly()[0].colour, 0u);
  r->dying = 0;

  gPulseValue = 0.5f;
  r->flags |= ActorFlag_Pulse | ActorFlag_Colour;
  r->colour = 0x00101010;  // dark: k = pulse + 0.5
  Actor_DrawModel(r);
  EXPECT_EQ(RecBackend_LastPoly()[0].colour, 0xFF101010u);
  gPulseValue = 1.5f;
  Actor_DrawModel(r);
  EXPECT_EQ(RecBackend_LastPoly()[0].colour, 0xFF202020u);
  r->flags &= ~ActorFlag_Colour;  // white: k = pulse, capped
  Actor_DrawModel(r);
  EXPECT_EQ(RecBackend_LastPoly()[0].colour, 0xFFFFFFFFu);
  r->flags &= ~ActorFlag_Pulse;

  // The two-sided material turns the back-face test off: every face drawn.
  ActorRecord* cloak = Add("CL");
  Actor_SetAni(cloak, 3);
  RecBackend_Clear();
  Actor_DrawModel(cloak);
  EXPECT_EQ(gBackfaceCull, 0);
  EXPECT_EQ(RecBackend_Get().polys.size(), 12u);
  gBackfaceCull = 1;
  // A model of another kind is not drawn.
  Space_Ptr<Model>(Group_Entry(Group_At(group), 3)->model)->kind = 1;
  RecBackend_Clear();
  Actor_DrawModel(cloak);
  EXPECT_TRUE(RecBackend_Get().polys.empty());
  Space_Ptr<Model>(Group_Entry(Group_At(group), 3)->model)->kind = 0;
}

TEST_F(Animation, DrawPassSkipsHiddenActorsAndEndsWithTheSoundFrame) {
  ActorRecord* shown = Add("S");
  ActorRecord* hidden = Add("H");
  Actor_SetAni(shown, 1);
  Actor_SetAni(hidden, 1);
  hidden->flags |= ActorFlag_Hidden | ActorFlag_Drawn;
  gCamera.position = {1, 2, 3};
  gListenerPos = {};
  G_FrameTick += 100;
  Actors_Draw();
  EXPECT_EQ(hidden->flags & ActorFlag_Drawn, 0u);
  EXPECT_EQ(hidden->frame, 0);  // does not advance while hidden
  EXPECT_EQ(shown->frame, 1);
  EXPECT_FLOAT_EQ(gListenerPos.z, 3.0f);  // the sound frame ran
  TestActors_Reset();
  gListenerPos = {};
  Actors_Draw();
  EXPECT_FLOAT_EQ(gListenerPos.z, 3.0f);  // also for an empty list
}
