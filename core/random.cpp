/*
 * Steps one shared 32-bit state and answers its bits 16 to 30.
 */
#include "core/random.h"

namespace {
u32 gRandomState = 1;
}  // namespace

i32 Random_Next() {
  gRandomState = gRandomState * 214013u + 2531011u;
  // From state 1 the step gives 2745024, which yields 41.
  return i32((gRandomState >> 16) & 0x7FFF);
}

void Random_Seed(u32 seed) { gRandomState = seed; }
