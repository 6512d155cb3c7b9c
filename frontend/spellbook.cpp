// The spell book and the Prismet stock: learning spells, adding Prismets,
// filling and emptying colour slots, charges and their regrowth, the
// per-level grant tables, and the snapshot blocks of the book, the Prismets,
// the bar and the spell table.
#include "frontend/spellbook.h"

#include "actors/actor.h"
#include "actors/mainactor.h"
#include "actors/spellcast.h"
#include "core/log.h"
#include "core/space.h"
#include "frontend/menu.h"
#include "world/level.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Keeps the known spells, the Prismets and the bar in three arrays that name each other by index.
// A Prismet lies either in one spell slot, with its spell field naming that spell, or once in the
// bar with spell -1; filling and emptying move it between the two and update both sides. A spell
// is castable when all its slots are filled, and its charge is the lowest among its Prismets. The
// level tables decide which Prismets and spells a part starts with. Snapshots copy the arrays
// whole, so a restore first checks that the indices agree.
RecordArray gPlayerSpells, gPrismets, gPrismetBar;
f32 gPrismetFullCharge = 1.0f;
i32 gDraggedPrismet = -1;

namespace {

// A level part's colour counts.
struct Grant {
  // Both count from 1. A part without a row grants nothing.
  i32 level, part;
  i32 colours[kPrismetColours];
};
// The Prismets found in each level part.
constexpr Grant kPrismetGrants[] = {
    {1, 1, {0, 1, 0, 1, 0}},  {2, 1, {1, 0, 0, 0, 1}},  {4, 1, {0, 0, 0, 1, 0}},  {6, 1, {1, 0, 0, 1, 1}},
    {7, 1, {1, 0, 0, 1, 0}},  {10, 1, {0, 0, 1, 0, 0}}, {11, 1, {0, 0, 1, 0, 0}}, {15, 1, {0, 0, 1, 0, 0}},
    {15, 3, {0, 0, 0, 1, 0}}, {16, 1, {0, 0, 3, 0, 0}},
};
// The colours that count as owned in a part when it decides which spells it
// teaches.
constexpr Grant kSpellGrants[] = {
    {1, 1, {0, 1, 0, 1, 0}},  {2, 1, {1, 0, 0, 0, 1}},  {3, 1, {0, 2, 0, 0, 0}},  {4, 1, {0, 0, 0, 1, 0}},
    {4, 2, {0, 1, 0, 0, 0}},  {6, 1, {1, 0, 0, 1, 1}},  {7, 1, {1, 0, 0, 1, 0}},  {8, 1, {0, 1, 0, 0, 1}},
    {10, 1, {1, 0, 1, 0, 0}}, {11, 1, {0, 0, 1, 0, 1}}, {12, 1, {0, 0, 0, 0, 2}}, {14, 1, {1, 1, 0, 0, 0}},
    {15, 1, {0, 0, 2, 0, 0}}, {15, 3, {0, 0, 0, 1, 0}}, {16, 1, {0, 0, 3, 0, 0}}, {16, 2, {1, 1, 1, 1, 1}},
};
// The order in which a level part teaches the spells its stock covers.
constexpr i32 kLearnOrder[kSpellBookCount] = {0, 6, 3, 16, 9, 13, 1, 7, 19, 4, 10, 22,
                                              18, 17, 2, 21, 12, 5, 20, 11, 8, 14, 15};
// The developer grant's full stock per colour.
constexpr i32 kFullStock[kPrismetColours] = {12, 12, 23, 19, 24};

template <size_t N>
const Grant* GrantOf(const Grant (&table)[N], i32 level, i32 part) {
  for (const Grant& g : table)
    if (g.level == level && g.part == part) return &g;
  return nullptr;
}

// Numbers outside the tables' range take the nearest end, so level 0 is treated as level 1 and
// part 4 as part 3.
i32 CurrentLevel() { return std::clamp(G_LevelNum, 1, 16); }
i32 CurrentPart() { return std::clamp(G_LevelPartNum, 1, 3); }

KnownSpell* Known(i32 i) { return RecordArray_Get<KnownSpell>(&gPlayerSpells, i); }
PrismetRecord* Prismet(i32 i) { return RecordArray_Get<PrismetRecord>(&gPrismets, i); }
// -1 for a position outside the bar, the same value that stands for no Prismet elsewhere.
i32 BarAt(i32 position) {
  const i32* p = RecordArray_Get<i32>(&gPrismetBar, position);
  return p ? *p : -1;
}

// Creates only the arrays that have no storage yet, so it can run before every change without
// losing records, and works again after SpellBook_Free.
bool EnsureArrays() {
  if (!gPlayerSpells.data && !RecordArray_Init(&gPlayerSpells, sizeof(KnownSpell), 20, 10)) return false;
  if (!gPrismets.data && !RecordArray_Init(&gPrismets, sizeof(PrismetRecord), 20, 10)) return false;
  return gPrismetBar.data || RecordArray_Init(&gPrismetBar, sizeof(i32), 20, 10);
}

void BarRemoveAll(i32 prismet) {
  // Runs from the back, because a removal shifts the later positions and a forward loop would step
  // over the next one.
  for (i32 i = gPrismetBar.count - 1; i >= 0; --i)
    if (BarAt(i) == prismet) RecordArray_RemoveAt(&gPrismetBar, i);
}

bool BarAppend(i32 prismet) { return EnsureArrays() && RecordArray_Append(&gPrismetBar, &prismet) >= 0; }

// The colour needs of a spell table record's cost list.
void CostNeeds(u32 cost, i32 need[kPrismetColours]) {
  i32 colours[kSpellSlotMax];
  const i32 n = SpellCast_CostColours(cost, colours);
  for (i32 s = 0; s < n; ++s)
    if (colours[s] >= 0 && colours[s] < kPrismetColours) ++need[colours[s]];
}

bool Covers(const i32 need[kPrismetColours], const i32 have[kPrismetColours]) {
  for (i32 c = 0; c < kPrismetColours; ++c)
    if (need[c] > have[c]) return false;
  return true;
}

}  // namespace

