// Sector levels: the .NOS geometry file, sectors and their portal links, the
// visible-sector walk and its drawing, and the lights as level start and the
// frame drawing use them.
#pragma once
#include "core/containers.h"
#include "core/maths.h"
#include "core/space.h"

struct Frustum;
struct LevelObject;
struct NosObject;

constexpr u32 kSpaceNosImage = SpaceTag("NOSI");
constexpr u32 kSpaceSector = SpaceTag("SECT");

// One convex region: a .NOS object named "Sector" and a number.
struct Sector {
  char name[32];
  char propText[256];
  f32 localBox[6];  // relative to the position
  f32 worldBox[6];
  Vec3 position;
  f32 radius;  // origin to the farthest local box corner
  f32 radiusSquared;
  i32 objectIndex;  // in the .NOS file and gLevelObjects
  i32 number;
  PtrList includes;   // indices into gLevelObjects of the objects inside
  RecordArray links;  // PortalLink
  u32 reserved[2];
};
static_assert(sizeof(Sector) == 412);

// An opening of a sector: the neighbour seen through a portal object.
struct PortalLink {
  i32 sector;     // index in gSectors of the owner
  i32 neighbour;  // index in gSectors
  i32 portal;     // index in gLevelObjects
  i32 side;       // 1 when the neighbour is the portal's first named sector
  u32 zero[7];
};
static_assert(sizeof(PortalLink) == 44);

// One entry of the visible-sector list of a frame.
struct VisSector {
  i32 sector;   // index in gSectors
  i32 frustum;  // index in gFrustums (0: the camera's)
  i32 from;     // sector whose opening led here, -1 for a root entry
  u32 zero[2];
};
static_assert(sizeof(VisSector) == 20);

extern RecordArray gSectors;
extern RecordArray gVisSectors;
extern PtrArray gObjectCandidates;

// ---- The .NOS file ---------------------------------------------------------------
// A .NOS image in one space block (a link image as read, or a checked,
// relocated geometry image with its textures merged into gMaterials), or
// null when the file is missing, broken (logged) or memory is short. Free it
// with Nos_Free.
u8* Nos_Load(const char* path, u32* size);
void Nos_Free(u8* image);
// Checks every count, offset and index of a geometry image of size bytes;
// false (with the reason) for a broken one. The image is not changed.
bool Nos_Check(const u8* image, u32 size, const char** why);
// Adds the image's space address to its stored offsets (a checked image).
void Nos_Relocate(u8* image);
// Sectors, portal links and level objects of a relocated geometry image.
void Level_BuildObjects(u8* image);
LevelObject* Object_Create(const NosObject* source);
// Level unload: every object, model mesh, sector list; the containers stay.
void Level_FreeObjects();
// The sector containers, once at start-up (level start makes sure of them).
void Sectors_InitContainers();
// Box b moved by offset and box a overlap on all three axes (touching counts).
i32 Box_Overlap(const f32* a, const f32* b, const f32* offset);
// Sector i of gSectors, or null.
Sector* Level_Sector(i32 index);

// ---- Visibility ------------------------------------------------------------------
// A water surface met by the sector pass, drawn after the actors with the
// frustum of the sector it was seen through.
struct DeferredWater {
  Addr32<LevelObject> object;
  Addr32<Frustum> frustum;
};
static_assert(sizeof(DeferredWater) == 8);

void Vis_BuildVisibleSectors();
// An object to draw and the frustum it is clipped to.
struct DrawPair {
  u32 object;   // LevelObject address
  u32 frustum;  // Frustum address
};
static_assert(sizeof(DrawPair) == 8);
// The visible sectors' objects, each once: one seen from two entries gets
// the camera frustum (records of DrawPair).
void Vis_CollectObjects(RecordArray* pairs);
void Vis_RenderSectors();
i32 Portal_ClipToFrustum(const PortalLink* link);
i32 Vis_WorldBoxVisible(const f32* box);
i32 Vis_BoxVisible(const f32* box, const Vec3* position, const Rot3* rotation);
// Developer overlay of the portal views.
void Vis_DebugOverlay();
void Portal_DebugDrawRegion(Frustum* frustum);

// ---- Lights ------------------------------------------------------------------------
struct LightSet;
extern LightSet* gFrameLights;
extern LightSet* gLevelLights;
void LightSet_Init(LightSet** set, u32 ambient);
void LightSet_Free(LightSet** set);
void LightSet_Update(LightSet* set);
// The .LOS light file of a sector level, kept with the level (Los_Free at
// unload); null when missing or broken (logged).
u8* Los_Load(const char* path, u32* size);
// gLevelLights from a loaded .LOS image: 1, or 0 for a null image.
i32 LightSet_InitFromLos(u8* image, u32 size);
// Level unload: gLevelLights and the .LOS image.
void Los_Free();

// Parses every level object's property words and sends the init message.
void Objects_ParseProps();
