// Mesh building: from level-object records and skinned model pieces, the
// one-block clone, freeing, and the pairing of triangles into quads.
#include "actors/skx.h"
#include "core/maths.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/render.h"
#include "world/nos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Serves as the ceiling for any one array and for a whole cloned mesh, so the sizes below it also
// fit the u32 that Space_Alloc and Space_Span take.
constexpr u64 kMeshMaxBytes = 0x40000000;  // no mesh of the game comes near
// A tolerance on each component, strictly below, used both for texture coordinates and for the
// components of unit normals.
constexpr f32 kMatchEpsilon = 0.0025f;

// Bytes of an array of count records of size bytes, or ~0 for a negative count.
u64 Bytes(i64 count, u64 size) { return count < 0 ? ~0ull : u64(count) * size; }

// Null stands for an empty array as well as for one that cannot be reached, so callers test the
// count separately where empty is allowed. A negative count ends here too: Bytes(-1, 12) is ~0,
// which is above the limit.
template <typename T>
T* SpaceArray(u32 addr, u64 bytes) {
  return bytes == 0 || bytes > kMeshMaxBytes ? nullptr
                                             : static_cast<T*>(Space_Span(addr, u32(bytes)));
}

// A new space block holding a copy of the vector, 0 for an empty one.
template <typename T>
u32 SpaceCopy(const std::vector<T>& v, u32 kind) {
  if (v.empty()) return 0;
  const u32 bytes = u32(v.size() * sizeof(T));
  const u32 a = Space_Alloc(bytes, kind);
  // A failed allocation also answers 0, so a caller that needs to know must check whether its
  // vector was empty.
  if (a) Space_Write(a, v.data(), bytes);
  return a;
}

// Additive wins when a material is both additive and blended, so a part never carries both flags.
// An index without a material gives no flags.
u32 PartFlagsOf(i32 material) {
  const Material* m = Materials_Get(material);
  const u32 f = m ? m->flags : 0;
  u32 flags = 0;
  if (f & kMatTwoSided) flags |= kPartTwoSided;
  if (f & kMatAdditive) flags |= kPartAdditive;
  else if (f & kMatBlended) flags |= kPartBlended;
  if (f & kMatCutOut) flags |= kPartCutOut;
  return flags;
}

// The arrays of a mesh in block order with their byte sizes.
struct ArrayRef {
  // Points at the field inside the mesh header itself, so writing through it changes that mesh;
  // the header must outlive the list.
  u32* addr;
  u64 bytes;
};

// Two lists made from different headers match index by index, which Mesh_Clone and Remap rely on.
// The parts must stay last, because Mesh_Clone takes their size from the back of the list. Corner
// and face normals are stored per frame, so 10 corners over 3 frames take 10 * 3 * 12 = 360 bytes.
std::vector<ArrayRef> ArraysOf(Mesh* m) {
  const i64 frames = m->frameCount;
  return {
      {&m->frames.a, Bytes(frames, u64(u32(m->frameStride)))},
      {&m->frameBoxes.a, Bytes(frames, 24)},
      {&m->cornerVertex.a, Bytes(m->cornerCount, 4)},
      {&m->cornerNormals.a, Bytes(i64(m->cornerCount) * frames, 12)},
      {&m->faceNormals.a, Bytes(i64(m->faceNormalCount) * frames, 12)},
      {&m->uvs.a, Bytes(m->uvCount, 8)},
      {&m->cornerColoursF.a, Bytes(m->cornerColourCount, 16)},
      {&m->cornerColours.a, Bytes(m->cornerColourCount, 4)},
      {&m->parts.a, Bytes(m->partCount, sizeof(MeshPart))},
  };
}

// An instance word that named one of the source's arrays names the copy's.
void Remap(u32* word, const std::vector<ArrayRef>& from, const std::vector<ArrayRef>& to) {
  // A word of zero or one that matches no array is left alone, so an instance array outside the
  // mesh's own keeps its address in the copy.
  for (size_t i = 0; i < from.size(); ++i)
    if (*word && *word == *from[i].addr) {
      *word = *to[i].addr;
      return;
    }
}

}  // namespace

