// The fixture scene drawn through the real clipper by the OpenGL back end,
// read back with R_ReadScreen and compared with tests/golden/glscene.ppm.
// QUORLANE_WRITE_GOLDEN=1 writes the golden image from this rendering instead.
#include "tests/render/fixture_scene.h"
#include "tests/render/gltest.h"

#include "render/render.h"

namespace {

using fixture_scene::kW;
using fixture_scene::kH;

using Rgb = GLTestRgb;
Rgb Expand(u16 p) { return GLTest_Expand(p); }

}  // namespace

TEST(GLScene, MatchesTheGoldenImage) {
  GLTestScreen screen;
  ASSERT_TRUE(screen.Start(kW, kH));
  FixtureScene_Draw();
  std::vector<u16> px(size_t(kW * kH), 0);
  ASSERT_EQ(R_ReadScreen(0, 0, kW, kH, kW * 2, px.data()), 1);
  R_SwapBuffers();

  auto at = [&](i32 x, i32 y) { return Expand(px[size_t(y * kW + x)]); };
  // Checks that hold whatever the golden image: the far floor has become the
  // fog colour, the near floor still shows its squares, the line is yellow.
  Rgb far = at(300, 124);
  EXPECT_NEAR(far.r, 0x80, 12);
  EXPECT_NEAR(far.g, 0x90, 12);
  EXPECT_NEAR(far.b, 0xA0, 12);
  bool yellow = false;
  for (i32 y = 212; y <= 218; ++y) {
    Rgb c = at(160, y);
    yellow = yellow || (c.r >= 240 && c.g >= 240 && c.b <= 8);
  }
  EXPECT_TRUE(yellow) << "the line crosses column 160 near row 215";
  Rgb point = at(300, 20);
  EXPECT_GE(point.r + point.g + point.b, 3 * 240);

  if (!GLTest_ExpectGolden("glscene.ppm", px, kW, kH)) GTEST_SKIP() << "golden image written";
}
