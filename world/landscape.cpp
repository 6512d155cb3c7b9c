// Landscape grids: measuring the grid from the mesh, sorting faces into
// cells, the block tree, and the batched drawing of the visible cells.
#include "world/landscape.h"

#include "core/log.h"
#include "core/space.h"
#include "core/str.h"
#include "render/mesh.h"
#include "render/render.h"
#include "render/view.h"
#include "world/object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

i32 gDevLandscape = 1;
// One list per mesh part number, holding the triangle indices to draw this frame. Landscape_Render
// fills and empties them.
PtrArray* gLandscapeBatches = nullptr;
// Has two roles: until LandscapeBatches_Init it is the largest part count among the built
// landscapes, afterwards the length of gLandscapeBatches.
i32 gLandscapeBatchCount = 0;
u32 gLandscapeFacesDrawn = 0;

namespace {

// In world units: two vertices closer than this along x or y count as lined up on that axis.
constexpr f32 kTolerance = 10.0f;
constexpr f32 kStrange = 20.0f;
constexpr i32 kMeasureFaces = 20;  // the count grows by 2 per face
// Larger grids are refused: 16 bytes a cell, in one block.
constexpr i64 kMaxCells = i64(1) << 22;
// Block edge in cells per tree level. Each size divides the one before, which lets the block
// totals be computed per level without walking the tree.
constexpr i32 kBlockSizes[3] = {64, 32, 16};

// The scratch part through which one batch is drawn: a part record followed
// by copies of the batch's triangles, kept from frame to frame.
u32 gScratchPart = 0;
// Capacity of the scratch block, not the size of the batch now in it.
u32 gScratchBytes = 0;

// Pointers resolved from the object's blocks for the length of one call; usable only after ViewOf
// answers true.
struct MeshView {
  const Mesh* mesh = nullptr;
  MeshPart* parts = nullptr;
  const Vec3* positions = nullptr;
  i32 vertexCount = 0;
};

// Faces come from the mesh, but positions come from the object's own block, so everything measured
// here is in the placed object's coordinates.
bool ViewOf(const LevelObject* o, MeshView* v) {
  const ObjectBlocks* own = Object_Blocks(o);
  const Mesh* mesh = own ? own->mesh : nullptr;
  if (!mesh || mesh->partCount <= 0 || mesh->vertexCount <= 0) return false;
  v->mesh = mesh;
  v->parts = Space_Array<MeshPart>(mesh->parts.a, u64(mesh->partCount));
  v->positions = Space_Array<Vec3>(own->positions, u64(mesh->vertexCount));
  v->vertexCount = mesh->vertexCount;
  return v->parts && v->positions;
}

const MeshTri* Triangles(const MeshPart& p) {
  return p.triangleCount > 0 ? Space_Array<MeshTri>(p.triangles.a, u64(p.triangleCount)) : nullptr;
}

// The three world positions of a face, or false for a vertex out of range.
bool Corners(const MeshView& v, const MeshTri& t, Vec3 out[3]) {
  for (i32 k = 0; k < 3; ++k) {
    if (t.vertex[k] >= v.vertexCount) return false;
    out[k] = v.positions[t.vertex[k]];
  }
  return true;
}

void LogFace(const char* what, const Vec3 c[3]) {
  char line[160];
  std::snprintf(line, sizeof line, "V0(%8f,%8f,%8f)V1(%8f,%8f,%8f)V2(%8f,%8f,%8f)", c[0].x, c[0].y,
                c[0].z, c[1].x, c[1].y, c[1].z, c[2].x, c[2].y, c[2].z);
  Log_Add3(what, " ", line);
}

// The initial min lies above max, and stays so until a length is added; Landscape_Build uses that
// to detect an axis without any edges.
struct AxisStats {
  f32 min = 3.4e38f, max = -3.4e38f, mean = 0.0f;
  i32 n = 0;
  // Answers whether the length is far from the new mean.
  bool Add(f32 length) {
    ++n;
    min = std::min(min, length);
    max = std::max(max, length);
    // Running mean, so no list of lengths is kept. After 100, 100 and 160 it is 120, and the last
    // length is 40 away, which is over kStrange.
    mean = (f32(n - 1) * mean + length) / f32(n);
    return std::fabs(length - mean) > kStrange;
  }
};

bool Aligned(const Vec3& a, const Vec3& b) {
  return std::fabs(b.x - a.x) < kTolerance || std::fabs(b.y - a.y) < kTolerance;
}

// Estimates the cell size from the faces. In each one it looks for the corner whose two edges run
// along x and y, and adds their lengths to the statistics of the matching axis. The limit is
// tested only between parts, so a part once begun is read to its end.
void Measure(const MeshView& v, AxisStats* x, AxisStats* y) {
  i32 counted = 0;
  for (i32 p = 0; p < v.mesh->partCount && counted <= kMeasureFaces; ++p) {
    const MeshTri* tris = Triangles(v.parts[p]);
    for (i32 f = 0; tris && f < v.parts[p].triangleCount; ++f) {
      Vec3 c[3];
      if (!Corners(v, tris[f], c)) continue;
      i32 corner = -1;
      // The corner must line up with both other vertices. With (0, 0), (100, 0) and (0, 100) that
      // is the first one; the other two each face a diagonal.
      for (i32 i = 0; i < 3 && corner < 0; ++i)
        if (Aligned(c[i], c[(i + 1) % 3]) && Aligned(c[i], c[(i + 2) % 3])) corner = i;
      if (corner < 0) {
        LogFace("Face problem", c);
        continue;
      }
      counted += 2;
      bool strange = false;
      for (i32 e = 1; e <= 2; ++e) {
        const Vec3& a = c[corner];
        const Vec3& b = c[(corner + e) % 3];
        const f32 adx = std::fabs(b.x - a.x), ady = std::fabs(b.y - a.y);
        // Little movement in x means the edge runs along y, so its y length is the sample.
        if (adx < kTolerance) strange = y->Add(ady);
        else if (ady < kTolerance) strange = x->Add(adx);
      }
      if (strange) LogFace("Strange Face", c);
    }
  }
}

// The cell count along one axis, or 0 when it cannot make a grid.
i32 CellCount(f32 width, const AxisStats& s) {
  // A minimum below the tolerance is taken as a degenerate edge and ignored in favour of the
  // maximum.
  const f32 lo = s.min < kTolerance ? s.max : s.min;
  const f32 estimate = (lo + s.max) * 0.5f;
  // The 0.05 absorbs small errors before truncation: a width of 996 with cells of 100 gives 9.96 +
  // 0.05 and so 10 cells, not 9.
  const f64 n = std::trunc(f64(width) / f64(estimate) + 0.05);
  // The finite test also catches a division by a zero estimate, and all tests come before the
  // conversion to i32, which must not see an out-of-range value.
  if (!std::isfinite(n) || n < 1.0 || n > f64(kMaxCells)) return 0;
  return i32(n);
}

// Blocks of s needed to cover n cells: 70 cells in blocks of 64 need (70 + 63) / 64 = 2.
i32 Ceil(i32 n, i32 s) { return (n + s - 1) / s; }

// Fills the block array level by level. Each level owns one contiguous range, and cursor holds the
// next free index in each. Links are stored as addresses in the shared space rather than as
// pointers.
struct TreeBuilder {
  LevelObject* object;
  LandscapeBlock* blocks;
  u32 base;
  i32 cursor[3];

