// Actor objects, their records and the message protocol.
//
// An actor is one block in the script space: a 160-byte ActorObject header
// followed by the blocks it owns; its main block is the 216-byte ActorRecord.
// Both layouts are stored in level files and snapshots, so they are fixed.
// Handlers are called directly by whoever sends; there is no queue.
#pragma once
#include "core/containers.h"
#include "core/maths.h"
#include "world/geom.h"

#include <cstddef>

constexpr u32 kSpaceActor = SpaceTag("ACTR");

// Actor messages (the first argument's meaning depends on the message).
enum : u32 {
  ActorMsg_Tick = 0x4,
  ActorMsg_Place = 0x8,
  ActorMsg_Jump = 0x20,
  ActorMsg_Landed = 0x30,
  ActorMsg_Attack = 0x40,
  ActorMsg_Staff = 0x45,
  ActorMsg_Hit = 0x50,
  ActorMsg_Contact = 0x100,
  ActorMsg_StoodOn = 0x200,
  ActorMsg_Damage = 0x500,
  ActorMsg_Spawn = 0x1000,
  ActorMsg_Restored = 0x1100,
  ActorMsg_Timer = 0x2000,
  ActorMsg_AnimEvent = 0x3000,
  ActorMsg_AnimEnd = 0x4000,
  ActorMsg_Destroy = 0x5000,
  ActorMsg_Revive = 0x6000,
};

// First argument of ActorMsg_Contact: where the heroine meets the actor.
enum ContactSide : u32 {
  ContactSide_Side = 0xF001,
  ContactSide_Above = 0xF002,
  ContactSide_Below = 0xF003,
};

// The handler's answer to ActorMsg_Contact; any other non-zero value blocks.
enum ContactAnswer : u32 {
  ContactAnswer_Ignore = 0,
  ContactAnswer_Block = 1,
  ContactAnswer_StandOn = 2,
  ContactAnswer_Lift = 3,
};

enum : u32 {
  ActorFlag_Drawn = 0x10,
  ActorFlag_Hidden = 0x20,
  ActorFlag_TrueSight = 0x40,
  ActorFlag_Transient = 0x80,
  ActorFlag_WasHidden = 0x800,
  ActorFlag_Pulse = 0x2000,
  ActorFlag_Cylinder = 0x20000,
  ActorFlag_NoCollide = 0x100000,
  ActorFlag_TimerArmed = 0x1000000,
  ActorFlag_NotifyAnimEnd = 0x4000000,
  ActorFlag_Colour = 0x10000000,
};

enum : u32 {
  ActorState_Idle = 0,
  ActorState_KeyEnd = 1,
  ActorState_Remove = 0xF000,
  ActorState_Disabled = 0xFFFF,
};

struct ActorObject;
struct ActorRecord;

// A message handler: (record, message, a, b) -> answer, 0 meaning ignored.
using ActorHandler = u32 (*)(ActorRecord* record, u32 message, u32 a, u32 b);

// Position of a handler in gActorHandlerTable; snapshots store it.
enum HandlerIndex : u32 {
  HandlerIndex_MainActor = 0,
  HandlerIndex_Null = 1,
  HandlerIndex_Default = 2,
  HandlerIndex_Solid = 3,
  HandlerIndex_Hazard = 4,
  HandlerIndex_NoCollide = 5,
  HandlerIndex_BoneFollower = 6,
  HandlerIndex_HurtOnTouch = 7,
  HandlerIndex_Projectile = 8,
  HandlerIndex_Script = 9,
  HandlerIndex_MainActorPair = 10,
  HandlerIndex_ShinePickup = 11,
  HandlerIndex_LifePickup = 12,
  HandlerIndex_Remnant = 13,
  HandlerIndex_ShadowVision = 14,
  HandlerIndex_Count = 15,
};

struct ActorRecord {
  char name[16];
  Vec3 position;
  Rot3 rotation;  // yaw (about Z), pitch, roll
  Vec3 velocity;  // units per second
  Vec3 angularVelocity;
  u32 type;
  u32 flags;
  u32 handlerData;
  u32 dying;
  i32 group;
  char groupName[16];
  u32 colour;
  u32 state;
  Addr32<ActorObject> owner;
  f32 timerLength;
  f32 timer;
  f32 keyTimeLeft;
  u32 reserved[2];
  // The bound handler as HandlerIndex + 1 (0: none). Before binding, a
  // script function's name hash.
  u32 handler;
  u32 scriptFunction;  // export record of a script-run actor
  Box box;             // current frame's box, relative to the position
  u32 animClock;
  i32 animEntry;
  i32 frame;
  i32 nextFrame;
  f32 frameFraction;
  u32 playing;
  u32 animEntryRecord;
  i32 currentKey;
  RecordArray keys;
};
static_assert(sizeof(ActorRecord) == 216);
static_assert(offsetof(ActorRecord, position) == 16);
static_assert(offsetof(ActorRecord, type) == 64);
static_assert(offsetof(ActorRecord, group) == 80);
static_assert(offsetof(ActorRecord, state) == 104);
static_assert(offsetof(ActorRecord, handler) == 132);
static_assert(offsetof(ActorRecord, box) == 140);
static_assert(offsetof(ActorRecord, currentKey) == 192);

