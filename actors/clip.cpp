// Clip pool and the release of skinned data.
#include "actors/clip.h"

#include "actors/actor.h"
#include "actors/effect.h"
#include "actors/skeleton.h"
#include "render/mesh.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Stores animation clips as pool records that own their key and event blocks, and releases skinned
// data again. A clip is made by copying a ready record or by sorting a loaded track table by type;
// both ways leave nothing pointing into the source. Records are referred to by index, so releasing
// a cinematic's range clears them in place and shortens a pool only at its end. The pools must be
// set up before anything is added.
RecordArray gClipPool;
// One range per pool, from included and to excluded, naming what SkelAnim_ReleaseToMark gives
// back.
PoolMark gCinematicMarks[Mark_Count];

void SkelPools_Init() {
  RecordArray_Init(&gSkeletonPool, sizeof(Skeleton), 30, 10);
  RecordArray_Init(&gClipPool, sizeof(AnimClip), 30, 10);
}

AnimClip* Clip_Get(i32 clip) { return RecordArray_Get<AnimClip>(&gClipPool, clip); }

namespace {

// Appends a zeroed record that the builders then fill in place. If the pool cannot take it,
// Clip_Get finds nothing and they answer -1.
i32 ReserveClip() {
  const AnimClip empty{};
  return RecordArray_Append(&gClipPool, &empty);
}

// A track copy owns its block; a kind without tracks holds no pointer, so
// nothing can reach into the file image that is freed after loading.
void CopyTracks(ClipTracks* tracks, u32 keySize) {
  tracks->tracks = tracks->count ? Array_DeepCopy(tracks->tracks, tracks->count, keySize) : 0;
}

// A block is freed only when its count is not zero, so code that drops a block must also clear the
// count.
void FreeClipBlocks(AnimClip* clip) {
  for (ClipTracks* t : {&clip->position, &clip->rotation, &clip->parent})
    if (t->count) Space_Free(t->tracks);
  if (clip->eventCount) Space_Free(clip->events);
}

}  // namespace

i32 Clip_AddCopy(const ClipRecord* record, const f32* box) {
  if (!record) return -1;
  const i32 index = ReserveClip();
  AnimClip* clip = Clip_Get(index);
  if (!clip) return -1;
  *static_cast<ClipHead*>(clip) = *record;
  if (box) std::memcpy(clip->box, box, sizeof clip->box);
  // Until these calls the track pointers are still the caller's; each is replaced by a block of
  // the clip's own.
  CopyTracks(&clip->position, kPositionKey);
  CopyTracks(&clip->rotation, kRotationKey);
  CopyTracks(&clip->parent, kParentKey);
  // The borrowed address is taken out at once, so the clip never keeps it when the copy fails.
  const u32 from = clip->events;
  clip->events = 0;
  if (clip->eventCount) {
    const void* src = Space_SpanN(from, clip->eventCount, sizeof(ClipEvent));
    const u32 block = src ? Space_AllocArray(clip->eventCount, sizeof(ClipEvent), kSpaceClip) : 0;
    if (block) std::memcpy(Space_Span(block, clip->eventCount * sizeof(ClipEvent)), src,
                           clip->eventCount * sizeof(ClipEvent));
    clip->events = block;
    if (!block) clip->eventCount = 0;
  }
  return index;
}

