// Mesh drawing: the part loops with their back-face tests, deferral of the
// blended parts and the end-of-frame flush, sky and ghost drawing.
#include "render/mesh.h"

#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"

#include <algorithm>
#include <cmath>

// Turns the parts of mesh instances into polygons for the back end, by one of two face loops. One
// clips world positions against the frustum and then projects them; the other takes corners to
// view space and leaves the rest to the polygon clipper. Both read the arrays through a PartView
// and hand over one face at a time in global vertex buffers, so a face must be drawn before the
// next is filled. Parts put aside are replayed by setting instance->part again. The list must be
// set up before instances are drawn and flushed each frame, since the flush also empties it.
RecordArray gDeferredParts;
i32 gDeferredFrontCount = 0;
i32 gDrawTextured = 1;

bool Mesh_InitDeferred() {
  gDeferredFrontCount = 0;
  return RecordArray_Init(&gDeferredParts, sizeof(DeferredPart), 10, 10) != 0;
}

void Mesh_FreeDeferred() {
  RecordArray_Free(&gDeferredParts);
  gDeferredFrontCount = 0;
}

namespace {

constexpr u32 kWhite = 0xFFFFFFFF;

// Gives null for a count of zero or less, so callers can test the pointer alone before they loop.
template <typename T>
T* Span(Addr32<T> a, i64 count) {
  return count > 0 ? Space_Array<T>(a.a, u64(count)) : nullptr;
}

// The arrays of one instance and its current part, resolved once per draw.
// An array that is given but does not hold its count makes the view unusable.
struct PartView {
  Mesh* mesh = nullptr;
  MeshPart* part = nullptr;
  const Vec3* positions = nullptr;
  const Vec3* faceNormals = nullptr;
  const f32* uvs = nullptr;
  const u32* colours = nullptr;
  const MeshTri* tris = nullptr;
  const MeshQuad* quads = nullptr;
  i32 vertexCount = 0, faceNormalCount = 0, uvCount = 0, cornerCount = 0;
  i32 triCount = 0, quadCount = 0;
};

// A missing or empty array counts as success with a null result; only an array that is given but
// cannot be resolved fails. Users of the optional arrays therefore have to test for null
// themselves.
template <typename T>
bool Resolve(Addr32<T> a, i64 count, const T** out) {
  *out = Span(a, count);
  return !a || count <= 0 || *out;
}

bool View(MeshInstance* inst, PartView* v) {
  if (!inst) return false;
  v->mesh = inst->mesh.get();
  v->part = inst->part.get();
  if (!v->mesh || !v->part) return false;
  const Mesh& m = *v->mesh;
  v->vertexCount = m.vertexCount;
  v->faceNormalCount = m.faceNormalCount;
  v->uvCount = m.uvCount;
  v->cornerCount = m.cornerCount;
  v->triCount = v->part->triangleCount;
  v->quadCount = v->part->quadCount;
  // Positions are the one array a draw cannot do without, hence the extra test. Texture
  // coordinates are counted as two floats per index, in 64 bits so that the doubling cannot
  // overflow.
  return Resolve(inst->positions, m.vertexCount, &v->positions) && v->positions &&
         Resolve(inst->faceNormals, m.faceNormalCount, &v->faceNormals) &&
         Resolve(Addr32<f32>(inst->uvs.a), i64(m.uvCount) * 2, &v->uvs) &&
         Resolve(inst->cornerColours, m.cornerCount, &v->colours) &&
         Resolve(v->part->triangles, v->triCount, &v->tris) &&
         Resolve(v->part->quads, v->quadCount, &v->quads);
}

// How the corners of a face are filled.
struct CornerRule {
  bool colours = true;      // instance colours (white without them)
  bool uvByCorner = false;  // texture coordinates indexed by corner (ghost)
  f32 du = 0.0f, dv = 0.0f; // scroll offsets
};

// A bad vertex or colour index refuses the whole face, while a bad texture index only gives
// coordinates of 0, 0. The colour index is not looked at when the rule or the instance has no
// colours.
bool FillCorner(const PartView& v, u16 vertex, u16 uv, u16 corner, const CornerRule& rule,
                ScreenVertex* out) {
  if (vertex >= v.vertexCount) return false;
  const Vec3& p = v.positions[vertex];
  out->x = p.x, out->y = p.y, out->z = p.z;
  const u16 uvIndex = rule.uvByCorner ? corner : uv;
  const i32 uvLimit = rule.uvByCorner ? v.cornerCount : v.uvCount;
  if (v.uvs && uvIndex < uvLimit) {
    out->u = v.uvs[2 * uvIndex] + rule.du;
    out->v = v.uvs[2 * uvIndex + 1] + rule.dv;
  } else {
    out->u = out->v = 0.0f;
  }
  out->colour = kWhite;
  if (rule.colours && v.colours) {
    if (corner >= v.cornerCount) return false;
    out->colour = v.colours[corner];
  }
  out->q = 1.0f;
  return true;
}

template <typename Face>
bool FillFace(const PartView& v, const Face& f, i32 corners, const CornerRule& rule) {
  for (i32 i = 0; i < corners; ++i) {
    // The buffer is reused by every face, so fields that FillCorner does not set must not keep
    // values from the last one.
    gVertexBuffer[i] = ScreenVertex{};
    if (!FillCorner(v, f.vertex[i], f.uv[i], f.corner[i], rule, &gVertexBuffer[i])) return false;
  }
  // Set only after all corners have passed; a refused face leaves the old count, so callers must
  // not go on to clip it.
  gPolyVertCount = corners;
  return true;
}

// True when the face turns its back to the camera.
template <typename Face>
bool FacesAway(const PartView& v, const Face& f, bool storedNormals) {
  // The vertex indices are used unchecked here, so CornersValid must have accepted the face first.
  const Vec3& p = v.positions[f.vertex[0]];
  Vec3 n;
  // A negative or too large normal index is not an error: the normal is then worked out from the
  // first three vertices, and their winding decides which side is the front.
  if (storedNormals && v.faceNormals && f.faceNormal >= 0 && f.faceNormal < v.faceNormalCount) {
    n = v.faceNormals[f.faceNormal];
  } else {
    Vec3 a, b;
    Vec3_Sub(v.positions[f.vertex[1]], &a, p);
    Vec3_Sub(v.positions[f.vertex[2]], &b, p);
    n = Vec3_Cross(a, b);
  }
  Vec3 rel;
  Vec3_Sub(p, &rel, gCamera.position);
  // Any point of the face's plane will do for this test. With the camera at the origin and p = (0,
  // 0, 5), a normal of (0, 0, -1) gives -5 and the face is kept, while (0, 0, 1) gives 5 and it is
  // dropped. A face seen exactly edge-on gives 0 and is kept.
  return Vec3_Dot(rel, n) > 0.0f;
}

template <typename Face>
bool CornersValid(const PartView& v, const Face& f, i32 corners) {
  for (i32 i = 0; i < corners; ++i)
    if (f.vertex[i] >= v.vertexCount) return false;
  return true;
}

// Overwrites the position in place, so it may run only once on each filled vertex.
void ToView(ScreenVertex* s) {
  const Vec3 p = Mat34_MulPoint(gViewMatrix, {s->x, s->y, s->z});
  s->x = p.x;
  s->y = p.y;
  s->z = p.z;
}

// Projects the current polygon, which the frustum has already clipped.
bool ProjectClipped() {
  for (i32 i = 0; i < gPolyVertCount; ++i) {
    ScreenVertex& s = gPolyVerts[i];
    ToView(&s);
    // Written as a negated test so that a NaN is refused as well as zero and negative depths. One
    // such vertex drops the whole polygon, as the division below needs a positive z.
    if (!(s.z > 0.0f)) return false;
    const f32 q = 1.0f / s.z;
    // For example, a focal length of 300, a centre of 320, x = 2 and z = 4 give q = 0.25 and a
    // screen x of 300 * 2 * 0.25 + 320 = 470.
    s.x = gFocalLength * s.x * q + gScreenCenterX;
    s.y = gFocalLength * s.y * q + gScreenCenterY;
    s.q = q;
    // u/z, v/z and 1/z change linearly across the screen while u and v do not, so the coordinates
    // are stored multiplied by q for perspective-correct texturing.
    s.u *= q;
    s.v *= q;
    s.depth = Poly_DepthValue(q);
  }
  return true;
}

// The frustum face loop shared by the part drawing variants.
void DrawFrustumFaces(const PartView& v, bool storedNormals, const CornerRule& rule) {
  for (i32 i = 0; i < v.triCount; ++i) {
    const MeshTri& t = v.tris[i];
    // This check comes first because FacesAway reads the positions without one. Culling comes
    // before filling and clipping, so faces turned away cost little.
    if (!CornersValid(v, t, 3)) continue;
    if (gBackfaceCull && FacesAway(v, t, storedNormals)) continue;
    if (!FillFace(v, t, 3, rule)) continue;
    if (!Clip_PolyToFrustumB()) continue;
    if (ProjectClipped()) R_DrawPoly();
  }
}

// The instance's vertices of one part pass, shared by its faces.
PolyCorners gPartCorners;

// Has to run before each pass: vertex numbers repeat from one instance to the next, and corners
// kept from another instance would give wrong positions. The lower bound keeps a negative count
// from turning into a huge size.
void PartCorners_Begin(const PartView& v) { gPartCorners.Begin(size_t(std::max(v.vertexCount, 0))); }

// View transform, then the clipper's own near, back-face and screen stages.
// The corners come from the part pass (PartCorners_Begin) unless the plain
// path is asked for.
template <typename Face>
bool ClipProjectFace(const PartView& v, const Face& f, i32 corners, const CornerRule& rule) {
  if (!CornersValid(v, f, corners)) return false;
  // The plain path transforms every corner of every face anew, where the shared path below keeps
  // view positions by vertex number.
  if (!gPolySharedCorners) {
    if (!FillFace(v, f, corners, rule)) return false;
    for (i32 i = 0; i < corners; ++i) ToView(&gVertexBuffer[i]);
    return Poly_ClipProject() != 0;
  }
  // FillFace's own refusal, before anything is drawn.
  if (rule.colours && v.colours)
    for (i32 i = 0; i < corners; ++i)
      if (f.corner[i] >= v.cornerCount) return false;
  const PolyCorner* c[4];
  for (i32 i = 0; i < corners; ++i)
    c[i] = &gPartCorners.Get(f.vertex[i], [&](u32 k) { return Mat34_MulPoint(gViewMatrix, v.positions[k]); });
  // The callback ignores FillFace's answer, which is why vertex and colour indices are checked
  // beforehand. FillFace writes world positions, so the view positions must be copied over them
  // afterwards.
  return Poly_ClipProjectCorners(c, corners, [&] {
           FillFace(v, f, corners, rule);
           for (i32 i = 0; i < corners; ++i) {
             gVertexBuffer[i].x = c[i]->view.x;
             gVertexBuffer[i].y = c[i]->view.y;
             gVertexBuffer[i].z = c[i]->view.z;
           }
         }) != 0;
}

void DrawClipProjectFaces(const PartView& v, const CornerRule& rule) {
  PartCorners_Begin(v);
  for (i32 i = 0; i < v.triCount; ++i)
    if (ClipProjectFace(v, v.tris[i], 3, rule)) R_DrawPoly();
}

void BindPart(const MeshPart& part) {
  if (gDrawTextured) {
    R_ColorCombine(kCombineTextureVertex);
    R_AlphaCombine(kCombineTextureVertex);
    // Neighbouring parts often share a material, and binding it again is skipped. The -1 asks for
    // no fixed detail level.
    if (gBoundMaterial != part.material)
      R_SetMaterial(Materials_Get(part.material), part.material, -1);
  } else {
    R_ColorCombine(kCombineVertex);
    R_AlphaCombine(kCombineVertex);
  }
}

void DrawFacesBy(MeshInstance* instance, bool storedNormals, bool colours) {
  PartView v;
  if (!View(instance, &v)) return;
  CornerRule rule;
  rule.colours = colours;
  DrawFrustumFaces(v, storedNormals, rule);
}

void DrawPartAt(MeshInstance* instance, MeshPart* part) {
  instance->part = Addr32<MeshPart>::Of(part);
  Mesh_DrawPart(instance);
}

}  // namespace

