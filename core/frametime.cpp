#include "core/frametime.h"

#include "core/space.h"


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
  static FrameTimeWords& w = Space_Forever<FrameTimeWords>(kSpaceHostVariable, "the frame clock");
  return w;
}

}  // namespace

u32& G_TickPast = Words().tickPast;
f32& G_TimePast = Words().timePast;
u32& G_FrameTick = Words().frameTick;

u32 FrameTime_TickPastAddress() { return Space_AddrOf(&Words().tickPast); }
u32 FrameTime_TimePastAddress() { return Space_AddrOf(&Words().timePast); }
u32 FrameTime_FrameTickAddress() { return Space_AddrOf(&Words().frameTick); }
