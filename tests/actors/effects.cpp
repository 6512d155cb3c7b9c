// Effect nodes, particles and instances: emission by burst, interval and
// maximum, the life boundary, the live definition table, roots and their
// durations, the draw list and its order, ribbons, nested emitters turned
// with their owner, detaching, segments, the helper actors, and the node
// pool kept a well-formed forest through growth.
#include "actors/actor.h"
#include "actors/cinematic.h"
#include "actors/effect.h"
#include "core/frametime.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/view.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/effect_fixture.h"
#include "tests/support/recording_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Drives effects through their life with times chosen by the test: a template is loaded, spawned
// as an instance with root nodes, advanced by Effect_UpdateEmitter and drawn into a recording
// backend whose polygons are measured. Nodes live in one pool and are linked by index, newest
// child first. Definitions are shared by the instances of a template, so what one emission writes
// there the next one sees. Effects, actors and materials are emptied before a test, since indices
// and counts are compared exactly.
struct Effects : testing::Test {
  void SetUp() override {
    RecBackend_Install();
    EffectTest_Reset();
    TestActors_Reset();
    Materials_Init();
    Materials_Truncate(0);
    Poly_SetScreenBounds(640.0f, 480.0f);
    gScreenCenterX = 320.0f;
    gScreenCenterY = 240.0f;
    View_SetFov(90.0f);
    // The camera 1000 units behind the origin, looking along +z.
    gViewMatrix = Mat34{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 1000}};
    // Must agree with the view matrix, which takes this point to the origin of view space: -1000 +
    // 1000 = 0 along z.
    gCamera.position = {0, 0, -1000};
    gEffectDrawScale = 1.0f;
    G_FrameTick = 0;
  }
  // Spawns the loaded template at the origin; answers the instance.
  EffectInstance* Spawn(const char* name, const Rot3* rotation = nullptr, i32 duration = -1, u32 t = 0,
                        ActorRecord* actor = nullptr) {
    // A new instance is appended last, so growth of the count tells both that the spawn worked and
    // where its instance is.
    const i32 before = gEffectInstances.count;
    Effect_Spawn(name, 0, nullptr, rotation, duration, actor, t);
    return gEffectInstances.count > before ? Effect_Instance(gEffectInstances.count - 1) : nullptr;
  }
  // The world x and y of a polygon drawn at depth 1000 (the corners' mean).
  static Vec3 Centre(const std::vector<ScreenVertex>& poly) {
    // Undoes the projection: a pixel offset from the screen centre times depth over focal length
    // is a world offset.
    Vec3 c{0, 0, 0};
    for (const ScreenVertex& v : poly) {
      c.x += (v.x - gScreenCenterX) * 1000.0f / gFocalLength / f32(poly.size());
      c.y += (v.y - gScreenCenterY) * 1000.0f / gFocalLength / f32(poly.size());
    }
    return c;
  }
};

// The life set here is that of the emitted particles, which take it from their emitter's
// definition; the root's own life comes from the file's node.
PffFile Emitting(i32 burst, i32 interval, i32 maximum, i32 life = 1000) {
  PffFile f = Fixture_PffSimple(maximum);
  f.defs[0].burst = burst;
  f.defs[0].interval = interval;
  f.defs[0].life = life;
  return f;
}