// Counts the whole stock, Prismets in spell slots as well as those in the bar.
void PrismetStock_Count(i32 owned[kPrismetColours]) {
  std::fill(owned, owned + kPrismetColours, 0);
  for (i32 i = 0; i < gPrismets.count; ++i)
    if (const PrismetRecord* p = Prismet(i); p && p->colour >= 0 && p->colour < kPrismetColours) ++owned[p->colour];
}

// Appends a spell with empty slots. It does not look for the spell among the known ones;
// Spells_LearnAvailable does that before calling.
void Spell_Learn(i32 spell) {
  const SpellRecord* r = spell >= 0 && spell < kSpellBookCount ? SpellCast_Record(spell) : nullptr;
  if (!r || !EnsureArrays()) return;
  KnownSpell k{};
  k.spell = spell;
  k.record = Space_AddrOf(r);
  const char* name = SpellCast_Text(r->displayName);
  const size_t length = name ? std::min<size_t>(std::strlen(name), sizeof k.name - 1) : 0;
  if (length) std::memcpy(k.name, name, length);
  k.lineCount = 1;
  for (size_t i = 0; i < length; ++i)
    if (k.name[i] == '|') {
      // Splits the name in place: each bar becomes a string end and lineStart holds where the next
      // line begins. "Fire|Ball" gives two lines, at 0 and 5. Bars after the fourth line still end
      // the text there, but add no line.
      k.name[i] = 0;
      if (k.lineCount < 4) k.lineStart[k.lineCount++] = i32(i + 1);
    }
  k.slotCount = SpellCast_CostColours(r->cost, k.slotColour);
  // -1 marks an empty slot; 0 would name the first Prismet.
  std::fill(k.slotPrismet, k.slotPrismet + kSpellSlotMax, -1);
  RecordArray_Append(&gPlayerSpells, &k);
}

