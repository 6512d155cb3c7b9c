// Stand-in until the spell book lands: how often the spells were recomputed
// and drained.
#pragma once
#include "frontend/frontend.h"

struct FrontendStandinCalls {
  int spellUpdates = 0;
  int spellDrains = 0;
  f32 lastDrain = 0.0f;
  int spellFills = 0;
};
FrontendStandinCalls& FrontendStandin_Calls();
