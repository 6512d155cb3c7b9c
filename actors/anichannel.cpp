// Animation channels: play requests, the per-frame advance, key evaluation
// into the bone states and the bone matrices.
#include "actors/anichannel.h"

#include "actors/group.h"
#include "actors/skelmath.h"
#include "actors/skeleton.h"
#include "core/frametime.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

AniPlayParams gAniPlayParams;
// Receives the events passed during an update. Actors_Draw sets it before each AniCh_Update; while
// it is null, no events are collected.
ActorRecord* gAnimEventActor = nullptr;

namespace {

// A key holds two values: in is reached when coming from the key before, out is where the way to
// the next key starts. Where they differ, the track jumps at the key.
struct PositionKey {
  f32 time;
  Vec3 in, out;
};
static_assert(sizeof(PositionKey) == kPositionKey);
struct RotationKey {
  f32 time;
  f32 in[4], out[4];
};
static_assert(sizeof(RotationKey) == kRotationKey);
struct ParentKey {
  f32 time;
  u32 parent;
};
static_assert(sizeof(ParentKey) == kParentKey);

// Groups without entries are refused too, so a group returned here has an entry 0.
const GroupRecord* SkinnedGroup(i32 group) {
  const GroupRecord* g = Group_At(group);
  return g && g->kind == GroupKind_Skinned && g->entryCount ? g : nullptr;
}

const SkinAnimEntry* SkinEntry(const GroupRecord* g, i32 entry) {
  if (!g || entry < 0 || u32(entry) >= g->entryCount) return nullptr;
  const SkinAnimEntry* entries = Space_Array<SkinAnimEntry>(g->entries, g->entryCount);
  return entries ? entries + entry : nullptr;
}

// The channel's entry, looked up by index in the state's group.
const SkinAnimEntry* ChannelEntry(const AnimState* state, const AniChannel* c) {
  return SkinEntry(SkinnedGroup(state->group), c->entry);
}

void FreeCursors(AniChannel* c) {
  // The block is freed only if it still is a cursor block, because the word could hold something
  // else. Clearing both words afterwards keeps a second call from freeing it again.
  if (c->cursors && Space_ValidKind(c->cursors, 1, kSpaceKeyCursors)) Space_Free(c->cursors);
  c->cursors = 0;
  c->cursorCount = 0;
}

// The channel's cursors when they fit the clip; otherwise fresh ones.
KeyCursor* CursorsFor(AniChannel* c, const AnimClip* clip) {
  // The count is what ties cursors to a clip. On failure the channel is left with no block and a
  // count of 0, so the next call tries again.
  const u32 n = AniCh_CursorCount(clip);
  if (n == 0) {
    FreeCursors(c);
    return nullptr;
  }
  if (c->cursorCount == n && Space_ValidKind(c->cursors, n * sizeof(KeyCursor), kSpaceKeyCursors))
    return Space_Ptr<KeyCursor>(c->cursors);
  FreeCursors(c);
  const u32 block = Space_AllocArray(n, sizeof(KeyCursor), kSpaceKeyCursors);
  KeyCursor* cursors = Space_Array<KeyCursor>(block, n);
  if (!cursors) return nullptr;
  c->cursors = block;
  c->cursorCount = n;
  AniCh_ResetCursors(cursors, n, clip);
  return cursors;
}

// New cursors for a channel whose words are copies that it does not own.
void FreshCursors(AniChannel* c, const AnimClip* clip) {
  // The words are cleared without freeing. Otherwise CursorsFor could find a fitting count and
  // share the original's block, or free it while the original still uses it.
  c->cursors = 0;
  c->cursorCount = 0;
  CursorsFor(c, clip);
}

// Needed whenever a channel's time goes back, because Seek and the event loop only move forward.
void ResetChannelCursors(AniChannel* c, const AnimClip* clip) {
  if (KeyCursor* cursors = CursorsFor(c, clip)) AniCh_ResetCursors(cursors, c->cursorCount, clip);
}

void RemoveAllChannels(AnimState* state) {
  for (i32 i = AniCh_ChannelCount(state) - 1; i >= 0; --i) AniCh_Remove(state, i);
}

// The state's words are script-writable: its channel array and bones are
// used only while they are the blocks the engine gave this state.
bool ChannelsOwned(const AnimState* state) {
  return state->channels.recordSize == i32(kAnimChannelRecord) && RecordArray_Owns(&state->channels);
}
bool BonesOwned(const AnimState* state) { return Space_Owns(&state->bones, state->bones.a, kSpaceBoneStates); }

// Lets go of the channel array, freeing it only when it is the state's own.
void DropChannels(AnimState* state) {
  if (RecordArray_Owns(&state->channels)) RecordArray_Free(&state->channels);
  state->channels = RecordArray{};
}

void FreeBones(AnimState* state) {
  if (BonesOwned(state)) Space_Free(state->bones.a);
  state->bones = Addr32<BoneState>();
  state->boneCount = 0;
}

// The tracks of one kind with their block, so that every track's keys can be
// checked to lie inside it without a lookup per track.
struct TrackSet {
  const ClipTrack* tracks = nullptr;
  u32 count = 0;
  u32 blockStart = 0, blockEnd = 0;
};

// Anything unusable gives an empty set with a count of 0. Callers then skip the tracks but still
// step over their cursors.
TrackSet Tracks(const ClipTracks& kind) {
  TrackSet set;
  SpaceBlockInfo info;
  if (!kind.count || !kind.tracks || !Space_Lookup(kind.tracks, &info)) return set;
  set.tracks = Space_Array<ClipTrack>(kind.tracks, kind.count);
  if (!set.tracks) return set;
  set.count = kind.count;
  set.blockStart = info.addr;
  set.blockEnd = info.addr + info.size;
  return set;
}

template <typename Key>
const Key* TrackKeys(const TrackSet& set, const ClipTrack& t) {
  if (t.keyCount == 0 || t.keys < set.blockStart) return nullptr;
  // Computed in 64 bits, since a large key count could wrap a 32-bit end around to a value that
  // passes the check.
  const u64 end = u64(t.keys) + u64(t.keyCount) * sizeof(Key);
  if (end > set.blockEnd) return nullptr;
  return Space_Ptr<Key>(t.keys);
}

// Moves the cursor forward to the last key at or before frame f; answers the
// cursor key and sets next to the key after it (null when none) and before
// when the cursor key still lies after f.
template <typename Key>
const Key* Seek(const Key* keys, u32 n, KeyCursor* cursor, f32 f, const Key** next, bool* before) {
  // Needs n above 0, which TrackKeys ensures. With keys at 0, 10 and 20 and f at 12, a cursor at 0
  // moves to 1, next is the key at 20 and one key remains. A stored position past the end is
  // pulled back to the last key.
  u32 k = cursor->current < n ? cursor->current : n - 1;
  *before = !(keys[k].time <= f);
  if (!*before)
    while (k + 1 < n && keys[k + 1].time <= f) ++k;
  cursor->current = k;
  cursor->remaining = i32(n - 1 - k);
  *next = k + 1 < n ? keys + k + 1 : nullptr;
  return keys + k;
}

// Bone writes follow the track priorities: a bone written this frame by a
// more important track keeps that write.
BoneState* Claim(BoneState* bones, i32 boneCount, const ClipTrack& t) {
  if (t.bone >= u32(boneCount)) return nullptr;
  BoneState* b = bones + t.bone;
  // Equal priorities may both write, which is what lets two channels blend on one bone. With 5 on
  // the bone, a track of 3 is refused while 5 or 7 writes. Skel_BuildBoneMatrices sets the bones
  // back to 0 for the next frame.
  if (b->priority > t.priority) return nullptr;
  b->priority = t.priority;
  return b;
}

// Events passed during one update, sent once the whole state is posed: a
// handler may play or stop channels of this very state.
struct PendingEvent {
  u32 record;
  i32 entry;
};
// Shared by nested updates: each one notes the size at its start and later sends and removes only
// what lies behind it.
std::vector<PendingEvent> gPendingEvents;
// Above 0 only while AniCh_Update evaluates its channels. It tells AniCh_Evaluate to leave its
// events to that update.
i32 gUpdateDepth = 0;

void SendPendingEvents(size_t from) {
  ActorRecord* actor = gAnimEventActor;
  if (!actor) {
    gPendingEvents.resize(from);
    return;
  }
  // Sending may nest another update (a handler drawing another actor).
  std::vector<PendingEvent> events(gPendingEvents.begin() + ptrdiff_t(from), gPendingEvents.end());
  // The queue is cut back before the first message, so a nested update starts from a clean end and
  // cannot send these events again.
  gPendingEvents.resize(from);
  for (const PendingEvent& e : events) Actor_Message(actor, ActorMsg_AnimEvent, e.record, u32(e.entry));
}

// Poses the bones from one channel at its current time. The cursors lie in a fixed order: one for
// events if the clip has any, then one per position, rotation and parent track. AniCh_ResetCursors
// uses the same order, and a skipped track still takes up its cursor; otherwise later tracks would
// read those of their neighbours.
void EvaluateChannel(AnimState* state, AniChannel* c) {
  const AnimClip* clip = Clip_Get(c->clip);
  i32 boneCount = 0;
  BoneState* bones = AniCh_Bones(state, &boneCount);
  if (!clip || !bones) return;
  KeyCursor* cursors = CursorsFor(c, clip);
  if (!cursors) return;
  const u32 cursorCount = c->cursorCount;
  // Key times are in frames, not in time units: 30 fps at time 0.5 is frame 15.
  const f32 f = c->fps * c->time;
  const f32 w = c->weight;
  u32 at = 0;
  if (clip->eventCount) {
    KeyCursor& cur = cursors[at++];
    const ClipEvent* events = Space_Array<ClipEvent>(clip->events, clip->eventCount);
    if (events && gAnimEventActor) {
      // Here current is the next event to send, not one already reached. A long frame can pass
      // several, and they are queued in clip order.
      while (cur.remaining > 0 && cur.current < clip->eventCount && events[cur.current].time <= f) {
        gPendingEvents.push_back({clip->events + cur.current * u32(sizeof(ClipEvent)), c->entry});
        ++cur.current;
        --cur.remaining;
      }
    }
  }
  const TrackSet positions = Tracks(clip->position);
  for (u32 i = 0; i < clip->position.count && at < cursorCount; ++i, ++at) {
    if (i >= positions.count) continue;
    const ClipTrack& t = positions.tracks[i];
    const PositionKey* keys = TrackKeys<PositionKey>(positions, t);
    BoneState* b = keys ? Claim(bones, boneCount, t) : nullptr;
    if (!b) continue;
    const PositionKey* next;
    bool before;
    const PositionKey* k = Seek(keys, t.keyCount, &cursors[at], f, &next, &before);
    Vec3 v;
    if (before) {
      v = k->in;
    } else if (!next) {
      v = k->out;
    } else {
      // Seek leaves f at or after this key and before the next, so the divisor is above 0. Keys at
      // 10 and 20 with f at 15 give 0.5.
      const f32 s = (f - k->time) / (next->time - k->time);
      v = {k->out.x + (next->in.x - k->out.x) * s, k->out.y + (next->in.y - k->out.y) * s,
           k->out.z + (next->in.z - k->out.z) * s};
    }
    // A partial weight mixes with what the bone holds now: the value of a channel evaluated
    // earlier in this update, or else the one left from the last frame.
    if (w == 1.0f)
      b->position = v;
    else
      b->position = {(1.0f - w) * b->position.x + w * v.x, (1.0f - w) * b->position.y + w * v.y,
                     (1.0f - w) * b->position.z + w * v.z};
  }
  const TrackSet rotations = Tracks(clip->rotation);
  for (u32 i = 0; i < clip->rotation.count && at < cursorCount; ++i, ++at) {
    if (i >= rotations.count) continue;
    const ClipTrack& t = rotations.tracks[i];
    const RotationKey* keys = TrackKeys<RotationKey>(rotations, t);
    BoneState* b = keys ? Claim(bones, boneCount, t) : nullptr;
    if (!b) continue;
    const RotationKey* next;
    bool before;
    const RotationKey* k = Seek(keys, t.keyCount, &cursors[at], f, &next, &before);
    f32 q[4];
    if (before)
      Quat_Copy(q, k->in);
    else if (!next)
      Quat_Copy(q, k->out);
    else
      Quat_Slerp(k->out, next->in, (f - k->time) / (next->time - k->time), q);
    if (w == 1.0f)
      Quat_Copy(b->rotation, q);
    else
      Quat_Slerp(b->rotation, q, w, b->rotation);
  }
  const TrackSet parents = Tracks(clip->parent);
  for (u32 i = 0; i < clip->parent.count && at < cursorCount; ++i, ++at) {
    if (i >= parents.count) continue;
    const ClipTrack& t = parents.tracks[i];
    const ParentKey* keys = TrackKeys<ParentKey>(parents, t);
    BoneState* b = keys ? Claim(bones, boneCount, t) : nullptr;
    if (!b) continue;
    const ParentKey* next;
    bool before;
    const ParentKey* k = Seek(keys, t.keyCount, &cursors[at], f, &next, &before);
    // Parents switch at the key and are not blended, whatever the weight. An index outside the
    // skeleton detaches the bone.
    b->parent = k->parent < u32(boneCount) ? i32(k->parent) : -1;
  }
}

// One pass of the channel advance; false when the channel is to go.
bool Advance(const AnimState* state, AniChannel* c) {
  // The time limit is tested before the frozen flag, so a frozen channel can still run out and be
  // removed.
  if (c->flags & AniFlag_Timed) {
    c->msLeft -= i32(G_TickPast);
    if (c->msLeft < 0) return false;
  }
  if (c->flags & AniFlag_Frozen) {
    // AniCh_Update lowers the priority of each channel it evaluates, so it must be computed anew
    // even though a frozen channel's time and weight stand still.
    c->priority = c->weight * 10.0f - f32(c->layer);
    return true;
  }
  const SkinAnimEntry* e = ChannelEntry(state, c);
  if (!e) return false;
  c->time += G_TimePast;
  if (c->flags & AniFlag_BlendIn) {
    // Here blend is a length: with 0.2, a channel at time 0.05 has weight 0.25. A length of 0
    // gives full weight at once.
    if (!(c->blend > 0.0f) || c->time > c->blend) {
      c->weight = 1.0f;
      c->flags &= ~AniFlag_BlendIn;
    } else {
      c->weight = c->time / c->blend;
    }
  }
  const f32 duration = e->duration;
  if (c->time >= duration || !std::isfinite(c->time)) {
    if (e->flags & AnimEntryFlag_Loops) {
      // Wrap into (0, duration]: an entry of no length (or a time from a
      // snapshot that is not a number) restarts at 0 rather than looping
      // for ever.
      if (!(duration > 0.0f) || !std::isfinite(c->time))
        c->time = 0.0f;
      else if (c->time > duration) {
        // With a duration of 2, time 5 becomes 1, while time 4 becomes 2 and not 0, so an exact
        // multiple shows the end of the loop.
        c->time = std::fmod(c->time, duration);
        if (c->time == 0.0f) c->time = duration;
      }
      if (const AnimClip* clip = Clip_Get(c->clip)) ResetChannelCursors(c, clip);
    } else if (c->flags & AniFlag_Hold) {
      // The channel is put back to the end on every pass, so it keeps the last pose until
      // something removes it.
      c->time = duration;
    } else {
      return false;
    }
  }
  if (c->flags & AniFlag_BlendOut) {
    // Here blend is a rate, not a length: with 4, a step of 0.05 takes 0.2 off the weight. The
    // channel goes once the weight falls below 0.
    c->weight -= G_TimePast * c->blend;
    if (c->weight < 0.0f) return false;
  }
  // Full weight on layer 0 gives 10, half weight on layer 1 gives 4. AniCh_Update takes the higher
  // one first, so the second is mixed over it.
  c->priority = c->weight * 10.0f - f32(c->layer);
  return true;
}

// Appends a channel of the entry; its index or -1.
i32 AppendChannel(AnimState* state, i32 entry, const SkinAnimEntry* e, const AniChannel& init) {
  AniChannel c = init;
  c.entry = entry;
  c.entryRecord = Space_AddrOf(e);
  c.clip = e->clip;
  c.time = 0.0f;
  c.fps = e->fps;
  c.cursorCount = 0;
  c.cursors = 0;
  const i32 at = ChannelsOwned(state) ? RecordArray_Append(&state->channels, &c) : -1;
  AniChannel* added = AniCh_Channel(state, at);
  if (!added) return -1;
  // Cursors are made for the record in the array and not for the local copy, so that the stored
  // channel holds their block.
  if (const AnimClip* clip = Clip_Get(added->clip)) CursorsFor(added, clip);
  return at;
}

bool PlaysEntry(AnimState* state, i32 entry) {
  for (i32 i = 0; i < AniCh_ChannelCount(state); ++i)
    if (const AniChannel* c = AniCh_Channel(state, i); c && c->entry == entry) return true;
  return false;
}

}  // namespace

