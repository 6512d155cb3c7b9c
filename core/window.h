// The main window and its window procedure: activation changes for the main
// loop, key messages into the input actions' held bits, the last key and
// character for the menus and developer keys, and the window-message mouse.
#pragma once
#include "core/types.h"
#include "platform/window.h"

extern PlatWindow* gMainWindow;
extern void* gInstance;

extern i32 gAppActive;          // 1 at start; last WM_ACTIVATEAPP state
extern i32 gActivationChanged;  // handled and cleared by the main loop

// Last-key state, cleared by Input_Flush.
extern u16 gLastVirtualKey;
extern u16 gLastScanCode;
extern i32 gLastKeyCode;  // BindingCode: scan code + 0x80 when extended
extern i32 gKeyDownEvent;
extern i32 gKeyUpEvent;
extern i32 gKeyFirstPress;
extern i32 gKeyHeld;
extern i32 gShiftHeld;
extern i32 gCtrlHeld;
extern u16 gLastChar;
extern i32 gInputChanged;

struct WinMouseState {
  u16 x, y;
  u16 prevX, prevY;
  i32 leftHeld;
  i32 rightHeld;
  i32 moved;
};
extern WinMouseState gWinMouse;

// 1, or 0 when the window cannot be created. The back end sizes it later.
i32 Win_CreateMainWindow(void* instance, i32 showCommand, PlatWndProc proc);
i64 Game_WndProc(PlatWindow* window, u32 message, u64 wParam, i64 lParam);
