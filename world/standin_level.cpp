// Stand-ins until water and flares land: what
// level start, the level file and unload call of them.
#include "core/file.h"
#include "world/levelcontent.h"
#include "world/object.h"
#include "world/props.h"
#include "world/scenery.h"
#include "world/sector.h"
#include "world/standin_trace.h"

#include <cstdlib>
#include <cstring>

// The WATERPARAM word until water surfaces land: the object acts as water
// and still draws as its mesh.
void Props_WaterParam(LevelObject* object, const char*, i32) {
  if (!object) return;
  object->kind = kObjectKindWater;
  object->handler = Water_HandlerId();
}


void Water_Init(f32, i32, i32) { Standin_Note("Water_Init"); }
void Water_Free() {}
void Flares_Clear() {}
void Flare_LoadTextures(const char*) { Standin_Note("Flare_LoadTextures"); }
