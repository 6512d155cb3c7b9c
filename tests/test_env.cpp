// Linked into every test executable: tests run headless on the test clock,
// and the system GL and SDL libraries keep allocations alive at exit, so leak
// reports stay off.
#include "tests/support/test_clock.h"

#include <cstdlib>

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {
struct HeadlessDefaults {
  HeadlessDefaults() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    TestClock_Use();
  }
} gHeadlessDefaults;
}  // namespace