// Works out castable and charge from the slots, and must follow every change to them. With
// Prismets at 1.0, 0.4 and 0.7 the charge is 0.4. While a slot is empty the charge keeps its last
// value.
void Spell_Update(KnownSpell* k) {
  if (!k) return;
  const i32 slots = std::clamp(k->slotCount, 0, kSpellSlotMax);
  k->castable = 1;
  for (i32 s = 0; s < slots; ++s)
    if (k->slotPrismet[s] < 0) k->castable = 0;
  if (!k->castable) return;
  k->charge = gPrismetFullCharge;
  for (i32 s = 0; s < slots; ++s)
    if (const PrismetRecord* p = Prismet(k->slotPrismet[s])) k->charge = std::min(k->charge, p->charge);
}

void Spell_Drain(KnownSpell* k, f32 amount) {
  if (!k) return;
  k->charge = gPrismetFullCharge;
  for (i32 s = 0; s < std::clamp(k->slotCount, 0, kSpellSlotMax); ++s)
    if (PrismetRecord* p = Prismet(k->slotPrismet[s])) {
      p->charge = std::clamp(p->charge - amount, 0.0f, gPrismetFullCharge);
      k->charge = std::min(k->charge, p->charge);
    }
}

i32 Spell_IsCastable(i32 spell) {
  // The argument is a position in gPlayerSpells, not a spell number; positions outside the list
  // count as not castable.
  const KnownSpell* k = Known(spell);
  return k ? i32(k->castable) : 0;
}

i32 Spell_NextCastable(i32 from) {
  // Looks only after from and does not wrap round; -1 starts at the first spell.
  for (i32 i = std::max(from + 1, 0); i < gPlayerSpells.count; ++i)
    if (Spell_IsCastable(i)) return i;
  return -1;
}

// Counts the known spells whose colours the given stock covers, each tested alone against all of
// it. Two spells that both need one Prismet of colour 0 both count when only one is owned.
i32 Spells_CountCastable(const i32 owned[kPrismetColours]) {
  i32 n = 0;
  for (i32 i = 0; i < gPlayerSpells.count; ++i) {
    const KnownSpell* k = Known(i);
    if (!k) continue;
    i32 need[kPrismetColours] = {};
    for (i32 s = 0; s < std::clamp(k->slotCount, 0, kSpellSlotMax); ++s)
      if (k->slotColour[s] >= 0 && k->slotColour[s] < kPrismetColours) ++need[k->slotColour[s]];
    n += Covers(need, owned);
  }
  return n;
}

// Adds a fully charged Prismet to the stock and to the bar, unless gPrismetGrantLock is set.
void PrismetStock_Add(i32 colour) {
  if (gPrismetGrantLock || colour < 0 || colour >= kPrismetColours || !EnsureArrays()) return;
  i32 owned[kPrismetColours];
  // Counted before the append, so that owned can stand for the stock before and, with one added,
  // after.
  PrismetStock_Count(owned);
  const PrismetRecord p{colour, gPrismetFullCharge, 0, -1};
  const i32 index = RecordArray_Append(&gPrismets, &p);
  if (index < 0) return;
  BarAppend(index);
  const i32 before = Spells_CountCastable(owned);
  ++owned[colour];
  // The magic page's indicator lights only when this Prismet lets the stock cover one more known
  // spell; a Prismet that changes nothing gives no signal.
  if (Spells_CountCastable(owned) > before) {
    gInterfaceState.newsPending = 1;
    gInterfaceState.indicatorTimersMs[kMenuPageMagic] = kIndicatorBlinkMs;
    gInterfaceState.indicatorLights |= 1u << kMenuPageMagic;
  }
}

