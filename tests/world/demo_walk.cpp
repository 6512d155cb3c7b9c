// The heroine in the demo level: she falls onto the floor at the start
// location and stays there, slides along a wall and climbs the steps, driven
// only by her velocity as the player controller would set it.
#include "actors/mainactor.h"
#include "core/mainloop.h"
#include "tests/fixtures/memory_level.h"
#include "tests/support/actor_fixture.h"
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
    TestActors_Reset();
    LoadDemoLevel();
    G_TimePast = kDt;
    G_TickPast = 20;
    gSectorLevel = 0;
    gStandOnActor = nullptr;
    her = TestActors_AddHeroine({start.x, start.y, start.z + 300}, kHeroineBox);
  }
  void TearDown() override { MemoryLevel_Free(); }

  void LoadDemoLevel();

  // One frame: the controller's gravity and walking velocity, then the step.
  void Frame(f32 vx, f32 vy) {
    her->velocity.x = vx;
    her->velocity.y = vy;
    her->velocity.z = gGroundFace ? -1.0f : her->velocity.z - kGravity * kDt;
    MainActor_Physics();
  }

  Vec3 start{2000, 2000, 0};
  ActorRecord* her = nullptr;
};

// Steps of the demo level: five of 8 units, 40 deep, rising along +x from
// x = 2600 between y = 600 and y = 1000, then a landing at z = 40.
constexpr f32 kStepX = 2600, kStepDepth = 40, kStepRise = 8, kStepY0 = 600, kStepY1 = 1000;
constexpr i32 kSteps = 5;

void DemoWalk::LoadDemoLevel() {
  const f32 s = 4000, h = 600;
  std::vector<MemoryTri> tris;
  MemoryLevel_Floor(&tris, 0, 0, s, s, 0);
  MemoryLevel_WallY(&tris, 0, 0, s, 0, h, false);
  MemoryLevel_WallX(&tris, s, 0, s, 0, h, true);
  MemoryLevel_WallY(&tris, s, 0, s, 0, h, true);
  MemoryLevel_WallX(&tris, 0, 0, s, 0, h, false);
  for (i32 i = 0; i < kSteps; ++i) {
    f32 x0 = kStepX + i * kStepDepth, z0 = i * kStepRise, z1 = z0 + kStepRise;
    MemoryLevel_WallX(&tris, x0, kStepY0, kStepY1, z0, z1, true);
    MemoryLevel_Floor(&tris, x0, kStepY0, x0 + kStepDepth, kStepY1, z1);
  }
  MemoryLevel_Floor(&tris, kStepX + kSteps * kStepDepth, kStepY0, kStepX + 1000, kStepY1, kSteps * kStepRise);
  ASSERT_TRUE(MemoryLevel_Build(tris));
}

}  // namespace

TEST_F(DemoWalk, FallsOntoTheFloorAndStaysThere) {
  i32 frame = 0;
  while (!gGroundFace && frame < 200) Frame(0, 0), ++frame;
  ASSERT_NE(gGroundFace, 0u) << "never landed";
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
