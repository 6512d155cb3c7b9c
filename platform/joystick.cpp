/*
 * Serves joystick queries from one cached SDL handle. PlatJoy_Caps and PlatJoy_Read both get it
 * from Open, which starts the subsystem and opens device 0 on demand.
 */
#include "platform/joystick.h"

#include <SDL.h>

namespace {
SDL_Joystick* gJoystick = nullptr;

SDL_Joystick* Open(u32 id) {
  if (id != 0) return nullptr;
  if (gJoystick && SDL_JoystickGetAttached(gJoystick)) return gJoystick;
  // The handle of an unplugged stick is closed first, then the same call tries device 0 again.
  if (gJoystick) SDL_JoystickClose(gJoystick);
  gJoystick = nullptr;
  if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return nullptr;
  if (SDL_NumJoysticks() > 0) gJoystick = SDL_JoystickOpen(0);
  return gJoystick;
}

u32 Axis(SDL_Joystick* j, int axis) {
  // A missing axis reads as centred.
  if (axis >= SDL_JoystickNumAxes(j)) return 32767;
  // Shifts the signed range up: -32768 gives 0 and 32767 gives 65535.
  return u32(i32(SDL_JoystickGetAxis(j, axis)) + 32768);
}
}  // namespace

u32 PlatJoy_Count() {
  if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
  return SDL_NumJoysticks() > 0 ? 1 : 0;
}

bool PlatJoy_Caps(u32 id, PlatJoyCaps* caps) {
  *caps = {};
  SDL_Joystick* j = Open(id);
  if (!j) return false;
  *caps = {0, 65535, 0, 65535, u32(SDL_JoystickNumButtons(j))};
  return true;
}

bool PlatJoy_Read(u32 id, PlatJoyPos* pos) {
  *pos = {};
  SDL_Joystick* j = Open(id);
  if (!j) return false;
  SDL_JoystickUpdate();
  pos->x = Axis(j, 0);
  pos->y = Axis(j, 1);
  const int n = SDL_JoystickNumButtons(j);
  // Stopping at 32 keeps the shift within the u32.
  for (int b = 0; b < n && b < 32; ++b)
    if (SDL_JoystickGetButton(j, b)) pos->buttons |= 1u << b;
  return true;
}

void PlatJoy_Close() {
  if (gJoystick) SDL_JoystickClose(gJoystick);
  gJoystick = nullptr;
}
