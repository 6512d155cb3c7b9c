// The spell host functions and the spell table as a host variable, through
// assembled scripts on the real host table.
#include "actors/spellcast.h"
#include "frontend/frontend.h"
#include "frontend/spellbook.h"
#include "script/vm_api.h"
#include "tests/support/vm_harness.h"
#include "tests/support/vm_host_cases.h"

#include <gtest/gtest.h>

// Runs the spell calls as lists of cases: each list goes through VmRunHostCases, then
// VmCheckHostCases compares what the script got back, and plain C++ checks follow on what changed
// in the engine. The spell table, the record arrays and the full charge are globals that outlast a
// test, so a test sets them up first and puts back or frees what it touched. The cases name
// records by index, so the starting values and the expected results must be read together.
TEST(ScriptSpells, LockActiveAndRecords) {
  SpellCast_Init();
  SpellCast_Record(5)->active = 1;
  // Records 2 and 26 start in the opposite state to the one asked for, so a lock or unlock call
  // that does nothing fails the checks below.
  SpellCast_Record(2)->locked = 0;
  SpellCast_Record(26)->locked = 1;
  const u32 table = SpellCast_SpellsAddress();
  // Records 0 to 26 can be looked up. Index 26 gives the table address plus 26 * 192 = 4992 bytes,
  // while 27 and -1 give 0.
  const std::vector<VmHostCase> cases = {
      UnchangedCase("SpellCast_LockSpell", {"2"}),
      UnchangedCase("SpellCast_LockSpell", {"27"}),
      UnchangedCase("SpellCast_LockSpell", {"-1"}),
      UnchangedCase("SpellCast_UnLockSpell", {"26"}),
      WordCase("SpellCast_SpellActive", {"5"}, 1),
      WordCase("SpellCast_SpellActive", {"4"}, 0),
      WordCase("SpellCast_SpellActive", {"27"}, 0),
      WordCase("SpellCast_GetSpellDescr", {"26"}, table + 26 * 192),
      WordCase("SpellCast_GetSpellDescr", {"0"}, table),
      WordCase("SpellCast_GetSpellDescr", {"27"}, 0),
      WordCase("SpellCast_GetSpellDescr", {"-1"}, 0),
  };
  VmHarness h;
  VmRunHostCases(h, cases);
  VmCheckHostCases(h, cases);
  EXPECT_EQ(SpellCast_Record(2)->locked, 1u);
  EXPECT_EQ(SpellCast_Record(26)->locked, 0u);
  // Neighbours of the records used, and the ends of the table, must stay unlocked after the calls
  // with 27 and -1.
  for (i32 i : {0, 1, 3, 25}) EXPECT_EQ(SpellCast_Record(i)->locked, 0u) << i;
  SpellCast_Record(5)->active = 0;
  SpellCast_Record(2)->locked = 0;
}

// Scripts read the table in place and write its words.
TEST(ScriptSpells, TheTableIsAHostVariable) {
  SpellCast_Init();
  VmHarness h;
  // The word at gp+40 holds the table's address, so [gp+40] reads the address and [[gp+40]] the
  // first word of record 0, its active word.
  const char* extra =
      ".var SpellCast_Spells 40\n.export peek 0\n"
      "peek: mov [gp+100], [gp+40]\n mov [gp+104], [[gp+40]]\n mov [[gp+40]], 7\n ret\n";
  ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 1", extra), ScriptExternalFunctions(), ScriptExternalVariables()), 0);
  SpellCast_Record(0)->active = 1;
  VM_CallByName("peek", {});
  EXPECT_EQ(h.Word(100), SpellCast_SpellsAddress());
  EXPECT_EQ(h.Word(104), 1u);
  EXPECT_EQ(SpellCast_Record(0)->active, 7u);
  SpellCast_Record(0)->active = 0;
}

// Recharging fills every Prismet and recomputes every known spell; filling
// sets Prismets of the bar into that spell.
TEST(ScriptSpells, RechargeAndFill) {
  RecordArray_Init(&gPrismets, sizeof(PrismetRecord), 4, 4);
  RecordArray_Init(&gPlayerSpells, sizeof(KnownSpell), 4, 4);
  RecordArray_Init(&gPrismetBar, sizeof(i32), 4, 4);
  const PrismetRecord onBar{2, 0.25f, 0, -1}, inSpell{2, 0.25f, 0, 0};
  RecordArray_Append(&gPrismets, &onBar);
  RecordArray_Append(&gPrismets, &inSpell);
  const i32 first = 0;
  RecordArray_Append(&gPrismetBar, &first);
  KnownSpell k{};
  k.slotCount = 1;
  k.slotColour[0] = 2;
  k.slotPrismet[0] = 1;
  k.castable = 1;
  k.charge = 0.25f;
  RecordArray_Append(&gPlayerSpells, &k);
  // The second spell has the same slot colour but an empty slot, so filling spell 1 has to take
  // Prismet 0 from the bar, which leaves the bar empty.
  k.slotPrismet[0] = -1;
  k.castable = 0;
  RecordArray_Append(&gPlayerSpells, &k);
  gPrismetFullCharge = 1.5f;
  const std::vector<VmHostCase> cases = {UnchangedCase("Spell_RechargeAll", {}),
                                         UnchangedCase("Spell_FillPrismets", {"1"})};
  VmHarness h;
  VmRunHostCases(h, cases);
  VmCheckHostCases(h, cases);
  for (i32 i = 0; i < 2; ++i) EXPECT_EQ(RecordArray_Get<PrismetRecord>(&gPrismets, i)->charge, 1.5f);
  EXPECT_EQ(RecordArray_Get<KnownSpell>(&gPlayerSpells, 0)->charge, 1.5f) << "recomputed";
  const KnownSpell* filled = RecordArray_Get<KnownSpell>(&gPlayerSpells, 1);
  EXPECT_EQ(filled->slotPrismet[0], 0);
  EXPECT_EQ(filled->castable, 1u);
  EXPECT_EQ(gPrismetBar.count, 0);
  RecordArray_Free(&gPrismets);
  RecordArray_Free(&gPlayerSpells);
  RecordArray_Free(&gPrismetBar);
  gPrismetFullCharge = 1.0f;
}
