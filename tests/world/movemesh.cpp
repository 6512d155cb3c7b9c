// The heroine's movement and collision on a mesh level, on small levels
// built in memory.
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "tests/fixtures/memory_level.h"
#include "tests/support/actor_fixture.h"
#include "world/levelmesh.h"
#include "world/movement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// 1/64 s keeps every step exact in floats.
constexpr f32 kDt = 1.0f / 64.0f;
const Box kHeroineBox{{-15, -15, 0}, {15, 15, 120}};

class MoveMesh : public ::testing::Test {
 protected:
  void SetUp() override {
    TestActors_Reset();
    G_TimePast = kDt;
    G_TickPast = 16;
    gStandOnActor = nullptr;
    gGroundFace = 0;
  }
  void TearDown() override { MemoryLevel_Free(); }

  ActorRecord* Heroine(const Vec3& pos, const Vec3& vel, const Box& box = kHeroineBox) {
    ActorRecord* her = TestActors_AddHeroine(pos, box);
    her->velocity = vel;
    return her;
  }
  static LevelFace* Face(u32 i) { return LevelMesh_Faces() + i; }
  static u32 FaceAddr(u32 i) { return Space_AddrOf(Face(i)); }
  static i32 Hits() { return i32(TestActors_Sent(ActorMsg_Hit).size()); }
};

// A plane through the origin rising along +x with the given normal z.
void Slope(std::vector<MemoryTri>* tris, f32 normalZ) {
  f32 tanA = std::sqrt(1 - normalZ * normalZ) / normalZ;
  f32 h = 200 * tanA;
  tris->push_back({{-200, -200, -h}, {200, -200, h}, {200, 200, h}});
  tris->push_back({{-200, -200, -h}, {200, 200, h}, {-200, 200, -h}});
}

}  // namespace

TEST_F(MoveMesh, StandingOnFlatGroundSettlesInTheFirstPass) {
  std::vector<MemoryTri> tris;
  MemoryLevel_Floor(&tris, -500, -500, 500, 500, 0, kFaceHarmful);
  MemoryLevel_Build(tris);
  ActorRecord* her = Heroine({0, 0, 0}, {0, 0, -64});
  EXPECT_EQ(MainActor_MoveMesh(her), 1);
  EXPECT_FLOAT_EQ(her->position.z, 0);
  EXPECT_EQ(her->velocity.z, 0);
  EXPECT_TRUE(gGroundFace == FaceAddr(0) || gGroundFace == FaceAddr(1));
  // Set on the floor in pass 1, nothing met in pass 2: the harmful floor hits once.
  EXPECT_EQ(Hits(), 1);
  EXPECT_TRUE(Face(0)->flags & kFaceTouched || Face(1)->flags & kFaceTouched);
}

TEST_F(MoveMesh, FallingOntoFloorsAndSlopes) {
  struct Case {
    f32 normalZ;
    f32 startZ;
    bool lands;
  } cases[] = {
      {1.0f, 1, true},     // flat: lands at 0
      {0.75f, 14, true},   // walkable: the rise is negative, she lands
      {0.65f, 18, false},  // too steep: pushed off horizontally
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.normalZ);
    SetUp();
    std::vector<MemoryTri> tris;
    Slope(&tris, c.normalZ);
    MemoryLevel_Build(tris);
    ActorRecord* her = Heroine({0, 0, c.startZ}, {0, 0, -128});
    MainActor_MoveMesh(her);
    if (c.lands) {
      // On the highest point of the slope inside her box.
      f32 top = 15 * std::sqrt(1 - c.normalZ * c.normalZ) / c.normalZ;
      EXPECT_NEAR(her->position.z, top, 0.01f);
      EXPECT_EQ(her->velocity.z, 0);
      EXPECT_NE(gGroundFace, 0u);
      EXPECT_EQ(her->position.x, 0);
    } else {
      EXPECT_FLOAT_EQ(her->position.x, -2.0f);  // one push toward the downhill side clears it
      EXPECT_EQ(her->velocity.z, -128);
      EXPECT_EQ(gGroundFace, 0u);
    }
    MemoryLevel_Free();
  }
}

