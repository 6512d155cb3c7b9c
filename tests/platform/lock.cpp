/*
 * Checks three small platform services: a named lock that refuses a second holder, a replaceable
 * clock and sleep, and the memory report.
 */
#include "platform/lock.h"

#include "platform/clock.h"
#include "platform/memory.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/test_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(PlatLock, SecondHolderIsRefusedUntilRelease) {
  TempDir dir(false);
  setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
  PlatLock* first = nullptr;
  PlatLock* second = nullptr;
  ASSERT_EQ(PlatLock_Create("PrismetsMutex", &first), PLAT_LOCK_TAKEN);
  EXPECT_EQ(PlatLock_Create("PrismetsMutex", &second), PLAT_LOCK_HELD);
  EXPECT_EQ(second, nullptr);
  PlatLock_Release(first);
  ASSERT_EQ(PlatLock_Create("PrismetsMutex", &second), PLAT_LOCK_TAKEN);
  PlatLock_Release(second);
  // The directory does not exist, so the lock can't be made there. That must be told apart from a
  // lock someone else holds.
  setenv("XDG_RUNTIME_DIR", (dir.Path() + "/missing").c_str(), 1);
  EXPECT_EQ(PlatLock_Create("PrismetsMutex", &first), PLAT_LOCK_FAILED);
}

namespace {
u32 gNow;
u32 Fake() { return gNow; }
}  // namespace

TEST(PlatClock, FakeClockReplacesAndRestores) {
  gNow = 1234;
  Plat_SetClock(Fake);
  EXPECT_EQ(Plat_TimeMs(), 1234u);
  // Null puts the system's clock and sleep back.
  Plat_SetClock(nullptr);
  Plat_SetSleep(nullptr);
  u32 a = Plat_TimeMs();
  Plat_Sleep(2);
  // Unsigned subtraction gives the right span even if the millisecond counter wraps between the
  // two readings.
  EXPECT_GE(Plat_TimeMs() - a, 2u);
  TestClock_Use();
}

TEST(PlatMemory, ReportsSomething) {
  PlatMemoryStatus st;
  ASSERT_TRUE(Plat_MemoryStatus(&st));
  EXPECT_GT(st.availPhysical, 0u);
  EXPECT_GE(st.availVirtual, st.availPhysical);
}
