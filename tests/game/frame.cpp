// The frame render driver against the recording back end.
#include "actors/cinematic.h"
#include "core/config.h"
#include "game/frame.h"
#include "render/camera.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/recording_backend.h"
#include "tests/support/test_view.h"
#include "world/level.h"
#include "world/levelmesh.h"
#include "world/sky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A cinematic block running with slotCount actor slots (-1: none runs);
// the slots have nothing to draw.
void RunCinematic(i32 slotCount) {
  gCinematic = CinematicState{};
  // Zero slots still count as a running cinematic; only a negative count means none.
  gCinematic.active = slotCount >= 0;
  gCinematic.slotCount = slotCount > 0 ? slotCount : 0;
  // A group of -1 means no figure is loaded, so the frame can go through the slots without drawing
  // a model.
  for (CinematicActorSlot& slot : gCinematic.slots) slot.group = slot.pose.group = -1;
  // Starts outside the slot range, so a test can tell that the frame went through the slots.
  gCinematicSlot = -1;
}

// Only the names of the back-end calls, in call order; a test that cares about arguments asks
// RecBackend_CallsOf.
std::vector<std::string> Slots() {
  std::vector<std::string> out;
  for (const RecCall& c : RecBackend_Get().calls) out.push_back(c.slot);
  return out;
}

// One mesh face in front of the camera, listed by one visible cell.
struct OneFaceLevel {
  // Addresses from Space_Alloc, owned by this object and freed in its destructor.
  u32 faces = 0, vertices = 0, uvs = 0, list = 0;
  u8 cell[kLevelCellRecord] = {};

  explicit OneFaceLevel(const Vec3 (&corner)[3]) {
    vertices = Space_Alloc(sizeof(Vec3) * 3);
    // The 12 is the size of a Vec3 in bytes, so corner 2 goes to vertices + 24.
    for (int k = 0; k < 3; ++k) Space_Ptr<Vec3>(vertices + 12 * k)[0] = corner[k];
    faces = Space_Alloc(sizeof(LevelFace));
    LevelFace* f = Space_Ptr<LevelFace>(faces);
    *f = LevelFace{{0, 1, 2}, {0, 0, 0}, kFaceTwoSided, kNoMaterial, {~0u, ~0u, ~0u}, 0, 0, {}, {}};
    uvs = Space_Alloc(8);
    gLevelMesh = LevelMesh{1, 3, 1, Addr32<LevelFace>(faces), Addr32<f32>(uvs),
                           Addr32<Vec3>(vertices), {}};
    list = Space_Alloc(4);
    LevelCell* c = reinterpret_cast<LevelCell*>(cell);
    c->faceCount = 1;
    c->faces = Addr32<u32>(list);
    RecordArray_Init(&gLevelCells, kLevelCellRecord, 1, 1);
    RecordArray_Append(&gLevelCells, cell);
    PtrList_Init(&gVisibleCells, 4, 4);
    // The visible list holds the address of the record inside gLevelCells, not of the local cell
    // bytes, so the append to the array has to come first.
    PtrList_Append(&gVisibleCells, Space_AddrOf(LevelCells_At(0)));
  }
  ~OneFaceLevel() {
    // The list goes before the array its entry points into, and the mesh is emptied before the
    // memory it names is freed.
    PtrList_Free(&gVisibleCells);
    RecordArray_Free(&gLevelCells);
    gLevelMesh = LevelMesh{};
    for (u32 a : {faces, vertices, uvs, list}) Space_Free(a);
  }
};

// Every test starts with no level, a hidden world, no overlays and no cinematic, and switches on
// only what it needs. There is no TearDown, so a test that changes other globals or allocates
// arrays must clean up after itself.
class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    RecBackend_Install();
    TestView_Setup640x480();
    gCamera = CameraBlock{};
    gLevelLoaded = 0;
    gWorldVisible = 0;
    gSectorLevel = 0;
    gSkipPresentOnce = 0;
    gMouseCaptured = 0;
    gWireframe = 0;
    gReverseDepth = 0;
    G_Debug_Mode = 0;
    Sky_Clear();
    RunCinematic(-1);
  }
};

// The fog test also uses the length of this list as the index of the first call after the setup.
const std::vector<std::string> kViewSetup = {"R_FrameStart", "R_DepthFunc", "R_BeginFrame",
                                             "R_DepthFunc",  "R_AlphaCombine", "R_AlphaRef"};

