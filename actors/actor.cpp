// Actor objects: packing, spawning, creation from level data and snapshots,
// destruction and the reset of the whole list.
#include "actors/actor.h"

#include "actors/effect.h"
#include "actors/mainactor.h"
#include "actors/player.h"
#include "actors/skelanim.h"
#include "actors/spellcast.h"
#include "actors/staff.h"
#include "audio/sound.h"
#include "core/frametime.h"
#include "core/log.h"
#include "world/dynlight.h"
#include "world/level.h"
#include "world/movement.h"

#include <algorithm>
#include <cstring>

PtrArray& gActorList = Space_Forever<PtrArray>(kSpaceActorList, "the actor list");
MainActorWord gMainActor;
ActorRecord* gMainAdditional = nullptr;

namespace {

// Made at start-up, so that it is there before any script or level runs.
const u32 gMainActorSlot = Space_Alloc(sizeof(u32), kSpaceMainActorWord);

Addr32<ActorRecord>* MainActorSlot() { return Space_Ptr<Addr32<ActorRecord>>(gMainActorSlot); }

// The eight block descriptors in block order (three of them are followed by a
// reserved word, so they are not evenly spaced).
ActorBlock* BlockAt(ActorObject* o, int i) {
  ActorBlock* all[8] = {&o->anim,   &o->block1, &o->script, &o->block3,
                        &o->block4, &o->block5, &o->block6, &o->record};
  return all[i];
}
const ActorBlock* BlockAt(const ActorObject* o, int i) {
  return BlockAt(const_cast<ActorObject*>(o), i);
}

// Bytes of the record's keys, 0 when it has none. Counts are script-writable,
// so the product is taken in 64 bits and the storage checked by the caller.
u64 KeyBytes(const ActorRecord* r) {
  if (r->keys.count <= 0 || r->keys.recordSize <= 0 || !r->keys.data) return 0;
  return u64(r->keys.count) * u64(r->keys.recordSize);
}

// The object's block words are script-writable, and its record and state are
// read and written in place: one off its alignment or outside an actor block
// is none (the engine never puts one there, and a stored object with one is
// refused).
const ActorRecord* RecordOf(const ActorObject* o) {
  if (o->record.size < sizeof(ActorRecord) || o->record.addr % alignof(ActorRecord) ||
      !Space_ValidKind(o->record.addr, sizeof(ActorRecord), kSpaceActor))
    return nullptr;
  return Space_Ptr<ActorRecord>(o->record.addr);
}
ActorRecord* RecordOf(ActorObject* o) {
  return const_cast<ActorRecord*>(RecordOf(static_cast<const ActorObject*>(o)));
}

void UpperCase(char* s, u32 n) {
  for (u32 i = 0; i < n && s[i]; ++i)
    if (s[i] >= 'a' && s[i] <= 'z') s[i] = char(s[i] - 32);
}

// Copies at most 16 characters, stopping at the terminator; the rest zero.
void CopyName(char* to, const char* from) {
  std::memset(to, 0, 16);
  for (u32 i = 0; from && i < 16 && from[i]; ++i) to[i] = from[i];
}

const GroupRecord* GroupAt(i32 index) { return RecordArray_Get<GroupRecord>(&gGroupPool, index); }
bool GroupIsSkinned(i32 index) {
  const GroupRecord* g = GroupAt(index);
  return g && g->kind == 1;
}

// The group of the record's (upper-cased) group name, loaded when allowed.
i32 ResolveGroup(const char* groupName16, i32 mayLoad) {
  char name[17] = {};
  std::memcpy(name, groupName16, 16);
  i32 group = Group_Find(name);
  if (group < 0 && mayLoad) group = Group_FindOrLoad(name);
  return group;
}

// A fresh skinned state bound to the group, in its own temporary block.
u32 NewAnimState(i32 group) {
  const u32 block = Space_Alloc(sizeof(AnimState), kSpaceActor);
  AnimState* state = Space_Ptr<AnimState>(block);
  if (!state) return 0;
  state->group = state->skeleton = -1;
  state->bones = Addr32<BoneState>();
  state->word32 = state->word40 = 0;
  RecordArray_Init(&state->channels, kAnimChannelRecord, 2, 1);
  AniCh_BindModel(state, group);
  return block;
}

// The animation fields a new actor starts from.
void ClearAnimation(ActorRecord* r, i32 group) {
  std::memset(reinterpret_cast<u8*>(r) + offsetof(ActorRecord, animClock), 0,
              offsetof(ActorRecord, currentKey) - offsetof(ActorRecord, animClock));
  r->animEntry = -1;
  r->group = group;
  r->timer = 0.0f;
  r->dying = 0;
}

i32 Append(ActorObject* object) {
  ActorRecord* record = RecordOf(object);
  if (record) record->owner = Addr32<ActorObject>::Of(object);
  return PtrArray_Append(&gActorList, Space_AddrOf(object));
}

// Whatever keeps the record's address outside the list lets go of it, so a
// freed actor is never reached through an effect, a spell, a light or the
// heroine's state.
void DetachEverywhere(ActorRecord* record) {
  Effects_DetachActor(record);
  SpellCast_DetachActor(record);
  DynamicLights_RemoveFollowing(Space_AddrOf(&record->position));
  if (MainActorControl* c = MainActor_GetControl())
    if (c->fireTargetActor.get() == record) c->fireTargetActor = Addr32<ActorRecord>();
  if (gStandOnActor == record) gStandOnActor = nullptr;
  if (gStaffLastHit == record) gStaffLastHit = nullptr;
  if (gCarrierActor == record) gCarrierActor = nullptr;
  if (gMainActor == record) gMainActor = nullptr;
  if (gMainAdditional == record) gMainAdditional = nullptr;
}

}  // namespace

