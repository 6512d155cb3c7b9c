// The heroine's control block and message sending.
#include "actors/mainactor.h"
#include "tests/support/actor_fixture.h"

#include <gtest/gtest.h>

TEST(MainActorControl, OneBlockInTheSpace) {
  MainActorControl* ctl = MainActor_GetControl();
  ASSERT_NE(ctl, nullptr);
  EXPECT_EQ(ctl, MainActor_GetControl());
  EXPECT_TRUE(Space_ValidKind(Space_AddrOf(ctl), sizeof(MainActorControl), kSpaceMainActorControl));
  // Script host variables are the addresses of fields: they must be inside the block.
  EXPECT_TRUE(Space_Valid(Space_AddrOf(&ctl->idleAnimPlaying), 4));
}

TEST(ActorMessage, DispatchesThroughTheHandlerTable) {
  TestActors_Reset();
  ActorRecord* a = TestActors_Add("BOX", {0, 0, 0}, {{-1, -1, -1}, {1, 1, 1}});
  TestActors_Recorder().answer = [](ActorRecord*, u32 message, u32) { return message + 1; };
  EXPECT_EQ(Actor_Message(a, ActorMsg_Contact, ContactSide_Side, 0), ActorMsg_Contact + 1u);
  ASSERT_EQ(TestActors_Recorder().log.size(), 1u);
  EXPECT_EQ(TestActors_Recorder().log[0].a, u32(ContactSide_Side));
  EXPECT_EQ(Actor_RecordAt(0), a);
  EXPECT_EQ(Actor_RecordAt(1), nullptr);
}

TEST(ActorMessage, NoHandlerOrAForeignWordAnswersZero) {
  TestActors_Reset();
  ActorRecord* a = TestActors_Add("BOX", {0, 0, 0}, {{-1, -1, -1}, {1, 1, 1}});
  TestActors_Recorder().answer = [](ActorRecord*, u32, u32) { return 7u; };
  for (u32 word : {0u, u32(HandlerIndex_Count) + 1, 0xDEADBEEFu}) {
    a->handler = word;
    EXPECT_EQ(Actor_Message(a, ActorMsg_Hit, 0, 0), 0u) << word;
  }
  EXPECT_TRUE(TestActors_Recorder().log.empty());
  EXPECT_EQ(Actor_Message(nullptr, ActorMsg_Hit, 0, 0), 0u);
}
