// The heroine in the demo level, started as level start does it: she stands on the floor at the
// start location and stays there, slides along a wall and climbs the steps, driven
// only by her velocity as the player controller would set it.
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"
#include "world/movement.h"

#include <gtest/gtest.h>

namespace {

constexpr f32 kDt = 0.02f;
constexpr f32 kGravity = 1000.0f;  // the controller's 10.0 x 100 units/s^2
const Box kHeroineBox{{-15, -15, 0}, {15, 15, 120}};

class DemoWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Fixture_WriteDemoLevel(dir.Path(), 1, 1));
    ASSERT_TRUE(Fixture_WriteFile(dir.Path() + "/DATA/GROUPS/BONEMIRN.SKG", DemoData_HeroineGroup()));
    RecBackend_Install();  // level start draws its loading frame
    G_LevelNum = G_LevelPartNum = 1;
    gLevelJumpRequest = gLevelEndRequest = 1;
    Level_Advance();
    ASSERT_EQ(gLevelLoaded, 1);
    ASSERT_EQ(gSectorLevel, 0);
    ASSERT_NE(gMainActor, nullptr);
    G_TimePast = kDt;
    G_TickPast = 20;
    her = gMainActor;
    // Her spawn put her at the start location; the box is the one her frames
    // would give.
    her->box = kHeroineBox;
  }
  void TearDown() override { Level_Unload(); }

  // One frame: the controller's gravity and walking velocity, then the step.
  void Frame(f32 vx, f32 vy) {
    her->velocity.x = vx;
    her->velocity.y = vy;
    her->velocity.z = gGroundFace ? -1.0f : her->velocity.z - kGravity * kDt;
    MainActor_Physics();
  }

  TempDir dir;
  const Vec3 start{2000, 2000, 0};  // the demo level's start location
  ActorRecord* her = nullptr;
};

constexpr f32 kStepX = kDemoStepX, kStepDepth = kDemoStepDepth, kStepRise = kDemoStepRise;
constexpr f32 kStepY0 = kDemoStepY0, kStepY1 = kDemoStepY1;
constexpr i32 kSteps = kDemoStepCount;

}  // namespace

TEST_F(DemoWalk, StartsOnTheFloorAtTheStartLocationAndStaysThere) {
  EXPECT_FLOAT_EQ(her->position.x, start.x);
  EXPECT_FLOAT_EQ(her->position.y, start.y);
  EXPECT_FLOAT_EQ(her->position.z, start.z);
  Frame(0, 0);
  ASSERT_NE(gGroundFace, 0u);
  EXPECT_FLOAT_EQ(her->position.z, 0);
  for (i32 i = 0; i < 500; ++i) {
    Frame(0, 0);
    ASSERT_FLOAT_EQ(her->position.z, 0) << "frame " << i;
    ASSERT_NE(gGroundFace, 0u) << "frame " << i;
    ASSERT_EQ(her->velocity.z, 0);
  }
  EXPECT_FLOAT_EQ(her->position.x, start.x);
  EXPECT_FLOAT_EQ(her->position.y, start.y);
}

TEST_F(DemoWalk, SlidesAlongAWall) {
  for (i32 i = 0; i < 100; ++i) Frame(0, 0);
  // Into the wall at y = 0, then along it while still pressing into it.
  for (i32 i = 0; i < 250; ++i) Frame(0, -500);
  EXPECT_GE(her->position.y, 15);
  EXPECT_LE(her->position.y, 15 + 2.5f);
  f32 x0 = her->position.x;
  for (i32 i = 0; i < 100; ++i) {
    Frame(500, -50);
    ASSERT_GE(her->position.y, 15) << "through the wall at frame " << i;
    ASSERT_FLOAT_EQ(her->position.z, 0);
  }
  EXPECT_NEAR(her->position.x, x0 + 100 * 500 * kDt, 1);
}

TEST_F(DemoWalk, ClimbsTheSteps) {
  for (i32 i = 0; i < 100; ++i) Frame(0, 0);
  // To the foot of the stairs, then up them along +x.
  her->position.y = (kStepY0 + kStepY1) / 2;
  her->position.x = kStepX - 200;
  f32 lastZ = her->position.z;
  for (i32 i = 0; i < 60; ++i) {
    Frame(500, 0);
    ASSERT_GE(her->position.z, lastZ) << "frame " << i;
    lastZ = her->position.z;
  }
  EXPECT_GT(her->position.x, kStepX + kSteps * kStepDepth);
  EXPECT_FLOAT_EQ(her->position.z, kSteps * kStepRise);
  EXPECT_NE(gGroundFace, 0u);
}

TEST_F(DemoWalk, StepsAreWallsWhenWalkingTooSlowly) {
  for (i32 i = 0; i < 100; ++i) Frame(0, 0);
  her->position = {kStepX - 30, (kStepY0 + kStepY1) / 2, 0};
  // 5 units a frame: the 8-unit rise is not below the move.
  for (i32 i = 0; i < 60; ++i) Frame(250, 0);
  EXPECT_FLOAT_EQ(her->position.z, 0);
  EXPECT_LE(her->position.x + 15, kStepX + 0.01f);
}
