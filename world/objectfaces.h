// The triangles of a level object's mesh in world space, as the traces and
// the sector movement read them: copies of the corners and of the face
// normal, with every stored index checked, so that nothing a script wrote
// into the mesh or the world arrays can reach outside them.
#pragma once
#include "render/mesh.h"
#include "world/object.h"

constexpr u32 kObjectFrontOnly = 0x400;  // object flag: two-sided parts stay one-sided

struct ObjectFace {
  Vec3 v[3];
  Vec3 normal;
  i32 part, index;  // face id: part x 65536 + index
  bool twoSided;    // its part is two-sided
};

// Calls fn(const ObjectFace&) for every face of every part in order; fn
// answers false to stop. Faces with a bad index are left out.
template <class Fn>
void Object_ForEachFace(const LevelObject* object, Fn&& fn) {
  const ObjectBlocks* own = Object_Blocks(object);
  const Mesh* mesh = own ? own->mesh : nullptr;
  if (!mesh || mesh->vertexCount <= 0 || mesh->partCount <= 0) return;
  const Vec3* pos = Space_Array<const Vec3>(own->positions, u64(mesh->vertexCount));
  const i32 normalCount = mesh->faceNormalCount;
  const Vec3* normals = normalCount > 0 ? Space_Array<const Vec3>(own->faceNormals, u64(normalCount)) : nullptr;
  const MeshPart* parts = Space_Array<const MeshPart>(mesh->parts.a, u64(mesh->partCount));
  if (!pos || !normals || !parts) return;
  ObjectFace f;
  for (i32 p = 0; p < mesh->partCount; ++p) {
    const MeshPart& part = parts[p];
    if (part.triangleCount <= 0) continue;
    const MeshTri* tris = Space_Array<const MeshTri>(part.triangles.a, u64(part.triangleCount));
    if (!tris) continue;
    f.part = p;
    f.twoSided = (part.flags & kPartTwoSided) != 0;
    for (i32 k = 0; k < part.triangleCount; ++k) {
      const MeshTri& t = tris[k];
      if (t.vertex[0] >= mesh->vertexCount || t.vertex[1] >= mesh->vertexCount ||
          t.vertex[2] >= mesh->vertexCount || t.faceNormal < 0 || t.faceNormal >= normalCount)
        continue;
      f.v[0] = pos[t.vertex[0]], f.v[1] = pos[t.vertex[1]], f.v[2] = pos[t.vertex[2]];
      f.normal = normals[t.faceNormal];
      f.index = k;
      if (!fn(static_cast<const ObjectFace&>(f))) return;
    }
  }
}
