// Stand-in until the main loop lands: the frame clock word only.
#include "core/mainloop.h"

u32 G_FrameTick = 0;
