/*
 * Drives activation, quick save and load, the camera and the main loop by setting the program's
 * globals, calling the game function under test directly and reading the globals back. Where time
 * matters, a fake clock replaces the platform's, so a frame lasts exactly as long as the test
 * says. The globals outlive a test, so what one changes is freed or put back before the next can
 * trip over it.
 */
#include "game/mainloop.h"

#include "actors/camera.h"
#include "actors/mainactor.h"
#include "core/config.h"
#include "core/file.h"
#include "core/input.h"
#include "core/timer.h"
#include "core/window.h"
#include "frontend/frontend.h"
#include "game/devkeys.h"
#include "platform/clock.h"
#include "render/camera.h"
#include "render/render.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/test_clock.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

u32 gNow;
u32 Fake() { return gNow; }

struct FakeClock {
  // The reading is set before Timer_Start, which takes the current clock as its starting point. A
  // level left frozen by another test would hold the game clock at 0.
  FakeClock() {
    gNow = 50000;
    Plat_SetClock(Fake);
    gLevelFrozen = 0;
    Timer_Start();
  }
  ~FakeClock() { TestClock_Use(); }
};

TEST(Activation, RealClockStopsWhileInactiveAndInputIsFlushed) {
  FakeClock clock;
  G_Renderer = 2;  // nothing but the clock and input
  gNow += 20;
  Timer_UpdateFrame();
  gAppActive = 0;
  Game_HandleActivation();
  // The 3000 ms that pass from here on belong to the inactive time. Only the 16 ms after the
  // return may be added to this reading.
  const u32 stopped = gRealTimeMs;
  gNow += 3000;
  // Both are left in a pressed state, so that the 0 and the -1 below can only come from the flush.
  InputActions[ACTION_JUMP].state = 0x101;
  MainActor_GetControl()->moveDir = 2;
  gAppActive = 1;
  Game_HandleActivation();
  EXPECT_EQ(InputActions[ACTION_JUMP].state, 0u);
  EXPECT_EQ(MainActor_GetControl()->moveDir, -1);
  gNow += 16;
  Timer_UpdateFrame();
  EXPECT_EQ(gRealTimeMs, stopped + 16);
  EXPECT_EQ(G_TickPast, 16u);
}

TEST(Activation, OpenGLReactivationResendsTheWantedFog) {
  FakeClock clock;
  // A lambda stored in a plain function pointer cannot capture, so the counter is static, and it
  // is zeroed by hand in case the test is repeated in one process.
  static int fogInits;
  fogInits = 0;
  R_FogInit = [](i32, const f32*) { ++fogInits; };
  R_FogEnable = [](i32) {};
  R_FogColor = [](u32) {};
  G_Renderer = 1;
  gFogWanted = 0;
  gAppActive = 0;
  Game_HandleActivation();
  gAppActive = 1;
  Game_HandleActivation();
  EXPECT_EQ(fogInits, 0);
  // gAppActive is still 1 here, so this call shows that the wanted fog alone decides whether it is
  // sent.
  gFogWanted = 1;
  Game_HandleActivation();
  EXPECT_EQ(fogInits, 1);
  gFogWanted = 0;
  R_ClearSlots();
}

