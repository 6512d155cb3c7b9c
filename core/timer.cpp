#include "core/timer.h"

#include "platform/clock.h"

u32 gRealTimeMs;
u32 gPrevRealTimeMs;
u32 gRealFrameMs;
u32 gPausedMs;
u32 gPrevFrameTick;
i32 gClockAdjustMs;
f32 gSmoothTimePast;
i32 gSlowMotion;
i32 gCaptureMode;
u32 gCaptureStepMs = 66;

namespace {

// The real clock never stands still or steps back between updates: a
// reading at or before the last one is raised to one past it, and the pause
// offset takes the raise so that later readings continue from there.
void AdvanceRealClock() {
  gPrevRealTimeMs = gRealTimeMs;
  u32 now = Plat_TimeMs() - gPausedMs;
  i32 step = i32(now - gPrevRealTimeMs);
  if (step <= 0) {
    gPausedMs -= u32(1 - step);
    now = gPrevRealTimeMs + 1;
    step = 1;
  }
  gRealTimeMs = now;
  gRealFrameMs = u32(step);
}

u32 GameStep(bool frozen) {
  i32 t = gClockAdjustMs + i32(gRealTimeMs - G_FrameTick);
  if (t == 0) {
    t = 1;
    gClockAdjustMs += 1;
  }
  if (frozen) {
    gClockAdjustMs -= t;
    return 0;
  }
  if (gCaptureMode) {
    gClockAdjustMs += i32(gCaptureStepMs) - t;
    return gCaptureStepMs;
  }
  if (gSlowMotion) {
    i32 s = i32(f64(t) * 0.1);
    if (s <= 0) s = 1;
    gClockAdjustMs += s - t;
    t = s;
  }
  if (u32(t) > kMaxTickMs) {
    gClockAdjustMs += i32(kMaxTickMs) - t;
    t = i32(kMaxTickMs);
  }
  return u32(t);
}

}  // namespace

void Timer_Start() {
  gPausedMs = 0;
  gClockAdjustMs = 0;
  gRealTimeMs = gPrevRealTimeMs = Plat_TimeMs();
  G_FrameTick = gPrevFrameTick = gRealTimeMs;
}

u32 Timer_Advance(bool frozen) {
  AdvanceRealClock();
  gPrevFrameTick = G_FrameTick;
  const u32 t = GameStep(frozen);
  G_TickPast = t;
  G_FrameTick = gPrevFrameTick + t;
  G_TimePast = f32(t) * 0.001f;
  if (!frozen) gSmoothTimePast = (gSmoothTimePast * 30.0f + G_TimePast) * 0.032258064f;
  return t;
}

void Timer_Suspend() {
  gPrevRealTimeMs = gRealTimeMs;
  gRealTimeMs = Plat_TimeMs() - gPausedMs;
}

void Timer_Resume() { gPausedMs = Plat_TimeMs() - gRealTimeMs; }
