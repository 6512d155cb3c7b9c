// The whole program on the demo data, driven by synthetic keys: it opens on
// the title menu with nothing started (the quick save of an earlier run
// stays), Enter on "New Game" starts level 1 part 1, Escape opens the
// in-game menu over the frozen world and Escape again closes it, and "Exit
// Game" with Enter on its popup ends the main loop. Every step's picture
// differs from the one before it.
#include "core/frametime.h"
#include "frontend/frontend.h"
#include "frontend/menu.h"
#include "render/render.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/save_writer.h"
#include "tests/support/program_driver.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

constexpr i32 kW = 320, kH = 240;
constexpr i32 kEnterKey = 28, kEscKey = 1, kDownKey = 0xD0;

struct Picture {
  std::vector<u16> px;
  size_t Colours() const { return std::set<u16>(px.begin(), px.end()).size(); }
};

// The next frame is kept from the screen, then read back.
PassScript& Capture(PassScript& script, Picture* out) {
  return script.Do([] { gSkipPresentOnce = 1; }).Wait(1).Do([out] {
    out->px.assign(size_t(kW) * kH, 0);
    R_ReadScreen(0, 0, kW, kH, kW * 2, out->px.data());
  });
}

TEST(MenuProgram, TitleMenuNewGameInGameMenuAndExit) {
  TempDir start{false}, runtime{false};
  ASSERT_TRUE(Fixture_WriteText(start / "setup.cfg", "set G_Renderer 1\r\nset G_FullScreen 0\r\nset G_ScreenX 320\r\n"
                                                      "set G_ScreenY 240\r\n"));
  ASSERT_TRUE(DemoData_Write(start.Path()));
  const std::string cmd = std::string(QUORLANE_BINARY_DIR) + "/pasm " + QUORLANE_SOURCE_DIR +
                          "/tools/demo/mirn.pasm -o " + (start / "Mirn.pe0");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  SaveFixture save;
  save.blocks[12].bytes.assign(364, 0);
  ASSERT_TRUE(Fixture_WriteFile(start / "Save/Quick.sav", Fixture_SaveFile(save)));

  Picture title, playing, menu, closed, popup;
  bool titleOnly = false, quickKept = false, frozen = false, reopened = false;
  u32 tick = 0;
  PassScript script(20000);
  script.Until([] { return gMenuOpen && gCursorShape >= 0; }).WaitRealMs(300);
  Capture(script, &title)
      .Do([&] {
        titleOnly = !gLevelLoaded && gMenuPage == 0 && !gHudVisible && !gLevelEndRequest;
        quickKept = GameState_IsValid(gQuickSaveState);
      })
      .Tap(kEnterKey)
      .Until(ProgramDriver_Playing)
      .WaitGameMs(1500);
  Capture(script, &playing).Tap(kEscKey).Wait(3).Do([&] { tick = G_FrameTick; }).WaitRealMs(600);
  Capture(script, &menu)
      .Do([&] { frozen = gMenuOpen && gLevelFrozen && !gWorldVisible && G_FrameTick == tick; })
      .Tap(kEscKey)
      .WaitRealMs(300);
  Capture(script, &closed).Do([&] { reopened = !gMenuOpen && !gLevelFrozen && gWorldVisible; }).Tap(kEscKey).WaitRealMs(600);
  // Continue, Restart Level, New Game, Save/Load, Options, Exit Game.
  for (int i = 0; i < 5; ++i) script.Tap(kDownKey).Wait(2);
  script.Tap(kEnterKey).WaitRealMs(300);
  Capture(script, &popup).Tap(kEnterKey).Until([] { return false; });
  EXPECT_EQ(ProgramDriver_Run(start.Path(), runtime.Path(), std::ref(script)), 0);
  EXPECT_FALSE(script.TimedOut()) << "the popup's Enter ended the program";
  EXPECT_EQ(gQuitRequested, 1);

  EXPECT_TRUE(titleOnly) << "the first menu starts nothing by itself";
  EXPECT_TRUE(quickKept) << "the quick save of an earlier run is still there on the title menu";
  EXPECT_TRUE(frozen) << "the in-game menu freezes the world";
  EXPECT_TRUE(reopened) << "Escape again closes it";
  EXPECT_GT(title.Colours(), 8u) << "the title menu is drawn";
  const Picture* steps[] = {&title, &playing, &menu, &closed, &popup};
  for (size_t i = 1; i < std::size(steps); ++i) {
    ASSERT_EQ(steps[i]->px.size(), title.px.size()) << i;
    EXPECT_NE(steps[i]->px, steps[i - 1]->px) << "picture " << i << " is the one before it";
  }
}

}  // namespace
