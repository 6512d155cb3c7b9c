// The main menu tree: built from the level files of a fixture folder, its
// hidden items skipped by every move, the list drawn centred, the pointer
// choosing items, and its commands: new game, a level part, restart from
// the level-start snapshot, the save/load and options pages, and "Exit
// Game", whose popup ends the main loop.
#include "tests/support/interface_fixture.h"

#include "actors/fade.h"
#include "actors/mainactor.h"
#include "audio/sound.h"
#include "core/config.h"
#include "core/input.h"
#include "game/mainloop.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

struct MainMenu : InterfaceTest {
  // The caption of the current level's cursor item.
  static std::string Cursor() {
    const MenuItem* item = MainMenu_Item(gMenuStack[gMenuDepth].cursor);
    return item ? item->text : "";
  }
  // Every item reached from the cursor by Down until it stops moving.
  std::vector<std::string> ListFromCursor() {
    std::vector<std::string> seen{Cursor()};
    for (i32 i = 0; i < 20; ++i) {
      gMenuDown = 1;
      MainMenu_Input();
      if (Cursor() == seen.back()) break;
      seen.push_back(Cursor());
    }
    return seen;
  }
  void Touch(const std::string& rel) { ASSERT_TRUE(Fixture_WriteText(dir / rel, "x")); }
  void Down(i32 n) {
    for (i32 i = 0; i < n; ++i) {
      gMenuDown = 1;
      MainMenu_Input();
    }
  }
  void Choose() {
    Enter();
    Frames(1);
  }
};

const MenuItem* FindItem(const char* text) {
  for (i32 i = 0; i < gMenuItems.count; ++i)
    if (std::string(MainMenu_Item(i)->text) == text) return MainMenu_Item(i);
  return nullptr;
}

}  // namespace

TEST_F(MainMenu, TheTitleMenuShowsFourItemsAndMovesStopAtItsEnds) {
  Menu_Open(kMenuPageMain);
  EXPECT_EQ(Cursor(), "New Game");
  gMenuUp = 1;
  MainMenu_Input();
  EXPECT_EQ(Cursor(), "New Game") << "Up on the first shown item: the hidden ones above are skipped";
  EXPECT_EQ(ListFromCursor(), (std::vector<std::string>{"New Game", "Save/Load", "Options", "Exit Game"}));
  EXPECT_EQ(MainMenu_CountVisible(0), 4);

  // A running game shows "Continue" and "Restart Level"; developer mode
  // "Levels"; back at the title they are skipped again.
  StartLevel();
  G_Debug_Mode = 1;
  Menu_Open(kMenuPageMain);
  EXPECT_EQ(Cursor(), "Continue");
  EXPECT_EQ(ListFromCursor(), (std::vector<std::string>{"Continue", "Restart Level", "New Game", "Save/Load", "Options",
                                                         "Levels", "Exit Game"}));
  Menu_SetPage(kMenuPageClose);
  Level_Unload();
  G_Debug_Mode = 0;
  Menu_Open(kMenuPageMain);
  EXPECT_EQ(Cursor(), "New Game");
  gMenuUp = 1;
  MainMenu_Input();
  EXPECT_EQ(Cursor(), "New Game");
  Down(5);
  EXPECT_EQ(Cursor(), "Exit Game") << "\"Levels\" is skipped";
}

