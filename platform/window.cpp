/*
 * Puts SDL windows behind a window procedure that receives numbered messages with packed wParam
 * and lParam values. PlatWindow_Pump runs the hook, then drains SDL's queue through Dispatch,
 * whose helpers translate each event and call the window's procedure on the same thread. Closing
 * takes two steps: a close or quit event sends PLAT_WM_DESTROY once, and pumping goes on until
 * PlatWindow_PostQuit sets the quit flag. One key table serves both directions, SDL events to
 * messages and injected key codes to SDL events. Full screen uses a real display mode where one
 * fits, otherwise the desktop's mode with the game's size kept for scaling.
 */
#include "platform/window.h"

#include "platform/glcontext.h"
#include "platform/mouse.h"

#include <SDL.h>

struct PlatWindow {
  SDL_Window* sdl = nullptr;
  PlatWndProc proc = nullptr;
  // Set by PlatWindow_PostQuit and not cleared here, so the window's pump loop stays finished once
  // it has ended.
  bool quit = false;
  // Keeps PLAT_WM_DESTROY to one per window, and lets PlatWindow_QuitPending answer true before
  // quit is set.
  bool destroySent = false;
  bool scaled = false;  // full screen in the desktop's mode, frames of gameW x gameH scaled up
  int gameW = 0, gameH = 0;
};

