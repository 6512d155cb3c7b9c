// Known spells as the player comes to hold them: the spell book learns the
// spell table's record, Prismets of its colours are added to the bar as
// pickups add them, and the book fills the spell's slots from the bar.
#pragma once
#include "core/types.h"

struct PrismetRecord;

// The spell learned and filled, every Prismet in its slots at that charge;
// its index in the book.
i32 SpellTest_Learn(i32 spell, f32 charge);
// Every Prismet in the known spell's slots at that charge, the spell's
// charge recomputed (as their regrowth leaves it).
void SpellTest_SetCharge(i32 known, f32 charge);
// The Prismet in a slot of a known spell (null when the slot is empty).
PrismetRecord* SpellTest_SlotPrismet(i32 known, i32 slot = 0);
// The charge of the Prismet in a known spell's first slot.
f32 SpellTest_PrismetCharge(i32 known);
