/*
 * Feeds made-up key messages, mouse states and joystick readings into the input code and checks
 * the action states, press flags and movement axes that come out. Key messages go through
 * Game_WndProc as window messages do, while mouse states are passed straight to
 * Mouse_ApplyDeviceState. Almost all of this state is global, so the InputTest fixture resets
 * bindings, devices and clock before each test. The last tests need no fixture: they check the
 * joystick state word, binding names and the key name table.
 */
#include "core/input.h"

#include "actors/mainactor.h"
#include "core/config.h"
#include "core/timer.h"
#include "core/window.h"
#include "game/mainloop.h"
#include "platform/clock.h"
#include "world/level.h"
#include "tests/support/test_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

u32 gFakeNow = 1000;
u32 FakeClock() { return gFakeNow; }

// Packs a key message's lParam: repeat count 1 at the bottom, the low seven code bits from bit 16,
// and bit 24 for extended keys. Bit 30 says the key was already down and bit 31 that it is going
// up. Code 0x9D becomes 0x011D0001.
i64 KeyData(u32 code, bool repeat = false, bool up = false) {
  u32 l = 1u | (code & 0x7F) << 16 | (code >= 0x80 ? 1u << 24 : 0);
  if (repeat || up) l |= 1u << 30;
  if (up) l |= 1u << 31;
  return i64(l);
}

void KeyDown(u32 code, bool repeat = false) {
  Game_WndProc(nullptr, PLAT_WM_KEYDOWN, 0, KeyData(code, repeat));
}
void KeyUp(u32 code) { Game_WndProc(nullptr, PLAT_WM_KEYUP, 0, KeyData(code, false, true)); }

std::string Name(i32 code) {
  char out[32];
  Input_BindingName(out, sizeof out, code);
  return out;
}

class InputTest : public ::testing::Test {
 protected:
  // Defaults come back each time because several tests rewrite bindings in the global
  // InputActions.
  void SetUp() override {
    Config_ApplyDefaults();
    Input_Flush();
    gFakeNow = 1000;
    Plat_SetClock(FakeClock);
    gJoyId = -1;
    gMouseDevice = 0;
  }
  // The clock is global too, so FakeClock must not stay installed for later tests.
  void TearDown() override { TestClock_Use(); }

  // One main-loop pass as far as input goes.
  // Keys arrive between the roll and the update, as the pump delivers them.
  void Pass(u32 advanceMs, const std::vector<u32>& keys = {}) {
    gFakeNow += advanceMs;
    Input_Roll();
    // Clears last pass's key events before new ones arrive; clearing after the KeyDown loop would
    // lose this pass's keys.
    gKeyDownEvent = gKeyUpEvent = 0;
    for (u32 k : keys) KeyDown(k);
    Timer_UpdateFrame();
    // Takes the time after Timer_UpdateFrame has run, and the axes are read last so that they see
    // this pass's keys.
    Input_UpdateFrame(gRealTimeMs);
    Game_ReadMoveAxes();
  }
};

TEST_F(InputTest, KeyCodesReachTheirDefaultSlots) {
  KeyDown(0x9D);  // right Ctrl: extended 0x1D
  EXPECT_EQ(gLastKeyCode, 157);
  // The low byte of state has one bit per binding slot: 2 means slot 1 is held, 1 means slot 0.
  EXPECT_EQ(InputActions[ACTION_ATTACK_1].state & 0xFF, 2u);
  KeyDown(29);  // left Ctrl
  EXPECT_EQ(InputActions[ACTION_NEXT_ITEM].state & 0xFF, 1u);
  KeyUp(0x9D);
  EXPECT_EQ(InputActions[ACTION_ATTACK_1].state & 0xFF, 0u);
  EXPECT_EQ(InputActions[ACTION_NEXT_ITEM].state & 0xFF, 1u);
}

TEST_F(InputTest, OneKeyInTwoSlotsAndTwoActions) {
  InputActions[ACTION_JUMP].binding[1] = 57;     // Space already in slot 0
  InputActions[ACTION_USE].binding[0] = 57;
  KeyDown(57);
  // Both slots hold code 57, so bits 0 and 1 are set together, giving 3. One key up has to clear
  // both.
  EXPECT_EQ(InputActions[ACTION_JUMP].state & 0xFF, 3u);
  EXPECT_EQ(InputActions[ACTION_USE].state & 0xFF, 1u);
  KeyUp(57);
  EXPECT_EQ(InputActions[ACTION_JUMP].state & 0xFF, 0u);
  EXPECT_EQ(InputActions[ACTION_USE].state & 0xFF, 0u);
}

