// Frusta: building them from the camera and through portal polygons, the box
// tests that tag the planes an object cannot cross, and the polygon clip.
#include "core/containers.h"
#include "render/camera.h"
#include "render/poly.h"
#include "render/view.h"

#include <cmath>

RecordArray gFrustums;
// While this is null, both polygon clips answer 0.
Frustum* gClipFrustum = nullptr;
// Written only by Frustum_FromCamera with far clipping on; otherwise it keeps its last value.
FrustumPlane gFarPlane;

namespace {

Vec3 Corner(const f32* box, const i32* index) {
  return {box[index[0]], box[index[1]], box[index[2]]};
}

// Positive on the inner side. It relies on p.d, which MakePlane leaves at zero until
// Frustum_Prepare fills it in.
f32 Distance(const FrustumPlane& p, const Vec3& v) { return Vec3_Dot(p.normal, v) + p.d; }

FrustumPlane MakePlane(const Vec3& point, const Vec3& normal, i32 kind) {
  FrustumPlane p{};
  p.point = point;
  p.normal = normal;
  p.kind = kind;
  return p;
}

// Local camera frame (x view, y horizontal, z vertical) to the world.
void ToWorld(FrustumPlane* p, const Mat3& rt, const Vec3& origin) {
  // The point is rotated and shifted, the normal only rotated, as a direction has no position.
  Vec3 point, normal;
  Vec3_MulMat3(p->point, &point, rt);
  Vec3_MulMat3(p->normal, &normal, rt);
  Vec3_Sum(point, &p->point, origin);
  p->normal = normal;
}

}  // namespace

// Has to run after the planes are final, because d and the corner choices come from the point and
// normal. Clearing the tags makes the clip use every plane again.
void Frustum_Prepare(Frustum* f) {
  for (i32 i = 0; i < f->planeCount; ++i) {
    FrustumPlane& p = f->planes[i];
    p.d = -Vec3_Dot(p.point, p.normal);
    const f32 n[3] = {p.normal.x, p.normal.y, p.normal.z};
    for (i32 k = 0; k < 3; ++k) {
      // Boxes are six floats, the minimum x, y, z and then the maximum. The inner corner is the
      // one furthest against the normal, the outer the one furthest along it: normal (1, 0, -1)
      // gives inner {0, 1, 5} and outer {3, 4, 2}.
      p.innerCorner[k] = n[k] >= 0.0f ? k : k + 3;
      p.outerCorner[k] = n[k] >= 0.0f ? k + 3 : k;
    }
    p.tag = 0;
  }
}

// Answers -1 for a box wholly behind some plane, 1 for one inside all planes and 0 for one that
// crosses a plane. The rejecting loop finishes before any tag is written, so a rejected box leaves
// the tags as they were.
i32 Frustum_TestBox(Frustum* f, const f32* box, u32 tag) {
  if (!f) return -1;
  for (i32 i = 0; i < f->planeCount; ++i)
    if (Distance(f->planes[i], Corner(box, f->planes[i].outerCorner)) < 0.0f) return -1;
  i32 result = 1;
  for (i32 i = 0; i < f->planeCount; ++i) {
    FrustumPlane& p = f->planes[i];
    bool inside = Distance(p, Corner(box, p.innerCorner)) >= 0.0f;
    // ClipToFrustum skips planes with a non-zero tag, so polygons of this box are cut just by the
    // planes it crosses. The tags describe the last box tested, so its polygons have to be clipped
    // before another box is tested.
    p.tag = inside ? tag : 0;
    if (!inside) result = 0;
  }
  return result;
}

// Like Frustum_TestBox but without touching the tags: bit i is set when the box crosses plane i,
// so crossing planes 1 and 3 gives 10, and 0 means wholly inside. With no frustum, *mask is not
// written.
i32 Frustum_BoxMask(Frustum* f, const f32* box, u32* mask) {
  if (!f) return -1;
  u32 bits = 0;
  for (i32 i = 0; i < f->planeCount; ++i) {
    const FrustumPlane& p = f->planes[i];
    if (Distance(p, Corner(box, p.outerCorner)) < 0.0f) {
      *mask = 0;
      return -1;
    }
    if (Distance(p, Corner(box, p.innerCorner)) < 0.0f) bits |= 1u << i;
  }
  *mask = bits;
  return i32(bits);
}