// Sizes every array first, takes one block for header and arrays, then copies them in behind the
// header. The source's arrays may lie in separate blocks, which is how the builders join theirs
// into one. The triangles and quads of the parts are not duplicated: the copied parts name the
// same face blocks as the source's.
Mesh* Mesh_Clone(const Mesh* src) {
  if (!src || src->frameCount < 0 || src->frameStride < 0) return nullptr;
  // The list made from this local header keeps the source's addresses while the copy's fields are
  // overwritten, and Remap needs both sets at the end.
  Mesh header = *src;
  std::vector<ArrayRef> arrays = ArraysOf(&header);
  u64 total = sizeof(Mesh);
  for (const ArrayRef& a : arrays) {
    if (!*a.addr) continue;
    if (a.bytes > kMeshMaxBytes) return nullptr;
    // Rounds up to a multiple of four, 13 bytes becoming 16. The copy loop advances by the same
    // rounding, so the two must change together or the arrays would overrun the block.
    total += (a.bytes + 3) & ~3ull;
  }
  if (total > kMeshMaxBytes) return nullptr;
  const u32 block = Space_Alloc(u32(total), kSpaceMesh);
  u8* out = static_cast<u8*>(Space_Span(block, u32(total)));
  if (!out) return nullptr;
  Mesh* copy = reinterpret_cast<Mesh*>(out);
  *copy = header;
  std::vector<ArrayRef> copyArrays = ArraysOf(copy);
  u32 at = sizeof(Mesh);
  for (size_t i = 0; i < arrays.size(); ++i) {
    u32* dst = copyArrays[i].addr;
    const u64 bytes = arrays[i].bytes;
    const u8* from = *arrays[i].addr ? SpaceArray<u8>(*arrays[i].addr, bytes) : nullptr;
    // A named array with bytes to copy that cannot be reached fails the whole clone; a named array
    // of no bytes merely becomes 0 in the copy.
    if (*arrays[i].addr && bytes && !from) {
      Space_Free(block);
      return nullptr;
    }
    *dst = 0;
    if (!from) continue;
    std::memcpy(out + at, from, size_t(bytes));
    *dst = block + at;
    at += u32((bytes + 3) & ~3ull);
  }
  MeshInstance& inst = copy->instance;
  for (u32* word : {&inst.positions.a, &inst.cornerNormals.a, &inst.faceNormals.a, &inst.uvs.a,
                    &inst.cornerColoursF.a, &inst.cornerColours.a})
    Remap(word, arrays, copyArrays);
  // An instance that named its own mesh must name the clone, not the source.
  if (inst.mesh.a == Space_AddrOf(src)) inst.mesh = Addr32<Mesh>(block);
  const u64 partBytes = arrays.back().bytes;
  // The current part is carried over by its byte offset: with the source's parts at 0x1000, the
  // copy's at 0x2000 and the word at 0x1030, the clone gets 0x2030. A word outside the parts array
  // stays unchanged.
  if (src->parts && inst.part.a >= src->parts.a && inst.part.a - src->parts.a < partBytes)
    inst.part = Addr32<MeshPart>(copy->parts.a + (inst.part.a - src->parts.a));
  return copy;
}

PtrArray gMeshList;

// Expects a mesh whose arrays share its block, as Mesh_Clone lays them out. The faces go first
// because the parts that name them lie inside that block, and the block itself goes last.
void Mesh_Free(Mesh* mesh) {
  if (!mesh) return;
  if (MeshPart* parts = SpaceArray<MeshPart>(mesh->parts.a, Bytes(mesh->partCount, 48))) {
    for (i32 i = 0; i < mesh->partCount; ++i) {
      Space_Free(parts[i].triangles.a);
      Space_Free(parts[i].quads.a);
    }
  }
  const MeshInstance& in = mesh->instance;
  // An instance array is a block of its own only when it differs from the mesh's; an equal address
  // points into the middle of the mesh block and must not be freed by itself. Face normals and
  // texture coordinates are not listed because PointInstance takes them from the mesh and
  // AllocSkinnedCurrent does not replace them.
  const std::pair<u32, u32> current[] = {{in.positions.a, mesh->frames.a},
                                         {in.cornerNormals.a, mesh->cornerNormals.a},
                                         {in.cornerColoursF.a, mesh->cornerColoursF.a},
                                         {in.cornerColours.a, mesh->cornerColours.a}};
  for (auto [own, built] : current)
    if (own && own != built) Space_Free(own);
  Space_Free(Space_AddrOf(mesh));
}

// ---- Triangle pairing --------------------------------------------------------

