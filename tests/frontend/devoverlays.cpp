// The developer overlays: the texture viewer's grid (columns from the
// number of materials and the screen's shape, cells of at most 256 pixels,
// each texture in its own proportions) and the camera arrow, drawn by the
// frame only while the developer mouse capture is on.
#include "tests/support/interface_fixture.h"

#include "core/config.h"
#include "core/window.h"
#include "frontend/frontend.h"
#include "game/devkeys.h"
#include "game/frame.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/view.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct TextureViewer : testing::Test {
  void SetUp() override {
    RecBackend_Install(256.0f);
    Materials_Shutdown();
    ASSERT_TRUE(Materials_Init());
    gScreenWidthF = 640.0f;
    gScreenHeightF = 480.0f;
    gBoundMaterial = -1;
  }
  void TearDown() override { Materials_Shutdown(); }
  // A material whose sides are 2^aspect to one.
  static void Add(i32 aspect) {
    Material m{};
    std::snprintf(m.name, sizeof m.name, "T%d", Materials_Count());
    m.width = aspect > 0 ? 64 : 64 >> -aspect;
    m.height = aspect > 0 ? 64 >> aspect : 64;
    m.aspectLog2 = aspect;
    m.frameCount = 1;
    m.identity = Tex_Identity(&m);
    ASSERT_GE(Materials_Add(&m), 0);
  }
  struct Drawn {
    f32 x0, y0, x1, y1, u, v;
  };
  static std::vector<Drawn> Rects() {
    std::vector<Drawn> out;
    for (const auto& p : RecBackend_Get().polys)
      if (p.size() == 4) out.push_back({p[0].x, p[0].y, p[2].x, p[2].y, p[1].u / 256.0f, p[0].v / 256.0f});
    return out;
  }
};

TEST_F(TextureViewer, FiveMaterialsOn640By480MakeThreeColumns) {
  for (i32 aspect : {0, 1, -1, 2, 0}) Add(aspect);
  gBoundMaterial = 0;
  RecBackend_Clear();
  Debug_ShowTextures();
  const std::vector<Drawn> r = Rects();
  ASSERT_EQ(r.size(), 5u);
  const f32 cell = 640.0f / 3.0f;  // 213.3 pixels
  const Drawn expected[5] = {
      {0, 0, cell - 1, cell - 1, 1, 1},
      {cell, 0, cell + (cell - 1), (cell - 1) / 2, 1, 0.5f},            // twice as wide as high
      {2 * cell, 0, 2 * cell + (cell - 1) / 2, cell - 1, 0.5f, 1},      // twice as high as wide
      {0, cell, cell - 1, cell + (cell - 1) / 4, 1, 0.25f},
      {cell, cell, cell + (cell - 1), cell + (cell - 1), 1, 1},
  };
  for (i32 i = 0; i < 5; ++i) {
    EXPECT_NEAR(r[i].x0, expected[i].x0, 0.01f) << i;
    EXPECT_NEAR(r[i].y0, expected[i].y0, 0.01f) << i;
    EXPECT_NEAR(r[i].x1, expected[i].x1, 0.01f) << i;
    EXPECT_NEAR(r[i].y1, expected[i].y1, 0.01f) << i;
    EXPECT_FLOAT_EQ(r[i].u, expected[i].u) << i;
    EXPECT_FLOAT_EQ(r[i].v, expected[i].v) << i;
  }
  std::vector<i32> bound;
  for (const RecCall& c : RecBackend_CallsOf("R_SetMaterial")) bound.push_back(c.materialIndex);
  EXPECT_EQ(bound, (std::vector<i32>{1, 2, 3, 4})) << "the one already bound is not bound again";
}

TEST_F(TextureViewer, OneMaterialsCellIsCappedAt256Pixels) {
  Debug_ShowTextures();
  EXPECT_TRUE(Rects().empty()) << "nothing without materials";
  Add(0);
  Debug_ShowTextures();
  const std::vector<Drawn> r = Rects();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FLOAT_EQ(r[0].x1, 255.0f);
  EXPECT_FLOAT_EQ(r[0].y1, 255.0f);
}

// The arrow's polygons in its colour.
std::vector<std::vector<ScreenVertex>> Arrow(u32 colour) {
  std::vector<std::vector<ScreenVertex>> out;
  for (const auto& p : RecBackend_Get().polys)
    if (!p.empty() && p[0].colour == colour) out.push_back(p);
  return out;
}

