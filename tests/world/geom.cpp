/*
 * Checks the geometry helpers against small cases worked out by hand: point-in-polygon tests,
 * plane sets built from boxes and view volumes, clipping, bounds and face normals. Plane normals
 * point inwards throughout, so a point is inside when it lies on the normal's side of a plane or
 * on the plane itself. Planes meant for clipping or bounds are built first and given their offsets
 * afterwards, since the offsets come from the final points and normals. Exact comparisons are used
 * where data must come through untouched, tolerances where a value is computed.
 */
#include "world/geom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// One edge i -> j of a triangle (i, j, f) whose other two edges never count,
// so the answer of each test is whether this edge counts for its rule.
struct EdgeCase {
  const char* what;
  Vec3 i, j, f;
  // Expected results, 1 if the edge counts. The strided value also serves the plane test, which
  // must agree with it once z is dropped.
  i32 outline2D, strided, triangle;
};

constexpr Vec3 kFarLeft = {-100, 5, 0};
constexpr Vec3 kAbove = {0, 5, 0};  // for edges left of the point, so the box tests pass

// The rows differ mainly where an edge touches the line y = 0. With one end on the line and the
// other below, the strided and triangle rules count the edge even left of the point, while the 2D
// outline counts it only when it rises to the line on the right. With the other end above, no rule
// counts it. An edge lying on the line counts for the triangle alone.
const EdgeCase kEdgeCases[] = {
    {"on the line, both ends", {-1, 0, 0}, {1, 0, 0}, kFarLeft, 0, 0, 1},
    {"level, off the line", {-1, 1, 0}, {1, 1, 0}, kFarLeft, 0, 0, 0},
    {"straddles, crossing right", {1, -1, 0}, {1, 1, 0}, kFarLeft, 1, 1, 1},
    {"straddles downward, crossing right", {1, 1, 0}, {1, -1, 0}, kFarLeft, 1, 1, 1},
    {"straddles, crossing at the point", {0, -1, 0}, {0, 1, 0}, kFarLeft, 1, 1, 1},
    {"straddles, crossing left", {-1, -1, 0}, {-1, 1, 0}, kAbove, 0, 0, 0},
    {"rises to the line right", {1, -1, 0}, {1, 0, 0}, kFarLeft, 1, 1, 1},
    {"rises to the line left", {-1, -1, 0}, {-1, 0, 0}, kAbove, 0, 1, 1},
    {"leaves the line downwards right", {1, 0, 0}, {1, -1, 0}, kFarLeft, 0, 1, 1},
    {"leaves the line downwards left", {-1, 0, 0}, {-1, -1, 0}, kAbove, 0, 1, 1},
    {"leaves the line upwards", {1, 0, 0}, {1, 1, 0}, kFarLeft, 0, 0, 0},
    {"rises from above to the line", {1, 1, 0}, {1, 0, 0}, kFarLeft, 0, 0, 0},
    {"both above", {1, 1, 0}, {2, 2, 0}, kFarLeft, 0, 0, 0},
    {"both below", {1, -1, 0}, {2, -2, 0}, kFarLeft, 0, 0, 0},
};

// The point handed to the tests that take one. The 2D and strided tests have no such argument and
// test the origin, so all four answer the same question.
constexpr Vec3 kZero = {0, 0, 0};
constexpr Vec3 kUp = {0, 0, 1};

}  // namespace

TEST(GeomCrossing, EdgeRulesOfTheThreeTests) {
  for (const EdgeCase& c : kEdgeCases) {
    const Vec3 tri[3] = {c.i, c.j, c.f};
    EXPECT_EQ(Geom_PointInPoly2D(tri, 3), c.outline2D) << c.what;
    // The stride is in floats: 3 steps from one Vec3 to the next, and 1 suits separate x and y
    // arrays.
    EXPECT_EQ(Geom_PointInPolyStrided(&tri[0].x, &tri[0].y, 3, 3), c.strided) << c.what;
    EXPECT_EQ(Geom_PointInPolyPlane(tri, kUp, kZero, 3), c.strided) << c.what;
    EXPECT_EQ(Geom_PointInTriangle(tri[0], tri[1], tri[2], kUp, kZero), c.triangle) << c.what;
  }
}

