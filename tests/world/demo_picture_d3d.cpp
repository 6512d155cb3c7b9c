// The demo level from its level camera through G_Renderer 2: the Direct3D 7
// back end on the DirectDraw/Direct3D-like device, read back and compared
// with the OpenGL golden picture tests/golden/demo_level.ppm within a tolerance.
#include "game/camera.h"
#include "game/frame.h"
#include "platform/softgpu_ddraw.h"
#include "render/d3d/d3d.h"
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

TEST(DemoPictureD3D, TheDemoLevelThroughDirect3D7LooksLikeTheGoldenImage) {
  TempDir dir;
  ASSERT_TRUE(DemoData_WriteLevel(dir.Path()));
  Dd_Configure(Dd_DefaultProfile());
  VideoSettingsBlock s{};
  s.screenX = kW;
  s.screenY = kH;
  s.bitDepth = 16;
  s.renderer = 2;
  s.device = 1;
  GLTest_SetView(kW, kH);
  ASSERT_EQ(D3D_Init(nullptr, &s), 1);
  G_LevelNum = G_LevelPartNum = 1;
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  ASSERT_EQ(gLevelLoaded, 1);
  const StoredCamera* node = RecordArray_Get<StoredCamera>(&gLevelCameras, 0);
  ASSERT_NE(node, nullptr);
  gCamera.position = node->position;
  gCamera.rotation = {i32(node->angles[0]), i32(node->angles[1]), i32(node->angles[2])};

  gSkipPresentOnce = 1;
  Render_Frame();
  std::vector<u16> px(size_t(kW * kH), 0);
  ASSERT_EQ(R_ReadScreen(0, 0, kW, kH, kW * 2, px.data()), 1);
  R_SwapBuffers();
  Level_Unload();

  i32 black = 0;
  for (i32 y = kH / 2; y < kH; ++y)
    for (i32 x = 0; x < kW; ++x) black += px[size_t(y * kW + x)] == 0;
  EXPECT_EQ(black, 0);
  GLTest_ExpectNearGolden("demo_level.ppm", px, kW, kH, 90, 40);
  if (std::getenv("QUORLANE_WRITE_D3D_PICTURE"))
    GLTest_WritePpm(std::string(QUORLANE_BINARY_DIR) + "/d3ddemo.ppm", px, kW, kH);
  D3D_Shutdown();
}
