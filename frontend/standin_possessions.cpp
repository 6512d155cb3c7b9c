// Stand-ins until the heroine's possessions land (spell book and Prismets,
// inventory items, journal) with their pages and HUD icons: the tables the
// interface and the level read, the owned items in gPlayerItems, and hooks
// that draw nothing.
#include "frontend/menu.h"
#include "frontend/standin_possessions.h"
#include "world/standin_note.h"

#include <algorithm>

RecordArray gPlayerSpells, gPrismets, gPrismetBar, gPlayerItems;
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

i32 Inventory_Add(i32 definition, u32 useScript) {
  if (!gPlayerItems.data && !RecordArray_Init(&gPlayerItems, sizeof(InventoryItem), 10, 10)) return 0;
  if (InventoryItem* item = Inventory_Find(definition)) {
    item->useScript = useScript;
    if ((item->flags & 0x2) && (item->maximum <= 0 || item->count < item->maximum)) ++item->count;
    return 0;
  }
  InventoryItem item{};
  item.definition = definition;
  item.useScript = useScript;
  return RecordArray_Append(&gPlayerItems, &item) >= 0 ? 1 : 0;
}

InventoryItem* Inventory_Find(i32 definition) {
  for (i32 i = 0; i < gPlayerItems.count; ++i)
    if (InventoryItem* item = RecordArray_Get<InventoryItem>(&gPlayerItems, i); item && item->definition == definition)
      return item;
  return nullptr;
}

u32 Item_Flags(i32 index) {
  const InventoryItem* item = RecordArray_Get<InventoryItem>(&gPlayerItems, index);
  return item ? item->flags : 0;
}
void Items_RemoveAt(i32 index) { RecordArray_RemoveAt(&gPlayerItems, index); }

namespace {
constexpr u32 kItemHidden = 0x10;
bool Shown(i32 i) { return i >= 0 && i < gPlayerItems.count && !(Item_Flags(i) & kItemHidden); }
}  // namespace

i32 Inventory_CountVisible(i32 first, i32 last) {
  i32 n = 0;
  for (i32 i = std::max(first, 0); i <= last && i < gPlayerItems.count; ++i) n += Shown(i);
  return n;
}

i32 Inventory_StepVisible(i32 start, i32 n) {
  if (n < 1) return start - 1;
  if (start < 0 || start >= gPlayerItems.count) return start;
  i32 i = start;
  for (; i < gPlayerItems.count; ++i)
    if (Shown(i) && --n == 0) return i;
  return gPlayerItems.count - 1;
}

i32 Inventory_NearestVisible(i32 item) {
  for (i32 i = std::min(item, gPlayerItems.count - 1); i >= 0; --i)
    if (Shown(i)) return i;
  for (i32 i = std::max(item + 1, 0); i < gPlayerItems.count; ++i)
    if (Shown(i)) return i;
  return -1;
}

void Inventory_LoadList() {}
void Journal_LoadLists() {}
void Possessions_Free() { RecordArray_Free(&gPlayerItems); }

i32 Journal_SectionOfLevel(i32 level) {
  static constexpr i32 kSections[17] = {0, 0, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 4, 4, 4};
  return kSections[std::clamp(level, 1, 16)];
}

void MagicPage_Sheet() {}
void PrismetBar_Draw() {}
void PrismetBar_DrawDragged() {}
void PrismetBar_Scroll(i32) {}
void SpellGrid_Scroll(i32, i32) {}
void InventoryPage_Sheet() {}
void InventoryPage_Scroll(i32, i32) {}
void JournalPage_Draw() {}
void JournalPage_DrawTabs() {}
void JournalPage_Scroll(i32, i32) {}
void JournalPage_Input(i32) {}
void Hud_DrawItemStrip() {}
void Hud_DrawSpellStrip() {}
void Hud_DrawCurrentItem() {}
void Hud_DrawCurrentSpell() {}
