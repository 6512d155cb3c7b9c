// Segment traces against the actors and the level objects of a sector level.
// Both report their hit point 20 units back toward the start.
#pragma once
#include "core/maths.h"

struct ActorRecord;

// The nearest actor box the segment meets (never actor 0, *actor on entry,
// disabled or non-colliding actors): 1 with *actor the actor hit, *distance
// from the start; 0 with hit = end.
i32 Actors_Trace(const Vec3* start, const Vec3* end, Vec3* hit, f32* distance, ActorRecord** actor);
// The nearest level-object face the segment meets: 1 with *object the space
// address of the object hit; 0 with hit = end and *object 0.
i32 Objects_Trace(const Vec3* start, const Vec3* end, Vec3* hit, f32* distance, u32* object);