namespace {

// extended is 1 for keys that share a scan code with another key and differ by the extended bit:
// keypad 8 and the up arrow both have 0x48.
struct KeyRow {
  SDL_Scancode sdl;
  u8 scan, extended, vk;
};

// SDL (USB HID) scan codes to PC set-1 codes and the system's virtual keys.
constexpr KeyRow kKeyRows[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, 0, 0x1B},     {SDL_SCANCODE_1, 0x02, 0, '1'},
    {SDL_SCANCODE_2, 0x03, 0, '2'},           {SDL_SCANCODE_3, 0x04, 0, '3'},
    {SDL_SCANCODE_4, 0x05, 0, '4'},           {SDL_SCANCODE_5, 0x06, 0, '5'},
    {SDL_SCANCODE_6, 0x07, 0, '6'},           {SDL_SCANCODE_7, 0x08, 0, '7'},
    {SDL_SCANCODE_8, 0x09, 0, '8'},           {SDL_SCANCODE_9, 0x0A, 0, '9'},
    {SDL_SCANCODE_0, 0x0B, 0, '0'},           {SDL_SCANCODE_MINUS, 0x0C, 0, 0xBD},
    {SDL_SCANCODE_EQUALS, 0x0D, 0, 0xBB},     {SDL_SCANCODE_BACKSPACE, 0x0E, 0, 0x08},
    {SDL_SCANCODE_TAB, 0x0F, 0, 0x09},        {SDL_SCANCODE_Q, 0x10, 0, 'Q'},
    {SDL_SCANCODE_W, 0x11, 0, 'W'},           {SDL_SCANCODE_E, 0x12, 0, 'E'},
    {SDL_SCANCODE_R, 0x13, 0, 'R'},           {SDL_SCANCODE_T, 0x14, 0, 'T'},
    {SDL_SCANCODE_Y, 0x15, 0, 'Y'},           {SDL_SCANCODE_U, 0x16, 0, 'U'},
    {SDL_SCANCODE_I, 0x17, 0, 'I'},           {SDL_SCANCODE_O, 0x18, 0, 'O'},
    {SDL_SCANCODE_P, 0x19, 0, 'P'},           {SDL_SCANCODE_LEFTBRACKET, 0x1A, 0, 0xDB},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, 0, 0xDD}, {SDL_SCANCODE_RETURN, 0x1C, 0, 0x0D},
    {SDL_SCANCODE_LCTRL, 0x1D, 0, 0x11},      {SDL_SCANCODE_A, 0x1E, 0, 'A'},
    {SDL_SCANCODE_S, 0x1F, 0, 'S'},           {SDL_SCANCODE_D, 0x20, 0, 'D'},
    {SDL_SCANCODE_F, 0x21, 0, 'F'},           {SDL_SCANCODE_G, 0x22, 0, 'G'},
    {SDL_SCANCODE_H, 0x23, 0, 'H'},           {SDL_SCANCODE_J, 0x24, 0, 'J'},
    {SDL_SCANCODE_K, 0x25, 0, 'K'},           {SDL_SCANCODE_L, 0x26, 0, 'L'},
    {SDL_SCANCODE_SEMICOLON, 0x27, 0, 0xBA},  {SDL_SCANCODE_APOSTROPHE, 0x28, 0, 0xDE},
    {SDL_SCANCODE_GRAVE, 0x29, 0, 0xC0},      {SDL_SCANCODE_LSHIFT, 0x2A, 0, 0x10},
    {SDL_SCANCODE_BACKSLASH, 0x2B, 0, 0xDC},  {SDL_SCANCODE_NONUSHASH, 0x2B, 0, 0xDC},
    {SDL_SCANCODE_Z, 0x2C, 0, 'Z'},           {SDL_SCANCODE_X, 0x2D, 0, 'X'},
    {SDL_SCANCODE_C, 0x2E, 0, 'C'},           {SDL_SCANCODE_V, 0x2F, 0, 'V'},
    {SDL_SCANCODE_B, 0x30, 0, 'B'},           {SDL_SCANCODE_N, 0x31, 0, 'N'},
    {SDL_SCANCODE_M, 0x32, 0, 'M'},           {SDL_SCANCODE_COMMA, 0x33, 0, 0xBC},
    {SDL_SCANCODE_PERIOD, 0x34, 0, 0xBE},     {SDL_SCANCODE_SLASH, 0x35, 0, 0xBF},
    {SDL_SCANCODE_RSHIFT, 0x36, 0, 0x10},     {SDL_SCANCODE_KP_MULTIPLY, 0x37, 0, 0x6A},
    {SDL_SCANCODE_LALT, 0x38, 0, 0x12},       {SDL_SCANCODE_SPACE, 0x39, 0, 0x20},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, 0, 0x14},   {SDL_SCANCODE_F1, 0x3B, 0, 0x70},
    {SDL_SCANCODE_F2, 0x3C, 0, 0x71},         {SDL_SCANCODE_F3, 0x3D, 0, 0x72},
    {SDL_SCANCODE_F4, 0x3E, 0, 0x73},         {SDL_SCANCODE_F5, 0x3F, 0, 0x74},
    {SDL_SCANCODE_F6, 0x40, 0, 0x75},         {SDL_SCANCODE_F7, 0x41, 0, 0x76},
    {SDL_SCANCODE_F8, 0x42, 0, 0x77},         {SDL_SCANCODE_F9, 0x43, 0, 0x78},
    {SDL_SCANCODE_F10, 0x44, 0, 0x79},        {SDL_SCANCODE_PAUSE, 0x45, 0, 0x13},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, 0, 0x91}, {SDL_SCANCODE_KP_7, 0x47, 0, 0x67},
    {SDL_SCANCODE_KP_8, 0x48, 0, 0x68},       {SDL_SCANCODE_KP_9, 0x49, 0, 0x69},
    {SDL_SCANCODE_KP_MINUS, 0x4A, 0, 0x6D},   {SDL_SCANCODE_KP_4, 0x4B, 0, 0x64},
    {SDL_SCANCODE_KP_5, 0x4C, 0, 0x65},       {SDL_SCANCODE_KP_6, 0x4D, 0, 0x66},
    {SDL_SCANCODE_KP_PLUS, 0x4E, 0, 0x6B},    {SDL_SCANCODE_KP_1, 0x4F, 0, 0x61},
    {SDL_SCANCODE_KP_2, 0x50, 0, 0x62},       {SDL_SCANCODE_KP_3, 0x51, 0, 0x63},
    {SDL_SCANCODE_KP_0, 0x52, 0, 0x60},       {SDL_SCANCODE_KP_PERIOD, 0x53, 0, 0x6E},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, 0, 0xE2}, {SDL_SCANCODE_F11, 0x57, 0, 0x7A},
    {SDL_SCANCODE_F12, 0x58, 0, 0x7B},        {SDL_SCANCODE_KP_ENTER, 0x1C, 1, 0x0D},
    {SDL_SCANCODE_RCTRL, 0x1D, 1, 0x11},      {SDL_SCANCODE_KP_DIVIDE, 0x35, 1, 0x6F},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, 1, 0x2C}, {SDL_SCANCODE_RALT, 0x38, 1, 0x12},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, 1, 0x90}, {SDL_SCANCODE_HOME, 0x47, 1, 0x24},
    {SDL_SCANCODE_UP, 0x48, 1, 0x26},         {SDL_SCANCODE_PAGEUP, 0x49, 1, 0x21},
    {SDL_SCANCODE_LEFT, 0x4B, 1, 0x25},       {SDL_SCANCODE_RIGHT, 0x4D, 1, 0x27},
    {SDL_SCANCODE_END, 0x4F, 1, 0x23},        {SDL_SCANCODE_DOWN, 0x50, 1, 0x28},
    {SDL_SCANCODE_PAGEDOWN, 0x51, 1, 0x22},   {SDL_SCANCODE_INSERT, 0x52, 1, 0x2D},
    {SDL_SCANCODE_DELETE, 0x53, 1, 0x2E},     {SDL_SCANCODE_LGUI, 0x5B, 1, 0x5B},
    {SDL_SCANCODE_RGUI, 0x5C, 1, 0x5C},       {SDL_SCANCODE_APPLICATION, 0x5D, 1, 0x5D},
};

