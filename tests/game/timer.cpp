/*
 * Checks how the frame timer turns clock readings into frame lengths. The fixture puts a settable
 * clock in place and starts the timer on it; each step then moves that clock by a given number of
 * milliseconds, runs one update and hands back the resulting frame length. The real clock and the
 * game clock are read from globals, since freezing, slow motion and capture treat them
 * differently.
 */
#include "core/timer.h"

#include "platform/clock.h"
#include "render/render.h"
#include "world/level.h"
#include "world/scenery.h"
#include "tests/support/test_clock.h"

#include <gtest/gtest.h>

namespace {

u32 gNow;
u32 Fake() { return gNow; }

class FrameClock : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 100000;
    Plat_SetClock(Fake);
    // These modes are globals that change the length of a frame, so one left on by another test
    // would spoil the expected numbers.
    gSlowMotion = gCaptureMode = gLevelFrozen = 0;
    gCaptureStepMs = 66;
    gSmoothTimePast = 0.0f;
    gTexturePhase = 0.0f;
    gTexCoordScale = 1.0f;
    Timer_Start();
  }
  void TearDown() override { TestClock_Use(); }
  // The clock has to move before the update, which measures the time since the previous one.
  u32 Step(u32 ms) {
    gNow += ms;
    Timer_UpdateFrame();
    return G_TickPast;
  }
};

TEST_F(FrameClock, EachFrameStartsTheDrawingCountersAgain) {
  gLandscapeFacesDrawn = 1234;
  Step(16);
  EXPECT_EQ(gLandscapeFacesDrawn, 0u);
}

TEST_F(FrameClock, SameMillisecondGivesOneAndNeverStepsBack) {
  EXPECT_EQ(Step(10), 10u);
  u32 real = gRealTimeMs;
  EXPECT_EQ(Step(0), 1u);
  EXPECT_EQ(gRealFrameMs, 1u);
  EXPECT_EQ(Step(0), 1u);  // a third update in the same millisecond
  EXPECT_EQ(Step(0), 1u);
  // Three updates without any time passing count 1 ms each, so the real clock is now 3 ms ahead of
  // the fake one.
  EXPECT_EQ(gRealTimeMs, real + 3);
  // The raised clock carries on from the raised reading.
  EXPECT_EQ(Step(10), 10u);
  EXPECT_EQ(gRealTimeMs, real + 13);
  EXPECT_EQ(Step(5), 5u);
}

TEST_F(FrameClock, StartsFromAnyClockReading) {
  // The last start reaches exactly 0 after 16 ms, the middle one 0x80000000, so both the wrap and
  // the sign bit are crossed.
  for (u32 start : {0u, 0x7FFFFFF0u, 0xFFFFFFF0u}) {
    gNow = start;
    Timer_Start();
    EXPECT_EQ(Step(16), 16u);
    EXPECT_EQ(Step(16), 16u);  // across the wrap for the last one
    EXPECT_EQ(G_FrameTick, start + 32);
  }
}

TEST_F(FrameClock, LongFrameIsCappedWithoutCatchUp) {
  EXPECT_EQ(Step(400), 50u);
  EXPECT_FLOAT_EQ(G_TimePast, 0.05f);
  // The 350 ms above the cap are dropped, not spread over later frames.
  EXPECT_EQ(Step(16), 16u);
}

TEST_F(FrameClock, SlowMotionAndCapture) {
  gSlowMotion = 1;
  // A frame never shrinks to 0 here: 7 ms still give 1, 35 ms give 3, and 600 ms meet the cap of
  // 50.
  EXPECT_EQ(Step(7), 1u);
  EXPECT_EQ(Step(35), 3u);
  EXPECT_EQ(Step(600), 50u);
  gSlowMotion = 0;
  EXPECT_EQ(Step(20), 20u);
  gCaptureMode = 1;
  // The capture step of 66 replaces the measured time and is not held to the 50 ms cap.
  EXPECT_EQ(Step(1), 66u);
  EXPECT_EQ(Step(500), 66u);
  gCaptureMode = 0;
  EXPECT_EQ(Step(12), 12u);
}

TEST_F(FrameClock, FreezeStopsTheGameClock) {
  Step(20);
  const u32 tick = G_FrameTick;
  const f32 smooth = gSmoothTimePast;
  gLevelFrozen = 1;
  // Frozen frames are 0 long, so the minimum of 1 ms does not apply, and these 500 ms do not come
  // back after the thaw.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Step(100), 0u);
  EXPECT_EQ(G_FrameTick, tick);
  EXPECT_FLOAT_EQ(gSmoothTimePast, smooth);
  gLevelFrozen = 0;
  EXPECT_EQ(Step(16), 16u);
  EXPECT_EQ(G_FrameTick, tick + 16);
}

TEST_F(FrameClock, InactiveTimeIsRemovedFromTheRealClock) {
  Step(10);
  Timer_Suspend();
  const u32 stopped = gRealTimeMs;
  gNow += 5000;
  Timer_Resume();
  EXPECT_EQ(Step(10), 10u);
  EXPECT_EQ(gRealTimeMs, stopped + 10);
}

TEST_F(FrameClock, PulseIsATriangleBetweenHalfAndOne) {
  // The 100 steps cover 1300 ms, sampling the pulse at many points instead of one.
  for (int i = 0; i < 100; ++i) {
    Step(13);
    EXPECT_GE(gPulseValue, 0.5f);
    EXPECT_LE(gPulseValue, 1.0f);
  }
  EXPECT_GT(gTexturePhase, 0.0f);
}

}  // namespace
