// The heroine in the demo's sector part (level 1 part 2), started as level
// start does it and driven only by her velocity as the player controller
// would set it: she walks through the opening into the second room and
// climbs onto the step there.
#include "actors/mainactor.h"
#include "game/mainloop.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"
#include "world/movement.h"
#include "world/object.h"
#include "world/sector.h"

#include <gtest/gtest.h>

namespace {

constexpr f32 kDt = 0.02f;
constexpr f32 kGravity = 1000.0f;
const Box kHeroineBox{{-15, -15, 0}, {15, 15, 120}};

}  // namespace

TEST(DemoSectorWalk, ThroughTheOpeningAndOntoTheStep) {
  TempDir dir;
  ASSERT_TRUE(DemoData_WriteLevel(dir.Path()));
  ASSERT_TRUE(DemoData_WriteSectorLevel(dir.Path()));
  RecBackend_Install();
  G_LevelNum = 1;
  G_LevelPartNum = 2;
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  ASSERT_EQ(gLevelLoaded, 1);
  ASSERT_EQ(gSectorLevel, 1);
  ASSERT_NE(gMainActor, nullptr);
  G_TimePast = kDt;
  G_TickPast = 20;
  ActorRecord* her = gMainActor;
  her->box = kHeroineBox;
  her->position = {gStartPos.x, gStartPos.y, gStartPos.z + 100};
  her->velocity = {};
  auto frame = [&](f32 vx, f32 vy) {
    her->velocity.x = vx;
    her->velocity.y = vy;
    her->velocity.z = gGroundFace ? -1.0f : her->velocity.z - kGravity * kDt;
    MainActor_Physics();
  };
  for (i32 i = 0; i < 100; ++i) frame(0, 0);
  ASSERT_FLOAT_EQ(her->position.z, 0.0f);
  ASSERT_EQ(gStandOnObject, Space_AddrOf(Level_FindObject("Sector1")));

  // Along +x through the opening at x 2000 (y 700..1300).
  const f32 stepX = (kDemoSectorStepX0 + kDemoSectorStepX1) / 2;
  for (i32 i = 0; i < 400 && her->position.x < stepX; ++i) {
    frame(500, 0);
    ASSERT_FLOAT_EQ(her->position.z, 0.0f) << "frame " << i;
  }
  EXPECT_GE(her->position.x, stepX);
  EXPECT_FLOAT_EQ(her->position.y, gStartPos.y);
  EXPECT_EQ(gStandOnObject, Space_AddrOf(Level_FindObject("Sector2")));

  // Then along +y onto the step.
  for (i32 i = 0; i < 200 && her->position.y < kDemoSectorStepY0 + 100; ++i) frame(0, 500);
  for (i32 i = 0; i < 10; ++i) frame(0, 0);
  EXPECT_GT(her->position.y, kDemoSectorStepY0);
  EXPECT_FLOAT_EQ(her->position.z, kDemoSectorStepRise);
  EXPECT_EQ(gStandOnObject, Space_AddrOf(Level_FindObject("Step1")));
  EXPECT_EQ(gGroundFace, kGroundOnObject);
  Level_Unload();
}