// Starts the video subsystem on first use, so creating a window needs no separate set-up call.
bool EnsureVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void Send(PlatWindow* w, u32 message, u64 wParam, i64 lParam) {
  if (w->proc) w->proc(w, message, wParam, lParam);
}

u64 ButtonFlags(u32 sdlButtons) {
  u64 flags = 0;
  if (sdlButtons & SDL_BUTTON_LMASK) flags |= PLAT_MK_LBUTTON;
  if (sdlButtons & SDL_BUTTON_RMASK) flags |= PLAT_MK_RBUTTON;
  if (sdlButtons & SDL_BUTTON_MMASK) flags |= PLAT_MK_MBUTTON;
  return flags;
}

// Packs two signed 16-bit coordinates, x in the low half and y in the high half. Going through u16
// stops a negative x from spilling into y: (-1, 2) gives 0x0002FFFF. A reader must sign-extend
// each half.
i64 PointParam(i32 x, i32 y) { return i64(u32(u16(x)) | u32(u16(y)) << 16); }

// The characters the system's key translation adds for these keys.
u32 ControlChar(u8 vk) {
  // 0 means no character. SDL's text events leave out control characters, so SendKey has to supply
  // these itself.
  switch (vk) {
    case PLAT_VK_BACK:
    case PLAT_VK_TAB:
    case PLAT_VK_RETURN:
    case PLAT_VK_ESCAPE: return vk;
    default: return 0;
  }
}

// Builds lParam in the system's key message layout: repeat count 1 in the low bits, scan code from
// bit 16, extended flag in bit 24, Alt in bit 29, previously-down in bit 30, release in bit 31.
// Right arrow (0x4D, extended) gives 0x014D0001 on press and 0xC14D0001 on release.
void SendKey(PlatWindow* w, const SDL_KeyboardEvent& key) {
  PlatKeyInfo info;
  // Keys without a table row are dropped; no message is sent for them.
  if (!PlatKey_FromSdl(key.keysym.scancode, &info)) return;
  const bool down = key.type == SDL_KEYDOWN;
  const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
  u32 lParam = 1u | u32(info.scanCode) << 16 | u32(info.extended) << 24;
  if (alt) lParam |= 1u << 29;
  // The key was already down before both an auto-repeat and a release.
  if (!down || key.repeat) lParam |= 1u << 30;
  if (!down) lParam |= 1u << 31;
  const bool sys = alt || info.virtualKey == 0x79;  // F10 goes to the system keys too
  u32 message = down ? (sys ? PLAT_WM_SYSKEYDOWN : PLAT_WM_KEYDOWN)
                     : (sys ? PLAT_WM_SYSKEYUP : PLAT_WM_KEYUP);
  Send(w, message, info.virtualKey, i64(lParam));
  // The character follows its key-down message, and auto-repeats send it again. With Alt held none
  // is sent.
  if (down && !alt) {
    if (u32 c = ControlChar(info.virtualKey)) Send(w, PLAT_WM_CHAR, c, i64(lParam));
  }
}

