// Grid cells of the mesh level and the segment trace through them.
#include "core/log.h"
#include "render/material.h"
#include "world/level.h"
#include "world/levelmesh.h"
#include "world/trace.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

RecordArray gLevelCells;
PtrList gVisibleCells;

namespace {

constexpr u32 kSpaceCellFaces = SpaceTag("CELF");
// Overlaps held while building all cell lists at once (128 MB of pairs).
constexpr size_t kMaxListedOverlaps = size_t(1) << 24;

// Cells binned by the x/y extent of their boxes, so that each face is tested
// only against the cells near it. A face and a cell that overlap share a bin:
// the bin of a coordinate is monotone in it, clamped at the grid's edges.
struct CellBins {
  std::vector<Box> boxes;
  std::vector<u32> everywhere;    // cells with a non-finite box
  std::vector<u32> start, items;  // bin k holds cells items[start[k] .. start[k + 1])
  i32 side = 1;
  f32 x0 = 0, y0 = 0, perX = 1, perY = 1;  // bins per unit
};

bool Finite(const Box& b) {
  return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.max.x) &&
         std::isfinite(b.max.y);
}

i32 BinOf(f32 v, f32 origin, f32 per, i32 side) {
  const f32 k = (v - origin) * per;
  if (!(k > 0.0f)) return 0;
  return k >= f32(side - 1) ? side - 1 : i32(k);
}

bool MaterialBlended(u16 material) {
  const Material* m = material == kNoMaterial ? nullptr : Materials_Get(material);
  return m && (m->flags & kMatBlended);
}

struct BinRange {
  i32 ax, bx, ay, by;
};

// The bins a box spans; a cell stored with its min above its max spans the
// bins between the two, as a face reaching across both meets it.
BinRange BinsOf(const CellBins& b, const Box& box) {
  return {BinOf(std::min(box.min.x, box.max.x), b.x0, b.perX, b.side),
          BinOf(std::max(box.min.x, box.max.x), b.x0, b.perX, b.side),
          BinOf(std::min(box.min.y, box.max.y), b.y0, b.perY, b.side),
          BinOf(std::max(box.min.y, box.max.y), b.y0, b.perY, b.side)};
}

// The boxes of all cells, in cell order.
std::vector<Box> CellBoxes() {
  std::vector<Box> boxes(size_t(std::max(gLevelCells.count, 0)));
  const LevelCellRecords records;
  for (size_t i = 0; i < boxes.size(); ++i)
    if (const LevelCell* cell = records.At(i32(i))) boxes[i] = cell->box;
  return boxes;
}

void CellBins_Build(CellBins* b, std::vector<Box> boxes) {
  const i32 n = i32(boxes.size());
  b->boxes = std::move(boxes);
  Box all{{INFINITY, INFINITY, 0}, {-INFINITY, -INFINITY, 0}};
  for (i32 i = 0; i < n; ++i) {
    const Box& c = b->boxes[size_t(i)];
    if (!Finite(c)) continue;
    all.min.x = std::min({all.min.x, c.min.x, c.max.x});
    all.min.y = std::min({all.min.y, c.min.y, c.max.y});
    all.max.x = std::max({all.max.x, c.min.x, c.max.x});
    all.max.y = std::max({all.max.y, c.min.y, c.max.y});
  }
  // Two bins per cell side: a bin then holds fewer cells than one that a
  // corner shared by four cells falls in.
  b->side = std::clamp(i32(2.0 * std::sqrt(f64(std::max(n, 1)))), 1, 256);
  b->x0 = Finite(all) ? all.min.x : 0.0f;
  b->y0 = Finite(all) ? all.min.y : 0.0f;
  // Any positive scale keeps the bin of a coordinate monotone in it.
  const f32 sx = Finite(all) && all.max.x > all.min.x ? (all.max.x - all.min.x) / f32(b->side) : 1.0f;
  const f32 sy = Finite(all) && all.max.y > all.min.y ? (all.max.y - all.min.y) / f32(b->side) : 1.0f;
  b->perX = std::isfinite(1.0f / sx) ? 1.0f / sx : 1.0f;
  b->perY = std::isfinite(1.0f / sy) ? 1.0f / sy : 1.0f;
  const size_t bins = size_t(b->side) * size_t(b->side);
  b->start.assign(bins + 1, 0);
  // Two passes: count the cells of each bin, then place them.
  for (int fill = 0; fill < 2; ++fill) {
    if (fill) {
      for (size_t k = 0; k < bins; ++k) b->start[k + 1] += b->start[k];
      b->items.resize(b->start[bins]);
    }
    std::vector<u32> at(fill ? b->start.begin() : b->start.end(), b->start.end());
    for (i32 i = 0; i < n; ++i) {
      const Box& c = b->boxes[size_t(i)];
      if (!Finite(c)) {
        if (fill) b->everywhere.push_back(u32(i));
        continue;
      }
      const BinRange r = BinsOf(*b, c);
      for (i32 y = r.ay; y <= r.by; ++y)
        for (i32 x = r.ax; x <= r.bx; ++x) {
          const size_t k = size_t(y) * b->side + x;
          if (fill)
            b->items[at[k]++] = u32(i);
          else
            ++b->start[k + 1];
        }
    }
  }
}

// The faces in the order a cell lists them: opaque before blended, by
// material from high to low, faces of one material in face order.
std::vector<u32> FacesInListOrder(const LevelFace* faces, u32 n) {
  u32 top = 0;
  for (u32 i = 0; i < n; ++i) top = std::max<u32>(top, faces[i].material);
  std::vector<u32> count(size_t(top) + 1, 0), at(size_t(top) + 1, 0);
  for (u32 i = 0; i < n; ++i) ++count[faces[i].material];
  std::vector<u8> blendedOf(count.size(), 0);
  for (size_t m = 0; m < count.size(); ++m)
    if (count[m]) blendedOf[m] = MaterialBlended(u16(m));
  u32 next = 0;
  for (u8 blended = 0; blended < 2; ++blended)
    for (size_t m = count.size(); m-- > 0;)
      if (count[m] && blendedOf[m] == blended) {
        at[m] = next;
        next += count[m];
      }
  std::vector<u32> order(n);
  for (u32 i = 0; i < n; ++i) order[at[faces[i].material]++] = i;
  return order;
}