// Takes a Prismet out of the place it is in, slot or bar, and ends its drag. It is then in
// neither, so the caller must put it somewhere at once: Spell_Fill into a slot, Spell_Empty into
// the bar.
void PrismetStock_Unassign(i32 prismet) {
  PrismetRecord* p = Prismet(prismet);
  if (!p) return;
  if (p->spell == -1) {
    BarRemoveAll(prismet);
  } else {
    if (KnownSpell* k = Known(p->spell)) {
      for (i32 s = 0; s < std::clamp(k->slotCount, 0, kSpellSlotMax); ++s)
        if (k->slotPrismet[s] == prismet) k->slotPrismet[s] = -1;
      // The spell has just lost a Prismet, so this makes it uncastable.
      Spell_Update(k);
    }
    p->spell = -1;
  }
  if (p->dragged) {
    p->dragged = 0;
    gDraggedPrismet = -1;
  }
}

// Fills the empty slots with the first Prismets of the right colour in bar order. Prismets in
// other spells are not touched. Returns 1 when at least one slot was filled, even if others stay
// empty.
i32 Spell_Fill(i32 known) {
  KnownSpell* k = Known(known);
  if (gPrismetGrantLock || !k) return 0;
  i32 filled = 0;
  for (i32 s = 0; s < std::clamp(k->slotCount, 0, kSpellSlotMax) && gPrismetBar.count > 0; ++s) {
    if (k->slotPrismet[s] >= 0) continue;
    for (i32 b = 0; b < gPrismetBar.count; ++b) {
      const i32 index = BarAt(b);
      PrismetRecord* p = Prismet(index);
      if (!p || p->colour != k->slotColour[s]) continue;
      // This removes the Prismet from the bar, which shifts the positions being walked, so the
      // search ends with the break below and starts again for the next slot.
      PrismetStock_Unassign(index);
      p->spell = known;
      k->slotPrismet[s] = index;
      filled = 1;
      break;
    }
  }
  Spell_Update(k);
  return filled;
}

void Spell_Empty(i32 known) {
  KnownSpell* k = Known(known);
  if (!k) return;
  for (i32 s = 0; s < std::clamp(k->slotCount, 0, kSpellSlotMax); ++s) {
    const i32 index = k->slotPrismet[s];
    if (index < 0) continue;
    // Unassign finds the owner through the Prismet's spell field, so it must come before the
    // append, which only adds the index to the bar.
    PrismetStock_Unassign(index);
    BarAppend(index);
    k->slotPrismet[s] = -1;
  }
  Spell_Update(k);
}

void Prismet_EndDrag() {
  if (PrismetRecord* p = Prismet(gDraggedPrismet)) p->dragged = 0;
  gDraggedPrismet = -1;
}

// Raises each colour to the sum of the grants of all earlier parts; the current part's own are not
// included. At level 4 part 1 the target is rows 1-1 and 2-1, {1, 1, 0, 1, 1}. Colours above the
// target are left as they are.
void PrismetStock_TopUpForLevel() {
  const i32 level = CurrentLevel(), part = CurrentPart();
  i32 target[kPrismetColours] = {};
  for (const Grant& g : kPrismetGrants)
    if (g.level < level || (g.level == level && g.part < part))
      for (i32 c = 0; c < kPrismetColours; ++c) target[c] += g.colours[c];
  i32 owned[kPrismetColours];
  PrismetStock_Count(owned);
  for (i32 c = 0; c < kPrismetColours; ++c)
    for (i32 n = owned[c]; n < target[c]; ++n) PrismetStock_Add(c);
}

// Teaches every unknown spell whose colours are covered by the stock plus the current part's row
// of kSpellGrants. At level 1 part 1 with an empty stock, that is one Prismet each of colours 1
// and 3. The Prismets in the row are only counted, not added.
void Spells_LearnAvailable() {
  i32 have[kPrismetColours];
  PrismetStock_Count(have);
  if (const Grant* g = GrantOf(kSpellGrants, CurrentLevel(), CurrentPart()))
    for (i32 c = 0; c < kPrismetColours; ++c) have[c] += g->colours[c];
  // The order decides the positions in gPlayerSpells, since new spells are appended.
  for (i32 spell : kLearnOrder) {
    bool known = false;
    for (i32 i = 0; i < gPlayerSpells.count && !known; ++i) known = Known(i) && Known(i)->spell == spell;
    const SpellRecord* r = SpellCast_Record(spell);
    if (known || !r) continue;
    i32 need[kPrismetColours] = {};
    CostNeeds(r->cost, need);
    if (Covers(need, have)) Spell_Learn(spell);
  }
}

