/*
 * Exercises the clipping and projection of polygons and lines, and the helpers that draw 2D and 3D
 * shapes through them. A test puts view-space vertices in gVertexBuffer and their number in
 * gPolyVertCount; Poly_ClipProject clips them at the near plane z = 8, projects them, drops back
 * faces if culling is on and clips the rest to the screen. Clipping passes write alternately to
 * gClipBuffer and gVertexBuffer, so a result must be read through gPolyVerts, and only when the
 * call returned nonzero.
 */
#include "render/camera.h"
#include "render/poly.h"
#include "render/view.h"
#include "tests/support/recording_backend.h"
#include "tests/support/test_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Colour and texture coordinates have defaults, so a case can give just the three coordinates.
struct V {
  f32 x, y, z;
  u32 colour = 0xFFFFFFFF;
  f32 u = 0.0f, v = 0.0f;
};

class Poly : public ::testing::Test {
 protected:
  void SetUp() override {
    RecBackend_Install();
    TestView_Setup640x480();  // focal length 320: at z = 16 a view unit is 20 pixels
    gBackfaceCull = 1;
  }

  // Clears each vertex before filling it, so q and depth from an earlier polygon cannot pass for
  // new results. It does not set gPolyVerts, and the list has to fit in gVertexBuffer.
  static void Load(const std::vector<V>& vs) {
    for (size_t i = 0; i < vs.size(); ++i) {
      ScreenVertex& s = gVertexBuffer[i];
      s = ScreenVertex{};
      s.x = vs[i].x, s.y = vs[i].y, s.z = vs[i].z;
      s.colour = vs[i].colour, s.u = vs[i].u, s.v = vs[i].v;
    }
    gPolyVertCount = i32(vs.size());
  }

  static void ExpectInsideScreen() {
    for (i32 i = 0; i < gPolyVertCount; ++i) {
      const ScreenVertex& s = gPolyVerts[i];
      // Crossings computed on a screen bound may be off by rounding, hence the tolerance on x and
      // y. z gets none: a new vertex must not lie in front of the near plane.
      EXPECT_GE(s.x, gClipRect.x0 - 1e-3f);
      EXPECT_LE(s.x, gClipRect.x1 + 1e-3f);
      EXPECT_GE(s.y, gClipRect.y0 - 1e-3f);
      EXPECT_LE(s.y, gClipRect.y1 + 1e-3f);
      EXPECT_GE(s.z, gClipRect.nearZ);
    }
  }
};

// A counter-clockwise (visible) triangle on screen at depth z.
std::vector<V> Visible(f32 z) { return {{1, 0, z}, {0, 0, z}, {0, 1, z}}; }

}  // namespace

TEST_F(Poly, NearPlaneCases) {
  struct Case {
    const char* name;
    std::vector<V> in;
    i32 result, count;
    bool inVertexBuffer;
  };
  // A vertex behind the plane is replaced by the crossings on its two edges: one behind gives 2 +
  // 2 = 4 vertices, two behind give 1 + 2 = 3. A polygon that needs no clipping stays in
  // gVertexBuffer, while a single pass moves it to the other buffer.
  const Case cases[] = {
      {"all in front", Visible(16), 1, 3, true},
      {"z = 8 counts as inside", {{1, 0, 8}, {0, 0, 16}, {0, 1, 16}}, 1, 3, true},
      {"one vertex behind gives a quad", {{1, 0, 4}, {0, 0, 16}, {0, 1, 16}}, 1, 4, false},
      {"two behind stays a triangle", {{1, 0, 4}, {0, 0, 4}, {0, 1, 16}}, 1, 3, false},
      {"all behind", Visible(7.99f), 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.in);
    ASSERT_EQ(Poly_ClipProject(), c.result);
    if (!c.result) continue;
    EXPECT_EQ(gPolyVertCount, c.count);
    EXPECT_EQ(gPolyVerts == gVertexBuffer, c.inVertexBuffer);
    for (i32 i = 0; i < gPolyVertCount; ++i) EXPECT_GE(gPolyVerts[i].z, 8.0f);
  }
}

