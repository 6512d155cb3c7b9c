// Grid cells of the mesh level and the segment trace through them.
#include "core/log.h"
#include "render/material.h"
#include "world/level.h"
#include "world/levelmesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

RecordArray gLevelCells;
PtrList gVisibleCells;
u32 TRACE_Normal = 0;

namespace {

constexpr u32 kSpaceCellFaces = SpaceTag("CELF");
constexpr u32 kSpaceTraceNormal = SpaceTag("TNRM");

// Faces binned by the x/y extent of their boxes, so that collecting a cell's
// faces looks only at faces near it. The candidates of a cell are tested in
// face order with the exact rule, so the lists are those of a full scan.
struct FaceBins {
  std::vector<Box> boxes;
  std::vector<u8> exact;        // 1: the box stands for the face (finite corners)
  std::vector<u8> blended;      // material with the blend bit
  std::vector<u32> everywhere;  // faces with a non-finite corner
  std::vector<u32> start, items;  // bin b holds items[start[b] .. start[b + 1])
  i32 side = 0;
  f32 x0 = 0, y0 = 0, sx = 1, sy = 1;
  std::vector<u32> stamp;
  u32 pass = 0;
};
FaceBins* gBins = nullptr;

bool Finite(const Box& b) {
  return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.max.x) &&
         std::isfinite(b.max.y);
}

i32 BinOf(f32 v, f32 origin, f32 step, i32 side) {
  const f32 k = (v - origin) / step;
  if (!(k > 0.0f)) return 0;
  return k >= f32(side - 1) ? side - 1 : i32(k);
}

bool IsBlended(const LevelFace& f) {
  const Material* m = f.material == kNoMaterial ? nullptr : Materials_Get(f.material);
  return m && (m->flags & kMatBlended);
}

void Bins_Build(FaceBins* b, i32 cellCount) {
  const u32 n = gLevelMesh.faceCount;
  const LevelFace* faces = LevelMesh_Faces();
  const Vec3* v = LevelMesh_Vertices();
  // The blend bit by material, looked up once per material, not per face.
  std::vector<i8> blendOf(size_t(std::max(Materials_Count(), 0)), -1);
  auto blended = [&](const LevelFace& f) {
    if (f.material >= blendOf.size()) return IsBlended(f);
    i8& known = blendOf[f.material];
    if (known < 0) known = IsBlended(f) ? 1 : 0;
    return known == 1;
  };
  b->boxes.resize(n);
  b->exact.resize(n);
  b->blended.resize(n);
  b->stamp.assign(n, 0);
  Box all{{INFINITY, INFINITY, 0}, {-INFINITY, -INFINITY, 0}};
  for (u32 i = 0; i < n; ++i) {
    const Vec3 tri[3] = {v[faces[i].vertex[0]], v[faces[i].vertex[1]], v[faces[i].vertex[2]]};
    Geom_BoundsOfPoints(&b->boxes[i], tri, 3);
    bool finite = true;
    for (const Vec3& p : tri) finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    b->exact[i] = finite;
    // A box that passed over a NaN corner is no bound: test the face everywhere.
    if (!finite) b->boxes[i].min.x = NAN;
    b->blended[i] = blended(faces[i]);
    if (!Finite(b->boxes[i])) continue;
    all.min.x = std::min(all.min.x, b->boxes[i].min.x);
    all.min.y = std::min(all.min.y, b->boxes[i].min.y);
    all.max.x = std::max(all.max.x, b->boxes[i].max.x);
    all.max.y = std::max(all.max.y, b->boxes[i].max.y);
  }
  // About two bins per cell side, and some faces per bin.
  const i32 byCells = i32(2.0 * std::sqrt(f64(std::max(cellCount, 1))));
  b->side = std::clamp(std::min(byCells, i32(std::sqrt(f64(n) / 4.0))), 1, 256);
  b->x0 = Finite(all) ? all.min.x : 0.0f;
  b->y0 = Finite(all) ? all.min.y : 0.0f;
  b->sx = Finite(all) && all.max.x > all.min.x ? (all.max.x - all.min.x) / f32(b->side) : 1.0f;
  b->sy = Finite(all) && all.max.y > all.min.y ? (all.max.y - all.min.y) / f32(b->side) : 1.0f;
  const size_t bins = size_t(b->side) * size_t(b->side);
  b->start.assign(bins + 1, 0);
  // Two passes: count the faces of each bin, then place them.
  for (int fill = 0; fill < 2; ++fill) {
    if (fill) {
      for (size_t k = 0; k < bins; ++k) b->start[k + 1] += b->start[k];
      b->items.resize(b->start[bins]);
    }
    std::vector<u32> at(fill ? b->start.begin() : b->start.end(), b->start.end());
    for (u32 i = 0; i < n; ++i) {
      const Box& fb = b->boxes[i];
      if (!Finite(fb)) {
        if (fill) b->everywhere.push_back(i);
        continue;
      }
      const i32 ax = BinOf(fb.min.x, b->x0, b->sx, b->side), bx = BinOf(fb.max.x, b->x0, b->sx, b->side);
      const i32 ay = BinOf(fb.min.y, b->y0, b->sy, b->side), by = BinOf(fb.max.y, b->y0, b->sy, b->side);
      for (i32 y = ay; y <= by; ++y)
        for (i32 x = ax; x <= bx; ++x) {
          const size_t k = size_t(y) * b->side + x;
          if (fill)
            b->items[at[k]++] = i;
          else
            ++b->start[k + 1];
        }
    }
  }
}

