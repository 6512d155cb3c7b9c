#include "actors/fade.h"

#include "core/maths.h"
#include "core/timer.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"

#include <algorithm>
#include <cmath>
#include <limits>

FadeState gFade;

namespace {

// By start mode 1..3: the stored mode, the alpha bytes of the colour at the
// end and at the start, and whether a middle frame is owed.
struct StartMode {
  u32 mode, firstAlpha, secondAlpha, midpoint;
};
constexpr StartMode kStartModes[3] = {
    {1, 0x00, 0xFF, 1},  // flash: clear, the colour at the middle, clear
    {2, 0xFF, 0x00, 0},  // fade out: clear to the colour
    {2, 0x00, 0xFF, 0},  // fade in: the colour to clear
};

}  // namespace

void Fade_Start(i32 mode, f32 seconds, u32 colour, f32 hold) {
  if (mode < 1 || mode > 3) return;
  const StartMode& m = kStartModes[mode - 1];
  const u32 rgb = colour & 0xFFFFFFu;
  gFade.mode = m.mode;
  gFade.firstColour = rgb | m.firstAlpha << 24;
  gFade.secondColour = rgb | m.secondAlpha << 24;
  gFade.midpointPending = m.midpoint;
  gFade.active = 1;
  // A duration of 0 (or one that is not a positive number) ends the fade in
  // its first advancing frame instead of dividing by zero.
  gFade.rate = seconds > 0.0f ? 1.0f / seconds : std::numeric_limits<f32>::infinity();
  gFade.hold = hold;
  gFade.time = 0.0f;
  gFade.restarted = 1;
}

namespace {

// The progress after the hold. A hold of 1 or more keeps the starting colour
// for the whole duration and then ends; a hold that is not a number or
// negative holds nothing.
f32 HeldProgress(f32 time, f32 hold) {
  if (!(hold >= 0.0f)) return time;
  if (hold >= 1.0f) return time > 1.0f ? time : 0.0f;
  const f32 t = (time - hold) / (1.0f - hold);
  return t < 0.0f ? 0.0f : t;
}

}  // namespace

u32 Fade_Step(u32 realMs) {
  if (!gFade.active) return 0;
  if (gFade.restarted) {
    gFade.time = 0.0f;
    gFade.restarted = 0;
  } else if (std::isfinite(gFade.rate)) {
    gFade.time += f32(realMs) * gFade.rate * 0.001f;
  } else {
    gFade.time = 2.0f;  // past the end
  }
  f32 t = HeldProgress(gFade.time, gFade.hold);
  if (std::isnan(t)) t = 1.0f;  // a time that is not a number ends the fade
  if (gFade.midpointPending && t > 0.5f) {
    gFade.midpointPending = 0;
    t = 0.5f;
  }
  if (t > 1.0f) {
    t = 1.0f;
    gFade.active = 0;
  }
  const f32 f = gFade.mode == 1 ? std::fabs(1.0f - 2.0f * t) : t;
  // Each byte: second + trunc((first - second) x f), so a falling byte
  // truncates its step toward the second colour.
  u32 out = 0;
  for (i32 shift = 0; shift < 32; shift += 8) {
    const i32 second = i32(gFade.secondColour >> shift & 0xFF), first = i32(gFade.firstColour >> shift & 0xFF);
    const i32 byte = second + Math_TruncI32(f64(first - second) * f64(f));
    out |= u32(std::clamp(byte, 0, 255)) << shift;
  }
  return out;
}

void Fade_Draw() {
  if (!gFade.active) return;
  const u32 colour = Fade_Step(gRealFrameMs);
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  R_BlendMode(kBlendAlpha);
  R_ConstantColor(colour);
  R_ColorCombine(kCombineConstant);
  R_AlphaCombine(kCombineConstant);
  gQuadCombineSet = 0;
  const f32 w = gScreenWidthF, h = gScreenHeightF;
  const f32 corners[4][2] = {{0.0f, 0.0f}, {0.0f, h}, {w, h}, {w, 0.0f}};
  for (i32 i = 0; i < 4; ++i) {
    ScreenVertex& v = gVertexBuffer[i];
    v = ScreenVertex{};
    v.x = corners[i][0];
    v.y = corners[i][1];
    v.q = 1.0f;
    v.colour = colour;
  }
  gPolyVerts = gVertexBuffer;
  gPolyVertCount = 4;
  R_DrawPoly();
}