  u32 AddrOf(i32 index) const { return base + u32(index) * u32(sizeof(LandscapeBlock)); }

  // Lays the blocks of one level over the area, children first after each,
  // and answers the index of the first.
  i32 Level(i32 level, i32 x0, i32 y0, i32 w, i32 h, u32 after) {
    const i32 s = kBlockSizes[level];
    const i32 nx = Ceil(w, s), ny = Ceil(h, s);
    // Reserves the whole group at once, so siblings are contiguous and linked by k + 1.
    const i32 first = cursor[level];
    cursor[level] += nx * ny;
    for (i32 j = 0; j < ny; ++j) {
      for (i32 i = 0; i < nx; ++i) {
        const i32 k = first + j * nx + i;
        LandscapeBlock& b = blocks[k];
        b.firstX = x0 + i * s;
        b.firstY = y0 + j * s;
        // Blocks at the far edge are cut to the area: for 100 cells the second block of 64 starts
        // at 64 and is 36 wide.
        b.width = std::min(x0 + w - b.firstX, s);
        b.height = std::min(y0 + h - b.firstY, s);
        // The last sibling continues at its parent's successor, so a walk leaves a finished group
        // without a stack. At the top level that successor is 0, which ends the walk.
        b.next = k + 1 < first + nx * ny ? AddrOf(k + 1) : after;
      }
    }
    for (i32 k = first; k < first + nx * ny; ++k) {
      LandscapeBlock& b = blocks[k];
      // Children inherit b.next as their way out, so the links of this group had to be set in the
      // loop above first.
      b.firstChild = level < 2 ? AddrOf(Level(level + 1, b.firstX, b.firstY, b.width, b.height, b.next)) : 0;
      Landscape_CellBounds(object, &b);
    }
    return first;
  }
};

}  // namespace

