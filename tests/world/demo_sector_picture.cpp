// The demo's sector part (level 1 part 2) from its level camera through the
// OpenGL back end: the first room and, through the opening, the second, read
// back and compared with tests/golden/demo_sectors.ppm; the door in the
// opening is sent its open message first and swings open, and the grassy
// landscape mound is drawn through its grid. The picture is within a few levels
// per channel. QUORLANE_WRITE_GOLDEN=1 writes the golden image instead.
#include "core/frametime.h"
#include "game/frame.h"
#include "render/camera.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/render/gltest.h"
#include "world/door.h"
#include "world/flare.h"
#include "world/landscape.h"
#include "world/level.h"
#include "world/object.h"
#include "world/sector.h"

namespace {

constexpr i32 kW = 640, kH = 480;

struct StoredCamera {
  Vec3 position;
  u32 angles[3];
};

}  // namespace

TEST(DemoSectorPicture, BothRoomsShowThroughThePortal) {
  TempDir dir;
  ASSERT_TRUE(DemoData_WriteLevel(dir.Path()));
  ASSERT_TRUE(DemoData_WriteSectorLevel(dir.Path()));
  GLTestScreen screen;
  ASSERT_TRUE(screen.Start(kW, kH));
  G_LevelNum = 1;
  G_LevelPartNum = 2;
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  ASSERT_EQ(gLevelLoaded, 1);
  ASSERT_EQ(gSectorLevel, 1);
  ASSERT_EQ(gSectors.count, 2);

  // The door in the opening swings into the second room when told to open.
  LevelObject* door = Level_FindObject("Door1");
  ASSERT_NE(door, nullptr);
  ASSERT_EQ(Object_Message(door, ObjMsg_DoorGetState, 0, 0), u32(kDoorClosed));
  Object_Message(door, ObjMsg_DoorOpen, 0, 0);
  G_TimePast = 0.1f;
  for (i32 i = 0; i < 12; ++i) Objects_StepMotion();
  EXPECT_EQ(Object_Message(door, ObjMsg_DoorGetState, 0, 0), u32(kDoorOpen));
  EXPECT_NEAR(f32(door->rotation.yaw), -16384.0f, 8.0f);
  const LevelObject* mound = Level_FindObject("Mound1");
  ASSERT_NE(mound, nullptr);
  ASSERT_NE(Landscape_Grid(mound), nullptr);
  EXPECT_EQ(Landscape_Grid(mound)->cellsX, 6);
  gLandscapeFacesDrawn = 0;

  const StoredCamera* node = RecordArray_Get<StoredCamera>(&gLevelCameras, 0);
  ASSERT_NE(node, nullptr);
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
  // The first room holds the camera; the second is seen through the opening.
  ASSERT_EQ(gVisSectors.count, 2);
  const VisSector* through = RecordArray_Get<VisSector>(&gVisSectors, 1);
  EXPECT_EQ(through->sector, 1);
  EXPECT_EQ(through->from, 0);
  EXPECT_GT(gLandscapeFacesDrawn, 0u) << "the mound is drawn through its grid";
  std::vector<u16> px(size_t(kW * kH), 0);
  ASSERT_EQ(R_ReadScreen(0, 0, kW, kH, kW * 2, px.data()), 1);
  R_SwapBuffers();
  // The pool is a water surface and the sun, seen through the window, has faded in.
  const LevelObject* pool = Level_FindObject("Pool1");
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->renderType, kRenderWater);
  EXPECT_EQ(gFlareTextures, 1);
  EXPECT_EQ(gFlares[0].type, kFlareSun);
  EXPECT_EQ(gFlares[0].onScreen, 1);
  EXPECT_EQ(gFlares[0].fade, 1.0f);
  Level_Unload();

  // Closed rooms: no pixel of the black clear colour anywhere.
  i32 black = 0;
  for (u16 p : px) black += p == 0;
  EXPECT_EQ(black, 0);
  if (!GLTest_ExpectGolden("demo_sectors.ppm", px, kW, kH)) GTEST_SKIP() << "golden image written";
}
