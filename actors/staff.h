// The heroine's staff hits and footsteps.
#pragma once
#include "core/types.h"

struct ActorRecord;

// The actor the current staff swing already hit (each swing hits once).
extern ActorRecord* gStaffLastHit;
// The footstep effect and sound of foot 0 or 1 on the surface under her.
void Footstep_Spawn(i32 foot);
