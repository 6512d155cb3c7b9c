// The heroine's movement and collision on sector levels, on small levels
// built from .NOS fixtures.
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/sector_fixture.h"
#include "world/contacts.h"
#include "world/level.h"
#include "world/movement.h"
#include "world/landscape.h"
#include "world/object.h"
#include "world/objectfaces.h"
#include "world/physics.h"
#include "world/sector.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A power of two, so speeds turn into exact steps: 640 units per second moves her 10 units.
constexpr f32 kDt = 1.0f / 64.0f;
const Box kHeroineBox{{-15, -15, 0}, {15, 15, 120}};
// The lowest finite f32 value: a water level below every height she can have, so she starts out
// dry.
constexpr f32 kDry = -3.4028235e38f;

std::vector<u32> gTouches;
u32 gTouchAnswer = 0;
// Records touches alone but gives the same answer to every message. A test sets gTouchAnswer
// before the move to choose how the object reacts.
u32 RecordingHandler(LevelObject* o, u32 message, i32, u32) {
  if (message == ObjMsg_Touch) gTouches.push_back(Space_AddrOf(o));
  return gTouchAnswer;
}

class MoveSectors : public ::testing::Test {
 protected:
  void SetUp() override {
    TestActors_Reset();
    G_TimePast = kDt;
    G_TickPast = 16;
    gStandOnActor = nullptr;
    gGroundFace = gStandOnObject = 0;
    gTouches.clear();
    gTouchAnswer = 0;
    // The contact list is shared by the tests and set up once; after that it is only emptied, and
    // TearDown leaves it in place.
    if (!gContacts.data) RecordArray_Init(&gContacts, sizeof(ContactRecord), 20, 10);
    gContacts.count = 0;
  }
  void TearDown() override { SectorFixture_Free(); }
  ActorRecord* Heroine(const Vec3& pos, const Vec3& vel) {
    ActorRecord* her = TestActors_AddHeroine(pos, kHeroineBox);
    her->velocity = vel;
    MainActor_GetControl()->waterLevel = kDry;
    return her;
  }
  static u32 Addr(const char* name) { return Space_AddrOf(Level_FindObject(name)); }
  // Counts this object's contacts that carry the ignored flag. Compared with gContacts.count, it
  // tells whether the whole list was ignored.
  static i32 Ignored(u32 object) {
    i32 n = 0;
    for (i32 i = 0; i < gContacts.count; ++i) {
      const ContactRecord* r = RecordArray_Get<ContactRecord>(&gContacts, i);
      n += r->object == object && (r->flags & kContactIgnored);
    }
    return n;
  }
};

// The box room with a ramp of normal z 0.8 rising along +x from x 200.
NosFixture RampRoom() {
  NosFixture level = Fixture_NosBoxRoom();
  NosFixtureObject ramp;
  ramp.name = "Ramp1";
  ramp.position = {200, 200, 0};
  // Corners are relative to the object's position. The ramp rises 150 over 200, a slope length of
  // 250, so its normal z is 200 / 250 = 0.8.
  Fixture_NosQuad(&ramp, {0, -100, 0}, {200, -100, 150}, {200, 100, 150}, {0, 100, 0}, 0, {1, 1, 1, 1});
  level.objects.push_back(ramp);
  return level;
}

}  // namespace

TEST_F(MoveSectors, LandsOnTheRoomFloorKeepingHerVerticalSpeed) {
  ASSERT_TRUE(SectorFixture_Load(Fixture_NosBoxRoom()));
  Level_FindObject("Sector1")->handler = ObjectHandler_Register(RecordingHandler);
  // The step takes her 3 units down, from 1 to -2, and the floor puts her back at 0. Her speed
  // stays at -192, whereas a landing on a mesh level sets it to 0.
  ActorRecord* her = Heroine({200, 200, 1}, {0, 0, -192});
  EXPECT_EQ(MainActor_MoveSectors(her), 1);
  EXPECT_FLOAT_EQ(her->position.z, 0.0f);
  EXPECT_FLOAT_EQ(her->velocity.z, -192.0f);
  // On a sector level the ground face holds a marker instead of a face address; the object she
  // stands on is kept in gStandOnObject.
  EXPECT_EQ(gGroundFace, kGroundOnObject);
  EXPECT_EQ(gStandOnObject, Addr("Sector1"));
  EXPECT_FALSE(gTouches.empty());
  EXPECT_GT(gContacts.count, 0);
  const ContactRecord* r = RecordArray_Get<ContactRecord>(&gContacts, 0);
  EXPECT_EQ(r->triangleCount, 3);
  EXPECT_EQ(r->object, Addr("Sector1"));
}

