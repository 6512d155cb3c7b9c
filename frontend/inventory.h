// Inventory items: every item that can exist is described once in the item
// list "DATA\BASEDATA\INVENTORY.LST" (gItemDefs, read at start-up); the items
// the heroine owns are gPlayerItems (InventoryItem, frontend/frontend.h) in
// order of acquisition, the current one a position in it
// (gInterfaceState.currentItem).
//
// The owned records are handed to scripts by address (Inventory_Get, "Use
// Item"), so their storage is script-writable: the engine reads an item's
// definition through its index, checked, never through its def or title word.
#pragma once
#include "core/containers.h"
#include "frontend/frontend.h"

// Flags of a definition and of an owned item (kItemCarriedFlag, 0x1000, is
// in frontend/frontend.h).
constexpr u32 kItemCounted = 0x2;
constexpr u32 kItemPercent = 0x4;  // the count shown as a percentage of the maximum
constexpr u32 kItemHidden = 0x10;  // not in the HUD strip nor on the next/previous keys

// One record of the item list; the texts lie in gItemListText.
struct ItemDef {
  u32 name;         // the identifier; the "INVENTORY" entry of that name is its icon
  u32 title;        // shown to the player, lines split at '|'
  u32 description;  // the information panel's text, lines split at '|'
  u32 flags;
  i32 icon;  // material of the icon, -1 none
};
static_assert(sizeof(ItemDef) == 20);

extern RecordArray gItemDefs;
// The list file's text (one space block, terminated), which the definitions
// point into; kept for the life of the process.
extern u32 gItemListText;

// Reads the item list (under G_InstallPath when it is there) into gItemDefs,
// empties the owned items and finds the icons in the group "INVENTORY". A
// missing or empty file leaves no definitions (logged).
void Inventory_LoadList();
// Frees the definitions, the list's text and the owned items (shutdown).
void Inventory_Free();
// The parse of the list's text alone: the text is copied and kept; any
// definitions read before are dropped.
void Inventory_ParseList(const u8* bytes, u32 size);
// The definition of an index, or null.
const ItemDef* ItemDef_At(i32 definition);
// A text word of a definition as a string ("" for none).
const char* ItemDef_Text(u32 addr);
// The definition of an owned item, or null.
const ItemDef* Inventory_Def(const InventoryItem* item);
// The position in gPlayerItems of the first owned item of a definition, or -1.
i32 Inventory_IndexOf(i32 definition);
// Removes the first owned item of a definition and makes the nearest shown
// item current; 0 when none is owned.
i32 Inventory_Remove(i32 definition);
// Adds the item when missing, sets its maximum, flag 0x2 and flag 0x4 by
// percent; 0 when the item is still not owned.
i32 Inventory_SetCounting(i32 definition, i32 maximum, i32 percent);
// The owned items as snapshot block 8 (each script function as its name
// hash) and back (definitions and functions found again).
void Inventory_SaveState(Blob* block);
void Inventory_RestoreState(const Blob& block);
// The counted-item text of an owned item ("" for an item that is not counted).
void Inventory_CountText(const InventoryItem& item, char* out, u32 cap);

// The inventory page's information panel (the content hook of its popup) on
// the owned item at gItemInfoIndex.
extern i32 gItemInfoIndex;
void ItemInfo_DrawPopup();