// One owned block of an ActorObject: size and address.
struct ActorBlock {
  u32 size;
  u32 addr;
};

struct ActorObject {
  u32 totalSize;
  char name[16];
  u8 reserved0[44];
  ActorBlock anim;  // AnimState of a skinned actor, else empty
  u32 animReserved;
  ActorBlock block1;
  u32 block1Reserved;
  ActorBlock script;  // 192 bytes; the script variables lie 64 bytes in
  u32 scriptReserved;
  ActorBlock block3, block4, block5, block6;
  ActorBlock record;  // the ActorRecord
  u8 reserved1[20];
};
static_assert(sizeof(ActorObject) == 160);
static_assert(offsetof(ActorObject, anim) == 64);
static_assert(offsetof(ActorObject, script) == 88);
static_assert(offsetof(ActorObject, record) == 132);

// One bone of a skinned actor's posed skeleton.
struct BoneState {
  Vec3 position;     // relative to the parent bone
  f32 rotation[4];   // quaternion relative to the parent bone
  i32 priority;
  i32 parent;
  Mat34 matrix;      // in the actor's frame: t is the bone relative to the actor
};
static_assert(sizeof(BoneState) == 84);

struct AnimState {
  i32 group;
  i32 skeleton;
  u32 unused0[4];
  i32 boneCount;
  Addr32<BoneState> bones;
  u32 word32;
  u32 unused36;
  u32 word40;
  RecordArray channels;
};
static_assert(sizeof(AnimState) == 64);
static_assert(offsetof(AnimState, boneCount) == 24);

// Actor objects of the level part; index 0 is the heroine.
extern PtrArray gActorList;
// The heroine's record (actor 0), null until the level file has been read.
// Its address is a space word that scripts read and write (host variable
// gMainActor), so every read translates and checks the word: an address that
// is not a whole record in an actor block reads as null.
struct MainActorWord {
  ActorRecord* get() const;
  operator ActorRecord*() const { return get(); }
  ActorRecord* operator->() const { return get(); }
  MainActorWord& operator=(ActorRecord* record);
  // Space address of the word itself, for the host variable row.
  u32 Address() const;
};
constexpr u32 kSpaceMainActorWord = SpaceTag("MAWD");
extern MainActorWord gMainActor;
// The companion on the two-character level part, else null.
extern ActorRecord* gMainAdditional;

extern ActorHandler gActorHandlerTable[HandlerIndex_Count];

// The record of actor-list entry i, or null.
ActorRecord* Actor_RecordAt(i32 index);
// The skinned animation state of the record's owner, or null.
AnimState* Actor_AnimState(const ActorRecord* record);
void Actor_SetHandler(ActorRecord* record, HandlerIndex index);
// Calls the record's handler; 0 when it has none.
u32 Actor_Message(ActorRecord* record, u32 message, u32 a, u32 b);

// The per-frame update of the actor list (ticks, timers, key paths, removal).
void Actors_Update();

// Answers 0 to every message.
// Draws the actor list from the last actor to the first and advances their
// animation.
void Actors_Draw();
u32 Handler_Null(ActorRecord* record, u32 message, u32 a, u32 b);

// ---- Creating and destroying actors ----------------------------------------------
constexpr u32 kActorScriptBlock = 192;

// Total bytes of the object: header, blocks and the record's keys.
u32 ActorObject_Size(const ActorObject* object);
// A packed copy in one new block (keys behind the record), or null.
ActorObject* ActorObject_Clone(const ActorObject* object);
// Packs a new object around a copy of the record (zeroed script data) and
// puts it in gActorList at index (appended when index < 0); answers the list
// index or -1.
i32 Actor_Pack(const ActorRecord* record, i32 index);
// Creates an actor from a level-file record whose key array has been read;
// the record's own key block is freed once it is packed (or refused).
void Actor_CreateFromRecord(ActorRecord* record, i32 mayLoadGroup);
// Sends the destroy message, frees the object and removes the list entry;
// an index outside the list removes nothing.
void Actor_Destroy(i32 index);
// Restarts every actor from the last to the first and sends it the spawn
// message.
void Actors_ResetAll();
// Reads the "ACTORS LIST NEW" chunk body and creates its actors.
void Actors_ReadListNew(const u8* body, u32 bodySize, u32 elementCount, u32 elementSize);

// Key paths and animation (least forms until the animation control lands).
void Actor_StartKey(ActorRecord* record, i32 key);
u32 Actor_SetAni(ActorRecord* record, i32 entry);
void Actor_BindHandler(ActorRecord* record);

// ---- Groups and models ------------------------------------------------------------
struct GroupRecord {
  char name[16];
  u32 kind;  // 0 vertex-animated, 1 skinned
  u32 entryCount;
  u32 entries;  // space address of entryCount 84-byte AnimEntry records
};
static_assert(sizeof(GroupRecord) == 28);

extern RecordArray gGroupPool;
extern PtrList gModelList;

// Index of the group of that name (compared over 16 characters), or -1.
i32 Group_Find(const char* name);
i32 Group_FindOrLoad(char* name);
i32 Group_FreeAnims(GroupRecord* group);
void Model_Free(u32 model);