void Spells_GrantAll() {
  i32 owned[kPrismetColours];
  PrismetStock_Count(owned);
  for (i32 c = 0; c < kPrismetColours; ++c)
    for (i32 n = owned[c]; n < kFullStock[c]; ++n) PrismetStock_Add(c);
  // Learning needs the full stock, and filling needs the spells, so the three steps keep this
  // order. Earlier spells take their Prismets from the bar first.
  Spells_LearnAvailable();
  for (i32 i = 0; i < gPlayerSpells.count; ++i) Spell_Fill(i);
}

void Possessions_Update(f32 dt) {
  const f32 grow = gPrismetRegrowRate * dt;
  // Prismets grow before the spells are updated, so that each spell's charge comes from this
  // frame's values.
  for (i32 i = 0; i < gPrismets.count; ++i)
    if (PrismetRecord* p = Prismet(i)) p->charge = std::min(p->charge + grow, gPrismetFullCharge);
  // Spells with an empty slot are left out, as Spell_Update would not change their charge.
  for (i32 i = 0; i < gPlayerSpells.count; ++i)
    if (KnownSpell* k = Known(i); k && k->castable) Spell_Update(k);
}

// ---- Snapshots ---------------------------------------------------------------------

void SpellBook_SaveState(Blob* spells, Blob* prismets, Blob* bar) {
  *spells = *prismets = *bar = Blob{};
  // An empty array leaves its block with a count of 0, which Records takes as valid.
  if (gPlayerSpells.count > 0) BlobFromArray(spells, &gPlayerSpells);
  if (gPrismets.count > 0) BlobFromArray(prismets, &gPrismets);
  if (gPrismetBar.count > 0) BlobFromArray(bar, &gPrismetBar);
}

namespace {

// The block's records, or null when they do not fit its bytes. An empty block gives a pointer to a
// dummy record, so that null always means a bad block.
template <typename T>
const T* Records(const Blob& b) {
  static const T kNone{};
  if (b.count == 0) return &kNone;  // no records, none read
  // Multiplied in 64 bits, so a huge count cannot wrap round to a small size and pass.
  if (u64(b.count) * sizeof(T) > b.byteSize) return nullptr;
  return static_cast<const T*>(Space_Span(b.data.a, b.count * u32(sizeof(T))));
}

// Every record consistent with the others: each Prismet in exactly the place
// that names it.
bool Consistent(const KnownSpell* spells, u32 nSpells, const PrismetRecord* prismets, u32 nPrismets,
                const i32* bar, u32 nBar) {
  // How many slots and bar positions name each Prismet; in the end every count must be exactly 1.
  std::vector<i32> places(nPrismets, 0);
  for (u32 i = 0; i < nSpells; ++i) {
    const KnownSpell& k = spells[i];
    // The last byte of the name must be 0, so that a line starting anywhere inside it ends inside
    // it.
    if (k.spell < 0 || k.spell >= kSpellBookCount || k.slotCount < 0 || k.slotCount > kSpellSlotMax ||
        k.lineCount < 1 || k.lineCount > 4 || k.name[sizeof k.name - 1] != 0)
      return false;
    for (i32 l = 0; l < k.lineCount; ++l)
      if (k.lineStart[l] < 0 || k.lineStart[l] >= i32(sizeof k.name)) return false;
    for (i32 s = 0; s < k.slotCount; ++s) {
      const i32 p = k.slotPrismet[s];
      // The index range is tested before the next line reads prismets[p]. An empty slot, -1, is
      // allowed.
      if (k.slotColour[s] < 0 || k.slotColour[s] >= kPrismetColours || p < -1 || p >= i32(nPrismets)) return false;
      // The link must hold from both sides: the Prismet names this spell and has the slot's
      // colour. The count is raised in the test itself, so a second place that names the same
      // Prismet fails.
      if (p >= 0 && (prismets[p].spell != i32(i) || prismets[p].colour != k.slotColour[s] || places[size_t(p)]++))
        return false;
    }
  }
  for (u32 b = 0; b < nBar; ++b) {
    const i32 p = bar[b];
    if (p < 0 || p >= i32(nPrismets) || prismets[p].spell != -1 || places[size_t(p)]++) return false;
  }
  // A charge out of range is accepted, since the restore clamps it, but not a NaN, which clamping
  // would let through.
  for (u32 p = 0; p < nPrismets; ++p)
    if (prismets[p].colour < 0 || prismets[p].colour >= kPrismetColours || !std::isfinite(prismets[p].charge) ||
        places[p] != 1)
      return false;
  return true;
}

template <typename T>
bool CopyBack(RecordArray* array, const T* records, u32 n) {
  // Keeps the array's storage and drops its records. Reserving the full count first means that the
  // appends below need no growth.
  array->count = 0;
  if (n && !RecordArray_Reserve(array, i32(n))) return false;
  for (u32 i = 0; i < n; ++i) RecordArray_Append(array, &records[i]);
  return true;
}

}  // namespace

