#include "actors/actor.h"

#include "audio/sound.h"
#include "core/log.h"
#include "world/level.h"

#include <cstring>

PtrArray gActorList;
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

u64 KeyBytes(const ActorRecord* r) {
  if (r->keys.count <= 0 || r->keys.recordSize <= 0 || !r->keys.data) return 0;
  return u64(r->keys.count) * u64(r->keys.recordSize);
}

const ActorRecord* RecordOf(const ActorObject* o) {
  return o->record.size >= sizeof(ActorRecord) ? Space_Ptr<ActorRecord>(o->record.addr) : nullptr;
}

void UpperCase(char* s, u32 n) {
  for (u32 i = 0; i < n && s[i]; ++i)
    if (s[i] >= 'a' && s[i] <= 'z') s[i] = char(s[i] - 32);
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

ActorRecord* Actor_RecordAt(i32 index) {
  ActorObject* object = Space_Ptr<ActorObject>(PtrArray_Get(&gActorList, index));
  if (!object || object->record.size < sizeof(ActorRecord)) return nullptr;
  return Space_Ptr<ActorRecord>(object->record.addr);
}

u32 ActorObject_Size(const ActorObject* object) {
  u64 total = sizeof(ActorObject);
  for (int i = 0; i < 8; ++i) total += BlockAt(object, i)->size;
  if (const ActorRecord* r = RecordOf(object)) total += KeyBytes(r);
  return total > 0xFFFF0000ull ? 0 : u32(total);
}

ActorObject* ActorObject_Clone(const ActorObject* object) {
  const u32 size = object ? ActorObject_Size(object) : 0;
  const u32 block = size ? Space_Alloc(size, kSpaceActor) : 0;
  u8* bytes = static_cast<u8*>(Space_Span(block, size));
  if (!bytes) return nullptr;
  ActorObject* copy = reinterpret_cast<ActorObject*>(bytes);
  std::memcpy(copy, object, sizeof(ActorObject));
  u32 at = sizeof(ActorObject);
  for (int i = 0; i < 8; ++i) {
    const ActorBlock* from = BlockAt(object, i);
    ActorBlock* to = BlockAt(copy, i);
    const void* src = from->size ? Space_Span(from->addr, from->size) : nullptr;
    to->addr = src ? block + at : 0;
    if (!src) {
      to->size = 0;
      continue;
    }
    std::memcpy(bytes + at, src, from->size);
    at += from->size;
  }
  const ActorRecord* srcRecord = RecordOf(object);
  ActorRecord* record = Space_Ptr<ActorRecord>(copy->record.addr);
  if (record && srcRecord) {
    const u64 keys = KeyBytes(srcRecord);
    const void* src = keys ? Space_Span(srcRecord->keys.data.a, u32(keys)) : nullptr;
    if (src) {
      std::memcpy(bytes + at, src, keys);
      record->keys.data = Addr32<u8>(block + at);
      record->keys.capacity = record->keys.count;
      at += u32(keys);
    } else {
      record->keys = RecordArray{};
    }
  }
  copy->totalSize = at;
  return copy;
}

i32 Actor_Pack(const ActorRecord* record, i32 index) {
  ActorObject header{};
  std::memcpy(header.name, record->name, 16);
  const u32 script = Space_Alloc(kActorScriptBlock, kSpaceActor);
  const u32 temp = Space_Alloc(sizeof(ActorRecord), kSpaceActor);
  i32 at = -1;
  if (script && temp) {
    std::memcpy(Space_Span(temp, sizeof(ActorRecord)), record, sizeof(ActorRecord));
    header.script = {kActorScriptBlock, script};
    header.record = {sizeof(ActorRecord), temp};
    if (ActorObject* object = ActorObject_Clone(&header)) {
      Space_Ptr<ActorRecord>(object->record.addr)->owner = Addr32<ActorObject>::Of(object);
      const u32 addr = Space_AddrOf(object);
      at = index < 0 ? PtrArray_Append(&gActorList, addr) : PtrArray_InsertAt(&gActorList, index, addr);
      if (at < 0) Space_Free(addr);
    }
  }
  Space_Free(script);
  Space_Free(temp);
  return at;
}

void Actor_CreateFromRecord(ActorRecord* record, i32 mayLoadGroup) {
  if (!record) return;
  UpperCase(record->groupName, 16);
  UpperCase(record->name, 16);
  char groupName[17] = {};
  std::memcpy(groupName, record->groupName, 16);
  i32 group = Group_Find(groupName);
  if (group < 0 && mayLoadGroup) group = Group_FindOrLoad(groupName);
  const u32 keyBlock = record->keys.data.a;
  if (group >= 0) {
    std::memset(reinterpret_cast<u8*>(record) + offsetof(ActorRecord, animClock), 0,
                offsetof(ActorRecord, currentKey) - offsetof(ActorRecord, animClock));
    record->animEntry = -1;
    record->group = group;
    record->timer = 0.0f;
    record->dying = 0;
    Actor_BindHandler(record);
    record->flags &= ~ActorFlag_Cylinder;
    Actor_Pack(record, -1);
  }
  Space_Free(keyBlock);
  record->keys.data = Addr32<u8>();
}

void Actor_Destroy(i32 index) {
  const u32 object = PtrArray_Get(&gActorList, index);
  if (ActorRecord* record = Actor_RecordAt(index)) {
    Actor_Message(record, ActorMsg_Destroy, 0, 0);
    SoundChannel_ReleaseOwner(record);
  }
  Space_Free(object);
  PtrArray_RemoveAt(&gActorList, index);
}

void Actors_ResetAll() {
  for (i32 i = gActorList.count - 1; i >= 0; --i) {
    ActorRecord* record = Actor_RecordAt(i);
    if (!record) continue;
    if (record->keys.count <= 0 || record->state == 0x200)
      Actor_SetAni(record, 0);
    else
      Actor_StartKey(record, 0);
    if (record->handler) Actor_Message(record, ActorMsg_Spawn, 0, 0);
  }
}
