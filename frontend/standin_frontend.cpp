// Stand-ins until the front end lands: what start-up, the main loop and
// shutdown call of the menu and possessions; the first main menu starts a
// new game by itself.
#include "frontend/standin_frontend.h"

#include "core/file.h"
#include "core/space.h"
#include "world/level.h"


i32 gMenuOpen = 0;
i32 gMenuPage = -1;
i32 gHudVisible = 0;
i32 gQuitRequested = 0;
GameState* gLevelStartState = nullptr;
GameState* gQuickSaveState = nullptr;
i32 gSaveAllowed = 0;
i32 gSaveFailed = 0;
RecordArray gPlayerSpells, gPrismets, gPrismetBar;
u32 gPlayTimeMs = 0;
f32 gPrismetFullCharge = 1.0f;

// Scripts hold its address for the life of the process.
f32& G_BossLife = Space_Forever<f32>(kSpaceHostVariable, "the boss life");
u32 Interface_BossLifeAddress() { return Space_AddrOf(&G_BossLife); }

// The first main menu of the run, before any level, stands for the player
// choosing a new game: level 1 part 1 is requested at once when its files
// are there (without them the start would only fail back to this menu).
void Menu_Open(i32 page) {
  static bool newGameRequested = false;
  gMenuOpen = 1;
  gMenuPage = page;
  gLevelFrozen = 1;
  if (page != 0 || gLevelLoaded || newGameRequested) return;
  if (!File_Exists("DATA\\LEVEL01\\L01P1.OFF") && !File_Exists("DATA\\LEVEL01\\L01P1.NOS")) return;
  newGameRequested = true;
  G_LevelNum = G_LevelPartNum = 1;
  gPlayIntro = 1;
  gLevelJumpRequest = gLevelEndRequest = 1;
}
void MainMenu_Build() {}
void Interface_Render() {}
FrontendStandinCalls& FrontendStandin_Calls() {
  static FrontendStandinCalls calls;
  return calls;
}
void Possessions_Update(f32) {}
void Spell_Update(KnownSpell*) { ++FrontendStandin_Calls().spellUpdates; }
void Spell_Drain(KnownSpell*, f32 amount) {
  ++FrontendStandin_Calls().spellDrains;
  FrontendStandin_Calls().lastDrain = amount;
}
void Inventory_LoadList() {}
void Journal_LoadLists() {}
void Frontend_Shutdown() {}
