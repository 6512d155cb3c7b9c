// Developer overlays drawn by the frame: the texture viewer (every material
// in a grid over the picture) and the arrow that marks the camera's own
// place and heading while the developer mouse capture is on.
#include "frontend/frontend.h"

#include "render/material.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"
#include "world/movement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void Debug_ShowTextures() {
  const i32 n = Materials_Count();
  if (n <= 0) return;
  const i32 columns = i32(std::sqrt(f32(n) * gScreenWidthF / gScreenHeightF)) + 1;
  const f32 cell = std::min(gScreenWidthF / f32(columns), 256.0f);
  for (i32 i = 0; i < n; ++i) {
    Material* m = Materials_Get(i);
    if (!m) continue;
    if (gBoundMaterial != i) R_SetMaterial(m, i, -1);
    // A texture wider than high fills the cell's width, a taller one its
    // height, in the proportions of its sides.
    const i32 a = std::clamp(m->aspectLog2, -30, 30);
    const f32 shrink = std::ldexp(1.0f, -std::abs(a));
    const f32 wide = a > 0 ? 1.0f : shrink, high = a > 0 ? shrink : 1.0f;
    const f32 x = f32(i % columns) * cell, y = f32(i / columns) * cell;
    Draw_Rect2D(x, y, x + (cell - 1.0f) * wide, y + (cell - 1.0f) * high, wide, high);
  }
}

void Debug_DrawBoxGizmo(const Rot3* rotation, const Vec3* position, f32 size, u32 colour, u32) {
  if (!rotation || !position) return;
  const Mat3 r = Move_RotationMatrix(*rotation);
  auto at = [&](f32 x, f32 y, f32 z) {
    Vec3 p;
    Vec3_MulMat3({x * size, y * size, z * size}, &p, r);
    return Vec3{p.x + position->x, p.y + position->y, p.z + position->z};
  };
  // The arrow points along its own x: a square shaft to 0.8, then a
  // four-sided point to the tip at 1.
  constexpr f32 kShaft = 0.01f, kBase = 0.04f, kNeck = 0.8f;
  constexpr f32 kSides[5][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
  const i32 cull = gBackfaceCull;
  gBackfaceCull = 0;
  const Vec3 tip = at(1.0f, 0.0f, 0.0f);
  for (i32 k = 0; k < 4; ++k) {
    const f32 *s0 = kSides[k], *s1 = kSides[k + 1];
    Draw_Quad3D(at(0, kShaft * s0[0], kShaft * s0[1]), at(kNeck, kShaft * s0[0], kShaft * s0[1]),
                at(kNeck, kShaft * s1[0], kShaft * s1[1]), at(0, kShaft * s1[0], kShaft * s1[1]), colour);
    Draw_Triangle3D(at(kNeck, kBase * s0[0], kBase * s0[1]), tip, at(kNeck, kBase * s1[0], kBase * s1[1]), colour);
  }
  gBackfaceCull = cull;
}
