// Groups: named sets of animation entries, each pointing at a vertex model
// and a frame range (vertex-animated groups, .GRP files) or at a skeletal clip
// (skinned groups, .SKG files). Groups live in gGroupPool for the level part;
// a group index stays valid until level unload. Vertex models live in
// gModelList and are drawn frame by frame.
#pragma once
#include "core/containers.h"
#include "core/maths.h"

#include <cstddef>

enum : u32 { GroupKind_Vertex = 0, GroupKind_Skinned = 1 };

struct GroupRecord {
  char name[16];
  u32 kind;  // GroupKind_*
  u32 entryCount;
  u32 entries;  // space address of entryCount AnimEntry records
};
static_assert(sizeof(GroupRecord) == 28);

constexpr u32 kAnimEntryLoops = 2;

struct AnimEntry {
  char name[16];  // upper case
  u32 word16;
  u32 flags;  // kAnimEntryLoops
  u32 word24;
  i32 sound;  // index + 1 into gAniSoundList; below 1 none
  f32 duration;
  f32 framesPerSecond;
  i32 firstFrame;
  i32 lastFrame;  // skinned: the clip index
  i32 frameCount;
  u32 word52;     // skinned groups: see the skinned pools
  u32 model;      // Model (skinned groups: an owned block)
  u32 reserved[6];
};
static_assert(sizeof(AnimEntry) == 84);
static_assert(offsetof(AnimEntry, sound) == 28);
static_assert(offsetof(AnimEntry, model) == 56);
constexpr u32 kAnimEntryRecord = sizeof(AnimEntry);

// The header of a vertex-animated model. In a file the four array words hold
// offsets from the image start; in memory they are space addresses.
struct Model {
  u32 kind;  // 0 for drawable vertex models
  u16 faceCount;
  u16 vertexCount;
  u16 frameCount;
  u16 uvCount;
  u32 faces;     // ModelFace, or ModelFaceTextured when material == 0xFFFF
  u32 uvs;       // f32 u, v
  u32 frames;    // frame-major, vertexCount Vec3 per frame
  u32 boxes;     // one Box per frame
  u16 word;      // compared when models are matched
  u16 material;  // material of the whole model, or kModelFaceMaterials
  u32 totalBytes;
  u32 vertexBlock;  // scratch frame, then the frames
  u32 boxBlock;     // scratch box, then the frame boxes
};
static_assert(sizeof(Model) == 44);
constexpr u16 kModelFaceMaterials = 0xFFFF;

struct ModelFace {
  u16 vertex[3];
  u16 uv[3];
};
struct ModelFaceTextured {
  u16 vertex[3];
  u16 uv[3];
  u16 unused;
  u16 material;
};
static_assert(sizeof(ModelFace) == 12 && sizeof(ModelFaceTextured) == 16);

// Interface animation object (part of an interface slot).
struct InterfaceAnim {
  u32 clock;
  i32 entry;
  i32 frame;
  i32 nextFrame;
  f32 fraction;
  u32 playing;
  u32 entryRecord;  // AnimEntry
};
static_assert(sizeof(InterfaceAnim) == 28);

extern RecordArray gGroupPool;
extern PtrList gModelList;

GroupRecord* Group_At(i32 index);
// Entry n of a group, or null.
AnimEntry* Group_Entry(const GroupRecord* group, i32 n);
// Index of the group of that name (compared over 16 characters), or -1.
i32 Group_Find(const char* name);
// The group of that name (upper-cased on a copy, 16 characters), loaded from
// the level folder, "DATA\GROUPS\" or "DATA\BASEDATA\" (.GRP, then .SKG, in
// each) when not in the pool; -1 when none loads or the name is no file name.
i32 Group_FindOrLoad(const char* name);
// Loads a .GRP file into the pool (appended to a group of the same base
// name); the group index or -1.
i32 Group_LoadGRP(const char* path);
// A new empty vertex group of that name; its index or -1.
i32 Group_Add(const char* name);
// The first entry of that name or -1; skinned groups ignore letter case.
i32 Group_FindAnim(i32 group, const char* name);
// Frees the entry array (and a skinned group's owned block); 0 for a null
// record or one without entries.
i32 Group_FreeAnims(GroupRecord* group);

// A standalone copy of a relocated file model (faces and coordinates checked
// against its counts), or 0.
u32 Model_CreateFromImage(const Model* fileModel, u32 image, u32 imageSize);
void Model_ScaleUV(Model* model);
// Appends the model to gModelList (coordinates scaled); its index, or -1.
i32 ModelList_Add(u32 model, i32* firstFrame);
void Model_Free(u32 model);
// The model's box of frame f (clamped into its frames), or null.
const f32* Model_FrameBox(const Model* model, i32 frame);

// The frame rule shared by actors and interface animations: advance by
// elapsed milliseconds at the entry's rate; a looping entry past its last
// frame restarts at the first (the overshoot dropped), another stops on it.
enum AnimStep { AnimStep_Running, AnimStep_Looped, AnimStep_Ended };
AnimStep AnimEntry_Step(const AnimEntry& entry, u32 elapsedMs, i32* frame, i32* next, f32* fraction);

void Anim_Start(InterfaceAnim* anim, i32 group, i32 entry);
void Anim_Advance(InterfaceAnim* anim);

// Drawing of one frame: opaque white; scaled and coloured (the aiming
// marker); at a fixed depth (the sky box).
void Model_Draw(const Model* model, i32 frame, const Vec3* position, const Rot3* rotation);
void Model_DrawEx(const Model* model, i32 frame, const Vec3* position, const Rot3* rotation, f32 scale,
                  u32 colour);
void Model_DrawScaled(const Model* model, i32 frame, const Vec3* position, const Rot3* rotation, f32 depth);