// Every face against the cells it may overlap, in list order; calls
// take(cell, face) for each overlap until it returns false, and then
// returns false itself.
template <typename Take>
bool ForEachOverlap(const CellBins& b, const LevelFace* faces, const Vec3* v,
                    const std::vector<u32>& order, std::vector<u32>* stamp, u32* pass, Take take) {
  const u32 cells = u32(b.boxes.size());
  for (u32 i : order) {
    const LevelFace& f = faces[i];
    const Vec3 tri[3] = {v[f.vertex[0]], v[f.vertex[1]], v[f.vertex[2]]};
    bool exact = true;
    for (const Vec3& p : tri) exact = exact && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    if (!exact) {
      for (u32 c = 0; c < cells; ++c)
        if (Face_MayOverlapBox(&tri[0].x, &b.boxes[c].min.x) && !take(c, i)) return false;
      continue;
    }
    const Box fb{{std::min({tri[0].x, tri[1].x, tri[2].x}), std::min({tri[0].y, tri[1].y, tri[2].y}),
                  std::min({tri[0].z, tri[1].z, tri[2].z})},
                 {std::max({tri[0].x, tri[1].x, tri[2].x}), std::max({tri[0].y, tri[1].y, tri[2].y}),
                  std::max({tri[0].z, tri[1].z, tri[2].z})}};
    auto test = [&](u32 c) -> bool {
      const Box& cb = b.boxes[c];
      // Every comparison made, not cut short: the outcomes follow no pattern.
      const bool apart = (fb.min.x > cb.max.x) | (fb.max.x < cb.min.x) | (fb.min.y > cb.max.y) |
                         (fb.max.y < cb.min.y) | (fb.min.z > cb.max.z) | (fb.max.z < cb.min.z);
      return apart || take(c, i);
    };
    for (u32 c : b.everywhere)
      if (!test(c)) return false;
    const BinRange r = BinsOf(b, fb);
    const bool oneBin = r.ax == r.bx && r.ay == r.by;
    ++*pass;
    for (i32 y = r.ay; y <= r.by; ++y)
      for (i32 x = r.ax; x <= r.bx; ++x) {
        const size_t k = size_t(y) * b.side + x;
        for (u32 j = b.start[k]; j < b.start[k + 1]; ++j) {
          const u32 c = b.items[j];
          if (!oneBin) {
            if ((*stamp)[c] == *pass) continue;
            (*stamp)[c] = *pass;
          }
          if (!test(c)) return false;
        }
      }
  }
  return true;
}

// The hot passes over vertices and faces have a form for processors with
// AVX2, picked at run time: the face pass is the same source compiled for
// it (byte shuffles, lane minima), the vertex pass places eight vertices at
// once. Both forms take the same integer and single-precision steps, so they
// give the same places and keys; the portable form stays for the others.
#define CELLS_INLINE inline __attribute__((always_inline))
#define CELLS_AVX2 __attribute__((target("avx2")))

bool MachineHasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

bool gCellsWide = MachineHasAvx2();

// ---- Cells that form a grid ---------------------------------------------------------
//
// Most levels' cells are a grid: every column's x interval with every row's
// y interval, over one z range (the regular grid always is). Whether a face
// may overlap a cell then splits by axis: the face meets a run of columns and
// a run of rows, and its cells are the run of the one by the run of the
// other. The runs follow from where its three corners lie, and each vertex is
// placed once, so a face costs a few integer steps instead of a test per
// nearby cell.

// The bucket of a coordinate: never falling as the coordinate grows; NaN
// and everything below the first bucket go to bucket 0.
CELLS_INLINE size_t BucketOf(f32 v, f32 base, f32 per, f32 last) {
  const f32 k = (v - base) * per;
  return size_t(k > 0.0f ? std::min(k, last) : 0.0f);
}

// Intervals of one axis, lows and highs both rising, with buckets that start
// each lookup at or just before its answer.
struct Axis {
  std::vector<f32> lo, hi;
  struct Before {
    u32 hi, lo;  // intervals whose hi (lo) lies in an earlier bucket
  };
  std::vector<Before> before;     // per bucket
  // Per bucket: its first count and the bound the first step compares
  // with, side by side for the eight-vertex placing.
  struct Step {
    u32 count;
    f32 bound;
  };
  std::vector<Step> stepHi, stepLo;
  std::vector<f32> loEnd, hiEnd;  // lo and hi with a NaN past the last: no comparison holds there
  f32 base = 0, per = 0, last = 0;
  bool oneEach = false;  // no bucket holds two his or two los: a lookup steps at most once
  // Intervals end to end (each hi the next lo): past bucket 0 a bucket's
  // hi count is its lo count less one and both steps compare with the same
  // bound, the hi's (the lo's is past the last lo in the last interval,
  // where the lo count is already all). Then one lookup of stepBoth, the lo
  // count and that bound, gives both counts; bucket 0 holds the first lo,
  // and the first hi lies past it.
  bool loesAreHis = false;
  std::vector<Step> stepBoth;

  void Index() {
    const u32 n = u32(lo.size());
    loEnd = lo, hiEnd = hi;
    loEnd.push_back(NAN), hiEnd.push_back(NAN);
    // Several buckets per interval, so that a lookup seldom steps, and few
    // enough that the tables stay in the nearest cache.
    const u32 buckets = std::min<u32>(16 * n, 1u << 12);
    last = f32(buckets - 1);
    base = lo[0];
    const f32 span = hi[n - 1] - lo[0];
    per = span > 0.0f && std::isfinite(f32(buckets) / span) ? f32(buckets) / span : 0.0f;
    before.assign(size_t(buckets) + 1, {0, 0});
    for (u32 i = 0; i < n; ++i) {
      ++before[BucketOf(hi[i], base, per, last) + 1].hi;
      ++before[BucketOf(lo[i], base, per, last) + 1].lo;
    }
    oneEach = true;
    for (u32 k = 0; k < buckets; ++k) {
      oneEach = oneEach && before[k + 1].hi <= 1 && before[k + 1].lo <= 1;
      before[k + 1].hi += before[k].hi;
      before[k + 1].lo += before[k].lo;
    }
    stepHi.resize(before.size()), stepLo.resize(before.size());
    for (size_t k = 0; k < before.size(); ++k) {
      stepHi[k] = {before[k].hi, hiEnd[before[k].hi]};
      stepLo[k] = {before[k].lo, loEnd[before[k].lo]};
    }
    // A value in bucket 0 lies below the first hi when that hi's bucket is
    // later (the bucket never falls): its first count is 0, the shared
    // form's least. Lookups give buckets up to `buckets - 1` (the entry past
    // them holds the totals).
    loesAreHis = BucketOf(hi[0], base, per, last) > 0;
    for (u32 k = 1; loesAreHis && k < buckets; ++k)
      loesAreHis = stepHi[k].count + 1 == stepLo[k].count &&
                   (stepLo[k].count == n || std::memcmp(&stepHi[k].bound, &stepLo[k].bound, sizeof(f32)) == 0);
    stepBoth.clear();
    if (loesAreHis) {
      stepBoth.resize(buckets);
      stepBoth[0] = stepLo[0];
      for (u32 k = 1; k < buckets; ++k) stepBoth[k] = {stepLo[k].count, stepHi[k].bound};
    }
  }
};

// An axis's lookup by value: held in locals, the loop that uses it need not
// fetch its tables again after every store.
struct AxisView {
  const f32 *lo, *hi;
  const Axis::Before* before;
  f32 base, per, last;
  u32 n;
  explicit AxisView(const Axis& a)
      : lo(a.loEnd.data()), hi(a.hiEnd.data()), before(a.before.data()), base(a.base), per(a.per), last(a.last),
        n(u32(a.lo.size())) {}
  // The intervals whose hi is below a, and those whose lo is not above a,
  // as counts; a NaN has none below it and all up to it. The counts of
  // earlier buckets are exact lower bounds, as the bucket never falls. With
  // several buckets per interval the answer is mostly at most one step on,
  // so that step is taken without a branch; further steps (kWalk) are only
  // needed where a bucket holds two bounds, and the NaN past the last bound
  // ends every walk.
  template <bool kWalk>
  CELLS_INLINE void Place(f32 a, u32* first, u32* end) const {
    const Axis::Before b = before[BucketOf(a, base, per, last)];
    u32 f = b.hi + u32(hi[b.hi] < a), e = b.lo + u32(lo[b.lo] <= a);
    if constexpr (kWalk) {
      while (__builtin_expect(hi[f] < a, 0)) ++f;
      while (__builtin_expect(lo[e] <= a, 0)) ++e;
    }
    *first = f;
    *end = a == a ? e : n;
  }
};

