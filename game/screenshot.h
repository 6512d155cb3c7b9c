// Screenshots: the current frame as "Mirn_NNN.BMP" in the current directory.
#pragma once
#include "core/types.h"

// The number the next screenshot tries first; it runs on for the whole run.
extern u32 gScreenshotCounter;

// 1 once up to 20 free names were tried (also when all were taken), 0 when
// no screen image could be read.
i32 Screenshot_Save();
