// Animation channels: quaternion maths, layers and blends, loops, hold and
// restart, events, bounds on bone indices and the bone matrices.
#include "actors/anichannel.h"
#include "actors/skelmath.h"
#include "core/frametime.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/skin_clips.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Channels : testing::Test {
  void SetUp() override {
    SkinTest_ResetPools();
    TestActors_Reset();
    gAnimEventActor = nullptr;
    Step(0.0f);
  }
  void TearDown() override {
    gAnimEventActor = nullptr;
    SkinTest_ResetPools();
  }
  static void Step(f32 seconds) {
    G_TimePast = seconds;
    G_TickPast = u32(std::lround(seconds * 1000.0f));
  }
};

void ExpectQuat(const f32* q, f32 x, f32 y, f32 z, f32 w, f32 tol = 1e-4f) {
  EXPECT_NEAR(q[0], x, tol);
  EXPECT_NEAR(q[1], y, tol);
  EXPECT_NEAR(q[2], z, tol);
  EXPECT_NEAR(q[3], w, tol);
}

AniPlayParams Request(i32 entry, i32 layer, u32 flags = 0, f32 blend = 0.2f, i32 ms = 0) {
  return {entry, layer, flags, blend, ms, -1};
}

// A clip holding bone's x at value over frames 0..10.
i32 ConstantX(i32 priority, u32 bone, f32 x) {
  return SkinTest_Clip("C", {SkinTest_PositionTrack(priority, bone, {{0, x, 0, 0}, {10, x, 0, 0}})});
}

}  // namespace

TEST_F(Channels, QuaternionOperations) {
  const f32 s = std::sqrt(0.5f);
  f32 q[4];
  Quat_FromAxisAngle(q, 0, 0, 1, 16384);  // a quarter turn about z
  ExpectQuat(q, 0, 0, s, s);
  Vec3 v;
  Quat_RotateVec({1, 0, 0}, &v, q);
  EXPECT_NEAR(v.x, 0.0f, 1e-4f);
  EXPECT_NEAR(v.y, 1.0f, 1e-4f);
  // The matrix maps points as the quaternion rotates them (row vectors).
  Mat34 m;
  Quat_ToMat34(&m, nullptr, q);
  const Vec3 p = Mat34_MapPoint(m, {1, 2, 3});
  Vec3 r;
  Quat_RotateVec({1, 2, 3}, &r, q);
  EXPECT_NEAR(p.x, r.x, 1e-4f);
  EXPECT_NEAR(p.y, r.y, 1e-4f);
  EXPECT_NEAR(p.z, r.z, 1e-4f);
  // a b rotates by b first; as matrices M(b) M(a).
  f32 a[4], b[4], ab[4];
  Quat_FromAxisAngle(a, 1, 0, 0, 16384);
  Quat_FromAxisAngle(b, 0, 1, 0, 8000);
  Quat_Mul(a, ab, b);
  Mat34 ma, mb, mab;
  Quat_ToMat34(&ma, nullptr, a);
  Quat_ToMat34(&mb, nullptr, b);
  Quat_ToMat34(&mab, nullptr, ab);
  Mat34_Mul(&mb, ma);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(mb.r.m[i], mab.r.m[i], 1e-4f) << i;

  struct Slerp {
    f32 q0[4], q1[4], t, want[4];
  } cases[] = {
      // Opposite signs: the short way, a quarter of a turn's half.
      {{0, 0, 0, 1}, {0, 0, -s, -s}, 0.5f, {0, 0, 0.38268343f, 0.92387953f}},
      {{0, 0, 0, 1}, {0, 0, s, s}, 0.5f, {0, 0, 0.38268343f, 0.92387953f}},
      {{0, 0, 0, 1}, {0, 0, s, s}, 0.0f, {0, 0, 0, 1}},
      {{0, 0, s, s}, {0, 0, s, s}, 0.3f, {0, 0, s, s}},  // no angle: q0
  };
  for (const Slerp& c : cases) {
    Quat_Slerp(c.q0, c.q1, c.t, q);
    ExpectQuat(q, c.want[0], c.want[1], c.want[2], c.want[3]);
  }
}