TEST_F(InputTest, RepeatedKeyDownsAreNotFirstPresses) {
  KeyDown(17);
  EXPECT_EQ(gKeyFirstPress, 1);
  KeyDown(17, true);
  EXPECT_EQ(gKeyFirstPress, 0);
  EXPECT_EQ(InputActions[ACTION_MOVE_FORWARD].state & 0xFF, 1u);
  // Still 1 after the repeat: an auto-repeated message must not count the key as held twice.
  EXPECT_EQ(gKeyHeld, 1);
  KeyUp(17);
  EXPECT_EQ(gKeyHeld, 0);
  EXPECT_EQ(gKeyUpEvent, 1);
}

TEST_F(InputTest, HeldActionRepeatsAfter350ThenEvery50) {
  std::vector<u32> pressedAt;
  for (u32 t = 0; t < 1000; t += 10) {
    // The key goes down in the first pass and is not released, so later presses come from the
    // repeat timing alone.
    Pass(10, t == 0 ? std::vector<u32>{57} : std::vector<u32>{});
    if (Input_Pressed(InputActions[ACTION_JUMP])) pressedAt.push_back(t);
  }
  ASSERT_GE(pressedAt.size(), 3u);
  EXPECT_EQ(pressedAt[0], 0u);
  EXPECT_EQ(pressedAt[1], 350u);
  EXPECT_EQ(pressedAt[2], 400u);
  // The first press, the one at 350, then (990 - 350) / 50 = 12 more from 400 to 950: 14 in all.
  EXPECT_EQ(pressedAt.size(), 1u + 1u + (990u - 350u) / 50u);
}

TEST_F(InputTest, MovementDirections) {
  struct Case {
    std::vector<u32> keys;
    // dir counts eighths of a turn clockwise from forward: 2 is right, 3 back and right, 7 forward
    // and left. It is -1 when there is no movement, which includes opposite keys cancelling out.
    i32 axis, strafe, dir;
  } cases[] = {
      {{}, 0, 0, -1},          {{17}, 1, 0, 0},       {{17, 30}, 1, -1, 7},
      {{17, 31}, 0, 0, -1},    {{31, 32}, -1, 1, 3},  {{32}, 0, 1, 2},
  };
  for (const Case& c : cases) {
    // No key up is sent between cases, so the flush has to drop the previous case's keys.
    Input_Flush();
    Pass(16, c.keys);
    const MainActorControl* ctl = MainActor_GetControl();
    EXPECT_EQ(ctl->moveAxis, c.axis);
    EXPECT_EQ(ctl->strafeAxis, c.strafe);
    EXPECT_EQ(ctl->moveDir, c.dir);
  }
}

TEST_F(InputTest, EnterAndEscFromTheLastKeyDown) {
  gFakeNow += 5;
  Input_Roll();
  KeyDown(28);
  Input_UpdateFrame(gRealTimeMs);
  EXPECT_EQ(gEnterPressed, 1);
  EXPECT_EQ(gEscPressed, 0);
  KeyDown(1);
  Input_UpdateFrame(gRealTimeMs);
  EXPECT_EQ(gEscPressed, 1);
}

TEST_F(InputTest, WheelNotchHoldsOneFrame) {
  const u8 up[4] = {};
  // Mouse bindings carry 0xFF in the top byte and the button index in the low one. Indexes 4 and 5
  // are the wheel's two directions.
  InputActions[ACTION_NEXT_SPELL].binding[0] = i32(0xFF000004u);
  Mouse_ApplyDeviceState(0, 0, -120, up);
  EXPECT_TRUE(gMouseButtons.held[4]);
  EXPECT_TRUE(gMouseButtons.pressed[4]);
  EXPECT_FALSE(gMouseButtons.held[5]);
  Mouse_ApplyDeviceState(0, 0, 120, up);
  EXPECT_FALSE(gMouseButtons.held[4]);
  EXPECT_TRUE(gMouseButtons.pressed[5]);
  // A wheel has no release message, so a state without wheel movement is what ends the hold.
  Mouse_ApplyDeviceState(0, 0, 0, up);
  EXPECT_FALSE(gMouseButtons.held[4] || gMouseButtons.held[5]);
}

TEST_F(InputTest, FlushLatchesAHeldButtonUntilReleased) {
  // The high bit of a button's byte means it is down.
  const u8 down[4] = {0x80, 0, 0, 0}, up[4] = {};
  Mouse_ApplyDeviceState(0, 0, 0, down);
  EXPECT_TRUE(gMouseButtons.pressed[0]);
  gMenuUp = gMenuDown = 1;
  Input_Flush();
  EXPECT_EQ(gMouseButtons.latch[0], 1);
  EXPECT_EQ(gMenuUp, 0);  // the menus' movement flags go with the rest
  EXPECT_EQ(gMenuDown, 0);
  Mouse_ApplyDeviceState(0, 0, 0, down);
  // The button is physically down but latched, so it reads as not held. The state with it up
  // clears the latch, and the next down is a fresh press.
  EXPECT_FALSE(gMouseButtons.held[0]);
  Mouse_ApplyDeviceState(0, 0, 0, up);
  EXPECT_EQ(gMouseButtons.latch[0], 0);
  Mouse_ApplyDeviceState(0, 0, 0, down);
  EXPECT_TRUE(gMouseButtons.held[0]);
  EXPECT_TRUE(gMouseButtons.pressed[0]);
}

