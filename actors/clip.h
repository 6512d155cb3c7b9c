// The animation clip pool, skinned animation entries of groups and the
// release of skinned data (all of it, or what a cinematic added).
#pragma once
#include "core/containers.h"

constexpr u32 kSpaceClip = SpaceTag("CLIP");

// Key sizes of the three track kinds.
constexpr u32 kPositionKey = 28, kRotationKey = 36, kParentKey = 8;

struct ClipTrack {
  i32 priority;
  u32 keyCount;
  u32 bone;
  u32 keys;  // space address
};
static_assert(sizeof(ClipTrack) == 16);

struct ClipEvent {
  f32 time;  // frames
  u32 kind;
  u32 dataSize;
  u32 value;  // the data's space address when dataSize is non-zero (built clips)
};
static_assert(sizeof(ClipEvent) == 16);

struct ClipTracks {
  u32 count;
  u32 tracks;  // space address of count ClipTrack headers followed by their keys
};

// The fields a skinned model file's clip record and a pool clip share.
struct ClipHead {
  char name[16];
  f32 fps;
  u32 frameCount;
  ClipTracks position, rotation, parent;
  u32 eventCount;
  u32 events;
};
static_assert(sizeof(ClipHead) == 56);

// A clip record of a skinned model file (68 bytes) with its offsets relocated.
struct ClipRecord : ClipHead {
  u32 unused[3];
};
static_assert(sizeof(ClipRecord) == 68);

// A pool record: it owns its track blocks and event block.
struct AnimClip : ClipHead {
  f32 box[6];  // min x, y, z, max x, y, z relative to the actor
};
static_assert(sizeof(AnimClip) == 80);

// Typed tracks of a cinematic track file.
enum : u32 { TrackType_Position = 1, TrackType_Rotation = 2, TrackType_Parent = 8 };
struct TypedTrack {
  u32 type;
  i32 priority;
  u32 keyCount;
  u32 bone;
  u32 keys;
};
static_assert(sizeof(TypedTrack) == 20);

struct ClipSource {
  char name[16];
  f32 fps;
  u32 frameCount;
  u32 trackCount;
  u32 tracks;  // TypedTrack records
  u32 eventCount;
  u32 events;  // eventCount ClipEvent records followed by their data
};
static_assert(sizeof(ClipSource) == 40);

// The skinned animation entry of a group (84 bytes).
enum : u32 { AnimEntryFlag_Loops = 2 };
struct SkinAnimEntry {
  char name[16];
  u32 word16;
  u32 flags;
  u32 word24;
  i32 sound;  // index + 1 in the model-sound list; 0 or -1 none
  f32 duration;  // seconds
  f32 fps;
  i32 skeleton;
  i32 clip;
  i32 lastFrame;
  i32 meshCount;
  u32 meshes;  // below 2 meshes the mesh index, else a table of meshCount indices
  u32 unused[6];
};
static_assert(sizeof(SkinAnimEntry) == 84);

// Pool counts a cinematic saves before (from) and after (to) loading its files.
struct PoolMark {
  i32 from;
  i32 to;
};
enum CinematicMark {
  Mark_Meshes,
  Mark_Skeletons,
  Mark_Groups,
  Mark_Clips,
  Mark_EffectTemplates,
  Mark_EffectPaths,
  Mark_Emitters,
  Mark_Count
};
extern PoolMark gCinematicMarks[Mark_Count];

extern RecordArray gClipPool;

// Makes the skeleton and clip pools (game start).
void SkelPools_Init();

// The clip at index, or null.
AnimClip* Clip_Get(i32 clip);
// Clip index of a pool copy of a file's clip record; -1 for a null record or a full pool.
i32 Clip_AddCopy(const ClipRecord* record, const f32* box);
// Clip index of a clip built from typed tracks; -1 for a null source or a full pool.
i32 Clip_Build(const ClipSource* source);

// Appends a skinned entry to a group (an empty group becomes skinned); the
// entry's index in the group or -1.
i32 Group_AddAnimEntry(i32 group, const SkinAnimEntry* entry);

void SkelAnim_ReleaseToMark();
void SkelAnim_FreeAll();
