// The main window: an SDL window created with OpenGL support, standing for
// the system's popup window. Its events reach the game as window messages.
#pragma once
#include "core/types.h"

struct PlatWindow;

// Window messages as the game's window procedure sees them.
enum : u32 {
  PLAT_WM_DESTROY = 0x0002,
  PLAT_WM_ACTIVATEAPP = 0x001C,
  PLAT_WM_KEYDOWN = 0x0100,
  PLAT_WM_KEYUP = 0x0101,
  PLAT_WM_CHAR = 0x0102,
  PLAT_WM_SYSKEYDOWN = 0x0104,
  PLAT_WM_SYSKEYUP = 0x0105,
  PLAT_WM_MOUSEMOVE = 0x0200,
  PLAT_WM_LBUTTONDOWN = 0x0201,
  PLAT_WM_LBUTTONUP = 0x0202,
  PLAT_WM_RBUTTONDOWN = 0x0204,
  PLAT_WM_RBUTTONUP = 0x0205,
  PLAT_WM_MOUSEWHEEL = 0x020A,
  PLAT_WM_QUIT = 0x0012,
};

using PlatWndProc = i64 (*)(PlatWindow* window, u32 message, u64 wParam, i64 lParam);

// Creates the (hidden until shown) window; null on failure.
PlatWindow* PlatWindow_Create(const char* title, PlatWndProc proc);
void PlatWindow_Destroy(PlatWindow* window);
// Places and sizes the client area; fullscreen switches to the desktop mode
// of that size when the display allows it.
bool PlatWindow_SetMode(PlatWindow* window, int x, int y, int width, int height, bool fullscreen);
void PlatWindow_Show(PlatWindow* window, bool show);
void PlatWindow_Minimise(PlatWindow* window);
void PlatWindow_GetSize(PlatWindow* window, int* width, int* height);

// Pumps pending events into the window procedure. Answers false once the
// quit message has been seen.
bool PlatWindow_Pump(PlatWindow* window);

// The SDL_Window* behind the window, for other platform modules only
// (GL context, software device presentation).
void* PlatWindow_SdlHandle(PlatWindow* window);
