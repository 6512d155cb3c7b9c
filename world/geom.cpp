/*
 * Tests points against polygons, builds plane sets for boxes and the view volume, clips convex
 * polygons against them and finds bounds. The point tests shift the polygon so that the test point
 * is the origin, reduce it to two coordinates and share one crossing count. The clippers share one
 * pass per plane, which alternates between two buffers. Plane builders leave every offset at zero,
 * so Geom_SetPlaneOffsets has to run before a clip or Geom_ThreePlanePoint, and again after the
 * planes are moved.
 */
#include "world/geom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr f32 kBoxSlack = 0.0001f;

// The three crossing-number tests differ only in how edges touching the ray's
// line count (b == 0 at one or both ends).
enum class EdgeRule { Outline2D, Strided, Triangle };

// Answers whether the edge from i to j meets the ray b = 0, a >= 0. The strict sign change is
// handled alike for every rule; only edges with an end exactly on the line depend on R.
template <EdgeRule R>
bool EdgeCrosses(f32 ai, f32 bi, f32 aj, f32 bj) {
  if (bi == bj) return R == EdgeRule::Triangle && bi == 0.0f;
  if ((bi < 0.0f && bj > 0.0f) || (bi > 0.0f && bj < 0.0f)) {
    // Interpolates a at b = 0. From (2, -1) to (4, 3), t = 1 / 4 and a = 2.5, so the edge crosses
    // the ray. The signs differ here, so bj - bi cannot be zero.
    f32 t = -bi / (bj - bi);
    return ai + (aj - ai) * t >= 0.0f;
  }
  if (bi < 0.0f && bj == 0.0f) return R == EdgeRule::Outline2D ? aj >= 0.0f : true;
  // Strided and Triangle count edges between below and the line in both directions, and none
  // between the line and above. A boundary passing through the line at a vertex thus counts once,
  // and one that turns back there counts twice or not at all.
  if (bi == 0.0f && bj < 0.0f) return R != EdgeRule::Outline2D;
  return false;
}

// coord(i, &a, &b) gives vertex i relative to the test point.
template <EdgeRule R, typename Coord>
i32 CrossingParity(i32 count, Coord coord) {
  // Also keeps coord from being asked for vertex -1 below.
  if (count <= 0) return 0;
  i32 crossings = 0;
  f32 ai, bi, aj, bj;
  // Starting from the last vertex makes the first edge the closing one, so callers need not repeat
  // a point.
  coord(count - 1, &ai, &bi);
  for (i32 j = 0; j < count; ++j) {
    coord(j, &aj, &bj);
    crossings += EdgeCrosses<R>(ai, bi, aj, bj);
    ai = aj;
    bi = bj;
  }
  return crossings & 1;
}

// The two coordinates of the plane onto which a face with this normal
// projects best (ties go to (x, y) before (x, z)).
void ProjectionAxes(const Vec3& normal, int* axisA, int* axisB) {
  f32 nx = std::fabs(normal.x), ny = std::fabs(normal.y), nz = std::fabs(normal.z);
  // Drops the axis with the largest normal component, which keeps the projected face from
  // collapsing to a line. A normal of (0.1, 0.9, 0.2) selects x and z.
  bool xy = nx <= ny ? ny <= nz : nx <= nz;
  if (xy) {
    *axisA = 0;
    *axisB = 1;
  } else if (nx <= ny) {
    *axisA = 0;
    *axisB = 2;
  } else {
    *axisA = 1;
    *axisB = 2;
  }
}

