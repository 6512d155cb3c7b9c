// Actor objects, their records and the message protocol.
//
// An actor is one block in the script space: a 160-byte ActorObject header
// followed by the blocks it owns; its main block is the 216-byte ActorRecord.
// Both layouts are stored in level files and snapshots, so they are fixed.
// Handlers are called directly by whoever sends; there is no queue.
#pragma once
#include "actors/group.h"
#include "actors/hitblock.h"
#include "core/containers.h"
#include "core/maths.h"
#include "world/geom.h"

#include <cstddef>
#include <cstring>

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
  ActorState_HeroStand = 2,
  ActorState_Flying = 3,
  ActorState_HeroMoving = 3,
  ActorState_Dying = 4,
  ActorState_OnKeys = 0x100,
  ActorState_Still = 0x200,
  ActorState_HeroAir = 0x1000,  // bit set in every airborne state
  ActorState_HeroJump = 0x1001,  // still rising
  ActorState_Remove = 0xF000,
  ActorState_Disabled = 0xFFFF,
};

// Built-in handlers chosen by the record's type code.
enum : u32 {
  ActorType_HurtOnTouch = 208,
  ActorType_NoCollide = 224,
  ActorType_Hazard = 240,
  ActorType_Solid = 256,
  ActorType_ShinePickup = 4097,
  ActorType_LifePickup = 4098,
};

