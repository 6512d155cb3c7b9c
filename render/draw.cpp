// Small debug and overlay primitives built on the clipper.
#include "render/camera.h"
#include "render/poly.h"

#include <initializer_list>
#include <algorithm>

namespace {

// The vertex count must be set before Poly_ClipProject, which works on the global polygon. Colour
// goes on afterwards, over gPolyVerts and gPolyVertCount as the clip left them, so vertices made
// by a cut get it too.
void DrawFlat(std::initializer_list<const Vec3*> points, u32 colour) {
  i32 n = 0;
  for (const Vec3* p : points) View_Vertex(*p, &gVertexBuffer[n++]);
  gPolyVertCount = n;
  if (!Poly_ClipProject()) return;
  for (i32 i = 0; i < gPolyVertCount; ++i) gPolyVerts[i].colour = colour;
  R_ColorCombine(kCombineVertex);
  R_DrawPoly();
}

// u and v arrive as fractions of the texture and leave in the back end's units: Glide_Init sets
// gTexCoordScale to 256, so 0.5 becomes 128.
ScreenVertex ScreenPoint(f32 x, f32 y, f32 u, f32 v) {
  ScreenVertex s{};
  s.x = x;
  s.y = y;
  s.u = u * gTexCoordScale;
  s.v = v * gTexCoordScale;
  s.q = 1.0f;
  s.colour = 0xFFFFFFFF;
  return s;
}

}  // namespace

void Draw_Triangle3D(const Vec3& p0, const Vec3& p1, const Vec3& p2, u32 colour) {
  DrawFlat({&p0, &p1, &p2}, colour);
}

void Draw_Quad3D(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, u32 colour) {
  DrawFlat({&p0, &p1, &p2, &p3}, colour);
}

void Draw_Rect2D(f32 x0, f32 y0, f32 x1, f32 y1, f32 uMax, f32 vMax) {
  gVertexBuffer[0] = ScreenPoint(x0, y0, 0.0f, vMax);
  gVertexBuffer[1] = ScreenPoint(x1, y0, uMax, vMax);
  gVertexBuffer[2] = ScreenPoint(x1, y1, uMax, 0.0f);
  gVertexBuffer[3] = ScreenPoint(x0, y1, 0.0f, 0.0f);
  // Glide_ColorCombine resets the tag to 0, so it is written after the call; the other way round
  // each rectangle would set the combine again.
  if (gQuadCombineSet != kQuadCombineTagRect2D) {
    R_ColorCombine(kCombineTexture);
    gQuadCombineSet = kQuadCombineTagRect2D;
  }
  gPolyVerts = gVertexBuffer;
  gPolyVertCount = 4;
  R_DrawPoly();
}

namespace {

struct End {
  f32 x, y;
};

// Moves the end beyond `hi` (else the one before `lo`) onto that bound along
// one axis; `a` picks the axis coordinate, `b` the other one, db / da the
// line's slope in b over a.
void ClipAxis(End& e0, End& e1, f32 End::*a, f32 End::*b, f32 lo, f32 hi, f32 db, f32 da) {
  End& big = e1.*a > e0.*a ? e1 : e0;
  End& small = &big == &e1 ? e0 : e1;
  // With the low end at (0, 0), the high end at (10, 20) and hi = 5, the high end's b becomes 0 -
  // (0 - 5) * 20 / 10 = 10.
  if (big.*a > hi) {
    big.*b = small.*b - (small.*a - hi) * db / da;
    big.*a = hi;
  } else if (small.*a < lo) {
    small.*b = big.*b - (big.*a - lo) * db / da;
    small.*a = lo;
  }
}

}  // namespace

void Draw_Line2D(f32 x0, f32 y0, f32 x1, f32 y1, u32 colour) {
  const LineClipRect& r = gLineClipRect;
  if (std::min(x0, x1) > r.x1 || std::max(x0, x1) < r.x0) return;
  if (std::min(y0, y1) > r.y1 || std::max(y0, y1) < r.y0) return;
  const f32 dx = x1 - x0, dy = y1 - y0;
  End e0{x0, y0}, e1{x1, y1};
  // dx and dy stay those of the whole line, since moving an end along it keeps the slope. A zero
  // extent is skipped to avoid dividing by it; the rejects above have shown that such a line lies
  // within that axis's bounds.
  if (dx != 0.0f) ClipAxis(e0, e1, &End::x, &End::y, r.x0, r.x1, dy, dx);
  if (dy != 0.0f) ClipAxis(e0, e1, &End::y, &End::x, r.y0, r.y1, dx, dy);
  gVertexBuffer[0] = ScreenPoint(e0.x, e0.y, 0.0f, 0.0f);
  gVertexBuffer[1] = ScreenPoint(e1.x, e1.y, 0.0f, 0.0f);
  gVertexBuffer[0].colour = gVertexBuffer[1].colour = colour;
  R_DrawLine(&gVertexBuffer[0], &gVertexBuffer[1]);
}
