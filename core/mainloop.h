// The main loop and its frame clock.
#pragma once
#include "core/types.h"

// The game clock in ms: the sum of all frame steps.
extern u32 G_FrameTick;
// Game time of this frame: milliseconds (0 while the world is frozen) and
// the same in seconds.
extern u32 G_TickPast;
extern f32 G_TimePast;
