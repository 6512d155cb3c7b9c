// The heroine's animation table: her code plays animations by table number,
// in one set with the staff put away (0) and one with it drawn (1).
#pragma once
#include "core/types.h"

constexpr i32 kHeroAnimRows = 45;

// Entry indices of her group by table number: set s, number n is
// entry[s * 45 + n]. Numbers that name no animation hold 0 (the group's
// first entry), names missing from the group -1.
struct MainActorAnimTable {
  i32 entry[2 * kHeroAnimRows];
};
extern MainActorAnimTable gMainActorAnims;

// Fills the table from the group by name and sets the rates of the staff-away
// walk (42 frames per second) and run (36) entries in the group. The last
// lookup's answer, or Group_FindOrLoad's negative answer (table all 0).
i32 MainActor_BindAnims(const char* groupName);
// Plays table number n (of the set stuffActive selects) on the heroine, or
// with n < 0 her group's entry -n on the action layer, and the same number of
// set 1 on the companion. Declared in actors/mainactor.h.
// void MainActor_PlayAnim(i32 n, i32 flags);