TEST_F(Channels, LayerPrioritiesAndBlends) {
  // Layer 0 writes bones 1 and 2 at track priority 5; layer 1 writes bone 1
  // at 5 (overwrites: evaluated later) and bone 2 at 3 (loses).
  const i32 low = SkinTest_Clip("LOW", {SkinTest_PositionTrack(5, 1, {{0, 1, 0, 0}}),
                                        SkinTest_PositionTrack(5, 2, {{0, 1, 0, 0}})});
  const i32 high = SkinTest_Clip("HIGH", {SkinTest_PositionTrack(5, 1, {{0, 2, 0, 0}}),
                                          SkinTest_PositionTrack(3, 2, {{0, 2, 0, 0}})});
  const i32 g = SkinTest_Group("G", 3, {{"LOW", low, 5.0f}, {"HIGH", high, 5.0f}});
  AnimState* s = SkinTest_State(g);
  ASSERT_EQ(s->boneCount, 3);
  Box box;
  ASSERT_EQ(AniCh_Set(s, 0, &box), 1u);
  EXPECT_EQ(AniCh_Set(s, 0, &box), 0u);  // already plays
  AniPlayParams p = Request(1, 1);
  AniCh_Play(s, &p);
  ASSERT_EQ(AniCh_ChannelCount(s), 2);
  Step(0.05f);
  AniCh_Update(s);
  BoneState* b = AniCh_Bones(s, nullptr);
  EXPECT_FLOAT_EQ(b[1].position.x, 2.0f);
  EXPECT_FLOAT_EQ(b[2].position.x, 1.0f);
  EXPECT_FLOAT_EQ(AniCh_Channel(s, 0)->priority, -3.4028235e38f);

  // Blending in over 0.2 s: weight 0.5 after 0.1 s, half over the full pose.
  const i32 base = ConstantX(5, 1, 0.0f);
  const i32 over = ConstantX(5, 1, 10.0f);
  const i32 g2 = SkinTest_Group("G2", 2, {{"BASE", base, 5.0f}, {"OVER", over, 5.0f}});
  AnimState* t = SkinTest_State(g2);
  ASSERT_EQ(AniCh_Set(t, 0, nullptr), 1u);
  p = Request(1, 1, AniFlag_BlendIn, 0.2f);
  AniCh_Play(t, &p);
  EXPECT_FLOAT_EQ(AniCh_Channel(t, 1)->weight, 0.0f);
  Step(0.1f);
  AniCh_Update(t);
  EXPECT_FLOAT_EQ(AniCh_Channel(t, 1)->weight, 0.5f);
  b = AniCh_Bones(t, nullptr);
  EXPECT_NEAR(b[1].position.x, 5.0f, 1e-4f);
  // Past the blend seconds the weight is 1 and the flag is gone.
  Step(0.15f);
  AniCh_Update(t);
  EXPECT_FLOAT_EQ(AniCh_Channel(t, 1)->weight, 1.0f);
  EXPECT_EQ(AniCh_Channel(t, 1)->flags & AniFlag_BlendIn, 0u);
  // Playing on a layer replaces that layer's channel; blending out removes
  // the channel once its weight drops below 0.
  p = Request(0, 1, AniFlag_BlendOut, 4.0f);
  AniCh_Play(t, &p);  // entry 0 already plays (layer 0): nothing
  EXPECT_EQ(AniCh_ChannelCount(t), 2);
  AniChannel* c = AniCh_Channel(t, 1);
  c->flags |= AniFlag_BlendOut;
  c->blend = 4.0f;
  Step(0.2f);
  AniCh_Update(t);
  EXPECT_NEAR(AniCh_Channel(t, 1)->weight, 0.2f, 1e-5f);
  AniCh_Update(t);
  EXPECT_EQ(AniCh_ChannelCount(t), 1);
  AniCh_StopLayer(t, 0);
  EXPECT_EQ(AniCh_ChannelCount(t), 0);
  AniCh_Clear(s);
  AniCh_Clear(t);
  EXPECT_EQ(t->group, -1);
  EXPECT_EQ(t->boneCount, 0);
}

