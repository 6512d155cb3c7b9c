// Inventory items: the item list's records, the rules for adding, counting,
// hiding and removing owned items and for the current item, the items'
// snapshot block, the HUD's item icons and strip windows, and the inventory
// page with its information panel, drawn against the recording back end.
#include "tests/support/interface_fixture.h"

#include "actors/group.h"
#include "actors/spellcast.h"
#include "core/frametime.h"
#include "core/config.h"
#include "core/input.h"
#include "core/log.h"
#include "render/material.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/interface_art.h"
#include "frontend/inventory.h"
#include "script/vm.h"
#include "tests/fixtures/possessions_data.h"
#include "tests/support/recording_backend.h"
#include "tests/support/vm_harness.h"
#include "tests/support/log_lines.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Hands over the raw bytes with their length. A parse replaces the list of definitions instead of
// adding to it.
void Parse(const std::string& text) {
  Inventory_ParseList(reinterpret_cast<const u8*>(text.data()), u32(text.size()));
}

// Makes a std::string of the stored text, so the comparisons below look at characters and not at
// pointers.
std::string Text(u32 addr) { return ItemDef_Text(addr); }

// The demo list, as start-up reads it, and nothing owned.
struct Items : testing::Test {
  // The item rules need neither a level nor art, so this fixture works on the globals alone. The
  // current item is set to -1 by hand because the zero of a fresh state would name the first item.
  void SetUp() override {
    Parse(Fixture_ItemListText());
    gPlayerItems.count = 0;
    gInterfaceState = InterfaceState{};
    gInterfaceState.currentItem = -1;
  }
  void TearDown() override { gPlayerItems.count = 0; }
};

// i is a position in the owned list, not a definition number.
InventoryItem* Item(i32 i) { return RecordArray_Get<InventoryItem>(&gPlayerItems, i); }

}  // namespace

TEST(ItemList, RecordsAsTheListFileHoldsThem) {
  // One text with a single record and what it must be read as. The flag characters add up: '&'
  // gives 0x2, '%' 0x4, '@' 0x10 and '!' 0x1000, so ".!&" makes 0x1002. The same character twice
  // sets its bit once, so ".%&%" is 0x6.
  struct Case {
    const char* text;
    const char* name;
    const char* title;
    const char* description;
    u32 flags;
  } cases[] = {
      {".!&Key\tGold key\tThe first line|the second\r\n", "Key", "Gold key", "The first line|the second", 0x1002},
      // Characters before a flag character within five are lost to the name.
      {".Ab@cd\tGold", "cd", "Gold", "", 0x10},
      // Flags in any order, again within five characters.
      {".@!X\tT\tD\r\n", "X", "T", "D", 0x1010},
      {".%&%Y\tT\tD", "Y", "T", "D", 0x6},
      // The window may reach past a short name into the title.
      {".AB\t!C\tD\tE\r\n", "C", "D", "E", 0x1000},
      // Repeated TABs are skipped; text before the first '.' is ignored.
      {"items:\r\n.A\t\t\tTitle\t\tDesc\r\n", "A", "Title", "Desc", 0},
      // The last record ends at the end of the text, with or without its CR.
      {".LONE", "LONE", "", "", 0},
      {".A\tB\tC\r", "A", "B", "C", 0},
      {".A\tB\tC", "A", "B", "C", 0},
  };
  for (const Case& c : cases) {
    Parse(c.text);
    ASSERT_EQ(gItemDefs.count, 1) << c.text;
    const ItemDef* d = ItemDef_At(0);
    // The name starts after the last flag character in the window. In ".Ab@cd" the '@' is the
    // third character, so "Ab" is dropped and "cd" is left.
    EXPECT_EQ(Text(d->name), c.name) << c.text;
    EXPECT_EQ(Text(d->title), c.title) << c.text;
    // A field that is not in the record reads as an empty text, as ".LONE" shows for both title
    // and description.
    EXPECT_EQ(Text(d->description), c.description) << c.text;
    EXPECT_EQ(d->flags, c.flags) << c.text;
    // Parsing alone looks up no icons; -1 stays until the list is loaded with its art.
    EXPECT_EQ(d->icon, -1);
  }
  // Records follow each other after their CR LF; stray text between them is
  // passed over up to the next '.'.
  Parse(".A\tOne\tx\r\nnoise\r\n.B\tTwo\ty\r\n.C\tThree\tz");
  ASSERT_EQ(gItemDefs.count, 3);
  EXPECT_EQ(Text(ItemDef_At(1)->name), "B");
  EXPECT_EQ(Text(ItemDef_At(2)->title), "Three");
  // A text without a '.' has no records and still empties the list: the three definitions from
  // above must be gone.
  Parse("no records here\r\n");
  EXPECT_EQ(gItemDefs.count, 0);
  Parse("");
  EXPECT_EQ(gItemDefs.count, 0);
}