// The interface pass of a frame without slots: the alpha test off, then
// texture times constant colour for the slots' models.
const std::vector<std::string> kInterfacePass = {"R_AlphaRef", "R_ColorCombine", "R_AlphaCombine"};

// The first list is taken by value, so appending leaves the shared constants unchanged.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Frame, WithoutALevelTheFrameIsTheClearedScreenAndIsPresented) {
  Render_Frame();
  // Six calls of the setup, one depth test, three of the interface pass and two that present the
  // frame: twelve in all, with nothing drawn between.
  EXPECT_EQ(Slots(), Concat(Concat(kViewSetup, {"R_DepthFunc"}), Concat(kInterfacePass, {"R_TexMemFrame", "R_SwapBuffers"})));
  // The clear comes from the sky pass with its depth test off; the scene
  // test is then "greater", and the interface draws with "always".
  const auto depth = RecBackend_CallsOf("R_DepthFunc");
  EXPECT_EQ(depth[0].args[0], kDepthAlways);
  EXPECT_EQ(depth[1].args[0], kDepthGreater);
  EXPECT_EQ(depth[2].args[0], kDepthAlways);
  EXPECT_EQ(RecBackend_CallsOf("R_AlphaCombine")[0].args[0], kCombineTexture);
  EXPECT_EQ(RecBackend_CallsOf("R_AlphaRef")[0].args[0], 20);
}

TEST_F(Frame, MenuOverARunningLevelDrawsNoLevel) {
  OneFaceLevel level({{100, -10, -10}, {100, 10, -10}, {100, 0, 10}});
  gLevelLoaded = 1;
  gWorldVisible = 0;
  Render_Frame();
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 0);
  // The same calls as without any level.
  EXPECT_EQ(Slots(), Concat(Concat(kViewSetup, {"R_DepthFunc"}), Concat(kInterfacePass, {"R_TexMemFrame", "R_SwapBuffers"})));

  RecBackend_Clear();
  gWorldVisible = 1;
  Render_Frame();
  // The same face is drawn once the world is visible, so the zero above comes from the flag and
  // not from a face out of view.
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 1);
  EXPECT_EQ(RecBackend_Get().calls.back().slot, "R_SwapBuffers");
}

TEST_F(Frame, SkipPresentOnceEndsOneFrameEarly) {
  gSkipPresentOnce = 1;
  Render_Frame();
  // The frame ends before both closing calls and clears the flag, so the next frame is presented
  // again.
  EXPECT_EQ(RecBackend_Count("R_SwapBuffers"), 0);
  EXPECT_EQ(RecBackend_Count("R_TexMemFrame"), 0);
  EXPECT_EQ(gSkipPresentOnce, 0);
  RecBackend_Clear();
  Render_Frame();
  EXPECT_EQ(RecBackend_Count("R_SwapBuffers"), 1);
}

TEST_F(Frame, CameraAtTheOriginLooksDownPlusX) {
  // The first corner lies on the view axis and must land in the middle of the screen, at (320,
  // 240) with depth 10.
  OneFaceLevel level({{10, 0, 0}, {10, 1, 0}, {10, 0, 1}});
  gLevelLoaded = gWorldVisible = 1;
  Render_Frame();
  // Row by row, view x is -y, view y is -z and depth is x, so (10, 0, 0) becomes (0, 0, 10). The
  // loop compares the nine rotation values; the translation is checked separately.
  const f32 want[12] = {0, -1, 0, 0, 0, -1, 1, 0, 0, 0, 0, 0};
  const f32* got = gViewMatrix.r.m;
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
  EXPECT_FLOAT_EQ(gViewMatrix.t.x, 0.0f);
  EXPECT_FLOAT_EQ(gViewMatrix.t.y, 0.0f);
  EXPECT_FLOAT_EQ(gViewMatrix.t.z, 0.0f);
  ASSERT_EQ(RecBackend_Get().polys.size(), 1u);
  bool centre = false;
  // One matching corner is enough, so the order of vertices in the polygon does not matter.
  for (const ScreenVertex& v : RecBackend_LastPoly())
    centre |= std::fabs(v.x - 320.0f) < 1e-3f && std::fabs(v.y - 240.0f) < 1e-3f &&
              std::fabs(v.z - 10.0f) < 1e-4f;
  EXPECT_TRUE(centre);
}