TEST_F(MainMenu, TheLevelListHoldsThePartsFoundOnDisk) {
  Touch("DATA/LEVEL03/L03P1.OFF");
  Touch("DATA/LEVEL03/L03P2.NOS");  // a sector level only
  Touch("DATA/LEVEL05/L05P7.NOS");
  Touch("DATA/LEVEL04/L04P1.LEV");  // no geometry: not listed
  MainMenu_Build();
  const MenuItem* levels = FindItem("Levels");
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ(levels->childCount, 2);
  const MenuItem* three = MainMenu_Item(levels->firstChild);
  ASSERT_NE(three, nullptr);
  EXPECT_STREQ(three->text, "Level 3");
  EXPECT_EQ(three->command, 0);
  EXPECT_EQ(three->childCount, 2);
  const MenuItem* p1 = MainMenu_Item(three->firstChild);
  ASSERT_NE(p1, nullptr);
  const MenuItem* p2 = MainMenu_Item(p1->next);
  ASSERT_NE(p2, nullptr);
  EXPECT_STREQ(p1->text, "Part 1");
  EXPECT_EQ(p1->command, 0x10301);
  EXPECT_STREQ(p2->text, "Part 2");
  EXPECT_EQ(p2->command, 0x10302);
  EXPECT_EQ(p2->next, -1);
  const MenuItem* five = MainMenu_Item(three->next);
  ASSERT_NE(five, nullptr);
  EXPECT_STREQ(five->text, "Level 5");
  EXPECT_EQ(MainMenu_Item(five->firstChild)->command, 0x10507);
  EXPECT_STREQ(MainMenu_Item(levels->next)->text, "Exit Game");

  // Down the tree and up again; a part asks for itself as a jump.
  G_Debug_Mode = 1;
  Menu_Open(kMenuPageMain);
  Down(3);
  ASSERT_EQ(Cursor(), "Levels");
  Choose();
  EXPECT_EQ(gMenuDepth, 1);
  EXPECT_EQ(Cursor(), "Level 3");
  Choose();
  Down(1);
  EXPECT_EQ(Cursor(), "Part 2");
  Esc();
  Frames(1);
  EXPECT_EQ(gMenuDepth, 1);
  Choose();
  Down(1);
  Choose();
  EXPECT_EQ(gLevelEndRequest, 1);
  EXPECT_EQ(gLevelJumpRequest, 1);
  EXPECT_EQ(G_LevelNum, 3);
  EXPECT_EQ(G_LevelPartNum, 2);
  EXPECT_EQ(gPlayIntro, 0);
  EXPECT_EQ(gMenuOpen, 1) << "at the title the level start closes the menu";
}

TEST_F(MainMenu, NineItemsShareTheListsHeight) {
  for (i32 level = 1; level <= 9; ++level)
    Touch("DATA/LEVEL0" + std::to_string(level) + "/L0" + std::to_string(level) + "P1.OFF");
  MainMenu_Build();
  G_Debug_Mode = 1;
  Menu_Open(kMenuPageMain);
  Frames(1);  // counts the children
  Down(3);
  Choose();
  ASSERT_EQ(gMenuDepth, 1);
  Pointer(0.05f, 0.05f);  // over no item
  RecBackend_Clear();
  Frames(1);
  // The tops and heights of the grey lines' glyphs (the cursor line is white).
  std::vector<f32> tops;
  f32 height = 0;
  for (const auto& p : RecBackend_Get().polys) {
    if (p.size() != 4 || p[0].colour != 0xFF7F7F7Fu) continue;
    if (tops.empty() || std::fabs(tops.back() - p[0].y) > 1.0f) tops.push_back(p[0].y);
    height = p[1].y - p[0].y;
  }
  ASSERT_EQ(tops.size(), 8u);
  const f32 h = 300.0f / 9.0f, step = 1.25f * h;
  EXPECT_NEAR(height, h + 0.6f, 0.01f);
  EXPECT_NEAR(tops[0], 260.0f - (9.0f * step - 0.25f * h) * 0.5f + step, 0.01f) << "the second line";
  for (size_t i = 1; i < tops.size(); ++i) EXPECT_NEAR(tops[i] - tops[i - 1], step, 0.01f);
}

