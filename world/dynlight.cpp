/*
 * Adds and removes lights that follow a position kept elsewhere, working on the pool of the
 * current frame light set. Adding and removing both fetch the pool through DynamicLights and do
 * nothing when it is null.
 */
#include "world/dynlight.h"

#include "world/sector.h"

RecordArray* DynamicLights() {
  RecordArray* pool = gFrameLights ? &gFrameLights->lights : nullptr;
  // Records are read and written as DynamicLight, so a pool with another record size counts as
  // absent.
  return pool && pool->recordSize == i32(sizeof(DynamicLight)) ? pool : nullptr;
}

i32 DynamicLight_AddFollowing(u32 followed, const char* owner, f32 inner, f32 outer, f32 width,
                              u32 argb, f32 intensity) {
  RecordArray* pool = DynamicLights();
  if (!pool) return -1;
  DynamicLight light{};
  if (const Vec3* p = Space_Ptr<Vec3>(followed)) light.position = *p;
  light.followed = Addr32<Vec3>(followed);
  light.enabled = 1;
  for (u32 i = 0; owner && i < 16 && owner[i]; ++i) light.owner[i] = owner[i];
  light.innerRadius = inner;
  light.outerRadius = outer;
  light.falloff = width;
  // Alpha comes first: 0xFF804000 gives 1, about 0.5, about 0.25 and 0.
  for (i32 k = 0; k < 4; ++k) light.colour[k] = f32((argb >> (24 - 8 * k)) & 0xFF) * (1.0f / 255.0f);
  light.intensity = intensity;
  const i32 index = RecordArray_Append(pool, &light);
  if (DynamicLight* l = RecordArray_Get<DynamicLight>(pool, index)) l->follows = 1;
  return index;
}

void DynamicLights_RemoveFollowing(u32 followed) {
  RecordArray* pool = DynamicLights();
  if (!followed || !pool) return;
  for (i32 i = 0; i < pool->count; ++i) {
    const DynamicLight* l = RecordArray_Get<DynamicLight>(pool, i);
    if (l && l->follows && l->followed.a == followed) {
      RecordArray_RemoveAt(pool, i);
      return;
    }
  }
}
