#include "platform/mouse.h"

#include "platform/window.h"

#include <SDL.h>

namespace {
PlatWindow* gDeviceWindow = nullptr;
bool gAcquired = false;
// Asked for while the program is active: the window's focus may come after
// the ask (the window manager grants it later), and the hold follows then.
bool gWanted = false;
// In a window the pointer is held by putting it back at the window's centre
// after each read rather than by confining it, so that it can still leave
// the window for its frame and close button; full screen holds it in
// relative mode.
bool gWarping = false;
i32 gWheel = 0;

SDL_Window* DeviceSdl() { return static_cast<SDL_Window*>(PlatWindow_SdlHandle(gDeviceWindow)); }

void Centre(i32* x, i32* y) {
  int w = 0, h = 0;
  PlatWindow_GetSize(gDeviceWindow, &w, &h);
  *x = w / 2;
  *y = h / 2;
}

bool Hold() {
  if (!gDeviceWindow || !PlatWindow_HasFocus(gDeviceWindow)) return false;
  gWarping = !PlatWindow_IsFullScreen(gDeviceWindow);
  if (gWarping) {
    i32 cx, cy;
    Centre(&cx, &cy);
    if (!gAcquired) SDL_WarpMouseInWindow(DeviceSdl(), cx, cy);
  } else {
    if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) return false;
    if (!gAcquired) SDL_GetRelativeMouseState(nullptr, nullptr);  // drop motion from before
  }
  gAcquired = true;
  gWheel = 0;
  return true;
}

// A read of the warped hold: the pointer's way from the centre, put back
// there; nothing while the pointer is outside the window.
PlatMouseRead ReadWarped(PlatMouseState* state) {
  if (SDL_GetMouseFocus() != DeviceSdl()) return PLAT_MOUSE_OK;
  int x = 0, y = 0;
  const u32 b = SDL_GetMouseState(&x, &y);
  i32 cx, cy;
  Centre(&cx, &cy);
  state->dx = x - cx;
  state->dy = y - cy;
  if (state->dx || state->dy) SDL_WarpMouseInWindow(DeviceSdl(), cx, cy);
  state->dz = gWheel;
  gWheel = 0;
  const u32 masks[4] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK, SDL_BUTTON_X1MASK};
  for (int i = 0; i < 4; ++i) state->buttons[i] = (b & masks[i]) ? 0x80 : 0;
  return PLAT_MOUSE_OK;
}
}  // namespace

bool PlatMouse_Create(PlatWindow* window) {
  if (!window || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
  // Probe once: a driver without relative mode answers -1 here.
  if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) return false;
  SDL_SetRelativeMouseMode(SDL_FALSE);
  gDeviceWindow = window;
  gAcquired = gWanted = false;
  return true;
}

void PlatMouse_Release() {
  PlatMouse_Unacquire();
  gDeviceWindow = nullptr;
}

bool PlatMouse_Exists() { return gDeviceWindow != nullptr; }

bool PlatMouse_Acquire() {
  if (!gDeviceWindow) return false;
  gWanted = true;
  return Hold();
}

void PlatMouse_Unacquire() {
  if (gAcquired && !gWarping) SDL_SetRelativeMouseMode(SDL_FALSE);
  gAcquired = gWanted = false;
}

PlatMouseRead PlatMouse_Read(PlatMouseState* state) {
  *state = {};
  if (gDeviceWindow && !gAcquired && gWanted) Hold();
  if (!gDeviceWindow || !gAcquired) return PLAT_MOUSE_FAILED;
  // A switch between window and full screen takes the other kind of hold.
  if (!PlatWindow_HasFocus(gDeviceWindow) || gWarping == PlatWindow_IsFullScreen(gDeviceWindow) ||
      (!gWarping && !SDL_GetRelativeMouseMode())) {
    if (!gWarping) SDL_SetRelativeMouseMode(SDL_FALSE);
    gAcquired = false;
    return PLAT_MOUSE_LOST;
  }
  if (gWarping) return ReadWarped(state);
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

namespace {
struct TestPointer {
  bool on = false;
  i32 x = 0, y = 0;
  u32 buttons = 0;
} gTestPointer;
}  // namespace

void PlatCursor_SetTestPointer(bool on, i32 x, i32 y, u32 buttons) { gTestPointer = {on, x, y, buttons}; }

bool PlatCursor_Get(PlatWindow* window, i32* x, i32* y) {
  if (gTestPointer.on) {
    *x = gTestPointer.x;
    *y = gTestPointer.y;
    return true;
  }
  auto* sdl = static_cast<SDL_Window*>(PlatWindow_SdlHandle(window));
  if (!sdl || SDL_GetMouseFocus() != sdl) return false;
  int cx = 0, cy = 0;
  SDL_GetMouseState(&cx, &cy);
  *x = cx;
  *y = cy;
  return true;
}

void PlatCursor_Set(PlatWindow* window, i32 x, i32 y) {
  if (gTestPointer.on) {
    gTestPointer.x = x;
    gTestPointer.y = y;
    return;
  }
  auto* sdl = static_cast<SDL_Window*>(PlatWindow_SdlHandle(window));
  if (sdl) SDL_WarpMouseInWindow(sdl, x, y);
}

bool PlatCursor_ButtonDown(i32 button) {
  static const u32 masks[3] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK};
  if (button < 0 || button > 2) return false;
  if (gTestPointer.on) return (gTestPointer.buttons >> button & 1) != 0;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  return (SDL_GetMouseState(nullptr, nullptr) & masks[button]) != 0;
}