// Works in two passes over the tracks: the first counts tracks and keys per type, the second fills
// one block per type. Tracks of other types are skipped. A block that cannot be allocated costs
// the clip that part only, and the index is still returned.
i32 Clip_Build(const ClipSource* source) {
  if (!source) return -1;
  const i32 index = ReserveClip();
  AnimClip* clip = Clip_Get(index);
  if (!clip) return -1;
  std::memcpy(clip->name, source->name, sizeof clip->name);
  clip->name[15] = 0;
  clip->fps = source->fps;
  clip->frameCount = source->frameCount;

  // The source's tables are read by copy: a track file may place them at any
  // offset.
  std::vector<TypedTrack> typed;
  const void* table = source->trackCount ? Space_SpanN(source->tracks, source->trackCount, sizeof(TypedTrack)) : nullptr;
  if (table) {
    typed.resize(source->trackCount);
    std::memcpy(typed.data(), table, typed.size() * sizeof(TypedTrack));
  }
  const u32 trackCount = u32(typed.size());
  struct Kind {
    u32 type, keySize;
    ClipTracks* out;
    u64 keys;
    u32 next;      // next free header
    u64 nextKey;   // byte offset of the next free key position
  } kinds[3] = {{TrackType_Position, kPositionKey, &clip->position, 0, 0, 0},
                {TrackType_Rotation, kRotationKey, &clip->rotation, 0, 0, 0},
                {TrackType_Parent, kParentKey, &clip->parent, 0, 0, 0}};
  auto kindOf = [&kinds](u32 type) -> Kind* {
    for (Kind& k : kinds)
      if (k.type == type) return &k;
    return nullptr;
  };
  for (u32 t = 0; t < trackCount; ++t)
    if (Kind* k = kindOf(typed[t].type)) {
      // The second pass repeats this test, so both passes pick the same tracks and the sizes
      // match.
      if (!Space_SpanN(typed[t].keys, typed[t].keyCount, k->keySize)) continue;  // keys outside the image
      ++k->out->count;
      k->keys += typed[t].keyCount;
    }
  for (Kind& k : kinds) {
    if (!k.out->count) continue;
    // Track headers come first, then the keys of all tracks of the type. With two position tracks
    // of 3 and 5 keys, the first keys start behind two headers and the second keys 3 *
    // kPositionKey bytes later.
    const u64 bytes = u64(k.out->count) * sizeof(ClipTrack) + k.keys * k.keySize;
    k.out->tracks = bytes <= 0xFFFFFFF0ull ? Space_Alloc(u32(bytes), kSpaceClip) : 0;
    if (!k.out->tracks) k.out->count = 0;
    k.nextKey = u64(k.out->count) * sizeof(ClipTrack);
  }
  for (u32 t = 0; t < trackCount; ++t) {
    Kind* k = kindOf(typed[t].type);
    if (!k || !k->out->tracks || k->next >= k->out->count) continue;
    const void* keys = Space_SpanN(typed[t].keys, typed[t].keyCount, k->keySize);
    if (!keys) continue;
    ClipTrack* header = Space_Array<ClipTrack>(k->out->tracks, k->out->count) + k->next++;
    const u64 bytes = u64(typed[t].keyCount) * k->keySize;
    *header = {typed[t].priority, typed[t].keyCount, typed[t].bone, k->out->tracks + u32(k->nextKey)};
    // A track without keys still gets its header, only the copy is left out.
    if (bytes) std::memcpy(Space_Span(header->keys, u32(bytes)), keys, bytes);
    k->nextKey += bytes;
  }

  // Events and their data are one block; data pointers move with it.
  const u8* events = static_cast<const u8*>(Space_SpanN(source->events, source->eventCount, sizeof(ClipEvent)));
  if (events) {
    // The block is sized as the records plus all data sizes, and that many bytes are copied from
    // the first record on.
    u64 size = u64(source->eventCount) * sizeof(ClipEvent);
    for (u32 e = 0; e < source->eventCount; ++e) {
      ClipEvent event;
      std::memcpy(&event, events + u64(e) * sizeof event, sizeof event);
      size += event.dataSize;
    }
    const void* src = size <= 0xFFFFFFF0ull ? Space_Span(source->events, u32(size)) : nullptr;
    const u32 block = src && size ? Space_AllocUninit(u32(size), kSpaceClip) : 0;
    if (block) {
      std::memcpy(Space_Span(block, u32(size)), src, size);
      ClipEvent* copy = Space_Array<ClipEvent>(block, source->eventCount);
      for (u32 e = 0; e < source->eventCount; ++e) {
        if (!copy[e].dataSize) continue;
        // Moves the pointer by its offset: with records at 1000 and data at 1100, a block at 5000
        // gives 5100. The comparison with the start is needed as well, because data at 990 makes
        // the offset wrap, and adding 20 bytes would wrap it back to 10 and pass the size test.
        const u64 at = u64(copy[e].value) - source->events;
        // Data outside the source block has nothing to point at in the copy.
        copy[e].value = copy[e].value >= source->events && at + copy[e].dataSize <= size ? block + u32(at) : 0;
        // Keeps size and pointer in step, so an event without data does not claim any.
        if (!copy[e].value) copy[e].dataSize = 0;
      }
      clip->eventCount = source->eventCount;
      clip->events = block;
    }
  }
  return index;
}