// These two stand in when an array is missing: without colours the faces are drawn white, and
// without face normals they keep their colours and are culled by their edges.
void Mesh_DrawFacesByNormal(MeshInstance* instance) { DrawFacesBy(instance, true, false); }
void Mesh_DrawFacesByEdges(MeshInstance* instance) { DrawFacesBy(instance, false, true); }

namespace {

// Binds the part and sets its back-face test; false when the part has no
// colours and went to the white face loop instead.
bool BeginLitPart(MeshInstance* instance, PartView* v) {
  if (!View(instance, v)) return false;
  BindPart(*v->part);
  // Must be set before the white loop below, which reads it too. The value outlasts this part, so
  // the instance and flush loops set it back to 1 when they finish.
  gBackfaceCull = (v->part->flags & kPartTwoSided) ? 0 : 1;
  if (v->colours) return true;
  Mesh_DrawFacesByNormal(instance);
  return false;
}

}  // namespace

void Mesh_DrawPart(MeshInstance* instance) {
  PartView v;
  if (!BeginLitPart(instance, &v)) return;
  if (!v.faceNormals) return Mesh_DrawFacesByEdges(instance);
  CornerRule rule;
  if (v.part->flags & kPartScroll) {
    // The speeds are signed and count in 1/256 of a coordinate unit per unit of phase: a scrollU
    // of 64 at phase 2 moves u by 64 * 2 / 256 = 0.5.
    rule.du = f32(v.part->scrollU) * gTexturePhase * (1.0f / 256.0f);
    rule.dv = f32(v.part->scrollV) * gTexturePhase * (1.0f / 256.0f);
  }
  DrawFrustumFaces(v, true, rule);
}