namespace {

// A null array goes with a count of zero, and the helpers below accept that.
struct PairContext {
  const Vec3* positions;
  i32 vertexCount;
  const f32* uvs;
  i32 uvCount;
};

// Equal indices match even without a table. Different indices match when both are in range and
// both components are close: 0.500 and 0.502 match, 0.500 and 0.503 do not. The table holds the
// mesh's scaled coordinates, so the tolerance applies to those.
bool SameUv(const PairContext& c, u16 a, u16 b) {
  if (a == b) return true;
  if (!c.uvs || a >= c.uvCount || b >= c.uvCount) return false;
  return std::fabs(c.uvs[2 * a] - c.uvs[2 * b]) < kMatchEpsilon &&
         std::fabs(c.uvs[2 * a + 1] - c.uvs[2 * b + 1]) < kMatchEpsilon;
}

// Vertex and corner must be the same index, since a quad keeps only one corner for the merged
// point and with it one normal and one colour. Only the texture coordinate may match by value.
bool SameCorner(const PairContext& c, const MeshTri& t, i32 i, const MeshTri& u, i32 j) {
  return t.vertex[i] == u.vertex[j] && t.corner[i] == u.corner[j] && SameUv(c, t.uv[i], u.uv[j]);
}

// The edge of t (from corner i to i + 1) that u runs the other way, as the
// corner of u opposite it; -1 when they share no such edge.
i32 SharedEdge(const PairContext& c, const MeshTri& t, const MeshTri& u, i32* edge) {
  // For t = (0, 1, 2) and u = (2, 1, 3), with corners and coordinates agreeing, t runs 1 to 2 and
  // u runs 2 to 1. That sets edge to 1 and answers 2, the place of vertex 3 in u. Triangles that
  // run the edge in the same direction do not match, so a pair always agrees in winding.
  for (i32 i = 0; i < 3; ++i)
    for (i32 j = 0; j < 3; ++j)
      if (SameCorner(c, t, i, u, (j + 1) % 3) && SameCorner(c, t, (i + 1) % 3, u, j)) {
        *edge = i;
        return (j + 2) % 3;
      }
  return -1;
}

// Without usable positions the distance is 0, so candidates tie and PairPart takes the first.
f32 Distance(const PairContext& c, u16 a, u16 b) {
  if (!c.positions || a >= c.vertexCount || b >= c.vertexCount) return 0.0f;
  Vec3 d;
  Vec3_Sub(c.positions[a], &d, c.positions[b]);
  return Vec3_Length(d);
}

// The far corner of u goes in between the two ends of the shared edge, which keeps t's winding.
// With t = (0, 1, 2), edge 1 and far vertex 3 the quad is 0, 1, 3, 2. The face normal can come
// from t alone because PairPart pairs only triangles with the same normal index.
MeshQuad MakeQuad(const MeshTri& t, i32 edge, const MeshTri& u, i32 rest) {
  MeshQuad q{};
  q.faceNormal = t.faceNormal;
  i32 n = 0;
  auto put = [&](const MeshTri& f, i32 k) {
    q.vertex[n] = f.vertex[k], q.uv[n] = f.uv[k], q.corner[n] = f.corner[k];
    ++n;
  };
  for (i32 k = 0; k < 3; ++k) {
    put(t, k);
    if (k == edge) put(u, rest);
  }
  return q;
}

// A greedy pass: each triangle not yet taken joins the free neighbour whose far vertex has the
// smallest summed distance to its three vertices. The result depends on triangle order, and the
// cost grows with the square of the count. Quads the part already has are kept in front of the new
// ones.
void PairPart(const PairContext& c, MeshPart* part) {
  const MeshTri* tris = SpaceArray<MeshTri>(part->triangles.a, Bytes(part->triangleCount, 36));
  if (!tris) return;
  const i32 n = part->triangleCount;
  std::vector<bool> used(size_t(n), false);
  std::vector<MeshTri> single;
  std::vector<MeshQuad> quads;
  if (const MeshQuad* old = SpaceArray<MeshQuad>(part->quads.a, Bytes(part->quadCount, 40)))
    quads.assign(old, old + part->quadCount);
  const size_t oldQuads = quads.size();
  for (i32 i = 0; i < n; ++i) {
    if (used[size_t(i)]) continue;
    const MeshTri& t = tris[i];
    i32 best = -1, bestEdge = 0, bestRest = 0;
    f32 bestSum = 0.0f;
    // Every earlier triangle is already used when i is reached, so a match always comes later in
    // the list.
    for (i32 j = 0; j < n; ++j) {
      if (j == i || used[size_t(j)] || tris[j].faceNormal != t.faceNormal) continue;
      i32 edge = 0;
      const i32 rest = SharedEdge(c, t, tris[j], &edge);
      if (rest < 0) continue;
      const u16 r = tris[j].vertex[rest];
      const f32 sum = Distance(c, r, t.vertex[0]) + Distance(c, r, t.vertex[1]) +
                      Distance(c, r, t.vertex[2]);
      // The strict comparison keeps the lowest index when sums are equal.
      if (best < 0 || sum < bestSum) best = j, bestEdge = edge, bestRest = rest, bestSum = sum;
    }
    used[size_t(i)] = true;
    if (best < 0) {
      single.push_back(t);
      continue;
    }
    used[size_t(best)] = true;
    quads.push_back(MakeQuad(t, bestEdge, tris[best], bestRest));
  }
  // Nothing paired, so the part keeps its blocks as they are.
  if (quads.size() == oldQuads) return;
  // Both new blocks are made before the old ones go, so a failed allocation leaves the part
  // unchanged. An address of 0 is a valid result for the triangles when all were paired, but not
  // for the quads, which are never empty here.
  const u32 triBlock = SpaceCopy(single, kSpaceMeshFaces);
  const u32 quadBlock = SpaceCopy(quads, kSpaceMeshFaces);
  if ((!single.empty() && !triBlock) || !quadBlock) {
    Space_Free(triBlock);
    Space_Free(quadBlock);
    return;
  }
  Space_Free(part->triangles.a);
  Space_Free(part->quads.a);
  part->triangles = Addr32<MeshTri>(triBlock);
  part->triangleCount = i32(single.size());
  part->quads = Addr32<MeshQuad>(quadBlock);
  part->quadCount = i32(quads.size());
}

}  // namespace

