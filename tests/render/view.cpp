/*
 * Checks the view code from the field of view through frustum building and box tests to polygon
 * clipping, matrices and whole-box visibility. The fixture puts a camera at the origin looking
 * along +x before each test. Tests then build a frustum from the camera, a polygon or by hand, and
 * probe it with boxes or clip a polygon set up by SetPoly. The clipper takes its input from the
 * globals gClipFrustum, gPolyVerts and gPolyVertCount, so these must be set before each clip.
 */
#include "render/camera.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"
#include "tests/support/test_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// GoogleTest makes a new fixture object for each test, so f starts zeroed; the camera is global
// and has to be reset in SetUp.
class View : public ::testing::Test {
 protected:
  void SetUp() override {
    TestView_Setup640x480();
    gCamera = CameraBlock{};
  }
  Frustum f{};
};

// Minimum x, y, z, then maximum x, y, z. The struct lets a box be written in a case table and
// still be passed as a plain array.
struct B6 {
  f32 b[6];
};

void SetPoly(std::initializer_list<Vec3> pts) {
  i32 n = 0;
  for (const Vec3& p : pts) {
    gVertexBuffer[n] = ScreenVertex{};
    gVertexBuffer[n].x = p.x, gVertexBuffer[n].y = p.y, gVertexBuffer[n].z = p.z;
    ++n;
  }
  // Clipping may leave gPolyVerts pointing at another buffer, so it is set back with each new
  // polygon.
  gPolyVerts = gVertexBuffer;
  gPolyVertCount = n;
}

}  // namespace

TEST_F(View, FieldOfView90At640x480) {
  EXPECT_FLOAT_EQ(gFocalLength, 320.0f);
  EXPECT_FLOAT_EQ(gFrustumCotX, 1.0f);
  EXPECT_FLOAT_EQ(gFrustumCotY, 320.0f / 240.0f);
  EXPECT_EQ(gAppliedFieldOfView, 90.0f);
  View_SetFov(60.0f);
  // The focal length is half the width over the tangent of half the angle: 320 / tan 45 = 320, and
  // 320 / tan 30 = 320 * sqrt 3, about 554.3.
  EXPECT_NEAR(gFocalLength, 320.0f * std::sqrt(3.0f), 1e-3);
  EXPECT_EQ(gFieldOfView, 60.0f);
}