bool SpellBook_CheckState(const Blob& spellBlock, const Blob& prismetBlock, const Blob& barBlock) {
  const KnownSpell* spells = Records<KnownSpell>(spellBlock);
  const PrismetRecord* prismets = Records<PrismetRecord>(prismetBlock);
  const i32* bar = Records<i32>(barBlock);
  return spells && prismets && bar &&
         Consistent(spells, spellBlock.count, prismets, prismetBlock.count, bar, barBlock.count);
}

// Replaces the book, the Prismets and the bar. All the checks come before the first change, so an
// inconsistent snapshot leaves the present ones as they were.
i32 SpellBook_RestoreState(const Blob& spellBlock, const Blob& prismetBlock, const Blob& barBlock) {
  if (!SpellBook_CheckState(spellBlock, prismetBlock, barBlock) || !EnsureArrays()) {
    Log_Add("Snapshot's spell book is inconsistent: not restored");
    return 0;
  }
  const KnownSpell* spells = Records<KnownSpell>(spellBlock);
  const PrismetRecord* prismets = Records<PrismetRecord>(prismetBlock);
  const i32* bar = Records<i32>(barBlock);
  if (!CopyBack(&gPlayerSpells, spells, spellBlock.count) || !CopyBack(&gPrismets, prismets, prismetBlock.count) ||
      !CopyBack(&gPrismetBar, bar, barBlock.count))
    return 0;
  // A drag does not survive a restore, so the index and each Prismet's dragged flag are cleared
  // together.
  gDraggedPrismet = -1;
  for (i32 i = 0; i < gPrismets.count; ++i) {
    PrismetRecord* p = Prismet(i);
    p->dragged = 0;
    p->charge = std::clamp(p->charge, 0.0f, gPrismetFullCharge);
  }
  for (i32 i = 0; i < gPlayerSpells.count; ++i) {
    KnownSpell* k = Known(i);
    // The saved address belongs to the run that wrote the snapshot, so it is looked up again from
    // the spell number. Spell_Update follows the clamping of the charges it reads.
    k->record = Space_AddrOf(SpellCast_Record(k->spell));
    Spell_Update(k);
  }
  return 1;
}