// Columns or rows of a grid: places are held in signed 16-bit lanes.
constexpr u32 kMaxGridSide = 0x7FFF;

struct CellGrid {
  Axis x, y;
  f32 zLo = 0, zHi = 0;
  std::vector<u32> cellAt;  // column * rows + row -> cell index
};

bool Rising(const std::vector<f32>& v) {
  for (size_t i = 1; i < v.size(); ++i)
    if (!(v[i - 1] < v[i])) return false;
  return true;
}

// The cells as a grid, when they are one laid out column by column (rows
// inside columns) or row by row; false otherwise.
bool FindGrid(const Box* boxes, u32 n, CellGrid* g) {
  if (n == 0) return false;
  for (u32 c = 0; c < n; ++c)
    if (!Finite(boxes[c])) return false;
  auto sameZ = [&](const Box& b) {
    return std::memcmp(&b.min.z, &boxes[0].min.z, 4) == 0 && std::memcmp(&b.max.z, &boxes[0].max.z, 4) == 0;
  };
  for (int rowsInside = 1; rowsInside >= 0; --rowsInside) {
    auto outerLo = [&](const Box& b) { return rowsInside ? b.min.x : b.min.y; };
    auto outerHi = [&](const Box& b) { return rowsInside ? b.max.x : b.max.y; };
    auto innerLo = [&](const Box& b) { return rowsInside ? b.min.y : b.min.x; };
    auto innerHi = [&](const Box& b) { return rowsInside ? b.max.y : b.max.x; };
    // The inner run: the cells up to the first whose outer interval differs.
    u32 inner = 1;
    while (inner < n && outerLo(boxes[inner]) == outerLo(boxes[0]) && outerHi(boxes[inner]) == outerHi(boxes[0]))
      ++inner;
    if (n % inner != 0) continue;
    const u32 outer = n / inner;
    if (inner > kMaxGridSide || outer > kMaxGridSide) continue;
    Axis& in = rowsInside ? g->y : g->x;
    Axis& out = rowsInside ? g->x : g->y;
    in.lo.resize(inner), in.hi.resize(inner), out.lo.resize(outer), out.hi.resize(outer);
    for (u32 k = 0; k < inner; ++k) in.lo[k] = innerLo(boxes[k]), in.hi[k] = innerHi(boxes[k]);
    for (u32 o = 0; o < outer; ++o) out.lo[o] = outerLo(boxes[size_t(o) * inner]), out.hi[o] = outerHi(boxes[size_t(o) * inner]);
    bool ok = Rising(in.lo) && Rising(in.hi) && Rising(out.lo) && Rising(out.hi);
    for (u32 c = 0; ok && c < n; ++c) {
      const Box& b = boxes[c];
      const u32 o = c / inner, k = c % inner;
      ok = outerLo(b) == out.lo[o] && outerHi(b) == out.hi[o] && innerLo(b) == in.lo[k] && innerHi(b) == in.hi[k] &&
           sameZ(b);
    }
    if (!ok) continue;
    const u32 rows = u32(g->y.lo.size());
    g->cellAt.resize(n);
    for (u32 c = 0; c < n; ++c) {
      const u32 o = c / inner, k = c % inner;
      g->cellAt[size_t(rowsInside ? o : k) * rows + (rowsInside ? k : o)] = c;
    }
    g->zLo = boxes[0].min.z;
    g->zHi = boxes[0].max.z;
    g->x.Index();
    g->y.Index();
    return true;
  }
  return false;
}

// Where a vertex lies against the grid, on each axis: the intervals whose hi
// is below its coordinate and those whose lo is not above it (both counts,
// as the bounds rise), and in z whether it is below or above the cells. A
// face is beyond a column when all three corners are beyond it the same way,
// so its columns run from the least first count to the largest second, its
// cells are beyond in z when all three corners share a z bit, and a NaN
// coordinate (beyond nothing) counts none below and all up to it.
//
// Held so that one lane-wise minimum over a face's three corners gives all
// of it: the first counts, the second counts subtracted from kMaxGridSide,
// and the z marks, each kZBeyond where the vertex is below (above) the cells
// and 0 otherwise: the least of three is kZBeyond where all three are.
typedef i16 PlaceLanes __attribute__((vector_size(16)));
struct VertexPlace {
  PlaceLanes lanes;  // firstX, firstY, kMaxGridSide - endX, kMaxGridSide - endY, below z, above z, 0, 0
};
constexpr i16 kZBeyond = i16(kMaxGridSide);

// A face's run of columns [c0, c0 + cols) and rows [r0, r0 + rows); a run
// of none (either or both) when the face meets no cell.
struct FaceRuns {
  u32 c0, cols, r0, rows;
};

// A face's lanes: first column and row in lanes 0 and 1 of `first`, its
// columns and rows in lanes 0 and 1 of `runs`.
struct FaceLanes {
  PlaceLanes first, runs;
};

CELLS_INLINE FaceLanes FaceLanesOf(const LevelFace& f, const VertexPlace* placeOf) {
  const PlaceLanes a = placeOf[f.vertex[0]].lanes, b = placeOf[f.vertex[1]].lanes, c = placeOf[f.vertex[2]].lanes;
  const PlaceLanes ab = a < b ? a : b;
  const PlaceLanes m = ab < c ? ab : c;
  // Without branches: the outcomes follow no pattern. A negative run is
  // none. A face beyond the cells in z has its columns (below) or rows
  // (above) less kZBeyond, saturated, so none: both at most kMaxGridSide.
  // Lanes past the first two are not runs and may wrap: subtracted unsigned.
  typedef u16 Wrapping __attribute__((vector_size(16)));
  const Wrapping top = Wrapping{} + u16(kMaxGridSide);
  PlaceLanes runs = PlaceLanes(top - Wrapping(__builtin_shufflevector(m, m, 2, 3, 2, 3, 2, 3, 2, 3)) - Wrapping(m));
  runs = PlaceLanes(_mm_subs_epi16(__m128i(runs), __m128i(__builtin_shufflevector(m, m, 4, 5, 4, 5, 4, 5, 4, 5))));
  runs = runs > 0 ? runs : 0;
  return {m, runs};
}

// The runs of a face as lanes: first column, first row, columns, rows.
CELLS_INLINE PlaceLanes RunLanesOf(const LevelFace& f, const VertexPlace* placeOf) {
  const FaceLanes l = FaceLanesOf(f, placeOf);
  return __builtin_shufflevector(l.first, l.runs, 0, 1, 8, 9, 4, 5, 6, 7);
}