TEST_F(View, CameraFrustumTestsWithTagsAndMasks) {
  gFarClipOn = 0;
  Frustum_FromCamera(&f);
  // The near plane, 8 units ahead, and the four sides; the far plane would be the sixth.
  ASSERT_EQ(f.planeCount, 5);
  struct Case {
    const char* name;
    B6 box;
    i32 result;
    u32 mask;  // planes the box crosses
  };
  const Case cases[] = {
      {"wholly inside", {{100, -5, -5, 110, 5, 5}}, 1, 0},
      {"touching the near plane from inside", {{8, -1, -1, 20, 1, 1}}, 1, 0},
      {"crossing the near plane", {{5, -1, -1, 20, 1, 1}}, 0, 1u << 0},
      {"crossing the left and right planes", {{50, -100, -1, 60, 100, 1}}, 0, (1u << 1) | (1u << 2)},
      {"behind the camera", {{-50, -5, -5, -40, 5, 5}}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker that no test result writes, so a tag left alone can be told from one set to 0 or 7.
    for (i32 i = 0; i < f.planeCount; ++i) f.planes[i].tag = 0xEE;
    EXPECT_EQ(Frustum_TestBox(&f, c.box.b, 7), c.result);
    for (i32 i = 0; i < f.planeCount; ++i) {
      // A rejected box leaves the tags as they were. Otherwise a crossed plane gets 0 and a plane
      // the box is wholly inside of gets the caller's 7.
      u32 want = c.result < 0 ? 0xEE : (c.mask >> i & 1) ? 0 : 7;
      EXPECT_EQ(f.planes[i].tag, want) << "plane " << i;
    }
    u32 mask = 0xFFFF;
    EXPECT_EQ(Frustum_BoxMask(&f, c.box.b, &mask), c.result < 0 ? -1 : i32(c.mask));
    EXPECT_EQ(mask, c.mask);
  }
  u32 untouched = 5;
  EXPECT_EQ(Frustum_TestBox(nullptr, cases[0].box.b, 1), -1);
  EXPECT_EQ(Frustum_BoxMask(nullptr, cases[0].box.b, &untouched), -1);
  EXPECT_EQ(untouched, 5u);
}

TEST_F(View, FarPlaneAndCameraRotation) {
  gFarPlane = FrustumPlane{};
  gFarPlane.kind = 99;
  gFarClipOn = 0;
  Frustum_FromCamera(&f);
  EXPECT_EQ(gFarPlane.kind, 99);  // kept without a far plane

  gFarClipOn = 1;
  gFarClip = 500.0f;
  gCamera.position = {10, 20, 30};
  gCamera.rotation = {16384, 0, 0};  // a quarter turn of yaw: looking down -y
  Frustum_FromCamera(&f);
  ASSERT_EQ(f.planeCount, 6);
  EXPECT_EQ(gFarPlane.kind, kPlaneFar);
  EXPECT_EQ(std::memcmp(&gFarPlane, &f.planes[5], sizeof gFarPlane), 0);
  EXPECT_NEAR(f.planes[0].point.y, 20 - 8.0f, 1e-4);
  const B6 ahead{{5, -300, 25, 15, -290, 35}}, beyond{{5, -600, 25, 15, -590, 35}};
  // This box reaches at most 5 units ahead of the camera along -y, short of the near plane at 8.
  const B6 aside{{200, 15, 25, 210, 25, 35}};
  EXPECT_EQ(Frustum_TestBox(&f, ahead.b, 1), 1);
  EXPECT_EQ(Frustum_TestBox(&f, beyond.b, 1), -1);
  EXPECT_EQ(Frustum_TestBox(&f, aside.b, 1), -1);
}

TEST_F(View, FrustumThroughASquarePortal) {
  // Seen from the origin, this winding gives normals pointing inwards.
  SetPoly({{100, -10, -10}, {100, -10, 10}, {100, 10, 10}, {100, 10, -10}});
  Frustum_FromPolygon(&f);
  ASSERT_EQ(f.planeCount, 4);
  for (i32 i = 0; i < 4; ++i) {
    EXPECT_EQ(f.planes[i].kind, kPlaneEdge);
    EXPECT_NEAR(Vec3_Dot(f.planes[i].normal, f.planes[i].normal), 1.0f, 1e-5);
  }
  // The planes run from the origin through the portal's edges, so the opening of 10 at x = 100 has
  // grown to about 20 at x = 200. A box from y = 15 to 25 therefore crosses a plane.
  const B6 through{{199, -1, -1, 201, 1, 1}}, past{{199, 30, -1, 201, 40, 1}};
  const B6 edge{{199, 15, -1, 201, 25, 1}};
  EXPECT_EQ(Frustum_TestBox(&f, through.b, 1), 1);
  EXPECT_EQ(Frustum_TestBox(&f, past.b, 1), -1);
  EXPECT_EQ(Frustum_TestBox(&f, edge.b, 1), 0);
}

TEST_F(View, PortalWithRepeatedOrTooManyVerticesStaysInItsRecord) {
  SetPoly({{100, -10, -10}, {100, -10, -10}, {100, -10, 10}, {100, 10, 10}, {100, 10, -10}});
  Frustum_FromPolygon(&f);
  EXPECT_EQ(f.planeCount, 4);  // the repeated vertex has no plane
  gPolyVertCount = kPolyBufferSize;
  for (i32 i = 0; i < kPolyBufferSize; ++i) {
    f32 t = f32(i) * 6.2831853f / kPolyBufferSize;
    // The minus sign keeps the winding of the square above, which makes the normals point inwards.
    gVertexBuffer[i].x = 100, gVertexBuffer[i].y = 10 * std::cos(t), gVertexBuffer[i].z = -10 * std::sin(t);
  }
  Frustum_FromPolygon(&f);
  EXPECT_EQ(f.planeCount, kFrustumMaxEdges);
}

TEST_F(View, PolygonClipAgainstSixteenPlanes) {
  // A 16-sided prism along x around a circle of radius 10.
  f.planeCount = 16;
  for (i32 k = 0; k < 16; ++k) {
    f32 a = f32(k) * 6.2831853f / 16;
    f.planes[k] = FrustumPlane{};
    f.planes[k].point = {0, 10 * std::cos(a), 10 * std::sin(a)};
    f.planes[k].normal = {0, -std::cos(a), -std::sin(a)};
  }
  // Runs once the points and normals are filled in and before the clip that uses them.
  Frustum_Prepare(&f);
  gClipFrustum = &f;
  SetPoly({{0, -40, -40}, {0, 40, -40}, {0, 40, 40}, {0, -40, 40}});
  // Alpha and u are equal at all corners, so every vertex made by a cut must carry them unchanged;
  // the blue values differ.
  for (i32 i = 0; i < 4; ++i) gVertexBuffer[i].colour = 0xFF000000u | u32(i * 60), gVertexBuffer[i].u = 1;
  ASSERT_EQ(Clip_PolyToFrustumB(), 1);
  EXPECT_EQ(gPolyVertCount, 16);
  for (i32 i = 0; i < gPolyVertCount; ++i) {
    const ScreenVertex& s = gPolyVerts[i];
    // The planes touch the circle, so the corners of the result lie slightly outside it, at 10 /
    // cos(pi / 16), about 10.196.
    EXPECT_LE(std::hypot(s.y, s.z), 10.0f / std::cos(3.14159265f / 16) + 1e-3f);
    EXPECT_EQ(s.colour >> 24, 0xFFu);
    EXPECT_FLOAT_EQ(s.u, 1.0f);
  }
  // Tagged planes are skipped: with all but plane 0 tagged, one cut remains.
  for (i32 k = 1; k < 16; ++k) f.planes[k].tag = 1;
  SetPoly({{0, -40, -40}, {0, 40, -40}, {0, 40, 40}, {0, -40, 40}});
  ASSERT_EQ(Clip_PolyToFrustum(), 1);
  EXPECT_EQ(gPolyVertCount, 4);
  for (i32 i = 0; i < 4; ++i) EXPECT_LE(gPolyVerts[i].y, 10.0f + 1e-4f);
  // f dies with the fixture, so the global must not keep its address.
  gClipFrustum = nullptr;
}

TEST_F(View, PolygonClipToleranceAndRejection) {
  f.planeCount = 1;
  f.planes[0] = FrustumPlane{};
  f.planes[0].normal = {1, 0, 0};
  Frustum_Prepare(&f);
  gClipFrustum = &f;
  // The first vertex is 0.002 behind the plane, which the clipper tolerates: the polygon stays
  // uncut and in its own buffer.
  SetPoly({{-0.002f, 0, 0}, {5, 0, 0}, {5, 5, 0}});
  ASSERT_EQ(Clip_PolyToFrustum(), 1);
  EXPECT_EQ(gPolyVertCount, 3);
  EXPECT_EQ(gPolyVerts, gVertexBuffer);
  SetPoly({{-1, 0, 0}, {-5, 0, 0}, {-5, 5, 0}});
  EXPECT_EQ(Clip_PolyToFrustum(), 0);
  SetPoly({});
  EXPECT_EQ(Clip_PolyToFrustum(), 0);
  gClipFrustum = nullptr;
}

TEST_F(View, ComposeTransposeAndRenderSettings) {
  Mat3 r, copy, t;
  View_Compose(&r, &copy, Rot3{0, 0, 0});
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(r.m[i], (i % 4 == 0) ? 1.0f : 0.0f);
  View_Compose(&r, &copy, Rot3{16384, 0, 0});
  EXPECT_FLOAT_EQ(r.m[1], -1.0f);  // row 0 = (c0 c1, -s0 c1, s1)
  EXPECT_EQ(std::memcmp(&r, &copy, sizeof r), 0);
  Mat3_Transpose(&r, &t);
  // The transpose is made in place as well as copied out: the -1 has moved from element 1 to
  // element 3 of r.
  EXPECT_FLOAT_EQ(r.m[3], -1.0f);
  EXPECT_EQ(std::memcmp(&r, &t, sizeof r), 0);
  Mat3 c;
  EXPECT_EQ(Mat3_Copy(&c, &t), &c);
  EXPECT_EQ(std::memcmp(&c, &t, sizeof c), 0);

  gClearColor = 0xFF102030;
  gFogWanted = 1;
  gFogColor = 0x00405060;
  gFogOn = 0;
  gFogMode = kFogExp;
  gFogParams[0] = 0.5f, gFogParams[1] = 2.0f;
  u32 w[7];
  View_GetRenderSettings(w);
  f32 p1;
  std::memcpy(&p1, &w[6], 4);
  EXPECT_EQ(w[0], 0xFF102030u);
  EXPECT_EQ(w[1], 1u);
  EXPECT_EQ(w[2], 0x00405060u);
  EXPECT_EQ(w[3], 0u);
  EXPECT_EQ(w[4], u32(kFogExp));
  EXPECT_EQ(p1, 2.0f);
}

TEST_F(View, MeshLevelViewPlanesAndBoxVisibility) {
  // The boxes below are centred on this height, so depth and sideways offset alone decide. At x =
  // 110 the sides reach y = 110, which leaves a box at y = 500 outside.
  gCamera.position = {0, 0, 100};
  View_BuildViewPlanes(2000.0f);
  EXPECT_EQ(gFarClip, 2000.0f);
  EXPECT_EQ(gFarDistSq, 4e6f);
  EXPECT_NEAR(gViewBox.max.x, 2000.0f, 1e-2);
  EXPECT_NEAR(gViewBox.min.x, 8.0f, 1e-2);
  struct Case {
    const char* name;
    Box box;
    bool visible;
  };
  const Case cases[] = {
      {"ahead", {{100, -5, 95}, {110, 5, 105}}, true},
      {"around the camera", {{-50, -50, 50}, {50, 50, 150}}, true},
      {"behind", {{-110, -5, 95}, {-100, 5, 105}}, false},
      {"beyond the far distance", {{2100, -5, 95}, {2200, 5, 105}}, false},
      {"across the far plane", {{1990, -5, 95}, {2010, 5, 105}}, true},
      {"outside the side planes", {{100, 500, 95}, {110, 510, 105}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(View_BoxVisible(c.box), c.visible) << c.name;
}
