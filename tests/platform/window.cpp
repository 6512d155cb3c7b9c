/*
 * Pushes synthetic SDL events and checks the window messages PlatWindow turns them into. The
 * fixture's window has a handler that appends each message to gMsgs; a test queues events stamped
 * with that window's id, pumps, and compares the recorded message, wParam and lParam by position.
 * Events do nothing until the pump, and gMsgs must be cleared first for the positions to hold. The
 * other tests call the key table, the window's sizing and the aspect fitting directly.
 */
#include "platform/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Msg {
  u32 message;
  u64 wParam;
  i64 lParam;
};
// Global because the handler is a plain function with no pointer to the fixture.
std::vector<Msg> gMsgs;

i64 Record(PlatWindow* w, u32 message, u64 wParam, i64 lParam) {
  gMsgs.push_back({message, wParam, lParam});
  // Posting the quit in answer to the destroy message is what makes PlatWindow_Pump return false
  // in the quit test.
  if (message == PLAT_WM_DESTROY) PlatWindow_PostQuit(w);
  return 0;
}

class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    gMsgs.clear();
    w = PlatWindow_Create("Quorlane", Record);
    ASSERT_NE(w, nullptr);
    // Creating the window may queue events of its own. They are pumped and thrown away here, so
    // index 0 is the first message a test causes.
    PlatWindow_Pump(w);
    gMsgs.clear();
    id = SDL_GetWindowID(static_cast<SDL_Window*>(PlatWindow_SdlHandle(w)));
  }
  void TearDown() override { PlatWindow_Destroy(w); }

  // Only queues the event. The key symbol stays zero, so the translation has to go by the scan
  // code.
  void Key(SDL_Scancode sc, bool down, bool repeat = false, u16 mod = 0) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.windowID = id;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.repeat = repeat;
    ev.key.keysym.scancode = sc;
    ev.key.keysym.mod = mod;
    SDL_PushEvent(&ev);
  }
  void Pump() { PlatWindow_Pump(w); }

  PlatWindow* w = nullptr;
  u32 id = 0;
};

TEST_F(WindowEvents, KeysBecomeScanCodeMessages) {
  Key(SDL_SCANCODE_W, true);
  Key(SDL_SCANCODE_W, true, true);
  Key(SDL_SCANCODE_W, false);
  Key(SDL_SCANCODE_RCTRL, true);
  Key(SDL_SCANCODE_UP, true);
  Pump();
  ASSERT_EQ(gMsgs.size(), 5u);
  EXPECT_EQ(gMsgs[0].message, PLAT_WM_KEYDOWN);
  EXPECT_EQ(gMsgs[0].wParam, u64('W'));
  // The repeat count 1 is in the low word and the scan code 0x11 in bits 16 to 23, giving
  // 0x110001.
  EXPECT_EQ(gMsgs[0].lParam, 1 | 0x11 << 16);
  // Bit 30 says the key was already down, which sets an auto-repeat apart from a first press.
  EXPECT_EQ(gMsgs[1].lParam, 1 | 0x11 << 16 | 1 << 30);
  EXPECT_EQ(gMsgs[2].message, PLAT_WM_KEYUP);
  // A release sets bits 30 and 31. The cast drops the upper half, so the result does not depend on
  // how bit 31 was widened to 64 bits.
  EXPECT_EQ(u32(gMsgs[2].lParam), 1u | 0x11 << 16 | 3u << 30);
  // Right Ctrl has the scan code of the left one and differs only by the extended bit, 24; the
  // virtual key is the same for both.
  EXPECT_EQ(gMsgs[3].lParam, 1 | 0x1D << 16 | 1 << 24);
  EXPECT_EQ(gMsgs[3].wParam, u64(PLAT_VK_CONTROL));
  EXPECT_EQ(gMsgs[4].lParam, 1 | 0x48 << 16 | 1 << 24);
}

TEST_F(WindowEvents, AltKeysAreSystemKeys) {
  // Alt comes only from the modifier field, as no Alt key event is queued. F10 counts as a system
  // key without it.
  Key(SDL_SCANCODE_F4, true, false, KMOD_LALT);
  Key(SDL_SCANCODE_F10, true);
  Pump();
  ASSERT_EQ(gMsgs.size(), 2u);
  EXPECT_EQ(gMsgs[0].message, PLAT_WM_SYSKEYDOWN);
  EXPECT_EQ(gMsgs[0].lParam >> 29 & 1, 1);
  EXPECT_EQ(gMsgs[1].message, PLAT_WM_SYSKEYDOWN);
}

TEST_F(WindowEvents, ControlKeysAndTextGiveCharacters) {
  struct {
    SDL_Scancode sc;
    u64 ch;
  } cases[] = {{SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_TAB, 9}, {SDL_SCANCODE_RETURN, 13},
               {SDL_SCANCODE_KP_ENTER, 13}, {SDL_SCANCODE_ESCAPE, 27}};
  for (auto& c : cases) {
    gMsgs.clear();
    Key(c.sc, true);
    Pump();
    // The key-down comes first and the character second, so the character is at index 1.
    ASSERT_EQ(gMsgs.size(), 2u);
    EXPECT_EQ(gMsgs[1].message, PLAT_WM_CHAR);
    EXPECT_EQ(gMsgs[1].wParam, c.ch);
  }
  gMsgs.clear();
  SDL_Event ev{};
  ev.type = SDL_TEXTINPUT;
  ev.text.windowID = id;
  // One, two and four bytes of UTF-8 become four messages, because characters are sent as UTF-16
  // units: U+1F600 less 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00.
  std::strcpy(ev.text.text, "a\xC3\xA9\xF0\x9F\x98\x80");  // a, e-acute, an emoji
  SDL_PushEvent(&ev);
  Pump();
  ASSERT_EQ(gMsgs.size(), 4u);
  EXPECT_EQ(gMsgs[0].wParam, u64('a'));
  EXPECT_EQ(gMsgs[1].wParam, 0xE9u);
  EXPECT_EQ(gMsgs[2].wParam, 0xD83Du);
  EXPECT_EQ(gMsgs[3].wParam, 0xDE00u);
}