// Works in place: the parts array stays where it is and only the face blocks and counts of its
// parts change.
void Mesh_PairTriangles(Mesh* mesh) {
  if (!mesh) return;
  MeshPart* parts = SpaceArray<MeshPart>(mesh->parts.a, Bytes(mesh->partCount, 48));
  if (!parts) return;
  // Only plain position meshes have a Vec3 per vertex in their frames, and the first frame serves
  // for measuring. Other vertex kinds leave the positions null, and pairing then goes by indices
  // and texture coordinates alone.
  PairContext c{};
  if (mesh->vertexKind == kMeshVertexPositions)
    c.positions = SpaceArray<Vec3>(mesh->frames.a, Bytes(mesh->vertexCount, 12));
  c.vertexCount = c.positions ? mesh->vertexCount : 0;
  c.uvs = SpaceArray<f32>(mesh->uvs.a, Bytes(mesh->uvCount, 8));
  c.uvCount = c.uvs ? mesh->uvCount : 0;
  for (i32 i = 0; i < mesh->partCount; ++i) PairPart(c, &parts[i]);
}

// ---- Builders ----------------------------------------------------------------

namespace {

// Parts in the order of first use of their key, each with its faces.
struct PartBuilder {
  // The three vectors run in parallel: index i is the same part in each.
  std::vector<u32> keys;
  std::vector<MeshPart> parts;
  std::vector<std::vector<MeshTri>> faces;

  // Keys 7, 3, 7 give two parts, 7 first with two faces. The material and its flags are fixed by
  // the first face of a key; later calls with that key ignore the argument.
  void Add(u32 key, i32 material, const MeshTri& face) {
    size_t i = size_t(std::find(keys.begin(), keys.end(), key) - keys.begin());
    if (i == keys.size()) {
      keys.push_back(key);
      MeshPart p{};
      p.material = material;
      p.flags = PartFlagsOf(material);
      parts.push_back(p);
      faces.emplace_back();
    }
    faces[i].push_back(face);
  }

  // Face arrays into space blocks; answers the parts block, 0 on failure.
  u32 Finish() {
    // A failure midway leaves the blocks already made in the builder's parts, where FreeFaces
    // finds them. Without any faces the answer is also 0, so a model with no usable face builds no
    // mesh.
    for (size_t i = 0; i < parts.size(); ++i) {
      parts[i].triangleCount = i32(faces[i].size());
      parts[i].triangles = Addr32<MeshTri>(SpaceCopy(faces[i], kSpaceMeshFaces));
      if (!parts[i].triangles) return 0;
    }
    return SpaceCopy(parts, kSpaceMeshArray);
  }