inline FaceRuns RunsOf(const LevelFace& f, const VertexPlace* placeOf) {
  const PlaceLanes r = RunLanesOf(f, placeOf);
  return {u32(r[0]), u32(r[2]), u32(r[1]), u32(r[3])};
}

template <bool kWalk>
CELLS_INLINE void PlaceAll(const CellGrid& g, const Vec3* v, u32 vertices, VertexPlace* places) {
  const AxisView gx(g.x), gy(g.y);
  constexpr i16 kTop = i16(kMaxGridSide);
  for (u32 k = 0; k < vertices; ++k) {
    const Vec3 p = v[k];
    u32 firstX, endX, firstY, endY;
    gx.Place<kWalk>(p.x, &firstX, &endX);
    gy.Place<kWalk>(p.y, &firstY, &endY);
    places[k].lanes = PlaceLanes{i16(firstX), i16(firstY), i16(kTop - i16(endX)), i16(kTop - i16(endY)),
                                 i16(p.z < g.zLo ? kZBeyond : 0), i16(p.z > g.zHi ? kZBeyond : 0), 0, 0};
  }
}

template <bool kWalk>
void PlaceAllPlain(const CellGrid& g, const Vec3* v, u32 vertices, VertexPlace* places) {
  PlaceAll<kWalk>(g, v, vertices, places);
}

template <bool kWalk>
CELLS_AVX2 void PlaceAllWide(const CellGrid& g, const Vec3* v, u32 vertices, VertexPlace* places) {
  PlaceAll<kWalk>(g, v, vertices, places);
}

// One axis of eight vertices, as AxisView::Place without the walk: the
// same bucket, the same two bound compares (ordered, so a NaN bound or
// coordinate makes none hold) and the NaN rule for the second count. Each
// bucket's count and bound come in one 64-bit gather.
struct AxisEight {
  __m256 base, per, last, zero;
  __m256i n;
  const long long *stepHi, *stepLo, *stepBoth;
  CELLS_AVX2 explicit AxisEight(const Axis& a)
      : base(_mm256_set1_ps(a.base)), per(_mm256_set1_ps(a.per)), last(_mm256_set1_ps(a.last)),
        zero(_mm256_setzero_ps()), n(_mm256_set1_epi32(i32(a.lo.size()))),
        stepHi(reinterpret_cast<const long long*>(a.stepHi.data())),
        stepLo(reinterpret_cast<const long long*>(a.stepLo.data())),
        stepBoth(reinterpret_cast<const long long*>(a.stepBoth.data())) {}
  // The counts (even words) and bounds (odd words) of eight buckets.
  CELLS_AVX2 CELLS_INLINE static void Steps(const long long* table, __m256i bucket, __m256i* count, __m256* bound) {
    const __m256 q0 = _mm256_castsi256_ps(_mm256_i32gather_epi64(table, _mm256_castsi256_si128(bucket), 8));
    const __m256 q1 = _mm256_castsi256_ps(_mm256_i32gather_epi64(table, _mm256_extracti128_si256(bucket, 1), 8));
    // Lanes 0 1 4 5 | 2 3 6 7, put back in order.
    const __m256 counts = _mm256_shuffle_ps(q0, q1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 bounds = _mm256_shuffle_ps(q0, q1, _MM_SHUFFLE(3, 1, 3, 1));
    *count = _mm256_castpd_si256(_mm256_permute4x64_pd(_mm256_castps_pd(counts), _MM_SHUFFLE(3, 1, 2, 0)));
    *bound = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(bounds), _MM_SHUFFLE(3, 1, 2, 0)));
  }
  // With kShared (the axis's loesAreHis), both counts from stepBoth: the
  // first its count less one, plus one where the bound is below, at least
  // 0; the second its count, plus one where the bound is not above, at most
  // all.
  template <bool kShared>
  CELLS_AVX2 CELLS_INLINE void Place(__m256 a, __m256i* first, __m256i* end) const {
    const __m256 k = _mm256_mul_ps(_mm256_sub_ps(a, base), per);
    const __m256 clamped = _mm256_and_ps(_mm256_min_ps(k, last), _mm256_cmp_ps(k, zero, _CMP_GT_OQ));
    const __m256i bucket = _mm256_cvttps_epi32(clamped);
    __m256i bl, e;
    __m256 lo;
    if constexpr (kShared) {
      Steps(stepBoth, bucket, &bl, &lo);
      const __m256i below = _mm256_castps_si256(_mm256_cmp_ps(lo, a, _CMP_LT_OQ));  // -1 where below
      *first = _mm256_max_epi32(_mm256_sub_epi32(_mm256_add_epi32(bl, _mm256_set1_epi32(-1)), below),
                                _mm256_setzero_si256());
      e = _mm256_min_epi32(_mm256_sub_epi32(bl, _mm256_castps_si256(_mm256_cmp_ps(lo, a, _CMP_LE_OQ))), n);
    } else {
      Steps(stepLo, bucket, &bl, &lo);
      __m256i bh;
      __m256 hi;
      Steps(stepHi, bucket, &bh, &hi);
      *first = _mm256_sub_epi32(bh, _mm256_castps_si256(_mm256_cmp_ps(hi, a, _CMP_LT_OQ)));
      e = _mm256_sub_epi32(bl, _mm256_castps_si256(_mm256_cmp_ps(lo, a, _CMP_LE_OQ)));
    }
    *end = _mm256_blendv_epi8(n, e, _mm256_castps_si256(_mm256_cmp_ps(a, a, _CMP_EQ_OQ)));
  }
};

// The places of a grid whose buckets hold at most one bound each, eight
// vertices at a time; the last few as PlaceAll does them. kShared: both
// axes' loesAreHis.
template <bool kShared>
CELLS_AVX2 void PlaceEight(const CellGrid& g, const Vec3* v, u32 vertices, VertexPlace* places) {
  const AxisEight ax(g.x), ay(g.y);
  const __m256i top = _mm256_set1_epi32(i32(kMaxGridSide)), beyond = _mm256_set1_epi32(kZBeyond);
  const __m256 zLo = _mm256_set1_ps(g.zLo), zHi = _mm256_set1_ps(g.zHi);
  // Eight vertices are three loads of eight floats; each coordinate is
  // blended together from them and put in vertex order.
  const __m256i xOrder = _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5), yOrder = _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6),
                zOrder = _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7);
  u32 k = 0;
  for (; k + 8 <= vertices; k += 8) {
    const f32* p = &v[k].x;
    const __m256 l0 = _mm256_loadu_ps(p), l1 = _mm256_loadu_ps(p + 8), l2 = _mm256_loadu_ps(p + 16);
    const __m256 x = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(l0, l1, 0x92), l2, 0x24), xOrder);
    const __m256 y = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(l0, l1, 0x24), l2, 0x49), yOrder);
    const __m256 z = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(l0, l1, 0x49), l2, 0x92), zOrder);
    __m256i firstX, endX, firstY, endY;
    ax.Place<kShared>(x, &firstX, &endX);
    ay.Place<kShared>(y, &firstY, &endY);
    const __m256i below = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(z, zLo, _CMP_LT_OQ)), beyond);
    const __m256i above = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(z, zHi, _CMP_GT_OQ)), beyond);
    // Each vertex's four words: its eight 16-bit lanes.
    const __m256i w0 = _mm256_or_si256(firstX, _mm256_slli_epi32(firstY, 16));
    const __m256i w1 = _mm256_or_si256(_mm256_sub_epi32(top, endX), _mm256_slli_epi32(_mm256_sub_epi32(top, endY), 16));
    const __m256i w2 = _mm256_or_si256(below, _mm256_slli_epi32(above, 16));
    const __m256i w3 = _mm256_setzero_si256();
    const __m256i t0 = _mm256_unpacklo_epi32(w0, w1), t1 = _mm256_unpackhi_epi32(w0, w1);
    const __m256i t2 = _mm256_unpacklo_epi32(w2, w3), t3 = _mm256_unpackhi_epi32(w2, w3);
    const __m256i r0 = _mm256_unpacklo_epi64(t0, t2), r1 = _mm256_unpackhi_epi64(t0, t2);  // vertices 0, 4 and 1, 5
    const __m256i r2 = _mm256_unpacklo_epi64(t1, t3), r3 = _mm256_unpackhi_epi64(t1, t3);  // 2, 6 and 3, 7
    __m256i* out = reinterpret_cast<__m256i*>(places + k);
    _mm256_storeu_si256(out + 0, _mm256_permute2x128_si256(r0, r1, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(r2, r3, 0x20));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(r0, r1, 0x31));
    _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(r2, r3, 0x31));
  }
  PlaceAll<false>(g, v + k, vertices - k, places + k);
}