// The count is 0 whenever the result is null, so callers can loop over it without a further test.
BoneState* AniCh_Bones(const AnimState* state, i32* count) {
  if (count) *count = 0;
  if (!state || state->boneCount <= 0 || !BonesOwned(state)) return nullptr;
  BoneState* bones = Space_Array<BoneState>(state->bones.a, u32(state->boneCount));
  if (bones && count) *count = state->boneCount;
  return bones;
}

i32 AniCh_ChannelCount(const AnimState* state) {
  if (!state || state->channels.count <= 0 || !ChannelsOwned(state)) return 0;
  return state->channels.count;
}

AniChannel* AniCh_Channel(AnimState* state, i32 index) {
  if (!state || !ChannelsOwned(state)) return nullptr;
  return RecordArray_Get<AniChannel>(&state->channels, index);
}

// The matrices carry the actor's rotation but not its position, so the point is an offset from the
// actor. It is as recent as the last Skel_BuildBoneMatrices.
bool AniCh_BonePoint(const AnimState* state, i32 bone, Vec3* out) {
  i32 count;
  const BoneState* bones = AniCh_Bones(state, &count);
  if (!bones || bone < 0 || bone >= count) return false;
  *out = bones[bone].matrix.t;
  return true;
}

void AniCh_Remove(AnimState* state, i32 index) {
  AniChannel* c = AniCh_Channel(state, index);
  if (!c) return;
  // The cursors are a block of their own and must go first: once the record is removed, their
  // address is lost.
  FreeCursors(c);
  RecordArray_RemoveAt(&state->channels, index);
}