i64 Landscape_BlockCount(i32 cellsX, i32 cellsY) {
  if (cellsX <= 0 || cellsY <= 0) return 0;
  i64 total = 0;
  // A grid of 100 by 40 cells needs 2 * 1 + 4 * 2 + 7 * 3 = 31 blocks. The 64-bit product avoids
  // overflow.
  for (i32 s : kBlockSizes) total += i64(Ceil(cellsX, s)) * Ceil(cellsY, s);
  return total;
}

LandscapeGrid* Landscape_Grid(const LevelObject* object) {
  const ObjectBlocks* own = Object_Blocks(object);
  if (!own || own->renderRecordSize < sizeof(LandscapeGrid)) return nullptr;
  LandscapeGrid* g = Space_Ptr<LandscapeGrid>(own->renderRecord);
  if (!g || g->cellsX <= 0 || g->cellsY <= 0) return nullptr;
  // The record must be exactly the header plus 16 bytes per cell, so a render record of another
  // kind or size is not read as a grid.
  if (u64(own->renderRecordSize) != sizeof(LandscapeGrid) + u64(g->cellsX) * u64(g->cellsY) * 16) return nullptr;
  return g;
}

// Measures the mesh, allocates grid and blocks, files each face under its cell and then builds the
// tree. The order matters: block bounds are read back through the object's render record and from
// the filled cells.
void Landscape_Build(LevelObject* object) {
  if (!object) return;
  Log_Add3("Landscape Calculate Object", object->name, nullptr);
  MeshView v;
  if (!ViewOf(object, &v)) return;
  AxisStats sx, sy;
  Measure(v, &sx, &sy);
  // No usable edge was found along one of the axes, so there is no cell size to derive.
  if (sx.min > sx.max || sy.min > sy.max) return;
  const f32* box = object->instance.box;
  const f32 width = box[3] - box[0], depth = box[4] - box[1];
  const i32 cellsX = CellCount(width, sx), cellsY = CellCount(depth, sy);
  // Each count may be within the limit while their product is not, so the product is tested in 64
  // bits. The limit also keeps the byte size below within u32.
  if (!cellsX || !cellsY || i64(cellsX) * cellsY > kMaxCells) {
    Log_Add3("Landscape Calculate Object", " refused: ", object->name);
    return;
  }
  const f32 sizeX = width / f32(cellsX), sizeY = depth / f32(cellsY);
  Log_Add3("Landscape Cell_X_Size ", Str_FromFloat(sizeX, 2), nullptr);
  Log_Add3("Landscape Cell_Y_Size ", Str_FromFloat(sizeY, 2), nullptr);

  const i64 cells = i64(cellsX) * cellsY;
  const u32 size = u32(sizeof(LandscapeGrid) + cells * 16);
  const u32 addr = Space_Alloc(size, kSpaceLandscapeGrid);
  LandscapeGrid* g = Space_Ptr<LandscapeGrid>(addr);
  const i64 blockCount = Landscape_BlockCount(cellsX, cellsY);
  const u32 blocksAddr = g ? Space_AllocArray(u64(blockCount), sizeof(LandscapeBlock), kSpaceLandscapeBlocks) : 0;
  LandscapeBlock* blocks = Space_Array<LandscapeBlock>(blocksAddr, u64(blockCount));
  // Either allocation may have failed. Both are released and the object is left without a grid,
  // which Landscape_Render skips.
  if (!g || !blocks) {
    Space_Free(addr);
    Space_Free(blocksAddr);
    return;
  }
  std::memcpy(g->box, box, sizeof g->box);
  g->cellSizeX = sizeX;
  g->cellSizeY = sizeY;
  g->cellsX = cellsX;
  g->cellsY = cellsY;
  g->cellBytes = i32(cells * 16);
  // The cells follow the header in the same allocation, so only the blocks have an address of
  // their own to free.
  g->cells = addr + sizeof(LandscapeGrid);
  g->blocks = blocksAddr;
  // Has to come before the tree is built, because Landscape_CellBounds finds the grid through
  // Landscape_Grid.
  Object_SetRenderRecord(object, addr, size, kRenderLandscape, blocksAddr);

  LandscapeCell* cell = Space_Array<LandscapeCell>(g->cells, u64(cells));
  for (i32 p = 0; p < v.mesh->partCount; ++p) {
    const MeshTri* tris = Triangles(v.parts[p]);
    for (i32 f = 0; tris && f < v.parts[p].triangleCount; ++f) {
      Vec3 c[3];
      if (!Corners(v, tris[f], c)) continue;
      // A face belongs to the cell that holds its centroid, which lies clear of the cell borders
      // even though its vertices are on them. With cells of 100, x offsets of 100, 200 and 100
      // average 133.3 and give column 1.
      const f32 mx = ((c[0].x - box[0]) + (c[1].x - box[0]) + (c[2].x - box[0])) / 3.0f;
      const f32 my = ((c[0].y - box[1]) + (c[1].y - box[1]) + (c[2].y - box[1])) / 3.0f;
      const f32 fx = mx / sizeX, fy = my / sizeY;
      // Written as a negated range test so that NaN is rejected too, before the conversion to
      // integers.
      if (!(fx >= 0.0f && fx < f32(cellsX) && fy >= 0.0f && fy < f32(cellsY))) continue;
      const i32 cx = i32(fx), cy = i32(fy);
      if (cx >= cellsX || cy >= cellsY) continue;
      LandscapeCell& k = cell[i64(cy) * cellsX + cx];
      const u32 face = Space_AddrOf(&tris[f]);
      // Part number in the upper 16 bits, triangle index in the lower 16; Landscape_Render splits
      // it the same way.
      const u32 id = (u32(p) << 16) + u32(f);
      if (!k.faceA) {
        k.faceA = face;
        k.idA = id;
      } else {
        k.faceB = face;
        k.idB = id;
      }
    }
  }

  TreeBuilder tree{object, blocks, blocksAddr, {0, 0, 0}};
  // Level ranges lie one after another. For 100 by 40 cells level 1 starts at index 2 and level 2
  // at 2 + 8 = 10.
  tree.cursor[1] = Ceil(cellsX, 64) * Ceil(cellsY, 64);
  tree.cursor[2] = tree.cursor[1] + Ceil(cellsX, 32) * Ceil(cellsY, 32);
  tree.Level(0, 0, 0, cellsX, cellsY, 0);
  // Batches are indexed by part number and shared by all landscapes, so the largest part count
  // decides. LandscapeBatches_Init reads it, so objects must be built before that call.
  gLandscapeBatchCount = std::max(gLandscapeBatchCount, v.mesh->partCount);
}

