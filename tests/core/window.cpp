/*
 * Sends window messages straight to Game_WndProc with a null window handle and reads the results
 * from the input and activation globals. Those globals outlive a test, so each one first sets or
 * flushes the state it depends on.
 */
#include "core/window.h"

#include "core/config.h"
#include "core/input.h"

#include <gtest/gtest.h>

TEST(GameWndProc, ActivationChangesOnlyOnADifferentState) {
  gAppActive = 1;
  gActivationChanged = 0;
  Game_WndProc(nullptr, PLAT_WM_ACTIVATEAPP, 1, 0);
  EXPECT_EQ(gActivationChanged, 0);
  Game_WndProc(nullptr, PLAT_WM_ACTIVATEAPP, 0, 0);
  EXPECT_EQ(gActivationChanged, 1);
  EXPECT_EQ(gAppActive, 0);
  gActivationChanged = 0;
  Game_WndProc(nullptr, PLAT_WM_ACTIVATEAPP, 1, 0);
  EXPECT_EQ(gActivationChanged, 1);
  EXPECT_EQ(gAppActive, 1);
}

TEST(GameWndProc, ShiftCtrlCharAndMouse) {
  Input_Flush();
  // The last argument packs a repeat count of 1 in the low word and the scan code from bit 16;
  // releases also set bits 30 and 31.
  Game_WndProc(nullptr, PLAT_WM_KEYDOWN, PLAT_VK_SHIFT, 1 | 0x2A << 16);
  Game_WndProc(nullptr, PLAT_WM_SYSKEYDOWN, PLAT_VK_CONTROL, 1 | 0x1D << 16);
  EXPECT_EQ(gShiftHeld, 1);
  EXPECT_EQ(gCtrlHeld, 1);
  EXPECT_EQ(gLastScanCode, 0x1D);
  Game_WndProc(nullptr, PLAT_WM_SYSKEYUP, PLAT_VK_SHIFT, 1 | 0x2A << 16 | 3u << 30);
  EXPECT_EQ(gShiftHeld, 0);
  EXPECT_EQ(gLastVirtualKey, PLAT_VK_SHIFT);
  Game_WndProc(nullptr, PLAT_WM_CHAR, 0x1E9E, 1);
  EXPECT_EQ(gLastChar, 0x1E9E);
  Game_WndProc(nullptr, PLAT_WM_MOUSEMOVE, 0, 10 | 20 << 16);
  Game_WndProc(nullptr, PLAT_WM_MOUSEMOVE, 0, 0xFFFF | 30 << 16);
  EXPECT_EQ(gWinMouse.prevX, 10);
  EXPECT_EQ(gWinMouse.prevY, 20);
  EXPECT_EQ(gWinMouse.x, 0xFFFF);
  EXPECT_EQ(gWinMouse.y, 30);
  EXPECT_EQ(gWinMouse.moved, 1);
  Game_WndProc(nullptr, PLAT_WM_RBUTTONDOWN, PLAT_MK_RBUTTON, 0);
  // The held flags follow the button mask, not the message: a left press whose mask names only the
  // right button leaves leftHeld at 0. Likewise the release clears rightHeld because its mask is
  // 0.
  Game_WndProc(nullptr, PLAT_WM_LBUTTONDOWN, PLAT_MK_RBUTTON, 0);
  EXPECT_EQ(gWinMouse.rightHeld, 2);
  EXPECT_EQ(gWinMouse.leftHeld, 0);
  Game_WndProc(nullptr, PLAT_WM_RBUTTONUP, 0, 0);
  EXPECT_EQ(gWinMouse.rightHeld, 0);
}

TEST(GameWndProc, FlushClearsTheLastKeyState) {
  Config_ApplyDefaults();
  Game_WndProc(nullptr, PLAT_WM_KEYDOWN, 'W', 1 | 0x11 << 16);
  Game_WndProc(nullptr, PLAT_WM_CHAR, 'w', 1);
  ASSERT_NE(InputActions[ACTION_MOVE_FORWARD].state, 0u);
  Input_Flush();
  EXPECT_EQ(InputActions[ACTION_MOVE_FORWARD].state, 0u);
  EXPECT_EQ(gLastChar, 0);
  EXPECT_EQ(gLastKeyCode, 0);
  EXPECT_EQ(gKeyHeld, 0);
  EXPECT_EQ(gInputChanged, 0);
}
