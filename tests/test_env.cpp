// Linked into every test executable: tests run headless and the system GL and
// SDL libraries keep allocations alive at exit, so leak reports stay off.
#include <cstdlib>

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {
struct HeadlessDefaults {
  HeadlessDefaults() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  }
} gHeadlessDefaults;
}  // namespace