void Frustum_FromCamera(Frustum* f) {
  const f32 kx = gFrustumCotX, ky = gFrustumCotY;
  // Scales the side normals to unit length. With a cotangent of 1, a side normal is about (0.71,
  // -0.71, 0): the point (10, 5) lies inside and (10, 12) outside.
  const f32 ix = Math_InverseSqrt(kx * kx + 1.0f);
  const f32 iy = Math_InverseSqrt(ky * ky + 1.0f);
  const Vec3 origin{0.0f, 0.0f, 0.0f};
  f->planes[0] = MakePlane({gClipRect.nearZ, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, kPlaneNear);
  f->planes[1] = MakePlane(origin, {ix, -kx * ix, 0.0f}, kPlaneSide);
  f->planes[2] = MakePlane(origin, {ix, kx * ix, 0.0f}, kPlaneSide);
  f->planes[3] = MakePlane(origin, {iy, 0.0f, -ky * iy}, kPlaneSide);
  f->planes[4] = MakePlane(origin, {iy, 0.0f, ky * iy}, kPlaneSide);
  f->planeCount = 5;
  // The far plane has to be the sixth, since the copy into gFarPlane below reads planes[5].
  if (gFarClipOn) f->planes[f->planeCount++] = MakePlane({gFarClip, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, kPlaneFar);

  Mat3 r, rt;
  View_Compose(&r, &rt, gCamera.rotation);
  // The transpose of a rotation is its inverse, so rt takes camera directions to the world.
  Mat3_Transpose(&r, &rt);
  for (i32 i = 0; i < f->planeCount; ++i) ToWorld(&f->planes[i], rt, gCamera.position);
  Frustum_Prepare(f);
  if (gFarClipOn) gFarPlane = f->planes[5];
}

// Each plane passes through the eye and one polygon edge, so vertices must be in world space, and
// their winding decides which side is inside. There is no near or far plane, and edges past
// kFrustumMaxEdges are left out, which widens the frustum.
void Frustum_FromPolygon(Frustum* f) {
  const Vec3 c = gCamera.position;
  const i32 n = gPolyVertCount < kPolyBufferSize ? gPolyVertCount : kPolyBufferSize;
  f->planeCount = 0;
  for (i32 i = 0; i < n && f->planeCount < kFrustumMaxEdges; ++i) {
    const ScreenVertex& v = gPolyVerts[i];
    const ScreenVertex& w = gPolyVerts[i == 0 ? n - 1 : i - 1];
    Vec3 a{v.x - c.x, v.y - c.y, v.z - c.z}, b{w.x - c.x, w.y - c.y, w.z - c.z};
    Vec3 normal = Vec3_Cross(a, b);
    // A repeated vertex or an edge in line with the eye has no plane; leaving
    // it out only widens the frustum.
    if (!(Vec3_Dot(normal, normal) > 1e-12f)) continue;
    Vec3_Normalize(&normal);
    f->planes[f->planeCount++] = MakePlane({v.x, v.y, v.z}, normal, kPlaneEdge);
  }
  Frustum_Prepare(f);
}

namespace {

constexpr f32 kPlaneEpsilon = 0.0025f;

// One plane of the frustum clip. full: also colour and texture coordinates.
// Answers false when nothing remains.
bool ClipToPlane(const FrustumPlane& plane, bool full) {
  ScreenVertex* in = gPolyVerts;
  const i32 count = gPolyVertCount;
  if (count <= 0) return false;
  i32 inside = 0;
  for (i32 i = 0; i < count; ++i) {
    Vec3 rel{in[i].x - plane.point.x, in[i].y - plane.point.y, in[i].z - plane.point.z};
    gClipFlags[i] = Vec3_Dot(rel, plane.normal) >= -kPlaneEpsilon;
    inside += gClipFlags[i];
  }
  if (inside == 0) return false;
  if (inside == count) return true;
  ScreenVertex* out = in == gVertexBuffer ? gClipBuffer : gVertexBuffer;
  i32 n = 0;
  auto emit = [&](const ScreenVertex& v) {
    if (n < kPolyBufferSize) out[n++] = v;
  };
  for (i32 i = 0, prev = count - 1; i < count; prev = i++) {
    const ScreenVertex& c = in[i];
    const ScreenVertex& p = in[prev];
    bool cInside = gClipFlags[i];
    if (gClipFlags[i] != gClipFlags[prev]) {
      Vec3 pc{p.x - c.x, p.y - c.y, p.z - c.z};
      f32 denom = Vec3_Dot(pc, plane.normal);
      // An edge almost parallel to the plane would divide by nearly zero, so no crossing is
      // computed and the current vertex is kept instead.
      if (std::fabs(denom) >= kPlaneEpsilon) {
        // t runs from the current vertex to the previous one: at distances 1 and -3 the
        // denominator is -4 and t is 0.25.
        f32 t = -(Vec3_Dot({c.x, c.y, c.z}, plane.normal) + plane.d) / denom;
        ScreenVertex x{};
        x.x = c.x + pc.x * t;
        x.y = c.y + pc.y * t;
        x.z = c.z + pc.z * t;
        if (full) {
          x.u = c.u + (p.u - c.u) * t;
          x.v = c.v + (p.v - c.v) * t;
          x.colour = Poly_LerpColour(c.colour, p.colour, t);
        }
        // The crossing goes out before the current vertex, which keeps the polygon's winding.
        emit(x);
      } else {
        cInside = true;
      }
    }
    if (cInside) {
      ScreenVertex x{};
      x.x = c.x, x.y = c.y, x.z = c.z;
      if (full) x.w = c.w, x.colour = c.colour, x.u = c.u, x.v = c.v;
      emit(x);
    }
  }
  // The next plane reads from here, and so must callers: the result may be in either buffer.
  gPolyVerts = out;
  gPolyVertCount = n;
  return true;
}

// Input is always taken from gVertexBuffer, with gPolyVertCount set by the caller.
i32 ClipToFrustum(bool full) {
  if (!gClipFrustum) return 0;
  gPolyVerts = gVertexBuffer;
  if (gPolyVertCount > kPolyBufferSize) gPolyVertCount = kPolyBufferSize;
  const i32 planes = gClipFrustum->planeCount < kFrustumMaxPlanes ? gClipFrustum->planeCount
                                                                   : kFrustumMaxPlanes;
  for (i32 i = 0; i < planes; ++i) {
    const FrustumPlane& plane = gClipFrustum->planes[i];
    if (plane.tag != 0) continue;
    if (!ClipToPlane(plane, full)) return 0;
  }
  return gPolyVertCount > 0;
}

}  // namespace

// Carries positions alone through a cut, leaving the other fields of the new vertices zero; the B
// form also keeps colour and texture coordinates.
i32 Clip_PolyToFrustum() { return ClipToFrustum(false); }
i32 Clip_PolyToFrustumB() { return ClipToFrustum(true); }

void View_BuildViewPlanes(f32 farDistance) {
  gFarDistSq = farDistance * farDistance;
  gFarClip = farDistance;
  Geom_ViewFrustumPlanes(gFrustumPlanes, gClipRect.nearZ, farDistance, 1.0f, 0.75f);
  Mat3 r, rt;
  View_Compose(&r, &rt, gCamera.rotation);
  Mat3_Transpose(&r, &rt);
  for (CollisionPlane& p : gFrustumPlanes) {
    Vec3 normal, point;
    Vec3_MulMat3(p.normal, &normal, rt);
    Vec3_MulMat3(p.point, &point, rt);
    p.normal = normal;
    Vec3_Sum(point, &p.point, gCamera.position);
  }
  // Offsets and bounds are derived last, once the planes are in world space.
  Geom_SetPlaneOffsets(gFrustumPlanes, 6);
  Geom_RotatedBoxBounds(&gViewBox, gFrustumPlanes);
}

namespace {

bool Overlaps(const Box& a, const Box& b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
         a.min.z <= b.max.z && b.min.z <= a.max.z;
}

// Height is ignored, so the far limit is an upright cylinder around the camera.
bool WithinFar(const Vec3& p) {
  const f32 dx = p.x - gCamera.position.x, dy = p.y - gCamera.position.y;
  return dx * dx + dy * dy <= gFarDistSq;
}

}  // namespace

// The cheap test against gViewBox comes first; then each face is clipped to the view planes, and
// what remains is checked against the far distance.
bool View_BoxVisible(const Box& box) {
  if (!Overlaps(box, gViewBox)) return false;
  const Vec3 &lo = box.min, &hi = box.max;
  const Vec3 corner[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                          {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                          {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  static constexpr int kFaces[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                       {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  for (const auto& face : kFaces) {
    const Vec3 quad[4] = {corner[face[0]], corner[face[1]], corner[face[2]], corner[face[3]]};
    i32 count = 4;
    const Vec3* pts = quad;
    if (Geom_ClipPolyToPlanes6(gFrustumPlanes, 6, quad, &count, &pts) == 0) continue;
    Vec3 sum{0.0f, 0.0f, 0.0f};
    for (i32 i = 0; i < count; ++i) {
      if (WithinFar(pts[i])) return true;
      Vec3_Add(&sum, pts[i]);
    }
    // The mean of the points catches a large face whose clipped corners are all too far away while
    // its middle is near enough.
    Vec3_Div(&sum, f32(count));
    if (WithinFar(sum)) return true;
  }
  return false;
}
