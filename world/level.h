// Level parts (stand-in header until the level module lands).
#pragma once
#include "core/types.h"

extern i32 G_LevelNum;
extern i32 G_LevelPartNum;

extern i32 gLevelLoaded;      // a level part is running
extern i32 gLevelFrozen;      // world stands still (menu open, transition fades)
extern i32 gLevelEndRequest;  // a level switch waits for the main loop

// Runs the requested level switch.
void Level_Advance();
// Closes the running level part and frees its resources.
void Level_Unload();
// The level containers made once at start-up.
void Level_InitContainers();

// 1 for a sector level (.NOS), 0 for a mesh level (.OFF).
extern i32 gSectorLevel;
