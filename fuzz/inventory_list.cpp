// The item list "DATA\BASEDATA\INVENTORY.LST" read as start-up reads it, its
// names matched against a kept "INVENTORY" icon group; every item is then
// given twice (counted), shown as the HUD shows it, saved and restored as a
// snapshot, taken again, and the tables are freed.
#include "actors/group.h"
#include "core/str.h"
#include "frontend/inventory.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"
#include "render/material.h"
#include "tests/fixtures/interface_art.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;  // every record is looked up among those before it
  Fuzz_Setup();
  static const bool made = [] {
    Materials_Init();
    Fuzz_MakeKeptBlocks();
    for (const FixtureGroup& g : Fixture_InterfaceGroups())
      if (g.name == "INVENTORY") PlatFs_SetMemoryFile("DATA\\BASEDATA\\INVENTORY.GRP", g.bytes.data(), g.bytes.size());
    Group_FindOrLoad("INVENTORY");
    PlatFs_ClearMemoryFiles();
    gInterfaceState.currentItem = -1;
    return true;
  }();
  (void)made;
  FuzzBlockCheck check;
  PlatFs_SetMemoryFile("DATA\\BASEDATA\\INVENTORY.LST", data, size);
  Inventory_LoadList();
  PlatFs_ClearMemoryFiles();
  for (i32 d = 0; d < gItemDefs.count; ++d) {
    Inventory_Add(d, 0);
    Inventory_Add(d, 0);
    const ItemDef* def = ItemDef_At(d);
    for (const char* text : {ItemDef_Text(def->name), ItemDef_Text(def->title), ItemDef_Text(def->description)})
      (void)Str_SplitBars(text);
    char count[32];
    if (const InventoryItem* item = Inventory_Find(d)) Inventory_CountText(*item, count, sizeof count);
  }
  Blob block;
  Inventory_SaveState(&block);
  Inventory_RestoreState(block);
  BlobFree(&block);
  for (i32 d = gItemDefs.count - 1; d >= 0; --d) Inventory_Remove(d);
  Inventory_Free();
  return 0;
}
