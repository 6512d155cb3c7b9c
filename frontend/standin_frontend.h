// Stand-in until save files land: what writing "Quick.sav" answers.
#pragma once
#include "frontend/frontend.h"

struct FrontendStandinCalls {
  i32 writeAnswer = 0;  // what QuickSave_WriteFile answers
};
FrontendStandinCalls& FrontendStandin_Calls();