TEST_F(Channels, LoopWrapResetsCursors) {
  // x follows the frame number, 10 frames per second.
  std::vector<std::vector<f32>> keys;
  for (int k = 0; k <= 10; ++k) keys.push_back({f32(k), f32(k), 0, 0});
  const i32 clip = SkinTest_Clip("RAMP", {SkinTest_PositionTrack(0, 0, keys)});
  const i32 g = SkinTest_Group("LOOP", 2, {{"RAMP", clip, 1.0f, 10.0f, true}, {"ZERO", clip, 0.0f, 10.0f, true}});
  AnimState* s = SkinTest_State(g);
  ASSERT_EQ(AniCh_Set(s, 0, nullptr), 1u);
  AniChannel* c = AniCh_Channel(s, 0);
  c->time = 0.85f;
  Step(0.05f);
  AniCh_Update(s);  // 0.9 s: cursor at key 9
  EXPECT_NEAR(AniCh_Bones(s, nullptr)[0].position.x, 9.0f, 1e-3f);
  c = AniCh_Channel(s, 0);
  c->time = 2.25f;
  AniCh_Update(s);  // 2.3 s wraps to 0.3 s, cursors back at the first keys
  c = AniCh_Channel(s, 0);
  EXPECT_NEAR(c->time, 0.3f, 1e-4f);
  EXPECT_NEAR(AniCh_Bones(s, nullptr)[0].position.x, 3.0f, 1e-3f);
  c->time = 0.95f;
  AniCh_Update(s);  // exactly 1.0: stays, cursors reset
  EXPECT_FLOAT_EQ(AniCh_Channel(s, 0)->time, 1.0f);
  EXPECT_NEAR(AniCh_Bones(s, nullptr)[0].position.x, 10.0f, 1e-3f);
  // A looping entry of no length restarts at 0 instead of looping for ever.
  ASSERT_EQ(AniCh_Set(s, 1, nullptr), 1u);
  Step(0.3f);
  AniCh_Update(s);
  EXPECT_EQ(AniCh_ChannelCount(s), 1);
  EXPECT_FLOAT_EQ(AniCh_Channel(s, 0)->time, 0.0f);
  // So does a time from a snapshot that is not a number.
  AniCh_Channel(s, 0)->time = NAN;
  AniCh_Update(s);
  EXPECT_FLOAT_EQ(AniCh_Channel(s, 0)->time, 0.0f);
  AniCh_Clear(s);
}

TEST_F(Channels, HoldRestartFreezeAndTimedFlags) {
  const i32 a = ConstantX(0, 1, 7.0f);
  const i32 b = ConstantX(0, 1, 3.0f);
  const i32 g = SkinTest_Group("ONCE", 2, {{"A", a, 0.5f}, {"B", b, 0.5f}});
  AnimState* s = SkinTest_State(g);
  for (const bool hold : {false, true}) {
    AniPlayParams p = Request(0, 0, hold ? u32(AniFlag_Hold) : 0u);
    AniCh_StopLayer(s, 0);
    AniCh_Play(s, &p);
    Step(0.3f);
    AniCh_Update(s);
    AniCh_Update(s);  // 0.6 s: past the end
    if (hold) {
      ASSERT_EQ(AniCh_ChannelCount(s), 1);
      EXPECT_FLOAT_EQ(AniCh_Channel(s, 0)->time, 0.5f);
    } else {
      EXPECT_EQ(AniCh_ChannelCount(s), 0);
    }
    EXPECT_FLOAT_EQ(AniCh_Bones(s, nullptr)[1].position.x, 7.0f);  // the last written pose
  }
  // Restart only once the time passed the request's blend seconds.
  AniChannel* c = AniCh_Channel(s, 0);
  c->flags = 0;
  c->time = 0.1f;
  AniPlayParams p = Request(0, 0, AniFlag_Restart, 0.2f);
  AniCh_Play(s, &p);
  EXPECT_FLOAT_EQ(AniCh_Channel(s, 0)->time, 0.1f);
  AniCh_Channel(s, 0)->time = 0.3f;
  AniCh_Play(s, &p);
  EXPECT_FLOAT_EQ(AniCh_Channel(s, 0)->time, 0.0f);
  // Without the flag the playing entry is left alone.
  AniCh_Channel(s, 0)->time = 0.3f;
  p = Request(0, 0, 0, 0.2f);
  AniCh_Play(s, &p);
  EXPECT_FLOAT_EQ(AniCh_Channel(s, 0)->time, 0.3f);
  // Freeze-others and others-timed: the other channel stops and goes when
  // its milliseconds run out.
  p = Request(1, 1, AniFlag_FreezeOthers | AniFlag_OthersTimed, 0.2f, 100);
  AniCh_Play(s, &p);
  ASSERT_EQ(AniCh_ChannelCount(s), 2);
  EXPECT_EQ(AniCh_Channel(s, 0)->flags & (AniFlag_Frozen | AniFlag_Timed), AniFlag_Frozen | AniFlag_Timed);
  EXPECT_EQ(AniCh_Channel(s, 0)->msLeft, 100);
  Step(0.06f);
  AniCh_Update(s);
  EXPECT_FLOAT_EQ(AniCh_Channel(s, 0)->time, 0.3f);
  EXPECT_EQ(AniCh_ChannelCount(s), 2);
  AniCh_Update(s);
  ASSERT_EQ(AniCh_ChannelCount(s), 1);
  EXPECT_EQ(AniCh_Channel(s, 0)->entry, 1);
  // Requests for entries the group does not have change nothing.
  p = Request(9, 1);
  AniCh_Play(s, &p);
  EXPECT_EQ(AniCh_Channel(s, 0)->entry, 1);
  EXPECT_EQ(AniCh_Set(s, 9, nullptr), 0u);
  AniCh_Clear(s);
}