  // Goes by the builder's own vector, so it works even after the parts block has been freed.
  void FreeFaces() {
    for (MeshPart& p : parts) Space_Free(p.triangles.a);
  }
};

// Clones the built header; the temporary blocks go, the face arrays stay
// with the clone (or are freed when it fails).
Mesh* CloneBuilt(const Mesh& built, PartBuilder& parts, std::initializer_list<u32> temps) {
  // A zero parts address is how the builders report an earlier failure. The face arrays are freed
  // only without a clone, because the clone's parts name those same blocks.
  Mesh* mesh = built.parts ? Mesh_Clone(&built) : nullptr;
  if (!mesh) parts.FreeFaces();
  for (u32 t : temps) Space_Free(t);
  Space_Free(built.parts.a);
  return mesh;
}

// Sets the instance to show the mesh's first frame from the mesh's own arrays. The reset frees
// nothing, so it is meant for an instance that owns no arrays. It must run on the finished clone,
// since the addresses are those of its block.
void PointInstance(Mesh* m) {
  MeshInstance& in = m->instance;
  in = MeshInstance{};
  in.mesh = Addr32<Mesh>::Of(m);
  in.part = m->parts;
  in.positions = Addr32<Vec3>(m->frames.a);
  in.cornerNormals = m->cornerNormals;
  in.faceNormals = m->faceNormals;
  in.uvs = m->uvs;
  in.cornerColoursF = m->cornerColoursF;
  in.cornerColours = m->cornerColours;
  // A mesh without frame boxes, such as a skinned one built here, keeps the reset box.
  if (const f32* box = SpaceArray<f32>(m->frameBoxes.a, 24)) std::memcpy(in.box, box, 24);
}

// Answers the first stored normal that is close enough, so nearly equal directions share one
// index. PairPart compares only these indices, so this sharing is what lets two triangles of one
// plane pair.
i32 FindOrAddNormal(std::vector<Vec3>& normals, const Vec3& n) {
  for (size_t i = 0; i < normals.size(); ++i) {
    const Vec3& m = normals[i];
    if (std::fabs(m.x - n.x) < kMatchEpsilon && std::fabs(m.y - n.y) < kMatchEpsilon &&
        std::fabs(m.z - n.z) < kMatchEpsilon)
      return i32(i);
  }
  normals.push_back(n);
  return i32(normals.size() - 1);
}

// The order of the vertices decides the side: swapping two of them turns the normal round.
Vec3 FaceNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 e1, e2;
  Vec3_Sub(b, &e1, a);
  Vec3_Sub(c, &e2, a);
  Vec3 n = Vec3_Cross(e1, e2);
  // A face of no area has no direction; it keeps the zero normal.
  if (Vec3_Dot(n, n) > 0.0f) Vec3_Normalize(&n);
  return n;
}

// Faces use the low 16 bits of each index, whatever the counts.
bool CountOk(i32 n) { return n >= 0; }

// Views into the object's own arrays. The colours may be null, and the build then uses white.
struct NosArrays {
  const Vec3* vertices;
  const NosFace* faces;
  const f32* uvs;
  const f32* colours;
};

// An array is required only when its count is not zero. The negative counts are refused first,
// because later code turns the counts into unsigned sizes.
bool NosResolve(const NosObject& o, NosArrays* a) {
  if (!CountOk(o.vertexCount) || !CountOk(o.uvCount) || !CountOk(o.cornerCount) || !CountOk(o.faceCount))
    return false;
  a->vertices = SpaceArray<Vec3>(o.vertices.a, Bytes(o.vertexCount, 12));
  a->faces = SpaceArray<NosFace>(o.faces.a, Bytes(o.faceCount, 44));
  a->uvs = SpaceArray<f32>(o.uvs.a, Bytes(o.uvCount, 8));
  a->colours = SpaceArray<f32>(o.cornerColours.a, Bytes(o.cornerCount, 16));
  // The corner normals are checked but not kept: the build passes on their address, and Mesh_Clone
  // reads them from there.
  const bool normalsOk = o.cornerCount == 0 ||
                         SpaceArray<Vec3>(o.cornerNormals.a, Bytes(o.cornerCount, 12));
  return (o.vertexCount == 0 || a->vertices) && (o.faceCount == 0 || a->faces) &&
         (o.uvCount == 0 || a->uvs) && normalsOk;
}

// Tests the same low 16 bits that the build stores, so an index of 0x10002 counts as 2. This check
// is what keeps the build's reads of vertices and writes to its corner table in range.
bool NosFaceOk(const NosObject& o, const NosFace& f) {
  for (i32 k = 0; k < 3; ++k)
    if ((f.vertex[k] & 0xFFFF) >= u32(o.vertexCount) || (f.uv[k] & 0xFFFF) >= u32(o.uvCount) ||
        (f.corner[k] & 0xFFFF) >= u32(o.cornerCount))
      return false;
  return true;
}

