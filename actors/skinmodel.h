// Skinned group files (.SKG): one skeleton, the clips that pose it, meshes
// whose vertices hang on its bones, their textures, the animations' sounds
// and the animation entries that tie a clip, the skeleton and the meshes
// together. SkinModel_Load (actors/skelanim.h) hands every part to the pool
// that keeps it and appends the entries to the group named after the file.
#pragma once
#include "core/types.h"

// The file header. Every offset is from the start of the file; 0 means none.
struct SkgHeader {
  u8 unused[12];
  char name[32];
  u32 entryCount;
  u32 entries;   // 84-byte animation entries
  u32 skeleton;  // {bone count, offset of the 64-byte bones}
  u32 clipCount;
  u32 clips;     // 68-byte clip records
  u32 meshCount;
  u32 meshes;    // 220-byte mesh records
  u32 textureCount;
  u32 images;    // 48-byte image records
  u32 soundCount;
  u32 sounds;    // 48-byte 3-D sample records
  f32 box[6];    // animation box relative to the actor
};
static_assert(sizeof(SkgHeader) == 112);

constexpr u32 kSkgEntry = 84, kSkgClip = 68, kSkgMesh = 220, kSkgImage = 48, kSkgSound = 48;
constexpr u32 kSkgBone = 64, kSkgTrack = 16, kSkgEvent = 16, kSkgFace = 36, kSkgPart = 48;

// The gMeshList indices of a skinned group's meshes (those of its first
// entry), count in *count; null and 0 when the group has none.
const i32* SkinGroup_Meshes(i32 group, i32* count);
// The same for one skinned entry.
struct SkinAnimEntry;
const i32* SkinEntry_Meshes(const SkinAnimEntry* entry, i32* count);