TEST_F(Effects, BurstsFollowTheirIntervalUpToTheMaximum) {
  ASSERT_TRUE(EffectTest_Load("PUFF", Emitting(2, 100, 3)));
  const i32 root = Spawn("PUFF")->roots[0];
  struct Step {
    u32 now;
    i32 live;
    u32 next;
  } steps[] = {
      {0, 2, 100},     // the first burst at the delay
      {50, 2, 100},    // waiting for the interval
      {100, 3, 200},   // one of two fits
      {200, 3, 200},   // full: tried again at every update
      {1000, 3, 200},  // the first two live through their last millisecond
      {1001, 3, 1101}, // and are gone in the next, making room at once
  };
  // The steps build on one another. An update removes the expired before it emits: at 1001 two of
  // three are gone, so a burst of 2 fits again. The next time counts from the update that emitted,
  // hence 1001 + 100 = 1101.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now);
    Effect_UpdateEmitter(root, s.now);
    EXPECT_EQ(Effect_Node(root)->liveChildren, s.live);
    EXPECT_EQ(Effect_Node(root)->nextEmission, s.next);
  }
  // A burst of 0 or below emits nothing and leaves the time as it was.
  for (i32 burst : {0, -3}) {
    EffectTest_Reset();
    ASSERT_TRUE(EffectTest_Load("NONE", Emitting(burst, 100, 3)));
    // Spawned at 40, so the first emission is due then, and the update at 500 must not move it on.
    const i32 r = Spawn("NONE", nullptr, -1, 40)->roots[0];
    Effect_UpdateEmitter(r, 500);
    EXPECT_EQ(Effect_Node(r)->liveChildren, 0);
    EXPECT_EQ(Effect_Node(r)->nextEmission, 40u);
  }
}

TEST_F(Effects, AParticleLivesThroughItsLastMillisecondAndALifeOfZeroHasNoRates) {
  PffFile f = Emitting(1, 100000, 5, 100);
  f.defs[0].startColour[0] = 0.0f;  // red from 0 to 1: the rate is 10 per second
  ASSERT_TRUE(EffectTest_Load("SPARK", f));
  const i32 root = Spawn("SPARK")->roots[0];
  Effect_UpdateEmitter(root, 0);
  const i32 p = Effect_Node(root)->firstChild;
  ASSERT_GE(p, 0);
  EXPECT_FLOAT_EQ(Effect_Node(p)->colourRate[0], 10.0f);
  // Age equals life here, and the particle is still advanced to its end: red is 0 + 10 x 0.1 = 1.
  // One millisecond later it is released, which sets its definition to -1 and puts it at the head
  // of the free list.
  Effect_UpdateEmitter(root, 100);
  EXPECT_FLOAT_EQ(Effect_Node(p)->position.x, 10.0f);  // 100 units a second for 0.1 s
  EXPECT_FLOAT_EQ(Effect_Node(p)->colour[0], 1.0f);
  EXPECT_EQ(Effect_Node(root)->liveChildren, 1);
  Effect_UpdateEmitter(root, 101);
  EXPECT_EQ(Effect_Node(root)->liveChildren, 0);
  EXPECT_EQ(Effect_Node(p)->def, -1);
  EXPECT_EQ(gEffectNodeFree, p);

  EffectTest_Reset();
  // Red still goes from 0 to 1, so computing a rate would divide that change by a life of zero.
  f.defs[0].life = 0;
  ASSERT_TRUE(EffectTest_Load("FLASH", f));
  const i32 r = Spawn("FLASH", nullptr, -1, 7)->roots[0];
  Effect_UpdateEmitter(r, 7);
  const EffectNode* flash = Effect_Node(Effect_Node(r)->firstChild);
  ASSERT_NE(flash, nullptr);
  for (i32 c = 0; c < 4; ++c) EXPECT_EQ(flash->colourRate[c], 0.0f);
  EXPECT_EQ(flash->sizeRate, 0.0f);
  EXPECT_EQ(flash->radiusRate, 0.0f);
  Effect_UpdateEmitter(r, 7);
  EXPECT_EQ(Effect_Node(r)->liveChildren, 1) << "alive in its birth millisecond";
  Effect_UpdateEmitter(r, 8);
  EXPECT_EQ(Effect_Node(r)->liveChildren, 0);
}

