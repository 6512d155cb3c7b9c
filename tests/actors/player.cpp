// The player controller: the speed table and its factors, jump buffering
// and the ground grace, carriers (a rotating platform), water and drowning,
// the camera orbit from the mouse and the turn keys, the camera lock, the
// turn in place, requests while locked, and the restart after death.
#include "actors/player.h"

#include "actors/fade.h"
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "core/input.h"
#include "frontend/frontend.h"
#include "render/camera.h"
#include "tests/support/actor_fixture.h"
#include "world/level.h"
#include "world/movement.h"
#include "world/object.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>

namespace {

constexpr u32 kFakeFace = 1;  // any non-zero word: a face of the mesh level under her

i32 Low16Of(i32 v) { return i32(u32(v) & 0xFFFF); }

struct Controller : testing::Test {
  ActorRecord* her = nullptr;
  MainActorControl* c = nullptr;

  void SetUp() override {
    TestActors_Reset();
    her = TestActors_AddHeroine({0, 0, 0}, {{-30, -30, 0}, {30, 30, 180}});
    c = MainActor_GetControl();
    c->life = 50.0f;
    c->runSpeed = 500.0f;
    c->speedFactor = c->sizeSpeedFactor = 1.0f;
    c->stuffActive = 1;
    c->moveDir = -1;
    gGravity = 10.0f;
    gLifeRegenRate = 0.3f;
    gCamera = {};
    for (InputAction& a : InputActions) a.state = 0;
    for (f32& d : gMouseDelta) d = 0.0f;
    gGroundFace = kFakeFace;
    gStandOnObject = 0;
    gStandOnActor = nullptr;
    gCarrierObject = 0;
    gCarrierActor = nullptr;
    gJumpRequest = gJumpRequestAgeMs = 0;
    gIdleTimerMs = gIdleAnimCount = 0;
    Tick(20);
  }
  void TearDown() override {
    for (InputAction& a : InputActions) a.state = 0;
    gGroundFace = 0;
    gStandOnObject = 0;
    gStandOnActor = nullptr;
    gCarrierActor = nullptr;
    gCarrierObject = 0;
    TestActors_Reset();
  }

