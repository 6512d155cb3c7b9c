#include "platform/mouse.h"

#include "platform/window.h"

#include <SDL.h>

namespace {
PlatWindow* gDeviceWindow = nullptr;
bool gAcquired = false;
i32 gWheel = 0;
}  // namespace

bool PlatMouse_Create(PlatWindow* window) {
  if (!window || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
  // Probe once: a driver without relative mode answers -1 here.
  if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) return false;
  SDL_SetRelativeMouseMode(SDL_FALSE);
  gDeviceWindow = window;
  gAcquired = false;
  return true;
}

void PlatMouse_Release() {
  PlatMouse_Unacquire();
  gDeviceWindow = nullptr;
}

bool PlatMouse_Exists() { return gDeviceWindow != nullptr; }

bool PlatMouse_Acquire() {
  if (!gDeviceWindow || !PlatWindow_HasFocus(gDeviceWindow)) return false;
  if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) return false;
  if (!gAcquired) SDL_GetRelativeMouseState(nullptr, nullptr);  // drop motion from before
  gAcquired = true;
  gWheel = 0;
  return true;
}

void PlatMouse_Unacquire() {
  if (gAcquired) SDL_SetRelativeMouseMode(SDL_FALSE);
  gAcquired = false;
}

PlatMouseRead PlatMouse_Read(PlatMouseState* state) {
  *state = {};
  if (!gDeviceWindow || !gAcquired) return PLAT_MOUSE_FAILED;
  if (!PlatWindow_HasFocus(gDeviceWindow) || !SDL_GetRelativeMouseMode()) {
    gAcquired = false;
    return PLAT_MOUSE_LOST;
  }
  int dx = 0, dy = 0;
  u32 b = SDL_GetRelativeMouseState(&dx, &dy);
  state->dx = dx;
  state->dy = dy;
  state->dz = gWheel;
  gWheel = 0;
  const u32 masks[4] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK, SDL_BUTTON_X1MASK};
  for (int i = 0; i < 4; ++i) state->buttons[i] = (b & masks[i]) ? 0x80 : 0;
  return PLAT_MOUSE_OK;
}

void PlatMouse_AddWheel(i32 delta) {
  if (gAcquired) gWheel += delta;
}

bool PlatCursor_Get(PlatWindow* window, i32* x, i32* y) {
  auto* sdl = static_cast<SDL_Window*>(PlatWindow_SdlHandle(window));
  if (!sdl || SDL_GetMouseFocus() != sdl) return false;
  int cx = 0, cy = 0;
  SDL_GetMouseState(&cx, &cy);
  *x = cx;
  *y = cy;
  return true;
}

void PlatCursor_Set(PlatWindow* window, i32 x, i32 y) {
  auto* sdl = static_cast<SDL_Window*>(PlatWindow_SdlHandle(window));
  if (sdl) SDL_WarpMouseInWindow(sdl, x, y);
}

bool PlatCursor_ButtonDown(i32 button) {
  static const u32 masks[3] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK};
  if (button < 0 || button > 2 || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
  return (SDL_GetMouseState(nullptr, nullptr) & masks[button]) != 0;
}
