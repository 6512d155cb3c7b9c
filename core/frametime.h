// The frame clock's words that scripts read and write in place (host
// variables G_TickPast, G_TimePast, G_FrameTick): one block in the script
// space. The frame clock (timer) advances them; every subsystem reads them.
#pragma once
#include "core/types.h"

extern u32& G_TickPast;   // last frame in ms: 1..50, 0 while the world is frozen
extern f32& G_TimePast;   // the same in seconds
extern u32& G_FrameTick;  // game clock in ms, the sum of G_TickPast

// Space addresses of the three words.
u32 FrameTime_TickPastAddress();
u32 FrameTime_TimePastAddress();
u32 FrameTime_FrameTickAddress();