// The square moves instead of the point, because these tests look from the origin. Moved right by
// 2, its sides stand at x = 1 and x = 3, both are crossed, and two crossings mean outside.
// Centred, only the side at x = 1 lies to the right, which means inside.
TEST(GeomCrossing, SquaresAndPointsOnEdges) {
  struct Case {
    const char* what;
    f32 dx, dy;
    i32 inside;
  } cases[] = {
      {"centred", 0, 0, 1},
      {"moved right by 2", 2, 0, 0},
      {"point on the left edge", 1, 0, 0},   // crossing at c = 0 on the left edge and c = 2
      {"point on the right edge", -1, 0, 1},  // only the edge at c = 0 counts
      {"moved up by 2", 0, 2, 0},
  };
  for (const Case& c : cases) {
    Vec3 ccw[4] = {{-1, -1, 7}, {1, -1, 7}, {1, 1, 7}, {-1, 1, 7}};
    Vec3 cw[4];
    for (int k = 0; k < 4; ++k) {
      ccw[k].x += c.dx;
      ccw[k].y += c.dy;
    }
    // The same square in reverse order: the answer must not depend on the winding.
    for (int k = 0; k < 4; ++k) cw[k] = ccw[3 - k];
    EXPECT_EQ(Geom_PointInPoly2D(ccw, 4), c.inside) << c.what;
    EXPECT_EQ(Geom_PointInPoly2D(cw, 4), c.inside) << c.what;
    f32 a[4], b[4];
    for (int k = 0; k < 4; ++k) a[k] = ccw[k].x, b[k] = ccw[k].y;
    EXPECT_EQ(Geom_PointInPolyStrided(a, b, 4, 1), c.inside) << c.what;
  }
  // With a count of 0 the answer is 0 and the null pointers must not be read.
  EXPECT_EQ(Geom_PointInPoly2D(nullptr, 0), 0);
  EXPECT_EQ(Geom_PointInPolyStrided(nullptr, nullptr, 0, 3), 0);
  EXPECT_EQ(Geom_PointInPolyPlane(nullptr, kUp, kZero, 0), 0);
}