TEST_F(Poly, NearCrossingsSitOnThePlaneWithTruncatedColourBytes) {
  // Vertex 0 behind; crossings on edges 2-0 and 0-1 at t = 2/3 from the far end.
  Load({{3, 0, 4, 0x00000000, 0.0f, 0.0f},
        {0, 0, 16, 0x11223344, 3.0f, 0.0f},
        {0, 3, 16, 0x11223344, 3.0f, 0.0f}});
  gBackfaceCull = 0;
  ASSERT_EQ(Poly_ClipProject(), 1);
  ASSERT_EQ(gPolyVertCount, 4);
  ASSERT_EQ(gPolyVerts, gClipBuffer);
  // Output order: crossing(0, prev 2), v1, v2 ... ; find the two at z = 8.
  i32 onPlane = 0;
  for (i32 i = 0; i < 4; ++i) {
    const ScreenVertex& s = gPolyVerts[i];
    // The exact comparison demands that new vertices carry the plane's depth itself; a value off
    // by rounding would be passed over and onPlane would stay below 2.
    if (s.z != 8.0f) continue;
    ++onPlane;
    // Each byte 0xNN + (0 - 0xNN) x 2/3, truncated: 0x11 -> 5, 0x22 -> 11, 0x33 -> 17, 0x44 -> 22.
    EXPECT_EQ(s.colour, 0x050B1116u);
    EXPECT_FLOAT_EQ(s.q, 1.0f / 8.0f);
    EXPECT_FLOAT_EQ(s.depth, 65536.0f);
  }
  EXPECT_EQ(onPlane, 2);
}

TEST_F(Poly, ProjectionValues) {
  struct Case {
    V in;
    f32 x, y, q, depth, u;
  };
  // Screen x is 320 + x * 320 / z and y is 240 + y * 320 / z: (-16, 12) at z = 16 gives 320 - 320
  // = 0 and 240 + 240 = 480. u comes out multiplied by q, as 4 / 32 = 0.125 in the last case.
  const Case cases[] = {
      {{0, 0, 8, 0xFFFFFFFF, 1.0f}, 320, 240, 0.125f, 65536.0f, 0.125f},
      {{-16, 12, 16, 0xFFFFFFFF, 1.0f}, 0, 480, 0.0625f, 32768.0f, 0.0625f},
      {{8, -6, 32, 0xFFFFFFFF, 4.0f}, 400, 180, 0.03125f, 16384.0f, 0.125f},
  };
  gBackfaceCull = 0;
  for (const Case& c : cases) {
    // The same point three times gives a polygon without area, which would be dropped if culling
    // were on.
    Load({c.in, {c.in.x, c.in.y, c.in.z}, {c.in.x, c.in.y, c.in.z}});
    ASSERT_EQ(Poly_ClipProject(), 1);
    const ScreenVertex& s = gPolyVerts[0];
    EXPECT_FLOAT_EQ(s.x, c.x);
    EXPECT_FLOAT_EQ(s.y, c.y);
    EXPECT_FLOAT_EQ(s.q, c.q);
    EXPECT_FLOAT_EQ(s.depth, c.depth);
    EXPECT_FLOAT_EQ(s.u, c.u);
    // z keeps its view-space value after projection, while x and y are replaced by screen
    // positions.
    EXPECT_FLOAT_EQ(s.z, c.in.z);
  }
}

