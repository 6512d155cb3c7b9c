// Stand-ins until sector levels, lights, level objects,
// water, landscape and flares land: what
// level start, the level file and unload call of them.
#include "core/file.h"
#include "world/levelcontent.h"
#include "world/scenery.h"
#include "world/sector.h"
#include "world/standin_trace.h"

#include <cstdlib>
#include <cstring>

void Objects_ParseProps() { Standin_Note("Objects_ParseProps"); }


void Water_Init(f32, i32, i32) { Standin_Note("Water_Init"); }
void Water_Free() {}
void LandscapeBatches_Free() {}
u32 gLandscapeFacesDrawn = 0;
void Flares_Clear() {}
void Flare_LoadTextures(const char*) { Standin_Note("Flare_LoadTextures"); }
