// The mouse as the game's exclusive foreground mouse device sees it: while
// acquired the pointer is held (in a window by putting it back at the
// centre after each read, so the window's own frame stays within reach; in
// full screen by SDL's relative mode), with the wheel counted from the
// window's events. When relative mode is refused the device does not exist
// and the game reads the cursor instead (PlatCursor_*).
#pragma once
#include "core/types.h"

struct PlatWindow;

struct PlatMouseState {
  i32 dx, dy, dz;  // movement since the last read; dz 120 per wheel notch
  u8 buttons[4];   // left, right, middle, fourth: 0x80 while down
};

enum PlatMouseRead {
  PLAT_MOUSE_OK,
  PLAT_MOUSE_LOST,     // acquisition was lost (focus moved away): acquire again
  PLAT_MOUSE_FAILED,   // not acquired or no device
};

// False when relative mode cannot be had for the window.
bool PlatMouse_Create(PlatWindow* window);
void PlatMouse_Release();
bool PlatMouse_Exists();
// Acquiring fails while the window lacks the input focus; the ask stays,
// and the first read after the focus came holds the pointer (the program
// is active from its start, before the window manager gives the focus).
// Unacquiring drops the ask.
bool PlatMouse_Acquire();
void PlatMouse_Unacquire();
PlatMouseRead PlatMouse_Read(PlatMouseState* state);
// The window module's wheel events feed the device's dz.
void PlatMouse_AddWheel(i32 delta);

// The cursor, in the window's client pixels; false while the pointer is
// outside the window.
bool PlatCursor_Get(PlatWindow* window, i32* x, i32* y);
void PlatCursor_Set(PlatWindow* window, i32 x, i32 y);
// Button 0 left, 1 right, 2 middle.
bool PlatCursor_ButtonDown(i32 button);
// A pointer a test drives in place of the system's: while on, the cursor
// reads answer its place (client pixels) and its buttons (bit n for button
// n), and PlatCursor_Set moves it.
void PlatCursor_SetTestPointer(bool on, i32 x, i32 y, u32 buttons);