TEST(QuickSave, LoadNeedsASnapshotAndSaveNeedsPermission) {
  TempDir dir;
  G_InstallPath[0] = 0;
  // A plain file where the save folder should be: "Quick.sav" cannot be written.
  ASSERT_TRUE(Fixture_WriteFile(dir / "Save", {1}));
  GameState_Free(&gQuickSaveState);
  G_LevelNum = G_LevelPartNum = 1;
  gLevelLoaded = 1;  // the part runs: a load of it is restored at once
  gSaveAllowed = 0;
  InputActions[ACTION_QUICK_SAVE].state = 1;
  InputActions[ACTION_QUICK_LOAD].state = 1;
  Game_QuickSaveLoad();
  EXPECT_EQ(gQuickSaveState, nullptr);  // no permission, and an empty slot is never restored
  gSaveAllowed = 1;
  // The snapshot keeps whole seconds: 61999 / 1000 gives 61, and the load further down brings back
  // 61 * 1000 = 61000.
  gPlayTimeMs = 61999;
  Game_QuickSaveLoad();
  ASSERT_TRUE(GameState_IsValid(gQuickSaveState));
  EXPECT_EQ(gQuickSaveState->playTimeSeconds, 61u);
  // The snapshot in memory stays valid when its file cannot be written; the failure shows in this
  // flag alone.
  EXPECT_EQ(gSaveFailed, 1);
  // With the plain file out of the way the same call can make the folder and write into it.
  std::remove((dir / "Save").c_str());
  Game_QuickSaveLoad();
  EXPECT_EQ(gSaveFailed, 0);
  EXPECT_TRUE(File_Exists("Save\\Quick.sav"));
  gSaveAllowed = 0;
  gPlayTimeMs = 90000;
  Game_QuickSaveLoad();  // save not allowed: the load in the same pass runs
  EXPECT_EQ(gPlayTimeMs, 61000u) << "play time comes back in whole seconds";
  EXPECT_EQ(gSaveAllowed, 1) << "a restore allows saving again";
  InputActions[ACTION_QUICK_SAVE].state = InputActions[ACTION_QUICK_LOAD].state = 0x101;  // held, not new
  // A marker for both directions: a save would replace 7 by 90, and a load would set the play time
  // to 7000.
  gQuickSaveState->playTimeSeconds = 7;
  gPlayTimeMs = 90000;
  Game_QuickSaveLoad();
  EXPECT_EQ(gQuickSaveState->playTimeSeconds, 7u);
  EXPECT_EQ(gPlayTimeMs, 90000u);
  GameState_Free(&gQuickSaveState);
  gSaveAllowed = gLevelLoaded = 0;
  InputActions[ACTION_QUICK_SAVE].state = InputActions[ACTION_QUICK_LOAD].state = 0;
}

TEST(DevKeys, HurtMainActorDoesNothingWithoutALevel) {
  gLevelLoaded = 0;
  EXPECT_EQ(DevKeys_HurtMainActor(), 0u);
}

TEST(CameraFollow, LookModeAtItsOwnPointStillEasesThePosition) {
  TestActors_Reset();
  ActorRecord* her = TestActors_AddHeroine({0, 0, -210}, {{-10, -10, 0}, {10, 10, 100}});
  gCameraGoal = {};
  gCameraGoal.mode = 2;
  gCameraGoal.position = {0, 0, 0};  // her look point, 210 above her: no direction
  gCameraGoal.rotation = {100, 200, 300};
  gCameraGoal.distanceScale = 1.0f;
  gCameraGoal.smoothing = 1.0f;
  gCamera.position = {100, 0, 0};
  // The rotation already equals the goal's, which leaves only the position to ease.
  gCamera.rotation = {100, 200, 300};
  G_TimePast = 0.02f;
  Game_CameraFollow();
  // The eased share depends on the frame time: 50 * 0.02 is 1, so k is about 0.632 and x goes from
  // 100 to about 36.8.
  const f32 k = 1.0f - std::exp(-50.0f * 0.02f);
  EXPECT_FLOAT_EQ(gCamera.position.x, 100.0f - 100.0f * k);
  EXPECT_EQ(gCameraGoal.rotation.yaw, 100);  // kept: nowhere to look
  // Moved 100 units sideways she is no longer straight below the look point, so there is a
  // direction and the yaw is worked out anew.
  her->position = {0, 100, -210};
  Game_CameraFollow();
  EXPECT_NE(gCameraGoal.rotation.yaw, 100);
  TestActors_Reset();
}

TEST(MainLoop, QuitRequestEndsBeforeAPass) {
  gQuitRequested = 1;
  // An unchanged frame count shows that the request is looked at before the first pass, not after
  // it.
  const u32 frames = gFrameCount;
  EXPECT_EQ(Game_MainLoop(), 1);
  EXPECT_EQ(gFrameCount, frames);
  // Left set, the request would end any later run of the loop at once.
  gQuitRequested = 0;
}

}  // namespace