ActorRecord* MainActorWord::get() const {
  const Addr32<ActorRecord>* slot = MainActorSlot();
  if (!slot || !Space_ValidKind(slot->a, sizeof(ActorRecord), kSpaceActor)) return nullptr;
  return slot->get();
}

MainActorWord& MainActorWord::operator=(ActorRecord* record) {
  if (Addr32<ActorRecord>* slot = MainActorSlot()) *slot = Addr32<ActorRecord>::Of(record);
  return *this;
}

u32 MainActorWord::Address() const { return Space_AddrOf(MainActorSlot()); }

i32 gSuppressSpawnMsg = 0;

ActorRecord* Actor_RecordAt(i32 index) {
  ActorObject* object = Space_Ptr<ActorObject>(PtrArray_Get(&gActorList, index));
  return object ? RecordOf(object) : nullptr;
}

ActorRecord* Actor_FromAddress(u32 addr) {
  SpaceBlockInfo block;
  if (!addr || !Space_Lookup(addr, &block) || block.kind != kSpaceActor || block.size < sizeof(ActorObject))
    return nullptr;
  ActorObject* object = Space_Ptr<ActorObject>(block.addr);
  ActorRecord* record = object ? RecordOf(object) : nullptr;
  return Space_AddrOf(record) == addr ? record : nullptr;
}

AnimState* Actor_AnimStateOf(const ActorObject* object) {
  if (!object || object->anim.size < sizeof(AnimState) || object->anim.addr % alignof(AnimState) ||
      !Space_ValidKind(object->anim.addr, sizeof(AnimState), kSpaceActor))
    return nullptr;
  return Space_Ptr<AnimState>(object->anim.addr);
}

ActorObject* Actor_Owner(const ActorRecord* record) {
  if (!record || !Space_IsBlock(record->owner.a, kSpaceActor)) return nullptr;
  ActorObject* object = record->owner.get();
  return object && RecordOf(object) == record ? object : nullptr;
}

AnimState* Actor_AnimState(const ActorRecord* record) { return Actor_AnimStateOf(Actor_Owner(record)); }

// Each block, and the keys, start on a boundary of their own, whatever the
// sizes of those before them (a level file or a snapshot may give any size).
namespace {
constexpr u64 kPackAlign = 8;
u64 Aligned(u64 at) { return (at + kPackAlign - 1) & ~(kPackAlign - 1); }
}  // namespace

u32 ActorObject_Size(const ActorObject* object) {
  u64 total = sizeof(ActorObject);
  for (int i = 0; i < 8; ++i) total = Aligned(total) + BlockAt(object, i)->size;
  if (const ActorRecord* r = RecordOf(object)) total = Aligned(total) + KeyBytes(r);
  return total > 0xFFFF0000ull ? 0 : u32(total);
}

