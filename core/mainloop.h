// The main loop and its frame clock.
#pragma once
#include "core/types.h"

// The game clock in ms: the sum of all frame steps.
extern u32 G_FrameTick;
