// Vertex-animated model drawing: one frame's vertices placed in the world in
// the model's scratch frame, every face taken to view space, clipped and
// drawn with one vertex colour.
#include "actors/actor.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/render.h"

#include <algorithm>

namespace {

// The defaults give opaque white, natural size and the projected depth; a caller overrides only
// what differs.
struct DrawStyle {
  u32 colour = 0xFFFFFFFF;
  f32 scale = 1.0f;
  bool fixedDepth = false;
  f32 depth = 0.0f;
};

// Roll is applied to a vertex first, then pitch, then yaw. With pitch and roll 0, (1, 0, 0) goes
// to (cos yaw, sin yaw, 0); a positive pitch tips that axis downwards through the -sp term.
Mat3 RotationOf(const Rot3& r) {
  const f32 cy = Math_Cos(r.yaw), sy = Math_Sin(r.yaw);
  const f32 cp = Math_Cos(r.pitch), sp = Math_Sin(r.pitch);
  const f32 cr = Math_Cos(r.roll), sr = Math_Sin(r.roll);
  return Mat3{{cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr,  //
               sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr,  //
               -sp, cp * sr, cp * cr}};
}

void BindMaterial(u32 index) {
  Material* m = Materials_Get(i32(index));
  if (i32(index) != gBoundMaterial) R_SetMaterial(m, i32(index), -1);
  // Set even when the material was already bound, as other drawing may have changed it. A missing
  // material culls back faces.
  gBackfaceCull = m && (m->flags & kMatTwoSided) ? 0 : 1;
}

void ToView(const Vec3& p, const f32* uv, u32 colour, ScreenVertex* out) {
  const Vec3 v = Mat34_MulPoint(gViewMatrix, p);
  out->x = v.x;
  out->y = v.y;
  out->z = v.z;
  out->colour = colour;
  out->u = uv[0];
  out->v = uv[1];
  out->q = 1.0f;
}

void DrawFrame(const Model* model, i32 frame, const Vec3& position, const Rot3& rotation, const DrawStyle& style) {
  if (!model || model->kind != 0 || model->frameCount == 0 || model->vertexCount == 0) return;
  // An out-of-range frame shows the nearest end: with 10 frames, 12 becomes 9 and -1 becomes 0.
  // The zero-count return above keeps the clamp's bounds in order.
  frame = std::clamp(frame, 0, i32(model->frameCount) - 1);
  const u32 n = model->vertexCount;
  // Frames follow one another at 12 bytes a vertex: with 100 vertices, frame 3 starts 3600 bytes
  // in.
  const Vec3* from = Space_Array<Vec3>(model->frames + u32(frame) * n * 12, n);
  // Scratch space owned by the model; the next draw of the same model overwrites it.
  Vec3* world = Space_Array<Vec3>(model->vertexBlock, n);
  const f32* uvs = Space_Array<f32>(model->uvs, u64(model->uvCount) * 2);
  const bool perFace = model->material == kModelFaceMaterials;
  const u8* faces = static_cast<const u8*>(Space_SpanN(model->faces, model->faceCount, perFace ? 16 : 12));
  if (!from || !world || !uvs || !faces) return;

  const Mat3 r = RotationOf(rotation);
  const f32* m = r.m;
  // Faces share vertices, so each vertex is placed in the world once, before the face loop.
  for (u32 i = 0; i < n; ++i) {
    const Vec3 v = from[i];
    world[i] = {(m[0] * v.x + m[1] * v.y + m[2] * v.z) * style.scale + position.x,
                (m[3] * v.x + m[4] * v.y + m[5] * v.z) * style.scale + position.y,
                (m[6] * v.x + m[7] * v.y + m[8] * v.z) * style.scale + position.z};
  }
  if (!perFace) BindMaterial(model->material);
  // The short record has no material field, so face->material may be read only when perFace is
  // set.
  const u32 stride = perFace ? 16 : 12;
  for (u32 f = 0; f < model->faceCount; ++f) {
    // Indices were checked against the counts when the model was made.
    const ModelFaceTextured* face = reinterpret_cast<const ModelFaceTextured*>(faces + u64(f) * stride);
    for (u32 k = 0; k < 3; ++k)
      ToView(world[face->vertex[k]], uvs + 2 * face->uv[k], style.colour, &gVertexBuffer[k]);
    gPolyVertCount = 3;
    // Clipping can drop the face or change its vertex count, which is why the depth loop below
    // runs to gPolyVertCount and not to 3.
    if (!Poly_ClipProject()) continue;
    if (perFace && i32(face->material) != gBoundMaterial) BindMaterial(face->material);
    if (style.fixedDepth)
      for (i32 i = 0; i < gPolyVertCount; ++i) gPolyVerts[i].depth = style.depth;
    R_DrawPoly();
  }
}

u32 PulseColour(u32 base) {
  // The factor is 1/765, so b is the mean brightness from 0 to 1. Darker colours get a larger
  // boost to keep the pulse visible: grey 128 has b near 0.5, so at a pulse of 1.0 it is scaled by
  // 1.25 to 160.
  const f32 b = f32((base & 0xFF) + ((base >> 8) & 0xFF) + ((base >> 16) & 0xFF)) * 0.0013071896f;
  const f32 k = gPulseValue + (b < 0.2f ? 0.5f : b < 0.8f ? 0.25f : 0.0f);
  u32 out = 0xFF000000u;
  for (u32 shift = 0; shift < 24; shift += 8)
    out |= u32(std::clamp(i32(f32((base >> shift) & 0xFF) * k), 0, 255)) << shift;
  return out;
}

}  // namespace

