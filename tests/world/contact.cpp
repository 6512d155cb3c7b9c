// The heroine against the other actors: contact tests and the handlers'
// answers, with a recording handler on every actor.
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "tests/fixtures/memory_level.h"
#include "tests/support/actor_fixture.h"
#include "world/movement.h"

#include <gtest/gtest.h>

namespace {

// Speeds here are multiples of 64, so a step moves whole units: 128 moves her 2.
constexpr f32 kDt = 1.0f / 64.0f;
const Box kHeroineBox{{-15, -15, 0}, {15, 15, 120}};
const Box kCrateBox{{-30, -30, 0}, {30, 30, 50}};

class Contacts : public ::testing::Test {
 protected:
  void SetUp() override {
    TestActors_Reset();
    MemoryLevel_Build({});
    G_TimePast = kDt;
    G_TickPast = 16;
    gStandOnActor = nullptr;
    gMainActorContactDist = 20.0f;
  }
  void TearDown() override { MemoryLevel_Free(); }

  // Only contact messages get the chosen answer; others such as ActorMsg_StoodOn get 0. The answer
  // is captured by value because the recorder keeps the lambda after this returns.
  static void AnswerContacts(u32 answer) {
    TestActors_Recorder().answer = [answer](ActorRecord*, u32 message, u32) {
      return message == ActorMsg_Contact ? answer : 0u;
    };
  }
};

}  // namespace

TEST_F(Contacts, SideContactAnswers) {
  struct Case {
    u32 answer;
    f32 x, z;
    bool standsOn;
  } cases[] = {
      {0, 60, 0, false},     // ignored: passed through
      {1, 49.9f, 0, false},  // blocked: out to R + 0.1 from the face
      {2, 60, 50, true},     // stands on its top
      {3, 60, 50, false},    // lifted onto the top, not stood on
      {7, 49.9f, 0, false},  // any other answer blocks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    SetUp();
    ActorRecord* her = TestActors_AddHeroine({58, 0, 0}, kHeroineBox);
    // She moves 2 to x = 60, which is 10 from the crate's face at 100 - 30 = 70 and so inside the
    // radius of 20. Blocking puts her at 70 - 20.1 = 49.9.
    her->velocity = {128, 0, -64};
    ActorRecord* crate = TestActors_Add("CRATE", {100, 0, 0}, kCrateBox);
    AnswerContacts(c.answer);
    MainActor_MoveMesh(her);
    EXPECT_NEAR(her->position.x, c.x, 1e-4);
    // Rows at floor height keep the fall of 64/64 = 1 and end at -1; rows put on the top sit
    // exactly at 50.
    EXPECT_NEAR(her->position.z, c.z - (c.z == 0 ? 1 : 0), 1e-4);
    EXPECT_EQ(gStandOnActor, c.standsOn ? crate : nullptr);
    // Standing stops the fall; being lifted (answer 3) sets the height but leaves the speed.
    EXPECT_EQ(her->velocity.z, c.standsOn ? 0 : -64);
    std::vector<RecordedMessage> sent = TestActors_Sent(ActorMsg_Contact);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].a, u32(ContactSide_Side));
    EXPECT_EQ(sent[0].b, 0u);
  }
}

TEST_F(Contacts, StoodOnComesBeforeContactOnTheNextStep) {
  // One step takes her from 51 to 49, under the top at 50, and the answer puts her back on it.
  ActorRecord* her = TestActors_AddHeroine({100, 0, 51}, kHeroineBox);
  her->velocity = {0, 0, -128};
  ActorRecord* crate = TestActors_Add("CRATE", {100, 0, 0}, kCrateBox);
  AnswerContacts(ContactAnswer_StandOn);
  MainActor_MoveMesh(her);
  EXPECT_FLOAT_EQ(her->position.z, 50);
  EXPECT_EQ(gStandOnActor, crate);
  ASSERT_EQ(TestActors_Recorder().log.size(), 1u);
  EXPECT_EQ(TestActors_Recorder().log[0].a, u32(ContactSide_Above));

  TestActors_Recorder().log.clear();
  her->velocity = {0, 0, -128};
  MainActor_MoveMesh(her);
  const auto& log = TestActors_Recorder().log;
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].message, u32(ActorMsg_StoodOn));
  EXPECT_EQ(log[1].message, u32(ActorMsg_Contact));
  for (const RecordedMessage& m : log) {
    EXPECT_EQ(m.a, u32(ContactSide_Above));
    ASSERT_NE(m.b, 0u);  // her new position, readable in the space
    // The handlers see the height after the fall, 50 - 2 = 48; she is put back to 50 only once the
    // contact is answered.
    EXPECT_FLOAT_EQ(m.heroinePos.z, 48);
  }
  EXPECT_FLOAT_EQ(her->position.z, 50);
  EXPECT_EQ(gStandOnActor, crate);
}

