// The program's one random generator: 15-bit values (0..32767) from a linear
// congruential sequence whose state word is shared by the engine and the
// scripts, so both draw from the same sequence. The state is 1 at start.
#pragma once
#include "core/types.h"

constexpr i32 kRandomMax = 32767;

// The next value, 0..kRandomMax.
i32 Random_Next();
void Random_Seed(u32 seed);