// Answers to ActorMsg_Damage that the senders act on.
enum : u32 {
  HitAnswer_Bounce = 0xFFFF,
  HitAnswer_PassThrough = 0xF001,
  HitAnswer_Reflected = 0xF00F,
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
  // 1 once handler holds a handler id. Files leave the word zero, and every
  // creation from stored data clears it, so a stored hash is never called.
  u32 handlerBound;
  u32 reserved;
  // The bound handler as HandlerIndex + 1 (0: none). Before binding, a
  // script function's name hash (0: the type code chooses).
  u32 handler;
  u32 scriptFunction;  // export record (VmSymbol) of a script-run actor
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
static_assert(offsetof(ActorRecord, handlerData) == 72);
static_assert(offsetof(ActorRecord, owner) == 108);
static_assert(offsetof(ActorRecord, timer) == 116);
static_assert(offsetof(ActorRecord, handlerBound) == 124);
static_assert(offsetof(ActorRecord, handler) == 132);
static_assert(offsetof(ActorRecord, scriptFunction) == 136);
static_assert(offsetof(ActorRecord, animClock) == 164);
static_assert(offsetof(ActorRecord, keys) == 196);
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
static_assert(offsetof(ActorObject, block1) == 76);
static_assert(offsetof(ActorObject, block3) == 100);
static_assert(offsetof(ActorObject, block6) == 124);
static_assert(offsetof(ActorObject, record) == 132);

// One key of an actor's movement path; the key array's record size may be
// larger (never smaller, checked where keys are read).
struct ActorKey {
  Vec3 position;
  Rot3 rotation;
  u32 flags;
  f32 duration;
  u8 next;
  u8 reserved0;
  u8 animEntry;
  u8 reserved1;
  f32 speed;
  u32 reserved2[2];
  u32 targetColour;
  u32 startColour;
  u32 actionArg;
};
static_assert(sizeof(ActorKey) == 60);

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
static_assert(offsetof(AnimState, channels) == 44);
constexpr u32 kAnimChannelRecord = 72;


// Actor objects of the level part; index 0 is the heroine. The header lives
// in the space (scripts read it through GetActorsList) in a block of its own
// kind, which scripts may not store into.
constexpr u32 kSpaceActorList = SpaceTag("ALST");
extern PtrArray& gActorList;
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
// The record at a space address a script handed back: null unless addr is
// the record of a live actor object (not merely bytes inside its block).
ActorRecord* Actor_FromAddress(u32 addr);
// The record's owner object, or null (the owner word is script-writable: an
// address off the object's alignment is none).
ActorObject* Actor_Owner(const ActorRecord* record);
// The skinned animation state of the record's owner, or null.
AnimState* Actor_AnimState(const ActorRecord* record);
AnimState* Actor_AnimStateOf(const ActorObject* object);
// Puts a handler id in the record and marks it bound.
void Actor_SetHandler(ActorRecord* record, HandlerIndex index);
// Calls the record's handler; 0 when it has none.
u32 Actor_Message(ActorRecord* record, u32 message, u32 a, u32 b);

// The per-frame update of the actor list (ticks, timers, key paths, removal).
void Actors_Update();

// Draws the actor list from the last actor to the first and advances their
// animation.
void Actors_Draw();
// Answers 0 to every message.
u32 Handler_Null(ActorRecord* record, u32 message, u32 a, u32 b);

// ---- Creating and destroying actors ----------------------------------------------
constexpr u32 kActorScriptBlock = 192;
constexpr u32 kActorScriptVars = 64;  // the script's variables start here in the block

// While non-zero, spawning and creating from stored objects send no
// ActorMsg_Spawn (level start sets it while it reads the level content).
extern i32 gSuppressSpawnMsg;

// Total bytes of the object: header, blocks and the record's keys; 0 when
// that does not fit in 32 bits.
u32 ActorObject_Size(const ActorObject* object);
// A packed copy in one new block (blocks in order, keys behind the record,
// every pointer word re-pointed into the copy), or null. A record without
// keys gets an all-zero key array. The caller sets the copy's owner.
ActorObject* ActorObject_Clone(const ActorObject* object);
// Packs a new object around a copy of the record (zeroed script data, the
// skinned state for a skinned group) and puts it in gActorList at index
// (appended when index < 0); answers the list index or -1.
i32 Actor_Pack(const ActorRecord* record, i32 index);
// A new actor at run time; answers its list index or -1. The group index
// must name a group of the pool.
i32 Actor_Spawn(f32 x, f32 y, f32 z, i32 yaw, i32 pitch, i32 roll, const char* name, i32 group,
                HandlerIndex handler, u32 spawnArg);
// As Actor_Spawn, handled by the script function of the export record.
i32 Actor_SpawnScripted(const Vec3* position, const Rot3* rotation, const char* name, i32 group,
                        u32 scriptFunction, u32 spawnArg);
// Finds or loads the group by name (upper-cased in place, 16 characters);
// -1 when it cannot be had.
i32 Actor_SpawnByGroupName(Vec3 position, Rot3 rotation, const char* name, char* groupName,
                           HandlerIndex handler, u32 spawnArg);
// Creates an actor from a level-file record whose key array has been read;
// the record's own key block is freed once it is packed (or refused).
void Actor_CreateFromRecord(ActorRecord* record, i32 mayLoadGroup);
// Creates an actor from a whole stored object (header, script data, record,
// keys) in one space block; takes ownership of the block.
void Actor_CreateFromObject(ActorObject* object, i32 mayLoadGroup);
// A live actor packed from a snapshot object; answers its list index or -1.
i32 Actor_CloneFromOld(const ActorObject* object);
// Sends the destroy message, frees the object and removes the list entry;
// an index outside the list removes nothing.
void Actor_Destroy(i32 index);
// Restarts every actor from the last to the first and sends it the spawn
// message.
void Actors_ResetAll();
// Actor block of a game-state snapshot: every actor in list order as a
// relocatable object followed by its animation channels (1; 0 when the
// block cannot be allocated, blob then empty).
i32 Actors_Snapshot(Blob* blob);
// 1 when every stored object, offset, count and size in the block fits.
i32 Actors_CheckSnapshot(const Blob* blob);
// Replaces every actor by those of the block (checked first: a malformed
// block answers 0 and touches nothing). The block is not written.
i32 Actors_Restore(const Blob* blob);
// Fills gActorHandlerTable in its fixed order.
void ActorHandlers_Register();
// Reads the "ACTORS LIST NEW" chunk body and creates its actors.
void Actors_ReadListNew(const u8* body, u32 bodySize, u32 elementCount, u32 elementSize);
inline void Vec3_Copy(void* destination, const void* source) { std::memcpy(destination, source, 12); }

// ---- Animation and key paths -----------------------------------------------------
// Plays entry n of the actor's group: 1 when started (or a skinned entry set),
// 0 when refused (no group, n outside it, n already playing).
u32 Actor_SetAni(ActorRecord* record, i32 entry);
// Advances a playing vertex animation by the game clock since the last call.
void Actor_AdvanceFrame(ActorRecord* record);
// Starts (or restarts) the 3-D sound of the current entry.
void Actor_PlayAniSound(ActorRecord* record);
// Re-points the animation at the group's entries after a copy.
void Actor_RebindAni(ActorRecord* record);
// Key k of the record's key array, or null (index outside it, records
// shorter than an ActorKey, storage that does not hold it).
ActorKey* Actor_Key(const ActorRecord* record, i32 k);
// 1 when key k started, 0 when refused.
u32 Actor_StartKey(ActorRecord* record, i32 key);
u32 Actor_StartOtherKey(ActorRecord* record, const ActorRecord* owner, i32 key);
// The key-path step of an actor in ActorState_OnKeys.
void Actor_UpdateKeys(ActorRecord* record);
// One explicit step of seconds along the owner's keys; 1 or 0.
u32 Actor_PlayMoveKey(ActorRecord* record, const ActorRecord* owner, f32 seconds, f32* timeLeft,
                      i32* nextKey);

// ---- Drawing ----------------------------------------------------------------------
// The actor's current frame with its colour, pulse or dying fade.
void Actor_DrawModel(const ActorRecord* record);

// ---- Handlers ---------------------------------------------------------------------
// Binds the record's handler slot: 0 takes the built-in handler of the type
// code; an unbound non-zero slot is a script function's name hash. A bound
// handler is rebound from the type code (a script handler stays).
void Actor_BindHandler(ActorRecord* record);
// The built-in handler of a type code.
HandlerIndex Actor_TypeHandler(u32 type);

u32 ActorHandler_Script(ActorRecord* record, u32 message, u32 a, u32 b);
u32 ActorHandler_Default(ActorRecord* record, u32 message, u32 a, u32 b);
u32 ActorHandler_Solid(ActorRecord* record, u32 message, u32 a, u32 b);
u32 ActorHandler_Hazard(ActorRecord* record, u32 message, u32 a, u32 b);
u32 ActorHandler_HurtOnTouch(ActorRecord* record, u32 message, u32 a, u32 b);
u32 ActorHandler_NoCollide(ActorRecord* record, u32 message, u32 a, u32 b);
u32 ActorHandler_LifePickup(ActorRecord* record, u32 message, u32 a, u32 b);
u32 ActorHandler_ShinePickup(ActorRecord* record, u32 message, u32 a, u32 b);
u32 ActorHandler_Projectile(ActorRecord* record, u32 message, u32 a, u32 b);
u32 ActorHandler_Remnant(ActorRecord* record, u32 message, u32 a, u32 b);
// The light a Shadow Vision cast releases from the staff (actors/spells.cpp).
u32 ActorHandler_ShadowVision(ActorRecord* record, u32 message, u32 a, u32 b);

// Fills gHitBlock {damage, extra, spell, position, direction} (its answer
// words -1) and Damage_Location = at, and sends the target ActorMsg_Damage;
// answers the target's answer, 0 without a target.
u32 Actor_SendDamage(ActorRecord* target, const Vec3& at, f32 damage, u32 extra, i32 spell, u32 position,
                     u32 direction);
// Area damage: ActorMsg_Damage to the actors near centre.
void Actors_RadiusDamage(const Vec3* centre, f32 radius, f32 damage, u32 extra);
// radii and damages are {inner, outer} pairs; damage falls off linearly.
void Actors_RadiusDamage2(const Vec3* centre, const f32* radii, const f32* damages, u32 extra);
void Projectile_BlastDamage(const Vec3* centre, const ActorRecord* skip, const f32* radii,
                            const f32* damages, u32 extra);
// A ring about centre; *farthest is the actor hit farthest out (unchanged
// when none was hit) and is skipped on entry.
void Actors_AreaDamage(const Vec3* centre, const f32* radii, f32 halfHeight, const f32* damages,
                       ActorRecord** farthest, u32 extra, i32 spell);
