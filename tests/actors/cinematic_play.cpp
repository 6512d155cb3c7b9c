// Cinematic playback: ids and variants, the start (ignored while one runs,
// the end function at once when nothing loads), the camera along its track
// pass by pass, the actors posed and drawn from their tracks, effect events
// firing once, Esc for a plain and a final cinematic, the sound track, and
// the snapshot block ending a restored cinematic with its end function.
#include "actors/aiming.h"
#include "actors/camera.h"
#include "actors/cinematic.h"
#include "actors/group.h"
#include "actors/skeleton.h"
#include "actors/effect.h"
#include "core/config.h"
#include "core/frametime.h"
#include "core/timer.h"
#include "core/window.h"
#include "frontend/frontend.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/poly.h"
#include "render/view.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/cinematic_writer.h"
#include "tests/fixtures/sound_writer.h"
#include "tests/support/effect_fixture.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/recording_backend.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/vm_harness.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The end function counts its calls in [gp+0].
const char* kScript = ".export Ended 0\nEnded:\n  add [gp+0], 1\n  ret\n";

// Nothing culled: a frustum without planes, the view along +y from 400 back.
Frustum gOpenView;

struct CinematicPlay : testing::Test {
  VmHarness vm;
  ActorRecord* heroine = nullptr;
  void SetUp() override {
    RecBackend_Install(0.5f);
    Materials_Init();
    if (!gClipPool.data) SkelPools_Init();
    Fixture_ClearGroups();
    if (!gMeshList.data) PtrArray_Init(&gMeshList, 50, 20);
    PtrArray_Free(&gBoneFollowers);
    PtrArray_Init(&gBoneFollowers, 10, 5);
    TestActors_Reset();
    heroine = TestActors_AddHeroine({0, 0, 0}, {-20, -20, 0, 20, 20, 180});
    ASSERT_EQ(vm.Start(VmProgram("", kScript)), 0);
    gCinematic = CinematicState{};
    gCamera = CameraBlock{};
    gCameraFollow = 1;
    G_FinalCinematic = 0;
    gLevelEndRequest = 0;
    gHudVisible = 1;
    gAimMarkerShown = 1;
    View_SetFov(90.0f);
    gDefaultFieldOfView = 90.0f;
    G_InstallPath[0] = 0;
    EffectTest_Reset();
    gScreenCenterX = 320.0f;
    gScreenCenterY = 240.0f;
    Poly_SetScreenBounds(640.0f, 480.0f);
    gViewMatrix = Mat34{{{1, 0, 0, 0, 0, -1, 0, 1, 0}}, {0, 0, 400}};
    gOpenView = Frustum{};
    gClipFrustum = &gOpenView;
  }
  void TearDown() override {
    Cinematic_Stop(0, 0);
    gLevelEndRequest = 0;
    for (i32 i = gActorList.count - 1; i >= 0; --i) Actor_Destroy(i);
    Fixture_FreeSkinnedModels();
    Materials_Truncate(0);
  }
  static u32 End() { return Space_AddrOf(VM_FindFunction("Ended")); }
  u32 Ends() { return vm.Word(0); }
  // One main-loop pass of ms real milliseconds.
  i32 Pass(u32 ms) {
    gRealFrameMs = ms;
    return Cinematic_Update();
  }
  void Write(const CinematicFixture& c) { ASSERT_TRUE(Fixture_WriteCinematic(vm.dir.Path(), c)); }
};

// One actor "Mirn" on the small two-bone model with a track of the sample
// clip at 25 frames a second (0.8 s long).
CinematicFixture OneActor(const std::string& id, const std::vector<SktEffectEventSpec>& effects = {}) {
  CinematicFixture c;
  c.id = id;
  c.actors = {{"Mirn", Fixture_SkxModel(Fixture_SkxSmallModel(2)), Fixture_SktClip(Fixture_SktSampleClip(), 25, effects), ""}};
  return c;
}

void ExpectNear(const Vec3& v, const Vec3& e, const char* what) {
  EXPECT_NEAR(v.x, e.x, 2e-3f) << what;
  EXPECT_NEAR(v.y, e.y, 2e-3f) << what;
  EXPECT_NEAR(v.z, e.z, 2e-3f) << what;
}

}  // namespace