// A plain test without a fixture, so it prepares the groups and materials itself. The interface
// art has to be written before the list is loaded, because loading looks up an icon for each name.
TEST(ItemList, TheFileIsReadAtStartUpWithTheIconsOfItsNames) {
  TempDir dir;
  Fixture_ClearGroups();
  Materials_Init();
  ASSERT_TRUE(Fixture_WriteInterfaceGroups(dir.Path()));
  // The log runs only around the two failing loads, so that the warning can be looked for in it.
  Log_Start();
  Inventory_LoadList();
  EXPECT_EQ(gItemDefs.count, 0) << "no file: no items";
  EXPECT_TRUE(LogTest_Has("Inventory list is missing or empty: no items"));
  // An existing file with nothing in it gives the same empty list as a missing one.
  ASSERT_TRUE(Fixture_WriteItemList(dir.Path(), ""));
  Inventory_LoadList();
  EXPECT_EQ(gItemDefs.count, 0);
  Log_Close();

  ASSERT_TRUE(Fixture_WriteItemList(dir.Path()));
  Inventory_LoadList();
  ASSERT_EQ(gItemDefs.count, kDemoItemCount);
  const ItemDef* key = ItemDef_At(kDemoItemKey);
  EXPECT_EQ(Text(key->name), "KEY");
  EXPECT_EQ(key->flags, kItemCarriedFlag);
  const i32 icons = Group_Find("INVENTORY");
  // The icon is found by name: the entry called KEY in the INVENTORY group leads to a model, and
  // the material of that model is the item's icon.
  const AnimEntry* entry = Group_Entry(Group_At(icons), Group_FindAnim(icons, "KEY"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(key->icon, i32(Space_Ptr<Model>(entry->model)->material));
  // A second item with another icon shows that the lookup goes by name and does not give one icon
  // to the whole list.
  EXPECT_NE(ItemDef_At(kDemoItemLantern)->icon, key->icon);
  EXPECT_EQ(ItemDef_At(kDemoItemShine)->flags, kItemCarriedFlag | kItemCounted | kItemPercent);
  EXPECT_EQ(ItemDef_At(kDemoItemSeal)->flags, kItemHidden);
  Fixture_ClearGroups();
}

TEST_F(Items, AddingAnItemOrCountingAnOwnedOne) {
  InterfaceState& s = gInterfaceState;
  // The result is 1 only when a new record was made; counting an owned item and an unknown
  // definition both give 0.
  EXPECT_EQ(Inventory_Add(kDemoItemKey, 0), 1);
  ASSERT_EQ(gPlayerItems.count, 1);
  const ItemDef* key = ItemDef_At(kDemoItemKey);
  EXPECT_EQ(Item(0)->definition, kDemoItemKey);
  EXPECT_EQ(Item(0)->def, Space_AddrOf(key));
  EXPECT_EQ(Item(0)->title, key->title);
  EXPECT_EQ(Item(0)->flags, kItemCarriedFlag);
  EXPECT_EQ(Item(0)->flashMs, 1000);
  // The first one of an item counts as 0, so the number shown is how often it was added again.
  EXPECT_EQ(Item(0)->count, 0);
  EXPECT_EQ(s.currentItem, 0);
  // A pick-up also brings the item strip out for 3000 ms, and the first item owned becomes the
  // current one.
  EXPECT_EQ(s.itemStripHide, 0);
  EXPECT_EQ(s.itemStripTimerMs, 3000);
  EXPECT_EQ(s.itemNotice, 1);
  // Owned: its script is replaced (none too); an item that is not counted
  // keeps its count.
  Item(0)->useScript = 0x1234;
  EXPECT_EQ(Inventory_Add(kDemoItemKey, 0), 0);
  EXPECT_EQ(Item(0)->useScript, 0u);
  EXPECT_EQ(Item(0)->count, 0);

  // A counted item shows 0 until it is added again; without a maximum it
  // counts on, with one it stops there, the step that reaches it noticed.
  ASSERT_EQ(Inventory_Add(kDemoItemHerb, 0), 1);
  // The pointer goes into the record array. It stays good here because the later adds of the herb
  // only count and append nothing.
  InventoryItem* herb = Item(1);
  Inventory_Add(kDemoItemHerb, 0);
  Inventory_Add(kDemoItemHerb, 0);
  EXPECT_EQ(herb->count, 2);
  // Giving an owned item a maximum keeps its count of 2. The next add makes 3, which reaches the
  // maximum and leaves notice 2; the one after it changes nothing and leaves notice 1.
  ASSERT_EQ(Inventory_SetCounting(kDemoItemHerb, 3, 0), 1);
  Inventory_Add(kDemoItemHerb, 0);
  EXPECT_EQ(herb->count, 3);
  EXPECT_EQ(s.itemNotice, 2);
  // Cleared first, so the 1000 below proves that an add at the maximum still makes the icon flash.
  herb->flashMs = 0;
  Inventory_Add(kDemoItemHerb, 0);
  EXPECT_EQ(herb->count, 3) << "at the maximum";
  EXPECT_EQ(s.itemNotice, 1);
  EXPECT_EQ(herb->flashMs, 1000);
  EXPECT_EQ(s.currentItem, 0) << "the current item stays";

  // No such definition: nothing is added, but the strip is told.
  s.itemNotice = 0;
  // kDemoItemCount is one past the last definition and -1 one before the first, so both ends of
  // the range are tried.
  EXPECT_EQ(Inventory_Add(kDemoItemCount, 0), 0);
  EXPECT_EQ(Inventory_Add(-1, 0), 0);
  EXPECT_EQ(gPlayerItems.count, 2);
  EXPECT_EQ(s.itemNotice, 1);
}

TEST_F(Items, HiddenItemsAreNeverCurrentNorFlash) {
  ASSERT_EQ(Inventory_Add(kDemoItemSeal, 0), 1);
  EXPECT_EQ(Item(0)->flashMs, 0);
  // Position 0 exists but is hidden, so there is still no current item. The lantern added later
  // goes to position 1 and becomes current at once.
  EXPECT_EQ(gInterfaceState.currentItem, -1) << "every owned item is hidden";
  Inventory_Add(kDemoItemSeal, 0);
  EXPECT_EQ(Item(0)->flashMs, 0);
  Inventory_Add(kDemoItemLantern, 0);
  EXPECT_EQ(gInterfaceState.currentItem, 1);
}

TEST_F(Items, CountingMakesAMissingItemFirstAndSetsItsFlags) {
  // The last argument chooses the percent display. The item is not owned yet, so the call first
  // adds it, without a script and with a count of 0.
  ASSERT_EQ(Inventory_SetCounting(kDemoItemKey, 50, 1), 1);
  ASSERT_EQ(gPlayerItems.count, 1);
  EXPECT_EQ(Item(0)->useScript, 0u);
  EXPECT_EQ(Item(0)->maximum, 50);
  EXPECT_EQ(Item(0)->count, 0);
  EXPECT_EQ(Item(0)->flags, kItemCarriedFlag | kItemCounted | kItemPercent);
  Inventory_SetCounting(kDemoItemKey, 10, 0);
  // Calling it again replaces the percent bit and does not just add to it. The carried flag comes
  // from the definition and survives both calls.
  EXPECT_EQ(Item(0)->flags, kItemCarriedFlag | kItemCounted);
  EXPECT_EQ(Inventory_SetCounting(kDemoItemCount + 5, 10, 0), 0) << "no such item";
}

TEST_F(Items, RemovingAnItemMakesTheNearestShownOneCurrent) {
  // The positions are key 0, hidden seal 1, lantern 2. Removing the lantern looks back past the
  // seal to 0.
  for (i32 d : {kDemoItemKey, kDemoItemSeal, kDemoItemLantern}) Inventory_Add(d, 0);
  gInterfaceState.currentItem = 2;
  EXPECT_EQ(Inventory_Remove(kDemoItemLantern), 1);
  EXPECT_EQ(gInterfaceState.currentItem, 0) << "the nearest shown one before it";
  Inventory_Add(kDemoItemLantern, 0);
  gInterfaceState.currentItem = 0;
  // Removing the key moves the others down: the seal is now at 0 and the lantern at 1. Nothing
  // shown lies before the gap, so the search goes on behind it.
  EXPECT_EQ(Inventory_Remove(kDemoItemKey), 1);
  EXPECT_EQ(gInterfaceState.currentItem, 1) << "none before it: the one after";
  EXPECT_EQ(Inventory_Remove(kDemoItemLantern), 1);
  EXPECT_EQ(gInterfaceState.currentItem, -1) << "only hidden items are left";
  EXPECT_EQ(Inventory_Remove(kDemoItemKey), 0) << "not owned";
}

TEST_F(Items, CountedItemsShowTheirCountTheirShareOrBoth) {
  // The texts are right-aligned to five characters. With the percent flag the share takes the
  // place of the count: 7 of 50 is 14%. With a maximum but no percent flag both numbers are shown,
  // and without the counted flag there is no text.
  struct Case {
    i32 count, maximum;
    u32 flags;
    const char* text;
  } cases[] = {{5, 0, kItemCounted, "    5"},
               {7, 50, kItemCounted | kItemPercent, "  14%"},
               {3, 10, kItemCounted, " 3/10"},
               {3, 0, 0, ""}};
  for (const Case& c : cases) {
    InventoryItem item{};
    item.count = c.count;
    item.maximum = c.maximum;
    item.flags = c.flags;
    char text[32];
    Inventory_CountText(item, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(Items, TheSnapshotBlockNamesScriptFunctionsByTheirHash) {
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram("", ".export UseKey 3\nUseKey:\n ret\n")), 0);
  const VmSymbol* use = VM_FindFunction("UseKey");
  ASSERT_NE(use, nullptr);
  // The live record holds the address of the function's symbol.
  Inventory_Add(kDemoItemKey, Space_AddrOf(use));
  Inventory_Add(kDemoItemHerb, 0);
  Inventory_Add(kDemoItemHerb, 0);
  Blob block;
  Inventory_SaveState(&block);
  ASSERT_EQ(block.count, 2u);
  // Two records of 44 bytes each.
  ASSERT_EQ(block.byteSize, 88u);
  const InventoryItem* stored = Space_Array<InventoryItem>(block.data.a, 2);
  // The block holds the hash of the name because an address is good only for the machine that is
  // loaded now. A hash can be looked up again in another run.
  EXPECT_EQ(stored[0].useScript, use->nameHash);
  EXPECT_EQ(Item(0)->useScript, Space_AddrOf(use)) << "the live item keeps its function";

  // Emptied, so that the two records found afterwards come from the block.
  gPlayerItems.count = 0;
  Inventory_RestoreState(block);
  ASSERT_EQ(gPlayerItems.count, 2);
  EXPECT_EQ(Item(0)->useScript, Space_AddrOf(use));
  EXPECT_EQ(Item(0)->def, Space_AddrOf(ItemDef_At(kDemoItemKey)));
  // The herb was added twice, and the first add counts as 0.
  EXPECT_EQ(Item(1)->count, 1);

  // A save of another list: the definition and the function may be gone.
  InventoryItem odd = stored[0];
  // A copy of the stored key with a definition past the end of the list and a hash that matches no
  // function. The record is kept, with its definition, title and function set to 0 instead of
  // pointing somewhere wrong.
  odd.definition = kDemoItemCount;
  odd.useScript = use->nameHash + 1;
  Blob other;
  BlobFromBytes(&other, &odd, sizeof odd);
  // The bytes alone do not say how many records they hold, so the count is set by hand.
  other.count = 1;
  Inventory_RestoreState(other);
  ASSERT_EQ(gPlayerItems.count, 1);
  EXPECT_EQ(Item(0)->def, 0u);
  EXPECT_EQ(Item(0)->title, 0u);
  EXPECT_EQ(Item(0)->useScript, 0u);
  VM_Free();
  // Restoring also has to work with the machine gone: the hash cannot be looked up, so the item
  // comes back without a function.
  Inventory_RestoreState(block);
  EXPECT_EQ(Item(0)->useScript, 0u) << "no script machine: no functions";
  // Both blocks hold their own memory and are freed here. The pointer stored leads into the first
  // one and must not be used after this.
  BlobFree(&block);
  BlobFree(&other);
}

// ---- HUD and page --------------------------------------------------------------

namespace {

// One drawn quad, with its place and size in pixels and the colour of its first corner.
struct Icon {
  i32 material;
  f32 x, y, w, h;
  u32 colour;
};

// The textured quads drawn of a size (in pixels of the 640 x 480 screen).
std::vector<Icon> Icons(f32 size) {
  std::vector<Icon> out;
  for (const RecDraw& d : RecBackend_Draws()) {
    const auto& p = *d.poly;
    if (p.size() != 4) continue;
    // Corner 1 lies below corner 0 and corner 2 is opposite to it, so the height is taken from
    // corner 1 and the width from corner 2.
    const f32 w = p[2].x - p[0].x, h = p[1].y - p[0].y;
    // The size is what tells the kinds of icon apart: 40 pixels for the resting corner widgets, 50
    // in the strips, 55 on the inventory page and 70 in the information panel.
    if (std::fabs(w - size) < 0.05f && std::fabs(h - size) < 0.05f)
      out.push_back({d.material, p[0].x, p[0].y, w, h, p[0].colour});
  }
  return out;
}

i32 IconOf(i32 definition) { return ItemDef_At(definition)->icon; }

// A quad of that colour drawn at (x, y), w x h pixels.
bool HasRect(u32 colour, f32 x, f32 y, f32 w, f32 h) {
  // The colour must match exactly, place and size to within 0.05 pixels. The first quad that fits
  // is enough, however many there are.
  for (const RecDraw& d : RecBackend_Draws()) {
    const auto& p = *d.poly;
    if (p.size() == 4 && p[0].colour == colour && std::fabs(p[0].x - x) < 0.05f && std::fabs(p[0].y - y) < 0.05f &&
        std::fabs(p[2].x - p[0].x - w) < 0.05f && std::fabs(p[1].y - p[0].y - h) < 0.05f)
      return true;
  }
  return false;
}
bool HasSquare(u32 colour, f32 x, f32 y, f32 size) { return HasRect(colour, x, y, size, size); }

// Gives the items in this order and stops their pick-up flash. While flashing, an icon is drawn
// faded at times, and the checks that look for opaque white would miss it.
void Own(std::initializer_list<i32> definitions) {
  for (i32 d : definitions) Inventory_Add(d, 0);
  for (i32 i = 0; i < gPlayerItems.count; ++i) RecordArray_Get<InventoryItem>(&gPlayerItems, i)->flashMs = 0;
}

// Opens the strip by its state and not by its key, with a timer long enough that it does not close
// during the test. An ASSERT in a helper leaves only the helper, so a failure here does not stop
// the test that called it.
void OpenItemStrip(InterfaceTest* t) {
  gInterfaceState.itemStripHide = 0;
  gInterfaceState.itemStripTimerMs = 100000;
  t->Frames(12);
  ASSERT_EQ(gInterfaceState.itemStripState, Strip_Open);
}

}  // namespace

TEST_F(InterfaceTest, TheItemStripShowsSixShownItemsAroundTheCurrentOne) {
  StartLevel();
  // Eight shown items and a hidden one at position 2.
  Own({0, 1, kDemoItemSeal, 2, 3, 4, 5, 6, 7});
  OpenItemStrip(this);
  InterfaceState& s = gInterfaceState;
  // Makes an item current, draws one frame and returns the strip's icons from top to bottom. The
  // range of x keeps the corner widget out of the list, since it can be drawn at the same size.
  auto shows = [&](i32 current) {
    s.currentItem = current;
    RecBackend_Clear();
    Frames(1);
    std::vector<i32> materials;
    for (const Icon& i : Icons(50.0f))
      if (i.colour == kOpaqueWhite && i.x > 34.0f && i.x < 40.0f) materials.push_back(i.material);
    return materials;
  };
  EXPECT_EQ(shows(8), (std::vector<i32>{IconOf(2), IconOf(3), IconOf(4), IconOf(5), IconOf(6), IconOf(7)}))
      << "the 3rd to the 8th shown item";
  // A position in the owned list with the hidden item counted in: the third shown item stands at
  // 3.
  EXPECT_EQ(s.itemStripFirst, 3);
  EXPECT_TRUE(HasSquare(0x8F7F0000u, s.itemWidgetX * 640.0f, 330.0f, 50.0f)) << "the current one, sixth";
  EXPECT_FLOAT_EQ(s.itemWidgetY * 480.0f, 330.0f) << "the corner widget starts from its place";
  EXPECT_EQ(s.itemWidgetPulse, 1.0f);
  // Position 5 is the fifth shown item. The strip puts three items before the current one and two
  // after it, which gives the second to the seventh. At the end of the list, as with position 8
  // above, it stops so that six are still filled.
  EXPECT_EQ(shows(5), (std::vector<i32>{IconOf(1), IconOf(2), IconOf(3), IconOf(4), IconOf(5), IconOf(6)}))
      << "the 2nd to the 7th";
  EXPECT_EQ(shows(1).front(), IconOf(0)) << "near the start the strip starts at the first";
  shows(2);
  EXPECT_EQ(s.currentItem, 1) << "a hidden current item moves to the shown one before it";

  // A pick-up blinks for a second, every 100 ms.
  RecordArray_Get<InventoryItem>(&gPlayerItems, 0)->flashMs = 150;
  RecBackend_Clear();
  Frames(1);
  // One frame takes 50 ms off the 150. At 100 the icon is in the faded half of its blink and is
  // drawn with an alpha of 0x50.
  EXPECT_EQ(RecordArray_Get<InventoryItem>(&gPlayerItems, 0)->flashMs, 100);
  bool faded = false;
  for (const Icon& i : Icons(50.0f)) faded |= i.material == IconOf(0) && i.colour == 0x50FFFFFFu;
  EXPECT_TRUE(faded);
}

TEST_F(InterfaceTest, TheSpellStripShowsSixCastableSpellsAroundTheCurrentOne) {
  StartLevel();
  if (!gPlayerSpells.data) RecordArray_Init(&gPlayerSpells, sizeof(KnownSpell), 20, 10);
  gPlayerSpells.count = 0;
  // Nine records, of which number 1 cannot be cast. The spell numbers wrap at 8, so record 8 shows
  // the icon of spell 0.
  for (i32 i = 0; i < 9; ++i) {
    KnownSpell k{};
    k.spell = i % 8;
    k.castable = i != 1;  // eight castable ones
    // A full charge keeps the icons white; a spell with too little charge is drawn grey and would
    // not be found below.
    k.charge = 1.0f;
    RecordArray_Append(&gPlayerSpells, &k);
  }
  gInterfaceState.spellStripHide = 0;
  gInterfaceState.spellStripTimerMs = 100000;
  Frames(12);
  ASSERT_EQ(gInterfaceState.spellStripState, Strip_Open);
  gInterfaceState.currentSpell = 8;
  RecBackend_Clear();
  Frames(1);
  std::vector<i32> materials;
  for (const Icon& i : Icons(50.0f))
    if (i.colour == kOpaqueWhite && i.x > 550.0f) materials.push_back(i.material);
  // Record 8 is the eighth castable one, so the last six are shown: records 3 to 8, with spells 3
  // to 7 and then 0.
  EXPECT_EQ(materials, (std::vector<i32>{gSpellIconMaterials[3], gSpellIconMaterials[4], gSpellIconMaterials[5],
                                         gSpellIconMaterials[6], gSpellIconMaterials[7], gSpellIconMaterials[0]}))
      << "after the first two castable spells";
  // This counts castable spells and is not a record number: two are passed over, and the first one
  // drawn is record 3. The item strip's counterpart is a position in the list, hidden items
  // included.
  EXPECT_EQ(gInterfaceState.spellStripFirst, 2);
  gPlayerSpells.count = 0;
}

TEST_F(InterfaceTest, TheCornerIconsShowTheCurrentItemAndSpellWhileTheStripsAreClosed) {
  StartLevel();
  Own({kDemoItemKey});
  // Adding the key brought the strip out and left a notice; both are taken back so that the corner
  // widget rests in its place.
  gInterfaceState.itemStripHide = 1;
  gInterfaceState.itemNotice = 0;
  if (!gPlayerSpells.data) RecordArray_Init(&gPlayerSpells, sizeof(KnownSpell), 20, 10);
  KnownSpell k{};
  k.spell = 2;
  k.castable = 1;
  k.charge = 0.2f;
  gPlayerSpells.count = 0;
  RecordArray_Append(&gPlayerSpells, &k);
  gInterfaceState.currentSpell = 0;
  // The charge of 0.2 set above is below this cost, so the spell's icon must be grey. Its frame
  // keeps the normal colour.
  SpellCast_Record(2)->chargeCost = 0.5f;
  G_TimePast = 0.0f;  // the widgets stay where they rest
  RecBackend_Clear();
  Frames(1);
  // At rest, without a pulse: 40 pixels at the widgets' places.
  EXPECT_TRUE(HasSquare(0x8F7F0000u, 50.0f, 25.0f, 40.0f));
  EXPECT_TRUE(HasSquare(0x8F00003Fu, 550.0f, 25.0f, 40.0f));
  bool item = false, spell = false;
  for (const Icon& i : Icons(40.0f)) {
    item |= i.material == IconOf(kDemoItemKey) && i.colour == kOpaqueWhite;
    spell |= i.material == gSpellIconMaterials[2] && i.colour == 0xFF8F8F8Fu;
  }
  EXPECT_TRUE(item);
  EXPECT_TRUE(spell) << "grey: too little charge to cast it";
  SpellCast_Record(2)->chargeCost = 0.0f;
  Menu_Open(kMenuPageMain);
  RecBackend_Clear();
  Frames(1);
  EXPECT_FALSE(HasSquare(0x8F7F0000u, 50.0f, 25.0f, 40.0f)) << "not over the menu";
  gPlayerSpells.count = 0;
}

namespace {

// The sheets drawn, in order, as their entries of "I_SHEETS".
std::vector<i32> SheetsDrawn() {
  // Without the group the loop below does not run and the list stays empty, so a missing group
  // shows up as a failed comparison and not as a crash.
  const GroupRecord* g = Group_At(Group_Find("I_SHEETS"));
  std::vector<i32> out;
  for (const RecDraw& d : RecBackend_Draws())
    for (i32 e = 0; g && e < i32(g->entryCount); ++e) {
      const Model* m = Space_Ptr<Model>(Group_Entry(g, e)->model);
      // Successive polygons of one sheet are counted once. Two neighbouring rows with the same
      // sheet would merge as well, but the rows here alternate.
      if (m && d.material == i32(m->material) && (out.empty() || out.back() != e)) out.push_back(e);
    }
  return out;
}

}  // namespace

TEST_F(InterfaceTest, TheInventoryPageListsEveryItemOnItsScrollingSheets) {
  StartLevel();
  Menu_Open(kMenuPageInventory);
  RecBackend_Clear();
  Frames(1);
  EXPECT_EQ(SheetsDrawn(), (std::vector<i32>{0, 2, 1, 2})) << "four rows of sheets without items";

  // Thirteen items at three to a row fill four rows and put one item in a fifth.
  Own({0, 1, kDemoItemSeal, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  RecBackend_Clear();
  Frames(1);
  EXPECT_EQ(SheetsDrawn(), (std::vector<i32>{0, 2, 1, 2, 1})) << "thirteen items: five rows";
  // Cells three to a row, 135 units (101.25 pixels) apart; hidden items too.
  const f32 top = 0.0895833f * 480.0f + 15.0f;
  // Tells whether item i is drawn in its cell with the page scrolled by offset units. Item 10
  // belongs in column 1 of row 3: x = 46 + 189, and y = 58 + 3 * 101.25. The integer division
  // gives the row before anything becomes a float.
  auto cell = [&](i32 i, f32 offset) {
    for (const Icon& c : Icons(55.0f))
      if (c.material == IconOf(RecordArray_Get<InventoryItem>(&gPlayerItems, i)->definition) &&
          std::fabs(c.x - (46.0f + 189.0f * f32(i % 3))) < 0.05f &&
          std::fabs(c.y - (top + (135.0f * f32(i / 3) + offset) * 0.75f)) < 0.05f)
        return true;
    return false;
  };
  EXPECT_TRUE(cell(0, 0.0f));
  EXPECT_TRUE(cell(2, 0.0f)) << "the hidden seal";
  EXPECT_TRUE(cell(10, 0.0f));
  EXPECT_TRUE(HasSquare(0x8F3F0000u, 46.0f, top, 55.0f)) << "the current item";

  // One row down at most; a key during the move waits for it to end.
  InterfaceState& s = gInterfaceState;
  // A step of -1 moves the list up, towards later items. The row number changes at once while the
  // position moves there over the next frames.
  InventoryPage_Scroll(-1, 0);
  EXPECT_EQ(s.inventoryScrollRow, 1.0f);
  EXPECT_EQ(s.inventoryScrollTarget, -135.0f);
  Frames(1, 50);
  EXPECT_FLOAT_EQ(s.inventoryScrollPos, -20.0f) << "0.4 units a millisecond";
  InventoryPage_Scroll(1, 0);
  EXPECT_EQ(s.inventoryScrollRow, 1.0f) << "not at rest";
  // Six frames would go 120 units further, to -140; the move has to stop exactly on its target.
  Frames(6, 50);
  EXPECT_FLOAT_EQ(s.inventoryScrollPos, -135.0f);
  InventoryPage_Scroll(-1, 0);
  EXPECT_EQ(s.inventoryScrollRow, 1.0f) << "the last row";
  RecBackend_Clear();
  Frames(1);
  // Item 12 stands alone in row 4, 540 units down; scrolled by -135 it takes the place of the row
  // above.
  EXPECT_TRUE(cell(12, -135.0f));
  InventoryPage_Scroll(1, 0);
  EXPECT_EQ(s.inventoryScrollRow, 0.0f);
  // Eight frames are good for 160 units, more than the 135 needed, so the page is at rest again
  // before the clicks.
  Frames(8, 50);

  // A click chooses an item, a right click opens its panel.
  Pointer((46.0f + 189.0f + 20.0f) / 640.0f, (top + 20.0f) / 480.0f, true);
  Frames(1);
  EXPECT_EQ(s.currentItem, 1);
  // The pointer helper clicks only with the left button, so the right one is set by hand. The
  // pointer still rests on item 1 from the click before.
  gMouseButtons.pressed[1] = 1;
  Frames(1);
  ASSERT_EQ(gPopupOpen, 1);
  EXPECT_EQ(gItemInfoIndex, 1);
  EXPECT_EQ(gMenuSlots[kSlotPopupFrame].drawHook, ItemInfo_DrawPopup);
  RecBackend_Clear();
  Frames(1);
  bool icon = false;
  for (const Icon& c : Icons(70.0f)) icon |= c.material == IconOf(1) && c.x == 220.0f && c.y == 105.0f;
  EXPECT_TRUE(icon) << "the panel shows the item's icon";
  EXPECT_TRUE(HasRect(0x7F000000u, 200.0f, 100.0f, 240.0f, 80.0f));
  EXPECT_TRUE(HasRect(0x4F808080u, 200.0f, 185.0f, 240.0f, 147.0f));
  Popup_Close();
}

TEST_F(InterfaceTest, TheDeveloperGrantOnTheInventoryPageGivesEveryItem) {
  StartLevel();
  Own({kDemoItemKey});
  Menu_Open(kMenuPageInventory);
  // The first click is made with neither developer mode nor the right button, so it must leave the
  // single item alone.
  Pointer(0.04f, 0.85f, true);
  Frames(1);
  EXPECT_EQ(gPlayerItems.count, 1) << "only in developer mode, with the right button held";
  G_Debug_Mode = 1;
  gMouseButtons.held[1] = 1;
  Pointer(0.04f, 0.85f, true);
  Frames(1);
  // Both are global and are put back at once, before the results are checked.
  gMouseButtons.held[1] = 0;
  G_Debug_Mode = 0;
  // The key was owned already and is not added twice, so the total is exactly one of each
  // definition. It also keeps its place at the front.
  EXPECT_EQ(gPlayerItems.count, kDemoItemCount);
  EXPECT_EQ(RecordArray_Get<InventoryItem>(&gPlayerItems, 0)->definition, kDemoItemKey);
}