void Landscape_CellBounds(LevelObject* object, LandscapeBlock* block) {
  LandscapeGrid* g = object && block ? Landscape_Grid(object) : nullptr;
  MeshView v;
  if (!g || !ViewOf(object, &v)) return;
  const LandscapeCell* cells = Space_Array<LandscapeCell>(g->cells, u64(g->cellsX) * u64(g->cellsY));
  bool any = false;
  // A block without faces keeps this almost empty box at the origin.
  f32 box[6] = {0, 0, 1.1754944e-38f, 0, 0, 1.1754944e-38f};
  const i32 x1 = std::min(block->firstX + block->width, g->cellsX);
  const i32 y1 = std::min(block->firstY + block->height, g->cellsY);
  for (i32 y = std::max(block->firstY, 0); cells && y < y1; ++y) {
    for (i32 x = std::max(block->firstX, 0); x < x1; ++x) {
      const LandscapeCell& c = cells[i64(y) * g->cellsX + x];
      if (!c.faceA) continue;
      for (u32 face : {c.faceA, c.faceB}) {
        const MeshTri* t = Space_Ptr<MeshTri>(face);
        Vec3 p[3];
        if (!t || !Corners(v, *t, p)) continue;
        for (const Vec3& q : p) {
          const f32 w[3] = {q.x, q.y, q.z};
          for (i32 k = 0; k < 3; ++k) {
            // The first vertex replaces the initial values instead of being compared with them, so
            // the zeros above never widen a real box.
            box[k] = any ? std::min(box[k], w[k]) : w[k];
            box[k + 3] = any ? std::max(box[k + 3], w[k]) : w[k];
          }
          // Set only after all three coordinates are seeded; setting it inside the loop would
          // compare y and z with the initial values.
          any = true;
        }
      }
    }
  }
  std::memcpy(block->box, box, sizeof box);
}