TEST_F(MoveMesh, LedgeIsClimbedOnlyWhenLowerThanTheMove) {
  // Walking at 640 u/s moves her 10 units: a ledge of 10 or more is a wall.
  struct Case {
    f32 height;
    bool climbs;
  } cases[] = {{8, true}, {9.9f, true}, {10, false}, {12, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    SetUp();
    std::vector<MemoryTri> tris;
    MemoryLevel_Floor(&tris, -500, -500, 30, 500, 0);
    MemoryLevel_WallX(&tris, 30, -500, 500, 0, c.height, true);
    MemoryLevel_Floor(&tris, 30, -500, 500, 500, c.height);
    MemoryLevel_Build(tris);
    ActorRecord* her = Heroine({10, 0, 0}, {640, 0, 0});
    MainActor_MoveMesh(her);
    if (c.climbs) {
      EXPECT_FLOAT_EQ(her->position.z, c.height);
      EXPECT_FLOAT_EQ(her->position.x, 20);
    } else {
      EXPECT_FLOAT_EQ(her->position.z, 0);
      EXPECT_LE(her->position.x + 15, 30);  // pushed back out of the ledge's side
    }
    MemoryLevel_Free();
  }
}

TEST_F(MoveMesh, HighRampIsAFloorFromNormalZ09) {
  // A ramp rising faster than her move: the floor branch lifts her onto a
  // ramp of normal z 0.9 or more, and pushes her off a steeper one.
  struct Case {
    f32 normalZ;
    bool floor;
  } cases[] = {{0.95f, true}, {0.9f, true}, {0.85f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.normalZ);
    SetUp();
    f32 tanA = std::sqrt(1 - c.normalZ * c.normalZ) / c.normalZ;
    std::vector<MemoryTri> tris;
    MemoryLevel_Floor(&tris, -500, -500, 20, 500, 0);
    tris.push_back({{20, -500, 0}, {500, -500, 480 * tanA}, {500, 500, 480 * tanA}});
    tris.push_back({{20, -500, 0}, {500, 500, 480 * tanA}, {20, 500, 0}});
    MemoryLevel_Build(tris);
    ActorRecord* her = Heroine({14, 0, 0}, {64, 0, 0});  // 1 unit this step
    MainActor_MoveMesh(her);
    if (c.floor) {
      EXPECT_NEAR(her->position.z, 10 * tanA, 0.01f);
      EXPECT_FLOAT_EQ(her->position.x, 15);
      EXPECT_TRUE(gGroundFace == FaceAddr(2) || gGroundFace == FaceAddr(3));
    } else {
      EXPECT_FLOAT_EQ(her->position.z, 0);
      EXPECT_LE(her->position.x, 5);  // pushed back until the ramp only touches her box
    }
    MemoryLevel_Free();
  }
}

TEST_F(MoveMesh, CeilingPutsHerBelowAndHalvesTheSpeedDownwards) {
  std::vector<MemoryTri> tris;
  MemoryLevel_Ceiling(&tris, -500, -500, 500, 500, 125);
  MemoryLevel_Build(tris);
  ActorRecord* her = Heroine({0, 0, 0}, {0, 0, 640});
  MainActor_MoveMesh(her);
  EXPECT_FLOAT_EQ(her->position.z, 5);
  EXPECT_FLOAT_EQ(her->velocity.z, -320);
}

TEST_F(MoveMesh, WallPushIsAFifthOfTheMoveAndAtLeastTwo) {
  struct Case {
    f32 speed;  // into the wall along +x
    f32 push;
  } cases[] = {{0, 2}, {320, 2}, {1280, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    SetUp();
    std::vector<MemoryTri> tris;
    MemoryLevel_WallX(&tris, 30, -500, 500, -500, 500, true);
    MemoryLevel_Build(tris);
    // Her front reaches 1 unit past the wall after the move.
    f32 move = c.speed * kDt;
    ActorRecord* her = Heroine({16 - move, 0, 0}, {c.speed, 0, 0});
    MainActor_MoveMesh(her);
    EXPECT_FLOAT_EQ(her->position.x, 16 - c.push);
    MemoryLevel_Free();
  }
}

TEST_F(MoveMesh, HarmfulFaceHitsInEveryPassItIsChosen) {
  std::vector<MemoryTri> tris;
  MemoryLevel_Floor(&tris, -500, -500, 500, 500, 0);
  MemoryLevel_WallX(&tris, 30, -500, 500, 0, 300, true);
  for (i32 i = 2; i < 4; ++i) tris[size_t(i)].flags = kFaceHarmful;
  MemoryLevel_Build(tris);
  // Standing still 5 units into the wall: three pushes of 2 clear it.
  ActorRecord* her = Heroine({20, 0, 0}, {0, 0, 0});
  MainActor_MoveMesh(her);
  EXPECT_FLOAT_EQ(her->position.x, 14);
  EXPECT_EQ(Hits(), 3);
  for (const RecordedMessage& m : TestActors_Recorder().log) {
    EXPECT_EQ(m.record, her);
    EXPECT_EQ(m.a, 0u);
    EXPECT_EQ(m.b, 0u);
  }
}

TEST_F(MoveMesh, NoCollisionAndDegenerateFacesAreIgnored) {
  std::vector<MemoryTri> tris;
  MemoryLevel_Floor(&tris, -500, -500, 500, 500, 0, kFaceNoCollide);
  tris.push_back({{-10, 0, 5}, {10, 0, 5}, {0, 0, 5}});   // zero area
  tris.push_back({{0, 0, 5}, {0, 0, 5}, {0, 0, 5}});      // a point
  MemoryLevel_Build(tris);
  ActorRecord* her = Heroine({0, 0, 10}, {0, 0, -640});
  MainActor_MoveMesh(her);
  EXPECT_FLOAT_EQ(her->position.z, 0);  // fell the full 10 units
  EXPECT_TRUE(std::isfinite(her->position.x) && std::isfinite(her->position.y));
  EXPECT_EQ(gGroundFace, 0u);
}

TEST_F(MoveMesh, BrokenCellListsAndFaceIndicesAreSkipped) {
  std::vector<MemoryTri> tris;
  MemoryLevel_Floor(&tris, -500, -500, 500, 500, 0);
  MemoryLevel_Build(tris);
  LevelCell* cell = LevelCells_At(0);
  ASSERT_NE(cell, nullptr);
  cell->faces.at(0)[0] = 1000;                // no such face
  LevelMesh_Faces()[1].vertex[2] = 60000;     // no such vertex
  ActorRecord* her = Heroine({0, 0, 10}, {0, 0, -640});
  MainActor_MoveMesh(her);
  EXPECT_FLOAT_EQ(her->position.z, 0);
  cell->faceCount = 1 << 28;                  // more than the list holds
  her->position = {0, 0, 10};
  MainActor_MoveMesh(her);
  EXPECT_FLOAT_EQ(her->position.z, 0);
  // x 4 wraps to 4 bytes in 32 bits: the list is skipped, not read 2^30 words.
  for (i32 count : {0x40000001, 0x40000002, -1}) {
    SCOPED_TRACE(count);
    cell->faceCount = count;
    her->position = {0, 0, 10};
    MainActor_MoveMesh(her);
    PtrList_Free(&gVisibleCells);
    PtrList_Init(&gVisibleCells, 4, 4);
    PtrList_Append(&gVisibleCells, Space_AddrOf(cell));
    const f32 s[3] = {0, 0, 50}, e[3] = {0, 0, -50};
    f32 hit[3], dist = 0;
    LevelMesh_Trace(s, e, hit, &dist);
    PtrList_Free(&gVisibleCells);
  }
}

TEST_F(MoveMesh, BoxTurnsWithHerYaw) {
  ActorRecord* her = Heroine({0, 0, 0}, {0, 0, 0}, {{-10, -30, 0}, {10, 30, 100}});
  her->rotation.yaw = 16384;
  MemoryLevel_Build({});
  MainActor_MoveMesh(her);
  const MainActorControl* ctl = MainActor_GetControl();
  EXPECT_NEAR(ctl->box.min.x, -30, 1e-3);
  EXPECT_NEAR(ctl->box.max.y, 10, 1e-3);
  EXPECT_NEAR(ctl->boxPlanes[2].normal.y, 1, 1e-6);  // +x of her box now faces +y
  EXPECT_EQ(ctl->moveBox.max.y, 30);
}

TEST(AngleTurnToward, Table) {
  struct Case {
    i32 target, current, maxLag;
    f32 timePast, rate;
    i32 expect;
  } cases[] = {
      {100, 100, 0, 1, 1000, 100},            // equal: unchanged
      {100, 65500, 1000, 0.1f, 1000, 64},     // wraps upward through 0
      {100, 65500, 1000, 1, 1000, 100},       // never past the target
      {5000, 0, 1000, 0.0001f, 1000, 4000},   // step 0: within maxLag only
      {0, 5000, 1000, 0.0001f, 1000, 1000},   // the same downward
      {1000, 3000, 5000, 0.5f, 1000, 2500},   // plain downward step
      {0x10064, 100, 10, 1, 1, 100},          // same low bits, other high bits
  };
  for (const Case& c : cases) {
    G_TimePast = c.timePast;
    EXPECT_EQ(Angle_TurnToward(c.target, c.current, c.maxLag, c.rate), c.expect)
        << c.target << " " << c.current;
  }
}

TEST_F(MoveMesh, RandomTriangleSoupKeepsHerFinite) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<f32> d(-300, 300);
  std::vector<MemoryTri> tris;
  for (i32 i = 0; i < 400; ++i) {
    Vec3 a{d(rng), d(rng), d(rng) * 0.3f};
    Vec3 b = i % 7 == 0 ? a : Vec3{a.x + d(rng) * 0.2f, a.y + d(rng) * 0.2f, a.z + d(rng) * 0.2f};
    Vec3 c{a.x + d(rng) * 0.2f, a.y + d(rng) * 0.2f, a.z + d(rng) * 0.2f};
    tris.push_back({a, b, c, u16(i % 11 == 0 ? kFaceHarmful : 0)});
  }
  ASSERT_TRUE(MemoryLevel_Build(tris, 150));
  ActorRecord* her = Heroine({0, 0, 0}, {0, 0, 0});
  std::uniform_real_distribution<f32> v(-2000, 2000);
  for (i32 step = 0; step < 300; ++step) {
    her->velocity = {v(rng), v(rng), v(rng)};
    her->rotation.yaw = i32(rng() & 0xFFFF);
    MainActor_MoveMesh(her);
    ASSERT_TRUE(std::isfinite(her->position.x) && std::isfinite(her->position.y) && std::isfinite(her->position.z))
        << step;
    ASSERT_TRUE(std::isfinite(her->velocity.z));
    if (std::fabs(her->position.x) > 400 || std::fabs(her->position.y) > 400) her->position = {0, 0, 0};
  }
}
