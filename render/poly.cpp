// Polygon clipping against the near plane and the screen, projection, and the
// segment clipper.
#include "render/poly.h"

#include "render/view.h"

#include <cmath>

ScreenVertex gVertexBuffer[kPolyBufferSize];
ScreenVertex gClipBuffer[kPolyBufferSize];
ScreenVertex* gPolyVerts = gVertexBuffer;
i32 gPolyVertCount = 0;
i32 gClipFlags[kPolyBufferSize];

ClipRect gClipRect = {0.0f, 0.0f, kNearDistance, 640.0f, 480.0f, 0.0f};
LineClipRect gLineClipRect = {0.0f, 0.0f, 640.0f, 480.0f};
i32 gBackfaceCull = 1;
i32 gPolySharedCorners = 1;

void Poly_SetScreenBounds(f32 width, f32 height) {
  gClipRect.x0 = 0.0f;
  gClipRect.y0 = 0.0f;
  gClipRect.nearZ = kNearDistance;
  gClipRect.x1 = width;
  gClipRect.y1 = height;
  gLineClipRect = {0.0f, 0.0f, width, height};
}

u32 Poly_LerpColour(u32 c, u32 p, f32 t) {
  u32 out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    f32 a = f32((c >> shift) & 0xFF), b = f32((p >> shift) & 0xFF);
    f32 value = a + (b - a) * t;
    // Out-of-range (or NaN) values from degenerate input stay bytes.
    out |= u32(value > 0.0f ? (value < 255.0f ? i32(value) : 255) : 0) << shift;
  }
  return out;
}

