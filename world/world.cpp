// Mesh-level drawing: the faces of the visible cells.
#include "world/world.h"

#include "core/containers.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/render.h"
#include "world/levelmesh.h"

#include <algorithm>
#include <vector>

i32 gDevNoVertexColours = 0;
i32 gDevOutlineFaces = 0;

namespace {

// A checked view of count records of size bytes at addr, or null.
template <typename T>
T* SpanOf(u32 addr, u64 count) {
  return count ? Space_Array<T>(addr, count) : nullptr;
}

// The low flag bits that hold per-frame state (drawn, touched, ...).
constexpr u16 kFaceFrameBits = 0x000F;

struct MeshView {
  LevelFace* faces;
  const Vec3* vertices;
  const f32* uvs;  // u, v per coordinate
};

bool MeshView_Get(MeshView* view) {
  view->faces = LevelMesh_Faces();
  view->vertices = LevelMesh_Vertices();
  view->uvs = SpanOf<const f32>(gLevelMesh.uvs.a, u64(gLevelMesh.uvCount) * 2);
  return view->faces && view->vertices;
}

bool Face_IndicesValid(const LevelFace& f) {
  for (int k = 0; k < 3; ++k)
    if (f.vertex[k] >= gLevelMesh.vertexCount) return false;
  return true;
}

// The face's face-index list of one visible cell, or null.
const u32* Cell_FaceList(const LevelCell* cell) {
  return cell && cell->faceCount > 0 ? SpanOf<const u32>(cell->faces.a, u64(cell->faceCount))
                                     : nullptr;
}

// The level's vertices of one pass: the faces of a level share their corners.
PolyCorners gPassCorners;

// The face indices of the visible cells' lists in their order (a face listed
// by two cells comes twice), gathered once a pass so that the drawing and
// the clearing of the frame bits walk the cells only once.
const std::vector<u32>& VisibleFaces() {
  static std::vector<u32> faces;
  faces.clear();
  for (i32 c = 0; c < gVisibleCells.count; ++c) {
    const LevelCell* cell = Space_Ptr<LevelCell>(PtrList_Get(&gVisibleCells, c));
    const u32* list = Cell_FaceList(cell);
    if (!list) continue;
    const i32 n = cell->faceCount;  // the count Cell_FaceList checked
    for (i32 k = 0; k < n; ++k)
      if (list[k] < gLevelMesh.faceCount) faces.push_back(list[k]);
  }
  return faces;
}

// The faces, their corners and the pass's corner records are touched once a
// frame and are out of the cache by then: they are asked for a few faces
// ahead of their use.
constexpr size_t kFaceAhead = 8, kCornersAhead = 4;

template <typename Fn>
void ForEachFace(const MeshView& m, const std::vector<u32>& faces, Fn fn) {
  const size_t n = faces.size();
  const u32 vertexCount = gLevelMesh.vertexCount;
  const PolyCorner* records = gPassCorners.Records();
  for (size_t k = 0; k < n; ++k) {
    if (k + kFaceAhead < n) __builtin_prefetch(&m.faces[faces[k + kFaceAhead]]);
    if (k + kCornersAhead < n) {
      const LevelFace& ahead = m.faces[faces[k + kCornersAhead]];
      for (const u16 v : ahead.vertex)
        if (v < vertexCount) {
          __builtin_prefetch(&m.vertices[v]);
          __builtin_prefetch(&records[v]);
        }
    }
    fn(faces[k]);
  }
}

Vec3 LevelToView(const Vec3& v) { return Mat34_MulPoint(gViewMatrix, v); }

void PassCorners_Begin() { gPassCorners.Begin(std::min<size_t>(gLevelMesh.vertexCount, 0x10000)); }

// Fills the shared vertex buffer with the face in view space from its
// corners' view positions; the scrolling faces move their texture by the
// frame's texture phase.
void Face_ToVertexBuffer(const MeshView& m, const LevelFace& f, const Vec3* const view[3]) {
  f32 du = 0.0f, dv = 0.0f;
  if (f.flags & kFaceScroll) {
    du = f32(f.scrollU) * gTexturePhase;
    dv = f32(f.scrollV) * gTexturePhase;
  }
  for (int k = 0; k < 3; ++k) {
    ScreenVertex& sv = gVertexBuffer[k];
    sv = ScreenVertex{};
    sv.x = view[k]->x;
    sv.y = view[k]->y;
    sv.z = view[k]->z;
    sv.colour = f.colour[k];
    if (m.uvs && f.uv[k] < gLevelMesh.uvCount) {
      sv.u = m.uvs[2 * f.uv[k]] + du;
      sv.v = m.uvs[2 * f.uv[k] + 1] + dv;
    }
  }
  gPolyVerts = gVertexBuffer;
  gPolyVertCount = 3;
}

void Face_Bind(const LevelFace& f) {
  if (f.material == kNoMaterial || i32(f.material) == gBoundMaterial) return;
  if (Material* m = Materials_Get(f.material)) R_SetMaterial(m, f.material, -1);
}

// The plain path: every corner transformed, then clipped and projected.
bool Face_ProjectEachCorner(const MeshView& m, const LevelFace& f) {
  Vec3 view[3];
  for (int k = 0; k < 3; ++k) view[k] = LevelToView(m.vertices[f.vertex[k]]);
  const Vec3* const corners[3] = {&view[0], &view[1], &view[2]};
  Face_ToVertexBuffer(m, f, corners);
  return Poly_ClipProject() != 0;
}

// Transforms, culls, clips and projects the face; true when something of it
// is on screen, as the current polygon. The corners come from the pass, so a
// face culled in front of the near plane never writes its screen vertices.
bool Face_Project(const MeshView& m, const LevelFace& f) {
  gBackfaceCull = (f.flags & kFaceTwoSided) ? 0 : 1;
  if (!gPolySharedCorners) return Face_ProjectEachCorner(m, f);
  const PolyCorner* c[3];
  for (int k = 0; k < 3; ++k)
    c[k] = &gPassCorners.Get(f.vertex[k], [&](u32 i) { return LevelToView(m.vertices[i]); });
  const Vec3* const view[3] = {&c[0]->view, &c[1]->view, &c[2]->view};
  return Poly_ClipProjectCorners(c, 3, [&] { Face_ToVertexBuffer(m, f, view); }) != 0;
}

void Face_Draw(const MeshView& m, const LevelFace& f) {
  if (!Face_Project(m, f)) return;
  Face_Bind(f);
  R_DrawPoly();
}

void Cells_ClearFrameFlags(const MeshView& m, const std::vector<u32>& faces) {
  for (u32 i : faces) m.faces[i].flags &= u16(~kFaceFrameBits);
  gBackfaceCull = 1;
}

// Transparent faces go over the opaque level: blended by their kind, depth
// tested but not written, in the order the cells listed them.
void DrawTransparent(const MeshView& m, const std::vector<u32>& faces) {
  if (faces.empty()) return;
  R_DepthMask(0);
  i32 blend = 0;
  for (u32 i : faces) {
    const LevelFace& f = m.faces[i];
    const i32 want = (f.flags & kFaceBlend2) ? kBlendAdditive : kBlendAlpha;
    if (want != blend) R_BlendMode(blend = want);
    Face_Draw(m, f);
  }
  R_BlendMode(kBlendOpaque);
  R_DepthMask(1);
}

void Face_Outline(i32 combine) {
  R_ColorCombine(kCombineConstant);
  for (i32 k = 0; k < gPolyVertCount; ++k) gPolyVerts[k].z += 10.0f;
  for (i32 k = 0; k < gPolyVertCount; ++k)
    R_DrawLine(&gPolyVerts[k], &gPolyVerts[(k + 1) % gPolyVertCount]);
  R_ColorCombine(combine);
}

}  // namespace

