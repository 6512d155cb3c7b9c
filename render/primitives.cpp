// Screen quads and rectangles, the object box, thick lines and spell ribbons.
#include "render/primitives.h"

#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/view.h"

#include <cmath>

namespace {

// Writes the screen fields of buffer entry i; the others keep what they held.
void ScreenCorner(i32 i, f32 x, f32 y, f32 u, f32 v) {
  ScreenVertex& s = gVertexBuffer[i];
  s.x = x;
  s.y = y;
  s.u = u;
  s.v = v;
  // With q at 1, u and v already count as multiplied by q, so the raw values passed in can be
  // drawn without projection.
  s.q = 1.0f;
}

// Points gPolyVerts back at gVertexBuffer, since an earlier clip may have left it on gClipBuffer.
// Nothing is clipped or projected here, so entries 0 to 3 must already hold final screen values.
void DrawCurrentQuad() {
  gPolyVerts = gVertexBuffer;
  gPolyVertCount = 4;
  R_DrawPoly();
}

// Relies on R_SetMaterial to update gBoundMaterial; the skip only compares the index.
void BindScreenMaterial(i32 material) {
  if (gBoundMaterial != material) R_SetMaterial(Materials_Get(material), material, 0);
}

// The corners of a fractional screen quad in ScreenRect order.
void FractionCorners(f32 x, f32 y, f32 w, f32 h, u32 colour) {
  // Fractions become pixels here: x 0.25 and w 0.5 on a 640-pixel screen give edges at 160 and
  // 480. Depth is not written, so each entry keeps its old value.
  const f32 s = gTexCoordScale;
  const f32 x0 = x * gScreenWidthF, x1 = (x + w) * gScreenWidthF;
  const f32 y0 = y * gScreenHeightF, y1 = (y + h) * gScreenHeightF;
  ScreenCorner(0, x0, y0, 0.0f, s);
  ScreenCorner(1, x0, y1, 0.0f, 0.0f);
  ScreenCorner(2, x1, y1, s, 0.0f);
  ScreenCorner(3, x1, y0, s, s);
  for (i32 i = 0; i < 4; ++i) gVertexBuffer[i].colour = colour;
}

// Stores the coordinates unscaled, but fixes gTexCoordScale into u and v. A rectangle must
// therefore be filled after the back end has chosen that scale.
void FillRect(ScreenRect* rect, f32 x0, f32 y0, f32 x1, f32 y1, i32 material) {
  const f32 s = gTexCoordScale;
  rect->corners[0] = {x0, y0, 0.0f, s};
  rect->corners[1] = {x0, y1, 0.0f, 0.0f};
  rect->corners[2] = {x1, y1, s, 0.0f};
  rect->corners[3] = {x1, y0, s, s};
  rect->material = material;
}

}  // namespace

void Draw_ScreenQuad(f32 x, f32 y, f32 w, f32 h, i32 material, u32 colour) {
  FractionCorners(x, y, w, h, colour);
  BindScreenMaterial(material);
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaCombine(kCombineTextureVertex);
  DrawCurrentQuad();
}

void Draw_ScreenQuadFlat(f32 x, f32 y, f32 w, f32 h, u32 colour) {
  // The texture coordinates stay as they were; q is written like every
  // screen quad's, since a stale one from a 3-D polygon (or 0) would skew it.
  f32 keep[4][2];
  // FractionCorners overwrites u and v, so they are saved around the call.
  for (i32 i = 0; i < 4; ++i) keep[i][0] = gVertexBuffer[i].u, keep[i][1] = gVertexBuffer[i].v;
  FractionCorners(x, y, w, h, colour);
  for (i32 i = 0; i < 4; ++i) gVertexBuffer[i].u = keep[i][0], gVertexBuffer[i].v = keep[i][1];
  // The vertex combine takes no texture, which is why no material is bound.
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  DrawCurrentQuad();
}

