// Stand-in until save files and the spell book land: what writing
// "Quick.sav" answers, and how often the spells were recomputed.
#pragma once
#include "frontend/frontend.h"

struct FrontendStandinCalls {
  int spellUpdates = 0;
  int spellDrains = 0;
  f32 lastDrain = 0.0f;
  i32 writeAnswer = 0;  // what QuickSave_WriteFile answers
};
FrontendStandinCalls& FrontendStandin_Calls();