void Actor_DrawModel(const ActorRecord* r) {
  const AnimEntry* e = r ? Group_Entry(Group_At(r->group), r->animEntry) : nullptr;
  const Model* model = e ? Space_Ptr<Model>(e->model) : nullptr;
  if (!model || model->kind != 0) return;
  R_ColorCombine(kCombineTextureVertex);
  DrawStyle style;
  if (r->dying == 1) {
    // A zero timer length is a fade already over.
    const f32 a = r->timer < 0.0f || !(r->timerLength > 0.0f) ? 0.0f : r->timer * 255.0f / r->timerLength;
    // Only alpha is carried: 0.5 left of 2.0 gives 63.75, cut to 63.
    style.colour = u32(std::clamp(i32(a), 0, 255)) << 24;
    R_AlphaCombine(kCombineVertex);
    R_BlendMode(kBlendAlpha);
    // Blending is set once, then the function pointer is swapped for its null variant, so that
    // calls made while drawing cannot undo the fade. The test keeps a pointer saved earlier from
    // being overwritten by the null one.
    if (!gSavedBlendMode) gSavedBlendMode = R_BlendMode;
    R_BlendMode = R_NullOf(R_BlendMode);
  } else if (r->flags & ActorFlag_Pulse) {
    style.colour = PulseColour(r->flags & ActorFlag_Colour ? r->colour : 0xFFFFFFFF);
  } else if (r->flags & ActorFlag_Colour) {
    style.colour = r->colour;
  }
  DrawFrame(model, r->frame, r->position, r->rotation, style);
  // Must follow the draw; without it, later blend changes would have no effect.
  if (gSavedBlendMode) {
    R_BlendMode = gSavedBlendMode;
    gSavedBlendMode = nullptr;
  }
  R_AlphaCombine(kCombineTexture);
}

// Sets no combine or blend mode, so the caller's render state applies.
void Model_Draw(const Model* model, i32 frame, const Vec3* position, const Rot3* rotation) {
  if (position && rotation) DrawFrame(model, frame, *position, *rotation, DrawStyle{});
}

void Model_DrawEx(const Model* model, i32 frame, const Vec3* position, const Rot3* rotation, f32 scale,
                  u32 colour) {
  DrawStyle style;
  style.scale = scale;
  style.colour = colour;
  if (position && rotation) DrawFrame(model, frame, *position, *rotation, style);
}

// The last argument is a depth, not a size: it replaces the projected depth of each vertex, and
// the scale stays 1.
void Model_DrawScaled(const Model* model, i32 frame, const Vec3* position, const Rot3* rotation, f32 depth) {
  DrawStyle style;
  style.fixedDepth = true;
  style.depth = depth;
  if (position && rotation) DrawFrame(model, frame, *position, *rotation, style);
}
