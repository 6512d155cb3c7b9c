#include "actors/mainactor.h"

f32 gMainActorContactDist = 20.0f;
u32 gNoProjectileLights = 0;
u32 gHeroineInvulnerable = 0;
i32 gFootstepDevCount = 0;
const char* gMainActorWaterFx[3] = {nullptr, nullptr, nullptr};
const char* gMainActorSoundList = nullptr;
f32 gGravity = 10.0f;
f32 gLifeRegenRate = 0.3f;
f32 gPrismetRegrowRate = 0.03f;
i32 gCastingSpell = 0;

MainActorControl* MainActor_GetControl() {
  static u32 block = 0;
  if (!block) block = Space_Alloc(sizeof(MainActorControl), kSpaceMainActorControl);
  return Space_Ptr<MainActorControl>(block);
}

#include "actors/player.h"
#include "core/input.h"
#include "core/window.h"
#include "game/mainloop.h"
#include "world/level.h"
#include "world/movement.h"

#include <cstring>

namespace {

// The heroine's record as a new actor at the origin; until the group loader
// lands she has no group.
void CreateHeroine() {
  ActorRecord record{};
  std::memcpy(record.name, "MAINACTOR", 10);
  std::memcpy(record.groupName, "BONEMIRN", 9);
  record.group = -1;
  record.animEntry = -1;
  Actor_SetHandler(&record, HandlerIndex_MainActor);
  Actor_Pack(&record, 0);
}

}  // namespace

void MainActor_ForgetGround() {
  gStandOnObject = 0;
  gStandOnActor = nullptr;
  gCarrierObject = 0;
  gCarrierActor = nullptr;
  gCarrierPos = Vec3{};
  gCarrierRot = Rot3{};
  gIdleTimerMs = 0;
  gIdleAnimCount = 0;
}

void MainActor_ResetControl() {
  MainActorControl* c = MainActor_GetControl();
  if (!c) return;
  std::memset(reinterpret_cast<u8*>(c), 0, kMainActorControlResetBytes);
  MainActor_ForgetGround();
  c->sizeScale = 1.0f;
  c->aimHeight = 120.0f;
  c->stuffActive = 0;
  c->idleAnimPlaying = 0;
  gKeyDownEvent = 0;
  gJoyChanged = 0;
  gGravity = 10.0f;
  gCameraGoal.mode = 1;
  gCameraGoal.smoothing = 0.2f;
}

void MainActor_Setup() {
  MainActor_ResetControl();
  if (MainActorControl* c = MainActor_GetControl()) {
    c->speedFactor = 1.0f;
    c->sizeSpeedFactor = 1.0f;
    c->jumpHeight = 0.8f;
    c->runSpeed = 500.0f;
    c->pathMode = 0;
  }
  gMainAdditional = nullptr;
  CreateHeroine();
  gMainActorSoundList = "MIRNSND.LST";
  gMainActor = Actor_RecordAt(0);
  gMainActorContactDist = G_LevelNum == 9 ? 50.0f : 20.0f;
  switch (G_LevelNum) {
    case 2: case 3: case 6: case 7: case 9: case 12: case 13: case 14: gNoProjectileLights = 1; break;
    default: gNoProjectileLights = 0; break;
  }
}