TEST_F(Poly, BackFaceRuleOnTheProjectedPolygon) {
  struct Case {
    const char* name;
    std::vector<V> in;
    i32 culled, unculled;
  };
  // A polygon without area counts as a back face: the collinear case is dropped with culling on
  // and kept with it off.
  const Case cases[] = {
      {"counter-clockwise on screen", Visible(16), 1, 1},
      {"clockwise", {{0, 1, 16}, {0, 0, 16}, {1, 0, 16}}, 0, 1},
      {"collinear", {{0, 0, 16}, {1, 1, 16}, {2, 2, 16}}, 0, 1},
      // Near clipping changes the first vertices but keeps the winding.
      {"visible after near clip", {{1, 0, 4}, {0, 0, 16}, {0, 1, 16}}, 1, 1},
      {"clockwise after near clip", {{0, 1, 16}, {0, 0, 16}, {1, 0, 4}}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gBackfaceCull = 1;
    Load(c.in);
    EXPECT_EQ(Poly_ClipProject(), c.culled);
    gBackfaceCull = 0;
    Load(c.in);
    EXPECT_EQ(Poly_ClipProject(), c.unculled);
  }
}

TEST_F(Poly, ScreenBounds) {
  gBackfaceCull = 0;
  struct Case {
    const char* name;
    std::vector<V> in;  // at z = 16 one view unit is 20 pixels, centre (320, 240)
    i32 result, count;
    bool inVertexBuffer;
  };
  // x = -16 and 16 land exactly on 0 and 640, and y = -12 and 12 on 0 and 480, which still counts
  // as inside. Each tip of the diamond lies beyond one bound and is cut into two vertices, so four
  // become eight.
  const Case cases[] = {
      {"vertices on the bounds are inside", {{-16, -12, 16}, {16, -12, 16}, {16, 12, 16}}, 1, 3, true},
      {"crossing the left bound", {{-20, 0, 16}, {0, -5, 16}, {0, 5, 16}}, 1, 4, false},
      {"wholly beyond the right bound", {{17, 0, 16}, {20, -5, 16}, {20, 5, 16}}, 0, 0, false},
      // Four passes: the polygon ends back in gVertexBuffer.
      {"diamond over all four bounds", {{0, -15, 16}, {-20, 0, 16}, {0, 15, 16}, {20, 0, 16}}, 1, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.in);
    ASSERT_EQ(Poly_ClipProject(), c.result);
    if (!c.result) continue;
    EXPECT_EQ(gPolyVertCount, c.count);
    EXPECT_EQ(gPolyVerts == gVertexBuffer, c.inVertexBuffer);
    ExpectInsideScreen();
  }
}

TEST_F(Poly, RandomConvexPolygonsStayInTheBuffersAndOnScreen) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<f32> pos(-300.0f, 300.0f), unit(-1.0f, 1.0f), radius(1.0f, 800.0f);
  gBackfaceCull = 0;
  i32 drawn = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    Vec3 c{pos(rng), pos(rng), pos(rng) + 150.0f};
    Vec3 a{unit(rng), unit(rng), unit(rng)}, b{unit(rng), unit(rng), unit(rng)};
    // Vectors too short to normalise are skipped, and so are pairs that run almost parallel and
    // would not span a plane.
    if (Vec3_Dot(a, a) < 1e-3f) continue;
    Vec3_Normalize(&a);
    Vec3 n = Vec3_Cross(a, b);
    if (Vec3_Dot(n, n) < 1e-3f) continue;
    Vec3_Normalize(&n);
    // a and b are now perpendicular unit vectors, so the points below lie on a circle in one plane
    // and form a convex polygon.
    b = Vec3_Cross(n, a);
    const f32 r = radius(rng);
    std::vector<V> in;
    for (int i = 0; i < kPolyMaxInput; ++i) {
      f32 t = f32(i) * 6.2831853f / kPolyMaxInput;
      f32 ca = r * std::cos(t), sb = r * std::sin(t);
      in.push_back({c.x + ca * a.x + sb * b.x, c.y + ca * a.y + sb * b.y, c.z + ca * a.z + sb * b.z,
                    0xFF8040C0u});
    }
    Load(in);
    if (!Poly_ClipProject()) continue;
    ++drawn;
    // Clipping a convex polygon at one line or plane adds at most one vertex. The near plane and
    // the four screen bounds can thus add five to kPolyMaxInput, and the buffers must have room
    // for them.
    ASSERT_LE(gPolyVertCount, kPolyBufferSize);
    ASSERT_GE(gPolyVertCount, 3);
    ExpectInsideScreen();
    for (i32 i = 0; i < gPolyVertCount; ++i)
      EXPECT_FLOAT_EQ(gPolyVerts[i].depth, 8.0f * 65536.0f * gPolyVerts[i].q);
  }
  // Guards against a run in which nearly all polygons are rejected and the checks in the loop
  // hardly ever happen.
  EXPECT_GT(drawn, 500);
}

