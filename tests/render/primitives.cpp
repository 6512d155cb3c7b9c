/*
 * Drives the immediate drawing helpers (screen quads, rectangles and borders, thick lines, boxes,
 * tapered strips) against a recording backend and compares the polygons and state calls it
 * captured with hand-worked numbers. The fixture installs the recorder and fixes an 800 x 600
 * screen with an unrotated camera at the origin, so a point at depth z lands 400 / z pixels per
 * unit away from (400, 300). The helpers work through globals such as the view matrix, the vertex
 * buffer and the bound material, so set-up has to run before a draw. A test that draws twice
 * clears the recorder in between when its counts must cover one draw.
 */
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/primitives.h"
#include "render/view.h"
#include "tests/support/recording_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

class Primitives : public ::testing::Test {
 protected:
  void SetUp() override {
    RecBackend_Install();
    gScreenWidthF = 800.0f;
    gScreenHeightF = 600.0f;
    gScreenCenterX = 400.0f;
    gScreenCenterY = 300.0f;
    View_SetFov(90.0f);  // focal length 400
    Poly_SetScreenBounds(800.0f, 600.0f);
    gCamera = CameraBlock{};
    Mat3_Set(&gViewMatrix.r, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    gViewMatrix.t = {0, 0, 0};
    // With culling off, faces turned away from the camera are recorded too, which the box tests
    // count on.
    gBackfaceCull = 0;
    // No material index equals -1, so the first textured draw has to issue a bind that can be
    // counted.
    gBoundMaterial = -1;
  }
  void TearDown() override {
    gScreenWidthF = 640.0f;
    gScreenHeightF = 480.0f;
  }

  static void ExpectCorner(const ScreenVertex& v, f32 x, f32 y) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
  }
};

}  // namespace

TEST_F(Primitives, ScreenQuadOfTheWholeScreenAtAnyResolution) {
  Materials_Shutdown();
  Materials_Init();
  Material m{};
  std::strcpy(m.name, "menu");
  const i32 index = Materials_Add(&m);
  Draw_ScreenQuad(0.0f, 0.0f, 1.0f, 1.0f, index, 0xFFFFFFFF);
  ASSERT_EQ(RecBackend_Get().polys.size(), 1u);
  const auto& p = RecBackend_LastPoly();
  ASSERT_EQ(p.size(), 4u);
  // Columns are x, y, u, v, going top left, bottom left, bottom right, top right. v is 1 at the
  // top of the screen and 0 at the bottom.
  const f32 corners[4][4] = {{0, 0, 0, 1}, {0, 600, 0, 0}, {800, 600, 1, 0}, {800, 0, 1, 1}};
  for (i32 i = 0; i < 4; ++i) {
    ExpectCorner(p[size_t(i)], corners[i][0], corners[i][1]);
    EXPECT_EQ(p[size_t(i)].u, corners[i][2]);
    EXPECT_EQ(p[size_t(i)].v, corners[i][3]);
    EXPECT_EQ(p[size_t(i)].q, 1.0f);
    EXPECT_EQ(p[size_t(i)].colour, 0xFFFFFFFFu);
  }
  const auto binds = RecBackend_CallsOf("R_SetMaterial");
  ASSERT_EQ(binds.size(), 1u);
  EXPECT_EQ(binds[0].args, (std::vector<double>{1, double(index), 0}));
  EXPECT_EQ(RecBackend_CallsOf("R_ColorCombine").at(0).args[0], kCombineTextureVertex);
  Draw_ScreenQuad(0.0f, 0.0f, 0.5f, 0.5f, index, 0xFFFFFFFF);
  EXPECT_EQ(RecBackend_Count("R_SetMaterial"), 1);  // already bound
  Materials_Shutdown();
}

TEST_F(Primitives, FlatQuadKeepsTheTextureFields) {
  // The vertex buffer is shared between draws. A 7 planted in it must come out in the recorded
  // polygon, which shows that the flat quad leaves u alone.
  gVertexBuffer[2].u = 7.0f;
  Draw_ScreenQuadFlat(0.25f, 0.5f, 0.5f, 0.25f, 0x80FF0000);
  const auto& p = RecBackend_LastPoly();
  // The arguments are a corner and a size in screen fractions: (0.25 + 0.5) x 800 = 600 and (0.5 +
  // 0.25) x 600 = 450.
  ExpectCorner(p[2], 600.0f, 450.0f);
  EXPECT_EQ(p[2].u, 7.0f);
  EXPECT_EQ(p[2].q, 1.0f);
  EXPECT_EQ(p[2].colour, 0x80FF0000u);
  EXPECT_EQ(RecBackend_CallsOf("R_AlphaCombine").at(0).args[0], kCombineVertex);
}

