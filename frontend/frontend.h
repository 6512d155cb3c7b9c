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
// Set by the main menu's exit command: the main loop ends before its next
// pass.
extern i32 gQuitRequested;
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
enum : u32 {
  GS_BLOCK_ACTORS = 0,
  GS_BLOCK_LEVELOBJECTS = 1,
  GS_BLOCK_EFFECTNAMES = 2,
  GS_BLOCK_EFFECTTEMPLATES = 3,
  GS_BLOCK_EFFECTINSTANCES = 4,
  GS_BLOCK_EFFECTNODES = 5,
  GS_BLOCK_TRIGGERS = 6,
  GS_BLOCK_SPELLS = 7,
  GS_BLOCK_ITEMS = 8,
  GS_BLOCK_PRISMETS = 9,
  GS_BLOCK_PRISMETBAR = 10,
  GS_BLOCK_MAINACTORCONTROL = 11,
  GS_BLOCK_CAMERA = 12,
  GS_BLOCK_INTERFACE = 13,
  GS_BLOCK_SPELLTABLE = 14,
  GS_BLOCK_QUESTDATA = 15,
  GS_BLOCK_CAMERAMODE = 16,
  GS_BLOCK_LIGHTS = 17,
  GS_BLOCK_CINEMATIC = 18,
  GS_BLOCK_RENDERSTATE = 19,
  GS_BLOCK_JOURNAL = 20,
  GS_BLOCK_COUNT = 31,
};

// A snapshot of everything that changes while a level part is played; the
// 404 bytes are also those a save file carries behind its own head. Block
// data words are space addresses of copies the record owns.
struct GameState {
  u32 valid;
  u32 releaseAfterRestore;  // the level loader frees the record once restored
  u32 singleAllocation;
  u32 playTimeSeconds;
  i32 level;
  i32 part;
  u32 levelStartActorCount;
  i32 effectNodeFree;
  Blob blocks[GS_BLOCK_COUNT];
};
static_assert(sizeof(GameState) == 404);
extern GameState* gLevelStartState;
extern GameState* gQuickSaveState;
extern i32 gSaveAllowed;
extern i32 gSaveFailed;
// A snapshot that the next level start restores (a game being loaded).
extern GameState* gPendingSnapshot;
extern i32 gSaveMessageTimer;
// Takes a snapshot into *state (a record is made when there is none);
// 1, or 0 for a null slot.
i32 GameState_Save(GameState** state);
// 0 for a null or invalid record, or one whose blocks do not all check out
// (nothing is changed then); else 1, restored at once in the same level part
// or handed to level start for another.
i32 GameState_Restore(GameState* state);
// 1 when every block of the record is well formed for this game.
i32 GameState_Check(const GameState* state);
// Frees the record's blocks and the record, and empties the slot.
void GameState_Free(GameState** state);
// Applies the seven render-state words; 0 when the block is not 28 bytes.
i32 GameState_RestoreRender(const Blob* block);

// True when the slot holds a whole snapshot that can be restored.
bool GameState_IsValid(const GameState* state);
// Fills gQuickSaveState from "Quick.sav" when it exists and matches.
void QuickSave_ReadFile();
// Non-zero on success, 0 when "Quick.sav" could not be written.
i32 QuickSave_WriteFile();

// G_BossLife: the boss life bar's fill, 0.0 to 1.0, written by scripts in
// place (a space word).
extern f32& G_BossLife;
u32 Interface_BossLifeAddress();

// ---- Possessions ----------------------------------------------------------------------
extern RecordArray gPlayerSpells, gPrismets, gPrismetBar;
extern u32 gPlayTimeMs;
// One Prismet of gPrismets; stored byte for byte in snapshots.
struct PrismetRecord {
  i32 colour;  // 0..4
  f32 charge;  // 0..gPrismetFullCharge
  u32 dragged;
  i32 spell;  // index in gPlayerSpells of the spell holding it, -1 on the bar
};
static_assert(sizeof(PrismetRecord) == 16);
extern f32 gPrismetFullCharge;
// One record of gPlayerSpells.
struct KnownSpell;
// Takes the amount from each Prismet set into the known spell.
void Spell_Drain(KnownSpell* spell, f32 amount);
// Recomputes whether a known spell is castable and its charge.
void Spell_Update(KnownSpell* spell);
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
void Inventory_LoadList();
void Journal_LoadLists();
// Frees the menu items, journal, item definitions, items and handler table.
void Frontend_Shutdown();
