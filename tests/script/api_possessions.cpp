// The inventory host functions through an assembled script on the real host
// table, over the demo item list.
#include "frontend/inventory.h"
#include "frontend/journal.h"
#include "platform/fs.h"
#include "world/level.h"
#include "script/vm_api.h"
#include "tests/fixtures/possessions_data.h"
#include "tests/support/vm_host_cases.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Leaving out the offset sends the result to gp+0x300, the word Run reads back. A helper call
// inside a longer body passes another offset, as addLantern does with 0x304, so the two results
// don't overwrite each other.
std::string Call(const std::string& fn, const std::vector<std::string>& args, u32 result = 0x300) {
  return VmHostCall(fn, args, result);
}
std::string N(i32 v) { return std::to_string(v); }

// The inventory lives in globals, so both ends of a test empty it: a test starts with the demo
// list parsed, nothing owned and no current item, and leaves no records for the next one.
struct ScriptPossessions : ::testing::Test {
  VmHarness h;
  void SetUp() override {
    const std::string list = Fixture_ItemListText();
    Inventory_ParseList(reinterpret_cast<const u8*>(list.data()), u32(list.size()));
    gPlayerItems.count = 0;
    gInterfaceState.currentItem = -1;
  }
  void TearDown() override { gPlayerItems.count = 0; }
  // A script exporting one function per entry; "Use" is an item function.
  void Start(const std::vector<std::pair<std::string, std::string>>& functions) {
    // The text at 0x200 is what GetFunctionPtr is given to look up, so it has to match the
    // exported name letter for letter.
    std::string extra = ".string 0x200 \"Use\"\n.export Use 3\nUse:\n ret\n";
    for (const char* n : {"Inventory_AddItem", "Inventory_DelItem", "Inventory_Get", "Inventory_SetCounting",
                          "Inventory_Reset", "GetFunctionPtr", "Journal_AddQuest", "Journal_AddNote",
                          "Journal_AddQuote"})
      extra += std::string(".import ") + n + "\n";
    // The ret is added here, so the bodies the tests pass must not end in one of their own.
    for (const auto& [name, body] : functions) extra += ".export " + name + " 0\n" + name + ":\n" + body + " ret\n";
    ASSERT_EQ(h.Start(VmProgram("", extra), ScriptExternalFunctions(), ScriptExternalVariables()), 0);
  }
  // Works only for functions that take no arguments and put their result at gp+0x300. The word is
  // preset before the call, so a host function without a result shows up as kVmResultPreset
  // instead of a value left by the previous call.
  u32 Run(const char* fn) {
    h.SetWord(0x300, kVmResultPreset);
    VM_CallByName(fn, {});
    return h.Word(0x300);
  }
};

}  // namespace

