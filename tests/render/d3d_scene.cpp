// The fixture scene through G_Renderer 2: the Direct3D 7 back end on the
// DirectDraw/Direct3D-like device. Its frame is bit-exact (one hash), and within
// a tolerance of the golden picture the OpenGL back end draws on llvmpipe.
#include "tests/render/fixture_scene.h"

#include "platform/softgpu_ddraw.h"
#include "render/d3d/d3d.h"
#include "render/d3d/d3d7.h"

#include <cstdio>

namespace {

using fixture_scene::kH;
using fixture_scene::kW;

bool StartD3D() {
  DdProfile p = Dd_DefaultProfile();
  p.drivers[0].modes.push_back({320, 240, 16});
  Dd_Configure(p);
  VideoSettingsBlock s{};
  s.screenX = kW;
  s.screenY = kH;
  s.bitDepth = 16;
  s.renderer = 2;
  s.device = 1;
  s.modeNum = -1;
  GLTest_SetView(kW, kH);
  return D3D_Init(nullptr, &s) == 1 && s.screenX == kW;
}

}  // namespace

TEST(D3DScene, DrawsTheFixtureSceneLikeTheGoldenImage) {
  ASSERT_TRUE(StartD3D());
  R_FrameStart();
  FixtureScene_Draw();
  R_SwapBuffers();
  std::vector<u16> px(size_t(kW * kH), 0);
  ASSERT_EQ(R_ReadScreen(0, 0, kW, kH, kW * 2, px.data()), 1);
  const u64 hash = Sgpu_Hash(DdSurface_Target(D3D7_GetState()->backBuffer), false);
  EXPECT_EQ(hash, 0x15b07e0856b15b58ull) << std::hex << hash;

  // Table fog on w and the core's filtering and edge rule: most pixels within a
  // few levels, a few percent more where the checker aliases near the horizon.
  GLTest_ExpectNearGolden("glscene.ppm", px, kW, kH, 92, 35);
  if (std::getenv("QUORLANE_WRITE_D3D_PICTURE"))
    GLTest_WritePpm(std::string(QUORLANE_BINARY_DIR) + "/d3dscene.ppm", px, kW, kH);
  D3D_Shutdown();
}

// The device's bins: one thread and several draw the same frame.
TEST(D3DScene, OneThreadAndSeveralDrawTheSameFrame) {
  for (i32 threads : {1, 3, 7}) {
    Sgpu_SetThreads(threads);
    ASSERT_TRUE(StartD3D());
    R_FrameStart();
    FixtureScene_Draw();
    R_SwapBuffers();
    const u64 hash = Sgpu_Hash(DdSurface_Target(D3D7_GetState()->backBuffer), false);
    EXPECT_EQ(hash, 0x15b07e0856b15b58ull) << threads << " threads: " << std::hex << hash;
    D3D_Shutdown();
  }
  Sgpu_SetThreads(0);
}
