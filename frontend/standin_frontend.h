// Stand-in until the front end lands: snapshot calls are counted so that
// callers can be tested.
#pragma once
#include "frontend/frontend.h"

struct FrontendStandinCalls {
  int saves = 0;
  int restores = 0;
  i32 writeAnswer = 0;  // what QuickSave_WriteFile answers
};
FrontendStandinCalls& FrontendStandin_Calls();
