// Level parts (stand-in header until the level module lands).
#pragma once
#include "core/types.h"

extern i32 G_LevelNum;
extern i32 G_LevelPartNum;