// Typed text arrives as UTF-8; the procedure gets UTF-16 units.
void SendText(PlatWindow* w, const char* text) {
  // Decodes one code point per round; the text must end in a zero byte.
  const auto* p = reinterpret_cast<const u8*>(text);
  while (*p) {
    // extra counts the continuation bytes still owed by the lead byte, whose length marker bits
    // are masked off below.
    u32 c = *p, extra = 0;
    if (c >= 0xF0) c &= 0x07, extra = 3;
    else if (c >= 0xE0) c &= 0x0F, extra = 2;
    else if (c >= 0xC0) c &= 0x1F, extra = 1;
    else if (c >= 0x80) c = 0xFFFD;
    ++p;
    // Stops at the first byte that is not a continuation. The closing zero is one such byte, so a
    // sequence cut short cannot run past the end of the text.
    for (; extra && (*p & 0xC0) == 0x80; --extra, ++p) c = c << 6 | (*p & 0x3F);
    // A sequence that ended early becomes one replacement character; the byte that broke it is not
    // consumed and starts the next round.
    if (extra) c = 0xFFFD;
    if (c >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose top bits 0x3D give 0xD83D and
      // low ten bits 0x200 give 0xDE00.
      c -= 0x10000;
      Send(w, PLAT_WM_CHAR, 0xD800 + (c >> 10), 1);
      Send(w, PLAT_WM_CHAR, 0xDC00 + (c & 0x3FF), 1);
    } else {
      Send(w, PLAT_WM_CHAR, c, 1);
    }
  }
}

void SendButton(PlatWindow* w, const SDL_MouseButtonEvent& b) {
  const bool down = b.type == SDL_MOUSEBUTTONDOWN;
  u32 message;
  switch (b.button) {
    case SDL_BUTTON_LEFT: message = down ? PLAT_WM_LBUTTONDOWN : PLAT_WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: message = down ? PLAT_WM_RBUTTONDOWN : PLAT_WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: message = down ? PLAT_WM_MBUTTONDOWN : PLAT_WM_MBUTTONUP; break;
    // Other buttons, such as the side ones, produce no message.
    default: return;
  }
  // The button event names only its own button, so the held set is read from SDL's current state,
  // which may already include later events still in the queue.
  Send(w, message, ButtonFlags(SDL_GetMouseState(nullptr, nullptr)), PointParam(b.x, b.y));
}

void SendWheel(PlatWindow* w, const SDL_MouseWheelEvent& wheel) {
  i32 notches = wheel.y;
  // Undoes the system's reversed scrolling, so the sign means the same on every set-up.
  if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
  // A purely horizontal scroll has y equal to 0 and is ignored.
  if (notches == 0) return;
  // One notch counts 120, both for the mouse layer and in the message below.
  PlatMouse_AddWheel(notches * 120);
  int x = 0, y = 0;
  u64 flags = ButtonFlags(SDL_GetMouseState(&x, &y));
  // The signed distance sits in bits 16 to 31 above the button flags: one notch down is -120,
  // stored as 0xFF88. The position is relative to the window.
  Send(w, PLAT_WM_MOUSEWHEEL, flags | u64(u16(i16(notches * 120))) << 16, PointParam(x, y));
}

void SendDestroy(PlatWindow* w) {
  if (w->destroySent) return;
  // Set before sending, so a procedure that pumps again from inside the message cannot receive it
  // twice. SDL also follows the closing of the last window with SDL_QUIT, which would otherwise
  // repeat it.
  w->destroySent = true;
  Send(w, PLAT_WM_DESTROY, 0, 0);
}

// Events are not matched by window ID: whatever is in the queue goes to the window being pumped.
void Dispatch(PlatWindow* w, const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_QUIT: SendDestroy(w); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: SendKey(w, ev.key); break;
    case SDL_TEXTINPUT: SendText(w, ev.text.text); break;
    case SDL_MOUSEMOTION:
      Send(w, PLAT_WM_MOUSEMOVE, ButtonFlags(ev.motion.state), PointParam(ev.motion.x, ev.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: SendButton(w, ev.button); break;
    case SDL_MOUSEWHEEL: SendWheel(w, ev.wheel); break;
    case SDL_WINDOWEVENT:
      if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) Send(w, PLAT_WM_ACTIVATEAPP, 1, 0);
      else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) Send(w, PLAT_WM_ACTIVATEAPP, 0, 0);
      else if (ev.window.event == SDL_WINDOWEVENT_CLOSE) SendDestroy(w);
      break;
    default: break;
  }
}

}  // namespace

// Searches the table in order; on false, info is left untouched.
bool PlatKey_FromSdl(int sdlScancode, PlatKeyInfo* info) {
  for (const KeyRow& row : kKeyRows) {
    if (row.sdl != sdlScancode) continue;
    *info = {row.scan, row.extended, row.vk};
    return true;
  }
  return false;
}

PlatWindow* PlatWindow_Create(const char* title, PlatWndProc proc) { return PlatWindow_CreateSized(title, proc, 640, 480); }