// A two-sided landscape part met from below is turned toward her old
// position, as every two-sided face is: jumping up into it she meets a
// ceiling; a one-sided one lets her through.
TEST_F(MoveSectors, TwoSidedLandscapePartsAreTurnedTowardHer) {
  for (bool twoSided : {false, true}) {
    SCOPED_TRACE(twoSided);
    NosFixture level = Fixture_NosBoxRoom();
    OffTexture grass = Fixture_OffTexture("GRASS", 8, 8, 0x40, 0xA0, 0x40);
    // Two-sidedness comes from the texture's format word, so the object and its geometry are the
    // same in both rounds.
    if (twoSided) grass.formatWord = 1u << 25 | 1u << 29;
    level.textures.push_back(grass);
    NosFixtureObject ground;
    ground.name = "Ground";
    ground.props = "LANDSCAPE";
    ground.position = {100, 100, 0};
    Fixture_NosGround(&ground, 4, 4, 100, 100, 200, {u32(level.textures.size() - 1)}, {1, 1, 1, 1});
    level.objects.push_back(ground);
    ASSERT_TRUE(SectorFixture_Load(level));
    // The props are still plain text after loading. This call has to come before the move for the
    // part to count as landscape.
    Objects_ParseProps();
    ASSERT_TRUE(Object_IsLandscape(Level_FindObject("Ground")));
    // Her head goes from 190 to 210, through the ground at 200. As a ceiling it sets her feet at
    // 200 - 120 = 80 and turns her speed to half, downwards; otherwise she ends at 70 + 20 = 90.
    ActorRecord* her = Heroine({300, 300, 70}, {0, 0, 1280});  // 20 units up this step
    EXPECT_EQ(MainActor_MoveSectors(her), 1);
    if (twoSided) {
      EXPECT_FLOAT_EQ(her->position.z, 200.0f - 120.0f) << "under the ceiling";
      EXPECT_FLOAT_EQ(her->velocity.z, -640.0f);
    } else {
      EXPECT_FLOAT_EQ(her->position.z, 90.0f);
      EXPECT_FLOAT_EQ(her->velocity.z, 1280.0f);
    }
    // Both are freed here because the next round loads a new level within the same test.
    LandscapeBatches_Free();
    SectorFixture_Free();
  }
}

TEST_F(MoveSectors, WalkingIntoWaterSetsItsLevelThenEnteredWater) {
  ASSERT_TRUE(SectorFixture_Load(Fixture_NosTwoRooms()));
  LevelObject* water = Level_FindObject("Water1");
  water->handler = Water_HandlerId();
  gSectorLevel = 1;
  // She drops 10 units, from 25 to 15, across the surface at 20. The contacts with the water are
  // marked ignored, so they report the crossing without holding her up.
  ActorRecord* her = Heroine({1300, 200, 25}, {0, 0, -640});
  MainActor_Physics();
  EXPECT_FLOAT_EQ(MainActor_GetControl()->waterLevel, 20.0f);
  EXPECT_FLOAT_EQ(her->position.z, 15.0f);  // through the surface
  EXPECT_EQ(MainActor_GetControl()->waterEntered, 1u);
  EXPECT_GT(Ignored(Space_AddrOf(water)), 0);
}

TEST_F(MoveSectors, ATouchAnsweredWith2LeavesTheObjectNotSolidForTheStep) {
  ASSERT_TRUE(SectorFixture_Load(Fixture_NosBoxRoom()));
  LevelObject* room = Level_FindObject("Sector1");
  room->handler = ObjectHandler_Register(RecordingHandler);
  // An answer of 2 makes her pass through the object for this step: she falls from 5 to -5, and
  // the room's contacts are all marked ignored. One touch is sent however many contacts there are.
  gTouchAnswer = 2;
  ActorRecord* her = Heroine({200, 200, 5}, {0, 0, -640});
  MainActor_MoveSectors(her);
  EXPECT_FLOAT_EQ(her->position.z, -5.0f);  // falls through her ground
  EXPECT_EQ(gTouches.size(), 1u);           // asked once in the step
  EXPECT_EQ(gStandOnObject, 0u);
  EXPECT_EQ(Ignored(Space_AddrOf(room)), gContacts.count);
}

TEST_F(MoveSectors, ASlopeOf08MetHeadOnIsAFloorHere) {
  // On mesh levels it is a wall (floors there start at 0.9).
  ASSERT_TRUE(SectorFixture_Load(RampRoom()));
  // After 10 units her front edge is at x 225, 25 units up the ramp. At 0.75 per unit that is a
  // height of 18.75, where she is set down.
  ActorRecord* her = Heroine({200, 200, 0}, {640, 0, 0});
  MainActor_MoveSectors(her);
  EXPECT_FLOAT_EQ(her->position.x, 210.0f);
  EXPECT_NEAR(her->position.z, 18.75f, 1e-3f);
  EXPECT_EQ(gStandOnObject, Addr("Ramp1"));
}

TEST_F(MoveSectors, WallsPushHerBackAndNoSectorMeansNoCollision) {
  ASSERT_TRUE(SectorFixture_Load(Fixture_NosBoxRoom()));
  // Into the pillar's -x side at x 450.
  ActorRecord* her = Heroine({430, 500, 0}, {640, 0, 0});
  // Her front would reach 455, 5 units inside the pillar, so she has to be pushed back until her
  // box is clear of it.
  MainActor_MoveSectors(her);
  EXPECT_LT(her->position.x + 15, 450.5f);
  EXPECT_FLOAT_EQ(her->position.z, 0.0f);
  // Kept for comparison: a move outside the sectors neither empties nor refills the contact list,
  // so these contacts are still from the move before.
  const i32 kept = gContacts.count;
  // Far outside every sector she moves by her step; the list stays.
  ActorRecord* out = Heroine({5000, 5000, 0}, {640, 0, -640});
  MainActor_MoveSectors(out);
  EXPECT_FLOAT_EQ(out->position.x, 5010.0f);
  EXPECT_FLOAT_EQ(out->position.z, -10.0f);
  EXPECT_EQ(gContacts.count, kept);
}
