// The main loop: one pass per frame from the first menu frame until a quit.
#pragma once
#include "core/maths.h"
#include "core/types.h"

extern u32 gFrameCount;
extern u32 gScriptUpdateMs;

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
// Step 3 of a pass: the application gained or lost the foreground.
void Game_HandleActivation();