// Under texel units, v (or u) of a non-square texture spans only its side.
void ScaleNosUvs(Mesh* m, const NosArrays& a) {
  // Reads the object's untouched coordinates and writes the clone's, so a coordinate shared by
  // several triangles is divided once, not once per use. If parts with different non-zero aspects
  // share one, the last of them decides.
  f32* uv = SpaceArray<f32>(m->uvs.a, Bytes(m->uvCount, 8));
  MeshPart* parts = SpaceArray<MeshPart>(m->parts.a, Bytes(m->partCount, 48));
  if (!uv || !parts) return;
  if (gTexCoordTexels) {
    for (i32 p = 0; p < m->partCount; ++p) {
      const Material* mat = Materials_Get(parts[p].material);
      const i32 aspect = mat ? mat->aspectLog2 : 0;
      const MeshTri* tris = SpaceArray<MeshTri>(parts[p].triangles.a,
                                                Bytes(parts[p].triangleCount, 36));
      if (!aspect || !tris) continue;
      // An aspect of 1 halves v, 0.5 becoming 0.25; an aspect of -2 divides u by 4.
      const f32 div = std::ldexp(1.0f, aspect < 0 ? -aspect : aspect);
      for (i32 t = 0; t < parts[p].triangleCount; ++t)
        for (u16 k : tris[t].uv) {
          uv[2 * k] = aspect < 0 ? a.uvs[2 * k] / div : a.uvs[2 * k];
          uv[2 * k + 1] = aspect > 0 ? a.uvs[2 * k + 1] / div : a.uvs[2 * k + 1];
        }
    }
  }
  // Comes after the division, which writes unscaled values and would undo it, and covers the whole
  // table whether a face uses an entry or not.
  if (gTexCoordScale != 1.0f)
    for (i32 i = 0; i < 2 * m->uvCount; ++i) uv[i] *= gTexCoordScale;
}

}  // namespace

// Fills a header on the stack that borrows the object's arrays by address and names temporary
// blocks for the derived ones; CloneBuilt then copies both into one block. The object is not
// changed. Null comes back for unreachable arrays, a failed allocation or an object without a
// usable face.
Mesh* Mesh_BuildFromNosObject(const NosObject* object) {
  NosArrays a{};
  if (!object || !NosResolve(*object, &a)) return nullptr;
  const NosObject& o = *object;
  Mesh built{};
  std::memcpy(built.name, o.name, sizeof built.name);
  built.vertexCount = o.vertexCount;
  built.frameCount = 1;
  built.vertexKind = kMeshVertexPositions;
  built.frameStride = 12 * o.vertexCount;
  built.frames = Addr32<u8>(o.vertices.a);
  built.cornerCount = o.cornerCount;
  built.cornerNormals = o.cornerCount ? o.cornerNormals : Addr32<Vec3>();
  built.uvCount = o.uvCount;
  built.uvs = o.uvCount ? o.uvs : Addr32<f32>();
  built.cornerColourCount = o.cornerCount;

  std::vector<f32> box(o.box, o.box + 6);
  // Every corner has a colour in the mesh, opaque white if the object brings none.
  std::vector<f32> coloursF(size_t(o.cornerCount) * 4, 1.0f);
  std::vector<u32> colours(size_t(o.cornerCount), 0xFFFFFFFF);
  for (i32 i = 0; a.colours && i < o.cornerCount; ++i) {
    const f32* rgba = &a.colours[4 * i];
    // The order turns from red first to alpha first. The floats are limited only from above, the
    // packed bytes on both sides: red 2, green -1, blue 0, alpha 1 becomes the floats 1, 1, -1, 0
    // and the packed 0xFFFF0000.
    const f32 argb[4] = {rgba[3], rgba[0], rgba[1], rgba[2]};
    u32 packed = 0;
    for (i32 k = 0; k < 4; ++k) {
      const f32 c = std::min(argb[k], 1.0f);
      coloursF[size_t(4 * i + k)] = c;
      packed = packed << 8 | u32(std::clamp(Math_TruncI32(f64(c) * 255.0), 0, 255));
    }
    colours[size_t(i)] = packed;
  }

  std::vector<Vec3> normals;
  std::vector<u32> cornerVertex(size_t(o.cornerCount), 0);
  PartBuilder parts;
  for (i32 i = 0; i < o.faceCount; ++i) {
    const NosFace& f = a.faces[i];
    // A face with an index out of range is dropped and the rest of the object still builds.
    if (!NosFaceOk(o, f)) continue;
    MeshTri t{};
    for (i32 k = 0; k < 3; ++k) {
      t.vertex[k] = u16(f.vertex[k]);
      t.uv[k] = u16(f.uv[k]);
      t.corner[k] = u16(f.corner[k]);
      // When faces give one corner different vertices the last face wins; a corner no face uses
      // keeps vertex 0.
      cornerVertex[t.corner[k]] = t.vertex[k];
    }
    t.faceNormal = FindOrAddNormal(
        normals, FaceNormal(a.vertices[t.vertex[0]], a.vertices[t.vertex[1]], a.vertices[t.vertex[2]]));
    parts.Add(f.texture, i32(f.texture), t);
  }
  built.faceNormalCount = i32(normals.size());
  const u32 tBox = SpaceCopy(box, kSpaceMeshArray), tNormals = SpaceCopy(normals, kSpaceMeshArray);
  const u32 tCorners = SpaceCopy(cornerVertex, kSpaceMeshArray);
  const u32 tColF = SpaceCopy(coloursF, kSpaceMeshArray), tCol = SpaceCopy(colours, kSpaceMeshArray);
  built.frameBoxes = Addr32<f32>(tBox);
  built.faceNormals = Addr32<Vec3>(tNormals);
  built.cornerVertex = Addr32<u32>(tCorners);
  built.cornerColoursF = Addr32<f32>(tColF);
  built.cornerColours = Addr32<u32>(tCol);
  built.partCount = i32(parts.parts.size());
  built.parts = Addr32<MeshPart>(parts.Finish());
  // Mesh_Clone takes an address of 0 as an absent array and would leave its count standing, so
  // failed temporaries must be caught here. Clearing the parts makes CloneBuilt give up and free
  // the faces.
  const bool tempsOk = tBox && (normals.empty() || tNormals) && (cornerVertex.empty() || tCorners) &&
                       (colours.empty() || (tColF && tCol));
  if (!tempsOk) Space_Free(built.parts.a), built.parts = Addr32<MeshPart>();
  Mesh* mesh = CloneBuilt(built, parts, {tBox, tNormals, tCorners, tColF, tCol});
  if (!mesh) return nullptr;
  // Scaling needs the clone, because before it the coordinates are still the object's. Pairing
  // comes last so that it compares the final coordinates.
  ScaleNosUvs(mesh, a);
  PointInstance(mesh);
  if (o.kind == kNosKindPortal) Mesh_PairTriangles(mesh);
  return mesh;
}

