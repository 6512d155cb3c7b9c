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
i32 Poly_ClipScreen();
i32 Line_ClipProject();
void Poly_DrawWire();

// Each colour byte c + (p - c) x t, truncated towards zero and kept a byte.
u32 Poly_LerpColour(u32 c, u32 p, f32 t);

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