void Mesh_DrawPartVertexLit(MeshInstance* instance) {
  PartView v;
  if (BeginLitPart(instance, &v)) DrawClipProjectFaces(v, CornerRule{});
}

// Binds no material and leaves the combine, blend and culling state as the caller set it, which
// Mesh_DrawGhost relies on.
void Mesh_DrawPartRaw(MeshInstance* instance) {
  PartView v;
  if (!View(instance, &v)) return;
  if (!v.colours) return Mesh_DrawFacesByNormal(instance);
  CornerRule rule;
  rule.uvByCorner = true;
  DrawClipProjectFaces(v, rule);
}

void Mesh_DrawPartFrustumClip(MeshInstance* instance) {
  const MeshPart* part = instance ? instance->part.get() : nullptr;
  if (!part) return;
  const Material* m = Materials_Get(part->material);
  const i32 clamp = m && (m->flags & kMatClamp) ? 1 : 0;
  // The back end is called only when the mode changes, so gTexClampState has to be kept in step
  // with every R_TexClamp call. A missing material counts as wrapping.
  if (gTexClampState != clamp) {
    R_TexClamp(clamp);
    gTexClampState = clamp;
  }
  Mesh_DrawPart(instance);
}

void Mesh_DrawSky(MeshInstance* instance, f32 depth) {
  PartView v;
  if (!View(instance, &v)) return;
  BindPart(*v.part);
  const CornerRule rule;
  PartCorners_Begin(v);
  auto draw = [&](const auto& face, i32 corners) {
    // This back-face test is made whatever gBackfaceCull and the part's flags say.
    if (!CornersValid(v, face, corners) || FacesAway(v, face, true)) return;
    if (!ClipProjectFace(v, face, corners, rule)) return;
    // Replaces the depth of each vertex the clipper produced, so it must come after clipping and
    // before the draw. The whole sky then lies at one depth.
    for (i32 k = 0; k < gPolyVertCount; ++k) gPolyVerts[k].depth = depth;
    R_DrawPoly();
  };
  // Triangles and quads are both drawn here, while the other face loops of this code take
  // triangles only.
  for (i32 i = 0; i < v.triCount; ++i) draw(v.tris[i], 3);
  for (i32 i = 0; i < v.quadCount; ++i) draw(v.quads[i], 4);
}

