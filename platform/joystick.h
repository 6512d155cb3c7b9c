// The multimedia joystick: the first SDL joystick, as joystick id 0, with
// its axes mapped to 0..65535 and its first 32 buttons as bits.
#pragma once
#include "core/types.h"

struct PlatJoyCaps {
  u32 xMin, xMax, yMin, yMax;
  u32 buttonCount;
};

struct PlatJoyPos {
  u32 x, y;     // 0..65535, centre 32767/32768
  u32 buttons;  // bit n: button n + 1 down
};

// Number of joystick ids that may answer (0 or 1).
u32 PlatJoy_Count();
bool PlatJoy_Caps(u32 id, PlatJoyCaps* caps);
// False when the id has no joystick or it was unplugged.
bool PlatJoy_Read(u32 id, PlatJoyPos* pos);
void PlatJoy_Close();