TEST_F(Poly, NonConvexInputIsCappedAtTheBuffers) {
  // A 32-point zigzag whose points alternate in front of and behind the near
  // plane: an uncapped pass would emit 48 vertices.
  std::vector<V> in;
  // 16 points are in front and all 32 edges cross the plane, which makes 16 + 32 = 48.
  for (int i = 0; i < kPolyBufferSize; ++i) in.push_back({f32(i) - 16.0f, f32(i % 3), i % 2 ? 4.0f : 20.0f});
  Load(in);
  gBackfaceCull = 0;
  // The return value is ignored, because the outline of a capped polygon means nothing; only the
  // count matters.
  Poly_ClipProject();
  EXPECT_LE(gPolyVertCount, kPolyBufferSize);
  // A count beyond the buffer is taken as the buffer.
  Load(Visible(16));
  gPolyVertCount = 1000;
  Poly_ClipProject();
  EXPECT_LE(gPolyVertCount, kPolyBufferSize);
}

TEST_F(Poly, ScreenOnlyClipInterpolatesDepthOfNewVertices) {
  for (int i = 0; i < 3; ++i) gVertexBuffer[i] = ScreenVertex{};
  gVertexBuffer[0].x = -100, gVertexBuffer[0].y = 100, gVertexBuffer[0].depth = 1000, gVertexBuffer[0].q = 1;
  gVertexBuffer[1].x = 100, gVertexBuffer[1].y = 50, gVertexBuffer[1].depth = 3000, gVertexBuffer[1].q = 1;
  gVertexBuffer[2].x = 100, gVertexBuffer[2].y = 150, gVertexBuffer[2].depth = 3000, gVertexBuffer[2].q = 1;
  gClipBuffer[0].depth = gClipBuffer[1].depth = -7.0f;  // stale words
  gPolyVertCount = 3;
  // The vertices are already in pixels, so this entry neither projects nor clips at the near
  // plane, and depth has to be interpolated. The left bound x = 0 lies halfway between -100 and
  // 100, so both new vertices get (1000 + 3000) / 2 = 2000.
  ASSERT_EQ(Poly_ClipScreen(), 1);
  ASSERT_EQ(gPolyVertCount, 4);
  for (i32 i = 0; i < 4; ++i) {
    const ScreenVertex& s = gPolyVerts[i];
    if (s.x == 0.0f) EXPECT_FLOAT_EQ(s.depth, 2000.0f);
    else EXPECT_FLOAT_EQ(s.depth, 3000.0f);
  }
}