TEST(CameraArrow, AShaftOfFourSidesAndAFourSidedPointTurnedAndPlaced) {
  RecBackend_Install();
  gScreenWidthF = 640.0f;
  gScreenHeightF = 480.0f;
  gScreenCenterX = 320.0f;
  gScreenCenterY = 240.0f;
  View_SetFov(90.0f);
  Poly_SetScreenBounds(640.0f, 480.0f);
  // The camera at the origin looking along +x: world (x, y, z) is view
  // (-y, -z, x).
  Mat3 v;
  Mat3_Set(&v, 0, -1, 0, 0, 0, -1, 1, 0, 0);
  Mat34_Set(&gViewMatrix, v, {0, 0, 0});
  gBackfaceCull = 1;
  // Turned a quarter to the left, so it points along +y from 200 ahead and
  // 50 to the right.
  const Rot3 turn{0x4000, 0, 0};
  const Vec3 at{200, -50, 0};
  RecBackend_Clear();
  Debug_DrawBoxGizmo(&turn, &at, 100.0f, 0xFF00FF00u, 0);
  const auto polys = Arrow(0xFF00FF00u);
  ASSERT_EQ(polys.size(), 8u) << "every side drawn, facing the view or not";
  EXPECT_EQ(gBackfaceCull, 1) << "the cull switch is left as it was";
  EXPECT_EQ(RecBackend_CallsOf("R_ColorCombine").back().args[0], 4.0);
  // Every corner, in the arrow's own frame (x along it, times the size),
  // lands where it is turned and moved to: the arrow's own y is the world's
  // -x, its z the world's z.
  auto screen = [&](f32 a, f32 b, f32 c) {
    const Vec3 w{at.x - b * 100.0f, at.y + a * 100.0f, c * 100.0f};
    return Poly_ProjectPoint(-w.y, -w.z, w.x);
  };
  auto near = [](const ScreenVertex& s, const PolyProjection& p) {
    return std::fabs(s.x - p.x) < 0.01f && std::fabs(s.y - p.y) < 0.01f;
  };
  const PolyProjection tip = screen(1, 0, 0);
  i32 quads = 0, triangles = 0;
  for (const auto& p : polys) {
    const bool quad = p.size() == 4;
    quads += quad;
    triangles += p.size() == 3;
    for (const ScreenVertex& s : p) {
      bool found = !quad && near(s, tip);
      for (f32 b : {-1.0f, 1.0f})
        for (f32 c : {-1.0f, 1.0f}) {
          if (quad) found |= near(s, screen(0, 0.01f * b, 0.01f * c)) || near(s, screen(0.8f, 0.01f * b, 0.01f * c));
          else found |= near(s, screen(0.8f, 0.04f * b, 0.04f * c));
        }
      EXPECT_TRUE(found) << (quad ? "a shaft corner" : "a point corner") << " at " << s.x << ", " << s.y;
    }
  }
  EXPECT_EQ(quads, 4);
  EXPECT_EQ(triangles, 4);
  for (const auto& p : polys) {
    if (p.size() != 3) continue;
    EXPECT_TRUE(near(p[0], tip) || near(p[1], tip) || near(p[2], tip)) << "each side meets the tip";
  }
}

struct DeveloperOverlaysInTheFrame : InterfaceTest {
  void TearDown() override {
    gShowTextures = 0;
    if (gMouseCaptured) Input_ToggleMouseCapture();
    InterfaceTest::TearDown();
  }
  // A developer key's press as the main loop passes it on.
  static void Key(u16 scan) {
    gKeyDownEvent = 1;
    gKeyHeld = 1;
    gLastScanCode = scan;
    gShiftHeld = gCtrlHeld = false;
    DevKeys_Update();
    gKeyHeld = 0;
    gKeyDownEvent = 0;
  }
  static void Frame() {
    RecBackend_Clear();
    Render_Frame();
  }
  static i32 Quads() {
    i32 quads = 0;
    for (const RecCall& c : RecBackend_CallsOf("R_DrawPoly")) quads += c.args[0] == 4.0;
    return quads;
  }
  // Rectangles drawn from the overlays' blending switch on.
  static i32 RectsOfTheOverlays() {
    const std::vector<RecCall>& calls = RecBackend_Get().calls;
    size_t from = calls.size();
    for (size_t i = calls.size(); i-- > 0;)
      if (calls[i].slot == "R_BlendMode" && calls[i].args[0] == double(kBlendOpaque)) {
        from = i;
        break;
      }
    i32 rects = 0;
    for (size_t i = from; i < calls.size(); ++i)
      rects += calls[i].slot == "R_DrawPoly" && calls[i].args[0] == 4.0;
    return rects;
  }
};

constexpr u16 kScanF1 = 59, kScanF9 = 67;

TEST_F(DeveloperOverlaysInTheFrame, F1ShowsTheCameraArrowAndF9TheTextures) {
  StartLevel();
  G_Debug_Mode = 1;
  // Unturned, the camera looks along the arrow's heading.
  gCamera.rotation = {0, 0, 0};
  gGizmoCameraPosition = &gCamera.position;
  gGizmoCameraRotation = &gCamera.rotation;
  Frame();
  EXPECT_EQ(Arrow(0xFF00FF00u).size(), 0u);
  Key(kScanF1);
  ASSERT_EQ(gMouseCaptured, 1);
  Frame();
  EXPECT_GT(Arrow(0xFF00FF00u).size(), 0u) << "F1 captured the mouse";
  Key(kScanF1);
  Frame();
  EXPECT_EQ(Arrow(0xFF00FF00u).size(), 0u) << "F1 again";

  const i32 n = Materials_Count();
  ASSERT_GT(n, 0) << "the demo part loads materials";
  Frame();
  const i32 without = RectsOfTheOverlays();
  Key(kScanF9);
  Frame();
  EXPECT_EQ(RectsOfTheOverlays(), without + n) << "every material, after the interface";
  const i32 with = Quads();
  G_Debug_Mode = 0;
  Frame();
  EXPECT_EQ(Quads(), with - n) << "no overlays outside developer mode";
  G_Debug_Mode = 1;
  Key(kScanF9);
  Frame();
  EXPECT_EQ(RectsOfTheOverlays(), without) << "F9 again";
}

}  // namespace