TEST_F(Effects, EmittingWritesTheSharedDefinitions) {
  PffFile f = Emitting(3, 100, 10);
  f.defs[0].azimuth = 5.0f;
  f.defs[0].azimuthStep = 10.0f;
  f.defs[0].elevation = 1.0f;
  f.defs[0].elevationStep = 2.0f;
  f.defs[0].particleFlags = kParticleQuad | kParticleLocal;
  f.defs[1].nodeFlags = 0x7;
  ASSERT_TRUE(EffectTest_Load("ORBIT", f));
  const i32 root = Spawn("ORBIT")->roots[0];
  EXPECT_TRUE(Effect_Def(0)->nodeFlags & kParticleEndless) << "roots never end by themselves";
  Effect_UpdateEmitter(root, 0);
  // Three particles each move the base on by one step: 5 + 3 x 10 = 35 and 1 + 3 x 2 = 7. The
  // emitter's particle flags also replace the node flags of the particle's definition.
  EXPECT_FLOAT_EQ(Effect_Def(0)->azimuth, 35.0f);
  EXPECT_FLOAT_EQ(Effect_Def(0)->elevation, 7.0f);
  EXPECT_EQ(Effect_Def(1)->nodeFlags, kParticleQuad | kParticleLocal);
  // Newest first: the third particle took the base after two steps.
  std::vector<f32> azimuths, elevations;
  for (const EffectNode* c = Effect_Node(Effect_Node(root)->firstChild); c; c = Effect_Node(c->nextSibling)) {
    azimuths.push_back(c->azimuth);
    elevations.push_back(c->elevation);
  }
  EXPECT_EQ(azimuths, (std::vector<f32>{25, 15, 5}));
  EXPECT_EQ(elevations, (std::vector<f32>{5, 3, 1}));
  // Another instance of the template starts from the written bases.
  const i32 other = Spawn("ORBIT")->roots[0];
  Effect_UpdateEmitter(other, 0);
  // The second instance emits at 35, 45 and 55, and the newest comes first.
  EXPECT_FLOAT_EQ(Effect_Node(Effect_Node(other)->firstChild)->azimuth, 55.0f);
}

TEST_F(Effects, RootsTakeTheDurationOrTheirOwnLivesAndSixAtMost) {
  PffFile f = Fixture_PffSimple();
  f.nodes.clear();
  for (u32 k = 0; k < 10; ++k) f.nodes.push_back({k == 1 ? 0x80u : 0u, 100 * (k + 1), 0});
  ASSERT_TRUE(EffectTest_Load("TEN", f));
  // Read after the load, because the template's ten prototypes are nodes of the same pool; the
  // growth is then the roots alone.
  const i32 pool = gEffectNodes.count;
  const EffectInstance* e = Spawn("TEN");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->rootCount, 6u);
  // With a duration of -1 the roots keep their prototypes' lives, 100 to 600, and the four
  // prototypes left over do not count. A given duration, 250 below, replaces the life of each
  // root.
  EXPECT_EQ(e->duration, 600u) << "the longest of the six roots";
  EXPECT_EQ(gEffectNodes.count, pool + 6);
  for (u32 k = 0; k < 6; ++k) {
    EXPECT_EQ(e->roots[k], pool + i32(k));
    EXPECT_EQ(Effect_Node(e->roots[k])->life, 100 * (k + 1));
  }
  // The second prototype starts stopped: its root never emits.
  Effect_UpdateEmitter(e->roots[1], 0);
  Effect_UpdateEmitter(e->roots[0], 0);
  EXPECT_EQ(Effect_Node(e->roots[1])->liveChildren, 0);
  EXPECT_EQ(Effect_Node(e->roots[0])->liveChildren, 1);
  const EffectInstance* given = Spawn("TEN", nullptr, 250);
  EXPECT_EQ(given->duration, 250u);
  for (u32 k = 0; k < 6; ++k) EXPECT_EQ(Effect_Node(given->roots[k])->life, 250u);
}

