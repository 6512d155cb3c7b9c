// Level triggers: invisible boxes that fire when the heroine enters or leaves
// them, act through a handler chosen by their type and chain to each other.
//
// TriggerRecord is one layout in the level file, in gTriggers and in
// snapshots. Scripts read and write the records, so the engine trusts none of
// their words: the handler word is an id checked on every call, the script
// function word is an export record checked before a call, targets are checked
// against the actor list or gMeshObjects, and an owned target array is freed
// only when it is a target block.
#pragma once
#include "core/containers.h"
#include "core/maths.h"
#include "world/geom.h"

#include <cstddef>

constexpr u32 kSpaceTriggers = SpaceTag("TRIG");        // gTriggers' records
constexpr u32 kSpaceTriggerTargets = SpaceTag("TRGT");  // owned target arrays

constexpr u32 kTriggerRecordSize = 216;
constexpr u32 kTriggerRecordOldSize = 76;

// State flags (offset 72).
enum : u32 {
  TrigState_Disabled = 0x01,
  TrigState_StartsDisabled = 0x02,
  TrigState_Attached = 0x100,
  TrigState_Flag200 = 0x200,
  TrigState_Flag400 = 0x400,
  TrigState_Converted = 0x10000,
};

// Behaviour flags (offset 80).
enum : u32 {
  TrigFire_Enter = 0x100,
  TrigFire_Leave = 0x200,
  TrigFire_OneShot = 0x400,
  TrigFire_AtStart = 0x800,
  TrigTarget_Actors = 0x10000,
  TrigTarget_MeshObjects = 0x20000,
  TrigTarget_Wildcards = 0x80000,
  TrigFire_Delayed = 0x100000,
};

enum : u32 {
  TrigType_KeyRelative = 2,
  TrigType_KeySuccessor = 3,
  TrigType_GoToKey = 4,
  TrigType_ObjectState = 5,
  TrigType_ObjectMove = 6,
  TrigType_ActorType = 7,
  TrigType_EnableTriggers = 10,
  TrigType_Script = 15,
  TrigType_MainMessage = 16,
  TrigType_NewLevel = 256,
  TrigType_LevelExit = 272,
  TrigType_Teleport = 512,
  TrigType_AnimSpeed = 1536,
  TrigType_Random = 1792,
  TrigType_Camera = 4096,
  TrigType_SteerMain = 4097,
  TrigType_Hook = 0x5000,
};

enum : u32 { TrigMsg_Init = 1, TrigMsg_Fire = 16, TrigMsg_Activate = 32 };

constexpr u16 kTrigPresenceOutside = 0, kTrigPresenceInside = 1, kTrigPresenceDisabled = 0xFFFF;
constexpr u16 kTrigPendingNone = 0, kTrigPendingLeave = 1, kTrigPendingEnter = 2;

struct ActorRecord;

struct TriggerRecord {
  Vec3 position;
  Rot3 rotation;
  Box local;  // relative to the position, before rotation
  Box world;
  u32 state;
  u32 type;
  u32 behaviour;
  char targetName[16];
  u16 presence;
  u16 pending;
  i32 enter[4];
  i32 leave[4];
  i32 chain[4];  // type 15: facing mode, yaw and pitch tolerances in degrees
  char attachName[16];
  Addr32<ActorRecord> attached;
  f32 delay;
  f32 countdown;
  u8 reserved180[12];
  u32 scriptFunction;  // export record
  u32 scriptHash;
  u32 reserved200;
  i32 targetCount;
  u32 targets;  // the target itself for one, else a kSpaceTriggerTargets array
  // In memory a TriggerHandlerId; in files and snapshots the script hash.
  u32 handler;
};
static_assert(sizeof(TriggerRecord) == kTriggerRecordSize);
static_assert(offsetof(TriggerRecord, state) == 72);
static_assert(offsetof(TriggerRecord, targetName) == 84);
static_assert(offsetof(TriggerRecord, presence) == 100);
static_assert(offsetof(TriggerRecord, enter) == 104);
static_assert(offsetof(TriggerRecord, chain) == 136);
static_assert(offsetof(TriggerRecord, attached) == 168);
static_assert(offsetof(TriggerRecord, delay) == 172);
static_assert(offsetof(TriggerRecord, scriptFunction) == 192);
static_assert(offsetof(TriggerRecord, targetCount) == 204);
static_assert(offsetof(TriggerRecord, handler) == 212);

// The handler registry; the record's handler word holds one of these.
enum TriggerHandlerId : u32 {
  TrigHandler_None = 0,
  TrigHandler_Null,
  TrigHandler_GoToKeyRelative,
  TrigHandler_SetKeySuccessor,
  TrigHandler_GoToKey,
  TrigHandler_SetObjectState,
  TrigHandler_MoveObjectToState,
  TrigHandler_SetActorType,
  TrigHandler_EnableTriggers,
  TrigHandler_ScriptActivate,
  TrigHandler_MessageToMain,
  TrigHandler_LevelExit,
  TrigHandler_LevelExitPlain,
  TrigHandler_Teleport,
  TrigHandler_SetAnimSpeed,
  TrigHandler_FireRandom,
  TrigHandler_SetCamera,
  TrigHandler_SteerMain,
  TrigHandler_Script,
  TrigHandler_Count,
};

// The item the player tried to use this frame without a use function of its
// own, else -1 (the inventory sets it; the trigger test clears it).
extern i32 gUsedItem;

// "LEVEL TRIGGERS": 216-byte records, or for any other element size (76 and
// above) as many 76-byte records of the old form as the size counts. A size
// below 76 refuses the chunk.
void Triggers_Read(const u8* body, u32 bodySize, u32 elementSize);
void Trigger_ConvertOld(TriggerRecord* out, const u8* old);
void Trigger_Bind(TriggerRecord* trigger, i32 noInit);
void Triggers_ResetAll();
void Triggers_Update();
void Trigger_Fire(TriggerRecord* trigger);
// Calls the record's handler; 0 when its handler word names none.
u32 Trigger_Call(TriggerRecord* trigger, u32 message, i32 a, i32 b);
bool Trigger_HasHandler(const TriggerRecord* trigger);
// Frees every owned target array and clears the targets.
void Triggers_FreeTargets();

// Snapshot block: the records with the handler word replaced by the script
// hash (script-bound triggers) or 0. Restore frees the targets, copies the
// records back (a block of another record size or more records than it
// holds restores nothing) and binds each again without the init message.
void Triggers_StoreBlock(Blob* blob);
void Triggers_RestoreBlock(const Blob* blob);
