// Light sets: the frame's moving point lights (gFrameLights, whose pool is
// the dynamic lights of actors and spells) and the level's lights from the
// .LOS file (gLevelLights), and the per-corner lighting of level objects.
#pragma once
#include "core/containers.h"
#include "core/maths.h"

constexpr u32 kSpaceLightSet = SpaceTag("LSET");
constexpr u32 kSpaceLightWork = SpaceTag("LWRK");

struct DynamicLight {
  Vec3 position;
  Addr32<Vec3> followed;  // position the light follows (an actor's)
  i32 enabled;
  i32 flicker;  // always 0
  i32 follows;  // nonzero while the light copies the followed position
  char owner[16];  // actor followed, to bind the light again after a restore
  f32 innerRadius;  // full strength within
  f32 outerRadius;  // no light beyond
  f32 falloff;      // outer - inner
  f32 colour[4];    // alpha (unused), red, green, blue
  f32 intensity;
};
static_assert(sizeof(DynamicLight) == 76);

struct LightSet {
  f32 ambient[4];  // alpha, red, green, blue in 0..1
  u32 packedAmbient;  // 0xAARRGGBB
  RecordArray lights;  // DynamicLight
  i32 workCapacity;    // entries of four floats
  Addr32<f32> work;
};
static_assert(sizeof(LightSet) == 48);

struct LevelObject;
// The object's packed corner colours from its float colours, the ambient
// colour and the lights; sets kObjectLitUnpacked.
void Light_ApplyToObject(LightSet* set, LevelObject* object);
// After a restore: each following light finds its owner actor again, or
// stops following.
void Light_BindActors(LightSet* set);
// The light objects of light i of the loaded .LOS file (gLevelObjects
// addresses), or null.
const PtrArray* Los_LightObjects(i32 light);