PlatWindow* PlatWindow_CreateSized(const char* title, PlatWndProc proc, int width, int height) {
  if (!EnsureVideo() || width <= 0 || height <= 0) return nullptr;
  // Must come before SDL_CreateWindow, because SDL reads the OpenGL attributes while it creates
  // the window.
  PlatGL_RequestBuffers();
  // The window starts hidden and appears only after PlatWindow_Show.
  SDL_Window* w = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
  if (!w) return nullptr;
  auto* win = new PlatWindow;
  win->sdl = w;
  win->proc = proc;
  return win;
}

// Sends no PLAT_WM_DESTROY and leaves SDL's video subsystem running. The pointer is invalid
// afterwards.
void PlatWindow_Destroy(PlatWindow* window) {
  if (!window) return;
  SDL_DestroyWindow(window->sdl);
  delete window;
}

bool PlatWindow_SetMode(PlatWindow* window, int x, int y, int width, int height, bool fullscreen) {
  if (!window || width <= 0 || height <= 0) return false;
  // Back to windowed first, so that the size and position below apply to the window itself and any
  // earlier scaling is forgotten.
  PlatWindow_LeaveFullScreen(window);
  SDL_SetWindowSize(window->sdl, width, height);
  SDL_SetWindowPosition(window->sdl, x, y);
  if (fullscreen) return PlatWindow_EnterFullScreen(window, width, height, 0);
  return true;
}

// Tries a display mode of exactly this size first, then falls back to the desktop's mode with
// scaling. False means neither could be set.
bool PlatWindow_EnterFullScreen(PlatWindow* window, int width, int height, int bits) {
  if (!window || width <= 0 || height <= 0) return false;
  int display = SDL_GetWindowDisplayIndex(window->sdl);
  if (display < 0) display = 0;
  bool found = false;
  SDL_DisplayMode exact{};
  for (int i = 0, n = SDL_GetNumDisplayModes(display); i < n; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(display, i, &mode) != 0 || mode.w != width || mode.h != height) continue;
    const bool sameDepth = int(SDL_BITSPERPIXEL(mode.format)) == bits;
    // The first mode of the right size is kept until one with the wanted depth replaces it. Asked
    // for 16 bits with modes of 24 and 16, it stores the 24-bit one, then takes the 16-bit one and
    // stops.
    if (!found || sameDepth) exact = mode;
    found = true;
    if (sameDepth) break;
  }
  window->scaled = false;
  if (found && SDL_SetWindowDisplayMode(window->sdl, &exact) == 0 &&
      SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN) == 0)
    return true;
  // Reached when no mode has this size, and also when SDL refused the one chosen.
  if (SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
  window->scaled = true;
  window->gameW = width;
  window->gameH = height;
  return true;
}

void PlatWindow_LeaveFullScreen(PlatWindow* window) {
  if (!window) return;
  SDL_SetWindowFullscreen(window->sdl, 0);
  window->scaled = false;
}

// On false, width and height are not written, so callers must not read them.
bool PlatWindow_Scaled(PlatWindow* window, int* width, int* height) {
  if (!window || !window->scaled) return false;
  if (width) *width = window->gameW;
  if (height) *height = window->gameH;
  return true;
}

// Finds the largest centred rectangle with the picture's proportions. 640x480 on a 1920x1080
// screen is limited by height: the width becomes 1080 * 640 / 480 = 1440, placed at x 240, y 0.
void PlatWindow_FitRect(int pictureW, int pictureH, int screenW, int screenH, int* x, int* y, int* w, int* h) {
  i64 fw = screenW, fh = screenH;
  // A picture without a size fills the whole screen, which also avoids dividing by zero.
  if (pictureW > 0 && pictureH > 0) {
    // Compares the proportions by cross-multiplying in 64 bits, so there is no rounding and no int
    // overflow.
    if (i64(screenW) * pictureH <= i64(screenH) * pictureW) fh = i64(screenW) * pictureH / pictureW;
    else fw = i64(screenH) * pictureW / pictureH;
  }
  *w = int(fw);
  *h = int(fh);
  *x = int((screenW - fw) / 2);
  *y = int((screenH - fh) / 2);
}

bool PlatWindow_IsFullScreen(PlatWindow* window) {
  // SDL's desktop full-screen flag includes this bit, so both kinds of full screen answer true.
  return window && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_FULLSCREEN) != 0;
}

void PlatWindow_Show(PlatWindow* window, bool show) {
  if (!window) return;
  if (show) SDL_ShowWindow(window->sdl);
  else SDL_HideWindow(window->sdl);
}

