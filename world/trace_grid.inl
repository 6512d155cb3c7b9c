// The landscape cell walk (a template: the caller's cell test is inlined).
#include <cmath>
#include <cstdlib>

namespace trace_detail {
// Cell number of coordinate v, truncated toward zero; false when it is not
// a number an i32 can hold.
inline bool CellOf(f32 v, f32 origin, f32 size, i32* out) {
  const f64 c = std::trunc((f64(v) - origin) / size);
  if (!(c > -2147483648.0 && c < 2147483647.0)) return false;
  *out = i32(c);
  return true;
}
}  // namespace trace_detail

template <class Visit>
void Trace_WalkGrid(const TraceGrid& g, const Vec3& start, const Vec3& dir, f32 length, Visit&& visit) {
  using trace_detail::CellOf;
  if (!(g.cellX > 0 && g.cellY > 0) || !std::isfinite(g.cellX) || !std::isfinite(g.cellY)) return;
  if (g.cellsX <= 0 || g.cellsY <= 0 || !std::isfinite(length) || !(length >= 0)) return;
  const f32 dx = dir.x == 0 ? 1.17549435e-38f : dir.x * length;
  const f32 dy = dir.y == 0 ? 1.17549435e-38f : dir.y * length;
  i32 i, j, i1, j1;
  if (!CellOf(start.x, g.originX, g.cellX, &i) || !CellOf(start.y, g.originY, g.cellY, &j) ||
      !CellOf(start.x + dx, g.originX, g.cellX, &i1) || !CellOf(start.y + dy, g.originY, g.cellY, &j1))
    return;
  const i32 si = dir.x >= 0 ? 1 : -1, sj = dir.y >= 0 ? 1 : -1;
  const f32 stepX = dir.x >= 0 ? g.cellX : -g.cellX, stepY = dir.y >= 0 ? g.cellY : -g.cellY;
  f64 bx = f64(i) * g.cellX + g.originX + (stepX > 0 ? stepX : 0);
  f64 by = f64(j) * g.cellY + g.originY + (stepY > 0 ? stepY : 0);
  i64 count = std::llabs(i64(i1) - i) + std::llabs(i64(j1) - j);
  // Cells outside the grid are passed without a test; the steps spent there
  // are bounded by the grid's own size plus the way in.
  auto outside = [&](i64 c, i64 lo, i64 hi) { return c < lo ? lo - c : c > hi ? c - hi : 0; };
  const i64 reach = outside(i, 0, g.cellsX - 1) + outside(j, 0, g.cellsY - 1) + i64(g.cellsX) + g.cellsY + 2;
  if (count > reach) count = reach;
  for (; count >= 0; --count) {
    if (i >= 0 && j >= 0 && i < g.cellsX && j < g.cellsY && visit(i, j)) return;
    if ((by - start.y) / dy <= (bx - start.x) / dx) {
      by += stepY;
      j += sj;
    } else {
      bx += stepX;
      i += si;
    }
  }
}