ActorObject* ActorObject_Clone(const ActorObject* object) {
  const u32 size = object ? ActorObject_Size(object) : 0;
  const u32 block = size ? Space_Alloc(size, kSpaceActor) : 0;  // the gaps between blocks read 0
  u8* bytes = static_cast<u8*>(Space_Span(block, size));
  if (!bytes) return nullptr;
  ActorObject* copy = reinterpret_cast<ActorObject*>(bytes);
  std::memcpy(copy, object, sizeof(ActorObject));
  u32 at = sizeof(ActorObject);
  for (int i = 0; i < 8; ++i) {
    const ActorBlock* from = BlockAt(object, i);
    ActorBlock* to = BlockAt(copy, i);
    const void* src = from->size ? Space_Span(from->addr, from->size) : nullptr;
    if (!src) {
      *to = ActorBlock{};
      continue;
    }
    at = u32(Aligned(at));
    to->addr = block + at;
    std::memmove(bytes + at, src, from->size);
    at += from->size;
  }
  const ActorRecord* srcRecord = RecordOf(object);
  ActorRecord* record = RecordOf(copy);
  if (record && srcRecord) {
    const u64 keys = KeyBytes(srcRecord);
    const void* src = keys ? Space_SpanN(srcRecord->keys.data.a, u32(srcRecord->keys.count),
                                         u32(srcRecord->keys.recordSize))
                           : nullptr;
    if (src) {
      at = u32(Aligned(at));
      std::memcpy(bytes + at, src, keys);
      record->keys.data = Addr32<u8>(block + at);
      record->keys.capacity = record->keys.count;
      at += u32(keys);
    } else {
      record->keys = RecordArray{};
    }
  } else if (record) {
    record->keys = RecordArray{};
  }
  std::memset(bytes + at, 0, size - at);
  copy->totalSize = at;
  return copy;
}

i32 Actor_Pack(const ActorRecord* record, i32 index) {
  ActorObject header{};
  std::memcpy(header.name, record->name, 16);
  const u32 script = Space_Alloc(kActorScriptBlock, kSpaceActor);
  const u32 temp = Space_Alloc(sizeof(ActorRecord), kSpaceActor);
  const u32 anim = GroupIsSkinned(record->group) ? NewAnimState(record->group) : 0;
  i32 at = -1;
  if (script && temp) {
    std::memcpy(Space_Span(temp, sizeof(ActorRecord)), record, sizeof(ActorRecord));
    header.script = {kActorScriptBlock, script};
    header.record = {sizeof(ActorRecord), temp};
    if (anim) header.anim = {sizeof(AnimState), anim};
    if (ActorObject* object = ActorObject_Clone(&header)) {
      AniCh_Adopt(Actor_AnimStateOf(object), Space_Ptr<AnimState>(anim));
      RecordOf(object)->owner = Addr32<ActorObject>::Of(object);
      const u32 addr = Space_AddrOf(object);
      at = index < 0 ? PtrArray_Append(&gActorList, addr) : PtrArray_InsertAt(&gActorList, index, addr);
      if (at < 0) {
        AniCh_Clear(Space_Ptr<AnimState>(object->anim.addr));
        Space_Free(addr);
      }
    } else {
      AniCh_Clear(Space_Ptr<AnimState>(anim));
    }
  }
  Space_Free(script);
  Space_Free(temp);
  Space_Free(anim);
  return at;
}

namespace {

i32 SpawnWith(const Vec3& position, const Rot3& rotation, const char* name, i32 group,
              HandlerIndex handler, u32 scriptFunction, u32 spawnArg) {
  const GroupRecord* g = GroupAt(group);
  if (!g) return -1;
  ActorRecord record{};
  record.position = position;
  record.rotation = rotation;
  record.animEntry = -1;
  record.group = group;
  CopyName(record.name, name);
  CopyName(record.groupName, g->name);
  Actor_SetHandler(&record, handler);
  record.scriptFunction = scriptFunction;
  record.flags &= ~ActorFlag_Cylinder;
  const i32 index = Actor_Pack(&record, -1);
  if (index < 0) return -1;
  ActorRecord* live = Actor_RecordAt(index);
  Actor_SetAni(live, 0);
  if (!gSuppressSpawnMsg) Actor_Message(live, ActorMsg_Spawn, spawnArg, 0);
  return index;
}

}  // namespace

i32 Actor_Spawn(f32 x, f32 y, f32 z, i32 yaw, i32 pitch, i32 roll, const char* name, i32 group,
                HandlerIndex handler, u32 spawnArg) {
  return SpawnWith({x, y, z}, {yaw, pitch, roll}, name, group, handler, 0, spawnArg);
}

i32 Actor_SpawnScripted(const Vec3* position, const Rot3* rotation, const char* name, i32 group,
                        u32 scriptFunction, u32 spawnArg) {
  if (!position || !rotation) return -1;
  return SpawnWith(*position, *rotation, name, group, HandlerIndex_Script, scriptFunction, spawnArg);
}

