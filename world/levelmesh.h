// The mesh level: one static triangle mesh from the part's .OFF file, cut
// into grid cells whose face lists drawing, movement and traces walk, the
// segment trace against it, and the automap's list of upward faces.
//
// The mesh arrays and the cells live in the script space (cells and the
// automap list hold space addresses); gLevelMesh itself is engine state.
#pragma once
#include "core/containers.h"
#include "world/geom.h"

// Face flags.
enum : u16 {
  kFaceDrawn = 0x1,
  kFaceTouched = 0x4,
  kFaceTwoSided = 0x10,
  kFaceHidden = 0x100,  // not drawn and not traced
  kFaceScroll = 0x200,
  kFaceTransparent = 0x400,
  kFaceBlend2 = 0x800,
  kFaceHarmful = 0x1000,
  kFaceKept = 0x2000,
  kFaceNoCollide = 0x4000,
};
constexpr u16 kNoMaterial = 0xFFFF;

struct LevelFace {
  u16 vertex[3];
  u16 uv[3];
  u16 flags;
  u16 material;   // texture index in the file; material index once loaded
  u32 colour[3];  // ARGB per corner
  i8 scrollU, scrollV;
  u8 unused[2];
  u8 spare[4];    // cleared at load
};
static_assert(sizeof(LevelFace) == 36);
static_assert(offsetof(LevelFace, colour) == 16);
static_assert(offsetof(LevelFace, scrollU) == 28);

struct LevelMesh {
  u32 faceCount, vertexCount, uvCount;
  Addr32<LevelFace> faces;
  Addr32<f32> uvs;      // u, v per coordinate
  Addr32<Vec3> vertices;
  Box box;              // as stored in the file
};
extern LevelMesh gLevelMesh;

// Cell flags.
enum : u16 { kCellAlwaysVisible = 1, kCellNeverVisible = 2, kCellChained = 4 };

// The stored 40 bytes that begin every cell record; gLevelCells steps by its
// own record size (kLevelCellRecord for built cells, the file's for .ZON).
struct LevelCell {
  Box box;
  i32 faceCount;       // rebuilt at load
  Addr32<u32> faces;   // face indices, rebuilt at load
  f32 farDistance;     // while the camera is inside; 2000 for generated cells
  u16 link;            // the chained cell
  u16 flags;
};
static_assert(sizeof(LevelCell) == 40);
constexpr i32 kLevelCellRecord = 100;
constexpr f32 kCellSize = 1000.0f;
constexpr f32 kCellFarDistance = 2000.0f;
// The regular grid never has more columns or rows than this.
constexpr i32 kCellGridMaxSide = 256;

extern RecordArray gLevelCells;
extern PtrList gVisibleCells;   // LevelCell addresses visible this frame
extern PtrList gAutomapFaces;   // LevelFace addresses of upward faces

struct AutomapFit {
  i32 rotated;
  f32 scale;
  f32 offsetX, offsetY;
};
extern AutomapFit gAutomap;

// Native views of the mesh arrays (null while no mesh is loaded).
LevelFace* LevelMesh_Faces();
Vec3* LevelMesh_Vertices();
// Cell i of gLevelCells, or null.
LevelCell* LevelCells_At(i32 index);
// The cells' records, found once for a pass over them: one span when the
// storage holds them all (it always does but for a broken block), else cell
// by cell as LevelCells_At finds them.
struct LevelCellRecords {
  u8* base = nullptr;
  i64 stride = 0;
  LevelCellRecords() {
    if (gLevelCells.count > 0 && gLevelCells.recordSize >= i32(sizeof(LevelCell)))
      if (u8* all = RecordArray_Span(&gLevelCells, gLevelCells.count)) base = all, stride = gLevelCells.recordSize;
  }
  LevelCell* At(i32 i) const { return base ? reinterpret_cast<LevelCell*>(base + i * stride) : LevelCells_At(i); }
};

i32 LevelMesh_Load(const char* path);
// Whether LevelMesh_Load reads a plain file's face, texture-coordinate and
// vertex arrays straight into the mesh's blocks (the default) or copies them
// out of the whole image: the same mesh either way (tests compare). Answers
// the previous choice.
bool LevelMesh_ReadArraysApart(bool apart);
// Loads so far that read the arrays apart (tests see which road a file took).
u32 LevelMesh_LoadsReadApart();
// Imports a relocated .OFF image; false (nothing changed) when its tables or
// indices do not hold together.
bool LevelMesh_Import(u32 image);
void LevelMesh_ScaleUV();
void LevelMesh_SetFaceFlags();
void LevelMesh_Free();

void LevelCells_Build();
void LevelCell_CollectFaces(LevelCell* cell);
// Builds the cells' lists with the processor's wide vector steps (true, the
// default where it has them) or the portable ones (false); both give the
// same lists. Returns whether the wide steps are in effect.
bool LevelCells_UseWideSteps(bool wide);
void LevelCells_Free();
i32 Face_MayOverlapBox(const f32 vertices[9], const f32 box[6]);

i32 LevelMesh_Trace(const f32 start[3], const f32 end[3], f32 hit[3], f32* distance);
// Sets TRACE_Normal (world/trace.h) on a hit.

void Automap_Build();
void Automap_Free();