// Working arrays of a build that grow with the level, kept from one level
// start to the next. A heap block this large is mapped afresh (its pages
// faulted in) at the first starts and again whenever the allocator gives its
// pages back, so a start's cost would hang on what ran before it. Their
// contents are left as the last build wrote them: every user writes what it
// reads.
template <typename T>
class Scratch {
 public:
  T* Get(size_t n) {
    if (n > size_) {
      size_ = std::max(n, size_ + size_ / 4);
      store_.reset(new T[size_]);
    }
    return store_.get();
  }

 private:
  std::unique_ptr<T[]> store_;
  size_t size_ = 0;
};

Scratch<VertexPlace> gPlaces;

// Every place is written.
const VertexPlace* PlaceVertices(const CellGrid& g, const Vec3* v) {
  const u32 vertices = gLevelMesh.vertexCount;
  VertexPlace* places = gPlaces.Get(vertices);
  const bool walk = !(g.x.oneEach && g.y.oneEach);
  const bool shared = g.x.loesAreHis && g.y.loesAreHis;
  if (gCellsWide)
    (walk ? PlaceAllWide<true> : shared ? PlaceEight<true> : PlaceEight<false>)(g, v, vertices, places);
  else
    (walk ? PlaceAllPlain<true> : PlaceAllPlain<false>)(g, v, vertices, places);
  return places;
}

// The cells of a face, for the faces of at most two columns by two rows:
// four cells, those the face does not meet replaced by the spare index
// `cells`. Larger faces are listed apart and marked by kWideFace.
struct FaceCells {
  u32 cell[4];
};
constexpr u32 kWideFace = 0xFFFFFFFFu;
struct WideFace {
  u32 col, row, cols, rows, slot;
};

// Built lists live in one block, so that a level start makes one allocation
// for them and unload frees one.
u32 gListBlock = 0, gListBlockBytes = 0;

bool InListBlock(u32 addr) { return gListBlock && addr >= gListBlock && addr - gListBlock < gListBlockBytes; }

void FreeListBlock() {
  Space_Free(gListBlock);
  gListBlock = gListBlockBytes = 0;
}

// The slots of faces in list order: opaque before blended, by material from
// high to low; the last slot (faces without a material) is opaque.
std::vector<u32> SlotsInListOrder(u32 materials, const u32* facesOfSlot) {
  std::vector<u8> blended(size_t(materials) + 1, 0);
  for (u32 m = 0; m < materials; ++m)
    if (!facesOfSlot || facesOfSlot[m]) blended[m] = MaterialBlended(u16(m));
  std::vector<u32> slots;
  for (u8 kind = 0; kind < 2; ++kind)
    for (u32 slot = materials + 1; slot-- > 0;)
      if ((!facesOfSlot || facesOfSlot[slot]) && blended[slot] == kind) slots.push_back(slot);
  return slots;
}

// One block for every list, with room past its end for the writes of the
// spare; null when out of space. Cleared, though every list is written: the
// fill writes many cells' lists at once, a few faces to each in turn, and a
// block first written from end to end is in the core's cache for it, where
// the fill's own first writes would each wait for a line of the block.
u32* AllocListBlock(u64 total) {
  const u32 block = Space_Alloc(u32(total + 4) * 4, kSpaceCellFaces);
  u32* base = block ? Space_Array<u32>(block, total + 4) : nullptr;
  if (!base) {
    Space_Free(block);
    return nullptr;
  }
  gListBlock = block;
  gListBlockBytes = u32(total + 4) * 4;
  return base;
}

void SetCellList(const LevelCellRecords& records, u32 c, u32 first, u32 count) {
  LevelCell* cell = count ? records.At(i32(c)) : nullptr;
  if (!cell) return;
  cell->faces = Addr32<u32>(gListBlock + first * 4);
  cell->faceCount = i32(count);
}

