// Stand-in until the level module lands: the current level and part.
#include "world/level.h"

i32 G_LevelNum = 0;
i32 G_LevelPartNum = 0;
