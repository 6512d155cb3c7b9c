// Sector levels, their lights and level objects as level start and the frame
// drawing use them.
#pragma once
#include "core/space.h"

// A .NOS image (a link image as read, or a relocated geometry image) in one
// heap block the caller frees with free(), or null.
u8* Nos_Load(const char* path, u32* size);
void Level_BuildObjects(u8* image);
void Level_FreeObjects();
u8* Los_Load(const char* path, u32* size);
void LightSet_InitFromLos(u8* image, u32 size);

struct LightSet;
extern LightSet* gFrameLights;
void LightSet_Init(LightSet** set, u32 ambient);
void LightSet_Free(LightSet** set);
void LightSet_Update(LightSet* set);
// Parses every level object's property words and sends the init message.
void Objects_ParseProps();

struct Frustum;
struct LevelObject;

// A water surface met by the sector pass, drawn after the actors with the
// frustum of the sector it was seen through.
struct DeferredWater {
  Addr32<LevelObject> object;
  Addr32<Frustum> frustum;
};
static_assert(sizeof(DeferredWater) == 8);

void Vis_BuildVisibleSectors();
void Vis_RenderSectors();
// Developer overlay of the portal views.
void Vis_DebugOverlay();