void World_DrawCells() {
  MeshView m;
  if (!MeshView_Get(&m)) return;
  PassCorners_Begin();
  R_ColorCombine(kCombineTextureVertex);
  static std::vector<u32> transparent;
  transparent.clear();
  const std::vector<u32>& faces = VisibleFaces();
  ForEachFace(m, faces, [&](u32 i) {
    LevelFace& f = m.faces[i];
    if (f.flags & kFaceDrawn) return;
    f.flags |= kFaceDrawn;
    if ((f.flags & kFaceHidden) || !Face_IndicesValid(f)) return;
    if (f.flags & kFaceTransparent) {
      transparent.push_back(i);
      return;
    }
    Face_Draw(m, f);
  });
  DrawTransparent(m, transparent);
  Cells_ClearFrameFlags(m, faces);
}

void World_DrawCellsEditor() {
  MeshView m;
  if (!MeshView_Get(&m)) return;
  PassCorners_Begin();
  const i32 combine = gDevNoVertexColours ? kCombineTexture : kCombineTextureVertex;
  R_ColorCombine(combine);
  const std::vector<u32>& faces = VisibleFaces();
  ForEachFace(m, faces, [&](u32 i) {
    LevelFace& f = m.faces[i];
    if (f.flags & kFaceDrawn) return;
    f.flags |= kFaceDrawn;
    if (!Face_IndicesValid(f)) return;
    R_ConstantColor((f.flags & kFaceTouched) ? 0xFF00FF00u : 0xFF000000u);
    if (!Face_Project(m, f)) return;
    Face_Bind(f);
    R_DrawPoly();
    if (gDevOutlineFaces) Face_Outline(combine);
  });
  Cells_ClearFrameFlags(m, faces);
}
