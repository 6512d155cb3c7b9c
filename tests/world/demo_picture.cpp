// The demo level from its level camera through the OpenGL back end, read back
// and compared with tests/golden/demo_level.ppm within a few levels per
// channel. QUORLANE_WRITE_GOLDEN=1 writes the golden image instead.
#include "actors/clip.h"
#include "game/frame.h"
#include "render/camera.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/render/gltest.h"
#include "world/level.h"

namespace {

constexpr i32 kW = 640, kH = 480;

struct StoredCamera {
  Vec3 position;
  u32 angles[3];
};

}  // namespace

TEST(DemoPicture, TheDemoLevelFromItsCameraMatchesTheGoldenImage) {
  TempDir dir;
  if (!gClipPool.data) SkelPools_Init();  // Game_Init's, for the walking figure
  ASSERT_TRUE(DemoData_WriteLevel(dir.Path()));
  GLTestScreen screen;
  ASSERT_TRUE(screen.Start(kW, kH));
  G_LevelNum = G_LevelPartNum = 1;
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  ASSERT_EQ(gLevelLoaded, 1);
  ASSERT_EQ(gSectorLevel, 0);

  // The level camera as the level file stored it.
  const StoredCamera* node = RecordArray_Get<StoredCamera>(&gLevelCameras, 0);
  ASSERT_NE(node, nullptr);
  const DemoCamera want = DemoData_Camera();
  EXPECT_FLOAT_EQ(node->position.x, want.position.x);
  EXPECT_EQ(node->angles[0], u32(want.rotation.yaw) & 0xFFFF);
  gCamera.position = node->position;
  gCamera.rotation = {i32(node->angles[0]), i32(node->angles[1]), i32(node->angles[2])};

  // Read back before the presentation.
  gSkipPresentOnce = 1;
  Render_Frame();
  std::vector<u16> px(size_t(kW * kH), 0);
  ASSERT_EQ(R_ReadScreen(0, 0, kW, kH, kW * 2, px.data()), 1);
  R_SwapBuffers();
  Level_Unload();

  // Whatever the golden image: the room fills the view (no pixel of the
  // black clear colour in the lower half, where the floor is).
  i32 black = 0;
  for (i32 y = kH / 2; y < kH; ++y)
    for (i32 x = 0; x < kW; ++x) black += px[size_t(y * kW + x)] == 0;
  EXPECT_EQ(black, 0);
  if (!GLTest_ExpectGolden("demo_level.ppm", px, kW, kH)) GTEST_SKIP() << "golden image written";
}