TEST_F(Contacts, StoodOnActorNotMetAgainIsDropped) {
  ActorRecord* her = TestActors_AddHeroine({100, 0, 51}, kHeroineBox);
  her->velocity = {0, 0, -128};
  TestActors_Add("CRATE", {100, 0, 0}, kCrateBox);
  AnswerContacts(ContactAnswer_StandOn);
  MainActor_MoveMesh(her);
  her->position = {400, 0, 50};
  MainActor_MoveMesh(her);
  EXPECT_EQ(gStandOnActor, nullptr);
}

TEST_F(Contacts, UndersideWhileJumpingReversesTheSpeed) {
  // Rising 640/64 = 10 takes her feet to 35 and her top to 155, past the shelf's underside at 150.
  // She is set back to z = 30 and her speed is turned round, not cleared.
  ActorRecord* her = TestActors_AddHeroine({0, 0, 25}, kHeroineBox);
  her->velocity = {0, 0, 640};
  TestActors_Add("SHELF", {0, 0, 0}, {{-100, -100, 150}, {100, 100, 170}});
  AnswerContacts(ContactAnswer_Block);
  MainActor_MoveMesh(her);
  ASSERT_EQ(TestActors_Sent(ActorMsg_Contact).size(), 1u);
  EXPECT_EQ(TestActors_Sent(ActorMsg_Contact)[0].a, u32(ContactSide_Below));
  EXPECT_FLOAT_EQ(her->velocity.z, -640);
  EXPECT_FLOAT_EQ(her->position.z + 120, 150);  // her top at the box's lowest point
}

TEST_F(Contacts, WallFaceAtTheRadiusOrFarther) {
  // Her box (half 45) overlaps the crate's face in every case.
  struct Case {
    f32 radius, x;
    bool contact;
    f32 expectX;
  } cases[] = {
      {20, 50, false, 50},       // face exactly R from her axis
      {20, 45, false, 45},       // farther
      {20, 50.1f, true, 49.9f},  // closer: out to R + 0.1
      {50, 30, true, 19.9f},     // level 9 radius
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    SetUp();
    // Set after SetUp, which puts the radius back to 20. The face is at x = 70: from 50 it is
    // exactly 20 away, which is no contact; from 50.1 it is 19.9 away and she goes out to 70 -
    // 20.1 = 49.9. With radius 50 the same rule gives 70 - 50.1 = 19.9.
    gMainActorContactDist = c.radius;
    ActorRecord* her = TestActors_AddHeroine({c.x, 0, 0}, {{-45, -15, 0}, {45, 15, 120}});
    TestActors_Add("CRATE", {100, 0, 0}, kCrateBox);
    AnswerContacts(ContactAnswer_Block);
    MainActor_MoveMesh(her);
    EXPECT_EQ(TestActors_Sent(ActorMsg_Contact).size(), c.contact ? 1u : 0u);
    EXPECT_NEAR(her->position.x, c.expectX, 1e-4);
  }
}

TEST_F(Contacts, SecondActorIsTestedWhereTheFirstPutHer) {
  ActorRecord* her = TestActors_AddHeroine({58, 0, 0}, kHeroineBox);
  her->velocity = {128, 0, 0};
  TestActors_Add("FRONT", {100, 0, 0}, kCrateBox);  // face at x = 70
  TestActors_Add("BACK", {10, 0, 0}, kCrateBox);    // face at x = 40
  AnswerContacts(ContactAnswer_Block);
  MainActor_MoveMesh(her);
  // Pushed back to 49.9 by the first, which brings her into the second.
  ASSERT_EQ(TestActors_Sent(ActorMsg_Contact).size(), 2u);
  // At 60 she was exactly 20 from the second face and would not have met it; at 49.9 she is 9.9
  // away and goes out to 60.1.
  EXPECT_NEAR(her->position.x, 40 + 20.1f, 1e-4);
}

TEST_F(Contacts, SkippedActors) {
  ActorRecord* her = TestActors_AddHeroine({58, 0, 0}, kHeroineBox);
  her->velocity = {128, 0, 0};
  // This actor and the next stand where a crate blocks in the tests above, so only the flag and
  // the state keep them out.
  ActorRecord* a = TestActors_Add("NOCOLLIDE", {100, 0, 0}, kCrateBox);
  a->flags = ActorFlag_NoCollide;
  ActorRecord* b = TestActors_Add("DISABLED", {100, 0, 0}, kCrateBox);
  b->state = ActorState_Disabled;
  TestActors_Add("FARAWAY", {1000, 0, 0}, kCrateBox);
  AnswerContacts(ContactAnswer_Block);
  MainActor_MoveMesh(her);
  EXPECT_TRUE(TestActors_Recorder().log.empty());
  EXPECT_FLOAT_EQ(her->position.x, 60);
}