TEST_F(CinematicPlay, IdsNameTheLevelPartAndVariant) {
  const struct {
    i32 level, part, variant;
    const char* id;
  } cases[] = {{3, 2, -1, "03_02"}, {3, 2, 1, "03_02b"}, {12, 3, 0, "12_03a"}};
  for (const auto& c : cases) {
    Write(OneActor(c.id));
    Cinematic_Play(c.level, c.part, c.variant, nullptr, 0.0f, 0);
    EXPECT_EQ(gCinematic.active, 1u) << c.id;
    EXPECT_STREQ(gCinematic.id, c.id);
    EXPECT_EQ(gCinematic.variant, c.variant);
    EXPECT_EQ(gCinematic.slotCount, 1);
    EXPECT_STREQ(gCinematic.slots[0].name, "$Mirn");
    Cinematic_Stop(0, 0);
  }
}

TEST_F(CinematicPlay, NothingToPlayRunsTheEndFunctionOnceAndLeavesNothing) {
  CinematicFixture camOnly;
  camOnly.id = "04_01";
  camOnly.cam = Fixture_CamFile({{1, {10, 0, 0}}});
  Write(camOnly);
  const u32 blocks = Space_BlockCount();
  // No files at all; a camera track alone; a variant that names no file.
  for (i32 part : {9, 1}) {
    Cinematic_Play(4, part, -1, nullptr, 0.0f, End());
    EXPECT_EQ(gCinematic.active, 0u);
  }
  Cinematic_Play(4, 1, 40, nullptr, 0.0f, End());
  EXPECT_EQ(Ends(), 3u);
  EXPECT_EQ(Space_BlockCount(), blocks);
  EXPECT_EQ(Pass(16), 0);
  EXPECT_EQ(Ends(), 3u);
}

TEST_F(CinematicPlay, AStartWhileOneRunsChangesNothing) {
  Write(OneActor("01_01"));
  Write(OneActor("01_02"));
  const Vec3 at{5, 6, 7};
  Cinematic_Play(1, 1, -1, &at, 90.0f, End());
  const CinematicState before = gCinematic;
  Cinematic_Play(1, 2, -1, nullptr, 0.0f, 0);
  EXPECT_EQ(std::memcmp(&before, &gCinematic, sizeof before), 0);
  EXPECT_EQ(Ends(), 0u);
}

TEST_F(CinematicPlay, TheCameraMovesFromItsPlaceAlongTheTrackAndStaysOnTheLastKey) {
  CinematicFixture c = OneActor("02_01");
  c.cam = Fixture_CamFile({{1, {100, 0, 0}, {0, 0, 0}, 60}, {2, {100, 100, 0}, {0, 0, 0}, 80}});
  Write(c);
  const Vec3 base{1000, 0, 0};
  Cinematic_Play(2, 1, -1, &base, 0.0f, 0);
  ASSERT_TRUE(gCinematic.camera);
  EXPECT_EQ(gHudVisible, 0);
  EXPECT_EQ(gAimMarkerShown, 0u);
  EXPECT_EQ(heroine->flags & 0xE0, 0xE0u);
  EXPECT_EQ(Pass(16), 0);  // the first pass only starts it
  const struct {
    u32 ms;
    Vec3 at;
    f32 fov;
  } steps[] = {{500, {1050, 0, 0}, 75}, {1000, {1100, 50, 0}, 70}, {1500, {1100, 100, 0}, 80}, {500, {1100, 100, 0}, 80}};
  for (const auto& s : steps) {
    // The actor's track is shorter than the camera's: keep it going.
    gCinematic.slots[0].pose.duration = 100.0f;
    EXPECT_EQ(Pass(s.ms), 1);
    ExpectNear(gCamera.position, s.at, "camera");
    EXPECT_FLOAT_EQ(gFieldOfView, s.fov);
  }
}

TEST_F(CinematicPlay, TheBaseTurnsTheTrackAndCameraAnglesTakeTheShortWay) {
  CinematicFixture c = OneActor("02_02");
  // -0.0245 radians: the angle word 255.
  c.cam = Fixture_CamFile({{1, {100, 0, 0}, {-0.0245f, 0, 0}, 90}});
  Write(c);
  gCamera.rotation.yaw = 0xFF00;
  const Vec3 base{0, 0, 50};
  Cinematic_Play(2, 2, -1, &base, 30.0f, 0);
  EXPECT_EQ(gCinematic.baseRotation[0], 5461);  // 30 x 182.04445, truncated
  Pass(16);
  gCinematic.slots[0].pose.duration = 100.0f;
  Pass(500);
  // From 0xFF00 to 255 through 0: halfway is 65535; the base yaw is taken off.
  EXPECT_EQ(gCamera.rotation.yaw, 65535 - 5461);
  // (50, 0, 0) turned by the base yaw about z.
  ExpectNear(gCamera.position, {50 * Math_Cos(5461), 50 * Math_Sin(5461), 50}, "camera");
  Pass(250);
  EXPECT_EQ(gCamera.rotation.yaw, 127 - 5461);
}

