/*
 * Drives the joystick layer, and the input actions above it, from a virtual SDL device: each test
 * sets raw axis and button values, then looks at what PlatJoy_Read or Input_Update makes of them.
 */
#include "platform/joystick.h"

#include "core/config.h"
#include "core/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

// A virtual SDL joystick with two axes and four buttons, opened here too so
// that the test can move it.
class VirtualJoystick : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr);
  }
  void TearDown() override {
    PlatJoy_Close();
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
  }
  // The default -1 matches no b, so leaving the button out releases all four.
  void Set(i16 x, i16 y, int button = -1) {
    SDL_JoystickSetVirtualAxis(joy, 0, x);
    SDL_JoystickSetVirtualAxis(joy, 1, y);
    for (int b = 0; b < 4; ++b) SDL_JoystickSetVirtualButton(joy, b, b == button);
  }
  int index = -1;
  SDL_Joystick* joy = nullptr;
};

TEST_F(VirtualJoystick, AxesSpanZeroTo65535AndButtonsAreBits) {
  ASSERT_EQ(PlatJoy_Count(), 1u);
  PlatJoyCaps caps;
  ASSERT_TRUE(PlatJoy_Caps(0, &caps));
  EXPECT_EQ(caps.xMax, 65535u);
  EXPECT_EQ(caps.buttonCount, 4u);
  // The signed range is shifted up by 32768: -32768 reads as 0 and 32767 as 65535. Button 2 reads
  // as 1 << 2 = 4.
  Set(-32768, 32767, 2);
  PlatJoyPos pos;
  ASSERT_TRUE(PlatJoy_Read(0, &pos));
  EXPECT_EQ(pos.x, 0u);
  EXPECT_EQ(pos.y, 65535u);
  EXPECT_EQ(pos.buttons, 4u);
  EXPECT_FALSE(PlatJoy_Read(1, &pos));
}

TEST_F(VirtualJoystick, DeflectionHoldsTheSlotTwoBinding) {
  Config_ApplyDefaults();  // Move Forward: slot 2 is joystick up
  Input_Flush();
  Joy_Init();
  ASSERT_EQ(gJoyId, 0);
  Set(0, -32768);
  Input_Update(0);
  EXPECT_EQ(InputActions[ACTION_MOVE_FORWARD].state & 0xFF, 4u);
  EXPECT_TRUE(gJoyChanged);
  // About 61% of full travel, so the dead zone is wide; the held state must drop back to 0.
  Set(0, -20000);  // inside the dead zone
  Input_Update(0);
  EXPECT_EQ(InputActions[ACTION_MOVE_FORWARD].state & 0xFF, 0u);
}

}  // namespace