TEST_F(Contacts, CylinderTopWithinTenOfHerFeetIsBelowHer) {
  struct Case {
    f32 top;
    i32 side;
  } cases[] = {{9, ContactTest_Above}, {10, ContactTest_Side}, {0, ContactTest_Above}};
  ActorRecord* her = TestActors_AddHeroine({60, 0, 0}, kHeroineBox);
  for (const Case& c : cases) {
    // The post starts at -60, so its top is at c.top in the world, with her feet at 0. A top of 9
    // counts as under her and 10 already as beside her.
    ActorRecord* post = TestActors_Add("POST", {100, 0, -60}, {{-30, -30, 0}, {30, 30, 60 + c.top}});
    post->flags = ActorFlag_Cylinder;
    f32 heights[2] = {120, 0}, under[2] = {0, 0}, depth = 0;
    Vec3 push{};
    i32 side = 0;
    ASSERT_EQ(Contact_Cylinder(post, her->position, {0, 0, 0}, heights, under, &depth, &push, &side), 1) << c.top;
    EXPECT_EQ(side, c.side) << c.top;
    EXPECT_FLOAT_EQ(under[1], -60);
    // Her half width 15 plus the post's 30, less 40 between the axes: 5 deep.
    EXPECT_FLOAT_EQ(depth, 15 + 30 - 40);
    EXPECT_FLOAT_EQ(push.x, -1);
  }
}

TEST_F(Contacts, CylinderOnHerAxisPushesBackAlongHerMove) {
  ActorRecord* her = TestActors_AddHeroine({100, 0, 0}, kHeroineBox);
  ActorRecord* post = TestActors_Add("POST", {100, 0, 0}, kCrateBox);
  f32 heights[2] = {120, 0}, under[2] = {0, 0}, depth = 0;
  Vec3 push{};
  i32 side = 0;
  // With the axes in one place there is no direction between them, so the push is her move
  // reversed and the depth the full 15 + 30 = 45.
  ASSERT_EQ(Contact_Cylinder(post, her->position, {0, 1, 0}, heights, under, &depth, &push, &side), 1);
  EXPECT_FLOAT_EQ(push.y, -1);
  EXPECT_FLOAT_EQ(depth, 45);
  // Standing still: pushed back against her facing.
  her->rotation.yaw = 32768;
  ASSERT_EQ(Contact_Cylinder(post, her->position, {0, 0, 0}, heights, under, &depth, &push, &side), 1);
  EXPECT_NEAR(push.x, 1, 1e-6);
  EXPECT_TRUE(std::isfinite(push.y));
}

TEST_F(Contacts, MovingWithTheActorUsesHerOwnDirection) {
  ActorRecord* her = TestActors_AddHeroine({58, 0, 0}, kHeroineBox);
  her->velocity = {128, 0, 0};
  ActorRecord* crate = TestActors_Add("CART", {100, 0, 0}, kCrateBox);
  // Equal speeds leave no relative motion to take a direction from; she still ends 20.1 from the
  // face at 70.
  crate->velocity = her->velocity;
  AnswerContacts(ContactAnswer_Block);
  MainActor_MoveMesh(her);
  EXPECT_NEAR(her->position.x, 49.9f, 1e-4);
  EXPECT_TRUE(std::isfinite(her->position.y) && std::isfinite(her->position.z));
}

TEST_F(Contacts, BoxAgainstHerBox) {
  ActorRecord* her = TestActors_AddHeroine({0, 0, 0}, kHeroineBox);
  MainActor_MoveMesh(her);  // sets her planes
  EXPECT_EQ(Contact_BoxMainActor({{-5, -5, -5}, {5, 5, 5}}, {0, 0, 0}, {20, 0, 50}), 1);
  EXPECT_EQ(Contact_BoxMainActor({{-5, -5, -5}, {5, 5, 5}}, {0, 0, 0}, {40, 0, 50}), 0);
  // Turned 45 degrees its corner reaches 7.07 toward her.
  EXPECT_EQ(Contact_BoxMainActor({{-5, -5, -5}, {5, 5, 5}}, {8192, 0, 0}, {21, 0, 50}), 1);
  // A box holding all of hers has no face inside her box.
  EXPECT_EQ(Contact_BoxMainActor({{-500, -500, -500}, {500, 500, 500}}, {0, 0, 0}, {0, 0, 0}), 0);
}

TEST_F(Contacts, FlatActorBoxHasNoSideFacesToMeet) {
  ActorRecord* her = TestActors_AddHeroine({100, 0, 1}, kHeroineBox);
  her->velocity = {0, 0, -128};
  // Top and bottom share z = 0. She falls from 1 to -1 and is set back to 0, with x unmoved as no
  // side pushes her.
  ActorRecord* plate = TestActors_Add("PLATE", {100, 0, 0}, {{-30, -30, 0}, {30, 30, 0}});
  AnswerContacts(ContactAnswer_StandOn);
  MainActor_MoveMesh(her);
  ASSERT_EQ(TestActors_Sent(ActorMsg_Contact).size(), 1u);
  EXPECT_EQ(TestActors_Sent(ActorMsg_Contact)[0].a, u32(ContactSide_Above));
  EXPECT_EQ(gStandOnActor, plate);
  EXPECT_FLOAT_EQ(her->position.z, 0);
  EXPECT_FLOAT_EQ(her->position.x, 100);
}