// Fills every cell's list from the grid: each face's cells in face order,
// then the faces in list order dealt out to their cells. False (nothing
// changed) when the overlaps are too many to hold or a face names a material
// index outside the table.
bool CollectOnGridByMaterial(const CellGrid& g, const LevelFace* faces, const VertexPlace* placeOf, u32 n) {
  const u32 materials = u32(std::max(Materials_Count(), 0));
  const u32 cells = u32(g.cellAt.size()), rows = u32(g.y.lo.size()), columns = u32(g.x.lo.size());
  const u32 spare = cells;  // counts and writes of cells a face does not meet
  static Scratch<FaceCells> cellsStore;
  static Scratch<u32> slotStore;
  std::vector<WideFace> wide;
  std::vector<u32> perCell(size_t(cells) + 1, 0), perSlot(size_t(materials) + 1, 0);
  const u32* cellAt = g.cellAt.data();
  u32* count = perCell.data();
  u32* slots = slotStore.Get(n);
  u32* facesOfSlot = perSlot.data();
  FaceCells* cellsOf = cellsStore.Get(n);
  u64 total = 0;
  for (u32 i = 0; i < n; ++i) {
    const LevelFace& f = faces[i];
    if (f.material >= materials && f.material != kNoMaterial) return false;
    const u32 slot = f.material < materials ? f.material : materials;
    slots[i] = slot;
    ++facesOfSlot[slot];
    const FaceRuns r = RunsOf(f, placeOf);
    const u32 c0 = r.c0, r0 = r.r0, cols = r.cols, rs = r.rows;
    total += u64(cols) * rs;
    if (cols <= 2 && rs <= 2) {
      // Four cells, each kept or sent to the spare without a branch.
      const u32 a = std::min(c0, columns - 1), b = std::min(c0 + 1, columns - 1);
      const u32 ra = std::min(r0, rows - 1), rb = std::min(r0 + 1, rows - 1);
      FaceCells& fc = cellsOf[i];
      fc.cell[0] = cols >= 1 && rs >= 1 ? cellAt[size_t(a) * rows + ra] : spare;
      fc.cell[1] = cols >= 2 && rs >= 1 ? cellAt[size_t(b) * rows + ra] : spare;
      fc.cell[2] = cols >= 1 && rs >= 2 ? cellAt[size_t(a) * rows + rb] : spare;
      fc.cell[3] = cols >= 2 && rs >= 2 ? cellAt[size_t(b) * rows + rb] : spare;
      for (u32 c : fc.cell) ++count[c];
      continue;
    }
    if (total > kMaxListedOverlaps) return false;
    cellsOf[i].cell[0] = kWideFace;
    cellsOf[i].cell[1] = u32(wide.size());
    wide.push_back({c0, r0, cols, rs, slot});
    for (u32 x = 0; x < cols; ++x)
      for (u32 y = 0; y < rs; ++y) ++count[cellAt[size_t(c0 + x) * rows + r0 + y]];
  }
  if (total > kMaxListedOverlaps) return false;
  // Faces in list order: a stable counting sort by material.
  std::vector<u32> place(size_t(materials) + 1, 0);
  u32 next = 0;
  for (u32 slot : SlotsInListOrder(materials, facesOfSlot)) {
    place[slot] = next;
    next += perSlot[slot];
  }
  static Scratch<u32> orderStore;
  u32* order = orderStore.Get(n);
  for (u32 i = 0; i < n; ++i) order[place[slots[i]]++] = i;
  u32* base = AllocListBlock(total);
  if (!base) return false;
  std::vector<u32*> at(size_t(cells) + 1, nullptr);
  const LevelCellRecords records;
  u32 used = 0;
  for (u32 c = 0; c < cells; ++c) {
    at[c] = base + used;
    SetCellList(records, c, used, count[c]);
    used += count[c];
  }
  u32* const sink = base + used;
  at[spare] = sink;
  for (u32 k = 0; k < n; ++k) {
    const u32 i = order[k];
    const FaceCells& fc = cellsOf[i];
    if (fc.cell[0] != kWideFace) {
      for (u32 c : fc.cell) *at[c]++ = i;
      at[spare] = sink;
      continue;
    }
    const WideFace& w = wide[fc.cell[1]];
    for (u32 x = 0; x < w.cols; ++x)
      for (u32 y = 0; y < w.rows; ++y) *at[cellAt[size_t(w.col + x) * rows + w.row + y]]++ = i;
  }
  return true;
}

// The face pass of the counting sort below: one code a face, its first key
// and its shape, and the keys counted on the way.
//
// By a face's shape, columns + 4 x rows (each 0 to 2): its keys' steps from
// its first, and how many cells it meets (those first). A shape that meets
// nothing (a face beyond the cells) has none.
struct FaceShape {
  u32 steps[4];
  u32 met;
};
// A face's code: its first key above kShapeBits bits of its shape. The
// shape kWideShape marks a face over more than 2 x 2 cells, listed apart
// (with no key: the code is the shape alone); a code of none is kNoCode.
constexpr u32 kShapeBits = 4, kShapeMask = (1u << kShapeBits) - 1;
constexpr u32 kWideShape = kShapeMask;
constexpr u32 kNoCode = 0xFFFFFFFFu;  // shape kWideShape too: counts nothing
static_assert(kWideShape > 2 + 4 * 2);

struct FaceKeys {
  const LevelFace* faces;
  const VertexPlace* placeOf;
  u32 n, materials, rows;
  const FaceShape* shapes;  // 16
  u32 *codes, *wideFaces;
  u32* count;  // per key (`keys` of them), added to
  u32 keys;
  u32 wideCount = 0, badMaterial = 0;
};

CELLS_INLINE void FaceKeysPass(FaceKeys* p) {
  const LevelFace* const faces = p->faces;
  const VertexPlace* const placeOf = p->placeOf;
  const u32 n = p->n, materials = p->materials, slotsPer = materials + 1;
  const FaceShape* const shapes = p->shapes;
  u32 *const codes = p->codes, *const wideFaces = p->wideFaces, *const count = p->count;
  u32 wideCount = 0, top = 0;
  static_assert(kNoMaterial == 0xFFFF);
  // A face's grid place, column * rows + row, from its first column and row
  // lanes in one multiply-add (both at most kMaxGridSide): the key of a face
  // that meets a cell. A face beyond the grid has a place past it, unused:
  // its shape meets no cell.
  const __m128i placeSteps = _mm_setr_epi16(i16(p->rows), 1, 0, 0, 0, 0, 0, 0);
  // The code of the last faces, held with their number: consecutive faces
  // mostly share one, so its keys are counted once for the run.
  u32 held = kNoCode, run = 0;
  // A key past the table comes of a slot past it, which refuses the build.
  const u32 keys = p->keys;
  auto countHeld = [&] {
    const FaceShape& s = shapes[held & kShapeMask];
    const u32 key = held >> kShapeBits;
    for (u32 j = 0; j < s.met; ++j)
      if (const u32 k = key + s.steps[j]; k < keys) count[k] += run;
  };
  for (u32 i = 0; i < n; ++i) {
    const LevelFace& f = faces[i];
    // A face's slot is its material + 1, 0 for none (none + 1 wraps to 0):
    // past the table when above `materials`.
    const u32 slot = u16(f.material + 1);
    top = std::max(top, slot);
    const FaceLanes lanes = FaceLanesOf(f, placeOf);
    // Columns in the low half, rows in the high (each at most kMaxGridSide):
    // over two in either when adding one sets a bit above the second.
    const u32 counts = u32(_mm_cvtsi128_si32(__m128i(lanes.runs)));
    u32 code = kWideShape;
    if (__builtin_expect(((counts + 0x00010001u) & 0xFFFCFFFCu) != 0, 0)) {
      wideFaces[wideCount++] = i;
    } else {
      const u32 shape = (counts | counts >> 14) & 0xF;
      const u32 place = u32(_mm_cvtsi128_si32(_mm_madd_epi16(__m128i(lanes.first), placeSteps)));
      code = (place * slotsPer + slot) << kShapeBits | shape;
    }
    codes[i] = code;
    if (code != held) {
      countHeld();
      held = code;
      run = 0;
    }
    ++run;
  }
  countHeld();
  p->wideCount = wideCount, p->badMaterial = u32(top > materials);
}

void FaceKeysPlain(FaceKeys* p) { FaceKeysPass(p); }
CELLS_AVX2 void FaceKeysWide(FaceKeys* p) { FaceKeysPass(p); }