i32 Actor_SpawnByGroupName(Vec3 position, Rot3 rotation, const char* name, char* groupName,
                           HandlerIndex handler, u32 spawnArg) {
  if (!groupName) return -1;
  UpperCase(groupName, 16);
  const i32 group = Group_FindOrLoad(groupName);
  if (group < 0) return -1;
  return Actor_Spawn(position.x, position.y, position.z, rotation.yaw, rotation.pitch, rotation.roll,
                     name, group, handler, spawnArg);
}

void Actor_CreateFromRecord(ActorRecord* record, i32 mayLoadGroup) {
  if (!record) return;
  UpperCase(record->groupName, 16);
  UpperCase(record->name, 16);
  const i32 group = ResolveGroup(record->groupName, mayLoadGroup);
  const u32 keyBlock = record->keys.data.a;
  if (group >= 0) {
    ClearAnimation(record, group);
    record->handlerBound = 0;
    record->scriptFunction = 0;
    Actor_BindHandler(record);
    record->flags &= ~ActorFlag_Cylinder;
    Actor_Pack(record, -1);
  }
  Space_Free(keyBlock);
  record->keys.data = Addr32<u8>();
}

void Actor_CreateFromObject(ActorObject* object, i32 mayLoadGroup) {
  ActorRecord* record = object ? RecordOf(object) : nullptr;
  if (!record) {
    Space_Free(Space_AddrOf(object));
    return;
  }
  UpperCase(object->name, 16);
  UpperCase(record->groupName, 16);
  UpperCase(record->name, 16);
  const i32 group = ResolveGroup(record->groupName, mayLoadGroup);
  if (group < 0) {
    AniCh_Clear(Actor_AnimStateOf(object));
    Space_Free(Space_AddrOf(object));
    return;
  }
  ClearAnimation(record, group);
  record->handlerBound = 0;
  record->scriptFunction = 0;
  if (GroupIsSkinned(group)) {
    const u32 anim = NewAnimState(group);
    object->anim = {anim ? u32(sizeof(AnimState)) : 0, anim};
    ActorObject* packed = ActorObject_Clone(object);
    if (packed) AniCh_Adopt(Actor_AnimStateOf(packed), Space_Ptr<AnimState>(anim));
    Space_Free(Space_AddrOf(object));
    Space_Free(anim);
    if (!packed) return;
    object = packed;
    record = RecordOf(object);
  }
  Actor_BindHandler(record);
  if (Append(object) < 0) {
    AniCh_Clear(Actor_AnimStateOf(object));
    Space_Free(Space_AddrOf(object));
    return;
  }
  if (!gSuppressSpawnMsg) Actor_Message(record, ActorMsg_Spawn, 0, 0);
}

i32 Actor_CloneFromOld(const ActorObject* old) {
  ActorObject* object = old ? ActorObject_Clone(old) : nullptr;
  ActorRecord* record = object ? RecordOf(object) : nullptr;
  if (!record) {
    Space_Free(Space_AddrOf(object));
    return -1;
  }
  const i32 index = Append(object);
  if (index < 0) {
    Space_Free(Space_AddrOf(object));
    return -1;
  }
  char groupName[17] = {};
  std::memcpy(groupName, record->groupName, 16);
  record->group = Group_FindOrLoad(groupName);
  record->animClock = G_FrameTick;
  if (AnimState* state = Actor_AnimStateOf(object)) {
    const AnimState saved = *state;
    state->group = state->skeleton = -1;
    state->bones = Addr32<BoneState>();
    state->word32 = state->word40 = 0;
    RecordArray_Init(&state->channels, kAnimChannelRecord, 2, 1);
    AniCh_BindModel(state, record->group);
    const u8* from = RecordArray_Span(&saved.channels, saved.channels.count);
    if (from && saved.channels.count > 0 && saved.channels.recordSize == i32(kAnimChannelRecord) &&
        RecordArray_Reserve(&state->channels, saved.channels.count)) {
      std::memcpy(RecordArray_Span(&state->channels, saved.channels.count), from,
                  u64(saved.channels.count) * kAnimChannelRecord);
      state->channels.count = saved.channels.count;
    }
    const AnimState bound = *state;
    *state = saved;
    state->group = bound.group;
    state->skeleton = bound.skeleton;
    state->boneCount = bound.boneCount;
    state->bones = bound.bones;
    state->channels = bound.channels;
  }
  Actor_RebindAni(record);
  return index;
}