TEST_F(Poly, LineClipping) {
  struct Case {
    const char* name;
    V a, b;
    i32 result;
    f32 ax, ay, bx, by;
  };
  // In the second case the near plane is a third of the way from z = 4 to 16, so x = 4 / 3 there,
  // and at z = 8 a unit is 40 pixels: 320 + 53.33 = 373.33.
  const Case cases[] = {
      {"both behind", {0, 0, 2}, {1, 1, 7}, 0, 0, 0, 0, 0},
      {"one end behind moves onto the near plane", {0, 0, 4}, {4, 0, 16}, 1, 373.33333f, 240, 400, 240},
      {"crossing the top bound", {0, 0, 16}, {0, -24, 16}, 1, 320, 240, 320, 0},
      {"crossing the left bound", {-32, 0, 16}, {0, 0, 16}, 1, 0, 240, 320, 240},
      {"wholly right of the screen", {20, 0, 16}, {30, 0, 16}, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load({c.a, c.b});
    // The line clipper finds its end points through gPolyVerts, which Load leaves alone, so it is
    // set here and the ends are copied to where it points.
    gPolyVerts = gClipBuffer;
    gClipBuffer[0] = gVertexBuffer[0];
    gClipBuffer[1] = gVertexBuffer[1];
    ASSERT_EQ(Line_ClipProject(), c.result);
    if (!c.result) continue;
    EXPECT_NEAR(gPolyVerts[0].x, c.ax, 1e-3);
    EXPECT_NEAR(gPolyVerts[0].y, c.ay, 1e-3);
    EXPECT_NEAR(gPolyVerts[1].x, c.bx, 1e-3);
    EXPECT_NEAR(gPolyVerts[1].y, c.by, 1e-3);
    for (int i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(gPolyVerts[i].depth, 8.0f * 65536.0f * gPolyVerts[i].q);
  }
}

TEST_F(Poly, ScreenLineClipping) {
  struct Case {
    const char* name;
    f32 x0, y0, x1, y1;
    i32 drawn;
    f32 ex0, ey0, ex1, ey1;
  };
  // The diagonal reaches x = 640 after 40 of its 100 pixels, so y stops at 40. A horizontal line
  // keeps its y, and one wholly outside never reaches the line slot.
  const Case cases[] = {
      {"inside", 10, 10, 100, 200, 1, 10, 10, 100, 200},
      {"horizontal over the left bound: x only", -50, 100, 50, 100, 1, 0, 100, 50, 100},
      {"diagonal over the right bound", 600, 0, 700, 100, 1, 600, 0, 640, 40},
      {"both ends above the top", 10, -5, 100, -1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecBackend_Clear();
    Draw_Line2D(c.x0, c.y0, c.x1, c.y1, 0xFF00FF00);
    const auto& lines = RecBackend_Get().lines;
    ASSERT_EQ(i32(lines.size()), c.drawn);
    if (!c.drawn) continue;
    EXPECT_FLOAT_EQ(lines[0].first.x, c.ex0);
    EXPECT_FLOAT_EQ(lines[0].first.y, c.ey0);
    EXPECT_FLOAT_EQ(lines[0].second.x, c.ex1);
    EXPECT_FLOAT_EQ(lines[0].second.y, c.ey1);
    EXPECT_EQ(lines[0].first.colour, 0xFF00FF00u);
  }
}

TEST_F(Poly, Rect2DKeepsItsCombineTag) {
  gTexCoordScale = 256.0f;
  // With no tag set, the first rectangle has to set up the combine and the second finds its tag
  // and skips that. Code that changes the combine but leaves the tag would make the next rectangle
  // draw with the wrong one.
  gQuadCombineSet = 0;
  Draw_Rect2D(10, 20, 110, 70, 1.0f, 0.5f);
  Draw_Rect2D(10, 20, 110, 70, 1.0f, 0.5f);
  EXPECT_EQ(RecBackend_Count("R_ColorCombine"), 1);
  EXPECT_EQ(gQuadCombineSet, kQuadCombineTagRect2D);
  const auto& p = RecBackend_LastPoly();
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].v, 128.0f);
  EXPECT_EQ(p[1].u, 256.0f);
  EXPECT_EQ(p[2].x, 110.0f);
  EXPECT_EQ(p[3].v, 0.0f);
}

TEST_F(Poly, Triangle3DGoesThroughTheViewTransform) {
  // Camera at the origin looking down +x: view = rows (0,-1,0), (0,0,-1), (1,0,0).
  gViewMatrix = Mat34{{{0, -1, 0, 0, 0, -1, 1, 0, 0}}, {0, 0, 0}};
  // The corners become (0, 0), (1, 0) and (0, -1) in view space at z = 16, so the first lands on
  // the screen centre. Their order is the visible one, which matters because SetUp leaves culling
  // on.
  Draw_Triangle3D({16, 0, 0}, {16, -1, 0}, {16, 0, 1}, 0xFFFF0000);
  ASSERT_EQ(RecBackend_Count("R_DrawPoly"), 1);
  EXPECT_EQ(RecBackend_CallsOf("R_ColorCombine")[0].args[0], kCombineVertex);
  const auto& p = RecBackend_LastPoly();
  EXPECT_FLOAT_EQ(p[0].x, 320.0f);
  EXPECT_FLOAT_EQ(p[0].y, 240.0f);
  EXPECT_EQ(p[2].colour, 0xFFFF0000u);
}