u32 AniCh_CursorCount(const AnimClip* clip) {
  if (!clip) return 0;
  // Summed in 64 bits so that large track counts cannot wrap into a small number. A total above
  // the limit counts as no cursors, and the clip is then not evaluated.
  const u64 n = u64(clip->eventCount ? 1 : 0) + clip->position.count + clip->rotation.count + clip->parent.count;
  return n > 0x1000000 ? 0 : u32(n);
}

const AnimClip* AniCh_ResetCursors(KeyCursor* cursors, u32 count, const AnimClip* clip) {
  if (!cursors || !clip) return clip;
  u32 at = 0;
  // All events are still to be sent, so remaining is the full count. A track already stands on its
  // first key and has one less ahead: 3 keys give 2.
  if (clip->eventCount && at < count) cursors[at++] = {i32(clip->eventCount), 0};
  const TrackSet sets[3] = {Tracks(clip->position), Tracks(clip->rotation), Tracks(clip->parent)};
  const u32 counts[3] = {clip->position.count, clip->rotation.count, clip->parent.count};
  for (u32 k = 0; k < 3; ++k)
    for (u32 i = 0; i < counts[k] && at < count; ++i, ++at) {
      const u32 keys = i < sets[k].count ? sets[k].tracks[i].keyCount : 0;
      cursors[at] = {keys ? i32(keys - 1) : 0, 0};
    }
  return clip;
}

