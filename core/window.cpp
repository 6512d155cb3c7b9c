/*
 * Makes the main window and turns window messages into shared key, mouse and activation words.
 * Game_WndProc is the entry: key messages go to KeyDown and KeyUp, which record the last key and
 * set or clear bits in InputActions, while mouse and activation messages write their words
 * directly. The key and character cases answer 0 themselves; the others go on to
 * PlatWindow_DefProc.
 */
#include "core/window.h"

#include "core/input.h"

PlatWindow* gMainWindow;
void* gInstance;

i32 gAppActive = 1;
i32 gActivationChanged;

u16 gLastVirtualKey;
u16 gLastScanCode;
i32 gLastKeyCode;
i32 gKeyDownEvent;
i32 gKeyUpEvent;
i32 gKeyFirstPress;
i32 gKeyHeld;
i32 gShiftHeld;
i32 gCtrlHeld;
u16 gLastChar;
i32 gInputChanged;
WinMouseState gWinMouse;

i32 Win_CreateMainWindow(void* instance, i32, PlatWndProc proc) {
  gInstance = instance;
  gMainWindow = PlatWindow_Create("Quorlane", proc);
  if (!gMainWindow) return 0;
  PlatWindow_Show(gMainWindow, true);
  PlatWindow_ShowCursor(false);  // the game draws its own pointer
  return 1;
}

namespace {

// Key data bits 16..23 and the extended flag (bit 24) as a BindingCode.
i32 KeyCode(i64 lParam, u16* scanCode) {
  *scanCode = u16((u64(lParam) >> 16) & 0xFF);
  // The extended flag adds 0x80, which keeps keys that share a scan code apart: scan 0x1D gives
  // 0x1D, or 0x9D when extended.
  return i32(((u64(lParam) >> 24) & 1) * 0x80 + *scanCode);
}

void KeyDown(u64 wParam, i64 lParam) {
  if (wParam == PLAT_VK_SHIFT) gShiftHeld = 1;
  if (wParam == PLAT_VK_CONTROL) gCtrlHeld = 1;
  gLastVirtualKey = u16(wParam);
  gKeyHeld = 1;
  i32 code = KeyCode(lParam, &gLastScanCode);
  // Bit 30 is set when the key was already down, so an auto-repeat message clears this flag.
  gKeyFirstPress = (u64(lParam) >> 30 & 1) == 0;
  gKeyDownEvent = 1;
  gKeyUpEvent = 0;
  gLastKeyCode = code;
  // Each binding slot has its own state bit, so releasing one of two held keys leaves the other's
  // bit set. An auto-repeat finds its bit already set and raises no change.
  for (InputAction& a : InputActions)
    for (u32 slot = 0; slot < 3; ++slot)
      if (a.binding[slot] == code && !(a.state & (1u << slot))) {
        a.state |= 1u << slot;
        gInputChanged = 1;
      }
}

void KeyUp(u64 wParam, i64 lParam) {
  if (wParam == PLAT_VK_SHIFT) gShiftHeld = 0;
  if (wParam == PLAT_VK_CONTROL) gCtrlHeld = 0;
  gKeyHeld = 0;
  gKeyDownEvent = 0;
  i32 code = KeyCode(lParam, &gLastScanCode);
  gKeyUpEvent = 1;
  gLastVirtualKey = u16(wParam);
  gLastKeyCode = code;
  for (InputAction& a : InputActions)
    for (u32 slot = 0; slot < 3; ++slot)
      if (a.binding[slot] == code && (a.state & (1u << slot))) {
        a.state &= ~(1u << slot);
        gInputChanged = 1;
      }
}

}  // namespace

i64 Game_WndProc(PlatWindow* window, u32 message, u64 wParam, i64 lParam) {
  switch (message) {
    case PLAT_WM_DESTROY:
      PlatWindow_PostQuit(window);
      break;
    case PLAT_WM_ACTIVATEAPP:
      // Compared before gAppActive is overwritten, so a repeat of the same state raises no change.
      if (i32(wParam) != gAppActive) gActivationChanged = 1;
      gAppActive = i32(wParam);
      break;
    case PLAT_WM_KEYDOWN:
    case PLAT_WM_SYSKEYDOWN:
      KeyDown(wParam, lParam);
      return 0;
    case PLAT_WM_KEYUP:
    case PLAT_WM_SYSKEYUP:
      KeyUp(wParam, lParam);
      return 0;
    case PLAT_WM_CHAR:
      gLastChar = u16(wParam);
      return 0;
    case PLAT_WM_MOUSEMOVE:
      gWinMouse.prevX = gWinMouse.x;
      gWinMouse.prevY = gWinMouse.y;
      gWinMouse.x = u16(lParam);
      gWinMouse.y = u16(u64(lParam) >> 16);
      gWinMouse.moved = 1;
      break;
    case PLAT_WM_LBUTTONDOWN: gWinMouse.leftHeld = i32(wParam & PLAT_MK_LBUTTON); break;
    case PLAT_WM_LBUTTONUP: gWinMouse.leftHeld = 0; break;
    case PLAT_WM_RBUTTONDOWN: gWinMouse.rightHeld = i32(wParam & PLAT_MK_RBUTTON); break;
    case PLAT_WM_RBUTTONUP: gWinMouse.rightHeld = 0; break;
    default: break;
  }
  return PlatWindow_DefProc(window, message, wParam, lParam);
}