TEST_F(Primitives, RectanglesFromACornerOrACentre) {
  ScreenRect r;
  ScreenRect_Corner(&r, 10, 20, 30, 40, 5);
  const f32 want[4][2] = {{10, 20}, {10, 60}, {40, 60}, {40, 20}};
  for (i32 i = 0; i < 4; ++i) {
    EXPECT_EQ(r.corners[i].x, want[i][0]);
    EXPECT_EQ(r.corners[i].y, want[i][1]);
  }
  EXPECT_EQ(r.corners[0].v, 1.0f);
  EXPECT_EQ(r.corners[2].u, 1.0f);
  EXPECT_EQ(r.material, 5);
  ScreenRect c;
  // The same rectangle from its middle: 10 + 30 / 2 = 25 and 20 + 40 / 2 = 40.
  ScreenRect_Centered(&c, 25, 40, 30, 40, 5);
  // Compares raw bytes, so a field that one builder sets and the other skips can show up here.
  EXPECT_EQ(std::memcmp(&c, &r, sizeof r), 0);
}

TEST_F(Primitives, ScreenRectBorderLiesOutsideOrInside) {
  ScreenRect r;
  ScreenRect_Corner(&r, 10, 20, 30, 40, 0);
  for (i32 inside : {0, 1}) {
    RecBackend_Clear();
    // Origin (100, 200) and scale 2 put corner 0 at (100 + 10 x 2, 200 + 20 x 2) = (120, 240). The
    // border is 3 pixels thick.
    Draw_ScreenRect(&r, 100, 200, 2.0f, 3.0f, inside, 0xFF123456);
    ASSERT_EQ(RecBackend_Get().polys.size(), 4u);
    // The top edge: corner 3 to corner 0 is the last quad; the left edge first.
    const auto& left = RecBackend_Get().polys[0];
    // The sign moves the band's second edge: corner 0 goes to (123, 243) inside the rectangle or
    // (117, 237) outside it.
    const f32 t = inside ? 3.0f : -3.0f;
    ExpectCorner(left[0], 120, 240);
    ExpectCorner(left[1], 120, 320);
    ExpectCorner(left[2], 120 + t, 320 - t);
    ExpectCorner(left[3], 120 + t, 240 + t);
    EXPECT_EQ(left[3].colour, 0xFF123456u);
    EXPECT_EQ(left[3].depth, 0.0f);
  }
}

TEST_F(Primitives, SaveSlotImageIsScaledAndTextured) {
  ScreenRect r;
  ScreenRect_Corner(&r, 1, 2, 3, 4, -1);
  Draw_SaveSlotImage(&r, 10, 20, 10.0f);
  const auto& p = RecBackend_LastPoly();
  // Corner 2 is (1 + 3, 2 + 4) = (4, 6), giving 10 + 4 x 10 = 50 and 20 + 6 x 10 = 80.
  ExpectCorner(p[2], 50, 80);
  EXPECT_EQ(p[2].u, 1.0f);
  EXPECT_EQ(RecBackend_CallsOf("R_ColorCombine").at(0).args[0], kCombineTexture);
  EXPECT_EQ(RecBackend_Count("R_AlphaCombine"), 0);
}

TEST_F(Primitives, ThickLineIsABandAcrossTheProjectedSegment) {
  const Vec3 ends[2] = {{-1, 0, 10}, {1, 0, 10}};
  const f32 u[2] = {0.0f, 1.0f};
  Draw_ThickLine3D(ends, u, 0.01f, 0xFFFFFFFF);
  ASSERT_EQ(RecBackend_Get().polys.size(), 1u);
  const auto& p = RecBackend_LastPoly();
  ASSERT_EQ(p.size(), 4u);
  // Ends at x 360 and 440 on row 300; half-width 0.01 x 1000 x 0.1 = 1 pixel.
  ExpectCorner(p[0], 360, 299);
  ExpectCorner(p[1], 360, 301);
  ExpectCorner(p[2], 440, 301);
  ExpectCorner(p[3], 440, 299);
  // Texture coordinates are recorded divided by depth, here times 1 / 10. Across the band v runs
  // from 0.1 to 0.9 rather than 0 to 1.
  EXPECT_FLOAT_EQ(p[0].v, 0.1f * 0.1f);
  EXPECT_FLOAT_EQ(p[1].v, 0.9f * 0.1f);
  EXPECT_FLOAT_EQ(p[2].u, 1.0f * 0.1f);
}

TEST_F(Primitives, ThickLineSeenEndOnDrawsNothing) {
  // Both ends project to (400, 300), so the segment has no length on screen and no direction to
  // widen across.
  const Vec3 ends[2] = {{0, 0, 10}, {0, 0, 20}};
  const f32 u[2] = {0.0f, 1.0f};
  Draw_ThickLine3D(ends, u, 0.01f, 0xFFFFFFFF);
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 0);
  const Vec3 behind[2] = {{0, 0, -10}, {1, 0, -20}};
  Draw_ThickLine3D(behind, u, 0.01f, 0xFFFFFFFF);
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 0);
}

