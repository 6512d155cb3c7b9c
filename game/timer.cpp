#include "game/timer.h"

#include "platform/clock.h"
#include "render/render.h"
#include "world/level.h"
#include "world/scenery.h"

#include <cmath>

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
f32 gTexturePhase;
f32 gPulseValue;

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

u32 GameStep() {
  i32 t = gClockAdjustMs + i32(gRealTimeMs - G_FrameTick);
  if (t == 0) {
    t = 1;
    gClockAdjustMs += 1;
  }
  if (gLevelFrozen) {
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

void AdvancePhase(u32 t) {
  f32 u = gTexturePhase / gTexCoordScale + f32(t) * 0.0000390625f;
  if (u > 256.0f) u -= 256.0f;
  gPulseValue = std::fabs(0.5f - std::fmod(u * 20.0f, 1.0f)) + 0.5f;
  gTexturePhase = u * gTexCoordScale;
}

}  // namespace

void Timer_Start() {
  gPausedMs = 0;
  gClockAdjustMs = 0;
  gRealTimeMs = gPrevRealTimeMs = Plat_TimeMs();
  G_FrameTick = gPrevFrameTick = gRealTimeMs;
}

void Timer_UpdateFrame() {
  AdvanceRealClock();
  gPrevFrameTick = G_FrameTick;
  const u32 t = GameStep();
  G_TickPast = t;
  G_FrameTick = gPrevFrameTick + t;
  G_TimePast = f32(t) * 0.001f;
  if (!gLevelFrozen) gSmoothTimePast = (gSmoothTimePast * 30.0f + G_TimePast) * 0.032258064f;
  AdvancePhase(t);
  // A new frame: the drawing counters start again.
  gLandscapeFacesDrawn = 0;
}

void Timer_Suspend() {
  gPrevRealTimeMs = gRealTimeMs;
  gRealTimeMs = Plat_TimeMs() - gPausedMs;
}

void Timer_Resume() { gPausedMs = Plat_TimeMs() - gRealTimeMs; }