TEST_F(CinematicPlay, ActorsArePosedFromTheirTracksAtTheirPlacementAndDrawn) {
  Write(OneActor("05_01"));
  const Vec3 base{100, 200, 0};
  Cinematic_Play(5, 1, -1, &base, 30.0f, 0);
  ASSERT_EQ(gCinematic.slotCount, 1);
  const CinematicActorSlot& slot = gCinematic.slots[0];
  ASSERT_GE(slot.group, 0);
  EXPECT_STREQ(Group_At(slot.group)->name, "$Mirn");  // the slot name as it stands
  EXPECT_EQ(slot.rotation[0], 5461);
  EXPECT_FLOAT_EQ(slot.pose.duration, 0.8f);
  Pass(16);
  Pass(400);  // frame 10 of the clip
  RecBackend_Clear();
  EXPECT_EQ(Cinematic_DrawActor(0), 1);
  EXPECT_FALSE(RecBackend_Get().polys.empty());
  const Mesh* mesh = Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, 0));
  const Vec3* p = Space_Array<Vec3>(mesh->instance.positions.a, 4);
  ASSERT_TRUE(p);
  // Bone 0 has risen 2.5 of its 5; the slot turns it by its yaw, so vertex
  // 0 at (-5, 0, 0) on it lies 5 back along the yaw, vertex 1 5 ahead.
  const f32 c = Math_Cos(5461), s = Math_Sin(5461);
  ExpectNear(p[0], {100 - 5 * c, 200 - 5 * s, 2.5f}, "vertex 0");
  ExpectNear(p[1], {100 + 5 * c, 200 + 5 * s, 2.5f}, "vertex 1");
  // Bone 1 turned half about z by frame 10 and hangs from bone 0 since frame
  // 5: vertex 3 at (-5, 0, 0) on it lies at bone 1 (10 above bone 0) plus (5, 0, 0).
  const Vec3 v3{5, 0, 12.5f};
  ExpectNear(p[3], {100 + v3.x * c - v3.y * s, 200 + v3.x * s + v3.y * c, v3.z}, "vertex 3");
  // A slot without a group has nothing to draw.
  EXPECT_EQ(Cinematic_DrawActor(1), 0);
}

