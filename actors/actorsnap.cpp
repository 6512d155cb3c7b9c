// The actor block of a game-state snapshot and the handler registry.
//
// Stored objects are relocatable: every block and key pointer is an offset
// from the object's start, the handler is its HandlerIndex and a script
// function is its name hash. No live address is ever stored: the owner, the
// skinned state's bone and channel words are written as 0 and rebuilt.
#include "actors/actor.h"
#include "actors/anichannel.h"
#include "actors/effect.h"

#include "actors/mainactor.h"
#include "core/log.h"
#include "core/space.h"
#include "script/vm.h"
#include "script/vm_image.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr u32 kBlockCount = 8;
constexpr u64 kMaxSnapshotBytes = 0x7FFFFFFFull;
constexpr u64 kBlockAlign = 8;

ActorBlock* BlockOf(ActorObject* o, u32 i) {
  ActorBlock* all[kBlockCount] = {&o->anim,   &o->block1, &o->script, &o->block3,
                                  &o->block4, &o->block5, &o->block6, &o->record};
  return all[i];
}

// A stored record edited through a copy. Objects lie back to back in the
// blob: one whose total size is not whole words (kept from a level file, or
// written by a script) puts every record behind it off a word boundary.
template <typename T, typename Edit>
void EditStored(u8* at, Edit edit) {
  T v;
  std::memcpy(&v, at, sizeof v);
  edit(v);
  std::memcpy(at, &v, sizeof v);
}

ActorObject* LiveObject(i32 index) { return Space_Ptr<ActorObject>(PtrArray_Get(&gActorList, index)); }

// Channel records of the object's skinned state, or 0.
i32 LiveChannelCount(const ActorObject* object) {
  const AnimState* state = Actor_AnimStateOf(object);
  if (!state || state->channels.count <= 0 || state->channels.recordSize != i32(kAnimChannelRecord)) return 0;
  return RecordArray_Span(&state->channels, state->channels.count) ? state->channels.count : 0;
}

u32 HandlerIndexOf(const ActorRecord* r) {
  if (!r->handlerBound || r->handler == 0 || r->handler > HandlerIndex_Count) return HandlerIndex_Null;
  return r->handler - 1;
}

// One stored object as checked: where it starts and what follows it.
struct StoredObject {
  u64 at;
  u32 size;
  u32 channels;  // channel records stored behind it
};

// Checks the stored object at `at`; false when anything in it points
// outside it or its counts do not fit the blob. Blocks may have any size and
// lie anywhere inside the object: a restore lays them out afresh, each on a
// boundary of its own.
bool CheckObject(const u8* data, u64 blobSize, u64 at, StoredObject* out) {
  if (at + sizeof(ActorObject) > blobSize) return false;
  ActorObject o;
  std::memcpy(&o, data + at, sizeof o);
  if (o.totalSize < sizeof(ActorObject) + sizeof(ActorRecord) || at + o.totalSize > blobSize) return false;
  for (u32 i = 0; i < kBlockCount; ++i) {
    const ActorBlock* b = BlockOf(&o, i);
    if (b->size == 0) continue;
    if (b->addr < sizeof(ActorObject) || u64(b->addr) + b->size > o.totalSize) return false;
  }
  if (o.record.size < sizeof(ActorRecord)) return false;
  ActorRecord r;
  std::memcpy(&r, data + at + o.record.addr, sizeof r);
  if (r.keys.count < 0 || r.keys.recordSize < 0) return false;
  if (r.keys.count > 0) {
    if (r.keys.recordSize < i32(sizeof(ActorKey))) return false;
    const u64 keys = u64(r.keys.count) * u64(r.keys.recordSize);
    if (r.keys.data.a < sizeof(ActorObject) || u64(r.keys.data.a) + keys > o.totalSize) return false;
    if (r.keys.recordSize % 4) return false;  // the keys behind the first would lie unaligned
  }
  u32 channels = 0;
  if (o.anim.size) {
    if (o.anim.size < sizeof(AnimState)) return false;
    AnimState s;
    std::memcpy(&s, data + at + o.anim.addr, sizeof s);
    if (s.channels.count < 0) return false;
    if (s.channels.count > 0 && s.channels.recordSize != i32(kAnimChannelRecord)) return false;
    channels = u32(s.channels.count);
  }
  if (at + o.totalSize + u64(channels) * kAnimChannelRecord > blobSize) return false;
  *out = {at, o.totalSize, channels};
  return true;
}

}  // namespace

