/*
 * Sends clock and sleep calls through replaceable function pointers, while wall-clock calls go
 * straight to the system.
 */
#include "platform/clock.h"

#include <ctime>

static u32 SystemClock() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Computed in 64 bits, then cut to the low 32, which makes the value wrap.
  return u32(u64(ts.tv_sec) * 1000u + u64(ts.tv_nsec) / 1000000u);
}

static PlatClockFn gClock = SystemClock;

u32 Plat_TimeMs() { return gClock(); }

void Plat_SetClock(PlatClockFn clock) { gClock = clock ? clock : SystemClock; }

static void SystemSleep(u32 ms) {
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  // A signal can end nanosleep early; it then leaves the remaining time in ts, so the loop sleeps
  // only the rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

static PlatSleepFn gSleep = SystemSleep;

void Plat_Sleep(u32 ms) { gSleep(ms); }

void Plat_SetSleep(PlatSleepFn sleep) { gSleep = sleep ? sleep : SystemSleep; }

i64 Plat_WallSeconds() { return i64(time(nullptr)); }

bool Plat_LocalTime(i64 seconds, PlatLocalTime* out) {
  if (!out) return false;
  // localtime_r need not look at TZ again; the zone may have changed.
  tzset();
  const time_t t = time_t(seconds);
  tm local{};
  if (!localtime_r(&t, &local)) return false;
  *out = {local.tm_year + 1900, local.tm_mon + 1, local.tm_wday, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
  return true;
}
