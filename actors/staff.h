// The heroine's staff hits and footsteps: both choose their sounds by the
// surface class of the level face they meet (bits 8..11 of its material's
// flags).
#pragma once
#include "core/maths.h"

struct ActorRecord;

// The actor the current staff swing already hit (each swing hits it once).
extern ActorRecord* gStaffLastHit;
// The frame clock of the last staff-hit surface sound.
extern u32 gLastSparkSoundMs;
// The surface class of the last footstep (-1 none) and its sound pick.
extern i32 gFootstepSurface;
extern i32 gLastFootstepPick;

// The staff's hit test of one frame of a swing, from the base to the tip:
// sparks where it meets an actor or the level, a surface sound at most every
// half second, the hit actor damaged. Nothing when either point is null.
void Sparks_Spawn(const Vec3* tip, const Vec3* base);
// The footstep of foot 0 or 1 (any other value: the lower foot) on the
// surface under it: its dust or water effect and a step sound that never
// repeats the last one.
void Footstep_Spawn(i32 foot);
// The surface class of a level hit (its object's address and face word):
// -1 for none, 0 for a face without a valid material.
i32 Surface_Class(u32 object, i32 faceId);