// For a state whose words were copied to a new place. Blocks are tied to the address of the field
// that holds them, so each is handed to the copy's field while the old state still owns it.
// Afterwards the old state no longer passes the ownership checks and cannot free them.
void AniCh_Adopt(AnimState* to, const AnimState* from) {
  if (!to || !from) return;
  if (from->channels.data && RecordArray_Owns(&from->channels) && to->channels.data == from->channels.data)
    Space_SetOwner(to->channels.data.a, &to->channels);
  if (BonesOwned(from) && to->bones == from->bones) Space_SetOwner(to->bones.a, &to->bones);
}

void AniCh_Clear(AnimState* state) {
  if (!state) return;
  // Cursors are freed before the channel array, because the array holds the only record of their
  // addresses.
  for (i32 i = 0; i < AniCh_ChannelCount(state); ++i)
    if (AniChannel* c = AniCh_Channel(state, i)) FreeCursors(c);
  DropChannels(state);
  FreeBones(state);
  state->group = state->skeleton = -1;
}

void AniCh_BindModel(AnimState* state, i32 group) {
  if (!state) return;
  const GroupRecord* g = SkinnedGroup(group);
  const SkinAnimEntry* first = SkinEntry(g, 0);
  if (!first) return;
  u32 boneCount = 0;
  const SkelBone* skel = Skeleton_Bones(first->skeleton, &boneCount);
  if (!skel) return;
  // The same group, or another with the same skeleton, leaves the state untouched: channels keep
  // playing and state->group keeps its value.
  if (state->group == group || state->skeleton == first->skeleton) return;
  RemoveAllChannels(state);
  if (!ChannelsOwned(state)) {
    DropChannels(state);
    RecordArray_Init(&state->channels, kAnimChannelRecord, 2, 1);
  }
  FreeBones(state);
  state->group = group;
  state->skeleton = first->skeleton;
  state->word32 = state->word40 = 0;
  const u32 block = Space_AllocArray(boneCount, sizeof(BoneState), kSpaceBoneStates);
  BoneState* bones = Space_Array<BoneState>(block, boneCount);
  // If the allocation fails, the state stays bound with a bone count of 0. AniCh_Bones then
  // answers null and nothing is posed.
  if (!bones) return;
  for (u32 i = 0; i < boneCount; ++i) {
    // Bones start in the skeleton's own pose, which a bone keeps as long as no track writes to it.
    bones[i].position = {skel[i].position[0], skel[i].position[1], skel[i].position[2]};
    Quat_Copy(bones[i].rotation, skel[i].rotation);
    bones[i].priority = 0;
    bones[i].parent = skel[i].parent;
  }
  state->bones = Addr32<BoneState>(block);
  state->boneCount = i32(boneCount);
  // Without an owner the block would fail BonesOwned, and the state would have no usable bones.
  Space_SetOwner(block, &state->bones);
}