TEST_F(Frame, ViewFollowsTheCameraPlacement) {
  // Turned a quarter to the left and moved: the point 10 ahead is still at
  // depth 10 in the centre.
  gCamera.position = {100, 200, 30};
  gCamera.rotation = {16384, 0, 0};
  // Must run before gCamera.matrix is read: it builds that matrix and gViewMatrix from the
  // placement. The matrix's first three values are the forward direction.
  Camera_SetupView();
  Vec3 ahead;
  const Vec3 dir{gCamera.matrix.m[0], gCamera.matrix.m[1], gCamera.matrix.m[2]};
  Vec3 w{100 + 10 * dir.x, 200 + 10 * dir.y, 30 + 10 * dir.z};
  // Rotation first, then translation; the other order would rotate the offset too.
  Vec3_MulMat3(w, &ahead, gViewMatrix.r);
  Vec3_Add(&ahead, gViewMatrix.t);
  EXPECT_NEAR(ahead.x, 0.0f, 1e-4f);
  EXPECT_NEAR(ahead.y, 0.0f, 1e-4f);
  EXPECT_NEAR(ahead.z, 10.0f, 1e-4f);
}

TEST_F(Frame, FieldOfViewChangeTakesEffectInTheNextFrame) {
  gFieldOfView = 60.0f;
  Render_Frame();
  EXPECT_FLOAT_EQ(gAppliedFieldOfView, 60.0f);
  // Half the screen width over the tangent of half the angle: 320 / tan(30 degrees) is about
  // 554.3, and the cotangent is about 1.732.
  EXPECT_NEAR(gFocalLength, 320.0f / std::tan(f32(M_PI) / 6.0f), 1e-3f);
  EXPECT_NEAR(gFrustumCotX, 1.0f / std::tan(f32(M_PI) / 6.0f), 1e-5f);
}

TEST_F(Frame, WireframeDrawsEdgesAndClearsWithoutTheSky) {
  OneFaceLevel level({{100, -10, -10}, {100, 10, -10}, {100, 0, 10}});
  gLevelLoaded = gWorldVisible = 1;
  gWireframe = 1;
  Render_Frame();
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 0);
  // One line for each edge of the single triangle.
  EXPECT_EQ(RecBackend_Count("R_DrawLine"), 3);
  EXPECT_EQ(RecBackend_Count("R_BeginFrame"), 1);
  gWireframe = 0;
  RecBackend_Clear();
  Render_Frame();
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 1);
}

TEST_F(Frame, ReversedDepthPicksTheSecondClearDepthAndTestsLess) {
  gDepthRange[0] = 0;
  gDepthRange[1] = 0xFFFF;
  gReverseDepth = 1;
  Render_Frame();
  EXPECT_EQ(gClearDepth, 0xFFFFu);
  // Entry 1 is the scene's own test, which is "greater" when the depth is not reversed.
  EXPECT_EQ(RecBackend_CallsOf("R_DepthFunc")[1].args[0], kDepthLess);
}

TEST_F(Frame, FogIsSwitchedOnBeforeTheLevelWhenTheLevelWantsIt) {
  gLevelLoaded = gWorldVisible = 1;
  gFogWanted = 1;
  // The frame sends the switch only when the fog is wanted but not yet on, so the test starts from
  // off.
  gFogOn = 0;
  Render_Frame();
  // On for the scene; the deferred additive parts take it off again, so
  // every frame switches it on anew.
  const auto fog = RecBackend_CallsOf("R_FogEnable");
  ASSERT_GE(fog.size(), 1u);
  EXPECT_EQ(fog[0].args[0], 1);
  // Directly after the view setup, ahead of anything the level draws.
  EXPECT_EQ(RecBackend_Get().calls[kViewSetup.size()].slot, "R_FogEnable");
  // SetUp does not reset the fog switches, so this also leaves them off for later tests.
  gFogWanted = 0;
  gFogOn = 0;
  RecBackend_Clear();
  Render_Frame();
  EXPECT_EQ(RecBackend_Count("R_FogEnable"), 0);
}

TEST_F(Frame, DeveloperOverlaysSetTheirBlendAndAlphaModes) {
  // The world stays hidden, so no scene drawing adds to the blend and alpha calls counted below.
  gLevelLoaded = 1;
  G_Debug_Mode = 1;
  Render_Frame();
  const auto blend = RecBackend_CallsOf("R_BlendMode");
  ASSERT_EQ(blend.size(), 1u);
  EXPECT_EQ(blend[0].args[0], kBlendOpaque);
  // After the view's and the interface pass's: texture, then constant.
  const auto alpha = RecBackend_CallsOf("R_AlphaCombine");
  ASSERT_EQ(alpha.size(), 4u);
  EXPECT_EQ(alpha[2].args[0], kCombineTexture);
  EXPECT_EQ(alpha[3].args[0], kCombineConstant);
}

