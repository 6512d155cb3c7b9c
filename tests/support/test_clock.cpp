/*
 * Keeps one millisecond counter that clock reads answer and that both sleeping and
 * TestClock_Advance move on, without any waiting.
 */
#include "tests/support/test_clock.h"

#include "platform/clock.h"

namespace {
u32 gTestNowMs = kTestClockStartMs;
u32 TestNow() { return gTestNowMs; }
void TestSleep(u32 ms) { gTestNowMs += ms; }
}  // namespace

void TestClock_Use(u32 startMs) {
  gTestNowMs = startMs;
  Plat_SetClock(TestNow);
  Plat_SetSleep(TestSleep);
}

void TestClock_Advance(u32 ms) { gTestNowMs += ms; }