// Replaces everything that plays with one channel at full weight. Answers 1 only when a channel
// was started: an entry that already plays gives 0 and leaves both the channels and the box alone.
u32 AniCh_Set(AnimState* state, i32 entry, Box* box) {
  if (!state || PlaysEntry(state, entry)) return 0;
  const SkinAnimEntry* e = SkinEntry(SkinnedGroup(state->group), entry);
  if (!e) return 0;
  if (const AnimClip* clip = Clip_Get(e->clip); clip && box)
    std::memcpy(box, clip->box, sizeof(Box));
  RemoveAllChannels(state);
  AniChannel init{};
  init.weight = 1.0f;
  return AppendChannel(state, entry, e, init) >= 0 ? 1 : 0;
}

void AniCh_Play(AnimState* state, const AniPlayParams* request) {
  if (!state || !request) return;
  const AniPlayParams r = *request;
  for (i32 i = 0; i < AniCh_ChannelCount(state); ++i) {
    AniChannel* c = AniCh_Channel(state, i);
    if (!c) break;
    if (c->entry == r.entry) {
      // A restart is taken only after the blend time has passed, so a request repeated every frame
      // does not hold the channel at its start. With a blend of 0.2 it is ignored at time 0.1 and
      // taken at 0.5.
      if ((r.flags & AniFlag_Restart) && c->time > r.blend) {
        c->time = 0.0f;
        if (const AnimClip* clip = Clip_Get(c->clip)) ResetChannelCursors(c, clip);
      }
      return;
    }
    if (r.flags & AniFlag_FreezeOthers) c->flags |= AniFlag_Frozen;
    if (r.flags & AniFlag_OthersTimed) {
      c->flags |= AniFlag_Timed;
      c->msLeft = r.ms;
    }
  }
  const SkinAnimEntry* e = SkinEntry(SkinnedGroup(state->group), r.entry);
  if (!e) return;
  // A layer holds one channel at a time. This comes after the entry is found, so a request for a
  // missing entry does not stop what plays there.
  AniCh_StopLayer(state, r.layer);
  AniChannel init{};
  init.layer = r.layer;
  init.flags = r.flags;
  init.blend = r.blend;
  init.arg = r.arg;
  // A channel that blends in starts at 0 and Advance raises its weight; without a blend it counts
  // in full from its first frame.
  init.weight = (r.flags & AniFlag_BlendIn) && r.blend > 0.0f ? 0.0f : 1.0f;
  AppendChannel(state, r.entry, e, init);
}