std::vector<i32> gCallbackOrder;
void CallbackA() { gCallbackOrder.push_back(1); }
void CallbackB() { gCallbackOrder.push_back(2); }

TEST_F(Frame, QueuedDrawCallbacksRunOnceInOrder) {
  gLevelLoaded = gWorldVisible = 1;
  PtrArray_Init(&gDrawCallbacks, 10, 5);
  const u32 a = DrawCallback_Register(CallbackA), b = DrawCallback_Register(CallbackB);
  // Registering a function again gives back its first handle instead of a second one.
  EXPECT_EQ(DrawCallback_Register(CallbackA), a);
  // The queue becomes b, 0, 0xBEEF, a. Callbacks run in queue order, not in order of registration,
  // and the two entries without a function are passed over: 2, then 1.
  PtrArray_Append(&gDrawCallbacks, b);
  PtrArray_Append(&gDrawCallbacks, 0);       // a cleared entry
  PtrArray_Append(&gDrawCallbacks, 0xBEEF);  // no such function
  PtrArray_Append(&gDrawCallbacks, a);
  gCallbackOrder.clear();
  Render_Frame();
  EXPECT_EQ(gCallbackOrder, (std::vector<i32>{2, 1}));
  EXPECT_EQ(gDrawCallbacks.count, 0);
  Render_Frame();
  // The first frame emptied the queue, so the second one calls nothing.
  EXPECT_EQ(gCallbackOrder.size(), 2u);
  PtrArray_Free(&gDrawCallbacks);
}

TEST_F(Frame, CinematicSlotsAreDrawnAndBoneFollowersTickedOnlyThroughAHandler) {
  TestActors_Reset();
  ActorRecord* bound = TestActors_Add("FOLLOW1", {0, 0, 0}, {});
  ActorRecord* none = TestActors_Add("FOLLOW2", {0, 0, 0}, {});
  ActorRecord* stale = TestActors_Add("FOLLOW3", {0, 0, 0}, {});
  // One follower has no handler and one a handler that leads nowhere; both must be skipped, as
  // must the null entry appended below.
  none->handler = 0;
  stale->handler = 0x12345;  // an unbound script hash: no registry entry
  PtrArray_Init(&gBoneFollowers, 10, 5);
  for (ActorRecord* r : {bound, none, stale}) PtrArray_Append(&gBoneFollowers, Space_AddrOf(r));
  PtrArray_Append(&gBoneFollowers, 0);
  gLevelLoaded = gWorldVisible = 1;
  RunCinematic(3);
  Render_Frame();
  EXPECT_EQ(gCinematicSlot, 2);  // each slot named in turn
  // A reference, so the check after the second frame sees any message added by then.
  const auto& log = TestActors_Recorder().log;
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].record, bound);
  EXPECT_EQ(log[0].message, 4u);
  EXPECT_EQ(log[0].a, 0u);
  EXPECT_EQ(log[0].b, 0u);

  // With no cinematic running the followers are not ticked, although they are still listed.
  RunCinematic(-1);
  Render_Frame();
  EXPECT_EQ(log.size(), 1u);
  PtrArray_Free(&gBoneFollowers);
  TestActors_Reset();
}

TEST_F(Frame, MouseCaptureSwitchesToTheEditorDrawing) {
  OneFaceLevel level({{100, -10, -10}, {100, 10, -10}, {100, 0, 10}});
  gLevelLoaded = gWorldVisible = 1;
  Render_Frame();
  EXPECT_EQ(RecBackend_Count("R_ConstantColor"), 0);
  // Goes through the real toggle instead of setting the flag, and the second call at the end gives
  // the mouse back.
  Input_ToggleMouseCapture();
  EXPECT_EQ(gMouseCaptured, 1);
  RecBackend_Clear();
  Render_Frame();
  EXPECT_EQ(RecBackend_Count("R_ConstantColor"), 1);
  // The level is still drawn once; the editor drawing changes how, not whether.
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 1);
  Input_ToggleMouseCapture();
  EXPECT_EQ(gMouseCaptured, 0);
}

}  // namespace
