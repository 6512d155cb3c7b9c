// Stand-in until the heroine's animation table lands.
#include "actors/heroanim.h"
#include "actors/mainactor.h"

#include <cstring>

MainActorAnimTable gMainActorAnims;

void MainActor_PlayAnim(i32, i32) {}
i32 MainActor_BindAnims(const char*) {
  std::memset(&gMainActorAnims, 0, sizeof gMainActorAnims);
  return 0;
}