void AniCh_StopLayer(AnimState* state, i32 layer) {
  // Runs backward because a removal moves the later records down by one.
  for (i32 i = AniCh_ChannelCount(state) - 1; i >= 0; --i)
    if (const AniChannel* c = AniCh_Channel(state, i); c && c->layer == layer) AniCh_Remove(state, i);
}

// Works in three steps: advance all channels and drop those that ended, evaluate the rest from the
// highest priority down, then send the events. Bone matrices are not built here;
// Skel_BuildBoneMatrices does that from the finished bone states.
void AniCh_Update(AnimState* state) {
  if (!state) return;
  for (i32 i = 0; i < AniCh_ChannelCount(state);) {
    AniChannel* c = AniCh_Channel(state, i);
    if (!c) break;
    if (Advance(state, c))
      ++i;
    else
      AniCh_Remove(state, i);
  }
  const size_t pending = gPendingEvents.size();
  ++gUpdateDepth;
  const i32 n = AniCh_ChannelCount(state);
  // Picked channels are marked here, not by their priority alone: a
  // script-written priority of -FLT_MAX or NaN still gets one evaluation.
  u8 few[32] = {};
  std::vector<u8> many(n > 32 ? size_t(n) : 0, 0);
  u8* picked = n > 32 ? many.data() : few;
  for (i32 pick = 0; pick < n; ++pick) {
    i32 best = -1;
    f32 bestPriority = 0.0f;
    for (i32 i = 0; i < n; ++i) {
      const AniChannel* c = AniCh_Channel(state, i);
      if (!c || picked[i]) continue;
      if (best < 0 || c->priority > bestPriority) best = i, bestPriority = c->priority;
    }
    if (best < 0) break;
    picked[best] = 1;
    AniChannel* c = AniCh_Channel(state, best);
    // Advance sets the real value again in the next update.
    c->priority = -FLT_MAX;
    EvaluateChannel(state, c);
  }
  --gUpdateDepth;
  SendPendingEvents(pending);
}