f32 Axis(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// 1 when every value lies beyond the slack on the same side of zero.
template <typename Get>
bool AllOneSide(i32 count, Get get) {
  // An empty set answers true, so the count has to be checked before calling.
  bool above = true, below = true;
  for (i32 i = 0; i < count && (above || below); ++i) {
    f32 v = get(i);
    above = above && v > kBoxSlack;
    below = below && v < -kBoxSlack;
  }
  return above || below;
}

// Sidedness uses the plane's point, while the cut in ClipPass uses its offset. The two must
// describe the same plane, or cut points land away from the boundary.
bool Inside(const CollisionPlane& pl, const Vec3& p) {
  return (p.x - pl.point.x) * pl.normal.x + (p.y - pl.point.y) * pl.normal.y +
             (p.z - pl.point.z) * pl.normal.z >=
         0.0f;
}

// One Sutherland-Hodgman pass. Answers the count written to out (at most
// cap), or -1 when every point is inside (out untouched).
i32 ClipPass(const CollisionPlane& pl, const Vec3* in, i32 count, Vec3* out, i32 cap) {
  // Caches the side of the first kGeomClipWork points; isIn works out later ones again.
  bool inside[kGeomClipWork];
  bool anyIn = false, allIn = true;
  for (i32 i = 0; i < count; ++i) {
    bool v = Inside(pl, in[i]);
    if (i < kGeomClipWork) inside[i] = v;
    anyIn = anyIn || v;
    allIn = allIn && v;
  }
  if (!anyIn) return 0;
  if (allIn) return -1;
  auto isIn = [&](i32 i) { return i < kGeomClipWork ? inside[i] : Inside(pl, in[i]); };
  i32 n = 0;
  i32 prev = count - 1;
  for (i32 i = 0; i < count && n < cap; prev = i++) {
    const Vec3& v = in[i];
    bool vIn = isIn(i);
    // The edge from prev to i changes sides, so its cut point goes out before vertex i, which
    // keeps the winding.
    if (vIn != isIn(prev)) {
      const Vec3& p = in[prev];
      Vec3 d = {p.x - v.x, p.y - v.y, p.z - v.z};
      f32 denom = Vec3_Dot(pl.normal, d);
      // Measured from v towards p. For the plane z = 0 with v.z = -1 and p.z = 3, denom is 4 and t
      // is 0.25, which puts the point at z = 0.
      f32 t = denom != 0.0f ? -(Vec3_Dot(pl.normal, v) + pl.offset) / denom : 0.0f;
      out[n++] = {v.x + d.x * t, v.y + d.y * t, v.z + d.z * t};
    }
    if (vIn && n < cap) out[n++] = v;
  }
  return n;
}

// Clips through two buffers of cap points each. Answers the final count
// (-1 when nothing was cut) and leaves *result on the final polygon.
i32 ClipThrough(const CollisionPlane* planes, i32 planeCount, const Vec3* poly, i32 count,
                Vec3* bufs[2], i32 cap, const Vec3** result) {
  const Vec3* cur = poly;
  i32 n = std::max(count, 0);
  bool cut = false;
  int next = 0;
  for (i32 k = 0; k < planeCount; ++k) {
    i32 m = ClipPass(planes[k], cur, n, bufs[next], cap);
    if (m == 0) return 0;
    // An uncut pass wrote nothing, so the current polygon and the free buffer both stay as they
    // are.
    if (m < 0) continue;
    cur = bufs[next];
    n = m;
    // The next pass reads the buffer just written, so it must write to the other one.
    next ^= 1;
    cut = true;
  }
  *result = cur;
  return cut ? n : -1;
}

i32 ClipInto(const CollisionPlane* planes, i32 planeCount, const Vec3* poly, i32 count, Vec3* out,
             i32 outCap) {
  if (count <= 0 || outCap <= 0) return 0;
  Vec3 work[2][kGeomClipWork];
  Vec3* bufs[2] = {work[0], work[1]};
  const Vec3* result = poly;
  i32 n = ClipThrough(planes, planeCount, poly, count, bufs, kGeomClipWork, &result);
  if (n == 0) return 0;
  if (n < 0) n = count;
  n = std::min(n, outCap);
  // With no cut, result is still the caller's polygon, which may overlap out; hence memmove.
  std::memmove(out, result, size_t(n) * sizeof(Vec3));
  return n;
}

}  // namespace

i32 Geom_PointInPoly2D(const Vec3* points, i32 count) {
  return CrossingParity<EdgeRule::Outline2D>(count, [&](i32 i, f32* a, f32* b) {
    *a = points[i].x;
    *b = points[i].y;
  });
}

i32 Geom_PointInPolyStrided(const f32* a, const f32* b, i32 count, i32 stride) {
  // The stride counts floats, not bytes: for x and y inside packed Vec3 points it is 3.
  return CrossingParity<EdgeRule::Strided>(count, [&](i32 i, f32* ai, f32* bi) {
    *ai = a[ptrdiff_t(i) * stride];
    *bi = b[ptrdiff_t(i) * stride];
  });
}