TEST_F(Effects, TheDrawListHoldsAThousandBornParticlesFarthestFirst) {
  ASSERT_TRUE(EffectTest_Load("CLOUD", Emitting(1200, 100, 1200)));
  const i32 root = Spawn("CLOUD")->roots[0];
  Effect_UpdateEmitter(root, 0);
  ASSERT_EQ(Effect_Node(root)->liveChildren, 1200);
  RecBackend_Clear();
  Effect_DrawEmitter(root, 0);
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 1000);
  const std::vector<RecCall> masks = RecBackend_CallsOf("R_DepthMask");
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(masks[0].args[0], 0.0);
  EXPECT_EQ(masks[1].args[0], 1.0);

  EffectTest_Reset();
  // With a burst of 0 the update emits nothing, so the pool of children is just the three emitted
  // by hand with chosen births.
  ASSERT_TRUE(EffectTest_Load("PAIR", Emitting(0, 100, 10)));
  const i32 r = Spawn("PAIR")->roots[0];
  // Offsets along z from the origin: with the camera 1000 away, 500 gives depth 1500, and q is one
  // over the depth.
  const f32 depths[3] = {0, 500, 0};
  const u32 births[3] = {0, 0, 50};  // the last is born after now
  for (i32 k = 0; k < 3; ++k) {
    const i32 p = Effect_EmitOne(r, births[k]);
    ASSERT_GE(p, 0);
    Effect_Node(p)->position = {0, 0, depths[k]};
  }
  Effect_UpdateEmitter(r, 20);
  EXPECT_EQ(Effect_Node(Effect_Node(r)->firstChild)->position.x, 0.0f) << "not moved before its birth";
  EXPECT_EQ(Effect_Node(Effect_Node(r)->firstChild)->lastUpdate, 50u);
  RecBackend_Clear();
  Effect_DrawEmitter(r, 20);
  const std::vector<std::vector<ScreenVertex>>& polys = RecBackend_Get().polys;
  ASSERT_EQ(polys.size(), 2u);
  EXPECT_NEAR(polys[0][0].q, 1.0f / 1500.0f, 1e-7f) << "the farther one first";
  EXPECT_NEAR(polys[1][0].q, 1.0f / 1000.0f, 1e-7f);
}

TEST_F(Effects, ARibbonReachesTheEmitterWithItsDefinitionsStartColourAndSize) {
  PffFile f = Emitting(1, 100000, 5);
  f.defs[0].particleFlags = kParticleRibbon;
  const f32 colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  std::memcpy(f.defs[0].startColour, colour, sizeof colour);
  for (f32& v : f.defs[0].startColourVar) v = 0.2f;  // the particle's own varies
  f.defs[0].startSize = 4.0f;
  f.defs[0].startSizeVar = 2.0f;
  ASSERT_TRUE(EffectTest_Load("TRAIL", f));
  const i32 root = Spawn("TRAIL")->roots[0];
  Effect_UpdateEmitter(root, 0);
  Effect_UpdateEmitter(root, 500);  // 50 units along x
  RecBackend_Clear();
  Effect_DrawEmitter(root, 500);
  ASSERT_EQ(RecBackend_Get().polys.size(), 1u);
  const std::vector<ScreenVertex>& ribbon = RecBackend_Get().polys[0];
  ASSERT_EQ(ribbon.size(), 4u);
  // 0.5 x 255 = 127.5 and 0.25 x 255 = 63.75 are cut down to 0x7F and 0x3F. Corners 2 and 3 are
  // the emitter's end and take the definition's plain values, without the variation.
  EXPECT_EQ(ribbon[2].colour, 0xFFFF7F3Fu);
  EXPECT_EQ(ribbon[3].colour, 0xFFFF7F3Fu);
  // The emitter's end is 2 x 4 units wide, at the origin.
  const f32 units = 1000.0f / gFocalLength;
  EXPECT_NEAR(std::fabs(ribbon[2].y - ribbon[3].y) * units, 8.0f, 1e-3f);
  EXPECT_NEAR((ribbon[2].x + ribbon[3].x) / 2, gScreenCenterX, 1e-3f);
}

