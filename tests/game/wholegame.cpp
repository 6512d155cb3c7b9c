// The whole game on the demo data, played with synthetic keys and mouse from
// the first logo to the credits: the logo (skipped by a key), the title menu,
// New Game with the intro, level 1 part 1 (the mesh room), a quick save and
// quick load, a death and the restart of the part, a numbered save made on
// the save/load page, a cinematic skipped with Esc, the part's level end
// into level 2 (the sector rooms), the numbered save loaded back from the
// page, level 1's end again, level 2's end into the last level, its mesh
// part and its sector part, whose end plays the outro and brings the title
// menu back; Exit Game, and the credits at shutdown. Each step's level and
// part, menu state, save files and picture are checked.
#include "actors/actor.h"
#include "actors/cinematic.h"
#include "actors/mainactor.h"
#include "core/config.h"
#include "frontend/frontend.h"
#include "frontend/menu.h"
#include "frontend/saveload.h"
#include "render/render.h"
#include "render/videoframe.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/demo_data.h"
#include "tests/support/program_driver.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

constexpr i32 kW = 320, kH = 240;
// Default bindings: F2 quick save, F4 quick load, W forward, right Ctrl the
// first attack (which also ends the wait after her death); F11 the
// developer's hurt key.
constexpr i32 kEnterKey = 28, kEscKey = 1, kDownKey = 0xD0, kSpaceKey = 0x39, kForwardKey = 17,
              kQuickSaveKey = 60, kQuickLoadKey = 62, kAttackKey = 157, kHurtKey = 87;

struct Step {
  i32 level = -1, part = -1, sector = -1;
  bool hud = false;
  std::vector<u16> picture;
};

f32 Distance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The next frame is kept from the screen, then read back with the state.
PassScript& Note(PassScript& s, Step* out) {
  return s.Do([] { gSkipPresentOnce = 1; }).Wait(1).Do([out] {
    out->level = G_LevelNum;
    out->part = G_LevelPartNum;
    out->sector = gLevelLoaded ? gSectorLevel : -1;
    out->hud = gHudVisible != 0;
    out->picture.assign(size_t(kW) * kH, 0);
    R_ReadScreen(0, 0, kW, kH, kW * 2, out->picture.data());
  });
}

// The in-game menu's Save/Load (Continue, Restart Level, New Game, Save/Load).
PassScript& OpenSavePage(PassScript& s) {
  s.Tap(kEscKey).WaitRealMs(300);
  for (int i = 0; i < 3; ++i) s.Tap(kDownKey).Wait(2);
  return s.Tap(kEnterKey).Until([] { return gSavePageReady != 0; }).WaitRealMs(100);
}

bool PlayingIn(i32 level, i32 part) {
  return ProgramDriver_Playing() && G_LevelNum == level && G_LevelPartNum == part;
}

// She stands in the part's level-end box; the next trigger pass fires it.
void StepInto(const Vec3& where) {
  gMainActor->position = where;
  gMainActor->velocity = {};
}

