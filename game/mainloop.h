// The main loop: one pass per frame from the first menu frame until a quit.
#pragma once
#include "core/maths.h"
#include "core/types.h"
#include "game/timer.h"

extern i32 gQuitRequested;
extern i32 gSkipRenderOnce;
extern u32 gFrameCount;
extern u32 gScriptUpdateMs;
extern i32 gCameraFollow;

// The camera-follow block, saved whole in snapshots.
struct CameraGoal {
  i32 mode;  // 1 orbit, 2 look at the heroine from a fixed point, else keypad
  Vec3 position;
  Rot3 rotation;  // 16-bit angles
  f32 smoothing;
  f32 distanceScale;
  f32 orbitOffsets[3];  // orbit distance behind, height above, lowest height
  i32 levelCamera;      // gCurLevelCamera: where the camera-path search starts
};
static_assert(sizeof(CameraGoal) == 52);
extern CameraGoal gCameraGoal;

// Runs until a quit request or the window's quit message; answers 1.
i32 Game_MainLoop();
// One pass; false when the quit message arrived.
bool Game_LoopPass();
// Step 6 of a pass: quick save when allowed, else quick load when the
// quick-save slot holds a snapshot.
void Game_QuickSaveLoad();
// After the input update: the heroine's control words from the held actions,
// moveAxis (forward - backward), strafeAxis (right - left) and moveDir
// (0 forward, clockwise to 7 forward-left; -1 none).
void Game_ReadMoveAxes();
// Step 9.3 of a pass: the camera eases toward the goal its follow mode places.
void Game_CameraFollow();
// Step 3 of a pass: the application gained or lost the foreground.
void Game_HandleActivation();
