// Stand-ins until the heroine's spell book lands with its page: the tables the interface and the level read, and hooks
// that draw nothing.
#include "frontend/menu.h"
#include "frontend/standin_possessions.h"
#include "world/standin_note.h"

#include <algorithm>

RecordArray gPlayerSpells, gPrismets, gPrismetBar;
f32 gPrismetFullCharge = 1.0f;

FrontendStandinCalls& FrontendStandin_Calls() {
  static FrontendStandinCalls calls;
  return calls;
}

void Possessions_Update(f32) {}
void Spell_Update(KnownSpell*) { ++FrontendStandin_Calls().spellUpdates; }
void Spell_Drain(KnownSpell*, f32 amount) {
  ++FrontendStandin_Calls().spellDrains;
  FrontendStandin_Calls().lastDrain = amount;
}
i32 Spell_Fill(i32) {
  ++FrontendStandin_Calls().spellFills;
  return 0;
}
i32 Spell_IsCastable(i32 spell) {
  const KnownSpell* k = RecordArray_Get<KnownSpell>(&gPlayerSpells, spell);
  return k ? i32(k->castable) : 0;
}
i32 Spell_NextCastable(i32 from) {
  for (i32 i = std::max(from + 1, 0); i < gPlayerSpells.count; ++i)
    if (Spell_IsCastable(i)) return i;
  return -1;
}
void Spells_LearnAvailable() { Standin_Note("Spells_LearnAvailable"); }
void PrismetStock_TopUpForLevel() { Standin_Note("PrismetStock_TopUpForLevel"); }

void MagicPage_Sheet() {}
void PrismetBar_Draw() {}
void PrismetBar_DrawDragged() {}
void PrismetBar_Scroll(i32) {}
void SpellGrid_Scroll(i32, i32) {}
