// Front-end services as the core and the level see them: the menu, the
// interface, game-state snapshots and quick save, the heroine's possessions.
#pragma once
#include "core/containers.h"
#include "core/maths.h"
#include "render/primitives.h"

// ---- Menu and interface -------------------------------------------------------------
extern i32 gMenuOpen;
extern i32 gMenuPage;  // -1 closed
extern i32 gHudVisible;
void Menu_Open(i32 page);
extern i32 gMenuSaveLoadPage;
extern i32 gMenuOptionsPage;
extern i32 gMenuPausedSound;
// Clears interface slot i of gMenuSlots (0..39).
void Interface_ClearSlot(i32 slot);
void TopBar_Close();
void MainMenu_Build();
// Runs the menu input and draws the interface slots.
void Interface_Render();
// The status icons at the top left while their flags are set.
void StatusIcons_Draw();

// The mouse pointer: shape -1 none; shapes 0 normal, 2 over a button, 3 pressing.
constexpr i32 kCursorShapeMax = 8;
extern i32 gCursorShape, gCursorShapeCount, gCursorLocked;
extern ScreenRect gCursorQuads[kCursorShapeMax];
// Changes nothing and answers non-zero while locked; else clamps the shape to
// the shapes there are and answers it.
i32 Cursor_SetShape(i32 shape);

// ---- Developer overlays ----------------------------------------------------------------
// An oriented box of the given size and colour at the position.
void Debug_DrawBoxGizmo(const Rot3* rotation, const Vec3* position, f32 size, u32 colour, u32 flags);
// Every material of gMaterials as a sheet.
void Debug_ShowTextures();

// ---- Snapshots ----------------------------------------------------------------------
struct GameState {
  u32 head[2];  // the second word is set by readers of save files
};
extern GameState* gLevelStartState;
extern GameState* gQuickSaveState;
extern i32 gSaveAllowed;
extern i32 gSaveFailed;
// A snapshot that the next level start restores (a game being loaded).
extern GameState* gPendingSnapshot;
extern i32 gSaveMessageTimer;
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
constexpr u32 kItemCarriedFlag = 0x1000;  // items that stay from part to part
extern RecordArray gPlayerItems;
u32 Item_Flags(i32 index);

// One owned item (44 bytes, the layout of its snapshot block).
struct InventoryItem {
  u32 title;
  i32 definition;
  u32 def;
  u32 flags;  // 0x2 counted, 0x4 shown as a percentage of the maximum
  u32 reserved0;
  i32 flashMs;
  u32 reserved1[2];
  i32 count;
  i32 maximum;
  u32 useScript;
};
static_assert(sizeof(InventoryItem) == 44);
// Adds the item of a definition (1), or counts an owned one up (0).
i32 Inventory_Add(i32 definition, u32 useScript);
// The owned item of a definition, or null.
InventoryItem* Inventory_Find(i32 definition);

// The options page's dynamic-lighting switch (1 at start, not stored).
extern i32 gDynamicLighting;
void Items_RemoveAt(i32 index);

struct InterfaceState {
  i32 currentItem;
  i32 currentSpell;
  i32 sheetScroll[4];
};
extern InterfaceState gInterfaceState;
// Clears the Prismet bar scroll and the interface-state words.
void Interface_ResetState();
void Interface_ResetForLevel();
void Interface_Init();
void PrismetStock_TopUpForLevel();
i32 Spell_IsCastable(i32 spell);
i32 Spell_NextCastable(i32 from);
void Spells_LearnAvailable();
i32 Inventory_NearestVisible(i32 item);

// ---- Start-up and shutdown ------------------------------------------------------------
// Registers the built-in actor message handlers in their fixed order.
void ActorHandlers_Register();
void Inventory_LoadList();
void Journal_LoadLists();
// Frees the menu items, journal, item definitions, items and handler table.
void Frontend_Shutdown();
