// The millisecond clock of every test process (Plat_TimeMs): it starts at
// the reading of a machine up for some hours and moves only by what the
// code under test sleeps (Plat_Sleep, which returns at once), so that no test
// hangs on the machine's uptime or load. A test with a fake clock of its own
// puts this one back with TestClock_Use.
#pragma once
#include "core/types.h"

constexpr u32 kTestClockStartMs = 25'000'000;

// Installs the test clock and its sleep; the clock reads startMs.
void TestClock_Use(u32 startMs = kTestClockStartMs);
// The test clock that much later.
void TestClock_Advance(u32 ms);