void ScreenRect_Centered(ScreenRect* rect, f32 cx, f32 cy, f32 w, f32 h, i32 material) {
  // A centre of 320 with width 100 gives edges at 270 and 370.
  FillRect(rect, cx - w * 0.5f, cy - h * 0.5f, cx + w * 0.5f, cy + h * 0.5f, material);
}

void ScreenRect_Corner(ScreenRect* rect, f32 x, f32 y, f32 w, f32 h, i32 material) {
  FillRect(rect, x, y, x + w, y + h, material);
}

// Scales about the origin of the rectangle's coordinates, then shifts: corner x 30 with scale 2
// and ox 10 lands at 70. Vertex colours are not written because the colour combine takes only the
// texture; the alpha combine stays the caller's.
void Draw_SaveSlotImage(const ScreenRect* rect, f32 ox, f32 oy, f32 scale) {
  for (i32 i = 0; i < 4; ++i) {
    const ScreenRect::Corner& c = rect->corners[i];
    ScreenCorner(i, ox + scale * c.x, oy + scale * c.y, c.u, c.v);
  }
  R_ColorCombine(kCombineTexture);
  BindScreenMaterial(rect->material);
  DrawCurrentQuad();
}

void Draw_ScreenRect(const ScreenRect* rect, f32 ox, f32 oy, f32 scale, f32 thickness, i32 inside,
                     u32 colour) {
  // Directions from each corner into the rectangle (screen y grows down).
  static const f32 kInward[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
  // The thickness is in final pixels and is not multiplied by scale. A negative value turns the
  // inward directions outward.
  const f32 t = inside ? thickness : -thickness;
  for (i32 i = 0; i < 4; ++i) {
    const i32 corner[2] = {i, (i + 1) % 4};
    f32 x[2], y[2];
    for (i32 k = 0; k < 2; ++k) {
      x[k] = ox + scale * rect->corners[corner[k]].x;
      y[k] = oy + scale * rect->corners[corner[k]].y;
    }
    ScreenCorner(0, x[0], y[0], 0.0f, 0.0f);
    ScreenCorner(1, x[1], y[1], 0.0f, 0.0f);
    // Moving both coordinates mitres the ends, so neighbouring edge quads share a diagonal and do
    // not overlap. With thickness 4, a top-left corner at (100, 100) gets its partner at (104,
    // 104) inside or (96, 96) outside.
    ScreenCorner(2, x[1] + t * kInward[corner[1]][0], y[1] + t * kInward[corner[1]][1], 0.0f, 0.0f);
    ScreenCorner(3, x[0] + t * kInward[corner[0]][0], y[0] + t * kInward[corner[0]][1], 0.0f, 0.0f);
    for (i32 k = 0; k < 4; ++k) {
      gVertexBuffer[k].colour = colour;
      gVertexBuffer[k].depth = 0.0f;
    }
    DrawCurrentQuad();
  }
}

// ---- 3-D -----------------------------------------------------------------------

namespace {

// The result is still in view space, with u and v not yet multiplied by q; projection replaces the
// placeholder q and does that multiplication.
ScreenVertex ViewVertex(const Vec3& p, f32 u, f32 v, u32 colour) {
  const Vec3 w = Mat34_MulPoint(gViewMatrix, p);
  ScreenVertex s{};
  s.x = w.x;
  s.y = w.y;
  s.z = w.z;
  s.u = u;
  s.v = v;
  s.colour = colour;
  s.q = 1.0f;
  return s;
}

constexpr u32 kBoxLine = 0xFF00FF00, kBoxFill = 0x4F00FF00;
// All six faces have the same winding seen from outside, which the back-face test depends on.
// Reversing one list would hide that face when it should show.
constexpr i32 kBoxFaces[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                 {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

// The box holds x, y, z of one corner and then of the opposite one. Index 3 gives box[0], box[4],
// box[2]; index 6 gives box[3], box[4], box[5].
Vec3 BoxCorner(const f32* box, i32 i) {
  const bool maxX = i == 1 || i == 2 || i == 5 || i == 6;
  const bool maxY = i == 2 || i == 3 || i == 6 || i == 7;
  return {box[maxX ? 3 : 0], box[maxY ? 4 : 1], box[i >= 4 ? 5 : 2]};
}

// The ribbon's local point rotated, placed and taken to view space.
ScreenVertex StripPoint(const Vec3& local, const Vec3& position, const Rot3& angles, f32 u, f32 v,
                        u32 colour) {
  Vec3 p = local;
  // Rotation must come before the offset, or the position itself would swing around the world
  // origin.
  Vec3_Rotate(&p, angles);
  Vec3_Add(&p, position);
  return ViewVertex(p, u, v, colour);
}

// Expects the polygon in gVertexBuffer from entry 0. Nothing is drawn when it is wholly clipped
// away or, with gBackfaceCull set, seen from behind.
void DrawClipped(i32 count) {
  gPolyVertCount = count;
  if (Poly_ClipProject()) R_DrawPoly();
}

}  // namespace

void Draw_OrientedBox(const f32* box, const Rot3& angles, const Vec3& position) {
  const f32 c0 = Math_Cos(angles.yaw), s0 = Math_Sin(angles.yaw);
  const f32 c1 = Math_Cos(angles.pitch), s1 = Math_Sin(angles.pitch);
  const f32 c2 = Math_Cos(angles.roll), s2 = Math_Sin(angles.roll);
  Mat3 r;
  // With pitch and roll 0 the nine values reduce to c0, -s0, 0, s0, c0, 0, 0, 0, 1, so yaw turns x
  // and y and leaves z alone.
  Mat3_Set(&r, c0 * c1, c0 * s1 * s2 - s0 * c2, c0 * s1 * c2 + s0 * s2,
           s0 * c1, s0 * s1 * s2 + c0 * c2, s0 * s1 * c2 - c0 * s2,
           -s1, c1 * s2, c1 * c2);
  Vec3 corners[8];
  for (i32 i = 0; i < 8; ++i) {
    Vec3_MulMat3(BoxCorner(box, i), &corners[i], r);
    Vec3_Add(&corners[i], position);
  }
  R_ColorCombine(kCombineConstant);
  R_AlphaCombine(kCombineConstant);
  R_BlendMode(kBlendAlpha);
  for (const auto& face : kBoxFaces) {
    // Clipping and projection overwrite the shared buffers and the count, so both are set again
    // for each face.
    for (i32 k = 0; k < 4; ++k) gVertexBuffer[k] = ViewVertex(corners[face[k]], 0.0f, 0.0f, kBoxLine);
    gPolyVertCount = 4;
    if (!Poly_ClipProject()) continue;
    R_ConstantColor(kBoxLine);
    // The outline follows the clipped polygon, which may have more or fewer than four vertices;
    // the modulo closes the loop.
    for (i32 k = 0; k < gPolyVertCount; ++k)
      R_DrawLine(&gPolyVerts[k], &gPolyVerts[(k + 1) % gPolyVertCount]);
    R_ConstantColor(kBoxFill);
    for (i32 k = 0; k < gPolyVertCount; ++k) gPolyVerts[k].colour = kBoxFill;
    R_DrawPoly();
  }
  // The colour combine stays on the constant, so a later draw has to set its own.
  R_AlphaCombine(kCombineTexture);
  R_BlendMode(kBlendOpaque);
}

void Draw_ThickLine3D(const Vec3 ends[2], const f32 uPair[2], f32 width, u32 colour) {
  // The ends go into gClipBuffer because Line_ClipProject edits gPolyVerts in place, leaving
  // gVertexBuffer free for the widened quad.
  for (i32 i = 0; i < 2; ++i) gClipBuffer[i] = ViewVertex(ends[i], uPair[i], 0.0f, colour);
  gPolyVerts = gClipBuffer;
  gPolyVertCount = 2;
  if (!Line_ClipProject()) return;
  const ScreenVertex e[2] = {gClipBuffer[0], gClipBuffer[1]};
  const f32 dx = e[1].x - e[0].x, dy = e[1].y - e[0].y;
  const f32 len = std::sqrt(dx * dx + dy * dy);
  // A segment seen end-on has no direction to widen across.
  if (!(len > 0.0f)) return;
  const f32 ux = dx / len, uy = dy / len;
  const f32 s = gTexCoordScale;
  const i32 endOf[4] = {0, 0, 1, 1};
  const f32 side[4] = {1.0f, -1.0f, -1.0f, 1.0f};
  const f32 vOf[4] = {0.1f * s, 0.9f * s, 0.9f * s, 0.1f * s};
  for (i32 k = 0; k < 4; ++k) {
    const ScreenVertex& end = e[endOf[k]];
    // This is the offset to one side of the line. Width 2 at depth 500 has q 0.002 and gives 4
    // pixels each way, a band 8 pixels across that narrows with distance.
    const f32 w = width * 1000.0f * end.q * side[k];
    ScreenVertex& out = gVertexBuffer[k];
    out = end;
    out.x = end.x + w * uy;
    out.y = end.y - w * ux;
    // Projection already multiplied u by q, but v is newly chosen here and needs the same factor.
    out.v = vOf[k] * end.q;
    out.colour = colour;
  }
  DrawCurrentQuad();
}

void Draw_SpellStrip(const Vec3& position, const Rot3& angles, f32 length, const f32 uPair[2],
                     const f32 widths[2], u32 colour) {
  // Widths are halved because the ribbon lies evenly about its axis; u runs along the length and v
  // across it.
  const f32 s = gTexCoordScale, h0 = widths[0] * 0.5f, h1 = widths[1] * 0.5f;
  gVertexBuffer[0] = StripPoint({0.0f, h0, 0.0f}, position, angles, uPair[0], 0.0f, colour);
  gVertexBuffer[1] = StripPoint({0.0f, -h0, 0.0f}, position, angles, uPair[0], s, colour);
  gVertexBuffer[2] = StripPoint({length, -h1, 0.0f}, position, angles, uPair[1], s, colour);
  gVertexBuffer[3] = StripPoint({length, h1, 0.0f}, position, angles, uPair[1], 0.0f, colour);
  DrawClipped(4);
}

void Draw_SpellStripLong(const Vec3& position, const Rot3& angles, f32 length, const f32 uPair[2],
                         const f32 widths[2], u32 colour) {
  const f32 s = gTexCoordScale, h0 = widths[0] * 0.5f, h1 = widths[1] * 0.5f;
  // All five points are kept in locals because each DrawClipped call overwrites the shared buffers
  // that the next triangle would need.
  const ScreenVertex start0 = StripPoint({0.0f, h0, 0.0f}, position, angles, uPair[0], 0.0f, colour);
  const ScreenVertex start1 = StripPoint({0.0f, -h0, 0.0f}, position, angles, uPair[0], s, colour);
  const ScreenVertex axis =
      StripPoint({length, 0.0f, 0.0f}, position, angles, uPair[1], 0.5f * s, colour);
  const ScreenVertex far1 = StripPoint({length, -h1, 0.0f}, position, angles, uPair[1], s, colour);
  const ScreenVertex far0 = StripPoint({length, h1, 0.0f}, position, angles, uPair[1], 0.0f, colour);
  // The three triangles share one winding, so the back-face test keeps or drops them together.
  // When widths[0] is 0 the first has no area and the other two still form the ribbon.
  const ScreenVertex tris[3][3] = {{start0, start1, axis}, {start1, far1, axis}, {far0, start0, axis}};
  for (const auto& t : tris) {
    for (i32 k = 0; k < 3; ++k) gVertexBuffer[k] = t[k];
    DrawClipped(3);
  }
}
