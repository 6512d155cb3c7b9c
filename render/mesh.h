// Meshes: the geometry of level objects, skinned and cinematic models and the
// sky, split into one part per material, and the per-draw instance that holds
// a placed copy's world data.
//
// Opaque and cut-out parts draw at once; alpha-blended parts are put aside in
// the front group of gDeferredParts and additive parts in its end group, and
// Mesh_FlushDeferred draws them after every object and actor: the front group
// with depth writes, the end group without depth writes and fog.
//
// A mesh is one block in the script space (Mesh_Clone) whose array words
// point into the same block; part face arrays and the instance's current
// arrays are blocks of their own. Skinned-model files store this header as
// is, so its layout is fixed.
#pragma once
#include "core/containers.h"
#include "core/maths.h"
#include "core/space.h"

#include <cstddef>

constexpr u32 kSpaceMesh = SpaceTag("MESH");
constexpr u32 kSpaceMeshFaces = SpaceTag("MFAC");
constexpr u32 kSpaceMeshArray = SpaceTag("MARR");

// Part flags.
enum : u32 {
  kPartBlended = 0x10,    // deferred into the front group
  kPartAdditive = 0x20,   // deferred into the end group
  kPartCutOut = 0x40,     // drawn at once even when blended
  kPartScroll = 0x200,    // texture scrolls by the part's speeds
  kPartTwoSided = 0x400,  // no back-face test
};

constexpr i32 kMeshVertexPositions = 12;  // vertexKind of a mesh whose frames hold positions
constexpr i32 kMeshVertexSkinned = -1;    // frames hold the influence block

struct MeshTri {
  u16 vertex[3];
  u16 uv[3];
  u16 corner[3];
  u16 spare;
  i32 faceNormal;
  u32 zero[3];
};
static_assert(sizeof(MeshTri) == 36);

struct MeshQuad {
  u16 vertex[4];
  u16 uv[4];
  u16 corner[4];
  i32 faceNormal;
  u32 zero[3];
};
static_assert(sizeof(MeshQuad) == 40);

struct MeshPart {
  u32 reserved0;
  u32 flags;
  i16 scrollU, scrollV;  // the pan word: speed u in the low half, v in the high
  u32 reserved1;
  i32 material;          // index into gMaterials
  u32 reserved2[3];
  i32 triangleCount;
  Addr32<MeshTri> triangles;
  i32 quadCount;
  Addr32<MeshQuad> quads;
};
static_assert(sizeof(MeshPart) == 48);
static_assert(offsetof(MeshPart, flags) == 4);
static_assert(offsetof(MeshPart, material) == 16);
static_assert(offsetof(MeshPart, triangleCount) == 32);
static_assert(offsetof(MeshPart, triangles) == 36);

struct Mesh;

// One placed copy. The owner fills the world arrays each frame; the words up
// to the mesh pointer are the owner's (placement and world box).
struct MeshInstance {
  Vec3 position;
  Rot3 rotation;
  f32 box[6];
  u32 ownerWord;
  Addr32<Mesh> mesh;
  Addr32<MeshPart> part;           // the part being drawn
  Addr32<Vec3> positions;          // one per vertex
  Addr32<Vec3> cornerNormals;      // one per corner (ghost drawing)
  Addr32<Vec3> faceNormals;        // one per face normal, or 0
  Addr32<f32> uvs;                 // (u, v) per uv index
  Addr32<f32> cornerColoursF;      // (a, r, g, b) per corner
  Addr32<u32> cornerColours;       // ARGB per corner, or 0
};
static_assert(sizeof(MeshInstance) == 84);
static_assert(offsetof(MeshInstance, box) == 24);
static_assert(offsetof(MeshInstance, mesh) == 52);
static_assert(offsetof(MeshInstance, positions) == 60);
static_assert(offsetof(MeshInstance, cornerColours) == 80);