// The steps share one inventory and depend on their order: key, lantern, herb and shine take
// positions 0 to 3, and later checks rely on those positions.
TEST_F(ScriptPossessions, ItemsAreGivenFoundCountedAndTaken) {
  Start({{"addKey", Call("Inventory_AddItem", {N(kDemoItemKey), "0"})},
         {"addLantern", Call("GetFunctionPtr", {"gp+0x200"}, 0x304) +
                            Call("Inventory_AddItem", {N(kDemoItemLantern), "[gp+0x304]"})},
         {"addForged", Call("Inventory_AddItem", {N(kDemoItemHerb), "0x12345"})},
         {"addNone", Call("Inventory_AddItem", {N(kDemoItemCount), "0"})},
         {"getKey", Call("Inventory_Get", {N(kDemoItemKey)})},
         {"getRope", Call("Inventory_Get", {"3"})},
         {"countShines", Call("Inventory_SetCounting", {N(kDemoItemShine), "50", "1"})},
         {"countNone", Call("Inventory_SetCounting", {"-3", "50", "1"})},
         {"delKey", Call("Inventory_DelItem", {N(kDemoItemKey)})},
         {"reset", Call("Inventory_Reset", {})}});
  EXPECT_EQ(Run("addKey"), 1u);
  EXPECT_EQ(Run("addKey"), 0u) << "owned already";
  EXPECT_EQ(Run("addLantern"), 1u);
  // A fatal check, because the next line dereferences the record at index 1, which exists only if
  // both key and lantern went in.
  ASSERT_EQ(gPlayerItems.count, 2);
  // The item holds the script-space address of the function's export record, not a host pointer,
  // so the expected record is converted with Space_AddrOf before comparing.
  EXPECT_EQ(RecordArray_Get<InventoryItem>(&gPlayerItems, 1)->useScript, Space_AddrOf(VM_FindFunction("Use")));
  EXPECT_EQ(Run("addForged"), 1u);
  EXPECT_EQ(RecordArray_Get<InventoryItem>(&gPlayerItems, 2)->useScript, 0u) << "no export record: no function";
  // The item count used as an id is refused with 0 and adds nothing.
  EXPECT_EQ(Run("addNone"), 0u);
  // Inventory_Get answers with the owned record's address in script space, or 0 when the player
  // does not own the item, as for item 3 below.
  EXPECT_EQ(Run("getKey"), Space_AddrOf(Inventory_Find(kDemoItemKey)));
  EXPECT_EQ(Run("getRope"), 0u);
  // Counting can be set on an item not yet owned: the call adds it, then stores 50 as its maximum.
  EXPECT_EQ(Run("countShines"), 1u);
  const InventoryItem* shines = Inventory_Find(kDemoItemShine);
  ASSERT_NE(shines, nullptr) << "added first";
  EXPECT_EQ(shines->maximum, 50);
  EXPECT_EQ(Run("countNone"), 0u);
  // currentItem is a position in the list, not an item id. Position 0 is the key here; deleting it
  // moves the lantern down from 1 to 0, so the unchanged number now selects another item.
  gInterfaceState.currentItem = 0;
  EXPECT_EQ(Run("delKey"), 1u);
  EXPECT_EQ(Inventory_Find(kDemoItemKey), nullptr);
  EXPECT_EQ(gInterfaceState.currentItem, 0) << "the lantern, now first";
  EXPECT_EQ(Run("delKey"), 0u);
  EXPECT_EQ(Run("reset"), kVmResultPreset) << "no result";
  EXPECT_EQ(gPlayerItems.count, 0);
  EXPECT_EQ(gInterfaceState.currentItem, 0) << "left as it was";
}

// Inventory_Get hands out the live record and not a copy. The script adds 32 to the address, eight
// words of four bytes, and stores 7 through the double brackets, which the host then reads back as
// the count.
TEST_F(ScriptPossessions, ScriptsMayChangeTheItemTheyAreHanded) {
  // The count is the record's ninth word.
  Start({{"spend", Call("Inventory_Get", {N(kDemoItemHerb)}) + " add [gp+0x300], 32\n mov [[gp+0x300]], 7\n"}});
  Inventory_Add(kDemoItemHerb, 0);
  VM_CallByName("spend", {});
  EXPECT_EQ(Inventory_Find(kDemoItemHerb)->count, 7);
}

TEST_F(ScriptPossessions, JournalEntriesOfTheRunningLevelAreMadeKnown) {
  // The kind numbers 0, 1 and 2 used for the files are the same ones Journal_Known takes below:
  // quests, notes and quotes.
  for (i32 kind = 0; kind < 3; ++kind) {
    const std::string text = Fixture_JournalText(kind);
    // The lists are served from memory under the game's own path, so they must be registered
    // before Journal_LoadLists and can be cleared once it has returned.
    PlatFs_SetMemoryFile((std::string("DATA\\BASEDATA\\") + Fixture_JournalFileName(kind)).c_str(), text.data(),
                         text.size());
  }
  Journal_LoadLists();
  PlatFs_ClearMemoryFiles();
  Start({{"quest", Call("Journal_AddQuest", {"1"})},
         {"note", Call("Journal_AddNote", {"2"})},
         {"quote", Call("Journal_AddQuote", {"1"})}});
  // The level number is global and steers which entries the calls mean, so it is saved here and
  // put back before the checks.
  const i32 level = G_LevelNum;
  G_LevelNum = 2;
  EXPECT_EQ(Run("quest"), kVmResultPreset) << "no result";
  G_LevelNum = 1;
  Run("note");
  Run("quote");
  G_LevelNum = level;
  // Scripts and G_LevelNum count from 1, Journal_Known's level and entries from 0. Level 2 is
  // therefore asked for as 1. Entries are positions in the whole list of their kind: note 2 of
  // level 1 is 1, while quest 1 of level 2 is 2 because level 1's quests come before it.
  EXPECT_EQ(Journal_Known(0, 1), (std::vector<i32>{2})) << "quest 1 of level 2";
  EXPECT_EQ(Journal_Known(1, 0), (std::vector<i32>{1}));
  EXPECT_EQ(Journal_Known(2, 0), (std::vector<i32>{0}));
  Journal_Free();
}
