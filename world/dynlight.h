// Moving point lights that follow actors (projectiles, spells), read by the
// level lighting and saved in snapshots, so the record layout is fixed.
#pragma once
#include "core/containers.h"
#include "core/maths.h"

#include <cstddef>

struct DynamicLight {
  Vec3 position;
  Addr32<Vec3> followed;  // the position the light follows, 0 none
  i32 enabled;
  i32 flicker;
  u32 used;  // copies the followed position each frame; written last
  char owner[16];  // name of the actor followed
  f32 innerRadius, outerRadius, falloff;
  f32 alpha, red, green, blue;
  f32 intensity;
  u32 reserved;
};
static_assert(sizeof(DynamicLight) == 80);
static_assert(offsetof(DynamicLight, used) == 24);
static_assert(offsetof(DynamicLight, owner) == 28);
static_assert(offsetof(DynamicLight, innerRadius) == 44);
static_assert(offsetof(DynamicLight, alpha) == 56);
static_assert(offsetof(DynamicLight, intensity) == 72);

extern RecordArray gDynamicLights;

// Appends a used light that follows the position at followed (a space
// address); answers its index or -1 when the array cannot grow.
i32 DynamicLight_AddFollowing(u32 followed, const char* owner, f32 inner, f32 outer, f32 width,
                              u32 argb, f32 intensity);
// Removes the first used light that follows the position at followed.
void DynamicLights_RemoveFollowing(u32 followed);
