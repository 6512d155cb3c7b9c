// Stand-in until the main loop lands: the frame clock words only.
#include "core/mainloop.h"

u32 G_FrameTick = 0;
u32 G_TickPast = 0;
f32 G_TimePast = 0.0f;
