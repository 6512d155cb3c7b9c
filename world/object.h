// Level objects of sector levels: every piece of geometry, door, lift,
// water surface, sky box and landscape is one. Records live in the script
// space, one block each, listed in gLevelObjects in file order; scripts read
// and write their fields.
#pragma once
#include "core/containers.h"
#include "core/maths.h"
#include "render/mesh.h"

#include <cstddef>

constexpr u32 kSpaceLevelObject = SpaceTag("LOBJ");
constexpr u32 kSpaceObjectExtension = SpaceTag("LEXT");

enum : u32 {
  kObjectKindPlain = 0,
  kObjectKindDoor = 5,
  kObjectKindWater = 9,
  kObjectKindSector = 0x1000000,
  kObjectKindSkyBox = 0x8000000,
  kObjectKindPortal = 0x10000000,
  kObjectKindSpecial = 0xFF000000,  // sector, sky box, portal: never included
};

enum : u32 {
  kObjectNoCollide = 0x100,
  kObjectNoTrace = 0x200,
  kObjectInvisible = 0x1000,
  kObjectTrueSight = 0x2000,
  kObjectLitUnpacked = 0x10000,
  kObjectPulsing = 0x80000,
  kObjectNoFog = 0x100000,
};

enum : u32 {
  kMotionNone = 0,
  kMotionMove = 1,
  kMotionRotate = 2,
  kMotionMoveRotate = 3,
  kMotionSpin = 0x12,
};

enum : u32 {
  kRenderMesh = 0,
  kRenderLandscape = 2,
  kRenderWater = 3,
};

enum : u32 {
  ObjMsg_Init = 1,
  ObjMsg_Restored = 2,
  ObjMsg_Tick = 4,
  ObjMsg_Touch = 16,
};

struct LevelObject {
  char name[32];
  char propText[256];
  u32 flags;
  u32 kind;
  Vec3 position;  // wanted placement
  Rot3 rotation;  // 16-bit angles in 32-bit words: about Z, Y, X
  Vec3 velocity;
  Vec3 angularVelocity;
  u32 motionMode;
  f32 timeLeft;
  // World data of the placement last computed: instance.position/rotation,
  // its world box, world positions and normals.
  MeshInstance instance;
  u32 renderType;
  f32 radius;
  u32 renderRecord;  // space address of the owned LandscapeGrid or WaterParam
  u32 renderRecordSize;
  u32 handler;    // ObjectHandler_Register id, 0 for none
  u32 extension;  // space address of the behaviour extension
  u32 extensionSize;  // 0 when the extension is not owned (a script record)
  u32 reserved[5];
};
static_assert(sizeof(LevelObject) == 484);
static_assert(offsetof(LevelObject, flags) == 288);
static_assert(offsetof(LevelObject, position) == 296);
static_assert(offsetof(LevelObject, motionMode) == 344);
static_assert(offsetof(LevelObject, instance) == 352);
static_assert(offsetof(LevelObject, handler) == 452);

// The level objects, one space address per .NOS object in file order (0 for
// an object whose mesh could not be built).
extern PtrArray gLevelObjects;
// Object i of gLevelObjects, or null.
LevelObject* Level_Object(i32 index);
// The first object named name (whole name, case ignored), or null.
LevelObject* Level_FindObject(const char* name);
// The object at a space address a script handed back: null unless addr is
// the start of a live level-object block.
LevelObject* Object_FromAddress(u32 addr);

// ---- Owned blocks ---------------------------------------------------------------
// Scripts may rewrite every word of the record, so what an object owns (its
// mesh, world arrays, extension and render record) is kept beside it in
// native memory, and the engine writes and frees only through that.
struct ObjectBlocks {
  Mesh* mesh = nullptr;
  u32 positions = 0, cornerNormals = 0, faceNormals = 0;
  u32 extension = 0, extensionSize = 0;  // owned when extensionSize is not 0
  u32 renderRecord = 0, renderRecordSize = 0;
  u32 renderBlocks = 0;  // a landscape grid's block tree
};
// Takes the object's current mesh and world arrays as its own.
void Object_Own(LevelObject* object);
// The blocks of a live object, or null for an object not made here.
const ObjectBlocks* Object_Blocks(const LevelObject* object);
// Sets the extension words; size 0 marks a record the object does not own.
void Object_SetExtension(LevelObject* object, u32 extension, u32 size);
// Sets the owned render record (LandscapeGrid or WaterParam), the type and
// the record's own block tree (0 for none).
void Object_SetRenderRecord(LevelObject* object, u32 record, u32 size, u32 renderType, u32 blocks = 0);
// Frees the object and everything it owns.
void Object_Free(LevelObject* object);

// ---- Handlers ---------------------------------------------------------------
// A stored handler word is an id of this registry, checked on every call.
using LevelObjectHandler = u32 (*)(LevelObject* object, u32 message, i32 a, u32 b);
// Clears the words of an extension that hold addresses, so that a snapshot
// stores 0 there; the handler finds them again on ObjMsg_Restored.
using ExtensionScrub = void (*)(u8* extension, u32 size);
// The id of fn (the same id for the same function), 0 when the table is full.
u32 ObjectHandler_Register(LevelObjectHandler fn, ExtensionScrub scrub = nullptr);
LevelObjectHandler ObjectHandler_Get(u32 id);
// handler(object, message, a, b), or 0 for an object without a valid handler.
u32 Object_Message(LevelObject* object, u32 message, i32 a, u32 b);
// True when the object's handler word names a registered handler.
bool Object_HasHandler(const LevelObject* object);

u32 Water_Handler(LevelObject* object, u32 message, i32 a, u32 b);
u32 LinkToActor_Handler(LevelObject* object, u32 message, i32 a, u32 b);
u32 ObjectScript_Handler(LevelObject* object, u32 message, i32 a, u32 b);
u32 Water_HandlerId();
u32 LinkToActor_HandlerId();
u32 ObjectScript_HandlerId();

// The extension of a LINKTOACTOR object.
struct LinkExtension {
  u32 zero[2];
  u32 actor;  // space address of the ActorRecord found, or 0
  char name[32];  // upper case
};
static_assert(sizeof(LinkExtension) == 44);

// ---- Placement and motion ------------------------------------------------------
// Brings the world data in step with position and rotation.
void Object_UpdateTransform(LevelObject* object);
void Object_SetMoveTarget(LevelObject* object, const Vec3& target, f32 time);
void Object_SetRotateTarget(LevelObject* object, const Rot3& target, f32 time);
// The timed motion and ObjMsg_Tick of every level object, once a running frame.
void Objects_StepMotion();
// Draws one object against gClipFrustum.
void Object_Render(LevelObject* object);

// ---- Snapshots ---------------------------------------------------------------
// The level-object block of a game-state snapshot: 64-byte records in
// gLevelObjects order, then the owned extensions.
struct ObjectStateRecord {
  u32 flags;
  Vec3 position;
  Rot3 rotation;
  Vec3 velocity;
  Vec3 angularVelocity;
  u32 motionMode;
  f32 timeLeft;
  u32 extension;  // marker: non-zero when the object's extension bytes are stored (its size here)
};
static_assert(sizeof(ObjectStateRecord) == 64);

// 1, or 0 when the block cannot be allocated (blob unchanged).
i32 Objects_SaveState(Blob* blob);
// 1, or 0 for a blob without data.
i32 Objects_RestoreState(const Blob* blob);
