// Screen vertices, the shared polygon buffers, clipping and projection.
//
// Every 3-D polygon is drawn the same way: the caller writes up to
// kPolyMaxInput view-space vertices into gVertexBuffer from entry 0, sets
// gPolyVertCount and calls Poly_ClipProject; on 1 the current polygon
// (gPolyVerts, gPolyVertCount) is ready for R_DrawPoly. The clip stages write
// alternately into the buffer that does not hold the polygon; every stage's
// output is capped at the buffer size, so even a non-convex face read from a
// file stays inside the buffers.
#pragma once
#include "core/maths.h"
#include "render/render.h"
#include "render/view.h"

#include <vector>

constexpr i32 kPolyBufferSize = 32;
// Largest convex polygon whose five clip stages cannot overflow the buffers.
constexpr i32 kPolyMaxInput = 27;

extern ScreenVertex gVertexBuffer[kPolyBufferSize];
extern ScreenVertex gClipBuffer[kPolyBufferSize];
extern ScreenVertex* gPolyVerts;  // buffer holding the current polygon
extern i32 gPolyVertCount;
extern i32 gClipFlags[kPolyBufferSize];  // inside flags, scratch of one stage

// Polygon clip bounds: screen rectangle in pixels and the near distance.
struct ClipRect {
  f32 x0, y0;
  f32 nearZ;
  f32 x1, y1;
  f32 farZ;
};
struct LineClipRect {
  f32 x0, y0, x1, y1;
};
constexpr f32 kNearDistance = 8.0f;
extern ClipRect gClipRect;          // {0, 0, 8, width, height} from start-up
extern LineClipRect gLineClipRect;  // {0, 0, width, height}
extern i32 gBackfaceCull;           // 1: drop polygons that run clockwise on screen

// Sets both clip rectangles for a screen of the given size (start-up).
void Poly_SetScreenBounds(f32 width, f32 height);

i32 Poly_ClipProject();
// The part of Poly_ClipProject after the back-face test, for callers that
// projected a polygon lying wholly in front of the near plane themselves
// (with Poly_ProjectPoint) and already culled it: screen clip and depth values.
i32 Poly_ClipProjectedToScreen();
i32 Poly_ClipScreen();
i32 Line_ClipProject();
void Poly_DrawWire();

// Each colour byte c + (p - c) x t, truncated towards zero and kept a byte.
u32 Poly_LerpColour(u32 c, u32 p, f32 t);

// A view-space point as Poly_ClipProject projects it: screen pixel x and y,
// and q = 1/z (texture coordinates are then multiplied by q).
struct PolyProjection {
  f32 x, y, q;
};
inline PolyProjection Poly_ProjectPoint(f32 x, f32 y, f32 z) {
  const f32 s = gFocalLength / z;
  return {x * s + gScreenCenterX, y * s + gScreenCenterY, 1.0f / z};
}
// Poly_ClipProject's back-face rule on the first three projected vertices:
// true when they do not run counter-clockwise on screen.
inline bool Poly_FacesAway(f32 x0, f32 y0, f32 x1, f32 y1, f32 x2, f32 y2) {
  const f32 ax = x0 - x1, ay = y0 - y1;
  const f32 bx = x2 - x1, by = y2 - y1;
  return !(ax * by - ay * bx > 0.0f);
}

// A vertex shared by several polygons of one pass (the corners of a mesh),
// transformed once and projected once when in front of the near plane.
struct PolyCorner {
  Vec3 view;
  PolyProjection screen;  // set when view.z >= the near distance
  u32 pass;               // the pass that made it; 0 never
};

// The corners of one pass over a vertex array, each made when first asked.
class PolyCorners {
 public:
  // A new pass over `count` vertices: every corner is made again.
  void Begin(size_t count) {
    if (corners_.size() < count) corners_.resize(count, PolyCorner{});
    if (++pass_ == 0) {
      for (PolyCorner& c : corners_) c.pass = 0;
      pass_ = 1;
    }
  }
  // The records, for asking the cache for them ahead of Get (the pointer
  // holds until the next Begin).
  const PolyCorner* Records() const { return corners_.data(); }
  // Corner `index` (below Begin's count); toView(index) gives its view position.
  template <typename ToView>
  const PolyCorner& Get(u32 index, ToView toView) {
    PolyCorner& c = corners_[index];
    if (c.pass != pass_) {
      c.view = toView(index);
      if (c.view.z >= gClipRect.nearZ) c.screen = Poly_ProjectPoint(c.view.x, c.view.y, c.view.z);
      c.pass = pass_;
    }
    return c;
  }

 private:
  std::vector<PolyCorner> corners_;
  u32 pass_ = 0;
};

// 1 (the program): the mesh passes make each shared vertex once a pass and
// call Poly_ClipProjectCorners; 0: every polygon corner made on its own and
// clipped by Poly_ClipProject, the plain path the tests compare with.
extern i32 gPolySharedCorners;

// Poly_ClipProject of the polygon of `count` (3 to kPolyMaxInput) corners,
// made from shared corners. fill() writes the polygon into gVertexBuffer in
// view space from entry 0, as a caller of Poly_ClipProject does, and sets
// gPolyVertCount to count; it is called only for a polygon that crosses the
// near plane or lies in front of it and survives the back-face test. The
// result, and the polygon drawn, are Poly_ClipProject's.
template <typename Fill>
i32 Poly_ClipProjectCorners(const PolyCorner* const* corners, i32 count, Fill fill) {
  const f32 nearZ = gClipRect.nearZ;
  i32 inFront = 0;
  for (i32 k = 0; k < count; ++k) inFront += corners[k]->view.z >= nearZ;
  if (inFront == 0) {
    // Wholly behind the near plane: nothing is drawn.
    gPolyVerts = gVertexBuffer;
    gPolyVertCount = count;
    return 0;
  }
  if (inFront < count) {
    fill();
    return Poly_ClipProject();
  }
  if (gBackfaceCull && Poly_FacesAway(corners[0]->screen.x, corners[0]->screen.y, corners[1]->screen.x,
                                      corners[1]->screen.y, corners[2]->screen.x, corners[2]->screen.y)) {
    gPolyVerts = gVertexBuffer;
    gPolyVertCount = count;
    return 0;
  }
  fill();
  gPolyVerts = gVertexBuffer;
  for (i32 k = 0; k < count; ++k) {
    ScreenVertex& v = gVertexBuffer[k];
    v.x = corners[k]->screen.x;
    v.y = corners[k]->screen.y;
    v.q = corners[k]->screen.q;
    v.u *= v.q;
    v.v *= v.q;
  }
  return Poly_ClipProjectedToScreen();
}

// Depth-buffer value of a projected vertex.
inline f32 Poly_DepthValue(f32 q) { return gClipRect.nearZ * 65536.0f * q; }

// Flat world-space triangle and quad through the frame's view transform, in
// vertex colour; the alpha combine and the material are left as they are.
void Draw_Triangle3D(const Vec3& p0, const Vec3& p1, const Vec3& p2, u32 colour);
void Draw_Quad3D(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, u32 colour);
// Textured screen rectangle in pixels with the bound material, no clipping.
void Draw_Rect2D(f32 x0, f32 y0, f32 x1, f32 y1, f32 uMax, f32 vMax);
// Screen line in pixels, clipped to gLineClipRect (at most one end moves per axis).
void Draw_Line2D(f32 x0, f32 y0, f32 x1, f32 y1, u32 colour);

constexpr u32 kQuadCombineTagRect2D = 0x10000;
