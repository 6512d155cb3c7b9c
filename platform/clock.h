// The monotonic millisecond clock (standing for timeGetTime), sleep, and the
// wall clock with its local date and time. Tests put a fake millisecond
// clock in place.
#pragma once
#include "core/types.h"

// Milliseconds since an arbitrary start; wraps after 49.7 days.
u32 Plat_TimeMs();
using PlatClockFn = u32 (*)();
// Null puts the system clock back.
void Plat_SetClock(PlatClockFn clock);
void Plat_Sleep(u32 ms);
// Null puts the system's sleep back; tests pair a fake sleep with a fake
// clock, so that waiting code runs at once and sees the time it waited.
using PlatSleepFn = void (*)(u32 ms);
void Plat_SetSleep(PlatSleepFn sleep);

// Seconds since 1970-01-01 UTC.
i64 Plat_WallSeconds();

// A moment as the machine's time zone (TZ, read again at each call) shows it.
struct PlatLocalTime {
  i32 year, month, dayOfWeek, day;  // month 1..12, dayOfWeek 0 Sunday
  i32 hour, minute, second;
};
bool Plat_LocalTime(i64 seconds, PlatLocalTime* out);
