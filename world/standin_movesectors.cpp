// Stand-in until the sector-level movement lands: the actor pass, then she
// moves unhindered.
#include "actors/mainactor.h"
#include "world/movement.h"

i32 MainActor_MoveSectors(ActorRecord* actor) {
  MoveSetup m;
  MainActor_PrepareMove(actor, &m);
  actor->position = m.newPos;
  MainActor_GetControl()->moveBox = actor->box;
  return 1;
}
