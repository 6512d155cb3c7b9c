#include "core/frametime.h"

#include "core/space.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct FrameTimeWords {
  u32 tickPast;
  f32 timePast;
  u32 frameTick;
};
static_assert(sizeof(FrameTimeWords) == 12);

// Made on first use, before any frame; scripts hold these addresses for the
// life of the process, so the block is never freed.
FrameTimeWords& Words() {
  static FrameTimeWords* const w = [] {
    auto* p = Space_Ptr<FrameTimeWords>(Space_Alloc(sizeof(FrameTimeWords), kSpaceHostVariable));
    if (!p) {
      std::fputs("Out of memory: the script space cannot hold the frame clock\n", stderr);
      std::abort();
    }
    return p;
  }();
  return *w;
}

}  // namespace

u32& G_TickPast = Words().tickPast;
f32& G_TimePast = Words().timePast;
u32& G_FrameTick = Words().frameTick;

u32 FrameTime_TickPastAddress() { return Space_AddrOf(&Words().tickPast); }
u32 FrameTime_TimePastAddress() { return Space_AddrOf(&Words().timePast); }
u32 FrameTime_FrameTickAddress() { return Space_AddrOf(&Words().frameTick); }