TEST_F(Channels, EventsAreAnnouncedOncePerPass) {
  const i32 clip = SkinTest_Clip("EV", {SkinTest_PositionTrack(0, 0, {{0, 0, 0, 0}})},
                                 {{0.0f, 0x400, 100}, {3.0f, 0x400, 101}, {6.0f, 4, 0}});
  const i32 g = SkinTest_Group("EVG", 1, {{"EV", clip, 1.0f, 10.0f, true}});
  ActorRecord* actor = TestActors_Add("GUARD", {0, 0, 0}, {}, 1);
  AnimState* s = SkinTest_BindActor(actor, g);
  ASSERT_TRUE(s);
  ASSERT_EQ(AniCh_Set(s, 0, nullptr), 1u);
  gAnimEventActor = actor;
  Step(0.0f);
  AniCh_Update(s);  // frame 0: the first event at 0, in the channel's first evaluation
  ASSERT_EQ(TestActors_Sent(ActorMsg_AnimEvent).size(), 1u);
  Step(0.3f);
  AniCh_Update(s);  // frame 3 exactly: announced now
  AniCh_Update(s);  // frame 6
  AniCh_Update(s);  // frame 9: nothing new
  std::vector<RecordedMessage> sent = TestActors_Sent(ActorMsg_AnimEvent);
  ASSERT_EQ(sent.size(), 3u);
  const u32 values[] = {100, 101, 0};
  for (int i = 0; i < 3; ++i) {
    const ClipEvent* e = Space_Ptr<ClipEvent>(sent[size_t(i)].a);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->value, values[i]);
    EXPECT_EQ(sent[size_t(i)].b, 0u);  // the channel's entry
  }
  AniCh_Update(s);  // 1.2 s wraps to 0.2 s: the pass starts again
  EXPECT_EQ(TestActors_Sent(ActorMsg_AnimEvent).size(), 4u);
  gAnimEventActor = nullptr;
  AniCh_Update(s);  // no actor: nothing sent
  EXPECT_EQ(TestActors_Sent(ActorMsg_AnimEvent).size(), 4u);
}

TEST_F(Channels, BoneIndicesAreBounded) {
  // A track naming bone 9 of a 3-bone skeleton writes nothing; a parent key
  // naming bone 9 makes no parent; a parent after the bone counts as none.
  SkinTestTrack parent{TrackType_Parent, 0, 1, {{0, 9}}};
  SkinTestTrack parentAfter{TrackType_Parent, 0, 2, {{0, 2}}};
  const i32 clip = SkinTest_Clip("BAD", {SkinTest_PositionTrack(0, 9, {{0, 5, 5, 5}}), parent, parentAfter,
                                         SkinTest_PositionTrack(0, 2, {{0, 0, 0, 10}})});
  const i32 g = SkinTest_Group("BADG", 3, {{"BAD", clip, 1.0f}});
  AnimState* s = SkinTest_State(g);
  ASSERT_EQ(AniCh_Set(s, 0, nullptr), 1u);
  AniCh_Update(s);
  BoneState* b = AniCh_Bones(s, nullptr);
  EXPECT_EQ(b[1].parent, -1);
  EXPECT_EQ(b[2].parent, 2);
  ActorRecord record{};
  EXPECT_EQ(Skel_BuildBoneMatrices(s, &record), 3);
  EXPECT_FLOAT_EQ(b[2].matrix.t.z, 10.0f);  // its own position only
  // A bone count that no longer fits the bone block reads no bones.
  s->boneCount = 1000;
  EXPECT_EQ(AniCh_Bones(s, nullptr), nullptr);
  EXPECT_EQ(Skel_BuildBoneMatrices(s, &record), 0);
  s->boneCount = 3;
  // A clip without tracks or events gives its channel no cursor block.
  const i32 empty = SkinTest_Clip("EMPTY", {});
  const i32 g2 = SkinTest_Group("EMPTYG", 3, {{"EMPTY", empty, 1.0f}});
  AnimState* t = SkinTest_State(g2);
  ASSERT_EQ(AniCh_Set(t, 0, nullptr), 1u);
  AniCh_Update(t);
  EXPECT_EQ(AniCh_Channel(t, 0)->cursorCount, 0u);
  EXPECT_EQ(AniCh_Channel(t, 0)->cursors, 0u);
  AniCh_Clear(t);
  AniCh_Clear(s);
}