// Candidate faces of a cell box, ascending.
void Bins_Candidates(FaceBins* b, const Box& box, std::vector<u32>* out) {
  out->clear();
  ++b->pass;
  auto take = [&](u32 i) {
    if (b->stamp[i] != b->pass) {
      b->stamp[i] = b->pass;
      out->push_back(i);
    }
  };
  for (u32 i : b->everywhere) take(i);
  // A non-finite cell box is tested against every bin, like a full scan.
  const bool finite = Finite(box);
  const i32 ax = finite ? BinOf(box.min.x, b->x0, b->sx, b->side) : 0;
  const i32 bx = finite ? BinOf(box.max.x, b->x0, b->sx, b->side) : b->side - 1;
  const i32 ay = finite ? BinOf(box.min.y, b->y0, b->sy, b->side) : 0;
  const i32 by = finite ? BinOf(box.max.y, b->y0, b->sy, b->side) : b->side - 1;
  for (i32 y = ay; y <= by; ++y)
    for (i32 x = ax; x <= bx; ++x) {
      const size_t k = size_t(y) * b->side + x;
      for (u32 j = b->start[k]; j < b->start[k + 1]; ++j) take(b->items[j]);
    }
  if (ax != bx || ay != by || !b->everywhere.empty()) std::sort(out->begin(), out->end());
}

// Face_MayOverlapBox through the face's box when that box is exact.
bool Bins_Overlap(const FaceBins* b, u32 i, const Box& cell, const Vec3 tri[3]) {
  if (!b->exact[i]) return Face_MayOverlapBox(&tri[0].x, &cell.min.x);
  const Box& f = b->boxes[i];
  return !(f.min.x > cell.max.x || f.max.x < cell.min.x || f.min.y > cell.max.y ||
           f.max.y < cell.min.y || f.min.z > cell.max.z || f.max.z < cell.min.z);
}

bool LoadZonFile() {
  char path[300];
  std::snprintf(path, sizeof path, "%s%s.%s", gLevelDir, gLevelPartName, "ZON");
  RecordArray cells{};
  if (!RecordArray_LoadFile(&cells, path)) return false;
  if (cells.recordSize < i32(sizeof(LevelCell))) {
    Log_Add3("Cell file refused (record size): ", path, nullptr);
    RecordArray_Free(&cells);
    return false;
  }
  if (cells.growth < 1) cells.growth = 40;
  gLevelCells = cells;
  return true;
}

