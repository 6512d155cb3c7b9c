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

  // The board's own filtering, fog table and edge rule: most pixels within a
  // few levels. The one-level checker aliases near the horizon on the board
  // where OpenGL's mipmaps blur it, so a few percent differ more.
  GLTest_ExpectNearGolden("glscene.ppm", px, kW, kH, 92, 35);
  if (std::getenv("QUORLANE_WRITE_GLIDE_PICTURE"))
    GLTest_WritePpm(std::string(QUORLANE_BINARY_DIR) + "/glidescene.ppm", px, kW, kH);
  Glide_Shutdown();
}

// The board's bins: one thread and several draw the same frame.
TEST(GlideScene, OneThreadAndSeveralDrawTheSameFrame) {
  for (i32 threads : {1, 3, 7}) {
    Sgpu_SetThreads(threads);
    ASSERT_TRUE(StartGlide());
    FixtureScene_Draw();
    R_SwapBuffers();
    const u64 hash = Sgpu_Hash(Board_View().front, false);
    EXPECT_EQ(hash, 0xa2e3f8eb5bf0720full) << threads << " threads: " << std::hex << hash;
    Glide_Shutdown();
  }
  Sgpu_SetThreads(0);
}
