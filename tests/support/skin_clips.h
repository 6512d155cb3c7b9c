// Skinned groups for channel tests: skeletons, clips built from typed
// tracks, skinned entries and bound animation states, all through the pools.
#pragma once
#include "actors/anichannel.h"

#include <string>
#include <vector>

// The skeleton, clip and group pools, emptied.
void SkinTest_ResetPools();

struct SkinTestTrack {
  u32 type;  // TrackType_*
  i32 priority;
  u32 bone;
  // One row per key: time (frames), then the key's words as floats (position
  // in xyz out xyz, rotation in q out q, parent: the index as a float).
  std::vector<std::vector<f32>> keys;
};
struct SkinTestEvent {
  f32 time;
  u32 kind, value;
};
i32 SkinTest_Clip(const char* name, const std::vector<SkinTestTrack>& tracks,
                  const std::vector<SkinTestEvent>& events = {});
// Position track of constant keys (in = out) at the times.
SkinTestTrack SkinTest_PositionTrack(i32 priority, u32 bone, const std::vector<std::vector<f32>>& timeXyz);

struct SkinTestEntry {
  std::string name;
  i32 clip;
  f32 duration;
  f32 fps = 10.0f;
  bool loops = false;
  i32 lastFrame = 0;
};
// A skinned group of the entries on a chain skeleton of boneCount identity
// bones (each 10 units above its parent); its index.
i32 SkinTest_Group(const char* name, u32 boneCount, const std::vector<SkinTestEntry>& entries);

// A skinned group "IDLE" (one constant clip, two bones) added beside what
// the pools hold.
i32 SkinTest_PlainGroup(const char* name);
// A channel record of the entry at the time on the layer (no cursors).
AniChannel SkinTest_Channel(i32 entry, f32 time, i32 layer);

// A fresh state in the space bound to the group.
AnimState* SkinTest_State(i32 group);
// Rebuilds the record's skinned state (TestActors_Add with bones) bound to the group.
AnimState* SkinTest_BindActor(ActorRecord* record, i32 group);