void Mesh_DrawGhost(MeshInstance* instance) {
  Mesh* mesh = instance ? instance->mesh.get() : nullptr;
  if (!mesh) return;
  const i32 corners = mesh->cornerCount;
  const Vec3* normals = Span(instance->cornerNormals, corners);
  MeshPart* parts = Span(mesh->parts, mesh->partCount);
  if (!normals || !parts) return;
  // Eight bytes per corner hold one u and one v float.
  const u32 temp = Space_AllocArray(u64(corners), 8, kSpaceMeshArray);
  f32* uv = Space_Array<f32>(temp, u64(corners) * 2);
  if (!uv) return;
  // The view direction reflected about each corner normal: a reflection map
  // that drifts with the texture phase.
  const f32* r = gCamera.matrix.m;
  const Vec3 d{r[0], r[3], r[6]};
  const f32 half = gTexCoordScale * 0.5f, drift = gTexturePhase * 10.0f;
  for (i32 i = 0; i < corners; ++i) {
    const Vec3& n = normals[i];
    const f32 k = 2.0f * Vec3_Dot(d, n);
    // This is 2(d.n)n - d, with x and z taken as texture coordinates. For unit vectors each lies
    // in -1..1, so adding 1 and multiplying by half the scale gives 0..gTexCoordScale. With d = n
    // = (1, 0, 0), k is 2, so u is the full scale and v half of it, before the drift.
    uv[2 * i] = (k * n.x - d.x + 1.0f) * half + drift;
    uv[2 * i + 1] = (k * n.z - d.z + 1.0f) * half + drift;
  }
  // Set once for all parts, since Mesh_DrawPartRaw changes none of it. Depth writes are off so
  // that the glow does not hide what is drawn behind it later.
  R_ColorCombine(kCombineTexture);
  R_AlphaCombine(kCombineTexture);
  R_BlendMode(kBlendAdditive);
  R_DepthMask(0);
  const Addr32<f32> own = instance->uvs;
  instance->uvs = Addr32<f32>(temp);
  for (i32 i = 0; i < mesh->partCount; ++i) {
    instance->part = Addr32<MeshPart>::Of(&parts[i]);
    Mesh_DrawPartRaw(instance);
  }
  R_DepthMask(1);
  // The instance's own coordinates go back before the block is freed, or it would be left pointing
  // at freed memory.
  instance->uvs = own;
  Space_Free(temp);
}

