// The moving point lights of actors and spells (projectiles, Shadow Vision,
// the heroine's fire): the pool of the frame light set, so the sector
// lighting draws them and snapshots save them.
#pragma once
#include "world/light.h"

// The pool (gFrameLights' lights), or null while no level has made the set.
RecordArray* DynamicLights();

// Appends a light that follows the position at followed (a space address);
// answers its index or -1 when there is no pool or it cannot grow.
i32 DynamicLight_AddFollowing(u32 followed, const char* owner, f32 inner, f32 outer, f32 width,
                              u32 argb, f32 intensity);
// Removes the first following light that follows the position at followed.
void DynamicLights_RemoveFollowing(u32 followed);
