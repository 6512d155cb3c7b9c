// Front-end services as the core and the level see them: the menu, the
// interface, game-state snapshots and quick save, the heroine's possessions.
#pragma once
#include "core/containers.h"

// ---- Menu and interface -------------------------------------------------------------
extern i32 gMenuOpen;
extern i32 gMenuPage;  // -1 closed
extern i32 gHudVisible;
void Menu_Open(i32 page);
void MainMenu_Build();
// Runs the menu input and draws the interface slots.
void Interface_Render();

// ---- Snapshots ----------------------------------------------------------------------
struct GameState {
  u32 head[2];  // the second word is set by readers of save files
};
extern GameState* gLevelStartState;
extern GameState* gQuickSaveState;
extern i32 gSaveAllowed;
extern i32 gSaveFailed;
void GameState_Save(GameState** state);
void GameState_Restore(GameState* state);
void GameState_Free(GameState** state);
// True when the slot holds a whole snapshot that can be restored.
bool GameState_IsValid(const GameState* state);
// Fills gQuickSaveState from "Quick.sav" when it exists and matches.
void QuickSave_ReadFile();
// Non-zero on success, 0 when "Quick.sav" could not be written.
i32 QuickSave_WriteFile();

// ---- Possessions ----------------------------------------------------------------------
extern RecordArray gPlayerSpells, gPrismets, gPrismetBar;
extern u32 gPlayTimeMs;
// Recomputes castable words and charges of the known spells, and regrows
// the Prismets by dt seconds; once per frame of play.
void Possessions_Update(f32 dt);

// ---- Start-up and shutdown ------------------------------------------------------------
// Registers the built-in actor message handlers in their fixed order.
void ActorHandlers_Register();
void Inventory_LoadList();
void Journal_LoadLists();
// Frees the menu items, journal, item definitions, items and handler table.
void Frontend_Shutdown();
