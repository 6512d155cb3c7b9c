// The frame clock. The real clock (menus, HUD timers, key repeat) follows the
// system millisecond clock without the time spent inactive; the game clock
// G_FrameTick advances by G_TickPast each frame: at least 1 ms, at most 50
// (the excess is dropped), a tenth in slow motion, a fixed step in capture
// mode and 0 while the world is frozen. gClockAdjustMs keeps
// G_FrameTick == gClockAdjustMs + gRealTimeMs after every update, so a
// raised, capped or frozen step never makes the next one jump. The frame's
// whole update, with the level freeze and what follows the step, is
// Timer_UpdateFrame (world/level.h).
#pragma once
#include "core/frametime.h"
#include "core/types.h"

extern u32 gRealTimeMs;
extern u32 gPrevRealTimeMs;
extern u32 gRealFrameMs;
extern u32 gPausedMs;
extern u32 gPrevFrameTick;
extern i32 gClockAdjustMs;
extern f32 gSmoothTimePast;
extern i32 gSlowMotion;
extern i32 gCaptureMode;
extern u32 gCaptureStepMs;

constexpr u32 kMaxTickMs = 50;

// Both clocks start at the system clock's reading (start-up).
void Timer_Start();
// Both clocks one frame on; frozen: the world stands (step 0, the smoothed
// step kept). Answers the game step, G_TickPast.
u32 Timer_Advance(bool frozen);
// The real clock stops here (the application went inactive).
void Timer_Suspend();
// The real clock resumes where it stopped.
void Timer_Resume();