void PlatWindow_Minimise(PlatWindow* window) {
  if (window) SDL_MinimizeWindow(window->sdl);
}

void PlatWindow_Raise(PlatWindow* window) {
  if (!window) return;
  // A minimised window has to be restored before raising it can bring it into view.
  SDL_RestoreWindow(window->sdl);
  SDL_RaiseWindow(window->sdl);
  // The foreground window takes the keyboard too (X servers without a
  // window manager give it only to the window under the pointer).
  if (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) SDL_SetWindowInputFocus(window->sdl);
}

// Either output may be null; a null window gives 0 by 0.
void PlatWindow_GetSize(PlatWindow* window, int* width, int* height) {
  int w = 0, h = 0;
  if (window) SDL_GetWindowSize(window->sdl, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

void PlatWindow_GetPosition(PlatWindow* window, int* x, int* y) {
  int px = 0, py = 0;
  if (window) SDL_GetWindowPosition(window->sdl, &px, &py);
  if (x) *x = px;
  if (y) *y = py;
}

bool PlatWindow_HasFocus(PlatWindow* window) {
  return window && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void PlatWindow_ShowCursor(bool show) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool PlatWindow_CaptureMouse(PlatWindow* window, bool capture) {
  // SDL's capture is not tied to a window argument, so window is only checked for null.
  if (!window || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
  return SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE) == 0;
}

namespace {
// One hook shared by all windows; null means none.
PlatPumpHook gPumpHook = nullptr;
}  // namespace

void PlatWindow_SetPumpHook(PlatPumpHook hook) { gPumpHook = hook; }

// Takes the scan code, plus 0x80 for extended keys: 0xC8 is 0x48 + 0x80, the up arrow. Where two
// rows share a code, as with 0x2B, the first one wins. The event waits in the queue for the next
// pump.
bool PlatWindow_PushKey(int keyCode, bool down) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  int sdlScancode = -1;
  for (const KeyRow& row : kKeyRows)
    if (row.scan + (row.extended ? 0x80 : 0) == keyCode) {
      sdlScancode = row.sdl;
      break;
    }
  if (sdlScancode < 0) return false;
  // Zeroed, so the modifiers and repeat count stay 0 and SendKey treats it as a fresh key without
  // Alt.
  SDL_Event ev{};
  ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  ev.key.keysym.scancode = SDL_Scancode(sdlScancode);
  ev.key.timestamp = SDL_GetTicks();
  return SDL_PushEvent(&ev) == 1;
}

bool PlatWindow_Pump(PlatWindow* window) {
  if (!window) return false;
  // Runs before the queue is drained, so keys the hook pushes are delivered in this same call.
  if (gPumpHook) gPumpHook(window);
  SDL_Event ev;
  while (!window->quit && SDL_PollEvent(&ev)) Dispatch(window, ev);
  // False only once PlatWindow_PostQuit has been called; events still queued at that point stay
  // there.
  return !window->quit;
}

// Lets long work notice a close request without running the window procedure: events are peeked
// at, not removed, so the next pump still delivers them.
bool PlatWindow_QuitPending(PlatWindow* window) {
  constexpr u64 kPollMs = 20;
  // Shared by all windows, so a check on one delays the next check on another.
  static u64 lastPoll = 0;
  if (!window) return false;
  if (window->quit || window->destroySent) return true;
  const u64 now = SDL_GetTicks64();
  // Pumping is limited to once in 20 ms: after a check at 1000, a call at 1019 answers false
  // without looking and one at 1020 looks again.
  if (now - lastPoll < kPollMs) return false;
  lastPoll = now;
  // SDL turns a caught SIGTERM or SIGINT into SDL_QUIT while pumping.
  SDL_PumpEvents();
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
  SDL_Event events[32];
  // Looks at no more than the first 32 queued window events.
  const int n = SDL_PeepEvents(events, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int i = 0; i < n; ++i)
    if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
  return false;
}

// Only sets the flag; the pump loop sees it before taking its next event.
void PlatWindow_PostQuit(PlatWindow* window) {
  if (window) window->quit = true;
}

// Ignores the message and answers 0, for procedures that pass on what they do not handle.
i64 PlatWindow_DefProc(PlatWindow*, u32, u64, i64) { return 0; }

void* PlatWindow_SdlHandle(PlatWindow* window) { return window ? window->sdl : nullptr; }
