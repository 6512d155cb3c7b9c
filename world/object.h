// Level objects of sector levels: every piece of geometry, door, lift,
// water surface, sky box and landscape is one. Records live in the script
// space, one block each, listed in gLevelObjects in file order.
#pragma once
#include "core/maths.h"
#include "render/mesh.h"

enum : u32 {
  kObjectKindDoor = 5,
  kObjectKindWater = 9,
  kObjectKindSector = 0x1000000,
  kObjectKindSkyBox = 0x8000000,
  kObjectKindPortal = 0x10000000,
};

struct LevelObject {
  char name[32];
  char propText[256];
  u32 flags;
  u32 kind;
  Vec3 position;  // wanted placement
  Rot3 rotation;
  Vec3 velocity;
  Vec3 angularVelocity;
  u32 motionMode;
  f32 timeLeft;
  // World data of the placement last computed: instance.position/rotation,
  // its world box and world positions.
  MeshInstance instance;
  u32 renderType;
  f32 radius;
  u32 renderRecord;
  u32 renderRecordSize;
  u32 handler;
  u32 extension;
  u32 extensionSize;
};

// Brings the world data in step with position and rotation.
void Object_UpdateTransform(LevelObject* object);
// Draws one object against gClipFrustum.
void Object_Render(LevelObject* object);
// Advances the timed motion of every moving level object.
void Objects_StepMotion();