namespace {

// The influence block: per vertex a count and its influences, heaviest first.
// The file's records are read by copy: its tables need not be word-aligned.
std::vector<u8> InfluenceBlock(const u8* vertices, i32 count) {
  std::vector<u8> block;
  for (i32 i = 0; i < count; ++i) {
    SkxVertex v;
    std::memcpy(&v, vertices + u64(i) * sizeof v, sizeof v);
    // A count of 0 is read as one influence and a count above the maximum is cut, so each record
    // holds at least one and stays within the file record's arrays.
    const u32 n = std::clamp<u32>(v.influenceCount, 1, kSkxMaxInfluences);
    std::vector<MeshInfluence> in(n);
    for (u32 k = 0; k < n; ++k)
      in[k] = {{v.offset[k][0], v.offset[k][1], v.offset[k][2]}, v.bone[k], v.weight[k]};
    auto heaviest = std::max_element(in.begin(), in.end(), [](const auto& a, const auto& b) {
      return a.weight < b.weight;
    });
    // Only the first place is guaranteed; the others are not sorted. Weights 0.2, 0.5, 0.3 become
    // 0.5, 0.2, 0.3.
    std::swap(in.front(), *heaviest);
    const size_t at = block.size();
    // Records differ in length with their influence count, so a reader must walk the block from
    // the start to find a vertex.
    block.resize(at + 4 + n * sizeof(MeshInfluence));
    std::memcpy(&block[at], &n, 4);
    std::memcpy(&block[at + 4], in.data(), n * sizeof(MeshInfluence));
  }
  return block;
}

// The skinned mesh's own current arrays, which the skinning code fills. With
// no per-vertex data the normals and colours stay the mesh's own.
bool AllocSkinnedCurrent(Mesh* m) {
  // Replaces addresses that PointInstance has set. On failure the blocks already made stay in the
  // instance, where Mesh_Free finds them because they differ from the mesh's own.
  MeshInstance& in = m->instance;
  if (m->vertexCount < 0 || m->cornerCount < 0) return false;
  in.positions = Addr32<Vec3>(Space_AllocArray(u64(m->vertexCount), sizeof(Vec3), kSpaceMeshArray));
  if (!in.positions) return false;
  if (m->cornerCount == 0) return true;
  const u64 n = u64(m->cornerCount);
  in.cornerNormals = Addr32<Vec3>(Space_AllocArray(n, sizeof(Vec3), kSpaceMeshArray));
  in.cornerColoursF = Addr32<f32>(Space_AllocArray(n, 16, kSpaceMeshArray));
  in.cornerColours = Addr32<u32>(Space_AllocArray(n, 4, kSpaceMeshArray));
  u32* white = Space_Array<u32>(in.cornerColours.a, n);
  if (!in.cornerNormals || !in.cornerColoursF || !white) return false;
  std::fill(white, white + n, 0xFFFFFFFFu);
  return true;
}

}  // namespace

