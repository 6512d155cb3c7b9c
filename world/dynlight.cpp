#include "world/dynlight.h"

#include <cstring>

RecordArray gDynamicLights;

i32 DynamicLight_AddFollowing(u32 followed, const char* owner, f32 inner, f32 outer, f32 width,
                              u32 argb, f32 intensity) {
  if (!gDynamicLights.data && !RecordArray_Init(&gDynamicLights, sizeof(DynamicLight), 10, 10)) return -1;
  if (gDynamicLights.recordSize != i32(sizeof(DynamicLight))) return -1;
  DynamicLight light{};
  if (const Vec3* p = Space_Ptr<Vec3>(followed)) light.position = *p;
  light.followed = Addr32<Vec3>(followed);
  light.enabled = 1;
  for (u32 i = 0; owner && i < 16 && owner[i]; ++i) light.owner[i] = owner[i];
  light.innerRadius = inner;
  light.outerRadius = outer;
  light.falloff = width;
  light.alpha = f32(argb >> 24) * (1.0f / 255.0f);
  light.red = f32((argb >> 16) & 0xFF) * (1.0f / 255.0f);
  light.green = f32((argb >> 8) & 0xFF) * (1.0f / 255.0f);
  light.blue = f32(argb & 0xFF) * (1.0f / 255.0f);
  light.intensity = intensity;
  const i32 index = RecordArray_Append(&gDynamicLights, &light);
  if (DynamicLight* l = RecordArray_Get<DynamicLight>(&gDynamicLights, index)) l->used = 1;
  return index;
}

void DynamicLights_RemoveFollowing(u32 followed) {
  if (!followed || gDynamicLights.recordSize != i32(sizeof(DynamicLight))) return;
  for (i32 i = 0; i < gDynamicLights.count; ++i) {
    const DynamicLight* l = RecordArray_Get<DynamicLight>(&gDynamicLights, i);
    if (l && l->used && l->followed.a == followed) {
      RecordArray_RemoveAt(&gDynamicLights, i);
      return;
    }
  }
}