TEST(GeomCrossing, TriangleOnItsBottomEdgeAndBoxRejection) {
  // The bottom edge lies on the ray's line and counts once; the two others,
  // whose lower ends touch the line, do not.
  EXPECT_EQ(Geom_PointInTriangle({-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, kUp, kZero), 1);
  // Edge rules alone would count the bottom edge, but the whole triangle lies
  // right of the point, so it is rejected first.
  EXPECT_EQ(Geom_PointInTriangle({1, 0, 0}, {2, 0, 0}, {1.5f, 1, 0}, kUp, kZero), 0);
  // Within the 0.0001 slack the same triangle is not rejected.
  EXPECT_EQ(Geom_PointInTriangle({0.00005f, 0, 0}, {2, 0, 0}, {1.5f, 1, 0}, kUp, kZero), 1);
}

// The plane test drops one axis and works on the other two. Dropping an axis the normal barely
// points along could squash the polygon to a line: in the first tie row, leaving out z would
// shrink v to nothing, so y has to go.
TEST(GeomCrossing, ProjectionFollowsTheDominantNormalAxis) {
  struct Case {
    const char* what;
    Vec3 normal;
    Vec3 u, v;  // the polygon is the unit square spanned by u and v
  } cases[] = {
      {"z dominant", {0, 0, -3}, {1, 0, 0}, {0, 1, 0}},
      {"y dominant", {0, 2, 0.5f}, {1, 0, 0}, {0, 0, 1}},
      {"x dominant", {-1, 0.2f, 0}, {0, 1, 0}, {0, 0, 1}},
      {"x = y tie goes to (x, z)", {1, 1, 0}, {1, -1, 0}, {0, 0, 1}},
      {"x = z tie goes to (x, y)", {1, 0, -1}, {1, 0, 1}, {0, 1, 0}},
      {"all equal goes to (x, y)", {1, 1, 1}, {1, -1, 0}, {1, 1, -2}},
  };
  for (const Case& c : cases) {
    const Vec3 o = {5, 6, 7};
    // Corners in order around the square: o, o + u, o + u + v, o + v.
    Vec3 poly[4] = {o, o, o, o};
    Vec3_Add(&poly[1], c.u);
    Vec3_Add(&poly[2], c.u);
    Vec3_Add(&poly[2], c.v);
    Vec3_Add(&poly[3], c.v);
    // A point inside the triangle (0, 1, 2), off its edges, and one beyond edge 1-2.
    Vec3 centre = o, outside = o, step;
    // The inner point is o + 0.7u + 0.2v. Triangle (0, 1, 2) holds the points whose share of u is
    // at least their share of v, so 0.7 against 0.2 keeps clear of the diagonal. The outer point
    // uses 1.5u, past the edge at 1.
    Vec3_Scale(c.u, &step, 0.7f);
    Vec3_Add(&centre, step);
    Vec3_Scale(c.v, &step, 0.2f);
    Vec3_Add(&centre, step);
    Vec3_Scale(c.u, &step, 1.5f);
    Vec3_Add(&outside, step);
    Vec3_Scale(c.v, &step, 0.2f);
    Vec3_Add(&outside, step);
    const Vec3 saved[4] = {poly[0], poly[1], poly[2], poly[3]};
    const Vec3 normal = c.normal;
    EXPECT_EQ(Geom_PointInPolyPlane(poly, normal, centre, 4), 1) << c.what;
    EXPECT_EQ(Geom_PointInPolyPlane(poly, normal, outside, 4), 0) << c.what;
    EXPECT_EQ(Geom_PointInTriangle(poly[0], poly[1], poly[2], normal, centre), 1) << c.what;
    // The caller's points and normal are left as they were.
    EXPECT_EQ(std::memcmp(saved, poly, sizeof(poly)), 0) << c.what;
    EXPECT_EQ(std::memcmp(&normal, &c.normal, sizeof(Vec3)), 0) << c.what;
  }
}

// The projection along z cannot see height, so only the box test can turn away a point above or
// below the square. Its slack is 0.0001: a height of 0.00005 passes and 0.0002 does not.
TEST(GeomCrossing, PlanarPolygonBoxRejectionUsesAllThreeAxes) {
  const Vec3 square[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  EXPECT_EQ(Geom_PointInPolyPlane(square, kUp, {0.5f, 0.5f, 0.00005f}, 4), 1);
  EXPECT_EQ(Geom_PointInPolyPlane(square, kUp, {0.5f, 0.5f, 0.0002f}, 4), 0);
  EXPECT_EQ(Geom_PointInPolyPlane(square, kUp, {0.5f, 0.5f, -0.0002f}, 4), 0);
}

namespace {

// Sets bit k when p lies strictly behind plane k, so a point on a plane counts as inside. It
// measures from the plane's point rather than its offset, and so works on planes whose offsets
// have not been set.
i32 OutsideMask(const CollisionPlane* planes, const Vec3& p) {
  i32 mask = 0;
  for (int k = 0; k < 6; ++k) {
    Vec3 d;
    Vec3_Sub(p, &d, planes[k].point);
    if (Vec3_Dot(d, planes[k].normal) < 0.0f) mask |= 1 << k;
  }
  return mask;
}

}  // namespace

// The masks pin the plane order: low z, y, x are 0, 1, 2 and high z, y, x are 3, 4, 5, so opposite
// faces are three apart.
TEST(GeomPlanes, BoxPlanes) {
  CollisionPlane planes[6];
  Geom_BoxPlanes({{0, 0, 0}, {1, 1, 1}}, planes);
  struct Case {
    Vec3 p;
    i32 outside;
  } cases[] = {
      {{0.5f, 0.5f, 0.5f}, 0},     {{1.5f, 0.5f, 0.5f}, 1 << 5}, {{-0.5f, 0.5f, 0.5f}, 1 << 2},
      {{0.5f, 1.5f, 0.5f}, 1 << 4}, {{0.5f, -1, 0.5f}, 1 << 1},  {{0.5f, 0.5f, 2}, 1 << 3},
      {{0.5f, 0.5f, -2}, 1 << 0},  {{0, 0, 0}, 0},               {{1, 1, 1}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OutsideMask(planes, c.p), c.outside) << c.p.x << c.p.y << c.p.z;
}

// The box is 100 high, so a slope of 0.1 moves the low corner in by 100 * 0.1 = 10. At height 1
// the low x side stands at 9.9, which leaves x = 5 outside; at height 99 it stands at 0.1, which
// leaves x = 0.5 inside.
TEST(GeomPlanes, SlopeBoxLeansInTowardsTheBottom) {
  const Box box = {{0, 0, 0}, {50, 50, 100}};
  CollisionPlane planes[6];
  Geom_SlopeBoxPlanes(box, planes, 0.1f);
  EXPECT_FLOAT_EQ(planes[0].point.x, 10.0f);  // low corner moved by 10 in x and y
  EXPECT_FLOAT_EQ(planes[0].point.y, 10.0f);
  EXPECT_FLOAT_EQ(planes[0].point.z, 0.0f);
  EXPECT_FLOAT_EQ(planes[5].point.x, 50.0f);
  EXPECT_EQ(box.min.x, 0.0f);
  for (const CollisionPlane& p : planes) EXPECT_NEAR(Vec3_Length(p.normal), 1.0f, 1e-6);
  EXPECT_EQ(OutsideMask(planes, {25, 25, 50}), 0);
  EXPECT_EQ(OutsideMask(planes, {5, 25, 1}), 1 << 2);    // beside the leaning side at the bottom
  EXPECT_EQ(OutsideMask(planes, {0.5f, 25, 99}), 0);     // near the top the side is at x = 0
  EXPECT_EQ(OutsideMask(planes, {25, 50.5f, 50}), 1 << 4);
}

// The view runs along +x from the origin. With side factors of 1 and 0.75, the volume at x = 10
// reaches 10 in y and 7.5 in z, so 10.5 and 7.6 fall just outside. The plane order is near, far,
// then the y and z pairs, unlike that of a box.
TEST(GeomPlanes, ViewFrustum) {
  CollisionPlane planes[6];
  Geom_ViewFrustumPlanes(planes, 1.0f, 100.0f, 1.0f, 0.75f);
  struct Case {
    Vec3 p;
    i32 outside;
  } cases[] = {
      {{10, 0, 0}, 0},         {{0.5f, 0, 0}, 1 << 0},  {{200, 0, 0}, 1 << 1},
      {{10, 10.5f, 0}, 1 << 2}, {{10, -10.5f, 0}, 1 << 3}, {{10, 0, 7.6f}, 1 << 4},
      {{10, 0, -7.6f}, 1 << 5}, {{10, 9.9f, 7.4f}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OutsideMask(planes, c.p), c.outside) << c.p.x << " " << c.p.y << " " << c.p.z;
  for (const CollisionPlane& p : planes) EXPECT_NEAR(Vec3_Length(p.normal), 1.0f, 1e-6);
}

namespace {

struct ClipBox {
  CollisionPlane planes[6];
  // Offsets are set last because they are derived from the points and normals just written.
  explicit ClipBox(const Box& box) {
    Geom_BoxPlanes(box, planes);
    Geom_SetPlaneOffsets(planes, 6);
  }
};

// Corners poke out over three alternate vertices of the cube's hexagonal
// section by x + y + z = 0, so the clipped triangle has 3 + 6 points.
const Vec3 kStarTriangle[3] = {{1.2f, -1.2f, 0}, {0, 1.2f, -1.2f}, {-1.2f, 0, 1.2f}};

// Sums the cross products of a triangle fan around p[0]. The result is not of unit length, so only
// its direction is of use; fewer than three points give zero.
Vec3 PolyNormal(const Vec3* p, i32 n) {
  Vec3 sum = {0, 0, 0};
  for (i32 i = 1; i + 1 < n; ++i) {
    Vec3 e1, e2;
    Vec3_Sub(p[i], &e1, p[0]);
    Vec3_Sub(p[i + 1], &e2, p[0]);
    Vec3_Add(&sum, Vec3_Cross(e1, e2));
  }
  return sum;
}

}  // namespace

TEST(GeomClip, InsideOutsideAndOneCut) {
  ClipBox box({{0, 0, 0}, {1, 1, 1}});
  const Vec3 inside[3] = {{0.1f, 0.1f, 0.5f}, {0.9f, 0.1f, 0.5f}, {0.1f, 0.9f, 0.5f}};
  Vec3 out[kGeomTriBoxClipMax];
  ASSERT_EQ(Geom_ClipPolyToPlanes(box.planes, 6, inside, out, kGeomTriBoxClipMax), 3);
  EXPECT_EQ(std::memcmp(out, inside, sizeof(inside)), 0);

  const Vec3 outside[3] = {{2, 0, 0.5f}, {3, 0, 0.5f}, {2, 1, 0.5f}};
  EXPECT_EQ(Geom_ClipPolyToPlanes(box.planes, 6, outside, out, kGeomTriBoxClipMax), 0);

  // Only the second corner is beyond x = 1. Both edges that meet there cross the plane halfway, at
  // y = 0.2 and y = 0.5, so one corner becomes two and the triangle has four points.
  const Vec3 cut[3] = {{0.5f, 0.2f, 0.5f}, {1.5f, 0.2f, 0.5f}, {0.5f, 0.8f, 0.5f}};
  ASSERT_EQ(Geom_ClipPolyToPlanes(box.planes, 6, cut, out, kGeomTriBoxClipMax), 4);
  const Vec3 want[4] = {cut[0], {1, 0.2f, 0.5f}, {1, 0.5f, 0.5f}, cut[2]};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(out[i].x, want[i].x, 1e-6) << i;
    EXPECT_NEAR(out[i].y, want[i].y, 1e-6) << i;
    EXPECT_NEAR(out[i].z, want[i].z, 1e-6) << i;
  }
  EXPECT_EQ(Geom_ClipPolyToPlanes(box.planes, 6, cut, out, 0), 0);
}

// Each corner sticks out past two planes and becomes three points. The first, (1.2, -1.2, 0),
// turns into (0.8, -1, 0.2), (1, -1, 0) and (1, -0.8, -0.2), and three corners make nine.
TEST(GeomClip, TriangleCutByAllSixPlanesHasNinePointsAndIsCapped) {
  ClipBox box({{-1, -1, -1}, {1, 1, 1}});
  const Vec3 tri[3] = {kStarTriangle[0], kStarTriangle[1], kStarTriangle[2]};
  Vec3 out[kGeomTriBoxClipMax + 1];
  // A marker just past the allowed capacity, to show that nothing is written there.
  out[kGeomTriBoxClipMax] = {123, 456, 789};
  i32 n = Geom_ClipPolyToPlanes(box.planes, 6, tri, out, kGeomTriBoxClipMax);
  ASSERT_EQ(n, 9);
  for (i32 i = 0; i < n; ++i) {
    EXPECT_LE(std::fabs(out[i].x), 1.0f + 1e-6f);
    EXPECT_LE(std::fabs(out[i].y), 1.0f + 1e-6f);
    EXPECT_LE(std::fabs(out[i].z), 1.0f + 1e-6f);
    // The triangle lies in the plane x + y + z = 0, and clipping must not move points off it.
    EXPECT_NEAR(out[i].x + out[i].y + out[i].z, 0.0f, 1e-5);
  }
  EXPECT_GT(Vec3_Dot(PolyNormal(out, n), PolyNormal(tri, 3)), 0.0f);  // orientation kept
  EXPECT_EQ(out[kGeomTriBoxClipMax].x, 123.0f);
  EXPECT_EQ(std::memcmp(tri, kStarTriangle, sizeof(tri)), 0);

  // A buffer of 8 gets the first 8 points and nothing beyond.
  Vec3 small[9];
  small[8] = {123, 456, 789};
  EXPECT_EQ(Geom_ClipPolyToPlanes(box.planes, 6, tri, small, 8), 8);
  EXPECT_EQ(std::memcmp(small, out, 8 * sizeof(Vec3)), 0);
  EXPECT_EQ(small[8].x, 123.0f);
  EXPECT_EQ(Geom_ClipPolyToPlanesB(box.planes, 6, tri, 3, small, 8), 8);
  EXPECT_EQ(small[8].x, 123.0f);
}

TEST(GeomClip, AnyPolygonAndManyPlanes) {
  // A 40-gon clipped by 30 planes that each cut off one or two of its corners
  // grows within the work buffers; the output stays capped.
  Vec3 poly[40];
  for (int i = 0; i < 40; ++i) {
    // Angles are whole numbers with 65536 to a full turn.
    i32 a = i * 65536 / 40;
    poly[i] = {2 * Math_Cos(a), 2 * Math_Sin(a), 0};
  }
  CollisionPlane planes[30];
  for (int k = 0; k < 30; ++k) {
    i32 a = k * 65536 / 30 + 1000;
    planes[k].normal = {-Math_Cos(a), -Math_Sin(a), 0};
    planes[k].point = {1.995f * Math_Cos(a), 1.995f * Math_Sin(a), 0};
  }
  Geom_SetPlaneOffsets(planes, 30);
  Vec3 out[kGeomClipWork];
  i32 n = Geom_ClipPolyToPlanesB(planes, 30, poly, 40, out, kGeomClipWork);
  EXPECT_GT(n, 40);
  // Cutting a convex polygon removes at least one corner and adds two, so each plane adds at most
  // one point: 40 + 30 = 70.
  EXPECT_LE(n, 70);
  for (i32 i = 0; i < n; ++i) {
    EXPECT_LE(Vec3_Length(out[i]), 2.0f + 1e-5f);
    for (const CollisionPlane& p : planes)
      EXPECT_GE(Vec3_Dot(out[i], p.normal) + p.offset, -1e-5f);
  }
  Vec3 capped[5];
  EXPECT_EQ(Geom_ClipPolyToPlanesB(planes, 30, poly, 40, capped, 5), 5);
  EXPECT_EQ(Geom_ClipPolyToPlanesB(planes, 30, poly, 0, capped, 5), 0);
}

// The return value has three meanings. -1 means nothing was cut: the result points at the caller's
// own polygon and the count stays. 0 means nothing is left, with both outputs untouched. Otherwise
// it is the new count, and the result points to other storage. A caller that took every value
// below 1 as empty would lose polygons lying wholly inside.
TEST(GeomClip, StaticBufferVariant) {
  ClipBox box({{-1, -1, -1}, {1, 1, 1}});
  const Vec3 inside[4] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
  i32 count = 4;
  const Vec3* result = nullptr;
  EXPECT_EQ(Geom_ClipPolyToPlanes6(box.planes, 6, inside, &count, &result), -1);
  EXPECT_EQ(result, inside);
  EXPECT_EQ(count, 4);

  const Vec3 outside[3] = {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}};
  count = 3;
  result = nullptr;
  EXPECT_EQ(Geom_ClipPolyToPlanes6(box.planes, 6, outside, &count, &result), 0);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(count, 3);

  count = 3;
  EXPECT_EQ(Geom_ClipPolyToPlanes6(box.planes, 6, kStarTriangle, &count, &result), 9);
  EXPECT_EQ(count, 9);
  ASSERT_NE(result, nullptr);
  EXPECT_NE(result, kStarTriangle);
  Vec3 viaOut[kGeomTriBoxClipMax];
  Geom_ClipPolyToPlanes(box.planes, 6, kStarTriangle, viaOut, kGeomTriBoxClipMax);
  EXPECT_EQ(std::memcmp(result, viaOut, sizeof(viaOut)), 0);
}

// Corners stand 18 degrees apart, and those at 0, 18 and 36 degrees either side have x above 1.5.
// Five go and two are added, so 20 - 5 + 2 = 17 points would come out, one more than the limit.
TEST(GeomClip, StaticBufferVariantIsCappedAtSixteen) {
  Vec3 poly[20];
  for (int i = 0; i < 20; ++i) {
    i32 a = i * 65536 / 20;
    poly[i] = {2 * Math_Cos(a), 2 * Math_Sin(a), 0};
  }
  CollisionPlane cut = {{-1, 0, 0}, {1.5f, 0, 0}, 0};  // keeps x <= 1.5
  Geom_SetPlaneOffsets(&cut, 1);
  i32 count = 20;
  const Vec3* result = nullptr;
  EXPECT_EQ(Geom_ClipPolyToPlanes6(&cut, 1, poly, &count, &result), kGeomClip6Max);
  EXPECT_EQ(count, kGeomClip6Max);
  for (i32 i = 0; i < count; ++i) EXPECT_LE(result[i].x, 1.5f + 1e-5f);
}

TEST(GeomBounds, PointsThreePlanesAndRotatedBox) {
  const Vec3 pts[4] = {{1, 2, 3}, {-1, 5, 0}, {4, -2, 1}, {0, 0, 9}};
  Box b;
  EXPECT_EQ(Geom_BoundsOfPoints(&b, pts, 4), &b);
  EXPECT_EQ(b.min.x, -1.0f);
  EXPECT_EQ(b.min.y, -2.0f);
  EXPECT_EQ(b.min.z, 0.0f);
  EXPECT_EQ(b.max.x, 4.0f);
  EXPECT_EQ(b.max.y, 5.0f);
  EXPECT_EQ(b.max.z, 9.0f);
  Geom_BoundsOfPoints(&b, pts, 1);
  EXPECT_EQ(std::memcmp(&b.min, &pts[0], sizeof(Vec3)), 0);
  EXPECT_EQ(std::memcmp(&b.max, &pts[0], sizeof(Vec3)), 0);
  Geom_BoundsOfPoints(&b, nullptr, 0);
  EXPECT_EQ(b.max.z, 0.0f);

  ClipBox box({{-1, -2, -3}, {4, 5, 6}});
  Vec3 corner;
  // Planes 3, 4 and 5 are the high z, y and x faces, which meet in the box's maximum corner; 0, 1
  // and 2 meet in the minimum.
  EXPECT_EQ(Geom_ThreePlanePoint(&corner, box.planes[3], box.planes[4], box.planes[5]), &corner);
  EXPECT_NEAR(corner.x, 4.0f, 1e-6);
  EXPECT_NEAR(corner.y, 5.0f, 1e-6);
  EXPECT_NEAR(corner.z, 6.0f, 1e-6);
  Geom_ThreePlanePoint(&corner, box.planes[0], box.planes[1], box.planes[2]);
  EXPECT_NEAR(corner.x, -1.0f, 1e-6);
  EXPECT_NEAR(corner.y, -2.0f, 1e-6);
  EXPECT_NEAR(corner.z, -3.0f, 1e-6);

  // Opposite faces are planes (0, 3), (1, 4), (2, 5) for a box, so reorder
  // into the pairs (0, 1), (2, 3), (4, 5) that the bounds expect; turn 45
  // degrees about z first.
  CollisionPlane raw[6], paired[6];
  Geom_BoxPlanes({{-1, -1, -1}, {1, 1, 1}}, raw);
  const int order[6] = {0, 3, 1, 4, 2, 5};
  for (int k = 0; k < 6; ++k) {
    paired[k] = raw[order[k]];
    // Point and normal must turn together, or the plane would no longer touch the box. 8192 is an
    // eighth of a turn, which carries the corners at distance sqrt(2) onto the x and y axes and
    // leaves z at 1.
    Vec3_Rotate(&paired[k].normal, {8192, 0, 0});
    Vec3_Rotate(&paired[k].point, {8192, 0, 0});
  }
  Geom_SetPlaneOffsets(paired, 6);
  Geom_RotatedBoxBounds(&b, paired);
  EXPECT_NEAR(b.max.x, std::sqrt(2.0f), 1e-5);
  EXPECT_NEAR(b.min.y, -std::sqrt(2.0f), 1e-5);
  EXPECT_NEAR(b.max.z, 1.0f, 1e-5);
  EXPECT_NEAR(b.min.z, -1.0f, 1e-5);
}

// A face that has no usable direction returns 0 and a zeroed normal instead of dividing by a bad
// length. In the overflowing row the cross product would be 1e60, beyond a 32-bit float; in the
// last row NaN makes ordinary comparisons false, so a bare check for a small length would miss it.
TEST(GeomFaceNormal, UnitNormalOrNoneForDegenerateFaces) {
  Vec3 n;
  EXPECT_EQ(Geom_FaceNormal(&n, {0, 0, 0}, {2, 0, 0}, {0, 3, 0}), 1);
  EXPECT_NEAR(n.z, 1.0f, 1e-6);
  EXPECT_NEAR(n.x, 0.0f, 1e-6);
  struct Case {
    const char* what;
    Vec3 a, b, c;
  } degenerate[] = {
      {"all corners equal", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
      {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}},
      {"two corners equal", {0, 0, 0}, {0, 0, 0}, {5, 0, 0}},
      {"overflowing", {0, 0, 0}, {1e30f, 0, 0}, {0, 1e30f, 0}},
      {"not a number", {0, 0, 0}, {NAN, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : degenerate) {
    // Filled with nines so that a normal left unwritten shows up.
    n = {9, 9, 9};
    EXPECT_EQ(Geom_FaceNormal(&n, c.a, c.b, c.c), 0) << c.what;
    EXPECT_EQ(n.x, 0.0f) << c.what;
    EXPECT_FALSE(std::isnan(n.y)) << c.what;
  }
}