// The same lists from one counting sort of (cell, material slot) keys with
// the faces taken in face order, for grids whose cells by slots make a table
// small against the faces: the keys then come out in list order without a
// pass over the faces in material order. Keys count grid places (column *
// rows + row) times the slots. Each face gives one code, its first key and
// its shape, counted in the same pass; a face over more than 2 x 2 cells is
// listed apart. Nothing changed on false, as above.
bool CollectOnGridBySlot(const CellGrid& g, const LevelFace* faces, const VertexPlace* placeOf, u32 n) {
  const u32 materials = u32(std::max(Materials_Count(), 0));
  const u32 cells = u32(g.cellAt.size()), rows = u32(g.y.lo.size());
  const u32 slotsPer = materials + 1, colStep = rows * slotsPer;
  const u32 both = colStep + slotsPer;
  FaceShape shapes[16] = {};
  shapes[1 + 4 * 1] = {{0, 0, 0, 0}, 1};
  shapes[2 + 4 * 1] = {{0, colStep, 0, 0}, 2};
  shapes[1 + 4 * 2] = {{0, slotsPer, 0, 0}, 2};
  shapes[2 + 4 * 2] = {{0, colStep, slotsPer, both}, 4};
  static Scratch<u32> codeStore, wideStore, countStore;
  u32* codes = codeStore.Get(size_t(n) + 1);
  u32* wideFaces = wideStore.Get(size_t(n) + 1);
  const u32 keys = cells * slotsPer;
  u32* count = countStore.Get(size_t(keys) + 1);
  std::fill(count, count + size_t(keys) + 1, 0u);
  FaceKeys fk{faces, placeOf, n, materials, rows, shapes, codes, wideFaces, count, keys};
  gCellsWide ? FaceKeysWide(&fk) : FaceKeysPlain(&fk);
  const u32 wideCount = fk.wideCount;
  if (fk.badMaterial) return false;
  std::vector<WideFace> wide(wideCount);
  u64 wideTotal = 0;
  for (u32 w = 0; w < wideCount; ++w) {
    const u32 i = wideFaces[w];
    const FaceRuns r = RunsOf(faces[i], placeOf);
    wideTotal += u64(r.cols) * r.rows;
    if (wideTotal > kMaxListedOverlaps) return false;
    wide[w] = {r.c0, r.r0, r.cols, r.rows, u16(faces[i].material + 1)};
  }
  auto forEachWideKey = [&](const WideFace& w, auto fn) {
    for (u32 x = 0; x < w.cols; ++x)
      for (u32 y = 0; y < w.rows; ++y) fn(((w.col + x) * rows + w.row + y) * slotsPer + w.slot);
  };
  for (const WideFace& w : wide) forEachWideKey(w, [&](u32 cellKey) { ++count[cellKey]; });
  // Counts to first places, cell by cell in cell order, slots in list order.
  // Slots in list order: material m is slot m + 1, none (the last) slot 0.
  std::vector<u32> slotOrder = SlotsInListOrder(materials, nullptr);
  for (u32& slot : slotOrder) slot = slot == materials ? 0 : slot + 1;
  std::vector<u32> gridOf(cells);
  for (u32 p = 0; p < cells; ++p) gridOf[g.cellAt[p]] = p;
  std::vector<std::pair<u32, u32>> lists(cells);
  u32 used = 0;
  for (u32 c = 0; c < cells; ++c) {
    u32* at = count + size_t(gridOf[c]) * slotsPer;
    const u32 first = used;
    for (u32 s : slotOrder) {
      const u32 k = at[s];
      at[s] = used;
      used += k;
    }
    lists[c] = {first, used - first};
  }
  u32* base = AllocListBlock(used);
  if (!base) return false;
  const LevelCellRecords records;
  for (u32 c = 0; c < cells; ++c) SetCellList(records, c, lists[c].first, lists[c].second);
  // The faces dealt out in face order, a run of one code at a time: the
  // next places of its cells (1, 2 or 4) are held apart while the run goes
  // on (a row of faces across a cell border meets the same two cells face
  // after face, and their places went through memory from one face to the
  // next). The code past the last face ends the last run.
  u32* const at = count;
  codes[n] = kNoCode;
  for (u32 i = 0, w = 0; i < n;) {
    const u32 code = codes[i], shape = code & kShapeMask, key = code >> kShapeBits;
    if (shape == kWideShape) {
      forEachWideKey(wide[w++], [&](u32 cellKey) { base[at[cellKey]++] = i; });
      ++i;
      continue;
    }
    const FaceShape& s = shapes[shape];
    if (s.met == 1) {
      u32 n0 = at[key];
      do base[n0++] = i++;
      while (codes[i] == code);
      at[key] = n0;
    } else if (s.met == 2) {
      const u32 k1 = key + s.steps[1];
      u32 n0 = at[key], n1 = at[k1];
      do base[n0++] = i, base[n1++] = i++;
      while (codes[i] == code);
      at[key] = n0, at[k1] = n1;
    } else if (s.met == 4) {
      const u32 k1 = key + s.steps[1], k2 = key + s.steps[2], k3 = key + s.steps[3];
      u32 n0 = at[key], n1 = at[k1], n2 = at[k2], n3 = at[k3];
      do base[n0++] = i, base[n1++] = i, base[n2++] = i, base[n3++] = i++;
      while (codes[i] == code);
      at[key] = n0, at[k1] = n1, at[k2] = n2, at[k3] = n3;
    } else {
      ++i;  // beyond the cells
    }
  }
  return true;
}

// The lists of a grid: by slot when its table is small against the faces,
// else by material order.
bool CollectOnGrid(const CellGrid& g, const LevelFace* faces, const Vec3* v, u32 n) {
  const VertexPlace* places = PlaceVertices(g, v);
  const u64 table = u64(g.cellAt.size()) * u64(std::max(Materials_Count(), 0) + 1);
  if (table <= std::max<u64>(2 * u64(n), 4096)) return CollectOnGridBySlot(g, faces, places, n);
  return CollectOnGridByMaterial(g, faces, places, n);
}

bool LoadZonFile() {
  char path[300];
  std::snprintf(path, sizeof path, "%s%s.%s", gLevelDir, gLevelPartName, "ZON");
  RecordArray cells{};
  if (!RecordArray_LoadFile(&cells, path)) return false;
  if (cells.recordSize < i32(sizeof(LevelCell)) || cells.recordSize > 0x7FFFFFF0) {
    Log_Add3("Cell file refused (record size): ", path, nullptr);
    RecordArray_Free(&cells);
    return false;
  }
  // Cells are read in place as records of words: records of a size that is
  // not a whole number of words are moved apart to the next word boundary.
  if (cells.recordSize % 4 != 0 && cells.count == 0) {
    cells.recordSize &= ~3;  // no records to step through
  } else if (cells.recordSize % 4 != 0) {
    // The records fill the file, so the copy is as large as the file at most.
    RecordArray packed{};
    const i32 size = (cells.recordSize + 3) & ~3;
    const u8* from = RecordArray_Span(&cells, cells.count);
    if (!from || !RecordArray_Init(&packed, size, cells.count, std::max(cells.growth, 1))) {
      RecordArray_Free(&cells);
      return false;
    }
    std::vector<u8> record(size_t(size), 0);
    for (i32 i = 0; from && i < cells.count; ++i) {
      std::memcpy(record.data(), from + size_t(i) * size_t(cells.recordSize), size_t(cells.recordSize));
      RecordArray_Append(&packed, record.data());
    }
    RecordArray_Free(&cells);
    cells = packed;
  }
  if (cells.growth < 1) cells.growth = 40;
  gLevelCells = cells;
  return true;
}

