// Landscape grids: a level object whose mesh is a regular grid of quads gets
// its faces sorted into cells over its world box, with a three-level block
// tree over the cells, so that drawing skips areas outside the frustum and
// traces walk cells instead of every face. Visible faces are drawn in one
// batch per mesh part.
#pragma once
#include "core/containers.h"
#include "core/types.h"
#include "world/scenery.h"

#include <cstddef>

struct LevelObject;

constexpr u32 kSpaceLandscapeGrid = SpaceTag("LGRD");
constexpr u32 kSpaceLandscapeBlocks = SpaceTag("LBLK");

struct LandscapeCell {
  u32 faceA, faceB;  // space addresses of MeshTri records, or 0
  u32 idA, idB;      // (part << 16) + face number within the part
};
static_assert(sizeof(LandscapeCell) == 16);

struct LandscapeBlock {
  f32 box[6];
  u32 planeMask;  // frustum planes the box crosses, written by the drawing walk
  i32 firstX, firstY;
  i32 width, height;
  u32 next;        // the next block of this level; after a last child, the parent's next
  u32 firstChild;  // first block of the next level inside this one, or 0
  u32 reserved;
};
static_assert(sizeof(LandscapeBlock) == 56);

// Followed by the cell array in the same block.
struct LandscapeGrid {
  f32 box[6];
  f32 cellSizeX, cellSizeY;
  i32 cellsX, cellsY;
  i32 cellBytes;
  u32 cells;
  u32 reserved;
  u32 blocks;
};
static_assert(sizeof(LandscapeGrid) == 56);

// The developer switch: landscape objects draw and trace as plain meshes
// while it is 0.
extern i32 gDevLandscape;
// One face batch per mesh part number, for the landscape drawing.
extern PtrArray* gLandscapeBatches;
extern i32 gLandscapeBatchCount;

// The LANDSCAPE word: builds the grid, or leaves the object a mesh when the
// mesh has no measurable grid.
void Landscape_Build(LevelObject* object);
// The box of a block from the faces in its cells.
void Landscape_CellBounds(LevelObject* object, LandscapeBlock* block);
// The grid of a landscape object, or null.
LandscapeGrid* Landscape_Grid(const LevelObject* object);
// Number of blocks the tree of a cellsX x cellsY grid holds.
i64 Landscape_BlockCount(i32 cellsX, i32 cellsY);
// Draws the landscape's faces visible in gClipFrustum.
void Landscape_Render(LevelObject* object);
// After all property words: one batch per part of the largest landscape mesh.
void LandscapeBatches_Init();
void LandscapeBatches_Free();
