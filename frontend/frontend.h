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
// Closes an open menu at once (level start): slots 0-15 cleared, the top bar
// collapsed, the menu sounds unloaded, the game sounds resumed when opening
// paused them, the world unfrozen and shown, input flushed.
void Menu_Close();
// Clears interface slot i of gMenuSlots (0..39).
void Interface_ClearSlot(i32 slot);
void TopBar_Close();
// The main menu tree from the level files found at start-up.
void MainMenu_Build();
// Set by the main menu's exit command: the main loop ends before its next
// pass.
extern i32 gQuitRequested;
// Runs the menu input and draws the interface slots.
void Interface_Render();
// The slow-frame icon at the bottom left while frames are slow.
void StatusIcons_Draw();

// The mouse pointer: shape -1 none; shapes 0 normal, 2 over a button, 3 pressing.
constexpr i32 kCursorShapeMax = 8;
extern i32 gCursorShape, gCursorShapeCount, gCursorLocked;
extern ScreenRect gCursorQuads[kCursorShapeMax];
// Changes nothing and answers non-zero while locked; else clamps the shape to
// the shapes there are (-1, no pointer, when there are none) and answers it.
i32 Cursor_SetShape(i32 shape);

// ---- Developer overlays ----------------------------------------------------------------
// An arrow size units long from the position along the rotation's heading,
// in the colour. order names how the rotation is built; only 0 (yaw after
// pitch after roll, what the frame passes) is built, any other is taken as 0.
void Debug_DrawBoxGizmo(const Rot3* rotation, const Vec3* position, f32 size, u32 colour, u32 order);
// Every material of gMaterials in a grid over the screen.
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
// Fills gQuickSaveState from "Quick.sav" when it exists and matches; 1 when
// read.
i32 QuickSave_ReadFile();
// Non-zero on success, 0 when "Quick.sav" could not be written.
i32 QuickSave_WriteFile();

// The last game frame, grabbed when the menu opens: 256 x 256 5-6-5 pixels.
constexpr i32 kSaveThumbnailSize = 256;
extern u16 gSaveThumbnail[kSaveThumbnailSize * kSaveThumbnailSize];
// Grabs the centre of the screen into a width x height picture; false (the
// picture unchanged) when the screen cannot be read.
bool SaveThumbnail_Capture(u16* destination, i32 width, i32 height);

// ---- Possessions ----------------------------------------------------------------------
extern RecordArray gPlayerSpells, gPrismets, gPrismetBar;
// One record of gPlayerSpells; stored byte for byte in snapshots.
struct KnownSpell {
  i32 spell;     // index in the spell table
  u32 record;    // its SpellRecord
  char name[64];  // the display name's lines one after the other
  i32 lineCount;
  i32 lineStart[4];
  u32 castable;  // every colour slot holds a Prismet
  f32 charge;    // the lowest charge among its Prismets
  i32 slotCount;
  i32 slotPrismet[8];
  i32 slotColour[8];
};
static_assert(sizeof(KnownSpell) == 168);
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
// Takes the amount from each Prismet set into the known spell.
void Spell_Drain(KnownSpell* spell, f32 amount);
// Recomputes whether a known spell is castable and its charge.
void Spell_Update(KnownSpell* spell);
// Fills the known spell's empty colour slots from the Prismet bar: 1 when
// one was filled.
i32 Spell_Fill(i32 knownSpell);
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

// The interface state, saved whole as snapshot block 13 (so every word may
// come from a file: indices in it are checked where they are used).
struct InterfaceState {
  i32 currentItem;  // position in gPlayerItems
  i32 itemStripFirst;
  f32 itemWidgetX, itemWidgetY, itemWidgetPulse;
  f32 inventoryScrollPos, inventoryScrollTarget, inventoryScrollRow;
  i32 itemNotice;    // 1 or 2: an item was just picked up (above 2 counts as 1)
  i32 currentSpell;  // position in gPlayerSpells
  i32 spellStripFirst;
  f32 spellWidgetX, spellWidgetY, spellWidgetPulse;
  f32 spellGridScroll, spellGridScrollTarget, spellGridRow;
  i32 itemStripState, spellStripState;  // StripState
  i32 itemStripHide, spellStripHide;    // 1: the strip is to close
  i32 itemStripTimerMs, spellStripTimerMs;
  i32 prismetBarFirst;
  f32 prismetBarOffset, prismetBarBob;
  i32 journalSection;  // 0..4
  i32 journalType, journalHoverTab;
  i32 journalWords[3];
  i32 bossBarShown;
  f32 bossLife;  // G_BossLife, 0..1
  i32 topBarOpen;
  i32 newsPending;  // the top bar is to drop down
  u32 indicatorLights;  // bit per page whose light shows
  i32 indicatorTimersMs[5];
};
static_assert(sizeof(InterfaceState) == 168);
// Lives in the space: scripts write its bossLife word (G_BossLife) in place.
extern InterfaceState& gInterfaceState;
extern f32& G_BossLife;
u32 Interface_BossLifeAddress();
// A new game's interface words: current item and spell, the strips' and the
// magic page's words 0, the Prismet bar's bob 4.
void Interface_ResetState();
// Level start, before the level files are read: strips closed, the boss bar
// and the top bar down, the journal section of the level.
void Interface_ResetForLevel();
// Level start, after the level is loaded: the HUD slots and icon caches.
void Interface_Init();
// After a snapshot restore: the strips, boss bar and top bar rebuilt from
// the restored state.
void Interface_Restore();
void PrismetStock_TopUpForLevel();
i32 Spell_IsCastable(i32 spell);
i32 Spell_NextCastable(i32 from);
void Spells_LearnAvailable();
i32 Inventory_NearestVisible(i32 item);

// ---- Start-up and shutdown ------------------------------------------------------------
void Inventory_LoadList();
void Journal_LoadLists();
// Frees the menu items and the possessions' tables.
void Frontend_Shutdown();
void Possessions_Free();