i32 Geom_PointInPolyPlane(const Vec3* points, const Vec3& normal, const Vec3& point, i32 count) {
  if (count <= 0) return 0;
  auto rel = [&](i32 i, int axis) { return Axis(points[i], axis) - Axis(point, axis); };
  // Rejects points outside the polygon's extent on any axis. This is also the only check on the
  // axis that the projection drops.
  for (int axis = 0; axis < 3; ++axis)
    if (AllOneSide(count, [&](i32 i) { return rel(i, axis); })) return 0;
  int axisA, axisB;
  ProjectionAxes(normal, &axisA, &axisB);
  return CrossingParity<EdgeRule::Strided>(count, [&](i32 i, f32* a, f32* b) {
    *a = rel(i, axisA);
    *b = rel(i, axisB);
  });
}

i32 Geom_PointInTriangle(const Vec3& v0, const Vec3& v1, const Vec3& v2, const Vec3& normal,
                         const Vec3& point) {
  int axisA, axisB;
  ProjectionAxes(normal, &axisA, &axisB);
  const Vec3* v[3] = {&v0, &v1, &v2};
  f32 a[3], b[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = Axis(*v[i], axisA) - Axis(point, axisA);
    b[i] = Axis(*v[i], axisB) - Axis(point, axisB);
  }
  if (AllOneSide(3, [&](i32 i) { return b[i]; }) || AllOneSide(3, [&](i32 i) { return a[i]; }))
    return 0;
  return CrossingParity<EdgeRule::Triangle>(3, [&](i32 i, f32* ai, f32* bi) {
    *ai = a[i];
    *bi = b[i];
  });
}

void Geom_BoxPlanes(const Box& box, CollisionPlane planes[6]) {
  const Vec3 normals[6] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}};
  for (int i = 0; i < 6; ++i) planes[i] = {normals[i], i < 3 ? box.min : box.max, 0.0f};
}

void Geom_SlopeBoxPlanes(const Box& box, CollisionPlane planes[6], f32 k) {
  // How far the bottom is drawn in: a height of 100 with k = 0.5 gives 50. The sides reach the
  // full box at the top.
  f32 d = (box.max.z - box.min.z) * k;
  Vec3 lo = {box.min.x + d, box.min.y + d, box.min.z};
  Vec3 hi = box.max;
  // Scales (1, k) to unit length for the side normals.
  f32 r = Math_InverseSqrt(k * k + 1.0f);
  planes[0] = {{0, 0, 1}, lo, 0.0f};
  planes[1] = {{0, r, r * k}, lo, 0.0f};
  planes[2] = {{r, 0, r * k}, lo, 0.0f};
  planes[3] = {{0, 0, -1}, hi, 0.0f};
  planes[4] = {{0, -r, r * k}, hi, 0.0f};
  planes[5] = {{-r, 0, r * k}, hi, 0.0f};
}

void Geom_ViewFrustumPlanes(CollisionPlane planes[6], f32 n, f32 f, f32 w, f32 h) {
  f32 v = w * h;
  f32 r1 = Math_InverseSqrt(1.0f + w * w);
  f32 r2 = Math_InverseSqrt(1.0f + v * v);
  planes[0] = {{1, 0, 0}, {n, n * w, n * v}, 0.0f};
  planes[1] = {{-1, 0, 0}, {f, f * w, f * v}, 0.0f};
  // Side planes pass through the eye at the origin: this one keeps y <= w * x, so w = 0.5 allows
  // 50 units either way at distance 100.
  planes[2] = {{r1 * w, -r1, 0}, {f, f * w, -f * v}, 0.0f};
  planes[3] = {{r1 * w, r1, 0}, {f, -f * w, -f * v}, 0.0f};
  planes[4] = {{r2 * v, 0, -r2}, {f, -f * w, f * v}, 0.0f};
  planes[5] = {{r2 * v, 0, r2}, {n, -n * w, -n * v}, 0.0f};
}

void Geom_SetPlaneOffsets(CollisionPlane* planes, i32 count) {
  for (i32 i = 0; i < count; ++i) planes[i].offset = -Vec3_Dot(planes[i].normal, planes[i].point);
}

i32 Geom_ClipPolyToPlanes(const CollisionPlane* planes, i32 planeCount, const Vec3 tri[3], Vec3* out,
                          i32 outCap) {
  return ClipInto(planes, planeCount, tri, 3, out, outCap);
}