TEST_F(Primitives, OrientedBoxOutlinesAndFillsItsVisibleFaces) {
  const f32 box[6] = {-1, -1, -1, 1, 1, 1};
  Draw_OrientedBox(box, Rot3{0, 0, 0}, Vec3{0, 0, 10});
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 6);  // culling off: all six faces
  // Six faces of four edges each, so an edge shared by two faces is drawn twice.
  EXPECT_EQ(RecBackend_Count("R_DrawLine"), 24);
  const std::string log = RecBackend_Log();
  // The last blend call before the first line is also the first in the log, so blending is
  // switched on once before the outlines and the return to opaque comes later.
  EXPECT_EQ(log.rfind("R_BlendMode", log.find("R_DrawLine")), log.find("R_BlendMode"));
  const auto blends = RecBackend_CallsOf("R_BlendMode");
  ASSERT_EQ(blends.size(), 2u);
  EXPECT_EQ(blends[0].args[0], kBlendAlpha);
  EXPECT_EQ(blends[1].args[0], kBlendOpaque);
  EXPECT_EQ(RecBackend_CallsOf("R_AlphaCombine").back().args[0], kCombineTexture);
  EXPECT_EQ(RecBackend_LastPoly().at(0).colour, 0x4F00FF00u);
  const auto colours = RecBackend_CallsOf("R_ConstantColor");
  EXPECT_EQ(colours.at(0).args[0], double(0xFF00FF00u));
  EXPECT_EQ(colours.at(1).args[0], double(0x4F00FF00u));
}

TEST_F(Primitives, SpellStripsAreTaperedRibbons) {
  const f32 u[2] = {0.25f, 0.75f}, widths[2] = {2.0f, 1.0f};
  Draw_SpellStrip(Vec3{0, 0, 10}, Rot3{0, 0, 0}, 4.0f, u, widths, 0xFF00FFFF);
  ASSERT_EQ(RecBackend_Get().polys.size(), 1u);
  const auto& strip = RecBackend_LastPoly();
  ASSERT_EQ(strip.size(), 4u);
  // Along world x from (0, 0, 10): the start edge 2 wide, the far end 1.
  EXPECT_FLOAT_EQ(strip[0].x, 400.0f);
  // One unit is 40 pixels at depth 10, and half of the width 2 lies on either side of the axis.
  EXPECT_FLOAT_EQ(strip[0].y, 300.0f + 40.0f);
  EXPECT_FLOAT_EQ(strip[3].y, 300.0f + 20.0f * 10.0f / 10.0f);
  EXPECT_FLOAT_EQ(strip[1].v, 1.0f / 10.0f);
  EXPECT_FLOAT_EQ(strip[2].u, 0.75f / 10.0f);

  RecBackend_Clear();
  Draw_SpellStripLong(Vec3{0, 0, 10}, Rot3{0, 0, 0}, 4.0f, u, widths, 0xFF00FFFF);
  // The long form splits the ribbon into three triangles whose third vertex is the middle of the
  // far edge, 4 units or 160 pixels along x.
  ASSERT_EQ(RecBackend_Get().polys.size(), 3u);
  for (const auto& tri : RecBackend_Get().polys) {
    ASSERT_EQ(tri.size(), 3u);
    EXPECT_FLOAT_EQ(tri[2].v, 0.5f / 10.0f);  // they meet on the axis
    EXPECT_FLOAT_EQ(tri[2].x, 400.0f + 160.0f);
  }
}

TEST_F(Primitives, OrientedBoxTurnsByItsYaw) {
  // A box 4 long in x, turned a quarter about z: it now runs along y.
  const f32 box[6] = {0, 0, 0, 4, 1, 1};
  gBackfaceCull = 0;
  // 16384 is a quarter of a 65536-step turn. The box's y side, 0 to 1, swings to x from -1 to 0,
  // hence a left edge 20 pixels left of centre.
  Draw_OrientedBox(box, Rot3{16384, 0, 0}, Vec3{0, 0, 20});
  f32 minY = 1e9f, maxY = -1e9f, minX = 1e9f, maxX = -1e9f;
  for (const auto& poly : RecBackend_Get().polys)
    for (const ScreenVertex& v : poly) {
      minX = std::fmin(minX, v.x), maxX = std::fmax(maxX, v.x);
      minY = std::fmin(minY, v.y), maxY = std::fmax(maxY, v.y);
    }
  // At depths 20..21 a unit is 20 to 19 pixels: y spans about 4 units, x 1.
  EXPECT_NEAR(maxY - minY, 80.0f, 1.0f);
  EXPECT_NEAR(maxX - minX, 20.0f, 1.0f);
  EXPECT_NEAR(minX, 400.0f - 20.0f, 0.5f);
}
