// Stand-in until the level module lands: the current level and part, and a
// level state in which no level is ever loaded.
#include "world/level.h"

i32 G_LevelNum = 0;
i32 G_LevelPartNum = 0;
i32 gLevelLoaded = 0;
i32 gLevelFrozen = 0;
i32 gLevelEndRequest = 0;
i32 gSectorLevel = 0;

void Level_Advance() { gLevelEndRequest = 0; }
void Level_Unload() { gLevelLoaded = 0; }
void Level_InitContainers() {}