TEST(WholeGame, FromTheLogosToTheCredits) {
  TempDir start{false}, runtime{false};
  ASSERT_TRUE(Fixture_WriteText(start / "setup.cfg", "set G_Renderer 1\r\nset G_FullScreen 0\r\nset G_ScreenX 320\r\n"
                                                      "set G_ScreenY 240\r\n"));
  ASSERT_TRUE(DemoData_Write(start.Path()));
  const std::string cmd = std::string(QUORLANE_BINARY_DIR) + "/pasm " + QUORLANE_SOURCE_DIR +
                          "/tools/demo/mirn.pasm -o " + (start / "Mirn.pe0");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string quick = start / "Save/Quick.sav";
  std::string numbered;
  i32 savedNumber = -1;
  const Vec3 top = DemoData_ExitCentre(), sectorExit = DemoData_SectorExitCentre();
  const Vec3 onTheTopStep{top.x, top.y, 180.0f}, inTheSectorExit{sectorExit.x, sectorExit.y, 0.0f};

  // What each step saw.
  std::map<std::string, bool> seen;
  auto note = [&](const char* what, bool ok) { seen[what] = ok; };
  Step title, first, second, lastMesh, lastSector, titleAgain;
  Vec3 saved{}, away{}, loaded{}, restarted{}, pageSaved{}, pageLoaded{}, cinematicAt{};

  PassScript s(40000);
  // The logo plays before any menu; a key skips it.
  s.Until([] { return gVideoTiles != nullptr; })
      .Do([&] { note("logo before the menu", !gMenuOpen && !gLevelLoaded && G_LevelNum == 0); })
      .Tap(kSpaceKey)
      .Until([] { return gVideoTiles == nullptr; })
      .Until([] { return gMenuOpen && gCursorShape >= 0; })
      .WaitRealMs(300);
  Note(s, &title)
      .Do([&] {
        note("title menu", gMenuPage == 0 && !gLevelLoaded && !gHudVisible && !std::filesystem::exists(quick));
      })
      // "New Game", the first item shown without a game: the intro first.
      .Tap(kEnterKey)
      .Until([] { return gVideoTiles != nullptr; })
      .Do([&] { note("intro", gPlayIntro == 1 && !gLevelLoaded); })
      .Until([] { return gVideoTiles == nullptr; })
      .Until([] { return PlayingIn(1, 1); })
      .WaitGameMs(300);
  Note(s, &first)
      // Quick save, a walk away, quick load.
      .Tap(kQuickSaveKey)
      .Do([&] {
        saved = gMainActor->position;
        note("quick save written", std::filesystem::exists(quick) && gSaveFailed == 0);
      })
      .HoldGameMs(kForwardKey, 800)
      .WaitGameMs(200)
      .Do([&] { away = gMainActor->position; })
      .Tap(kQuickLoadKey)
      .Wait(1)
      .Do([&] { loaded = gMainActor->position; });
  // Hurt with the developer's key until she dies; a press after a second
  // restarts the part. The developer keys stay on through the numbered save
  // below: the page's Save click is taken with them on.
  s.Do([] { G_Debug_Mode = 1; });
  for (int i = 0; i < 12; ++i) s.Tap(kHurtKey).Wait(1);
  s.Until([] { return MainActor_GetControl()->dead != 0; })
      .Do([&] { note("death", !gSaveAllowed && PlayingIn(1, 1)); })
      .WaitGameMs(1200)
      .Tap(kAttackKey)
      .Until([] { return !MainActor_GetControl()->dead && ProgramDriver_Playing(); })
      .Do([&] {
        restarted = gMainActor->position;
        note("restart of the part", PlayingIn(1, 1) && MainActor_GetControl()->life >= 99.0f);
      })
      .WaitGameMs(300);
  // A numbered save from the page.
  OpenSavePage(s)
      .Point(135.0f / 640.0f, 177.0f / 480.0f)  // the Save button
      .Wait(1)
      .Click()
      .WaitRealMs(200)
      .Do([&] {
        pageSaved = gMainActor->position;
        // Listed beside the quick save and selected.
        const SaveListEntry* e = SaveList_Selected();
        savedNumber = e ? e->number : -1;
        const std::string path = e ? e->path : "";
        numbered = start / ("Save/" + path.substr(path.find_last_of('\\') + 1));
        note("numbered save written", gSaveList.count == 2 && savedNumber >= 0 &&
                                          path.find("Save") != std::string::npos && std::filesystem::exists(numbered));
        G_Debug_Mode = 0;
      })
      .Tap(kEscKey)
      .Wait(2)
      .Tap(kEscKey)
      .Until(ProgramDriver_Playing)
      // A cinematic trigger: the cinematic plays, the update stands still and
      // Esc skips it without opening the menu.
      .Do([&] { StepInto(DemoData_CinematicSpots()[0]); })
      .Until([] { return gCinematic.active != 0; })
      .WaitGameMs(300)
      .Do([&] {
        cinematicAt = gMainActor->position;
        note("cinematic", !gHudVisible && G_LevelNum == 1);
      })
      .WaitGameMs(300)
      .Do([&] { note("the update stands still", Distance(cinematicAt, gMainActor->position) < 1.0f); })
      .Tap(kEscKey)
      .Until([] { return gCinematic.active == 0; })
      .WaitGameMs(200)
      .Do([&] { note("cinematic skipped", ProgramDriver_Playing() && !gMenuOpen && gHudVisible); })
      // Level 1's end on the top step: level 2's sector rooms come next.
      .Do([&] { StepInto(onTheTopStep); })
      .Until([] { return PlayingIn(2, 1); })
      .WaitGameMs(300);
  Note(s, &second);
  // The numbered save loaded from the page of level 2 puts her back in level 1.
  // Down to it when the quick save is listed first.
  auto onTheSave = std::make_shared<bool>(false);
  OpenSavePage(s).Do([&, onTheSave] {
    *onTheSave = SaveList_Selected() && SaveList_Selected()->number == savedNumber;
    if (!*onTheSave) ProgramDriver_Key(kDownKey, true);
  });
  s.Wait(1).Do([onTheSave] {
    if (!*onTheSave) ProgramDriver_Key(kDownKey, false);
  });
  s.Wait(2)
      .Do([&] { note("numbered save selected", SaveList_Selected() && SaveList_Selected()->number == savedNumber); })
      .Tap(kEnterKey)
      .Until([] { return PlayingIn(1, 1); })
      .WaitGameMs(100)
      .Do([&] { pageLoaded = gMainActor->position; })
      // On through both level ends into the last level, then its sector part.
      .Do([&] { StepInto(onTheTopStep); })
      .Until([] { return PlayingIn(2, 1); })
      .WaitGameMs(200)
      .Do([&] { StepInto(inTheSectorExit); })
      .Until([] { return PlayingIn(kDemoLastLevel, 1); })
      .WaitGameMs(300);
  Note(s, &lastMesh)
      .Do([&] { StepInto(onTheTopStep); })
      .Until([] { return PlayingIn(kDemoLastLevel, 2); })
      .WaitGameMs(300);
  Note(s, &lastSector)
      // The last part's end: the outro, then the title menu.
      .Do([&] { StepInto(inTheSectorExit); })
      .Until([] { return gVideoTiles != nullptr; })
      .Do([&] { note("outro", gGameEnding == 1 && !gLevelLoaded); })
      .Until([] { return gVideoTiles == nullptr; })
      .Until([] { return gMenuOpen != 0; })
      .WaitRealMs(300);
  Note(s, &titleAgain).Do([&] { note("title menu again", gMenuPage == 0 && !gLevelLoaded && !gHudVisible); });
  // Exit Game, the last item, and Enter on its question.
  for (int i = 0; i < 6; ++i) s.Tap(kDownKey).Wait(2);
  s.Tap(kEnterKey)
      .WaitRealMs(300)
      .Tap(kEnterKey)
      .Until([] { return gVideoTiles != nullptr; })
      .Do([&] { note("credits at shutdown", gQuitRequested == 1 && !gLevelLoaded); })
      .Until([] { return false; });  // the credits play to their end
  EXPECT_EQ(ProgramDriver_Run(start.Path(), runtime.Path(), std::ref(s)), 0);
  EXPECT_FALSE(s.TimedOut());

  for (const char* what : {"logo before the menu", "title menu", "intro", "quick save written", "death",
                           "restart of the part", "numbered save written", "numbered save selected", "cinematic", "the update stands still",
                           "cinematic skipped", "outro", "title menu again",
                           "credits at shutdown"}) {
    ASSERT_TRUE(seen.count(what)) << "never reached: " << what;
    EXPECT_TRUE(seen[what]) << what;
  }
  const Vec3 home = DemoData_Start();
  EXPECT_GT(Distance(saved, away), 150.0f) << "she walked off after the quick save";
  EXPECT_LT(Distance(saved, loaded), 1.0f) << "the quick load put her back";
  EXPECT_LT(Distance(restarted, home), 1.0f) << "the restart puts her at the part's start";
  EXPECT_LT(Distance(pageLoaded, pageSaved), 1.0f) << "the numbered save put her back where it was made";

  struct Expected {
    const Step* step;
    i32 level, part, sector;
    bool hud;
  } steps[] = {{&title, 0, 0, -1, false},           {&first, 1, 1, 0, true},         {&second, 2, 1, 1, true},
               {&lastMesh, kDemoLastLevel, 1, 0, true}, {&lastSector, kDemoLastLevel, 2, 1, true},
               {&titleAgain, 1, 1, -1, false}};
  const std::vector<u16>* before = nullptr;
  for (const Expected& e : steps) {
    SCOPED_TRACE(testing::Message() << "level " << e.level << " part " << e.part);
    EXPECT_EQ(e.step->level, e.level);
    EXPECT_EQ(e.step->part, e.part);
    EXPECT_EQ(e.step->sector, e.sector);
    EXPECT_EQ(e.step->hud, e.hud);
    ASSERT_EQ(e.step->picture.size(), size_t(kW) * kH);
    EXPECT_GT(std::set<u16>(e.step->picture.begin(), e.step->picture.end()).size(), 8u) << "a drawn picture";
    if (before) {
      EXPECT_NE(e.step->picture, *before) << "the picture changed";
    }
    before = &e.step->picture;
  }
  EXPECT_TRUE(std::filesystem::exists(quick));
  EXPECT_TRUE(std::filesystem::exists(numbered));
  const std::vector<u8> setup = Fixture_ReadFile(start / "setup.cfg");
  EXPECT_NE(std::string(setup.begin(), setup.end()).find("VOLUME_MUS"), std::string::npos)
      << "the settings written back at shutdown";
}

}  // namespace