TEST_F(CinematicPlay, AnEffectEventFiresOnceWhenTheClipPassesItsFrame) {
  ASSERT_GE(Fixture_AddGroup("FIREBALL", 0, {"IDLE"}), 0);
  Write(OneActor("06_01", {{10, "EMBER", {1, 2, 3}, 1, 500}}));
  ASSERT_TRUE(EffectTest_Load("EMBER"));
  Cinematic_Play(6, 1, -1, nullptr, 0.0f, 0);
  Pass(16);
  const i32 actors = gActorList.count;
  for (u32 ms : {200u, 200u}) {  // frames 5, then 10: not yet passed
    Pass(ms);
    Cinematic_DrawActor(0);
  }
  EXPECT_TRUE(EffectTest_Instances("EMBER").empty());
  for (u32 ms : {20u, 20u, 20u}) {
    Pass(ms);
    G_FrameTick = 0xFFFFFFFFu;  // the clock at its last value: the name's pick still works
    Cinematic_DrawActor(0);
  }
  ASSERT_EQ(EffectTest_Instances("EMBER").size(), 1u);
  const EffectInstance* ember = EffectTest_Instances("EMBER")[0];
  EXPECT_EQ(ember->flags, 0x80u);
  EXPECT_EQ(ember->duration, 500u);
  ASSERT_EQ(gActorList.count, actors + 1);
  ASSERT_EQ(gBoneFollowers.count, 1);
  ActorRecord* helper = Actor_RecordAt(actors);
  EXPECT_EQ(ember->actorPosition.get(), &helper->position);
  EXPECT_EQ(Space_AddrOf(helper), PtrArray_Get(&gBoneFollowers, 0));
  EXPECT_EQ(helper->state, u32(ActorState_Disabled));
  EXPECT_EQ(helper->handlerData, 1u);
  ExpectNear(helper->velocity, {1, 2, 3}, "offset");
  EXPECT_EQ(std::string(helper->name).rfind("FIRE", 0), 0u);
  // The bone a follower of bone 1 stands on, as last drawn (frame 11.5): 10
  // above bone 0, which has risen 5 x 11.5 / 20.
  Mat34 bone1;
  Vec3 at;
  ASSERT_TRUE(Cinematic_SlotBone(0, 1, &bone1, &at));
  EXPECT_NEAR(bone1.t.z, 12.875f, 1e-3f);
  EXPECT_FALSE(Cinematic_SlotBone(0, 2, &bone1, &at));
  EXPECT_FALSE(Cinematic_SlotBone(1, 0, &bone1, &at));
  // Its tick puts it at its offset in that bone's frame.
  ActorHandler_BoneFollower(helper, ActorMsg_Tick, 0, 0);
  const f32* m = bone1.r.m;
  ExpectNear(helper->position,
             {1 * m[0] + 2 * m[3] + 3 * m[6] + bone1.t.x + at.x, 1 * m[1] + 2 * m[4] + 3 * m[7] + bone1.t.y + at.y,
              1 * m[2] + 2 * m[5] + 3 * m[8] + bone1.t.z + at.z},
             "follower");
  // The end removes what the cinematic's effects left.
  Cinematic_Stop(1, 0);
  EXPECT_TRUE(EffectTest_Instances("EMBER").empty()) << "its effect went with it";
  EXPECT_EQ(gBoneFollowers.count, 0);
  EXPECT_EQ(helper->state, u32(ActorState_Remove));
  EXPECT_FALSE(Cinematic_SlotBone(0, 1, &bone1, &at));
}

TEST_F(CinematicPlay, EscEndsAPlainCinematicAtOnce) {
  ActorRecord* ghost = TestActors_Add("GHOST", {0, 0, 0}, {});
  ghost->flags |= ActorFlag_Transient;
  CinematicFixture c = OneActor("07_01");
  c.cam = Fixture_CamFile({{5, {0, 0, 0}}});
  Write(c);
  ASSERT_TRUE(EffectTest_Load("AURA"));
  for (ActorRecord* r : {heroine, ghost}) Effect_Spawn("AURA", 0, nullptr, nullptr, -1, r, G_FrameTick);
  Cinematic_Play(7, 1, -1, nullptr, 0.0f, End());
  EXPECT_EQ(ghost->flags & ActorFlag_Hidden, u32(ActorFlag_Hidden));
  // The heroine is transient while it runs: her effects pause too.
  for (const EffectInstance* e : EffectTest_Instances("AURA")) EXPECT_TRUE(e->flags & kEffectPaused);
  Pass(16);
  Pass(16);
  gKeyDownEvent = 1;
  gLastKeyCode = 1;
  Pass(16);
  gKeyDownEvent = 0;
  EXPECT_EQ(gCinematic.active, 0u);
  EXPECT_EQ(Ends(), 1u);
  EXPECT_EQ(ghost->flags & ActorFlag_Hidden, 0u);
  EXPECT_EQ(heroine->flags & 0xE0, 0u);
  for (const EffectInstance* e : EffectTest_Instances("AURA")) EXPECT_FALSE(e->flags & kEffectPaused);
  EXPECT_EQ(gHudVisible, 1);
  EXPECT_EQ(gSkeletonPool.count, 0) << "released to the marks";
  EXPECT_EQ(gMeshList.count, 0);
}

TEST_F(CinematicPlay, AFinalCinematicHoldsItsLastFrameAndAsksForTheLevelEnd) {
  Write(OneActor("08_01"));
  Cinematic_Play(8, 1, -1, nullptr, 0.0f, End());
  G_FinalCinematic = 1;
  Pass(16);
  gKeyDownEvent = 1;
  gLastKeyCode = 1;
  Pass(100);
  EXPECT_EQ(gCinematic.active, 1u);
  EXPECT_EQ(gCinematic.held, 1u);
  EXPECT_EQ(gLevelEndRequest, 1);
  EXPECT_EQ(G_FinalCinematic, 0);
  EXPECT_EQ(Ends(), 1u);
  const f32 time = gCinematic.time;
  Pass(100);
  gKeyDownEvent = 0;
  EXPECT_EQ(gCinematic.time, time);
  EXPECT_EQ(Ends(), 1u);
  // The level start ends it without its end function.
  EXPECT_EQ(Cinematic_Stop(0, 0), 1);
  EXPECT_EQ(gCinematic.active, 0u);
  EXPECT_EQ(Ends(), 1u);
}

