// Stand-ins until effects and cinematics
// land: what the frame drawing calls of them, drawing nothing.
#include "actors/actor.h"
#include "actors/cinematic.h"
#include "actors/effect.h"
#include "actors/standin_cinematic.h"

PtrArray gBoneFollowers;
i32 gCinematicSlot = 0;

void Effects_UpdateDraw() {}
namespace {
i32 gStandinSlots = 0;
}

void CinematicStandin_Run(i32 slotCount) {
  gCinematic.running = slotCount >= 0;
  gStandinSlots = slotCount > 0 ? slotCount : 0;
  CinematicStandin_DrawnSlots().clear();
}
std::vector<i32>& CinematicStandin_DrawnSlots() {
  static std::vector<i32> drawn;
  return drawn;
}

i32 Cinematic_SlotCount() { return gCinematic.running ? gStandinSlots : 0; }
void Cinematic_DrawActor(i32 slot) { CinematicStandin_DrawnSlots().push_back(slot); }