TEST_F(InputTest, OutOfRangeMouseAndJoystickCodesNeverFire) {
  // Every button and joystick bit is on, so a code that slipped past the range checks would show
  // up in an action's state.
  for (u32 b = 0; b < 6; ++b) gMouseButtons.held[b] = 1;
  gJoyState = 0xFFFFFFFFu;
  InputActions[ACTION_JUMP].binding[0] = i32(0xFF000006u);
  InputActions[ACTION_JUMP].binding[1] = i32(0xFF0000FFu);
  InputActions[ACTION_JUMP].binding[2] = i32(0x00FF0020u);  // joystick bit 32
  InputActions[ACTION_USE].binding[2] = i32(0x00FF00FFu);
  InputActions[ACTION_USE].binding[0] = i32(0x00FF0001u);   // joystick code outside slot 2
  gMouseDevice = 0;
  Mouse_Update();
  EXPECT_EQ(InputActions[ACTION_JUMP].state & 0xFF, 0u);
  EXPECT_EQ(InputActions[ACTION_USE].state & 0xFF, 0u);
}

TEST(JoyStateWord, DeadZoneIsThreeEighthsEachSide) {
  // An eighth of the range is 8191 after truncation, and three of them are 24573. Around the
  // centre 32767 that leaves 8194 to 57340 as the dead zone, so 8193 and 57341 are the first
  // values outside it.
  const JoyCaps caps{0, 65535, 0, 65535, 4};
  struct Case {
    u32 x, y, want;
  } cases[] = {
      {32767, 32767, 0},         {8194, 57340, 0},          {8193, 32767, 1u << 30},
      {57341, 32767, 1u << 31},  {32767, 0, 1u << 28},      {32767, 65535, 1u << 29},
      {0, 0, 1u << 30 | 1u << 28},
  };
  for (const Case& c : cases) EXPECT_EQ(Joy_StateWord(c.x, c.y, 0, caps), c.want) << c.x << "," << c.y;
  // Buttons may fill the low 28 bits only; the top four belong to the directions.
  EXPECT_EQ(Joy_StateWord(32767, 32767, 0xFFFFFFFFu, caps), 0x0FFFFFFFu);
  // With the x limits reversed and the y range empty, the result must still be defined: x reads as
  // left, y as centred.
  const JoyCaps broken{100, 0, 0, 0, 0};
  EXPECT_EQ(Joy_StateWord(50, 0, 0, broken), 1u << 30);
}

TEST(InputBindingName, Table) {
  struct Case {
    // Codes are decimal here unless cast from hex. Code 70 gives an empty name, while 90 falls
    // back to its hex digits, 5A.
    i32 code;
    const char* name;
  } cases[] = {
      {i32(0xFF000004u), "Wheel Down"}, {i32(0xFF000000u), "Mouse L"}, {i32(0xFF000005u), "Wheel Up"},
      {i32(0xFF000009u), " "},          {i32(0x00FF0005u), "Joystick 5"},
      {i32(0x00FF001Cu), "Joy. Up"},    {i32(0x00FF001Fu), "Joy. Right"},
      {i32(0xFFFF0001u), "-----"},      {0, "-----"},                   {-5, "-----"},
      {70, ""},                         {90, "5A"},                     {65535, "? ? ?"},
      {157, "RCtrl"},                   {1, "Esc"},                     {221, "WinCont"},
      {41, "`"},                        {40, "'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(c.code), c.name) << std::hex << c.code;
  // Room for three characters and the terminator, so the five dashes are cut short.
  char tiny[4];
  Input_BindingName(tiny, sizeof tiny, 0);
  EXPECT_STREQ(tiny, "---");
}

TEST(KeyNameTable, CodesAreUniqueAndNamesFit) {
  for (u32 i = 0; i < kKeyNameCount; ++i) {
    EXPECT_LT(std::strlen(KeyNameTable[i].name), 12u);
    if (i) {
      // Strictly rising codes also prove that none occurs twice.
      EXPECT_GT(KeyNameTable[i].code, KeyNameTable[i - 1].code);
    }
  }
}

}  // namespace
