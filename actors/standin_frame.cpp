// Stand-in until effects land: what the frame drawing calls of them,
// drawing nothing.
#include "actors/effect.h"

void Effects_UpdateDraw() {}