TEST_F(Effects, NestedEmittersTurnedWithTheirOwnerKeepTheirParticlesAroundThem) {
  // Root -> emitting particle E 10 units out -> its particle F 5 units
  // further, all in the owner's turned space; the owner faces +y.
  PffFile f = Fixture_PffSimple(1);
  f.defs = {Fixture_PffEmitter(1, 1), Fixture_PffEmitter(2, 1), Fixture_PffParticle()};
  for (EmitterDef& d : f.defs) {
    d.particleFlags = kParticleQuad | kParticleLocal;
    d.speed = 0.0f;
  }
  f.defs[0].offsetDist = 10.0f;
  f.defs[1].offsetDist = 5.0f;
  f.defs[1].life = 100000;
  ASSERT_TRUE(EffectTest_Load("NEST", f));
  // A quarter of the full turn of 65536: what lies 10 along x in the owner's space lands at 10
  // along y in the world.
  const Rot3 quarter{16384, 0, 0};
  const EffectInstance* e = Spawn("NEST", &quarter);
  const Vec3 at{0, 0, 0};
  const Mat3 M = Effect_Rotation(quarter);
  // Callback 0 advances and emits, callback 1 draws; clearing the recording between them leaves
  // just the draw's polygons.
  Effect_InstanceCallback(0, e->roots, 1, &at, &M);
  RecBackend_Clear();
  Effect_InstanceCallback(1, e->roots, 1, &at, &M);
  ASSERT_EQ(RecBackend_Get().polys.size(), 2u);
  // E is drawn before F, and both stay at z = 0, as Centre requires. F belongs at 10 + 5 = 15; an
  // offset turned the opposite way would put it at 5.
  const Vec3 outer = Centre(RecBackend_Get().polys[0]), inner = Centre(RecBackend_Get().polys[1]);
  EXPECT_NEAR(outer.x, 0.0f, 0.01f);
  EXPECT_NEAR(outer.y, 10.0f, 0.01f);
  EXPECT_NEAR(inner.x, 0.0f, 0.01f);
  EXPECT_NEAR(inner.y, 15.0f, 0.01f) << "beyond its emitter, not mirrored to the other side";
}

TEST_F(Effects, DetachingAllOrByNameLeavesThemWhereTheActorStands) {
  ASSERT_TRUE(EffectTest_Load("AURA"));
  ASSERT_TRUE(EffectTest_Load("HALO"));
  ActorRecord* a = TestActors_Add("A", {100, 0, 0}, {{-10, -10, 0}, {10, 10, 10}});
  a->rotation = {16384, 0, 0};
  G_FrameTick = 1000;
  Effect_Spawn("AURA", 0, nullptr, nullptr, 5000, a, 1000);
  const Vec3 offset{10, 0, 0};
  Effect_Spawn("HALO", 0, &offset, nullptr, 5000, a, 1000);
  Effect_Spawn("AURA", 0, nullptr, nullptr, 5000, a, 1000);
  G_FrameTick = 1300;
  // HALO's place is frozen at the actor's 100 along x plus its offset, turned from 10 along x to
  // 10 along y. With 16 it also stops emitting, and its duration is cut to the 1300 - 1000 = 300
  // ms it has lived.
  Effect_RemoveNamedFromActor(a, "HALO", 16);
  const EffectInstance* halo = EffectTest_Instances("HALO")[0];
  EXPECT_FALSE(halo->actorPosition);
  EXPECT_NEAR(halo->position.x, 100.0f, 1e-4f);
  EXPECT_NEAR(halo->position.y, 10.0f, 1e-4f) << "its offset turned with the actor";
  EXPECT_NEAR(halo->rotation.yaw, 16384, 1);
  EXPECT_EQ(halo->duration, 300u);
  EXPECT_TRUE(halo->flags & kEffectVanish);
  EXPECT_TRUE(Effect_Node(halo->roots[0])->state & kNodeStopped);
  for (const EffectInstance* aura : EffectTest_Instances("AURA")) EXPECT_TRUE(aura->actorPosition);
  Effect_RemoveFromActor(a, 0);
  for (const EffectInstance* aura : EffectTest_Instances("AURA")) {
    EXPECT_FALSE(aura->actorPosition);
    EXPECT_FALSE(aura->flags & kEffectVanish);
  }
}