void AniCh_Evaluate(AnimState* state, AniChannel* channel) {
  if (!state || !channel) return;
  const size_t pending = gPendingEvents.size();
  EvaluateChannel(state, channel);
  if (gUpdateDepth == 0) SendPendingEvents(pending);
}

// For a state whose channels were copied from another or from a snapshot. Only the entry index is
// relied on: the entry address and clip are looked up again from it, and a channel whose clip is
// gone is removed.
void AniCh_Rebind(AnimState* state) {
  if (!state) return;
  const GroupRecord* g = SkinnedGroup(state->group);
  for (i32 i = 0; i < AniCh_ChannelCount(state);) {
    AniChannel* c = AniCh_Channel(state, i);
    if (!c) break;
    const SkinAnimEntry* e = SkinEntry(g, c->entry);
    const AnimClip* clip = e ? Clip_Get(e->clip) : nullptr;
    if (!clip) {
      // The copied cursor words belong to the original: not freed here.
      c->cursors = 0;
      c->cursorCount = 0;
      RecordArray_RemoveAt(&state->channels, i);
      continue;
    }
    c->entryRecord = Space_AddrOf(e);
    c->clip = e->clip;
    // Words from a snapshot are outside data.
    if (!std::isfinite(c->time) || c->time < 0.0f) c->time = 0.0f;
    if (!std::isfinite(c->fps)) c->fps = e->fps;
    // Written as a negated test so that a weight that is not a number also becomes 0.
    if (!(c->weight >= 0.0f)) c->weight = 0.0f;
    if (c->weight > 1.0f) c->weight = 1.0f;
    FreshCursors(c, clip);
    ++i;
  }
}