// Calls cell(x, y) with the low corner of each cell of the regular grid over
// box, column by column; false when the grid was cut at its largest side.
template <typename Fn>
bool ForEachGridCell(const Box& b, Fn cell) {
  i32 columns = 0;
  f32 x = b.min.x;
  do {
    i32 rows = 0;
    f32 y = b.min.y;
    do {
      cell(x, y);
      y += kCellSize;
    } while (y <= b.max.y && ++rows < kCellGridMaxSide);
    x += kCellSize;
  } while (x <= b.max.x && ++columns < kCellGridMaxSide);
  return columns < kCellGridMaxSide;
}

void BuildRegularGrid() {
  const Box& b = gLevelMesh.box;
  i32 count = 0;
  const bool whole = ForEachGridCell(b, [&](f32, f32) { ++count; });
  // Room for every cell at once: growing by the growth step would copy the
  // list once every 40 cells, for up to 65536 cells.
  RecordArray_Init(&gLevelCells, kLevelCellRecord, count, 40);
  u8 record[kLevelCellRecord] = {};
  LevelCell* cell = reinterpret_cast<LevelCell*>(record);
  // Written in place when the block holds them all, as appends would.
  u8* const all = count > 0 ? RecordArray_Span(&gLevelCells, count) : nullptr;
  i64 at = 0;
  ForEachGridCell(b, [&](f32 x, f32 y) {
    *cell = LevelCell{{{x, y, b.min.z}, {x + kCellSize, y + kCellSize, b.max.z}}, 0, {}, kCellFarDistance, 0, 0};
    if (all && at < count)
      std::memcpy(all + at++ * kLevelCellRecord, record, kLevelCellRecord);
    else
      RecordArray_Append(&gLevelCells, record);
  });
  if (all) gLevelCells.count = i32(at);
  if (!whole || gLevelCells.count >= kCellGridMaxSide * kCellGridMaxSide)
    Log_Add("Level box too large: cell grid cut");
}

bool Overlaps(const Box& a, const Box& b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
         a.min.z <= b.max.z && b.min.z <= a.max.z;
}

}  // namespace

bool LevelCells_UseWideSteps(bool wide) {
  gCellsWide = wide && MachineHasAvx2();
  return gCellsWide;
}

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
  if (!InListBlock(cell->faces.a)) Space_Free(cell->faces.a);
  cell->faces = Addr32<u32>();
  cell->faceCount = 0;
  const LevelFace* faces = LevelMesh_Faces();
  const Vec3* v = LevelMesh_Vertices();
  if (!faces) return;
  std::vector<u32> opaque, blended;
  for (u32 i = 0; i < gLevelMesh.faceCount; ++i) {
    const LevelFace& f = faces[i];
    const Vec3 tri[3] = {v[f.vertex[0]], v[f.vertex[1]], v[f.vertex[2]]};
    if (!Face_MayOverlapBox(&tri[0].x, &cell->box.min.x)) continue;
    MaterialBlended(f.material) ? blended.push_back(i) : opaque.push_back(i);
  }
  const size_t total = opaque.size() + blended.size();
  if (total == 0) return;
  const u32 block = Space_AllocArray(total, 4, kSpaceCellFaces);
  u32* out = Space_Array<u32>(block, total);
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
  FreeListBlock();
  const LevelCellRecords records;
  for (i32 i = 0; i < gLevelCells.count; ++i) {
    LevelCell* cell = records.At(i);
    if (!cell) continue;
    cell->faceCount = 0;
    cell->faces = Addr32<u32>();
  }
  const LevelFace* faces = LevelMesh_Faces();
  const Vec3* v = LevelMesh_Vertices();
  if (!faces || gLevelCells.count <= 0) return;
  // The lists of all cells at once. Cells that form a grid are looked up
  // by axis; others through bins, where faces visited in list order fill
  // each cell's list in order, so nothing is sorted.
  std::vector<Box> boxes = CellBoxes();
  CellGrid grid;
  if (FindGrid(boxes.data(), u32(boxes.size()), &grid) && CollectOnGrid(grid, faces, v, gLevelMesh.faceCount))
    return;
  CellBins bins;
  CellBins_Build(&bins, std::move(boxes));
  const std::vector<u32> order = FacesInListOrder(faces, gLevelMesh.faceCount);
  const size_t cells = bins.boxes.size();
  std::vector<u32> stamp(cells, 0), count(cells, 0);
  std::vector<u32> pairCell, pairFace;
  pairCell.reserve(gLevelMesh.faceCount * 2);
  pairFace.reserve(gLevelMesh.faceCount * 2);
  u32 pass = 0;
  const bool listed = ForEachOverlap(bins, faces, v, order, &stamp, &pass, [&](u32 c, u32 face) {
    if (pairCell.size() >= kMaxListedOverlaps) return false;
    pairCell.push_back(c);
    pairFace.push_back(face);
    ++count[c];
    return true;
  });
  if (!listed) {
    // Faces over very many cells (a broken or freak file): cell by cell,
    // without holding all the overlaps at once.
    for (i32 i = 0; i < gLevelCells.count; ++i) LevelCell_CollectFaces(LevelCells_At(i));
    return;
  }
  std::vector<u32*> out(cells, nullptr);
  for (size_t c = 0; c < cells; ++c) {
    LevelCell* cell = LevelCells_At(i32(c));
    if (!count[c] || !cell) continue;
    const u32 block = Space_AllocArray(count[c], 4, kSpaceCellFaces);
    out[c] = Space_Array<u32>(block, count[c]);
    if (!out[c]) continue;
    cell->faces = Addr32<u32>(block);
    cell->faceCount = i32(count[c]);
    count[c] = 0;
  }
  for (size_t k = 0; k < pairCell.size(); ++k)
    if (u32* list = out[pairCell[k]]) list[count[pairCell[k]]++] = pairFace[k];
}

void LevelCells_Free() {
  // Only lists made apart (by LevelCell_CollectFaces) have blocks of their own.
  const LevelCellRecords records;
  for (i32 i = 0; i < gLevelCells.count; ++i)
    if (LevelCell* cell = records.At(i); cell && cell->faces.a && !InListBlock(cell->faces.a))
      Space_Free(cell->faces.a);
  FreeListBlock();
  RecordArray_Free(&gLevelCells);
}

// ---- Trace ------------------------------------------------------------------------


i32 LevelMesh_Trace(const f32 start[3], const f32 end[3], f32 hit[3], f32* distance) {
  const Vec3 s{start[0], start[1], start[2]}, e{end[0], end[1], end[2]};
  Vec3 dir;
  Vec3_Sub(e, &dir, s);
  const f32 len = Vec3_Length(dir);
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
    const i32 listCount = cell->faceCount;
    const u32* list = Space_Array<const u32>(cell->faces.a, u64(listCount));
    if (!list) continue;
    for (i32 k = 0; k < listCount; ++k) {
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
  *Trace_NormalStorage() = bestNormal;
  const f32 back = best - 20.0f;
  hit[0] = s.x + back * dir.x, hit[1] = s.y + back * dir.y, hit[2] = s.z + back * dir.z;
  if (distance) *distance = best;
  return 1;
}