void ActorHandlers_Register() {
  // The order is the HandlerIndex stored in snapshots and save files: a new
  // handler is appended, never inserted. Handlers not built yet stay empty
  // and restore as Handler_Null.
  const ActorHandler order[HandlerIndex_Count] = {
      nullptr,               Handler_Null,          ActorHandler_Default,     ActorHandler_Solid,
      ActorHandler_Hazard,   ActorHandler_NoCollide, ActorHandler_BoneFollower, ActorHandler_HurtOnTouch,
      ActorHandler_Projectile, ActorHandler_Script, nullptr,                  ActorHandler_ShinePickup,
      ActorHandler_LifePickup, ActorHandler_Remnant, nullptr,
  };
  for (u32 i = 0; i < HandlerIndex_Count; ++i)
    if (order[i]) gActorHandlerTable[i] = order[i];
}

i32 Actors_Snapshot(Blob* blob) {
  if (!blob) return 0;
  *blob = Blob{};
  u64 size = 0;
  for (i32 i = 0; i < gActorList.count; ++i)
    if (const ActorObject* o = LiveObject(i))
      size += u64(o->totalSize) + u64(LiveChannelCount(o)) * kAnimChannelRecord;
  if (size > kMaxSnapshotBytes) return 0;
  const u32 data = size ? Space_AllocUninit(u32(size), kSpaceBlob) : 0;
  u8* out = static_cast<u8*>(Space_Span(data, u32(size)));
  if (size && !out) return 0;
  u64 at = 0;
  u32 count = 0;
  for (i32 i = 0; i < gActorList.count; ++i) {
    const ActorObject* live = LiveObject(i);
    const u8* bytes = live ? static_cast<const u8*>(Space_Span(Space_AddrOf(live), live->totalSize)) : nullptr;
    if (!bytes || live->totalSize < sizeof(ActorObject)) continue;
    const u32 base = Space_AddrOf(live);
    u8* object = out + at;
    std::memcpy(object, bytes, live->totalSize);
    ActorObject copy;
    std::memcpy(&copy, object, sizeof copy);
    // Blocks that do not lie inside the object (never for a packed actor)
    // cannot be made relative and are stored empty.
    for (u32 b = 0; b < kBlockCount; ++b) {
      ActorBlock* block = BlockOf(&copy, b);
      const bool inside = block->size && block->addr >= base + sizeof(ActorObject) &&
                          u64(block->addr - base) + block->size <= live->totalSize;
      *block = inside ? ActorBlock{block->size, block->addr - base} : ActorBlock{};
    }
    std::memcpy(object, &copy, sizeof copy);
    if (copy.record.size >= sizeof(ActorRecord)) {
      EditStored<ActorRecord>(object + copy.record.addr, [&](ActorRecord& r) {
        const u32 index = HandlerIndexOf(&r);
        if (index == HandlerIndex_Script) {
          const VmSymbol* fn = VM_ExportAt(r.scriptFunction);
          r.scriptFunction = fn ? fn->nameHash : 0;
        } else {
          r.scriptFunction = 0;
        }
        r.handler = index;
        r.owner = Addr32<ActorObject>();
        const u64 keys = r.keys.count > 0 && r.keys.recordSize > 0 ? u64(r.keys.count) * u64(r.keys.recordSize) : 0;
        const bool keysInside = keys && r.keys.data.a >= base + sizeof(ActorObject) &&
                                u64(r.keys.data.a - base) + keys <= live->totalSize;
        if (keysInside) {
          r.keys.data = Addr32<u8>(r.keys.data.a - base);
          r.keys.capacity = r.keys.count;
        } else {
          r.keys = RecordArray{};
        }
      });
    }
    const i32 channels = LiveChannelCount(live);
    if (copy.anim.size >= sizeof(AnimState)) {
      EditStored<AnimState>(object + copy.anim.addr, [&](AnimState& s) {
        s.bones = Addr32<BoneState>();
        s.channels.data = Addr32<u8>();
        s.channels.count = channels;
        s.channels.capacity = channels;
        s.channels.recordSize = kAnimChannelRecord;
      });
    }
    at += live->totalSize;
    if (channels > 0 && copy.anim.size >= sizeof(AnimState)) {
      const AnimState* state = Actor_AnimStateOf(live);
      std::memcpy(out + at, RecordArray_Span(&state->channels, channels), u64(channels) * kAnimChannelRecord);
      // The entry and cursor words are live addresses: a restore points the
      // channels at their entries again and gives them fresh cursors.
      for (i32 c = 0; c < channels; ++c)
        EditStored<AniChannel>(out + at + u64(c) * kAnimChannelRecord, [](AniChannel& stored) {
          stored.entryRecord = 0;
          stored.cursorCount = 0;
          stored.cursors = 0;
        });
      at += u64(channels) * kAnimChannelRecord;
    }
    ++count;
  }
  if (at == 0) {
    Space_Free(data);
    return 1;
  }
  blob->count = count;
  blob->byteSize = u32(at);
  blob->data = Addr32<u8>(data);
  return 1;
}