TEST_F(Effects, SegmentsAreLaidOutGeometricallyOrStepByStep) {
  ASSERT_TRUE(EffectTest_Load("BEAM", Emitting(0, 100, 100)));
  // Mode 1 covers 100 / 40 = 2.5 steps with places at 1/7, 1/3, 3/5 and 1 of a span that doubles:
  // the first runs from 0 to 1, the second from 1 to 3, giving 1 + 2/7, 1 + 2/3 and 1 + 6/5, while
  // its last, 3, lies past the end. A length of 5 is 0.125 steps, short of the first place at 1/7.
  struct Case {
    i32 mode;
    f32 length;
    std::vector<f32> at;  // in steps of 40 units
  } cases[] = {
      {1, 100.0f, {1.0f / 7, 1.0f / 3, 0.6f, 1, 9.0f / 7, 5.0f / 3, 2.2f}},
      {1, 5.0f, {}},  // below 0.143 steps
      {0, 100.0f, {0, 1, 2}},
      {2, 39.0f, {0}},  // below one step: the origin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EffectTest_Reset();
    ASSERT_TRUE(EffectTest_Load("BEAM", Emitting(0, 100, 100)));
    EffectInstance* e = Spawn("BEAM");
    Effect_EmitAlongSegment(0, {0, 0, 1}, c.length, 40.0f, c.mode);
    std::vector<f32> z;
    // The children are linked newest first; inserting at the front restores the order of emission.
    for (const EffectNode* p = Effect_Node(Effect_Node(e->roots[0])->firstChild); p; p = Effect_Node(p->nextSibling))
      z.insert(z.begin(), p->position.z / 40.0f);
    ASSERT_EQ(z.size(), c.at.size());
    for (size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], c.at[i], 1e-5f) << i;
  }
}

TEST_F(Effects, ACinematicsEndRemovesItsOwnAndResumesThePaused) {
  ASSERT_TRUE(EffectTest_Load("GLOW"));
  ActorRecord* follower = TestActors_Add("FOLLOW", {1, 2, 3}, {{0, 0, 0}, {1, 1, 1}});
  ActorRecord* guest = TestActors_Add("GUEST", {0, 0, 0}, {{0, 0, 0}, {1, 1, 1}});
  follower->handlerData = 0xFFFF0007;  // a slot no cinematic has
  ActorHandler_BoneFollower(follower, ActorMsg_Tick, 0, 0);
  EXPECT_EQ(follower->position.x, 1.0f) << "no cinematic runs: it stays";
  // The cinematic's end is expected to mark the followers in this list for removal and to empty
  // it.
  PtrArray_Append(&gBoneFollowers, Space_AddrOf(follower));
  G_FrameTick = 100;
  Effect_Spawn("GLOW", kEffectCinematic, nullptr, nullptr, -1, follower, 100);
  Effect_Spawn("GLOW", 0, nullptr, nullptr, 2000, guest, 100);
  Effect_UpdateEmitter(Effect_Instance(1)->roots[0], 100);
  G_FrameTick = 400;
  // Pausing stores times relative to the pause: 100 - 400 wraps around as unsigned and stands for
  // -300. Resuming adds the current 5000, the wrap cancels out and 4700 remains. A particle's
  // birth is kept the same way, marked by kNodeRelative.
  Effects_PauseActor(guest);
  const EffectInstance* paused = Effect_Instance(1);
  EXPECT_TRUE(paused->flags & kEffectPaused);
  EXPECT_EQ(paused->start, u32(100 - 400));
  const EffectNode* particle = Effect_Node(Effect_Node(paused->roots[0])->firstChild);
  ASSERT_NE(particle, nullptr);
  EXPECT_EQ(particle->birth, u32(100 - 400));
  EXPECT_TRUE(particle->state & kNodeRelative);
  G_FrameTick = 5000;
  Effects_CinematicEnd();
  EXPECT_EQ(follower->state, u32(ActorState_Remove));
  EXPECT_EQ(gBoneFollowers.count, 0);
  ASSERT_EQ(gEffectInstances.count, 1);
  // The cinematic instance at index 0 is gone and the guest's has moved down into its place, so it
  // is fetched anew.
  const EffectInstance* resumed = Effect_Instance(0);
  EXPECT_FALSE(resumed->flags & kEffectPaused);
  EXPECT_EQ(resumed->start, 4700u) << "300 ms of its life had passed";
  particle = Effect_Node(Effect_Node(resumed->roots[0])->firstChild);
  EXPECT_EQ(particle->birth, 4700u);
  EXPECT_FALSE(particle->state & kNodeRelative);
}

