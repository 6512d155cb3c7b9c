// Stand-in until the heroine's animation table lands.
#include "actors/mainactor.h"

void MainActor_PlayAnim(i32, i32) {}
