// The options pages as a player reaches them: the title menu open, "Options"
// chosen, the page's first frame drawn; the pointer moved over a page's
// buttons and the left button pressed, held and let go on the interface
// fixture's clock, and the menu bank's click sound heard.
#pragma once
#include "frontend/options.h"
#include "tests/support/interface_fixture.h"

struct OptionsTest : InterfaceTest {
  void SetUp() override;
  void TearDown() override;
  // The title menu, then "Options" as the menu chooses it.
  void Open();
  // "Options" again on the open menu.
  void Reopen();
  // The pointer at a place of the rectangle (fx across it, fy down it).
  static void PointAt(const MenuHotRect& r, f32 fx = 0.5f, f32 fy = 0.5f);
  // The pointer over it for a frame, then the left button down on it for a
  // frame (held from then on until Up).
  void Down(const MenuHotRect& r, f32 fx = 0.5f, f32 fy = 0.5f);
  void Up();
  void Click(const MenuHotRect& r, f32 fx = 0.5f, f32 fy = 0.5f);
  // Whether the click sound played since the last call.
  static bool Clicked();

 private:
  i32 savedQuality_ = 0, savedRenderer_ = 0, savedBase_ = 0, savedLodBase_ = 0, savedJoy_ = -1;
  f32 savedSensitivity_ = 0;
};
