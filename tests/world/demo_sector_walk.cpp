// The heroine in the demo's sector part (level 1 part 2), started as level
// start does it and driven only by her velocity as the player controller
// would set it: the door closes the opening until it is opened; then she
// walks through the opening into the second room and climbs onto the step
// there. Traces meet the landscape mound through its cells.
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/recording_backend.h"
#include "world/door.h"
#include "world/level.h"
#include "world/movement.h"
#include "world/object.h"
#include "world/sector.h"
#include "world/trace.h"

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
  // Her spawn put her at the part's start location.
  ASSERT_FLOAT_EQ(her->position.x, 400.0f);
  ASSERT_FLOAT_EQ(her->position.y, 1000.0f);
  ASSERT_FLOAT_EQ(her->position.z, 0.0f);
  her->box = kHeroineBox;
  auto frame = [&](f32 vx, f32 vy) {
    her->velocity.x = vx;
    her->velocity.y = vy;
    her->velocity.z = gGroundFace ? -1.0f : her->velocity.z - kGravity * kDt;
    MainActor_Physics();
  };
  for (i32 i = 0; i < 100; ++i) frame(0, 0);
  ASSERT_FLOAT_EQ(her->position.z, 0.0f);
  ASSERT_EQ(gStandOnObject, Space_AddrOf(Level_FindObject("Sector1")));

  // The closed door stops her in the opening (x 2000, y 700..1300).
  for (i32 i = 0; i < 200; ++i) frame(500, 0);
  EXPECT_LT(her->position.x, 2000.0f);
  LevelObject* door = Level_FindObject("Door1");
  ASSERT_NE(door, nullptr);
  Object_Message(door, ObjMsg_DoorOpen, 0, 0);
  for (i32 i = 0; i < 100; ++i) Objects_StepMotion(), frame(0, 0);
  ASSERT_EQ(Object_Message(door, ObjMsg_DoorGetState, 0, 0), u32(kDoorOpen));

  // Along +x through the opening into the second room, short of the mound.
  for (i32 i = 0; i < 100 && her->position.x < 2100; ++i) {
    frame(500, 0);
    ASSERT_FLOAT_EQ(her->position.z, 0.0f) << "frame " << i;
  }
  EXPECT_GE(her->position.x, 2100.0f);
  EXPECT_FLOAT_EQ(her->position.y, 1000.0f);
  EXPECT_EQ(gStandOnObject, Space_AddrOf(Level_FindObject("Sector2")));
  // Along +y beside the step, then onto it along +x.
  for (i32 i = 0; i < 200 && her->position.y < 1700; ++i) frame(0, 500);
  for (i32 i = 0; i < 100 && her->position.x < 2300; ++i) frame(500, 0);
  for (i32 i = 0; i < 10; ++i) frame(0, 0);
  EXPECT_GT(her->position.x, kDemoSectorStepX0);
  EXPECT_FLOAT_EQ(her->position.z, kDemoSectorStepRise);
  EXPECT_EQ(gStandOnObject, Space_AddrOf(Level_FindObject("Step1")));
  EXPECT_EQ(gGroundFace, kGroundOnObject);

  // The mound's top (x 2500, y 1100, 132 high) through its grid cells.
  const u32 mound = Space_AddrOf(Level_FindObject("Mound1"));
  const Vec3 above{2500, 1100, 500}, below{2500, 1100, -100};
  Vec3 hit;
  f32 d = 0;
  u32 object = 0;
  ASSERT_EQ(Objects_Trace(&above, &below, &hit, &d, &object), 1);
  EXPECT_EQ(object, mound);
  EXPECT_NEAR(d, 500.0f - 132.0f, 0.5f);
  EXPECT_GT(Space_Ptr<Vec3>(TRACE_Normal)->z, 0.9f);
  const u32 qa = Space_Alloc(sizeof(TraceQuery));
  TraceQuery* q = Space_Ptr<TraceQuery>(qa);
  q->start = above, q->dir = {0, 0, -1}, q->maxLength = 1000;
  ASSERT_EQ(Objects_TraceDirection(q), 1);
  EXPECT_EQ(q->hitObject, mound);
  EXPECT_NEAR(q->hitPoint.z, 132.0f, 0.5f);
  EXPECT_EQ(TRACE_Normal, Space_AddrOf(&q->hitNormal));
  Space_Free(qa);
  Level_Unload();
}