TEST_F(Effects, AnActorsParticlesTravelWithIt) {
  ASSERT_TRUE(EffectTest_Load("SHIELD", Emitting(3, 100, 10)));
  ActorRecord* a = TestActors_Add("A", {0, 0, 0}, {{0, 0, 0}, {1, 1, 1}});
  Effect_Spawn("SHIELD", 0, nullptr, nullptr, -1, a, 0);
  Effect_Spawn("SHIELD", 0, nullptr, nullptr, -1, nullptr, 0);
  for (i32 i = 0; i < 2; ++i) Effect_UpdateEmitter(Effect_Instance(i)->roots[0], 0);
  // Moves the particles of the actor's effect; the second instance has no actor and stays.
  // Comparing y keeps the check apart from the particles' own motion along x.
  Effect_ShiftActorParticles(a, {5, 6, 7});
  for (i32 i = 0; i < 2; ++i)
    for (const EffectNode* p = Effect_Node(Effect_Node(Effect_Instance(i)->roots[0])->firstChild); p;
         p = Effect_Node(p->nextSibling))
      EXPECT_EQ(p->position.y, i == 0 ? 6.0f : 0.0f) << i;
}

TEST_F(Effects, ThePoolStaysAForestThroughGrowthAndReuse) {
  // Emitting particles that emit in turn, spawned, advanced, expired and
  // removed while the pool grows and its free list is reused.
  PffFile f = Fixture_PffSimple();
  f.defs = {Fixture_PffEmitter(1, 30), Fixture_PffEmitter(2, 4), Fixture_PffParticle()};
  f.defs[0].burst = f.defs[1].burst = 3;
  f.defs[1].life = 300;
  f.defs[2].life = 150;
  ASSERT_TRUE(EffectTest_Load("FOUNTAIN", f));
  // Spawning every 500 ms with a duration of 700 makes instances overlap. The removal comes after
  // the updates, so it does not shift indices in the middle of their loop.
  for (u32 t = 0; t <= 3000; t += 25) {
    if (t % 500 == 0) Effect_Spawn("FOUNTAIN", 0, nullptr, nullptr, 700, nullptr, t);
    for (i32 i = 0; i < gEffectInstances.count; ++i)
      for (u32 r = 0; r < Effect_Instance(i)->rootCount; ++r) Effect_UpdateEmitter(Effect_Instance(i)->roots[r], t);
    if (t % 700 == 0 && gEffectInstances.count > 1) Effect_RemoveInstance(0);
    // Checked at every step, so that a broken link is reported at the first time it shows. The
    // snapshot's blobs belong to the caller and are freed each round.
    Blob names{}, templates{}, instances{}, nodes{};
    const i32 head = Effects_Snapshot(&names, &templates, &instances, &nodes);
    ASSERT_TRUE(Effects_CheckSnapshot(&names, &templates, &instances, &nodes, head)) << t;
    for (Blob* b : {&names, &templates, &instances, &nodes}) BlobFree(b);
  }
  // Shows that the run really made the pool grow, without which the checks above would prove
  // little.
  EXPECT_GT(gEffectNodes.count, 100);
}

}  // namespace
