// The interface as the program sets it up, for front-end tests: the
// recording back end, a scratch start folder holding the interface groups of
// tests/fixtures/interface_art.h, the fonts and the sound lists, the menu
// closed and every slot clear; frames of the interface pass on a clock the
// test steps. With a level, the demo part is started as a player starts it.
#pragma once
#include "frontend/interface.h"
#include "frontend/menu.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

struct InterfaceTest : testing::Test {
  TempDir dir;
  void SetUp() override;
  void TearDown() override;
  // Level 1 part 1 of the demo, started through the level advance.
  void StartLevel();
  // n interface passes, the real clock ms further each; the game clock steps
  // with it unless the world is frozen.
  void Frames(i32 n, u32 ms = 50);
  // The pointer at a place in fractions of the screen; a left press this
  // frame when click is set.
  void Pointer(f32 x, f32 y, bool click = false);
  // A key as the input update reports it: Enter, Esc, or an action newly
  // pressed.
  void Enter();
  void Esc();
  void Press(u32 action);
  void Release(u32 action);
  // The entry the slot shows, empty when none.
  static std::string EntryName(i32 slot);
};