// Corners coincide with vertices here: with per-vertex normals the corner table is the identity,
// without them the mesh has no corners. The record's coordinates and the given normals are
// borrowed until the clone copies them.
Mesh* Mesh_BuildFromSkxModel(const SkxMeshRecord* record, const i32* textureIndex,
                             i32 textureCount, Addr32<Vec3> normals) {
  if (!record) return nullptr;
  const SkxMeshRecord& r = *record;
  const u8* vertices = SpaceArray<u8>(r.vertices.a, Bytes(r.vertexCount, sizeof(SkxVertex)));
  const u8* faces = SpaceArray<u8>(r.faces.a, Bytes(r.faceCount, sizeof(SkxFace)));
  const f32* uvs = SpaceArray<f32>(r.uvs.a, Bytes(r.uvCount, 8));
  if ((r.vertexCount && !vertices) || (r.faceCount && !faces) || (r.uvCount && !uvs)) return nullptr;
  // Normals that cannot be read are dropped and the mesh is built without them, rather than
  // failing.
  if (normals && !SpaceArray<Vec3>(normals.a, Bytes(r.vertexCount, 12))) normals = Addr32<Vec3>();

  Mesh built{};
  // The last byte stays zero from the cleared header, so the name always ends.
  std::memcpy(built.name, r.name, sizeof built.name - 1);
  built.vertexCount = r.vertexCount;
  built.frameCount = 1;
  built.vertexKind = kMeshVertexSkinned;
  const std::vector<u8> influences = InfluenceBlock(vertices, r.vertexCount);
  // The single frame is the whole influence block, so its stride is the block's full size and not
  // a size per vertex.
  built.frameStride = i32(influences.size());
  const u32 tFrames = SpaceCopy(influences, kSpaceMeshArray);
  built.frames = Addr32<u8>(tFrames);
  std::vector<u32> identity;
  if (normals) {
    built.cornerCount = r.vertexCount;
    built.cornerNormals = normals;
    for (u32 i = 0; i < r.vertexCount; ++i) identity.push_back(i);
  }
  const u32 tCorners = SpaceCopy(identity, kSpaceMeshArray);
  built.cornerVertex = Addr32<u32>(tCorners);
  built.uvCount = r.uvCount;
  built.uvs = r.uvCount ? r.uvs : Addr32<f32>();

  PartBuilder parts;
  for (u32 i = 0; i < r.faceCount; ++i) {
    SkxFace f;
    std::memcpy(&f, faces + u64(i) * sizeof f, sizeof f);
    MeshTri t{};
    bool ok = true;
    for (i32 k = 0; k < 3; ++k) {
      ok = ok && f.vertex[k] < r.vertexCount && f.uv[k] < r.uvCount;
      t.vertex[k] = t.corner[k] = f.vertex[k];
      t.uv[k] = f.uv[k];
    }
    if (!ok) continue;
    // A texture outside the table gets material -1. The part key is still the texture number, so
    // two such textures make two parts.
    const i32 material = textureIndex && f.texture < textureCount ? textureIndex[f.texture] : -1;
    parts.Add(f.texture, material, t);
  }
  built.partCount = i32(parts.parts.size());
  built.parts = Addr32<MeshPart>(parts.Finish());
  // As for level objects, clearing the parts turns a failed temporary into a failed clone.
  if ((!influences.empty() && !tFrames) || (!identity.empty() && !tCorners))
    Space_Free(built.parts.a), built.parts = Addr32<MeshPart>();
  Mesh* mesh = CloneBuilt(built, parts, {tFrames, tCorners});
  if (!mesh) return nullptr;
  if (f32* uv = SpaceArray<f32>(mesh->uvs.a, Bytes(mesh->uvCount, 8)))
    for (i32 i = 0; i < 2 * mesh->uvCount; ++i) uv[i] *= gTexCoordScale;
  // Mesh_Free also releases whatever instance arrays were made before the failure.
  if (!Mesh_PrepareSkinnedInstance(mesh)) {
    Mesh_Free(mesh);
    return nullptr;
  }
  return mesh;
}

// The instance takes the mesh's face normals, texture coordinates and first
// box; its positions, and with per-vertex data its normals and colours, are
// blocks of its own.
bool Mesh_PrepareSkinnedInstance(Mesh* mesh) {
  // PointInstance must come first: it resets the instance and would lose the blocks that
  // AllocSkinnedCurrent puts there.
  if (!mesh) return false;
  PointInstance(mesh);
  return AllocSkinnedCurrent(mesh);
}