void Actor_Destroy(i32 index) {
  const u32 object = PtrArray_Get(&gActorList, index);
  if (ActorRecord* record = Actor_RecordAt(index)) {
    SoundChannel_ReleaseOwner(record);
    Actor_Message(record, ActorMsg_Destroy, 0, 0);
    AniCh_Clear(Actor_AnimState(record));
    DetachEverywhere(record);
  }
  Space_Free(object);
  PtrArray_RemoveAt(&gActorList, index);
}

void Actors_ResetAll() {
  for (i32 i = gActorList.count - 1; i >= 0; --i) {
    ActorRecord* record = Actor_RecordAt(i);
    if (!record) continue;
    if (KeyBytes(record) == 0 || record->state == ActorState_Still)
      Actor_SetAni(record, 0);
    else
      Actor_StartKey(record, 0);
    if (record->handler) Actor_Message(record, ActorMsg_Spawn, 0, 0);
  }
}

// Each element: the 160-byte header, the script block, the record and its
// keys. Only the total size, name, script size and record size of the header
// count; every pointer word is rebuilt. An element whose total size is
// smaller than what it announces, or whose parts run past the body, ends the
// chunk: what follows it cannot be found.
void Actors_ReadListNew(const u8* body, u32 bodySize, u32 elementCount, u32 elementSize) {
  if (elementSize != sizeof(ActorObject) || !body) return;
  u64 at = 0;
  for (u32 n = 0; n < elementCount && at + sizeof(ActorObject) <= bodySize; ++n) {
    ActorObject header;
    std::memcpy(&header, body + at, sizeof header);
    const u64 script = header.script.size;
    const u64 record = header.record.size ? sizeof(ActorRecord) : 0;
    if (!record) {
      Log_Add("            Actor without record: rest of the actor list skipped");
      return;
    }
    const u64 recordAt = at + sizeof(ActorObject) + script;
    if (recordAt + record > bodySize) {
      Log_Add("            Actor past the chunk: rest of the actor list skipped");
      return;
    }
    RecordArray keys;
    std::memcpy(&keys, body + recordAt + offsetof(ActorRecord, keys), sizeof keys);
    if (keys.count < 0 || keys.recordSize < 0 ||
        (keys.count > 0 && (keys.recordSize < i32(sizeof(ActorKey)) || keys.recordSize % 4))) {
      Log_Add("            Actor keys malformed: rest of the actor list skipped");
      return;
    }
    const u64 keyBytes = u64(keys.count) * u64(keys.recordSize);
    const u64 parts = sizeof(ActorObject) + script + record + keyBytes;
    if (header.totalSize < parts || recordAt + record + keyBytes > bodySize) {
      Log_Add("            Actor size below its parts: rest of the actor list skipped");
      return;
    }
    // The parts are laid out in a block of their own, the record and the
    // keys on boundaries of their own whatever the script block's size. The
    // stored total size may exceed the parts (padding of the writer's
    // allocation): padding up to the parts' own size is kept, beyond that
    // only the parts are, so a few stored bytes never ask for gigabytes that
    // snapshots would then copy.
    const u64 recordPlace = Aligned(sizeof(ActorObject) + script), keyPlace = Aligned(recordPlace + record);
    const u64 padded = header.totalSize <= 2 * parts ? header.totalSize : parts;
    const u32 total = u32(std::max<u64>(padded, keyPlace + keyBytes));
    const u32 block = Space_Alloc(total, kSpaceActor);
    u8* bytes = static_cast<u8*>(Space_Span(block, total));
    if (!bytes) {
      Log_Add("            Actor allocation failed: rest of the actor list skipped");
      return;
    }
    std::memcpy(bytes, body + at, sizeof(ActorObject) + script);
    std::memcpy(bytes + recordPlace, body + recordAt, record);
    std::memcpy(bytes + keyPlace, body + recordAt + record, keyBytes);
    ActorObject* object = reinterpret_cast<ActorObject*>(bytes);
    for (int i = 0; i < 8; ++i) *BlockAt(object, i) = ActorBlock{};
    if (script) object->script = {u32(script), block + u32(sizeof(ActorObject))};
    object->record = {sizeof(ActorRecord), block + u32(recordPlace)};
    ActorRecord* r = RecordOf(object);
    r->keys.data = Addr32<u8>(keyBytes ? block + u32(keyPlace) : 0);
    r->keys.capacity = r->keys.count;
    if (!keyBytes) r->keys = RecordArray{};
    object->totalSize = total;
    Actor_CreateFromObject(object, 1);
    at += parts;
  }
}
