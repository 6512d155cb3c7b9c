// Small drawing routines over the shared vertex buffer: screen quads and
// prepared rectangles for the interface (fractions of the screen or pixels,
// no clipping, drawn while the depth function is "always"), and 3-D shapes
// for object boxes and spells (clipped and projected).
#pragma once
#include "core/maths.h"
#include "core/types.h"

// Corners 0 top-left (0, s), 1 bottom-left (0, 0), 2 bottom-right (s, 0),
// 3 top-right (s, s), s = gTexCoordScale: v runs from s at the top edge to 0.
struct ScreenRect {
  struct Corner {
    f32 x, y, u, v;
  } corners[4];
  i32 material;
};
static_assert(sizeof(ScreenRect) == 68);

void Draw_ScreenQuad(f32 x, f32 y, f32 w, f32 h, i32 material, u32 colour);
void Draw_ScreenQuadFlat(f32 x, f32 y, f32 w, f32 h, u32 colour);
void ScreenRect_Centered(ScreenRect* rect, f32 cx, f32 cy, f32 w, f32 h, i32 material);
void ScreenRect_Corner(ScreenRect* rect, f32 x, f32 y, f32 w, f32 h, i32 material);
void Draw_SaveSlotImage(const ScreenRect* rect, f32 ox, f32 oy, f32 scale);
// The outline as four edge quads of the given thickness, inside the rectangle
// when `inside` is set, else outside; combine and material are the caller's.
void Draw_ScreenRect(const ScreenRect* rect, f32 ox, f32 oy, f32 scale, f32 thickness, i32 inside,
                     u32 colour);

// Translucent green box with outlined faces, box relative to the position.
void Draw_OrientedBox(const f32* box, const Rot3& angles, const Vec3& position);
// A world segment as a screen band width x 1000 x q wide at each end.
void Draw_ThickLine3D(const Vec3 ends[2], const f32 uPair[2], f32 width, u32 colour);
// A tapered ribbon from the position along the rotated x axis.
void Draw_SpellStrip(const Vec3& position, const Rot3& angles, f32 length, const f32 uPair[2],
                     const f32 widths[2], u32 colour);
// The same ribbon as three triangles meeting on the axis at the far end.
void Draw_SpellStripLong(const Vec3& position, const Rot3& angles, f32 length, const f32 uPair[2],
                         const f32 widths[2], u32 colour);