i32 Skel_BuildBoneMatrices(AnimState* state, const ActorRecord* record) {
  i32 n = 0;
  BoneState* bones = AniCh_Bones(state, &n);
  if (!bones || !record) return 0;
  f32 qz[4], qy[4], qx[4], qa[4];
  Quat_FromAxisAngle(qz, 0.0f, 0.0f, 1.0f, record->rotation.yaw);
  Quat_FromAxisAngle(qy, 0.0f, 1.0f, 0.0f, record->rotation.pitch);
  Quat_FromAxisAngle(qx, 1.0f, 0.0f, 0.0f, record->rotation.roll);
  // The middle argument receives the product. The actor's rotation is yaw, then pitch, then roll;
  // another order would turn the model differently.
  Quat_Mul(qz, qa, qy);
  Quat_Mul(qa, qa, qx);
  BoneState& root = bones[0];
  // Clearing the priorities here opens the bones for the next frame's tracks. Without it, a high
  // track priority would lock out lower ones for good.
  root.priority = 0;
  f32 q[4];
  Quat_Mul(qa, q, root.rotation);
  Quat_ToMat34(&root.matrix, nullptr, q);
  // The root's offset is turned by the actor's rotation alone, since the root's own rotation acts
  // about that offset.
  Quat_RotateVec(root.position, &root.matrix.t, qa);
  for (i32 i = 1; i < n; ++i) {
    BoneState& b = bones[i];
    b.priority = 0;
    // The matrix is first local to the parent. Bones are taken in index order, so the parent's
    // matrix is already complete when it is applied below.
    Quat_ToMat34(&b.matrix, nullptr, b.rotation);
    b.matrix.t = b.position;
    // A parent must come before its child; any other index (from a parent
    // track or a script) is taken as none.
    if (b.parent >= 0 && b.parent < i) Mat34_Mul(&b.matrix, bones[b.parent].matrix);
  }
  return n;
}
