/*
 * Fills the player's spell book through the game's own learning and filling code, then forces
 * known charges. Setting a charge ends by recomputing the spell, so its record agrees with its
 * Prismets. The helpers look records up by index and answer null or -1 when there is none.
 */
#include "tests/support/spell_fixture.h"

#include "actors/spellcast.h"
#include "frontend/frontend.h"
#include "frontend/spellbook.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
KnownSpell* Known(i32 known) { return RecordArray_Get<KnownSpell>(&gPlayerSpells, known); }
}  // namespace

i32 SpellTest_Learn(i32 spell, f32 charge) {
  Spell_Learn(spell);
  // The new spell is taken to be the last in the book; the check below catches one that was not
  // appended.
  const i32 known = gPlayerSpells.count - 1;
  KnownSpell* k = Known(known);
  EXPECT_TRUE(k && k->spell == spell) << "spell " << spell << " not learned";
  if (!k) return -1;
  const i32 slots = std::clamp(k->slotCount, 0, kSpellSlotMax);
  // One Prismet per slot goes in first, since Spell_Fill draws on what the bar holds.
  for (i32 s = 0; s < slots; ++s) PrismetStock_Add(k->slotColour[s]);
  Spell_Fill(known);
  SpellTest_SetCharge(known, charge);
  EXPECT_TRUE(Known(known)->castable) << "spell " << spell << " not filled";
  return known;
}

void SpellTest_SetCharge(i32 known, f32 charge) {
  KnownSpell* k = Known(known);
  if (!k) return;
  for (i32 s = 0; s < std::clamp(k->slotCount, 0, kSpellSlotMax); ++s)
    if (PrismetRecord* p = SpellTest_SlotPrismet(known, s)) p->charge = charge;
  Spell_Update(k);
}

PrismetRecord* SpellTest_SlotPrismet(i32 known, i32 slot) {
  const KnownSpell* k = Known(known);
  if (!k || slot < 0 || slot >= std::clamp(k->slotCount, 0, kSpellSlotMax)) return nullptr;
  return RecordArray_Get<PrismetRecord>(&gPrismets, k->slotPrismet[slot]);
}

f32 SpellTest_PrismetCharge(i32 known) {
  const PrismetRecord* p = SpellTest_SlotPrismet(known);
  EXPECT_NE(p, nullptr) << "known spell " << known << " holds no Prismet";
  return p ? p->charge : -1.0f;
}