void LandscapeBatches_Init() {
  // Saved first, because LandscapeBatches_Free sets the count to zero.
  const i32 n = gLandscapeBatchCount;
  LandscapeBatches_Free();
  if (n <= 0) return;
  gLandscapeBatches = new (std::nothrow) PtrArray[size_t(n)];
  // Leaves the pointer null and the count zero, so Landscape_Render draws nothing.
  if (!gLandscapeBatches) return;
  gLandscapeBatchCount = n;
  for (i32 i = 0; i < n; ++i) PtrArray_Init(&gLandscapeBatches[i], 1024, 256);
}

void LandscapeBatches_Free() {
  if (gLandscapeBatches) {
    // Relies on the count still being the array's length, so it is cleared only afterwards.
    for (i32 i = 0; i < gLandscapeBatchCount; ++i) PtrArray_Free(&gLandscapeBatches[i]);
    delete[] gLandscapeBatches;
    gLandscapeBatches = nullptr;
  }
  gLandscapeBatchCount = 0;
  Space_Free(gScratchPart);
  gScratchPart = gScratchBytes = 0;
}

namespace {

// The part's batched faces as a part of their own, in the scratch block.
MeshPart* BatchPart(const MeshPart& part, const MeshTri* tris, const PtrArray& batch) {
  const u64 bytes = sizeof(MeshPart) + u64(batch.count) * sizeof(MeshTri);
  if (bytes > gScratchBytes) {
    // Grows at least twofold to make reallocation rare: 1000 bytes held and 1200 needed gives
    // 2000. The old contents are dropped, since each batch rewrites the block.
    const u64 want = std::max<u64>(bytes, u64(gScratchBytes) * 2);
    if (want > 0x7FFFFFFFull) return nullptr;
    Space_Free(gScratchPart);
    gScratchPart = Space_Alloc(u32(want), kSpaceMeshFaces);
    // A failed allocation records no capacity, so the next batch tries again.
    gScratchBytes = gScratchPart ? u32(want) : 0;
  }
  u8* block = Space_Array<u8>(gScratchPart, bytes);
  const u32* faces = Space_Array<u32>(batch.data.a, u64(batch.count));
  if (!block || !faces) return nullptr;
  MeshPart* out = reinterpret_cast<MeshPart*>(block);
  *out = part;
  MeshTri* dst = reinterpret_cast<MeshTri*>(block + sizeof(MeshPart));
  i32 n = 0;
  for (i32 i = 0; i < batch.count; ++i)
    if (faces[i] < u32(part.triangleCount)) dst[n++] = tris[faces[i]];
  out->triangleCount = n;
  out->triangles = Addr32<MeshTri>(gScratchPart + u32(sizeof(MeshPart)));
  // The header was copied from the source part, so its quads are removed here; otherwise they
  // would be drawn along with the batch.
  out->quadCount = 0;
  out->quads = Addr32<MeshQuad>(0);
  return out;
}

}  // namespace

