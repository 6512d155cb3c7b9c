// Doors and movers: level objects that move themselves. A door swings or
// slides between its closed and open placements, opens on touch or when a
// holder comes near, closes when the holders go away, can be locked, plays
// its sounds, calls its script function and drags its partner along. A mover
// travels between two waypoints. Both keep their state in an owned extension
// saved byte for byte in the level-object snapshot block.
#pragma once
#include "core/maths.h"
#include "world/object.h"

#include <cstddef>

enum : u32 {
  ObjMsg_Reinit = 3,
  ObjMsg_DoorClose = 0x1001,
  ObjMsg_DoorOpen = 0x1002,
  ObjMsg_DoorLock = 0x1003,
  ObjMsg_DoorUnlock = 0x1004,
  ObjMsg_DoorGetState = 0x1005,
  ObjMsg_DoorAddHolder = 0x1007,
  ObjMsg_DoorRemoveHolder = 0x1008,
  ObjMsg_MoverStart = 0x1010,
};

// Door flags.
enum : u32 {
  kDoorOpenOnTouch = 0x10,
  kDoorOpenByDistance = 0x20,
  kDoorCloseByDistance = 0x100,
  kDoorRotating = 0x1000,
  kDoorMoving = 0x2000,
  kDoorTwoSided = 0x4000,
};

// Door state bits.
enum : u32 {
  kDoorClosed = 0x01,
  kDoorOpen = 0x02,
  kDoorInMotion = 0x10,
  kDoorSideA = 0x20,
  kDoorLocked = 0x2000,
};

constexpr i32 kDoorMaxHolders = 10;

struct DoorHolder {
  u32 actor;  // space address of the ActorRecord, or 0
  char name[32];  // at most 16 characters used
};
static_assert(sizeof(DoorHolder) == 36);

struct DoorExtension {
  u32 reserved;
  u32 doorFlags;
  u32 state;
  u32 partner;  // space address of the partner LevelObject, or 0
  char partnerName[32];
  i32 holderCount;
  DoorHolder holders[kDoorMaxHolders];
  f32 openDistSq;
  f32 closeDistSq;  // -1: never closes by distance
  f32 openSpeed;    // units (moving) or turns (rotating) per second
  f32 closeSpeed;
  i32 openSound;  // index in gSoundList3D, -1 none
  i32 closeSound;
  char openSoundName[16];
  char closeSoundName[16];
  char func[16];
  u32 hasFunc;
  u32 farVertex;  // space address of the world position marking the free edge
  Vec3 centre;
  Vec3 startPosition;
  Vec3 openPositionA;
  Vec3 openPositionB;
  Rot3 startRotation;
  Rot3 openRotationA;
  Rot3 openRotationB;
};
static_assert(sizeof(DoorExtension) == 576);
static_assert(offsetof(DoorExtension, holderCount) == 48);
static_assert(offsetof(DoorExtension, openDistSq) == 412);
static_assert(offsetof(DoorExtension, openSound) == 428);
static_assert(offsetof(DoorExtension, func) == 468);
static_assert(offsetof(DoorExtension, farVertex) == 488);
static_assert(offsetof(DoorExtension, startPosition) == 504);
static_assert(offsetof(DoorExtension, startRotation) == 540);

struct MoverExtension {
  u32 moveOnce;
  u32 running;
  f32 speed;
  i32 waypoint;  // the waypoint last set out for
  Vec3 waypoints[2];
};
static_assert(sizeof(MoverExtension) == 40);

u32 Door_Handler(LevelObject* object, u32 message, i32 a, u32 b);
u32 Mover_Handler(LevelObject* object, u32 message, i32 a, u32 b);
u32 Door_HandlerId();
u32 Mover_HandlerId();

// The owned extension of a door (or mover), or null.
DoorExtension* Door_Extension(const LevelObject* object);
MoverExtension* Mover_Extension(const LevelObject* object);

// The DOOR and MOVER words: args is the argument text (not changed), len
// its length.
void Props_Door(LevelObject* object, const char* args, i32 len);
void Props_Mover(LevelObject* object, const char* args, i32 len);