// Answers the new entry's index: with three entries present, the fourth is written at index 3 and
// the count becomes 4.
i32 Group_AddAnimEntry(i32 group, const SkinAnimEntry* entry) {
  GroupRecord* g = RecordArray_Get<GroupRecord>(&gGroupPool, group);
  if (!g || !entry) return -1;
  // A group that already holds entries of another kind is refused; an empty one is turned into
  // kind 1.
  if (g->entries && g->entryCount && g->kind != 1) return -1;
  const u64 bytes = (u64(g->entries ? g->entryCount : 0) + 1) * kAnimEntryRecord;
  if (bytes > 0xFFFFFFF0ull) return -1;
  // The group is changed only after this succeeds, so a failure leaves its old entries in place.
  // The address may differ afterwards, so pointers to entries must not be kept across the call.
  const u32 block = Space_Realloc(g->entries, u32(bytes));
  if (!block) return -1;
  if (!g->entries) g->entryCount = 0;
  g->entries = block;
  g->kind = 1;
  std::memcpy(Space_Span(block + g->entryCount * kAnimEntryRecord, kAnimEntryRecord), entry, kAnimEntryRecord);
  return i32(g->entryCount++);
}

namespace {

// Zeroes the record after freeing, so a slot that stays in the pool no longer holds the freed
// address.
void FreeSkeleton(Skeleton* s) {
  Space_Free(s->bones.a);
  *s = {};
}

void FreeGroup(GroupRecord* g) {
  Group_FreeAnims(g);
  *g = {};
}

void FreeClip(AnimClip* c) {
  FreeClipBlocks(c);
  *c = {};
}

// Releases records from..to-1 of a pool; the pool only shortens when the
// range is its tail, so indices of what was loaded later stay valid.
template <typename T, typename F>
void ReleaseRange(RecordArray* pool, const PoolMark& mark, F release) {
  for (i32 i = std::max(mark.from, 0); i < mark.to; ++i)
    if (T* r = RecordArray_Get<T>(pool, i)) release(r);
  // For a mark of 10 to 14, a pool of 14 records shrinks to 10. With 16 records the count stays,
  // 10 to 13 are left zeroed, and 14 and 15 keep their indices.
  if (mark.from >= 0 && mark.from <= mark.to && pool->count == mark.to) pool->count = mark.from;
}

}  // namespace

// Meshes are handled by hand because their list holds addresses, not records. Skeletons, groups
// and clips follow through ReleaseRange, then the effect data by its own three marks.
void SkelAnim_ReleaseToMark() {
  const PoolMark& meshes = gCinematicMarks[Mark_Meshes];
  const bool tail = gMeshList.count == meshes.to;
  for (i32 i = std::max(meshes.from, 0); i < meshes.to && i < gMeshList.count; ++i) {
    Mesh_Free(Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, i)));
    // The list may keep its length, so the freed mesh's address is cleared from its slot.
    if (u32* slot = gMeshList.data.at(u32(i))) *slot = 0;
  }
  // Groups loaded meanwhile index the meshes behind the range: only a
  // released tail closes up.
  if (tail && meshes.from >= 0 && meshes.from <= meshes.to) gMeshList.count = meshes.from;
  ReleaseRange<Skeleton>(&gSkeletonPool, gCinematicMarks[Mark_Skeletons], FreeSkeleton);
  ReleaseRange<GroupRecord>(&gGroupPool, gCinematicMarks[Mark_Groups], FreeGroup);
  ReleaseRange<AnimClip>(&gClipPool, gCinematicMarks[Mark_Clips], FreeClip);
  const PoolMark &t = gCinematicMarks[Mark_EffectTemplates], &n = gCinematicMarks[Mark_EffectPaths],
                 &d = gCinematicMarks[Mark_Emitters];
  Effects_ReleaseToMarks(t.from, t.to, n.from, n.to, d.from, d.to);
}

// Empties the three pools whatever the marks say, which makes every index handed out before
// invalid. The mesh list is not touched here.
void SkelAnim_FreeAll() {
  for (i32 i = 0; i < gSkeletonPool.count; ++i)
    if (Skeleton* s = RecordArray_Get<Skeleton>(&gSkeletonPool, i)) FreeSkeleton(s);
  gSkeletonPool.count = 0;
  for (i32 i = 0; i < gGroupPool.count; ++i) Group_FreeAnims(RecordArray_Get<GroupRecord>(&gGroupPool, i));
  gGroupPool.count = 0;
  for (i32 i = 0; i < gClipPool.count; ++i)
    if (AnimClip* c = Clip_Get(i)) FreeClip(c);
  gClipPool.count = 0;
}