struct Mesh {
  char name[16];
  u32 reserved0[9];
  i32 vertexCount;
  i32 frameCount;
  i32 vertexKind;         // kMeshVertexPositions or kMeshVertexSkinned
  i32 frameStride;        // bytes of one frame (or of the influence block)
  Addr32<u8> frames;
  Addr32<f32> frameBoxes;  // 6 floats per frame
  i32 cornerCount;
  Addr32<u32> cornerVertex;
  Addr32<Vec3> cornerNormals;  // cornerCount x frameCount
  i32 faceNormalCount;
  Addr32<Vec3> faceNormals;    // faceNormalCount x frameCount
  i32 uvCount;
  Addr32<f32> uvs;
  i32 cornerColourCount;
  Addr32<f32> cornerColoursF;
  Addr32<u32> cornerColours;
  MeshInstance instance;   // the current arrays; its box is the first frame's
  u32 reserved1[3];
  i32 partCount;
  Addr32<MeshPart> parts;
};
static_assert(sizeof(Mesh) == 220);
static_assert(offsetof(Mesh, vertexCount) == 52);
static_assert(offsetof(Mesh, frameStride) == 64);
static_assert(offsetof(Mesh, frames) == 68);
static_assert(offsetof(Mesh, cornerCount) == 76);
static_assert(offsetof(Mesh, cornerNormals) == 84);
static_assert(offsetof(Mesh, faceNormalCount) == 88);
static_assert(offsetof(Mesh, uvCount) == 96);
static_assert(offsetof(Mesh, cornerColourCount) == 104);
static_assert(offsetof(Mesh, cornerColours) == 112);
static_assert(offsetof(Mesh, instance) == 116);
static_assert(offsetof(Mesh, partCount) == 212);
static_assert(offsetof(Mesh, parts) == 216);

// One influence of a skinned vertex in the influence block.
struct MeshInfluence {
  Vec3 offset;  // the vertex as the bone sees it
  u32 bone;
  f32 weight;
};
static_assert(sizeof(MeshInfluence) == 20);

struct DeferredPart {
  Addr32<MeshInstance> instance;
  Addr32<MeshPart> part;
};
static_assert(sizeof(DeferredPart) == 8);

// Entries 0 .. gDeferredFrontCount - 1 are the alpha-blended group, the rest
// the additive group. Valid for one frame.
extern RecordArray gDeferredParts;
extern i32 gDeferredFrontCount;
// Mesh drawing binds textures only while set (1 at start; a developer key).
extern i32 gDrawTextured;

// The level containers create and free the list.
bool Mesh_InitDeferred();
void Mesh_FreeDeferred();

struct NosObject;
struct SkxMeshRecord;

Mesh* Mesh_BuildFromNosObject(const NosObject* object);
// textureIndex maps the record's texture numbers to material indices;
// normals (one per vertex) may be 0.
Mesh* Mesh_BuildFromSkxModel(const SkxMeshRecord* record, const i32* textureIndex,
                             i32 textureCount, Addr32<Vec3> normals);
Mesh* Mesh_Clone(const Mesh* mesh);
// Points a skinned mesh's embedded instance at the mesh and gives it its own
// position block and, when the mesh has per-vertex data (cornerCount), its own
// normal and colour blocks (colours white); false when memory runs out (the
// blocks made so far are the instance's, freed by Mesh_Free).
bool Mesh_PrepareSkinnedInstance(Mesh* mesh);
void Mesh_Free(Mesh* mesh);

// Mesh blocks of the level's models (skinned and cinematic); a mesh index
// is a position in it. The level containers create it.
extern PtrArray gMeshList;
void Mesh_PairTriangles(Mesh* mesh);

void Mesh_DrawInstance(MeshInstance* instance);
void Mesh_DrawPart(MeshInstance* instance);
void Mesh_DrawFacesByNormal(MeshInstance* instance);
void Mesh_DrawFacesByEdges(MeshInstance* instance);
void Mesh_DrawPartVertexLit(MeshInstance* instance);
void Mesh_DrawPartRaw(MeshInstance* instance);
void Mesh_DrawPartFrustumClip(MeshInstance* instance);
void Mesh_DrawSky(MeshInstance* instance, f32 depth);
void Mesh_DrawGhost(MeshInstance* instance);
void Mesh_FlushDeferred();

// Bounding radius of a box {xmin, ymin, zmin, xmax, ymax, zmax} around the origin.
f32 Box_Radius(const f32* box);