TEST_F(WindowEvents, MouseFocusAndQuit) {
  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.windowID = id;
  ev.motion.x = 300;
  ev.motion.y = 70;
  ev.motion.state = SDL_BUTTON_LMASK;
  SDL_PushEvent(&ev);
  // The event is a union, so it is zeroed before the next type is filled in.
  ev = {};
  ev.type = SDL_MOUSEWHEEL;
  ev.wheel.windowID = id;
  ev.wheel.y = -1;
  SDL_PushEvent(&ev);
  ev = {};
  ev.type = SDL_WINDOWEVENT;
  ev.window.windowID = id;
  ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&ev);
  ev.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  SDL_PushEvent(&ev);
  ev = {};
  ev.type = SDL_QUIT;
  SDL_PushEvent(&ev);
  // Queued twice, yet only one destroy message may follow: five messages in all.
  SDL_PushEvent(&ev);
  EXPECT_FALSE(PlatWindow_Pump(w));
  ASSERT_EQ(gMsgs.size(), 5u);
  EXPECT_EQ(gMsgs[0].message, PLAT_WM_MOUSEMOVE);
  EXPECT_EQ(gMsgs[0].wParam, u64(PLAT_MK_LBUTTON));
  EXPECT_EQ(gMsgs[0].lParam, 300 | 70 << 16);
  EXPECT_EQ(gMsgs[1].message, PLAT_WM_MOUSEWHEEL);
  // The wheel turn is the signed high word of wParam, 120 a notch, so it needs the cast to i16 to
  // come out negative.
  EXPECT_EQ(i16(gMsgs[1].wParam >> 16), -120);
  EXPECT_EQ(gMsgs[2].message, PLAT_WM_ACTIVATEAPP);
  EXPECT_EQ(gMsgs[2].wParam, 0u);
  EXPECT_EQ(gMsgs[3].wParam, 1u);
  EXPECT_EQ(gMsgs[4].message, PLAT_WM_DESTROY);
  // The quit is lasting: a later pump with nothing new queued still returns false.
  EXPECT_FALSE(PlatWindow_Pump(w));
}

TEST(PlatKey, ExtendedKeysMatchTheKeyNames) {
  struct {
    SDL_Scancode sc;
    u32 code;
  } cases[] = {{SDL_SCANCODE_RCTRL, 157}, {SDL_SCANCODE_UP, 200}, {SDL_SCANCODE_KP_ENTER, 156},
               {SDL_SCANCODE_RALT, 184},  {SDL_SCANCODE_DELETE, 211}, {SDL_SCANCODE_NUMLOCKCLEAR, 197},
               {SDL_SCANCODE_LCTRL, 29},  {SDL_SCANCODE_F12, 88},  {SDL_SCANCODE_KP_7, 71}};
  for (auto& c : cases) {
    PlatKeyInfo info;
    ASSERT_TRUE(PlatKey_FromSdl(c.sc, &info));
    // An extended key adds 0x80 to its scan code: Right Ctrl is 29 + 128 = 157, Left Ctrl plain
    // 29.
    EXPECT_EQ(info.extended * 0x80u + info.scanCode, c.code) << c.sc;
  }
  PlatKeyInfo info;
  EXPECT_FALSE(PlatKey_FromSdl(SDL_SCANCODE_F20, &info));
}

TEST(PlatWindow, CreatesSizesAndPumpsHeadless) {
  // A window without a handler must still pump.
  PlatWindow* w = PlatWindow_Create("Quorlane", nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(PlatWindow_SetMode(w, 0, 0, 320, 200, false));
  int width = 0, height = 0;
  PlatWindow_GetSize(w, &width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  EXPECT_TRUE(PlatWindow_Pump(w));
  EXPECT_NE(PlatWindow_SdlHandle(w), nullptr);
  PlatWindow_Destroy(w);
}

}  // namespace

// A frame shown on a screen of another size keeps its aspect: the largest
// rectangle of its shape, centred, the rest black.
TEST(PlatWindow, FramesFitTheScreenWithTheirAspect) {
  struct Case {
    int pw, ph, sw, sh;
    int x, y, w, h;
  } cases[] = {
      {640, 480, 1920, 1080, 240, 0, 1440, 1080},  // pillars left and right
      {640, 480, 1280, 1024, 0, 32, 1280, 960},    // bars above and below
      {640, 480, 640, 480, 0, 0, 640, 480},
      {320, 240, 1024, 768, 0, 0, 1024, 768},
  };
  for (const Case& c : cases) {
    int x, y, w, h;
    // For 640x480 on 1920x1080 the height limits: 1080 / 480 = 2.25, so the width is 1440 and
    // (1920 - 1440) / 2 = 240 is left on each side. On 1280x1024 the width limits, at a factor of
    // 2, leaving (1024 - 960) / 2 = 32.
    PlatWindow_FitRect(c.pw, c.ph, c.sw, c.sh, &x, &y, &w, &h);
    EXPECT_EQ(x, c.x) << c.sw << "x" << c.sh;
    EXPECT_EQ(y, c.y) << c.sw << "x" << c.sh;
    EXPECT_EQ(w, c.w) << c.sw << "x" << c.sh;
    EXPECT_EQ(h, c.h) << c.sw << "x" << c.sh;
  }
}