  static void Tick(u32 ms) {
    G_TickPast = ms;
    G_TimePast = f32(ms) * 0.001f;
  }
  // One frame with the action held (or not) after the last frame's state.
  static void SetHeld(u32 action, bool held) {
    InputAction& a = InputActions[action];
    a.state = (a.state & 0xFF) * 0x100 | (held ? 1u : 0u);
  }
  static void Roll() {
    for (InputAction& a : InputActions) a.state = (a.state & 0xFF) * 0x101;
  }
  std::vector<RecordedMessage> Frame() {
    TestActors_Recorder().log.clear();
    PlayerControl_Update();
    return TestActors_Recorder().log;
  }
  static i32 Count(const std::vector<RecordedMessage>& log, u32 message, u32 a) {
    i32 n = 0;
    for (const RecordedMessage& m : log) n += m.message == message && m.a == a;
    return n;
  }
  f32 FlatSpeed() const { return std::hypot(her->velocity.x, her->velocity.y); }
};

// Speeds with runSpeed 500: run 500 forward and on the forward diagonals,
// 400 backward, 300 sideways; walk 80 and 60 sideways; x1.4 on the ground
// with the staff put away; in the air past the grace no bonus.
TEST_F(Controller, SpeedTableAndItsFactors) {
  struct Case {
    i32 dir, axis;
    bool walk;
    u32 staff;
    u32 state;
    f32 airTime;  // 0: ground under her
    f32 speed;
  };
  const std::vector<Case> cases = {
      {0, 1, false, 1, 3, 0, 500},    {1, 1, false, 1, 3, 0, 500},    {7, 1, false, 1, 3, 0, 500},
      {2, 0, false, 1, 3, 0, 300},    {6, 0, false, 1, 3, 0, 300},    {3, -1, false, 1, 3, 0, 400},
      {4, -1, false, 1, 3, 0, 400},   {5, -1, false, 1, 3, 0, 400},   {0, 1, true, 1, 3, 0, 80},
      {4, -1, true, 1, 3, 0, 80},     {2, 0, true, 1, 3, 0, 60},      {0, 1, false, 0, 3, 0, 700},
      {4, -1, false, 0, 3, 0, 560},   {2, 0, true, 0, 3, 0, 84},      {0, 1, false, 0, 2, 0, 700},
      // In the air: the state is not "moving", so no factor; the grace of
      // 0.1 s still counts as ground for the bonus.
      {4, -1, false, 0, 0x1000, 0.05f, 700}, {4, -1, false, 0, 0x1000, 0.2f, 500},
      // Falling (past 0.3 s): the factors of the state table apply whatever the state.
      {4, -1, false, 0, 0x1000, 0.5f, 400}, {2, 0, true, 1, 0x1001, 0.5f, 60},
  };
  for (const Case& k : cases) {
    c->moveDir = k.dir;
    c->moveAxis = k.axis;
    c->stuffActive = k.staff;
    InputActions[ACTION_RUN_WALK].state = k.walk ? 0x101 : 0;
    her->state = k.state;
    gGroundFace = k.airTime > 0.0f ? 0 : kFakeFace;
    c->airTime = k.airTime > 0.0f ? k.airTime - 0.02f : 0.0f;
    her->velocity = {};
    Frame();
    EXPECT_NEAR(FlatSpeed(), k.speed, 0.5f) << "dir " << k.dir << " walk " << k.walk << " staff " << k.staff
                                            << " state " << k.state << " air " << k.airTime;
  }
  c->moveDir = 0;
  c->moveAxis = 1;
  c->stuffActive = 1;
  c->speedFactor = 0.5f;
  c->sizeSpeedFactor = 0.5f;
  InputActions[ACTION_RUN_WALK].state = 0;
  her->state = 3;
  gGroundFace = kFakeFace;
  Frame();
  EXPECT_NEAR(FlatSpeed(), 125.0f, 0.5f) << "the spell and size factors multiply";
}

TEST_F(Controller, MovesAlongTheCameraAndLeadsWithTheBodyOnDiagonals) {
  gCameraOrbitYaw = 12000;  // the body's sense: yaw -12000
  her->rotation.yaw = Low16Of(-12000);
  her->state = 3;
  c->moveDir = 1;  // forward-right: 45 degrees right of the camera
  c->moveAxis = 1;
  for (i32 i = 0; i < 60; ++i) {
    her->velocity = {};
    Frame();
  }
  const f32 heading = std::atan2(her->velocity.y, her->velocity.x);
  const f32 want = (-12000.0f - 0x2000) * 6.2831853f / 65536.0f;
  EXPECT_NEAR(std::remainder(heading - want, 6.2831853f), 0.0f, 0.01f);
  // The body turns 5500 units toward the side of the movement.
  EXPECT_EQ(her->rotation.yaw, Low16Of(-12000 - 5500));
  EXPECT_EQ(c->torsoRot.yaw, 12000);
}

TEST_F(Controller, JumpPressIsKeptFor300MsAndTheGroundForATenthOfASecond) {
  auto pressInAirThenLand = [&](u32 msBeforeLanding) {
    gJumpRequest = 0;
    gGroundFace = 0;
    c->airTime = 1.0f;
    her->state = 0x1000;
    SetHeld(ACTION_JUMP, true);
    Tick(20);
    const bool early = Count(Frame(), ActorMsg_Jump, 0) > 0;
    SetHeld(ACTION_JUMP, false);
    Tick(msBeforeLanding);
    gGroundFace = kFakeFace;
    const std::vector<RecordedMessage> log = Frame();
    EXPECT_EQ(Count(log, ActorMsg_Landed, 0), 1) << "landing is announced";
    return !early && Count(log, ActorMsg_Jump, 0) == 1;
  };
  EXPECT_TRUE(pressInAirThenLand(299)) << "a tap 299 ms before landing jumps on landing";
  EXPECT_FALSE(pressInAirThenLand(300)) << "one 300 ms before is lost";

  // Stepping off a ledge: within 0.1 s a press still jumps.
  for (f32 air : {0.05f, 0.09f, 0.12f}) {
    her->state = 2;
    gJumpRequest = 0;
    gGroundFace = 0;
    c->airTime = air - 0.02f;
    Tick(20);
    SetHeld(ACTION_JUMP, false);
    Roll();
    SetHeld(ACTION_JUMP, true);
    EXPECT_EQ(Count(Frame(), ActorMsg_Jump, 0), air < 0.1f ? 1 : 0) << air << " s after leaving the ground";
    SetHeld(ACTION_JUMP, false);
  }

  // Held: a jump at every landing, none in between.
  gJumpRequest = 0;
  const bool ground[] = {true, false, false, true, false, true};
  std::vector<i32> jumps;
  for (i32 f = 0; f < 6; ++f) {
    SetHeld(ACTION_JUMP, true);
    gGroundFace = ground[f] ? kFakeFace : 0;
    c->airTime = ground[f] ? 0.0f : 1.0f;
    if (Count(Frame(), ActorMsg_Jump, 0)) jumps.push_back(f);
  }
  EXPECT_EQ(jumps, (std::vector<i32>{0, 3, 5}));
}

TEST_F(Controller, RequestsToTheHandler) {
  // Melee every frame held; a cast only after a fresh press, not one made
  // while the controls were locked.
  SetHeld(ACTION_ATTACK_2, true);
  EXPECT_EQ(Count(Frame(), ActorMsg_Attack, 0xFFFF), 1);
  SetHeld(ACTION_ATTACK_2, true);
  EXPECT_EQ(Count(Frame(), ActorMsg_Attack, 0xFFFF), 1);
  SetHeld(ACTION_ATTACK_2, false);

  c->controlLock = 1;
  SetHeld(ACTION_ATTACK_1, true);
  EXPECT_EQ(Count(Frame(), ActorMsg_Attack, 0), 0);
  EXPECT_EQ(c->moveDir, -1) << "no movement while locked";
  c->controlLock = 0;
  SetHeld(ACTION_ATTACK_1, true);
  EXPECT_EQ(Count(Frame(), ActorMsg_Attack, 0), 0) << "the press came while locked";
  SetHeld(ACTION_ATTACK_1, false);
  Frame();
  SetHeld(ACTION_ATTACK_1, true);
  EXPECT_EQ(Count(Frame(), ActorMsg_Attack, 0), 1);
  SetHeld(ACTION_ATTACK_1, true);
  EXPECT_EQ(Count(Frame(), ActorMsg_Attack, 0), 1) << "held after a fresh press";

  SetHeld(ACTION_STUFF, true);
  EXPECT_EQ(Count(Frame(), ActorMsg_Staff, 0), 1);
  SetHeld(ACTION_STUFF, true);
  EXPECT_EQ(Count(Frame(), ActorMsg_Staff, 0), 0) << "only on the press";
}

TEST_F(Controller, RotatingPlatformCarriesAndTurnsHerAndTheCamera) {
  const u32 addr = Space_Alloc(sizeof(LevelObject), kSpaceLevelObject);
  LevelObject* platform = Space_Ptr<LevelObject>(addr);
  platform->position = {0, 0, 0};
  platform->velocity = {7, 0, 0};
  her->position = {100, 0, 50};
  gGroundFace = 0;
  gStandOnObject = addr;
  Frame();
  EXPECT_EQ(gCarrierObject, addr);
  EXPECT_EQ(c->carryVelocity.x, 7.0f) << "a new carrier gives its own velocity";

  // A quarter turn and 10 units along x in one 20 ms frame.
  gCameraOrbitYaw = 1000;
  her->rotation.yaw = 64536;
  platform->position = {10, 0, 0};
  platform->rotation.yaw = 16384;
  her->velocity = {};
  Frame();
  EXPECT_NEAR(c->carryVelocity.x, (10.0f - 100.0f) / 0.02f, 1.0f);
  EXPECT_NEAR(c->carryVelocity.y, 100.0f / 0.02f, 1.0f);
  EXPECT_EQ(her->rotation.yaw, (64536 + 16384) & 0xFFFF);
  EXPECT_EQ(gCameraOrbitYaw, 1000 - 16384);
  EXPECT_NEAR(her->velocity.x, c->carryVelocity.x, 1.0f) << "the carry is her velocity standing still";
  EXPECT_EQ(gCarrierPos.x, 10.0f);
  EXPECT_EQ(gCarrierRot.yaw, 16384);

  // Off it: the memory goes.
  gStandOnObject = 0;
  Frame();
  EXPECT_EQ(gCarrierObject, 0u);
  EXPECT_EQ(c->carryVelocity.x, 0.0f);
  Space_Free(addr);
}

TEST_F(Controller, WaterSlowsHerAndDeepWaterDrowns) {
  struct Case {
    f32 above;  // water surface above her position
    bool hit;
  };
  for (const Case& k : {Case{100.0f, false}, Case{165.0f, false}, Case{166.0f, true}, Case{500.0f, true}}) {
    gGroundFace = 0;
    c->airTime = 1.0f;
    her->velocity = {0, 0, -100};
    c->waterLevel = her->position.z + k.above;
    const std::vector<RecordedMessage> log = Frame();
    EXPECT_EQ(Count(log, ActorMsg_Hit, 4), k.hit ? 1 : 0) << k.above;
    EXPECT_EQ(c->inWater, 1u);
    const f32 depth = std::min(k.above / 300.0f, 1.0f);
    EXPECT_NEAR(her->velocity.z, (-100.0f - 20.0f) * (1.0f - 0.3f * depth * depth), 0.01f) << k.above;
  }
  c->waterLevel = her->position.z - 1.0f;
  Frame();
  EXPECT_EQ(c->inWater, 0u);
  EXPECT_EQ(c->waterLevel, -FLT_MAX);
}

TEST_F(Controller, MouseAndTurnKeysSteerTheOrbit) {
  gMouseDelta[0] = 10.0f;
  gMouseDelta[1] = 3.0f;
  Frame();
  EXPECT_EQ(gCameraOrbitYaw, 800);
  EXPECT_EQ(gCameraOrbitPitch, -240);
  EXPECT_EQ(c->torsoRot.yaw, 800) << "the torso follows the camera";
  gMouseDelta[1] = -1000.0f;
  Frame();
  EXPECT_EQ(gCameraOrbitPitch, 0x4000) << "the pitch stops at a quarter turn";
  gMouseDelta[0] = gMouseDelta[1] = 0.0f;

  // The yaw word wraps instead of overflowing.
  gCameraOrbitYaw = INT32_MAX - 100;
  SetHeld(ACTION_TURN_RIGHT, true);
  Tick(50);
  Frame();
  EXPECT_EQ(gCameraOrbitYaw, i32(u32(INT32_MAX - 100) + 1638u));
  SetHeld(ACTION_TURN_RIGHT, false);
  SetHeld(ACTION_TURN_LEFT, true);
  gCameraOrbitYaw = INT32_MIN + 10;
  Frame();
  EXPECT_EQ(gCameraOrbitYaw, i32(u32(INT32_MIN + 10) - 1638u));
}

TEST_F(Controller, CameraLockSwingsTheCameraAloneAndSnapsBack) {
  gCameraOrbitYaw = 2000;
  Frame();
  ASSERT_EQ(c->torsoRot.yaw, 2000);
  SetHeld(ACTION_CAMERA_LOOK, true);
  gMouseDelta[0] = 50.0f;
  Frame();
  EXPECT_EQ(gCameraOrbitYaw, 6000);
  EXPECT_EQ(c->torsoRot.yaw, 2000) << "she keeps her aim";
  EXPECT_EQ(c->cameraLookLatch, 1u);
  gMouseDelta[0] = 0.0f;
  SetHeld(ACTION_CAMERA_LOOK, false);
  Frame();
  EXPECT_EQ(gCameraOrbitYaw, 2000) << "back behind her";
  EXPECT_EQ(c->cameraLookLatch, 0u);
}

TEST_F(Controller, StandingTurnsInPlaceTowardTheCamera) {
  her->state = 2;
  her->rotation.yaw = 0;
  gCameraOrbitYaw = -9102;  // 50 degrees to her left
  Frame();
  EXPECT_EQ(c->turningInPlace, 1u) << "the turn starts";
  EXPECT_EQ(her->rotation.yaw, 0) << "next frame";
  Frame();
  // No turn animation plays on this model, so a turn of more than 45
  // degrees starts the animation again with the 24576/s turn, which is never
  // more than 45 degrees behind.
  EXPECT_EQ(her->rotation.yaw, 9102 - 0x2000);
  while (c->turningInPlace) Frame();
  const i32 left = (9102 - her->rotation.yaw);
  EXPECT_LE(left, 0x2000) << "she stops within 45 degrees";
  EXPECT_GE(left, 0);
}

TEST_F(Controller, LifeRegrowsAndCapsAndIdleTimeCounts) {
  c->life = 99.999f;
  Frame();
  EXPECT_EQ(c->life, 100.0f);
  c->life = 10.0f;
  Tick(1000);
  Frame();
  EXPECT_NEAR(c->life, 10.3f, 1e-4f);
  Tick(20);
  gIdleTimerMs = 0;
  Frame();
  Frame();
  EXPECT_EQ(gIdleTimerMs, 40);
  SetHeld(ACTION_JUMP, true);
  Frame();
  EXPECT_EQ(gIdleTimerMs, 0) << "input sets it back";
  SetHeld(ACTION_JUMP, false);
  gIdleTimerMs = 39990;
  Frame();
  EXPECT_EQ(gIdleTimerMs, -20000) << "an idle animation was due; the next comes after 60 s";
  SetHeld(ACTION_JUMP, true);
  Frame();
  EXPECT_EQ(gIdleTimerMs, -20000) << "input leaves a negative timer alone";
}

TEST_F(Controller, DeathWaitsForAPressOrFifteenSecondsThenRestarts) {
  c->dead = 1;
  c->deathTime = 0.5f;
  gLevelLoaded = 1;
  gFade = {};
  SetHeld(ACTION_ATTACK_1, true);
  Frame();
  EXPECT_NEAR(c->deathTime, 0.52f, 1e-5f) << "too early for a press";
  EXPECT_EQ(gFade.active, 0u);
  SetHeld(ACTION_ATTACK_1, false);
  c->deathTime = 1.01f;
  Frame();
  EXPECT_NEAR(c->deathTime, 1.03f, 1e-5f) << "no press, not yet 15 s";
  SetHeld(ACTION_ATTACK_2, true);
  gSaveAllowed = 0;
  Frame();
  EXPECT_EQ(gFade.active, 1u) << "a fresh press restarts with a fade-in";
  EXPECT_EQ(gFade.secondColour, 0xFF000000u);
  EXPECT_EQ(gSaveAllowed, 1);
  EXPECT_EQ(InputActions[ACTION_ATTACK_2].state, 0u) << "input flushed";

  gFade = {};
  c->dead = 1;
  c->deathTime = 15.01f;
  gLevelLoaded = 0;
  Frame();
  EXPECT_EQ(gFade.active, 0u) << "no level: nothing this frame";
  gLevelLoaded = 1;
  Frame();
  EXPECT_EQ(gFade.active, 1u) << "15 s without input";
  gLevelLoaded = 0;
}

}  // namespace
