// The player camera: the orbit goal with its floor easing and its pull in
// front of walls and low ceilings, the keypad camera, the camera-path
// angles, and timed moves with their cut, glide, stay and Escape.
#include "actors/camera.h"

#include "core/frametime.h"
#include "core/input.h"
#include "core/window.h"
#include "render/camera.h"
#include "tests/fixtures/memory_level.h"
#include "world/campath.h"
#include "world/level.h"

#include <gtest/gtest.h>

namespace {

struct PlayerCamera : testing::Test {
  void SetUp() override {
    gCamera = {};
    gCameraGoal = {};
    gCameraGoal.mode = 1;
    gCameraGoal.smoothing = 0.2f;
    gCameraGoal.distanceScale = 1.0f;
    gCameraMove = {};
    gSectorLevel = 0;
    gKeyHeld = gShiftHeld = gCtrlHeld = 0;
    gLastScanCode = 0;
    gEscPressed = 0;
    G_TickPast = 20;
    G_TimePast = 0.02f;
    RecordArray_Free(&gLevelCameras);
    RecordArray_Init(&gLevelCameras, sizeof(LevelCamera), 4, 4);
    gCurLevelCamera = 0;
  }
  void TearDown() override {
    RecordArray_Free(&gLevelCameras);
    MemoryLevel_Free();
    PtrList_Free(&gVisibleCells);
  }
  static void Orbit(f32 back, f32 up, f32 floor) {
    gCameraGoal.orbitOffsets[0] = back;
    gCameraGoal.orbitOffsets[1] = up;
    gCameraGoal.orbitOffsets[2] = floor;
  }
  static void AddNode(f32 x, f32 y, u32 yaw, i32 next, i32 previous) {
    LevelCamera n{};
    n.position = {x, y, 100.0f};
    n.angles[0] = yaw;
    n.next = n.next2 = next;
    n.previous = n.previous2 = previous;
    RecordArray_Append(&gLevelCameras, &n);
  }
};

TEST_F(PlayerCamera, OrbitGoalBehindTheTargetWithTheFloorEasing) {
  const Vec3 target{1000.0f, 2000.0f, 50.0f};
  // Level orbit: back and up.
  Orbit(200.0f, 210.0f, 170.0f);
  gCameraOrbitYaw = 0;
  Camera_Orbit(&target);
  EXPECT_FLOAT_EQ(gCameraGoal.position.x, 800.0f);
  EXPECT_FLOAT_EQ(gCameraGoal.position.y, 2000.0f);
  EXPECT_FLOAT_EQ(gCameraGoal.position.z, 260.0f);
  // A quarter turn of the orbit yaw (camera sense) puts it at +y.
  gCameraOrbitYaw = 16384;
  gCameraOrbitPitch = 100;
  gCamera.orbit.roll = 5;
  Camera_Orbit(&target);
  EXPECT_NEAR(gCameraGoal.position.x, 1000.0f, 1e-3f);
  EXPECT_NEAR(gCameraGoal.position.y, 2200.0f, 0.1f);
  EXPECT_EQ(gCameraGoal.rotation.yaw, 16384);
  EXPECT_EQ(gCameraGoal.rotation.pitch, 100);
  EXPECT_EQ(gCameraGoal.rotation.roll, 5);
  gCameraOrbitYaw = gCameraOrbitPitch = gCamera.orbit.roll = 0;

  // Heights below the floor ease: with pitch 0 the raw height is up.
  struct Case {
    f32 back, up, floor, height;
  };
  const f32 L = 400.0f;  // floor - up + back for the middle case
  for (const Case& k : {Case{100.0f, 170.0f, 170.0f, 170.0f},             // at the floor: stays
                        Case{100.0f, 200.0f, 500.0f, 500.0f - 0.2857143f * L},  // floor - 0.75 L: sinks
                        Case{0.0f, 100.0f, 500.0f, 500.0f},                // floor - L: back at the floor
                        Case{100.0f, 600.0f, 500.0f, 600.0f}}) {           // above: unchanged
    Orbit(k.back, k.up, k.floor);
    Camera_Orbit(&target);
    EXPECT_NEAR(gCameraGoal.position.z - target.z, k.height, 0.01f) << k.up << " over " << k.floor;
  }
  // The scale multiplies all three distances.
  Orbit(100.0f, 300.0f, 0.0f);
  gCameraGoal.distanceScale = 2.0f;
  Camera_Orbit(&target);
  EXPECT_FLOAT_EQ(gCameraGoal.position.x, 800.0f);
  EXPECT_FLOAT_EQ(gCameraGoal.position.z, 650.0f);
}

TEST_F(PlayerCamera, OrbitIsPulledInFrontOfWallsAndLowCeilings) {
  std::vector<MemoryTri> tris;
  MemoryLevel_WallX(&tris, 900.0f, 0.0f, 4000.0f, -100.0f, 2000.0f, false);  // behind her, facing +x
  MemoryLevel_Ceiling(&tris, 2000.0f, 0.0f, 4000.0f, 4000.0f, 300.0f);       // a low ceiling elsewhere
  ASSERT_TRUE(MemoryLevel_Build(tris));
  PtrList_Init(&gVisibleCells, 10, 5);
  for (i32 i = 0; i < gLevelCells.count; ++i) PtrList_Append(&gVisibleCells, Space_AddrOf(LevelCells_At(i)));
  Orbit(200.0f, 210.0f, 170.0f);

  const Vec3 byWall{1000.0f, 2000.0f, 0.0f};
  Camera_Orbit(&byWall);
  EXPECT_NEAR(gCameraGoal.position.x, 920.0f, 0.5f) << "at the wall, pulled back 20 units";

  // Under the ceiling the trace starts 179 units above her, so the ceiling
  // (at 300) between that point and the goal (at 210) is not met, but a
  // camera pitched up is brought down under it.
  const Vec3 under{3000.0f, 2000.0f, 0.0f};
  Camera_Orbit(&under);
  EXPECT_FLOAT_EQ(gCameraGoal.position.z, 210.0f);
  gCameraOrbitPitch = -8192;  // looking down from above: the goal rises
  Camera_Orbit(&under);
  EXPECT_LT(gCameraGoal.position.z, 300.0f) << "kept under the ceiling";
  EXPECT_GT(gCameraGoal.position.x, 3000.0f - 200.0f) << "and nearer than the orbit distance";
}

TEST_F(PlayerCamera, KeypadMovesAndTurnsTheCamera) {
  gCamera.position = {100.0f, 0.0f, 50.0f};
  gCameraOrbitYaw = 16384;  // the camera's forward is -y
  gCamera.rotation = {1, 2, 3};
  Camera_KeypadControl();
  EXPECT_EQ(gCamera.rotation.yaw, 16384) << "the orbit angles, no key held";
  EXPECT_EQ(gCameraGoal.position.x, 100.0f);

  struct Case {
    u16 scan;
    i32 shift, ctrl;
    Vec3 move;
    i32 yaw;
  };
  for (const Case& k : {Case{72, 0, 0, {0, -20, 0}, 16384}, Case{80, 1, 0, {0, 400, 0}, 16384},
                        Case{71, 0, 1, {0, 0, 4}, 16384}, Case{73, 1, 1, {0, 0, -0.8f}, 16384},
                        Case{75, 0, 0, {20, 0, 0}, 16384}, Case{79, 1, 0, {0, 0, 0}, 16384 - 4000},
                        Case{81, 0, 0, {0, 0, 0}, 16384 + 200}, Case{79, 0, 1, {0, 0, 0}, 16384},
                        Case{76, 0, 0, {0, 0, 0}, 16384}}) {
    gCamera.position = {100.0f, 0.0f, 50.0f};
    gKeyHeld = 1;
    gLastScanCode = k.scan;
    gShiftHeld = k.shift;
    gCtrlHeld = k.ctrl;
    Camera_KeypadControl();
    EXPECT_NEAR(gCamera.position.x, 100.0f + k.move.x, 1e-3f) << k.scan;
    EXPECT_NEAR(gCamera.position.y, k.move.y, 1e-3f) << k.scan;
    EXPECT_NEAR(gCamera.position.z, 50.0f + k.move.z, 1e-3f) << k.scan;
    EXPECT_EQ(gCamera.rotation.yaw, k.yaw) << k.scan;
    EXPECT_EQ(gCameraGoal.position.x, gCamera.position.x);
    EXPECT_EQ(gCameraGoal.rotation.yaw, gCamera.rotation.yaw);
  }
}

TEST_F(PlayerCamera, PathAnglesAlongTheLevelCameras) {
  Rot3 a{};
  const Vec3 at{500.0f, 50.0f, 0.0f};
  EXPECT_EQ(CamPath_Nearest(&at, &a), 0) << "no cameras";
  // 0 -> 1 -> 2 along x; the ends link to themselves.
  AddNode(0.0f, 0.0f, 65000, 1, 0);
  AddNode(1000.0f, 0.0f, 1000, 2, 0);
  AddNode(2000.0f, 0.0f, 0x12345, 2, 1);
  struct Case {
    f32 x;
    i32 found, yaw, current;
  };
  for (const Case& k : {Case{500.0f, 1, (65000 + 66536) / 2 - 65536, 0},  // the shorter way across 0
                        Case{1500.0f, 1, (1000 + 0x2345) / 2, 1},           // walks on to the next segment
                        Case{2050.0f, 1, 0x12345, 1},  // just past the last segment: its end node, whole word
                        Case{1020.0f, 1, 1000, 0},     // just past the first: node 1's angles
                        Case{-500.0f, 0, 0, 1}}) {                          // before the start: nothing
    gCurLevelCamera = k.x < 0.0f ? 1 : 0;
    a = {};
    const Vec3 p{k.x, 80.0f, 0.0f};
    EXPECT_EQ(CamPath_Nearest(&p, &a), k.found) << k.x;
    EXPECT_NEAR(a.yaw, k.yaw, 1) << k.x;
    if (k.found) {
      EXPECT_EQ(gCurLevelCamera, k.current) << k.x;
    }
  }
  // A link that names no node ends the search.
  LevelCamera_At(0)->next = LevelCamera_At(0)->next2 = 99;
  gCurLevelCamera = 0;
  EXPECT_EQ(CamPath_Nearest(&at, &a), 0);
}

TEST_F(PlayerCamera, TimedMoveCutsGlidesAndGoesBack) {
  gCamera.position = {1, 2, 3};
  gCamera.orbit = {100, 200, 0};
  gCamera.rotation = {100, 200, 0};
  gCameraSector = 7;
  Camera_StartMove({500, 0, 0}, {30000, 0, 0}, 0.05f, 0);
  EXPECT_EQ(gCameraMove.active, 1u);
  EXPECT_EQ(gCamera.position.x, 500.0f) << "without the glide flag it cuts at once";
  EXPECT_EQ(gCamera.orbit.yaw, 30000);
  EXPECT_EQ(gCameraSector, -1);
  EXPECT_EQ(Camera_Transition(), 1);
  EXPECT_EQ(Camera_Transition(), 1);
  EXPECT_EQ(gCameraMove.active, 1u);
  EXPECT_EQ(Camera_Transition(), 1) << "the frame it ends still counts";
  EXPECT_EQ(gCameraMove.active, 0u);
  EXPECT_EQ(gCamera.position.x, 1.0f) << "the saved camera comes back";
  EXPECT_EQ(gCamera.rotation.yaw, 100);
  EXPECT_EQ(gCamera.orbit.yaw, 100);
  EXPECT_EQ(gCameraSector, 7);
  EXPECT_EQ(Camera_Transition(), 0);

  // Glide: eased by the smoothing per frame, the shorter way round.
  gCamera.rotation = {65000, 0, 0};
  Camera_StartMove({101, 2, 3}, {1000, 0, 0}, 1.0f, CameraMove_Glide | CameraMove_Stay);
  EXPECT_EQ(gCamera.position.x, 1.0f) << "no cut";
  Camera_Transition();
  EXPECT_NEAR(gCamera.position.x, 21.0f, 1e-4f);
  EXPECT_EQ(gCamera.rotation.yaw, (65000 + i32((66536 - 65000) * 0.2f)) & 0xFFFF);
  // Escape ends it in the next frame; with the stay flag the camera stays.
  gEscPressed = 1;
  EXPECT_EQ(Camera_Transition(), 1);
  EXPECT_EQ(gEscPressed, 0) << "input flushed";
  EXPECT_EQ(gCameraMove.active, 1u);
  const Vec3 left = gCamera.position;
  EXPECT_EQ(Camera_Transition(), 1);
  EXPECT_EQ(gCameraMove.active, 0u);
  EXPECT_EQ(gCamera.position.x, left.x);
  EXPECT_EQ(gCamera.orbit.yaw, 100) << "the orbit angles always come back";
}

}  // namespace
