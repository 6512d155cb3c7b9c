// The triangles of a level object's mesh in world space, as the traces and
// the sector movement read them: copies of the corners and of the face
// normal, with every stored index checked, so that nothing a script wrote
// into the mesh or the world arrays can reach outside them.
#pragma once
#include "render/mesh.h"
#include "world/landscape.h"
#include "world/object.h"

constexpr u32 kObjectFrontOnly = 0x400;  // object flag: two-sided parts stay one-sided

struct ObjectFace {
  Vec3 v[3];
  Vec3 normal;
  i32 part, index;  // face id: part x 65536 + index
  bool twoSided;    // its part is two-sided
};

// The checked world arrays of an object's mesh.
struct ObjectMeshView {
  const Mesh* mesh = nullptr;
  const Vec3* pos = nullptr;
  const Vec3* normals = nullptr;
  const MeshPart* parts = nullptr;
};

inline bool ObjectMesh_View(const LevelObject* object, ObjectMeshView* v) {
  const ObjectBlocks* own = Object_Blocks(object);
  const Mesh* mesh = own ? own->mesh : nullptr;
  if (!mesh || mesh->vertexCount <= 0 || mesh->partCount <= 0 || mesh->faceNormalCount <= 0) return false;
  v->mesh = mesh;
  v->pos = Space_Array<const Vec3>(own->positions, u64(mesh->vertexCount));
  v->normals = Space_Array<const Vec3>(own->faceNormals, u64(mesh->faceNormalCount));
  v->parts = Space_Array<const MeshPart>(mesh->parts.a, u64(mesh->partCount));
  return v->pos && v->normals && v->parts;
}

// The corners and normal of one triangle; false for a bad index.
inline bool ObjectMesh_Face(const ObjectMeshView& v, const MeshTri& t, ObjectFace* f) {
  const i32 n = v.mesh->vertexCount;
  if (t.vertex[0] >= n || t.vertex[1] >= n || t.vertex[2] >= n || t.faceNormal < 0 ||
      t.faceNormal >= v.mesh->faceNormalCount)
    return false;
  f->v[0] = v.pos[t.vertex[0]], f->v[1] = v.pos[t.vertex[1]], f->v[2] = v.pos[t.vertex[2]];
  f->normal = v.normals[t.faceNormal];
  return true;
}

// Calls fn(const ObjectFace&) for every face of every part in order; fn
// answers false to stop. Faces with a bad index are left out.
template <class Fn>
void Object_ForEachFace(const LevelObject* object, Fn&& fn) {
  ObjectMeshView v;
  if (!ObjectMesh_View(object, &v)) return;
  ObjectFace f;
  for (i32 p = 0; p < v.mesh->partCount; ++p) {
    const MeshPart& part = v.parts[p];
    if (part.triangleCount <= 0) continue;
    const MeshTri* tris = Space_Array<const MeshTri>(part.triangles.a, u64(part.triangleCount));
    if (!tris) continue;
    f.part = p;
    f.twoSided = (part.flags & kPartTwoSided) != 0;
    for (i32 k = 0; k < part.triangleCount; ++k) {
      if (!ObjectMesh_Face(v, tris[k], &f)) continue;
      f.index = k;
      if (!fn(static_cast<const ObjectFace&>(f))) return;
    }
  }
}

// A landscape object walked by its grid cells (gDevLandscape set).
inline bool Object_IsLandscape(const LevelObject* o) {
  return o->renderType == kRenderLandscape && gDevLandscape != 0 && Landscape_Grid(o);
}

// Calls fn(face, id) for the faces of cell (i, j) of a landscape grid, slot A
// then slot B (none after an empty slot); fn answers false to stop, and so
// does this.
template <class Fn>
bool Landscape_ForCellFaces(const ObjectMeshView& v, const LandscapeGrid& g, i32 i, i32 j, Fn&& fn) {
  if (i < 0 || j < 0 || i >= g.cellsX || j >= g.cellsY) return true;
  const u64 at = u64(g.cells) + 16 * (u64(j) * u64(g.cellsX) + u64(i));
  const LandscapeCell* cell = at <= 0xFFFFFFFFu ? Space_Ptr<const LandscapeCell>(u32(at)) : nullptr;
  if (!cell) return true;
  ObjectFace f{};
  for (i32 slot = 0; slot < 2; ++slot) {
    const u32 face = slot ? cell->faceB : cell->faceA;
    if (!face) break;
    const MeshTri* t = Space_Ptr<const MeshTri>(face);
    if (!t || !ObjectMesh_Face(v, *t, &f)) continue;
    const u32 id = slot ? cell->idB : cell->idA;
    f.part = i32(id >> 16);
    f.index = i32(id & 0xFFFF);
    f.twoSided = f.part < v.mesh->partCount && (v.parts[f.part].flags & kPartTwoSided) != 0;
    if (!fn(static_cast<const ObjectFace&>(f), i32(id))) return false;
  }
  return true;
}
