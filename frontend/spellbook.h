// The heroine's spell book and Prismet stock. Every Prismet she owns lies
// either on the Prismet bar (gPrismetBar, bar order) or in one colour slot of
// a known spell (gPlayerSpells, KnownSpell in frontend/frontend.h); a spell
// is castable when each of its slots holds a Prismet of the slot's colour,
// and its charge is the lowest of theirs. Casting drains them, every Prismet
// regrows, and each level part grants its Prismets and teaches the spells
// its stock covers.
#pragma once
#include "core/containers.h"
#include "frontend/frontend.h"
#include "frontend/interface.h"  // kPrismetColours

constexpr i32 kSpellSlotMax = 8;

extern i32 gDraggedPrismet;  // the Prismet on the pointer (magic page), -1 none

// Appends the known spell of a spell table record (its name's lines and
// its colour slots, empty); nothing for an index outside 0..22.
void Spell_Learn(i32 spell);
// The number of known spells whose colours the counts cover.
i32 Spells_CountCastable(const i32 owned[kPrismetColours]);
// Adds a fully charged Prismet at the end of the bar (nothing while the
// stock is locked or for a colour outside 0..4); lights the magic page's
// indicator when it completes one more known spell.
void PrismetStock_Add(i32 colour);
// Takes a Prismet out of its place (off the bar or out of its slot, the
// spell recomputed) and ends its drag; the caller puts it somewhere.
void PrismetStock_Unassign(i32 prismet);
// Sends every Prismet of a known spell back to the end of the bar.
void Spell_Empty(i32 knownSpell);
// Ends a drag: the Prismet stays where it was.
void Prismet_EndDrag();
// Developer grant: Prismets up to a full stock, every spell learned and
// filled.
void Spells_GrantAll();
// Prismets per colour, over the whole stock.
void PrismetStock_Count(i32 owned[kPrismetColours]);

// Snapshot blocks 7, 9 and 10 (the spell book, the Prismets, the bar) and
// block 14 (the spell table with the spells' state buffers). A restore of
// blocks that do not hold consistent records (sizes, spell and slot counts,
// colours, Prismet and bar indices) leaves everything as it was.
void SpellBook_SaveState(Blob* spells, Blob* prismets, Blob* bar);
bool SpellBook_CheckState(const Blob& spells, const Blob& prismets, const Blob& bar);
i32 SpellBook_RestoreState(const Blob& spells, const Blob& prismets, const Blob& bar);
i32 SpellTable_SaveState(Blob* block);
i32 SpellTable_RestoreState(const Blob& block);
// Frees the three arrays (shutdown).
void SpellBook_Free();