TEST_F(MainMenu, ThePointerHighlightsAndChoosesItems) {
  Menu_Open(kMenuPageMain);
  // Title items from y = 260 - (4 x 43.75 - 8.75) / 2 = 176.875, 43.75 apart.
  Pointer(0.5f, (176.875f + 2.0f * 43.75f + 10.0f) / 480.0f);
  Frames(1);
  EXPECT_STREQ(MainMenu_Item(gMenuHoverItem)->text, "Options");
  Pointer(0.5f, (176.875f + 2.0f * 43.75f + 10.0f) / 480.0f, true);
  Frames(1);
  EXPECT_EQ(Cursor(), "Options");
  EXPECT_EQ(gMenuOptionsPage, 1) << "the click counts as Enter";
  auto treeDrawn = [] {
    for (const auto& p : RecBackend_Get().polys)
      if (p.size() == 4 && p[0].colour == 0xFF7F7F7Fu) return true;  // an item that is not the cursor's
    return false;
  };
  RecBackend_Clear();
  Frames(1);
  EXPECT_FALSE(treeDrawn()) << "the options page in place of the tree";
  Esc();
  Frames(1);
  EXPECT_EQ(gMenuOptionsPage, 0) << "Esc leaves it";
  EXPECT_EQ(gMenuOpen, 1);
  RecBackend_Clear();
  Frames(1);
  EXPECT_TRUE(treeDrawn()) << "the tree again";
}

TEST_F(MainMenu, NewGameAsksForLevelOneWithTheIntro) {
  StartLevel();
  Menu_Open(kMenuPageMain);
  Down(2);
  ASSERT_EQ(Cursor(), "New Game");
  Choose();
  EXPECT_EQ(gLevelEndRequest, 1);
  EXPECT_EQ(gLevelJumpRequest, 1);
  EXPECT_EQ(G_LevelNum, 1);
  EXPECT_EQ(G_LevelPartNum, 1);
  EXPECT_EQ(gPlayIntro, 1);
  EXPECT_EQ(*MainActor_Difficulty(), 1);
  EXPECT_EQ(gMenuOpen, 0) << "with a level running the menu closes";
  gPlayIntro = 0;
}

TEST_F(MainMenu, RestartLevelRestoresTheLevelStartSnapshot) {
  StartLevel();
  const Vec3 start = gMainActor->position;
  gMainActor->position = {start.x + 300.0f, start.y - 200.0f, start.z};
  const i32 music = gSoundBankMusic.first;
  ASSERT_EQ(SND_Play(music, 1), 0);
  gMusicEntry = music;
  Esc();
  Frames(1);
  Down(1);
  ASSERT_EQ(Cursor(), "Restart Level");
  gFade.active = 0;
  Choose();
  ASSERT_NE(gMainActor, nullptr);
  EXPECT_EQ(gMainActor->position.x, start.x);
  EXPECT_EQ(gMainActor->position.y, start.y);
  EXPECT_EQ(gSaveAllowed, 1);
  EXPECT_TRUE(gFade.active) << "the part fades in again";
  const SoundSample* s = RecordArray_Get<SoundSample>(&gSoundList2D, music);
  EXPECT_EQ(s->playing, 0) << "the music stopped";
  EXPECT_EQ(s->channel, -1);
  EXPECT_EQ(gMenuOpen, 0);
  gMusicEntry = -1;
}

TEST_F(MainMenu, ExitGameAsksFirstAndItsOkEndsTheMainLoop) {
  Menu_Open(kMenuPageMain);
  Down(3);
  ASSERT_EQ(Cursor(), "Exit Game");
  Choose();
  ASSERT_EQ(gPopupOpen, 1);
  EXPECT_STREQ(gPopupText, "Are You Sure|You Want to|Exit Game?");
  Pointer(0.7f, 0.5f, true);  // X
  Frames(1);
  EXPECT_EQ(gPopupOpen, 0);
  EXPECT_EQ(gQuitRequested, 0);
  Choose();
  Choose();  // Enter on the popup
  EXPECT_EQ(gQuitRequested, 1);
  EXPECT_EQ(Game_MainLoop(), 1) << "the loop ends before its next pass";
}
