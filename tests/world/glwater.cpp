// A water surface and lens flares drawn by the OpenGL back end and compared
// with golden images (tests/golden/glwater.ppm, glflare.ppm).
#include "core/frametime.h"
#include "render/camera.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/flare_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/render/gltest.h"
#include "world/flare.h"
#include "world/level.h"
#include "world/object.h"
#include "world/water.h"

namespace {

constexpr i32 kW = 320, kH = 240;

struct Picture {
  GLTestScreen screen;
  TempDir dir;
  bool Start() {
    if (!screen.Start(kW, kH)) return false;
    Materials_Init();
    gBoundMaterial = -1;
    gClearColor = 0xFF203040;
    R_BeginFrame();
    return true;
  }
  ~Picture() { Materials_Shutdown(); }
  std::vector<u16> Read() {
    std::vector<u16> px(size_t(kW * kH), 0);
    EXPECT_EQ(R_ReadScreen(0, 0, kW, kH, kW * 2, px.data()), 1);
    R_SwapBuffers();
    return px;
  }
};

GLTestRgb At(const std::vector<u16>& px, i32 x, i32 y) { return GLTest_Expand(px[size_t(y * kW + x)]); }

// From (0, -3000, 1500) looking along +y and down at 1 in 2.
void LookAtWater() {
  gCamera = CameraBlock{};
  gCamera.position = {0.0f, -3000.0f, 1500.0f};
  const f32 a = 0.4472136f, b = 0.8944272f;
  Mat3_Set(&gViewMatrix.r, 1, 0, 0, 0, -a, -b, 0, b, -a);
  gViewMatrix.t = {0.0f, 0.0f, 3000.0f * b + 1500.0f * a};
}

}  // namespace

TEST(GLWater, APoolOfWaterMatchesTheGoldenImage) {
  Picture pic;
  ASSERT_TRUE(pic.Start());
  // A blue texture with lighter ripples of our own.
  std::vector<u16> texels(32 * 32);
  for (i32 y = 0; y < 32; ++y)
    for (i32 x = 0; x < 32; ++x) {
      const i32 light = (x * 3 + y * 5) % 16 < 4 ? 12 : 0;
      texels[size_t(y * 32 + x)] = u16((4 + light / 2) << 11 | (18 + light) << 5 | (24 + light / 2));
    }
  Material m = GLTest_Material(0, 32, 32, texels.data(), 1);
  const i32 index = Materials_Add(&m);
  ASSERT_GE(index, 0);

  LevelObject* o = Space_Ptr<LevelObject>(Space_Alloc(sizeof(LevelObject), kSpaceLevelObject));
  const f32 box[6] = {-3000, -500, 0, 3000, 6000, 0};
  std::memcpy(o->instance.box, box, sizeof box);
  Props_WaterParam(o, "", 0);
  WaterParam* w = Space_Array<WaterParam>(Object_Blocks(o)->renderRecord, 1);
  ASSERT_NE(w, nullptr);
  w->SetBits(kWaterMaterial, u32(index));
  w->word[kWaterBaseZ] = 0.0f;
  w->SetBits(26, 0xFFFFFFFFu);  // the first layer opaque, the others blended over it

  Water_Init(2300.0f, 3, 400);
  LookAtWater();
  Frustum everything{};
  gClipFrustum = &everything;
  gBackfaceCull = 0;
  gWaterClock = 0.0f;
  G_TimePast = 0.25f;
  R_DepthMask(1);
  R_DepthFunc(kDepthGreater);
  Water_Render(o);
  const std::vector<u16> px = pic.Read();
  Water_Free();
  Object_Free(o);

  // The water covers the lower half; the clear colour stays above the horizon.
  const GLTestRgb low = At(px, kW / 2, kH - 10), high = At(px, kW / 2, 5);
  EXPECT_GT(low.b, 120);
  EXPECT_GT(low.g, low.r);
  EXPECT_LT(high.g, 80);
  if (!GLTest_ExpectGolden("glwater.ppm", px, kW, kH)) GTEST_SKIP() << "golden image written";
}

TEST(GLFlare, TheSunAndAFlareMatchTheGoldenImage) {
  Picture pic;
  ASSERT_TRUE(pic.Start());
  ASSERT_TRUE(Fixture_WriteFile("FLARE.GRP", FlareGrp_Build({FlareTexture_Sun(64), FlareTexture_Ring(64)})));
  Flares_Clear();
  gSectorLevel = 0;
  // Straight ahead of a camera that looks along +x (screen x = -world y, down = -z).
  gCamera = CameraBlock{};
  Mat3_Set(&gViewMatrix.r, 0, -1, 0, 0, 0, -1, 1, 0, 0);
  gViewMatrix.t = {0, 0, 0};
  Flare_AddSun(Rot3{-1200, 1000, 0}, 0xFFFFE0A0u, 1.0f, 1.0f, 0.6f, 1.0f, 1.0f, 0.6f);
  Flare_AddPoint({1000.0f, 300.0f, -150.0f}, 0xFF80C0FFu, 0.8f, 0.5f, 0.3f, 0.6f, 0.5f, 0.5f, 0.0f);
  ASSERT_EQ(Flare_LoadTextures("FLARE.GRP"), 1);
  G_TimePast = 0.5f;
  R_DepthFunc(kDepthAlways);
  for (FlareRecord& f : gFlares)
    if (f.active) Flare_Render(&f);
  for (FlareRecord& f : gFlares)
    if (f.active && f.onScreen && f.fade > 0.0f) Flare_DrawRings(&f);
  const std::vector<u16> px = pic.Read();
  // Both seen at once and faded in within the half second.
  EXPECT_EQ(gFlares[0].onScreen, 1);
  EXPECT_EQ(gFlares[1].onScreen, 1);
  EXPECT_EQ(gFlares[0].fade, 1.0f);
  const GLTestRgb sun = At(px, i32(gFlares[0].screen[0]), i32(gFlares[0].screen[1]));
  Flares_Clear();
  EXPECT_GT(sun.r, 200);
  EXPECT_GT(sun.g, 180);
  if (!GLTest_ExpectGolden("glflare.ppm", px, kW, kH)) GTEST_SKIP() << "golden image written";
}
