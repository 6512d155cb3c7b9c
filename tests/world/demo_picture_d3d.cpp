// The demo level's parts from their level cameras through G_Renderer 2: the
// Direct3D 7 back end on the DirectDraw/Direct3D-like device, read back and
// compared with the OpenGL golden pictures within a tolerance.
#include "core/frametime.h"
#include "game/frame.h"
#include "platform/softgpu_ddraw.h"
#include "render/camera.h"
#include "render/d3d/d3d.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/render/gltest.h"
#include "world/door.h"
#include "world/level.h"
#include "world/object.h"
#include "world/sector.h"

namespace {

constexpr i32 kW = 640, kH = 480;

struct StoredCamera {
  Vec3 position;
  u32 angles[3];
};

// Level 1 of the demo, the given part, from its first camera; the picture is
// read within the frame, before the present.
std::vector<u16> DrawPart(i32 part) {
  std::vector<u16> px(size_t(kW * kH), 0);
  TempDir dir;
  EXPECT_TRUE(DemoData_WriteLevel(dir.Path()));
  EXPECT_TRUE(DemoData_WriteSectorLevel(dir.Path()));
  Dd_Configure(Dd_DefaultProfile());
  VideoSettingsBlock s{};
  s.screenX = kW;
  s.screenY = kH;
  s.bitDepth = 16;
  s.renderer = 2;
  s.device = 1;
  GLTest_SetView(kW, kH);
  EXPECT_EQ(D3D_Init(nullptr, &s), 1);
  G_LevelNum = 1;
  G_LevelPartNum = part;
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  EXPECT_EQ(gLevelLoaded, 1);
  // The sector part's door stands open in its golden picture.
  if (LevelObject* door = Level_FindObject("Door1")) {
    Object_Message(door, ObjMsg_DoorOpen, 0, 0);
    G_TimePast = 0.1f;
    for (i32 i = 0; i < 12; ++i) Objects_StepMotion();
  }
  const StoredCamera* node = RecordArray_Get<StoredCamera>(&gLevelCameras, 0);
  if (node) {
    gCamera.position = node->position;
    gCamera.rotation = {i32(node->angles[0]), i32(node->angles[1]), i32(node->angles[2])};
    // The sun fades in over 0.3 s of frames; the water moves on with them.
    G_TimePast = 0.1f;
    for (i32 frame = 0; frame < 3; ++frame) {
      gSkipPresentOnce = 1;
      Render_Frame();
      R_SwapBuffers();
    }
    gSkipPresentOnce = 1;
    Render_Frame();
    R_SwapBuffers();  // a read does not flush the batch: the presented frame is read
    EXPECT_EQ(R_ReadScreen(0, 0, kW, kH, kW * 2, px.data()), 1);
  }
  EXPECT_NE(node, nullptr);
  Level_Unload();
  D3D_Shutdown();
  return px;
}

}  // namespace

TEST(DemoPictureD3D, TheMeshPartLooksLikeTheGoldenImage) {
  const std::vector<u16> px = DrawPart(1);
  i32 black = 0;
  for (i32 y = kH / 2; y < kH; ++y)
    for (i32 x = 0; x < kW; ++x) black += px[size_t(y * kW + x)] == 0;
  EXPECT_EQ(black, 0);
  GLTest_ExpectNearGolden("demo_level.ppm", px, kW, kH, 90, 40);
  if (std::getenv("QUORLANE_WRITE_D3D_PICTURE"))
    GLTest_WritePpm(std::string(QUORLANE_BINARY_DIR) + "/d3ddemo.ppm", px, kW, kH);
}

TEST(DemoPictureD3D, TheSectorPartShowsBothRoomsLikeTheGoldenImage) {
  const std::vector<u16> px = DrawPart(2);
  EXPECT_EQ(gSectorLevel, 1);
  // Closed rooms: hardly a pixel of the black clear colour. The pixel core
  // leaves a few pinholes where the floor meets the walls (the Glide board
  // shows the same five).
  i32 black = 0;
  for (u16 p : px) black += p == 0;
  EXPECT_LE(black, 8);
  GLTest_ExpectNearGolden("demo_sectors.ppm", px, kW, kH, 90, 40);
  if (std::getenv("QUORLANE_WRITE_D3D_PICTURE"))
    GLTest_WritePpm(std::string(QUORLANE_BINARY_DIR) + "/d3dsectors.ppm", px, kW, kH);
}
