// Stand-in until the heroine's animation table lands.
#include "actors/mainactor.h"

i32 gMainActorAnims[2 * kMainActorAnimRows];

void MainActor_PlayAnim(i32, i32) {}
i32 MainActor_BindAnims(const char*) {
  for (i32& w : gMainActorAnims) w = 0;
  return 0;
}