namespace {

constexpr u32 kSavedRecordBytes = 68;  // the run-time words a snapshot keeps of each record

// The state buffer of a record as the engine sized it, or none.
u32 StateSize(i32 index) {
  // 0 also when the record names a size but SpellCast_State gives no buffer. Saving, restoring and
  // TableBytes all ask here, so they agree on which spells have state bytes.
  const SpellRecord* r = SpellCast_Record(index);
  return r && r->stateSize && SpellCast_State(index, r->stateSize) ? r->stateSize : 0;
}

// The block's layout: 68 bytes for each record in table order, then the state buffers in the same
// order, without gaps.
u64 TableBytes() {
  u64 size = u64(kSpellCount) * kSavedRecordBytes;
  for (i32 i = 0; i < kSpellCount; ++i) size += StateSize(i);
  return size;
}

}  // namespace

i32 SpellTable_SaveState(Blob* block) {
  *block = Blob{};
  if (!SpellCast_Record(0)) return 0;
  std::vector<u8> bytes;
  bytes.reserve(size_t(TableBytes()));
  for (i32 i = 0; i < kSpellCount; ++i) {
    const u8* r = reinterpret_cast<const u8*>(SpellCast_Record(i));
    bytes.insert(bytes.end(), r, r + kSavedRecordBytes);
  }
  for (i32 i = 0; i < kSpellCount; ++i)
    if (const u32 size = StateSize(i)) {
      const u8* s = static_cast<const u8*>(SpellCast_State(i, size));
      bytes.insert(bytes.end(), s, s + size);
    }
  BlobFromBytes(block, bytes.data(), u32(bytes.size()));
  // No bytes means the block could not be made. The count is set only after this, as the restore
  // requires it to equal kSpellCount.
  if (!block->byteSize) return 0;
  block->count = kSpellCount;
  return 1;
}

i32 SpellTable_RestoreState(const Blob& block) {
  // The size must be exactly what this table would write now. The state buffers carry no sizes of
  // their own, so any difference would put the bytes after it in the wrong place.
  if (block.count != u32(kSpellCount) || !SpellCast_Record(0) || block.byteSize != TableBytes()) return 0;
  const u8* bytes = static_cast<const u8*>(Space_Span(block.data.a, block.byteSize));
  if (!bytes) return 0;
  // Runs on from the records into the state buffers, so the second loop starts where the first one
  // ended.
  u32 at = 0;
  for (i32 i = 0; i < kSpellCount; ++i, at += kSavedRecordBytes)
    std::memcpy(static_cast<void*>(SpellCast_Record(i)), bytes + at, kSavedRecordBytes);
  for (i32 i = 0; i < kSpellCount; ++i)
    if (const u32 size = StateSize(i)) {
      std::memcpy(SpellCast_State(i, size), bytes + at, size);
      at += size;
    }
  for (i32 i = 0; i < kSpellCount; ++i) {
    SpellRecord* r = SpellCast_Record(i);
    if (!r->carrier) continue;
    // The saved carrier only tells that there was one; its address is from the saving run. The
    // actor is found again by carrierName, first match first, so the actor list must be filled
    // before this call.
    r->carrier = Addr32<ActorRecord>();
    for (i32 a = 0; a < gActorList.count; ++a) {
      ActorRecord* actor = Actor_RecordAt(a);
      if (actor && std::strncmp(actor->name, r->carrierName, sizeof actor->name) == 0) {
        r->carrier = Addr32<ActorRecord>::Of(actor);
        break;
      }
    }
    // A spell whose carrier is no longer among the actors is switched off instead of running
    // without one.
    if (!r->carrier) r->active = 0;
  }
  for (i32 i = 0; i < gPlayerSpells.count; ++i)
    if (KnownSpell* k = Known(i)) k->record = Space_AddrOf(SpellCast_Record(k->spell));
  return 1;
}

void SpellBook_Free() {
  RecordArray_Free(&gPlayerSpells);
  RecordArray_Free(&gPrismets);
  RecordArray_Free(&gPrismetBar);
  // The index would otherwise name a Prismet of the freed array.
  gDraggedPrismet = -1;
}
