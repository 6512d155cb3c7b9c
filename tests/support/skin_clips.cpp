/*
 * Builds skinned animation data from the bottom up: tracks and events become a clip, clips become
 * entries of a group with its own skeleton, and a state is bound to that group. Everything lives
 * in the shared pools and is passed on by index. SkinTest_Clip expects the clip pool to exist, so
 * reset the pools first; the group builders create missing clip and group pools themselves.
 */
#include "tests/support/skin_clips.h"

#include "actors/group.h"
#include "actors/skeleton.h"
#include "render/mesh.h"
#include "tests/fixtures/skin_writer.h"

#include <cstring>

void SkinTest_ResetPools() {
  // Each pool is set up only if it has no storage yet, so repeated resets do not initialise it
  // over live memory.
  if (!gClipPool.data) SkelPools_Init();
  if (!gGroupPool.data) RecordArray_Init(&gGroupPool, sizeof(GroupRecord), 32, 16);
  if (!gMeshList.data) PtrArray_Init(&gMeshList, 50, 20);
  SkelAnim_FreeAll();
}

i32 SkinTest_Clip(const char* name, const std::vector<SkinTestTrack>& tracks,
                  const std::vector<SkinTestEvent>& events) {
  std::vector<u32> blocks;
  // The extra byte keeps the request above zero when there are no tracks; the key and event blocks
  // do the same.
  const u32 typed = Space_Alloc(u32(tracks.size() * sizeof(TypedTrack)) + 1);
  for (size_t i = 0; i < tracks.size(); ++i) {
    const SkinTestTrack& t = tracks[i];
    const u32 keySize = t.type == TrackType_Position ? kPositionKey : t.type == TrackType_Rotation ? kRotationKey : kParentKey;
    const u32 keys = Space_Alloc(u32(t.keys.size()) * keySize + 1);
    blocks.push_back(keys);
    u8* out = static_cast<u8*>(Space_Span(keys, u32(t.keys.size()) * keySize));
    for (size_t k = 0; k < t.keys.size(); ++k) {
      const std::vector<f32>& row = t.keys[k];
      if (t.type == TrackType_Parent) {
        // Goes through i32 because converting a negative float straight to unsigned is undefined:
        // -1.0f becomes 0xFFFFFFFF.
        const u32 parent = u32(i32(row.at(1)));
        std::memcpy(out + k * keySize, &row[0], 4);
        std::memcpy(out + k * keySize + 4, &parent, 4);
      } else {
        // The smaller size wins, so a long row cannot spill into the next key. A short row leaves
        // the rest of its key unwritten.
        std::memcpy(out + k * keySize, row.data(), std::min<size_t>(row.size() * 4, keySize));
      }
    }
    TypedTrack* tt = Space_Ptr<TypedTrack>(typed + u32(i * sizeof(TypedTrack)));
    *tt = {t.type, t.priority, u32(t.keys.size()), t.bone, keys};
  }
  const u32 ev = Space_Alloc(u32(events.size() * sizeof(ClipEvent)) + 1);
  for (size_t i = 0; i < events.size(); ++i)
    *Space_Ptr<ClipEvent>(ev + u32(i * sizeof(ClipEvent))) = {events[i].time, events[i].kind, 0, events[i].value};
  ClipSource src{};
  std::strncpy(src.name, name, 15);
  src.fps = 10.0f;
  src.trackCount = u32(tracks.size());
  src.tracks = typed;
  src.eventCount = u32(events.size());
  src.events = ev;
  const i32 clip = Clip_Build(&src);
  // The tracks refer to these key blocks by address, so they may be freed only after Clip_Build
  // has read them.
  for (u32 b : blocks) Space_Free(b);
  Space_Free(typed);
  Space_Free(ev);
  return clip;
}

SkinTestTrack SkinTest_PositionTrack(i32 priority, u32 bone, const std::vector<std::vector<f32>>& timeXyz) {
  SkinTestTrack t{TrackType_Position, priority, bone, {}};
  // Each row needs four values: {0, 0, 0, 10} becomes time 0, in (0, 0, 10), out (0, 0, 10).
  for (const std::vector<f32>& k : timeXyz) t.keys.push_back({k[0], k[1], k[2], k[3], k[1], k[2], k[3]});
  return t;
}

i32 SkinTest_Group(const char* name, u32 boneCount, const std::vector<SkinTestEntry>& entries) {
  if (!gClipPool.data) SkelPools_Init();
  if (!gGroupPool.data) RecordArray_Init(&gGroupPool, sizeof(GroupRecord), 32, 16);
  const std::vector<u8> packed = Fixture_PackedIdentityBones(boneCount);
  const i32 skeleton = Skeleton_Add(boneCount, packed.data());
  GroupRecord g{};
  std::strncpy(g.name, name, 15);
  const i32 group = RecordArray_Append(&gGroupPool, &g);
  // All entries share the one skeleton, and their order in the list is the order in which they
  // join the group.
  for (const SkinTestEntry& e : entries) {
    SkinAnimEntry s{};
    std::strncpy(s.name, e.name.c_str(), 15);
    s.flags = e.loops ? u32(AnimEntryFlag_Loops) : 0u;
    s.sound = -1;
    s.duration = e.duration;
    s.fps = e.fps;
    s.skeleton = skeleton;
    s.clip = e.clip;
    s.lastFrame = e.lastFrame;
    Group_AddAnimEntry(group, &s);
  }
  return group;
}

i32 SkinTest_PlainGroup(const char* name) {
  if (!gClipPool.data) SkelPools_Init();
  // The clip moves bone 1, the second of the two, and holds it at (0, 0, 10).
  const i32 clip = SkinTest_Clip("IDLE", {SkinTest_PositionTrack(0, 1, {{0, 0, 0, 10}})});
  return SkinTest_Group(name, 2, {{"IDLE", clip, 1.0f, 10.0f, true}});
}

AniChannel SkinTest_Channel(i32 entry, f32 time, i32 layer) {
  AniChannel c{};
  c.entry = entry;
  c.time = time;
  c.layer = layer;
  c.weight = 1.0f;
  c.fps = 10.0f;
  return c;
}

namespace {
// Group, skeleton and bones are set to "nothing held" before binding, so AniCh_BindModel does not
// meet leftover values from raw or reused memory.
void InitState(AnimState* s, i32 group) {
  s->group = s->skeleton = -1;
  s->bones = Addr32<BoneState>();
  s->boneCount = 0;
  RecordArray_Init(&s->channels, kAnimChannelRecord, 2, 1);
  AniCh_BindModel(s, group);
}
}  // namespace

AnimState* SkinTest_State(i32 group) {
  AnimState* s = Space_Ptr<AnimState>(Space_Alloc(sizeof(AnimState), kSpaceActor));
  InitState(s, group);
  return s;
}

AnimState* SkinTest_BindActor(ActorRecord* record, i32 group) {
  AnimState* s = Actor_AnimState(record);
  if (!s) return nullptr;
  // InitState overwrites the bone address, so the old block must be freed first or it would be
  // lost.
  Space_Free(s->bones.a);
  s->bones = Addr32<BoneState>();
  record->group = group;
  InitState(s, group);
  return s;
}