TEST_F(CinematicPlay, EveryTrackPlayedToItsEndEndsTheCinematic) {
  Write(OneActor("09_01"));
  Cinematic_Play(9, 1, -1, nullptr, 0.0f, End());
  Pass(16);
  Pass(500);
  EXPECT_EQ(gCinematic.active, 1u);
  EXPECT_FLOAT_EQ(gCinematic.slots[0].pose.time, 0.5f);
  Pass(400);
  EXPECT_EQ(gCinematic.active, 0u);
  EXPECT_EQ(Ends(), 1u);
}

TEST_F(CinematicPlay, ASnapshotTakenMidCinematicRestoresIntoItsEndOnce) {
  ActorRecord* ghost = TestActors_Add("GHOST", {0, 0, 0}, {});
  ghost->flags |= ActorFlag_Transient;
  CinematicFixture c = OneActor("10_01");
  c.cam = Fixture_CamFile({{5, {0, 0, 0}, {}, 70}});
  Write(c);
  Cinematic_Play(10, 1, -1, nullptr, 0.0f, End());
  Pass(16);
  Pass(200);
  Blob block{};
  Cinematic_SaveState(&block);
  ASSERT_EQ(block.byteSize, 1088u);
  CinematicState saved;
  ASSERT_EQ(BlobToBytes(&block, &saved, sizeof saved), 1);
  EXPECT_EQ(saved.endFunction, VM_FindFunction("Ended")->nameHash);
  EXPECT_EQ(gCinematic.endFunction, End()) << "the running block keeps its record";

  // The restore as snapshots run it: the running one stops, the block comes
  // back and ends at once.
  EXPECT_EQ(Cinematic_Stop(0, 0), 1);
  EXPECT_EQ(Ends(), 0u);
  ghost->flags |= ActorFlag_Hidden;  // as the snapshot's actors were
  ASSERT_EQ(BlobToBytes(&block, &gCinematic, sizeof gCinematic), 1);
  EXPECT_EQ(Cinematic_Stop(1, 1), 1);
  EXPECT_EQ(Ends(), 1u);
  EXPECT_EQ(gCinematic.active, 0u);
  EXPECT_EQ(ghost->flags & ActorFlag_Hidden, 0u);
  EXPECT_FLOAT_EQ(gFieldOfView, 90.0f);

  // A stored slot count past the ten slots is held to them.
  saved.slotCount = 99;
  saved.endFunction = 0;
  gCinematic = saved;
  EXPECT_EQ(Cinematic_SlotCount(), 10);
  for (i32 i = 0; i < 10; ++i) EXPECT_EQ(Cinematic_DrawActor(i), 0) << "stale bones are not drawn";
  EXPECT_EQ(Cinematic_Stop(1, 1), 1);
  EXPECT_EQ(Ends(), 1u);
  BlobFree(&block);
}

TEST_F(CinematicPlay, TheSoundTrackPlaysFromTheStartAndDucksTheMusic) {
  const std::vector<u8> mp3 = Fixture_Mp3Tone(22050, 1, 440, 1.0f);
  if (mp3.empty()) GTEST_SKIP() << "lame is not there";
  SoundTest_Start();
  CinematicFixture c;
  c.id = "11_01";
  c.rcs = mp3;
  Write(c);
  gMusicLevel = 80.0f;
  Cinematic_Play(11, 1, -1, nullptr, 0.0f, End());
  ASSERT_EQ(gCinematic.active, 1u) << "a sound track alone plays";
  const i32 channel = gCinematic.soundChannel;
  ASSERT_GE(channel, 0);
  EXPECT_FLOAT_EQ(gMusicTarget, 48.0f);
  Pass(16);
  EXPECT_TRUE(SoundChannel_IsPlaying(channel));
  Pass(100);
  EXPECT_EQ(gCinematic.active, 1u) << "it lasts while its sound plays";
  Cinematic_Stop(1, 0);
  EXPECT_FALSE(SoundChannel_IsPlaying(channel));
  EXPECT_FLOAT_EQ(gMusicTarget, 80.0f);
  EXPECT_EQ(Ends(), 1u);
  SoundTest_Stop();
}
