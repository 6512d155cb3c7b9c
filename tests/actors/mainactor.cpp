// The heroine's control block and message sending.
#include "actors/mainactor.h"
#include "actors/player.h"
#include "game/mainloop.h"
#include "tests/support/actor_fixture.h"
#include "world/movement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

TEST(MainActorControl, ResetClearsEverythingBeforeTheStartPlacement) {
  MainActorControl* c = MainActor_GetControl();
  ASSERT_NE(c, nullptr);
  u8* bytes = reinterpret_cast<u8*>(c);
  std::memset(bytes, 0xAB, sizeof *c);
  c->life = 37.0f;
  c->runSpeed = 500.0f;
  c->torsoRot = {1, 2, 3};
  c->fireDir = {0, 1, 0};
  c->startPos = {10, 20, 30};
  gStandOnObject = 77;
  gCarrierObject = 77;
  gCarrierPos = {1, 2, 3};
  gIdleTimerMs = 900;
  gIdleAnimCount = 2;
  gGravity = 3.0f;
  gCameraGoal.mode = 2;
  gCameraGoal.smoothing = 0.04f;
  std::vector<u8> before(bytes, bytes + sizeof *c);

  MainActor_ResetControl();

  for (u32 i = 0; i < kMainActorControlResetBytes; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  // Past the reset only the four per-part fields change.
  const std::pair<u32, u32> set[] = {{offsetof(MainActorControl, sizeScale), 4},
                                     {offsetof(MainActorControl, aimHeight), 4},
                                     {offsetof(MainActorControl, stuffActive), 4},
                                     {offsetof(MainActorControl, idleAnimPlaying), 4}};
  for (u32 i = kMainActorControlResetBytes; i < sizeof *c; ++i) {
    bool changed = false;
    for (auto [at, n] : set) changed |= i >= at && i < at + n;
    if (!changed) ASSERT_EQ(bytes[i], before[i]) << "byte " << i;
  }
  EXPECT_EQ(c->sizeScale, 1.0f);
  EXPECT_EQ(c->aimHeight, 120.0f);
  EXPECT_EQ(c->stuffActive, 0u);
  EXPECT_EQ(c->idleAnimPlaying, 0u);
  EXPECT_EQ(c->life, 37.0f);
  EXPECT_EQ(c->startPos.y, 20.0f);
  EXPECT_EQ(gStandOnObject, 0u);
  EXPECT_EQ(gCarrierObject, 0u);
  EXPECT_EQ(gCarrierPos.z, 0.0f);
  EXPECT_EQ(gIdleTimerMs, 0);
  EXPECT_EQ(gIdleAnimCount, 0);
  EXPECT_EQ(gGravity, 10.0f);
  EXPECT_EQ(gCameraGoal.mode, 1);
  EXPECT_EQ(gCameraGoal.smoothing, 0.2f);
}
