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

LightSet* gFrameLights = nullptr;

// Link images only: sector geometry is not built yet, so a geometry file
// reads as missing and the part loads as a mesh level.
u8* Nos_Load(const char* path, u32* size) {
  *size = 0;
  u8* image = File_ReadAll(path, size);
  if (image && *size >= 4 && std::memcmp(image, "NOSL", 4) == 0) return image;
  std::free(image);
  return nullptr;
}
void Level_BuildObjects(u8*) {}
void Level_FreeObjects() { Standin_Note("Level_FreeObjects"); }
u8* Los_Load(const char*, u32* size) {
  *size = 0;
  return nullptr;
}
void LightSet_InitFromLos(u8*, u32) {}
void LightSet_Init(LightSet**, u32) { Standin_Note("LightSet_Init"); }
void LightSet_Free(LightSet**) { Standin_Note("LightSet_Free"); }
void Objects_ParseProps() { Standin_Note("Objects_ParseProps"); }


void Water_Init(f32, i32, i32) { Standin_Note("Water_Init"); }
void Water_Free() {}
void LandscapeBatches_Free() {}
void Flares_Clear() {}
void Flare_LoadTextures(const char*) { Standin_Note("Flare_LoadTextures"); }