TEST_F(Channels, BoneMatricesInTheActorsFrame) {
  // A three-bone chain, each 10 units above its parent; the root is moved to
  // (10, 0, 0) and the actor faces +y (a quarter turn of yaw).
  const i32 clip = SkinTest_Clip("POSE", {SkinTest_PositionTrack(0, 0, {{0, 10, 0, 0}})});
  const i32 g = SkinTest_Group("POSEG", 3, {{"POSE", clip, 1.0f}});
  AnimState* s = SkinTest_State(g);
  ASSERT_EQ(AniCh_Set(s, 0, nullptr), 1u);
  AniCh_Update(s);
  ActorRecord record{};
  record.rotation.yaw = 16384;
  ASSERT_EQ(Skel_BuildBoneMatrices(s, &record), 3);
  const BoneState* b = AniCh_Bones(s, nullptr);
  Vec3 foot;
  ASSERT_TRUE(AniCh_BonePoint(s, 2, &foot));
  EXPECT_NEAR(foot.x, 0.0f, 1e-3f);
  EXPECT_NEAR(foot.y, 10.0f, 1e-3f);
  EXPECT_NEAR(foot.z, 20.0f, 1e-3f);
  // The parent-relative state still says 10 above its parent.
  EXPECT_FLOAT_EQ(b[2].position.z, 10.0f);
  EXPECT_FALSE(AniCh_BonePoint(s, 3, &foot));
  // A point on bone 1 one unit along its x maps to the actor's +y.
  const Vec3 p = Mat34_MapPoint(b[1].matrix, {1, 0, 0});
  EXPECT_NEAR(p.x, 0.0f, 1e-3f);
  EXPECT_NEAR(p.y, 11.0f, 1e-3f);
  EXPECT_NEAR(p.z, 10.0f, 1e-3f);
  EXPECT_EQ(b[1].priority, 0);
  AniCh_Clear(s);
}

TEST_F(Channels, RebindGivesCopiedChannelsFreshCursors) {
  const i32 clip = ConstantX(0, 1, 4.0f);
  const i32 g = SkinTest_Group("COPY", 2, {{"A", clip, 1.0f}, {"B", clip, 1.0f}});
  AnimState* from = SkinTest_State(g);
  ASSERT_EQ(AniCh_Set(from, 1, nullptr), 1u);
  AniCh_Channel(from, 0)->time = 0.4f;
  // The copy holds the original's cursor word and a channel of an entry the
  // group lacks.
  AnimState* to = SkinTest_State(g);
  AniChannel copy = *AniCh_Channel(from, 0);
  RecordArray_Append(&to->channels, &copy);
  copy.entry = 7;
  RecordArray_Append(&to->channels, &copy);
  AniCh_Rebind(to);
  ASSERT_EQ(AniCh_ChannelCount(to), 1);
  const AniChannel* c = AniCh_Channel(to, 0);
  EXPECT_NE(c->cursors, AniCh_Channel(from, 0)->cursors);
  EXPECT_TRUE(Space_ValidKind(AniCh_Channel(from, 0)->cursors, 8, kSpaceKeyCursors));
  EXPECT_TRUE(Space_ValidKind(c->cursors, 8, kSpaceKeyCursors));
  EXPECT_FLOAT_EQ(c->time, 0.4f);
  EXPECT_EQ(c->clip, clip);
  // A forged cursor word is neither trusted nor freed.
  const u32 other = Space_Alloc(64);
  AniCh_Channel(to, 0)->cursors = other;
  AniCh_Update(to);
  EXPECT_TRUE(Space_Valid(other, 64));
  EXPECT_FLOAT_EQ(AniCh_Bones(to, nullptr)[1].position.x, 4.0f);
  Space_Free(other);
  AniCh_Clear(to);
  AniCh_Clear(from);
}
