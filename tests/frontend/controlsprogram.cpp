// The whole program on the demo data, driven by synthetic keys and mouse:
// "Options" on the title menu, Enter for the controls page, a click on the
// "Button 2" cell of "Jump", the G key, Apply, then "Exit Game": the new
// binding is live at once and "setup.cfg" holds it after the shutdown.
#include "core/input.h"
#include "frontend/menu.h"
#include "frontend/options.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/demo_data.h"
#include "tests/support/program_driver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr i32 kEnterKey = 28, kDownKey = 0xD0, kG = 34;

TEST(ControlsProgram, ABindingChangedOnTheControlsPageIsWrittenToSetupCfg) {
  TempDir start{false}, runtime{false};
  ASSERT_TRUE(Fixture_WriteText(start / "setup.cfg", "set G_Renderer 1\r\nset G_FullScreen 0\r\nset G_ScreenX 320\r\n"
                                                      "set G_ScreenY 240\r\n"));
  ASSERT_TRUE(DemoData_Write(start.Path()));

  bool capturing = false, live = false, closed = false;
  PassScript script(20000);
  script.Until([] { return gMenuOpen && gCursorShape >= 0; }).WaitRealMs(300);
  // New Game, Save/Load, Options.
  for (int i = 0; i < 2; ++i) script.Tap(kDownKey).Wait(2);
  script.Tap(kEnterKey)
      .Until([] { return gOptionsPageLoaded != 0; })
      .Tap(kEnterKey)
      .Until([] { return gControlsPageLoaded != 0; })
      // The list's "Button 2" column runs from 348 to 431; "Jump" is its
      // fifth row from 105, 21 units each.
      .Point(389.5f / 640.0f, (105.0f + 4.5f * 21.0f) / 480.0f)
      .Wait(1)
      .Click()
      .Wait(1)
      .Do([&] { capturing = gControlsList.capturing != 0; })
      .Tap(kG)
      .Wait(2)
      .Point(173.0f / 640.0f, 418.0f / 480.0f)  // Apply
      .Wait(1)
      .Click()
      .Wait(2)
      .Do([&] {
        live = InputActions[ACTION_JUMP].binding[1] == kG;
        closed = !gMenuOptionsPage;
      })
      // The tree again, its cursor still on "Options": "Exit Game" below it.
      .Tap(kDownKey)
      .Wait(2)
      .Tap(kEnterKey)
      .WaitRealMs(300)
      .Tap(kEnterKey)
      .Until([] { return false; });
  EXPECT_EQ(ProgramDriver_Run(start.Path(), runtime.Path(), std::ref(script)), 0);
  EXPECT_FALSE(script.TimedOut()) << "the program ended from its popup";

  EXPECT_TRUE(capturing) << "the click chose the cell";
  EXPECT_TRUE(closed) << "Apply closed the options";
  EXPECT_TRUE(live) << "Apply made the binding live";
  const std::vector<u8> cfg = Fixture_ReadFile(start / "setup.cfg");
  const std::string text(cfg.begin(), cfg.end());
  EXPECT_NE(text.find("set BIND_JUMP_1 34\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("set BIND_JUMP_0 57\r\n"), std::string::npos) << "Space stays beside it";
  EXPECT_NE(text.find("set BIND_MOVE_FORWARD_0 17\r\n"), std::string::npos);
}

}  // namespace