void BuildRegularGrid() {
  RecordArray_Init(&gLevelCells, kLevelCellRecord, 10, 40);
  const Box& b = gLevelMesh.box;
  u8 record[kLevelCellRecord] = {};
  LevelCell* cell = reinterpret_cast<LevelCell*>(record);
  i32 columns = 0;
  f32 x = b.min.x;
  do {
    i32 rows = 0;
    f32 y = b.min.y;
    do {
      *cell = LevelCell{{{x, y, b.min.z}, {x + kCellSize, y + kCellSize, b.max.z}}, 0, {},
                        kCellFarDistance, 0, 0};
      RecordArray_Append(&gLevelCells, record);
      y += kCellSize;
    } while (y <= b.max.y && ++rows < kCellGridMaxSide);
    x += kCellSize;
  } while (x <= b.max.x && ++columns < kCellGridMaxSide);
  if (columns >= kCellGridMaxSide || gLevelCells.count >= kCellGridMaxSide * kCellGridMaxSide)
    Log_Add("Level box too large: cell grid cut");
}

bool Overlaps(const Box& a, const Box& b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
         a.min.z <= b.max.z && b.min.z <= a.max.z;
}

}  // namespace

LevelCell* LevelCells_At(i32 index) { return RecordArray_Get<LevelCell>(&gLevelCells, index); }

i32 Face_MayOverlapBox(const f32 v[9], const f32 box[6]) {
  for (int axis = 0; axis < 3; ++axis) {
    const f32 lo = box[axis], hi = box[axis + 3];
    if (v[axis] > hi && v[axis + 3] > hi && v[axis + 6] > hi) return 0;
    if (v[axis] < lo && v[axis + 3] < lo && v[axis + 6] < lo) return 0;
  }
  return 1;
}

void LevelCell_CollectFaces(LevelCell* cell) {
  if (!cell) return;
  Space_Free(cell->faces.a);
  cell->faces = Addr32<u32>();
  cell->faceCount = 0;
  const LevelFace* faces = LevelMesh_Faces();
  const Vec3* v = LevelMesh_Vertices();
  if (!faces) return;
  static std::vector<u32> candidates, opaque, blended;
  if (gBins) {
    Bins_Candidates(gBins, cell->box, &candidates);
  } else {
    candidates.resize(gLevelMesh.faceCount);
    for (u32 i = 0; i < gLevelMesh.faceCount; ++i) candidates[i] = i;
  }
  opaque.clear();
  blended.clear();
  for (u32 i : candidates) {
    const LevelFace& f = faces[i];
    const Vec3 tri[3] = {v[f.vertex[0]], v[f.vertex[1]], v[f.vertex[2]]};
    if (gBins ? !Bins_Overlap(gBins, i, cell->box, tri) : !Face_MayOverlapBox(&tri[0].x, &cell->box.min.x))
      continue;
    (gBins ? gBins->blended[i] : IsBlended(f)) ? blended.push_back(i) : opaque.push_back(i);
  }
  const size_t total = opaque.size() + blended.size();
  if (total == 0) return;
  const u32 block = Space_Alloc(u32(total * 4), kSpaceCellFaces);
  u32* out = static_cast<u32*>(Space_Span(block, u32(total * 4)));
  if (!out) return;
  // By material from high to low; faces of one material keep their order,
  // which the shared quicksort (slow on the long runs of equal keys here)
  // would leave unspecified.
  auto byMaterial = [faces](u32 a, u32 b) { return faces[b].material < faces[a].material; };
  std::stable_sort(opaque.begin(), opaque.end(), byMaterial);
  std::stable_sort(blended.begin(), blended.end(), byMaterial);
  std::copy(opaque.begin(), opaque.end(), out);
  std::copy(blended.begin(), blended.end(), out + opaque.size());
  cell->faces = Addr32<u32>(block);
  cell->faceCount = i32(total);
}