void Landscape_Render(LevelObject* object) {
  LandscapeGrid* g = Landscape_Grid(object);
  MeshView v;
  if (!g || !gLandscapeBatches || !gClipFrustum || !ViewOf(object, &v)) return;
  const i64 blockCount = Landscape_BlockCount(g->cellsX, g->cellsY);
  LandscapeBlock* blocks = Space_Array<LandscapeBlock>(g->blocks, u64(blockCount));
  const LandscapeCell* cells = Space_Array<LandscapeCell>(g->cells, u64(g->cellsX) * u64(g->cellsY));
  if (!blocks || !cells) return;
  for (i32 i = 0; i < gClipFrustum->planeCount && i < kFrustumMaxPlanes; ++i) gClipFrustum->planes[i].tag = 0;

  // The walk: a block crossing a plane opens into its children; one wholly
  // inside, or a leaf, is drawn whole.
  std::vector<const LandscapeBlock*> visible;
  visible.reserve(10);
  const u32 base = g->blocks;
  // Turns a block address into a pointer only if it falls exactly on an entry of the array. The 0
  // that ends a chain lies below base and gives null.
  auto at = [&](u32 addr) -> LandscapeBlock* {
    if (addr < base) return nullptr;
    const u64 k = (u64(addr) - base) / sizeof(LandscapeBlock);
    return (u64(addr) - base) % sizeof(LandscapeBlock) == 0 && k < u64(blockCount) ? &blocks[k] : nullptr;
  };
  i64 steps = 0;
  // The links visit a block at most once, so the step limit only matters if they form a loop.
  for (LandscapeBlock* b = blocks; b && steps++ <= blockCount;) {
    if (Frustum_BoxMask(gClipFrustum, b->box, &b->planeMask) >= 0) {
      if (b->planeMask && b->firstChild) {
        b = at(b->firstChild);
        continue;
      }
      visible.push_back(b);
    }
    // Reached for a block outside the view or one taken whole; next passes over its entire subtree
    // in both cases.
    b = at(b->next);
  }

  for (const LandscapeBlock* b : visible) {
    const i32 x1 = std::min(b->firstX + b->width, g->cellsX);
    const i32 y1 = std::min(b->firstY + b->height, g->cellsY);
    for (i32 y = std::max(b->firstY, 0); y < y1; ++y) {
      for (i32 x = std::max(b->firstX, 0); x < x1; ++x) {
        const LandscapeCell& c = cells[i64(y) * g->cellsX + x];
        if (!c.faceA) continue;
        for (u32 id : {c.idA, c.idB}) {
          const i32 part = i32(id >> 16);
          if (part < gLandscapeBatchCount) PtrArray_Append(&gLandscapeBatches[part], id & 0xFFFF);
          // A cell with a single face has no valid idB, so the loop stops after the first.
          if (!c.faceB) break;
        }
      }
    }
  }

  MeshInstance& in = object->instance;
  // Mesh_DrawPartFrustumClip is handed the instance, so each batch is swapped in as its part and
  // the object's own part is put back after the loop.
  const Addr32<MeshPart> ownPart = in.part;
  for (i32 p = 0; p < v.mesh->partCount && p < gLandscapeBatchCount; ++p) {
    PtrArray& batch = gLandscapeBatches[p];
    if (batch.count <= 0) continue;
    gLandscapeFacesDrawn += u32(batch.count);
    const MeshTri* tris = Triangles(v.parts[p]);
    if (MeshPart* part = tris ? BatchPart(v.parts[p], tris, batch) : nullptr) {
      // All batches use the same scratch block, so this one has to be drawn before the next is
      // built.
      in.part = Addr32<MeshPart>::Of(part);
      Mesh_DrawPartFrustumClip(&in);
    }
  }
  in.part = ownPart;
  if (gTexClampState) {
    R_TexClamp(0);
    gTexClampState = 0;
  }
  // Empties the lists but keeps their storage for the next call. Without this, the next landscape
  // would draw these indices again.
  for (i32 p = 0; p < gLandscapeBatchCount; ++p) gLandscapeBatches[p].count = 0;
}
