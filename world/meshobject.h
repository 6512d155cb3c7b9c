// Animated level geometry: groups of mesh-level faces whose vertices move by
// up to ten timed keys, written straight into the level's vertex array.
//
// A group's lists are one space block of its own: the face indices, the
// level vertex indices and the offsets from the origin. The stored words are
// indices, checked against the level mesh when the group is read.
#pragma once
#include "core/containers.h"
#include "core/maths.h"

#include <cstddef>

constexpr u32 kSpaceMeshObjectLists = SpaceTag("MOBL");
constexpr i32 kMeshObjectKeyCount = 10;

enum : u32 {
  MeshObj_PlaysFromLoad = 0x10,
};
enum : u32 {
  MeshKey_Translate = 0x1,
  MeshKey_Rotate = 0x2,
  MeshKey_Loop = 0x10,
  MeshKey_TimingOnly = 0x80,
  MeshKey_Backwards = 0x100,
  MeshKey_Successor = 0x400,
  MeshKey_AxisTurn = 0x2000,
};

struct MeshObjectKey {
  Vec3 translation;
  Rot3 angles;
  u32 flags;
  f32 duration;  // seconds
  u32 successor;  // low byte
  u8 reserved[24];
};
static_assert(sizeof(MeshObjectKey) == 60);

struct MeshObject {
  u32 flags;  // bits 28-31: the first key
  i32 faceCount;
  i32 vertexCount;
  u32 faces;     // u32 level face indices
  u32 vertices;  // u32 level vertex indices
  u32 offsets;   // Vec3 offsets from the origin
  Vec3 origin;
  u8 reserved36[24];
  char name[16];
  u8 reserved76[4];
  u32 startTime;  // G_FrameTick at the start of the current key
  u32 playing;
  f32 progress;
  u8 reserved92[4];
  i32 currentKey;
  MeshObjectKey keys[kMeshObjectKeyCount];
};
static_assert(sizeof(MeshObject) == 700);
static_assert(offsetof(MeshObject, name) == 60);
static_assert(offsetof(MeshObject, startTime) == 80);
static_assert(offsetof(MeshObject, currentKey) == 96);
static_assert(offsetof(MeshObject, keys) == 100);

// MeshObject_Tick for every mesh object whose playing word is 1.
void MeshObjects_TickPlaying();
void MeshObject_Tick(MeshObject* group);
void MeshObject_Apply(MeshObject* group);
// The group's record, or null.
MeshObject* MeshObject_At(i32 index);
// One group of "LEVEL OBJECTS" (its record and lists, size bytes in all),
// appended to gMeshObjects; nothing on a level without a face array.
void MeshObject_ReadRegister(const u8* group, u32 size);
// Level unload: each group's list block.
void MeshObjects_FreeBlocks();
