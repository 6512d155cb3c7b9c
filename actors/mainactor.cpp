#include "actors/mainactor.h"

f32 gMainActorContactDist = 20.0f;
const char* gMainActorWaterFx[3] = {nullptr, nullptr, nullptr};
const char* gMainActorSoundList = nullptr;

MainActorControl* MainActor_GetControl() {
  static u32 block = 0;
  if (!block) block = Space_Alloc(sizeof(MainActorControl), kSpaceMainActorControl);
  return Space_Ptr<MainActorControl>(block);
}