void Mesh_DrawInstance(MeshInstance* instance) {
  Mesh* mesh = instance ? instance->mesh.get() : nullptr;
  MeshPart* parts = mesh ? Span(mesh->parts, mesh->partCount) : nullptr;
  if (!parts) return;
  // The list keeps addresses and not copies, so the instance, its arrays and its parts must stay
  // in place and unchanged until the flush.
  const Addr32<MeshInstance> self = Addr32<MeshInstance>::Of(instance);
  for (i32 i = 0; i < mesh->partCount; ++i) {
    MeshPart* part = &parts[i];
    const DeferredPart entry{self, Addr32<MeshPart>::Of(part)};
    // Tested first, so a part flagged both additive and blended goes to the end group, even if it
    // is also cut-out.
    if (part->flags & kPartAdditive) {
      RecordArray_Append(&gDeferredParts, &entry);
    } else if ((part->flags & kPartBlended) && !(part->flags & kPartCutOut)) {
      // The front group stays at the start: its first successor moves to the end.
      if (RecordArray_Append(&gDeferredParts, &entry) < 0) continue;
      // With a front count of 2 and a list a, b, x, y, appending n gives a, b, x, y, n, and the
      // swap makes it a, b, n, y, x with a count of 3. Blended parts keep their order; only
      // additive ones move. With no additive parts both pointers name the new entry and the copies
      // change nothing.
      auto* front = RecordArray_Get<DeferredPart>(&gDeferredParts, gDeferredFrontCount);
      auto* last = RecordArray_Get<DeferredPart>(&gDeferredParts, gDeferredParts.count - 1);
      *last = *front;
      *front = entry;
      ++gDeferredFrontCount;
    } else {
      DrawPartAt(instance, part);
    }
  }
  // The last part may have been two-sided and left culling off.
  gBackfaceCull = 1;
}

namespace {

void FlushRange(i32 from, i32 to) {
  for (i32 i = from; i < to; ++i) {
    const auto* e = RecordArray_Get<DeferredPart>(&gDeferredParts, i);
    MeshInstance* instance = e ? e->instance.get() : nullptr;
    MeshPart* part = e ? e->part.get() : nullptr;
    if (instance && part) DrawPartAt(instance, part);
  }
}

}  // namespace

void Mesh_FlushDeferred() {
  // Earlier drawing may have left another clip frustum in place, and the queued parts come from
  // many instances, so they are all clipped against entry 0.
  if (auto* camera = RecordArray_Get<Frustum>(&gFrustums, 0)) {
    gClipFrustum = camera;
    for (FrustumPlane& p : camera->planes) p.tag = 0;
  }
  const i32 front = gDeferredFrontCount < gDeferredParts.count ? gDeferredFrontCount
                                                               : gDeferredParts.count;
  FlushRange(0, front);
  R_DepthMask(0);
  if (gFogOn) {
    // Fog mixes its colour into each fragment, and additive drawing would add that colour to the
    // picture with every layer. It stays off after the flush, with gFogOn cleared to match, so
    // later drawing that wants fog must turn it on again.
    R_FogEnable(0);
    gFogOn = 0;
  }
  FlushRange(front, gDeferredParts.count);
  R_DepthMask(1);
  // Only the counts are reset, both together because one splits the other; the storage is kept for
  // the next frame.
  gDeferredParts.count = 0;
  gDeferredFrontCount = 0;
  gBackfaceCull = 1;
}

// The z term does not depend on which x, y corner is farthest, so the two largest parts can be
// found apart and then added. The box {-3, 0, 0, 1, 4, 12} gives 9 + 16 = 25 for x and y and 144
// for z, so the radius is the root of 169, 13.
f32 Box_Radius(const f32* box) {
  f32 xy = 0.0f;
  for (f32 x : {box[0], box[3]})
    for (f32 y : {box[1], box[4]}) xy = std::fmax(xy, x * x + y * y);
  return std::sqrt(xy + std::fmax(box[2] * box[2], box[5] * box[5]));
}
