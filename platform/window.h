// The main window: an SDL window created with OpenGL support, standing for
// the system's popup window. Its events reach the game as window messages
// {message, wParam, lParam} laid out as the system's own:
// - keys: wParam the virtual-key code; lParam bits 0..15 the repeat count (1),
//   16..23 the PC set-1 scan code, 24 the extended-key flag, 29 Alt held,
//   30 the previous key state (set on auto-repeat and on key-up), 31 set on
//   key-up. With Alt held (or for F10) the SYS variants are sent.
// - characters: WM_CHAR per UTF-16 unit of typed text, and 8, 9, 13 and 27
//   after the key-down of Backspace, Tab, Enter and Esc.
// - mouse: lParam = x | y << 16 (client pixels); wParam the PLAT_MK_ flags;
//   the wheel's wParam high word is the signed delta, 120 per notch.
// - WM_ACTIVATEAPP: wParam 1 when the window gains the input focus, 0 when it
//   loses it. WM_DESTROY when the system closes the window or SDL quits
//   (SIGTERM, SIGINT).
#pragma once
#include "core/types.h"

struct PlatWindow;

enum : u32 {
  PLAT_WM_DESTROY = 0x0002,
  PLAT_WM_QUIT = 0x0012,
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
  PLAT_WM_MBUTTONDOWN = 0x0207,
  PLAT_WM_MBUTTONUP = 0x0208,
  PLAT_WM_MOUSEWHEEL = 0x020A,
};

enum : u32 { PLAT_MK_LBUTTON = 0x01, PLAT_MK_RBUTTON = 0x02, PLAT_MK_MBUTTON = 0x10 };

// Virtual-key codes the game tests by name.
enum : u32 {
  PLAT_VK_BACK = 0x08,
  PLAT_VK_TAB = 0x09,
  PLAT_VK_RETURN = 0x0D,
  PLAT_VK_SHIFT = 0x10,
  PLAT_VK_CONTROL = 0x11,
  PLAT_VK_MENU = 0x12,
  PLAT_VK_ESCAPE = 0x1B,
  PLAT_VK_F1 = 0x70,
};

using PlatWndProc = i64 (*)(PlatWindow* window, u32 message, u64 wParam, i64 lParam);

// Creates the (hidden until shown) window; null on failure.
PlatWindow* PlatWindow_Create(const char* title, PlatWndProc proc);
// The same, first sized width x height (640x480 above). Under SDL's offscreen
// driver an OpenGL surface keeps the size its window was created with.
PlatWindow* PlatWindow_CreateSized(const char* title, PlatWndProc proc, int width, int height);
void PlatWindow_Destroy(PlatWindow* window);
// Places and sizes the client area; fullscreen as PlatWindow_EnterFullScreen.
bool PlatWindow_SetMode(PlatWindow* window, int x, int y, int width, int height, bool fullscreen);
// Full screen for a game of width x height: the display mode of that size
// when the display has one (of that colour depth first, any depth else);
// otherwise the desktop's mode, the game keeping its size and every frame
// shown scaled to the screen with its aspect kept (PlatWindow_Scaled).
bool PlatWindow_EnterFullScreen(PlatWindow* window, int width, int height, int bits);
// Leaves full screen (the desktop mode comes back).
void PlatWindow_LeaveFullScreen(PlatWindow* window);
// True while frames of the game's own size are shown scaled; the size then.
bool PlatWindow_Scaled(PlatWindow* window, int* width, int* height);
// The largest rectangle of the picture's aspect centred in the screen.
void PlatWindow_FitRect(int pictureW, int pictureH, int screenW, int screenH, int* x, int* y, int* w, int* h);
// Whether the window covers the screen.
bool PlatWindow_IsFullScreen(PlatWindow* window);
void PlatWindow_Show(PlatWindow* window, bool show);
void PlatWindow_Minimise(PlatWindow* window);
// Restores a minimised window and raises it above the others.
void PlatWindow_Raise(PlatWindow* window);
void PlatWindow_GetSize(PlatWindow* window, int* width, int* height);
// Screen position of the client area's top-left corner.
void PlatWindow_GetPosition(PlatWindow* window, int* x, int* y);
bool PlatWindow_HasFocus(PlatWindow* window);
void PlatWindow_ShowCursor(bool show);
// Mouse messages keep coming to the window while the pointer is outside it
// (SetCapture); false releases that. Answers whether the system took it.
bool PlatWindow_CaptureMouse(PlatWindow* window, bool capture);

// Delivers every pending event to the window procedure. Answers false once
// the quit message has been posted (the procedure's PlatWindow_PostQuit).
bool PlatWindow_Pump(PlatWindow* window);
void PlatWindow_PostQuit(PlatWindow* window);
// True when the program has been asked to end (SIGTERM, SIGINT, the window
// closed) and the main loop has not yet seen it. Leaves every event queued;
// looks at the system's queue at most every few tens of milliseconds, so it
// may be asked often.
bool PlatWindow_QuitPending(PlatWindow* window);
// Synthetic input for whole-program tests: the hook runs at the start of
// every pump (null: none), and a pushed key reaches the window procedure at
// the next pump exactly as the system's own key would. The key is named by
// its set-1 scan code plus 0x80 when extended (a key binding's code). False
// for a key without a system key or when it could not be queued.
using PlatPumpHook = void (*)(PlatWindow* window);
void PlatWindow_SetPumpHook(PlatPumpHook hook);
bool PlatWindow_PushKey(int keyCode, bool down);
// The system's default handling of a message; nothing to do here.
i64 PlatWindow_DefProc(PlatWindow* window, u32 message, u64 wParam, i64 lParam);

// Key data of one SDL scan code: set-1 scan code, extended flag and virtual
// key. False for keys without a set-1 code.
struct PlatKeyInfo {
  u8 scanCode;
  u8 extended;
  u8 virtualKey;
};
bool PlatKey_FromSdl(int sdlScancode, PlatKeyInfo* info);

// The SDL_Window* behind the window, for other platform modules only
// (GL context, software device presentation, message boxes).
void* PlatWindow_SdlHandle(PlatWindow* window);