i32 Actors_CheckSnapshot(const Blob* blob) {
  if (!blob) return 0;
  if (blob->byteSize == 0) return blob->count == 0;
  const u8* data = static_cast<const u8*>(Space_Span(blob->data.a, blob->byteSize));
  if (!data) return 0;
  u64 at = 0;
  for (u32 n = 0; n < blob->count; ++n) {
    StoredObject s;
    if (!CheckObject(data, blob->byteSize, at, &s)) return 0;
    at += s.size + u64(s.channels) * kAnimChannelRecord;
  }
  return at == blob->byteSize;
}

i32 Actors_Restore(const Blob* blob) {
  if (!Actors_CheckSnapshot(blob)) {
    Log_Add("Actor block of the snapshot is malformed: actors not restored");
    return 0;
  }
  for (i32 i = gActorList.count - 1; i >= 0; --i) Actor_Destroy(i);
  gMainActor = nullptr;
  gMainAdditional = nullptr;
  const u8* data = static_cast<const u8*>(Space_Span(blob->data.a, blob->byteSize));
  u64 at = 0;
  for (u32 n = 0; n < blob->count; ++n) {
    StoredObject s;
    CheckObject(data, blob->byteSize, at, &s);
    const u64 channelBytes = u64(s.channels) * kAnimChannelRecord;
    // The stored object is laid out afresh in a working copy, every block and
    // the keys on a boundary of their own: the blob stays as it is, so the
    // same snapshot can be restored again.
    ActorObject head;
    std::memcpy(&head, data + s.at, sizeof head);
    ActorRecord stored;
    std::memcpy(&stored, data + s.at + head.record.addr, sizeof stored);
    const u64 keyBytes = stored.keys.count > 0 ? u64(stored.keys.count) * u64(stored.keys.recordSize) : 0;
    u64 room = sizeof(ActorObject) + keyBytes + kBlockAlign + channelBytes;
    for (u32 b = 0; b < kBlockCount; ++b) room += BlockOf(&head, b)->size + kBlockAlign;
    at += s.size + channelBytes;
    const u32 work = room <= kMaxSnapshotBytes ? Space_Alloc(u32(room), kSpaceActor) : 0;
    u8* bytes = static_cast<u8*>(Space_Span(work, u32(room)));
    if (!bytes) continue;
    u64 place = sizeof(ActorObject);
    auto put = [&](u32 from, u64 size) {
      place = (place + kBlockAlign - 1) & ~u64(kBlockAlign - 1);
      std::memcpy(bytes + place, data + s.at + from, size);
      const u32 addr = work + u32(place);
      place += size;
      return addr;
    };
    for (u32 b = 0; b < kBlockCount; ++b) {
      ActorBlock* block = BlockOf(&head, b);
      *block = block->size ? ActorBlock{block->size, put(block->addr, block->size)} : ActorBlock{};
    }
    std::memcpy(bytes, &head, sizeof head);
    ActorObject* o = reinterpret_cast<ActorObject*>(bytes);
    ActorRecord* r = Space_Ptr<ActorRecord>(o->record.addr);
    if (keyBytes) {
      r->keys.data = Addr32<u8>(put(stored.keys.data.a, keyBytes));
      r->keys.capacity = r->keys.count;
    } else {
      r->keys = RecordArray{};
    }
    const u32 channelAt = channelBytes ? work + u32((place + kBlockAlign - 1) & ~u64(kBlockAlign - 1)) : 0;
    if (channelBytes) std::memcpy(Space_Span(channelAt, u32(channelBytes)), data + s.at + s.size, channelBytes);
    u32 index = r->handler;
    if (index >= HandlerIndex_Count || !gActorHandlerTable[index]) index = HandlerIndex_Null;
    const u32 hash = r->scriptFunction;
    r->scriptFunction = 0;
    if (index == HandlerIndex_Script && hash && VM_IsInitialized())
      if (const VmSymbol* fn = VM_FindFunctionByHash(hash)) r->scriptFunction = Space_AddrOf(fn);
    r->handler = index + 1;
    r->handlerBound = 1;
    if (AnimState* state = Actor_AnimStateOf(o)) {
      state->bones = Addr32<BoneState>();
      state->channels.data = Addr32<u8>(channelAt);
    }
    const i32 at32 = Actor_CloneFromOld(o);
    Space_Free(work);
    ActorRecord* live = Actor_RecordAt(at32);
    if (!live) continue;
    if (index == HandlerIndex_MainActorPair && !gMainAdditional) gMainAdditional = live;
  }
  gMainActor = Actor_RecordAt(0);  // index 0 is the heroine
  for (i32 i = 0; i < gActorList.count; ++i) Actor_Message(Actor_RecordAt(i), ActorMsg_Restored, 0, 0);
  return 1;
}
