// The monotonic millisecond clock (standing for timeGetTime) and sleep.
// Tests put a fake clock in its place.
#pragma once
#include "core/types.h"

// Milliseconds since an arbitrary start; wraps after 49.7 days.
u32 Plat_TimeMs();
using PlatClockFn = u32 (*)();
// Null puts the system clock back.
void Plat_SetClock(PlatClockFn clock);
void Plat_Sleep(u32 ms);
