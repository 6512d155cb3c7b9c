// The per-frame view set-up of mesh levels: camera frustum, far distance of
// the camera's cell, world view planes and the visible-cell pass.
#include "render/camera.h"
#include "render/poly.h"
#include "render/view.h"
#include "world/levelmesh.h"

#include <algorithm>
#include <vector>

namespace {

// Rebuilds the view state of a frame and answers box queries against it. View_SetupFrame makes the
// camera frustum, finds the camera's cell, builds the view planes from its far distance, then
// collects cells through CellPass into gVisibleCells while gVisibleCellsBox grows.
// View_BoxInVisibleCells reads those two globals, so its answers hold for the last set-up.
bool Overlaps(const Box& a, const Box& b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
         a.min.z <= b.max.z && b.min.z <= a.max.z;
}

bool Contains(const Box& b, const Vec3& p) {
  return b.min.x <= p.x && p.x <= b.max.x && b.min.y <= p.y && p.y <= b.max.y && b.min.z <= p.z &&
         p.z <= b.max.z;
}

void Grow(Box* b, const Box& by) {
  b->min = {std::min(b->min.x, by.min.x), std::min(b->min.y, by.min.y), std::min(b->min.z, by.min.z)};
  b->max = {std::max(b->max.x, by.max.x), std::max(b->max.y, by.max.y), std::max(b->max.z, by.max.z)};
}

// The visible-cell list with a mask of the cells already in it.
struct CellPass {
  const LevelCellRecords& cells;
  std::vector<u8>& listed;
  // Lists cell i; false when it was listed already.
  bool Add(i32 i) {
    if (listed[size_t(i)]) return false;
    listed[size_t(i)] = 1;
    PtrList_Append(&gVisibleCells, Space_AddrOf(cells.At(i)));
    return true;
  }
  bool Valid(i32 i) const { return i >= 0 && size_t(i) < listed.size(); }
  // From a listed cell: grow the box and follow its chain.
  void Chain(i32 i) {
    for (;;) {
      const LevelCell* cell = cells.At(i);
      Grow(&gVisibleCellsBox, cell->box);
      // Linked cells get no visibility test of their own. A loop of links ends because Add refuses
      // a listed cell: 3 to 5 to 3 stops at the second 3.
      if (!(cell->flags & kCellChained) || !Valid(cell->link) || !Add(cell->link)) return;
      i = cell->link;
    }
  }
};

}  // namespace

void View_SetupFrame() {
  if (!gFrustums.data) RecordArray_Init(&gFrustums, sizeof(Frustum), 8, 8);
  gFrustums.count = 0;
  const i32 first = RecordArray_Append(&gFrustums, nullptr);
  gClipFrustum = RecordArray_Get<Frustum>(&gFrustums, first);
  if (gClipFrustum) Frustum_FromCamera(gClipFrustum);
  gVisibleCells.count = 0;

  const i32 count = gLevelCells.count;
  const LevelCellRecords cells;
  i32 cameraCell = -1;
  // The lowest index wins where several cells contain the camera.
  for (i32 i = 0; i < count && cameraCell < 0; ++i)
    if (const LevelCell* c = cells.At(i); c && Contains(c->box, gCamera.position)) cameraCell = i;
  const LevelCell* camera = cameraCell >= 0 ? cells.At(cameraCell) : nullptr;
  // Has to precede the cell loop, because View_BoxVisible tests against these planes.
  View_BuildViewPlanes(camera ? camera->farDistance : kCellFarDistance);
  gVisibleCellsBox = camera ? camera->box : Box{};

  static std::vector<u8> listed;
  listed.assign(size_t(count > 0 ? count : 0), 0);
  CellPass pass{cells, listed};
  for (i32 i = count - 1; i >= 0; --i) {
    const LevelCell* cell = cells.At(i);
    if (!cell || (cell->flags & kCellNeverVisible)) continue;
    if (cell->flags & kCellAlwaysVisible) {
      if (!pass.Add(i)) continue;
      if (cell->flags & kCellChained) {
        if (pass.Valid(cell->link) && pass.Add(cell->link)) pass.Chain(cell->link);
        continue;
      }
    }
    if (cell->faceCount <= 0) continue;
    // The camera's own cell skips the test, which looks for faces in view; from inside a cell
    // there need not be one.
    if (i != cameraCell && !View_BoxVisible(cell->box)) continue;
    // A cell reached by an earlier chain is already listed, and that chain has dealt with its box
    // and link.
    if (!pass.Add(i)) continue;
    pass.Chain(i);
  }
}

i32 View_BoxInVisibleCells(const Box& box) {
  // The common box is a cheap first rejection but also covers gaps: cells at x 0..10 and 20..30
  // give 0..30, so a box at 12..18 passes here and fails both cells below.
  if (gVisibleCells.count <= 0 || !Overlaps(box, gVisibleCellsBox)) return 0;
  for (i32 i = 0; i < gVisibleCells.count; ++i) {
    const LevelCell* cell = Space_Ptr<LevelCell>(PtrList_Get(&gVisibleCells, i));
    if (cell && Overlaps(box, cell->box)) return 1;
  }
  return 0;
}
