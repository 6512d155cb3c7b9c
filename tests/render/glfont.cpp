// Text in both fonts of our own and the interface and spell primitives,
// drawn by the OpenGL back end and compared with golden images
// (tests/golden/glfont.ppm, glprimitives.ppm).
#include "tests/render/gltest.h"

#include "render/camera.h"
#include "render/font.h"
#include "render/primitives.h"
#include "tests/fixtures/font_writer.h"
#include "tests/fixtures/temp_dir.h"

namespace {

constexpr i32 kW = 320, kH = 240;

struct Picture {
  GLTestScreen screen;
  TempDir dir;

  bool Start() {
    if (!screen.Start(kW, kH)) return false;
    gScreenScaleX = kW / 640.0f;
    gScreenScaleY = kH / 480.0f;
    Materials_Init();
    gBoundMaterial = -1;
    gClearColor = 0xFF203040;
    R_BeginFrame();
    R_DepthFunc(kDepthAlways);
    return true;
  }
  ~Picture() {
    Font_FreeAll();
    Materials_Shutdown();
  }
  std::vector<u16> Read() {
    std::vector<u16> px(size_t(kW * kH), 0);
    EXPECT_EQ(R_ReadScreen(0, 0, kW, kH, kW * 2, px.data()), 1);
    R_SwapBuffers();
    return px;
  }
};

void LoadFonts(const TempDir& dir) {
  ASSERT_TRUE(Fixture_WriteGameFonts(dir.Path()));
  Font_Load("DATA\\BASEDATA\\BASEFNT1.OFF", 33, 8, 8, -1.0f, 32.0f, 0.35f);
  Font_Load("DATA\\BASEDATA\\GotFont.OFF", 33, 8, 8, -1.0f, 32.0f, 0.35f);
  ASSERT_EQ(gFontCount, 2);
}

GLTestRgb At(const std::vector<u16>& px, i32 x, i32 y) { return GLTest_Expand(px[size_t(y * kW + x)]); }

// Pixels of a band of rows that are nearly white.
i32 WhiteIn(const std::vector<u16>& px, i32 y0, i32 y1) {
  i32 n = 0;
  for (i32 y = y0; y < y1; ++y)
    for (i32 x = 0; x < kW; ++x) {
      const GLTestRgb c = At(px, x, y);
      n += c.r > 200 && c.g > 200 && c.b > 200;
    }
  return n;
}

}  // namespace

TEST(GLFont, TextInBothFontsMatchesTheGoldenImage) {
  Picture pic;
  ASSERT_TRUE(pic.Start());
  LoadFonts(pic.dir);
  // The level start's state for its caption: vertex colour, texture alpha.
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineTexture);
  R_BlendMode(kBlendAlpha);
  for (i32 font : {0, 1}) {
    gCurrentFontIndex = font;
    const f32 top = 20.0f + 110.0f * f32(font);
    Font_DrawTextShadow("Loading...", 320.0f, top * 2.0f, 40.0f,
                        3.0f, 0xFF000000, 0xFFFFFFFF);
    Font_DrawTextBlend("The quick brown fox jumps", 8.0f, top + 45.0f, 16.0f, 0xFFFFE080);
    Font_DrawTextBlendAlpha("0123456789 !?#%&", 8.0f, top + 65.0f, 16.0f, 0xFF80FFFF);
  }
  gCurrentFontIndex = 0;
  const std::vector<u16> px = pic.Read();
  // Both captions left white ink, and the bold font more of it.
  const i32 plain = WhiteIn(px, 15, 60), bold = WhiteIn(px, 125, 170);
  EXPECT_GT(plain, 100);
  EXPECT_GT(bold, plain);
  if (!GLTest_ExpectGolden("glfont.ppm", px, kW, kH)) GTEST_SKIP() << "golden image written";
}

TEST(GLPrimitives, MatchesTheGoldenImage) {
  Picture pic;
  ASSERT_TRUE(pic.Start());
  LoadFonts(pic.dir);
  // Untextured shapes draw over a white texture, as the interface does.
  const std::vector<u16> white(8 * 8, 0xFFFF);
  Material plain = GLTest_Material(0, 8, 8, white.data(), 1);
  R_CreateMaterial(&plain);
  auto bindWhite = [&] { R_SetMaterial(&plain, 99, 0); };
  // 2-D: a flat panel, the font texture as a picture, frames outside and inside.
  R_BlendMode(kBlendAlpha);
  bindWhite();
  Draw_ScreenQuadFlat(0.05f, 0.05f, 0.4f, 0.4f, 0xC0804020);
  Draw_ScreenQuad(0.1f, 0.1f, 0.3f, 0.3f, gFonts[0].material, 0xFFFFFFFF);
  ScreenRect r;
  ScreenRect_Corner(&r, 32.0f, 24.0f, 96.0f, 72.0f, -1);
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  bindWhite();
  Draw_ScreenRect(&r, 0.0f, 0.0f, 1.0f, 3.0f, 0, 0xFF40FF40);
  Draw_ScreenRect(&r, 0.0f, 0.0f, 1.0f, 2.0f, 1, 0xFFFF4040);

  // 3-D through the clipper: view space is world space, looking along +z.
  gCamera = CameraBlock{};
  Mat3_Set(&gViewMatrix.r, 1, 0, 0, 0, 1, 0, 0, 0, 1);
  gViewMatrix.t = {0, 0, 0};
  gBackfaceCull = 0;
  R_DepthFunc(kDepthGreater);
  const f32 box[6] = {-10, -10, -10, 10, 10, 10};
  Draw_OrientedBox(box, Rot3{4096, 2048, 0}, Vec3{40, -20, 90});
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  R_BlendMode(kBlendOpaque);
  const Vec3 ends[2] = {{-60, 30, 100}, {60, 45, 200}};
  const f32 u[2] = {0.0f, 1.0f};
  Draw_ThickLine3D(ends, u, 0.3f, 0xFFFFFF00);
  const f32 widths[2] = {12.0f, 4.0f};
  Draw_SpellStrip(Vec3{-70, -10, 120}, Rot3{0, 0, 0}, 60.0f, u, widths, 0xFF8080FF);
  Draw_SpellStripLong(Vec3{-70, 10, 120}, Rot3{0, 0, 3000}, 60.0f, u, widths, 0xFFFF80FF);
  const std::vector<u16> px = pic.Read();
  R_DeleteMaterial(&plain);
  Space_Free(plain.pixels.a);
  // The flat panel's corner outside the frame and the line's yellow.
  const GLTestRgb panel = At(px, 20, 15);
  EXPECT_GT(panel.r, panel.b);
  bool yellow = false;
  for (i32 y = 150; y < 240 && !yellow; ++y)
    for (i32 x = 100; x < 220 && !yellow; ++x) {
      const GLTestRgb c = At(px, x, y);
      yellow = c.r > 200 && c.g > 200 && c.b < 60;
    }
  EXPECT_TRUE(yellow);
  if (!GLTest_ExpectGolden("glprimitives.ppm", px, kW, kH)) GTEST_SKIP() << "golden image written";
}
