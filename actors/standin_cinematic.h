// Stand-in until cinematics land: a test makes a cinematic run with a number
// of actor slots (-1: none runs) and reads which slots were drawn.
#pragma once
#include "core/types.h"

#include <vector>

void CinematicStandin_Run(i32 slotCount);
std::vector<i32>& CinematicStandin_DrawnSlots();