i32 Geom_ClipPolyToPlanesB(const CollisionPlane* planes, i32 planeCount, const Vec3* poly, i32 count,
                           Vec3* out, i32 outCap) {
  return ClipInto(planes, planeCount, poly, count, out, outCap);
}

i32 Geom_ClipPolyToPlanes6(const CollisionPlane* planes, i32 planeCount, const Vec3* poly, i32* count,
                           const Vec3** result) {
  // Shared by all calls. Copy a result before clipping it again, since it may lie in the buffer
  // that the first pass writes.
  static Vec3 sBuf[2][kGeomClip6Max];
  if (*count <= 0) return 0;
  Vec3* bufs[2] = {sBuf[0], sBuf[1]};
  const Vec3* res = poly;
  i32 n = ClipThrough(planes, planeCount, poly, *count, bufs, kGeomClip6Max, &res);
  if (n == 0) return 0;
  *result = res;
  if (n > 0) *count = n;
  return n;
}

Box* Geom_BoundsOfPoints(Box* box, const Vec3* points, i32 count) {
  if (count < 1) {
    *box = {};
    return box;
  }
  // Seeding both corners with the first point keeps lo <= hi, so a value can extend only one of
  // them.
  Box b = {points[0], points[0]};
  auto extend = [](f32* lo, f32* hi, f32 c) {
    if (c < *lo)
      *lo = c;
    else if (c > *hi)
      *hi = c;
  };
  for (i32 i = 1; i < count; ++i) {
    extend(&b.min.x, &b.max.x, points[i].x);
    extend(&b.min.y, &b.max.y, points[i].y);
    extend(&b.min.z, &b.max.z, points[i].z);
  }
  *box = b;
  return box;
}

Vec3* Geom_ThreePlanePoint(Vec3* out, const CollisionPlane& a, const CollisionPlane& b,
                           const CollisionPlane& c) {
  const Vec3 &na = a.normal, &nb = b.normal, &nc = c.normal;
  // A point on a plane satisfies normal . p = -offset. Planes x = 2, y = 3 and z = 4 have offsets
  // -2, -3 and -4 and meet at (2, 3, 4).
  f32 da = -a.offset, db = -b.offset, dc = -c.offset;
  f32 det = na.x * (nb.y * nc.z - nb.z * nc.y) - na.y * (nb.x * nc.z - nb.z * nc.x) +
            na.z * (nb.x * nc.y - nb.y * nc.x);
  f32 dx = da * (nb.y * nc.z - nb.z * nc.y) - na.y * (db * nc.z - nb.z * dc) +
           na.z * (db * nc.y - nb.y * dc);
  f32 dy = na.x * (db * nc.z - nb.z * dc) - da * (nb.x * nc.z - nb.z * nc.x) +
           na.z * (nb.x * dc - db * nc.x);
  f32 dz = na.x * (nb.y * dc - db * nc.y) - na.y * (nb.x * dc - db * nc.x) +
           da * (nb.x * nc.y - nb.y * nc.x);
  *out = {dx / det, dy / det, dz / det};
  return out;
}

// Takes one plane from each opposite pair, 2 * 2 * 2 corners. Geom_ViewFrustumPlanes fills that
// order, but Geom_BoxPlanes puts opposites three apart, so its planes must be reordered first.
Box* Geom_RotatedBoxBounds(Box* box, const CollisionPlane planes[6]) {
  Vec3 corners[8];
  int i = 0;
  for (int x : {0, 1})
    for (int y : {2, 3})
      for (int z : {4, 5}) Geom_ThreePlanePoint(&corners[i++], planes[x], planes[y], planes[z]);
  return Geom_BoundsOfPoints(box, corners, 8);
}

i32 Geom_FaceNormal(Vec3* out, const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 e1, e2;
  Vec3_Sub(b, &e1, a);
  Vec3_Sub(c, &e2, a);
  Vec3 n = Vec3_Cross(e1, e2);
  f32 len2 = Vec3_Dot(n, n);
  // The fast inverse square root is only meaningful well inside the normal range.
  if (!(len2 > 1e-30f) || !std::isfinite(len2)) {
    *out = {0, 0, 0};
    return 0;
  }
  Vec3_Scale(n, out, Math_InverseSqrt(len2));
  return 1;
}
