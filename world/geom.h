// Collision geometry: crossing-number point-in-polygon tests, plane sets of
// boxes and of the view volume, convex polygon clipping against plane sets,
// and bounds. Shared by the heroine's movement and contacts, the traces, the
// level loaders and the renderer's mesh-level view set-up.
//
// Nothing here writes to the caller's points or normals; clippers never write
// more points than the caller's buffer holds.
#pragma once
#include "core/maths.h"

struct Box {
  Vec3 min, max;
};
static_assert(sizeof(Box) == 24);

// A point p is inside when (p - point) . normal >= 0. The plane-set builders
// fill normal and point; the caller sets offset = -(normal . point) (usually
// after moving the planes into world space) before a clipper reads it.
struct CollisionPlane {
  Vec3 normal;
  Vec3 point;
  f32 offset;
};
static_assert(sizeof(CollisionPlane) == 28);

// A convex polygon of n points clipped by k planes has at most n + k points:
// a triangle cut by the six planes of a box can have 9.
constexpr i32 kGeomTriBoxClipMax = 3 + 6;
// Points the clippers keep per pass; anything beyond is dropped.
constexpr i32 kGeomClipWork = 64;
// Each of the two static buffers of Geom_ClipPolyToPlanes6.
constexpr i32 kGeomClip6Max = 16;

// ---- point in polygon (crossing number along +a from the test point) ----

// 1 when the origin lies inside the x-y outline of the points (z ignored).
i32 Geom_PointInPoly2D(const Vec3* points, i32 count);
// 1 when (0, 0) lies inside the polygon (a[i * stride], b[i * stride]).
i32 Geom_PointInPolyStrided(const f32* a, const f32* b, i32 count, i32 stride);
// 1 when point lies inside the planar polygon with the given normal.
i32 Geom_PointInPolyPlane(const Vec3* points, const Vec3& normal, const Vec3& point, i32 count);
// 1 when point lies inside the triangle (v0, v1, v2) with the given normal.
i32 Geom_PointInTriangle(const Vec3& v0, const Vec3& v1, const Vec3& v2, const Vec3& normal,
                         const Vec3& point);

// ---- plane sets (normals point inwards; offsets are left to the caller) ----

// 0 bottom (0,0,1), 1 (0,1,0), 2 (1,0,0) through the min corner;
// 3 top (0,0,-1), 4 (0,-1,0), 5 (-1,0,0) through the max corner.
void Geom_BoxPlanes(const Box& box, CollisionPlane planes[6]);
// As Geom_BoxPlanes with the four sides leaning in towards the bottom by k
// per unit of height.
void Geom_SlopeBoxPlanes(const Box& box, CollisionPlane planes[6], f32 k);
// The view volume along +x from near n to far f, half-width w per unit of
// distance and half-height w * h.
void Geom_ViewFrustumPlanes(CollisionPlane planes[6], f32 n, f32 f, f32 w, f32 h);
// offset = -(normal . point) for each plane.
void Geom_SetPlaneOffsets(CollisionPlane* planes, i32 count);

// ---- clipping (Sutherland-Hodgman, one pass per plane in order) ----

// Clips a triangle; answers the point count written to out (0 when nothing is
// left), at most outCap. kGeomTriBoxClipMax points always suffice for six planes.
i32 Geom_ClipPolyToPlanes(const CollisionPlane* planes, i32 planeCount, const Vec3 tri[3], Vec3* out,
                          i32 outCap);
// The same for a convex polygon of any count.
i32 Geom_ClipPolyToPlanesB(const CollisionPlane* planes, i32 planeCount, const Vec3* poly, i32 count,
                           Vec3* out, i32 outCap);
// Clips into one of two static buffers of kGeomClip6Max points (valid until
// the next call). Answers -1 when no plane cut anything (*count unchanged,
// *result = poly); 0 when the polygon vanished (nothing stored); else the new
// count, also stored in *count, with *result the clipped polygon.
i32 Geom_ClipPolyToPlanes6(const CollisionPlane* planes, i32 planeCount, const Vec3* poly, i32* count,
                           const Vec3** result);

// ---- bounds and helpers ----

// The box of the points; a count below 1 gives the zero box.
Box* Geom_BoundsOfPoints(Box* box, const Vec3* points, i32 count);
// Where the three planes meet (Cramer's rule; parallel planes give infinite
// or undefined coordinates).
Vec3* Geom_ThreePlanePoint(Vec3* out, const CollisionPlane& a, const CollisionPlane& b,
                           const CollisionPlane& c);
// The box of the eight corners of the hexahedron whose opposite faces are
// planes (0, 1), (2, 3) and (4, 5); offsets must be set.
Box* Geom_RotatedBoxBounds(Box* box, const CollisionPlane planes[6]);
// The unit normal of (b - a) x (c - a). A face of zero area has none: answers
// 0 with out = (0, 0, 0), so that callers skip it instead of dividing by zero.
i32 Geom_FaceNormal(Vec3* out, const Vec3& a, const Vec3& b, const Vec3& c);
