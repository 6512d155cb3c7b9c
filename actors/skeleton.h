// Skeletons shared between skinned models, counted-array copies and the
// relocation of cinematic model (.SKX) and track (.SKT) images.
#pragma once
#include "core/containers.h"

constexpr u32 kSpaceSkeleton = SpaceTag("SKEL");

// One bone of a skeleton, as skinned model files store it and the pool keeps
// it. The parent index and the two link words make up the skeleton's identity.
struct SkelBone {
  f32 position[3];  // relative to the parent bone (the root: to the actor)
  f32 rotation[4];  // quaternion x, y, z, w relative to the parent bone
  u32 unused[6];
  i32 parent;  // -1 for none
  i32 link[2];
};
static_assert(sizeof(SkelBone) == 64);

struct Skeleton {
  u32 boneCount;
  Addr32<SkelBone> bones;
};
static_assert(sizeof(Skeleton) == 8);

// Packed bone data handed to Skeleton_Add: 128 bytes per bone, a row-major
// 3 x 3 rotation, a translation and at byte 120 three signed 16-bit links.
constexpr u32 kPackedBoneSize = 128;
constexpr u32 kPackedBoneLinks = 120;

// Counted-array descriptor: element count in the second word, elements in the fourth.
struct CountedArray {
  u32 word0;
  u32 count;
  u32 word8;
  u32 elements;  // space address
};
static_assert(sizeof(CountedArray) == 16);

extern RecordArray gSkeletonPool;

// Skeleton index; an existing skeleton with the same bone count and links is
// answered instead of a new one. -1 when the pool cannot grow or the data is null.
i32 Skeleton_Add(u32 boneCount, const u8* packed);
// The same for bones as skinned model files store them (quaternions, kept as
// they are): an existing skeleton with the same bone count, parents and links,
// or a copy appended to the pool; -1 when the copy or the pool cannot grow.
i32 Skeleton_AddBones(u32 boneCount, const SkelBone* bones);
// The skeleton's bones (boneCount of them), or null for an index outside the
// pool or a released skeleton.
SkelBone* Skeleton_Bones(i32 skeleton, u32* boneCount);

// Row-major rotation matrix to quaternion (x, y, z, w).
void Quat_FromMatrix(const f32 m[9], f32 q[4]);

// One block (space address) holding the n descriptors at descriptors and,
// behind them, copies of their elements, each copied descriptor pointing at
// its copy. 0 for no descriptors, a range outside the space or no memory.
u32 Array_DeepCopy(u32 descriptors, u32 n, u32 elementSize);

// Offsets of a whole .SKX or .SKT image of size bytes at space address image
// become space addresses. False, with the image unchanged, when an offset or a
// table it leads to lies outside the image.
bool SkxFile_Relocate(u32 image, u32 size);
bool SktFile_Relocate(u32 image, u32 size);