void LevelCells_Build() {
  if (gLevelCells.count == 0) {
    RecordArray_Free(&gLevelCells);
    if (!LoadZonFile()) BuildRegularGrid();
  }
  // Stored face words mean nothing here; they are rebuilt.
  for (i32 i = 0; i < gLevelCells.count; ++i) {
    LevelCell* cell = LevelCells_At(i);
    if (!cell) continue;
    cell->faceCount = 0;
    cell->faces = Addr32<u32>();
  }
  FaceBins bins;
  Bins_Build(&bins, gLevelCells.count);
  gBins = &bins;
  for (i32 i = 0; i < gLevelCells.count; ++i) LevelCell_CollectFaces(LevelCells_At(i));
  gBins = nullptr;
}

void LevelCells_Free() {
  for (i32 i = 0; i < gLevelCells.count; ++i)
    if (LevelCell* cell = LevelCells_At(i)) Space_Free(cell->faces.a);
  RecordArray_Free(&gLevelCells);
}

// ---- Trace ------------------------------------------------------------------------

Vec3* Trace_NormalStorage() {
  if (!TRACE_Normal) TRACE_Normal = Space_Alloc(sizeof(Vec3), kSpaceTraceNormal);
  return Space_Ptr<Vec3>(TRACE_Normal);
}

i32 LevelMesh_Trace(const f32 start[3], const f32 end[3], f32 hit[3], f32* distance) {
  const Vec3 s{start[0], start[1], start[2]}, e{end[0], end[1], end[2]};
  Vec3 dir;
  Vec3_Sub(e, &dir, s);
  const f32 len = Vec3_Length(dir);
  Vec3* normalOut = Trace_NormalStorage();
  auto miss = [&] {
    hit[0] = e.x, hit[1] = e.y, hit[2] = e.z;
    return 0;
  };
  // A zero-length (or non-finite) segment has no direction to meet a face from.
  if (!(len > 0.0f) || !std::isfinite(len)) return miss();
  Vec3_Div(&dir, len);
  const Box seg{{std::min(s.x, e.x), std::min(s.y, e.y), std::min(s.z, e.z)},
                {std::max(s.x, e.x), std::max(s.y, e.y), std::max(s.z, e.z)}};
  const LevelFace* faces = LevelMesh_Faces();
  const Vec3* v = LevelMesh_Vertices();
  bool found = false;
  f32 best = 0.0f;
  Vec3 bestNormal{};
  for (i32 c = 0; faces && c < gVisibleCells.count; ++c) {
    const LevelCell* cell = Space_Ptr<LevelCell>(PtrList_Get(&gVisibleCells, c));
    if (!cell || cell->faceCount <= 0 || !Overlaps(cell->box, seg)) continue;
    const u32* list = static_cast<const u32*>(Space_Span(cell->faces.a, u32(cell->faceCount) * 4));
    if (!list) continue;
    for (i32 k = 0; k < cell->faceCount; ++k) {
      if (list[k] >= gLevelMesh.faceCount) continue;
      const LevelFace& f = faces[list[k]];
      if (f.flags & (kFaceHidden | kFaceNoCollide)) continue;
      const Vec3 &a = v[f.vertex[0]], &b = v[f.vertex[1]], &cc = v[f.vertex[2]];
      Vec3 n;
      if (!Geom_FaceNormal(&n, a, b, cc)) continue;
      const f32 nd = Vec3_Dot(n, dir);
      if (!(nd < 0.0f)) continue;
      Vec3 sa;
      Vec3_Sub(s, &sa, a);
      const f32 t = -Vec3_Dot(sa, n) / nd;
      if (!(t >= 0.0f && t <= len) || (found && t > best)) continue;
      const Vec3 p{s.x + t * dir.x, s.y + t * dir.y, s.z + t * dir.z};
      if (!Geom_PointInTriangle(a, b, cc, n, p)) continue;
      found = true;
      best = t;
      bestNormal = n;
    }
  }
  if (!found) return miss();
  if (normalOut) *normalOut = bestNormal;
  const f32 back = best - 20.0f;
  hit[0] = s.x + back * dir.x, hit[1] = s.y + back * dir.y, hit[2] = s.z + back * dir.z;
  if (distance) *distance = best;
  return 1;
}
