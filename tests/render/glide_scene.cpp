// The fixture scene through G_Renderer 0: the Glide back end on the software
// board. Its frame is bit-exact (one hash), and within a tolerance of the
// golden picture the OpenGL back end draws on llvmpipe.
#include "tests/render/fixture_scene.h"

#include "platform/softgpu_board.h"
#include "render/glide/glide.h"
#include "render/glide/tmu.h"

#include <cstdio>

namespace {

using fixture_scene::kH;
using fixture_scene::kW;

bool StartGlide() {
  BoardConfig c = Board_DefaultConfig();
  c.modes = {{1, 0, 2, 1}};  // 320x240 at 60 Hz
  Board_Configure(c);
  VideoSettingsBlock s{};
  s.screenX = kW;
  s.screenY = kH;
  s.refresh = 60;
  GLTest_SetView(kW, kH);
  gTexLodShift = 0;
  return Glide_Init(nullptr, &s) == 1 && s.screenX == kW;
}

}  // namespace

TEST(GlideScene, DrawsTheFixtureSceneLikeTheGoldenImage) {
  ASSERT_TRUE(StartGlide());
  FixtureScene_Draw();
  R_SwapBuffers();
  std::vector<u16> px(size_t(kW * kH), 0);
  ASSERT_EQ(R_ReadScreen(0, 0, kW, kH, kW * 2, px.data()), 1);
  const u64 hash = Sgpu_Hash(Board_View().front, false);
  EXPECT_EQ(hash, 0xa2e3f8eb5bf0720full) << std::hex << hash;

  std::vector<GLTestRgb> golden;
  ASSERT_TRUE(GLTest_ReadPpm(GLTest_GoldenPath("glscene.ppm"), kW, kH, &golden));
  // The board's own filtering, fog table and edge rule: most pixels within a
  // few levels. The one-level checker aliases near the horizon on the board
  // where OpenGL's mipmaps blur it, so a few percent differ more.
  i32 near = 0, far = 0;
  for (size_t i = 0; i < golden.size(); ++i) {
    const GLTestRgb c = GLTest_Expand(px[i]), g = golden[i];
    const i32 d = std::max({std::abs(c.r - g.r), std::abs(c.g - g.g), std::abs(c.b - g.b)});
    near += d <= 16;
    far += d > 48;
  }
  EXPECT_GE(near, kW * kH * 92 / 100) << near;
  EXPECT_LE(far, kW * kH * 35 / 1000) << far;
  if (std::getenv("QUORLANE_WRITE_GLIDE_PICTURE"))
    GLTest_WritePpm(std::string(QUORLANE_BINARY_DIR) + "/glidescene.ppm", px, kW, kH);
  Glide_Shutdown();
}
