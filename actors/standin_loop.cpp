// Stand-ins until the actor subsystem's frame work lands: what start-up and
// the main loop call of cinematics and the spells.
#include "actors/actor.h"
#include "actors/cinematic.h"
#include "actors/spellcast.h"

CinematicState gCinematic;

i32 Cinematic_Update() { return gCinematic.running != 0; }
void Cinematic_Stop(i32, i32) { gCinematic.running = 0; }
void SpellCast_Init() {}
void SpellCast_Reset() {}
void SpellCast_UpdateActive() {}
void SpellCast_Free() {}