namespace {

ScreenVertex* OtherBuffer(const ScreenVertex* v) {
  return v == gVertexBuffer ? gClipBuffer : gVertexBuffer;
}

f32 Lerp(f32 c, f32 p, f32 t) { return c + (p - c) * t; }

// Which coordinate a clip stage tests, and on which side of the bound the
// inside lies.
enum class Axis { X, Y, Z };

template <Axis axis>
f32 Coord(const ScreenVertex& v) {
  return axis == Axis::X ? v.x : axis == Axis::Y ? v.y : v.z;
}

template <bool keepAbove>
bool Inside(f32 value, f32 bound) {
  return keepAbove ? value >= bound : value <= bound;
}

f32 Coord(const ScreenVertex& v, Axis axis) {
  return axis == Axis::X ? v.x : axis == Axis::Y ? v.y : v.z;
}

bool Inside(f32 value, f32 bound, bool keepAbove) {
  return keepAbove ? value >= bound : value <= bound;
}

// The crossing of edge c-p with the bound. The near stage writes view-space
// fields only; screen stages also carry q and depth (depth is linear in
// screen space, like q).
template <Axis axis>
ScreenVertex Crossing(const ScreenVertex& c, const ScreenVertex& p, f32 bound) {
  f32 cc = Coord<axis>(c), pc = Coord<axis>(p);
  f32 t = pc != cc ? (bound - cc) / (pc - cc) : 0.0f;
  ScreenVertex n = c;
  n.x = axis == Axis::X ? bound : Lerp(c.x, p.x, t);
  n.y = axis == Axis::Y ? bound : Lerp(c.y, p.y, t);
  n.z = axis == Axis::Z ? bound : Lerp(c.z, p.z, t);
  n.u = Lerp(c.u, p.u, t);
  n.v = Lerp(c.v, p.v, t);
  n.colour = Poly_LerpColour(c.colour, p.colour, t);
  if (axis != Axis::Z) {
    n.q = Lerp(c.q, p.q, t);
    n.depth = Lerp(c.depth, p.depth, t);
  }
  return n;
}

// One Sutherland-Hodgman stage from gPolyVerts into the other buffer. Answers
// 0 when every vertex is outside; the polygon is left unchanged when none is.
// The output is capped at the buffer size whatever the input's shape.
template <Axis axis, bool keepAbove>
i32 ClipStage(f32 bound) {
  ScreenVertex* in = gPolyVerts;
  const i32 count = gPolyVertCount;
  bool inside[kPolyBufferSize];
  i32 insideCount = 0;
  for (i32 i = 0; i < count; ++i) {
    inside[i] = Inside<keepAbove>(Coord<axis>(in[i]), bound);
    insideCount += inside[i];
  }
  if (insideCount == 0) return 0;
  if (insideCount == count) return 1;
  ScreenVertex* out = OtherBuffer(in);
  i32 n = 0;
  for (i32 i = 0, prev = count - 1; i < count; prev = i++) {
    if (inside[i] != inside[prev] && n < kPolyBufferSize) out[n++] = Crossing<axis>(in[i], in[prev], bound);
    if (inside[i] && n < kPolyBufferSize) out[n++] = in[i];
  }
  gPolyVerts = out;
  gPolyVertCount = n;
  return 1;
}

bool AllInsideScreen() {
  const ClipRect& r = gClipRect;
  for (i32 i = 0; i < gPolyVertCount; ++i) {
    const ScreenVertex& v = gPolyVerts[i];
    if (!(v.x >= r.x0 && v.x <= r.x1 && v.y >= r.y0 && v.y <= r.y1)) return false;
  }
  return true;
}

i32 ClipToScreen() {
  if (AllInsideScreen()) return 1;
  const ClipRect& r = gClipRect;
  return ClipStage<Axis::Y, true>(r.y0) && ClipStage<Axis::Y, false>(r.y1) &&
         ClipStage<Axis::X, true>(r.x0) && ClipStage<Axis::X, false>(r.x1);
}

void Project(ScreenVertex& v) {
  const PolyProjection p = Poly_ProjectPoint(v.x, v.y, v.z);
  v.x = p.x;
  v.y = p.y;
  v.q = p.q;
  v.u *= v.q;
  v.v *= v.q;
}

bool FacesAway() {
  const ScreenVertex* p = gPolyVerts;
  return Poly_FacesAway(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
}

// Starts a clip from the caller's polygon in gVertexBuffer.
bool StartPolygon() {
  gPolyVerts = gVertexBuffer;
  if (gPolyVertCount > kPolyBufferSize) gPolyVertCount = kPolyBufferSize;
  return gPolyVertCount >= 3;
}

}  // namespace

i32 Poly_ClipProject() {
  if (!StartPolygon()) return 0;
  if (!ClipStage<Axis::Z, true>(gClipRect.nearZ)) return 0;
  for (i32 i = 0; i < gPolyVertCount; ++i) Project(gPolyVerts[i]);
  if (gBackfaceCull && FacesAway()) return 0;
  return Poly_ClipProjectedToScreen();
}

i32 Poly_ClipProjectedToScreen() {
  if (!ClipToScreen()) return 0;
  for (i32 i = 0; i < gPolyVertCount; ++i) gPolyVerts[i].depth = Poly_DepthValue(gPolyVerts[i].q);
  return 1;
}

i32 Poly_ClipScreen() {
  if (!StartPolygon()) return 0;
  return ClipToScreen();
}

namespace {

// Moves `end` onto coordinate `bound` along the segment from `anchor`;
// the moved coordinate is set exactly.
void MoveOnto(ScreenVertex& end, const ScreenVertex& anchor, Axis axis, f32 bound) {
  f32 ec = Coord(end, axis), ac = Coord(anchor, axis);
  f32 t = ec != ac ? (bound - ac) / (ec - ac) : 0.0f;
  end.x = axis == Axis::X ? bound : Lerp(anchor.x, end.x, t);
  end.y = axis == Axis::Y ? bound : Lerp(anchor.y, end.y, t);
  end.z = Lerp(anchor.z, end.z, t);
  end.q = Lerp(anchor.q, end.q, t);
  end.u = Lerp(anchor.u, end.u, t);
  end.v = Lerp(anchor.v, end.v, t);
}

// The segment stage for one screen bound: `keepAbove` keeps coord >= bound.
bool ClipSegment(ScreenVertex* e, Axis axis, f32 bound, bool keepAbove) {
  // The end most inside; on a tie the second record.
  bool secondInner = keepAbove ? Coord(e[1], axis) >= Coord(e[0], axis)
                               : Coord(e[1], axis) <= Coord(e[0], axis);
  ScreenVertex& inner = secondInner ? e[1] : e[0];
  ScreenVertex& other = secondInner ? e[0] : e[1];
  if (!Inside(Coord(inner, axis), bound, keepAbove)) return false;
  if (!Inside(Coord(other, axis), bound, keepAbove)) MoveOnto(other, inner, axis, bound);
  return true;
}

}  // namespace

i32 Line_ClipProject() {
  ScreenVertex* e = gPolyVerts;
  const f32 nearZ = gClipRect.nearZ;
  ScreenVertex& far = e[1].z >= e[0].z ? e[1] : e[0];
  ScreenVertex& end = &far == &e[1] ? e[0] : e[1];
  if (far.z < nearZ) return 0;
  if (end.z < nearZ) {
    f32 t = (nearZ - far.z) / (end.z - far.z);
    end.x = Lerp(far.x, end.x, t);
    end.y = Lerp(far.y, end.y, t);
    end.u = Lerp(far.u, end.u, t);
    end.v = Lerp(far.v, end.v, t);
    end.z = nearZ;
  }
  Project(e[0]);
  Project(e[1]);
  const ClipRect& r = gClipRect;
  if (!ClipSegment(e, Axis::Y, r.y0, true) || !ClipSegment(e, Axis::Y, r.y1, false) ||
      !ClipSegment(e, Axis::X, r.x0, true) || !ClipSegment(e, Axis::X, r.x1, false))
    return 0;
  e[0].depth = Poly_DepthValue(e[0].q);
  e[1].depth = Poly_DepthValue(e[1].q);
  return 1;
}

void Poly_DrawWire() {
  const i32 n = gPolyVertCount;
  for (i32 i = 0; i < n; ++i) R_DrawLine(&gPolyVerts[i], &gPolyVerts[(i + 1) % n]);
}
