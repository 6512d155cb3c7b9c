#include "platform/clock.h"

#include <ctime>

static u32 SystemClock() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return u32(u64(ts.tv_sec) * 1000u + u64(ts.tv_nsec) / 1000000u);
}

static PlatClockFn gClock = SystemClock;

u32 Plat_TimeMs() { return gClock(); }

void Plat_SetClock(PlatClockFn clock) { gClock = clock ? clock : SystemClock; }

void Plat_Sleep(u32 ms) {
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}
