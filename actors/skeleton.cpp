// Skeleton sharing, counted-array copies and cinematic image relocation.
#include "actors/skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

// Skeleton_Add and Skeleton_AddBones hand out indices into this pool, and several models may hold
// the same index, so editing one skeleton's bones affects all its users.
RecordArray gSkeletonPool;

// Takes the columns of m as the images of the axes. With a positive trace w comes first: the
// identity has trace 3, so s is 2 and w is 1.
void Quat_FromMatrix(const f32 m[9], f32 q[4]) {
  auto M = [m](int r, int c) { return m[r * 3 + c]; };
  const f32 trace = M(0, 0) + M(1, 1) + M(2, 2);
  if (trace > 0.0f) {
    const f32 s = std::sqrt(trace + 1.0f);
    const f32 t = 0.5f / s;
    q[0] = (M(2, 1) - M(1, 2)) * t;
    q[1] = (M(0, 2) - M(2, 0)) * t;
    q[2] = (M(1, 0) - M(0, 1)) * t;
    q[3] = s * 0.5f;
    return;
  }
  // Here w may be near zero and a poor divisor, so the largest diagonal element picks the
  // component solved first. A half turn about x, with diagonal 1, -1, -1, gives i = 0, s = 2 and q
  // = (1, 0, 0, 0).
  int i = 0;
  if (M(1, 1) > M(0, 0)) i = 1;
  if (M(2, 2) > M(i, i)) i = 2;
  const int j = (i + 1) % 3, k = (j + 1) % 3;
  const f32 s = std::sqrt(M(i, i) - (M(j, j) + M(k, k)) + 1.0f);
  const f32 t = s != 0.0f ? 0.5f / s : 0.0f;
  q[i] = s * 0.5f;
  q[3] = (M(k, j) - M(j, k)) * t;
  q[j] = (M(i, j) + M(j, i)) * t;
  q[k] = (M(i, k) + M(k, i)) * t;
}

namespace {

// Positions and rotations are not compared, so bones that differ only in their rest pose get the
// pose of the skeleton stored first.
bool SameLinks(const Skeleton& s, const SkelBone* bones, u32 count) {
  if (s.boneCount != count) return false;
  const SkelBone* other = Space_Array<SkelBone>(s.bones.a, count);
  if (!other) return false;  // released
  for (u32 b = 0; b < count; ++b)
    if (other[b].parent != bones[b].parent || other[b].link[0] != bones[b].link[0] ||
        other[b].link[1] != bones[b].link[1])
      return false;
  return true;
}

i32 FindShared(const SkelBone* bones, u32 count) {
  for (i32 i = 0; i < gSkeletonPool.count; ++i) {
    const Skeleton* s = RecordArray_Get<Skeleton>(&gSkeletonPool, i);
    if (s && SameLinks(*s, bones, count)) return i;
  }
  return -1;
}

// Appends a skeleton owning its bone block; the block is freed when the pool cannot grow.
i32 AppendSkeleton(u32 count, u32 block) {
  const Skeleton s{count, Addr32<SkelBone>(block)};
  const i32 index = RecordArray_Append(&gSkeletonPool, &s);
  if (index < 0) Space_Free(block);
  return index;
}

}  // namespace

i32 Skeleton_Add(u32 boneCount, const u8* packed) {
  if (!packed || i32(boneCount) < 0) return -1;
  const u32 block = Space_AllocArray(boneCount, sizeof(SkelBone), kSpaceSkeleton);
  SkelBone* bones = Space_Array<SkelBone>(block, boneCount);
  if (!bones) return -1;
  // The links are unpacked first because FindShared compares nothing else. Widening from i16 keeps
  // the sign, so a parent of -1 stays -1.
  for (u32 b = 0; b < boneCount; ++b) {
    i16 links[3];
    std::memcpy(links, packed + u64(b) * kPackedBoneSize + kPackedBoneLinks, sizeof links);
    bones[b].parent = links[0];
    bones[b].link[0] = links[1];
    bones[b].link[1] = links[2];
  }
  if (const i32 shared = FindShared(bones, boneCount); shared >= 0) {
    Space_Free(block);
    return shared;
  }
  // Only a new skeleton needs its pose converted: floats 0 to 8 are the rotation, 9 to 11 the
  // translation.
  for (u32 b = 0; b < boneCount; ++b) {
    f32 m[12];
    std::memcpy(m, packed + u64(b) * kPackedBoneSize, sizeof m);
    std::memcpy(bones[b].position, m + 9, 12);
    Quat_FromMatrix(m, bones[b].rotation);
  }
  return AppendSkeleton(boneCount, block);
}

i32 Skeleton_AddBones(u32 boneCount, const SkelBone* bones) {
  if (!bones || i32(boneCount) < 0) return -1;
  // The input already has the stored form, so the search can run before any block is allocated.
  if (const i32 shared = FindShared(bones, boneCount); shared >= 0) return shared;
  const u32 block = Space_AllocArray(boneCount, sizeof(SkelBone), kSpaceSkeleton);
  SkelBone* copy = Space_Array<SkelBone>(block, boneCount);
  if (!copy) return -1;
  std::memcpy(copy, bones, u64(boneCount) * sizeof(SkelBone));
  return AppendSkeleton(boneCount, block);
}

SkelBone* Skeleton_Bones(i32 skeleton, u32* boneCount) {
  const Skeleton* s = RecordArray_Get<Skeleton>(&gSkeletonPool, skeleton);
  SkelBone* bones = s && s->bones ? Space_Array<SkelBone>(s->bones.a, s->boneCount) : nullptr;
  // The count falls to zero together with a null result, so a loop over it touches nothing.
  if (boneCount) *boneCount = bones ? s->boneCount : 0;
  return bones;
}

u32 Array_DeepCopy(u32 descriptors, u32 n, u32 elementSize) {
  if (!descriptors || n == 0) return 0;
  const CountedArray* src = Space_Array<CountedArray>(descriptors, n);
  if (!src) return 0;
  // The size is summed in 64 bits while each source range is checked. Two descriptors with 3 and 2
  // elements of 8 bytes need 32 + 24 + 16 = 72 bytes, their copies starting at 32 and 56.
  u64 total = u64(n) * sizeof(CountedArray);
  for (u32 i = 0; i < n; ++i) {
    if (src[i].count && !Space_SpanN(src[i].elements, src[i].count, elementSize)) return 0;
    total += u64(src[i].count) * elementSize;
    // Testing at each step keeps the sum from wrapping and within the u32 size passed to the
    // allocator.
    if (total > 0xFFFFFFF0ull) return 0;
  }
  const u32 block = Space_AllocUninit(u32(total), kSpaceRaw);
  u8* out = static_cast<u8*>(Space_Span(block, u32(total)));
  if (!out) return 0;
  std::memcpy(out, src, u64(n) * sizeof(CountedArray));
  u64 at = u64(n) * sizeof(CountedArray);
  for (u32 i = 0; i < n; ++i) {
    CountedArray* d = reinterpret_cast<CountedArray*>(out) + i;
    const u64 bytes = u64(src[i].count) * elementSize;
    if (bytes) std::memcpy(out + at, Space_Span(src[i].elements, u32(bytes)), bytes);
    // An empty array gets an address too, the place where the next copy would start; its zero
    // count marks that nothing there belongs to it.
    d->elements = block + u32(at);
    at += bytes;
  }
  return block;
}

namespace {

// Checked view of an image being relocated: every table is proved to lie in
// the image before any word is rewritten.
struct Image {
  u8* bytes;
  u32 addr, size;

  u32 Word(u64 at) const {
    u32 v = 0;
    if (at + 4 <= size) std::memcpy(&v, bytes + at, 4);
    return v;
  }
  // Tables may lie at any offset: words are read and rewritten by copy.
  bool Holds(u64 offset, u64 count, u64 recordSize) const {
    // An offset past the end is rejected first, so the subtraction cannot wrap.
    return offset <= size && count * recordSize <= size - offset;
  }
  void Relocate(u64 at) const {
    const u32 v = Word(at) + addr;
    std::memcpy(bytes + at, &v, 4);
  }
};

// Tables may overlap in a crafted image: a word relocated twice, or a count
// or type word that relocation rewrites, would leave tables the checks never
// saw. Such an image is refused.
// Words may lie at any offset, so overlapping means lying less than four
// bytes apart.
bool DisjointWords(std::vector<u64> relocated, std::vector<u64> read) {
  std::sort(relocated.begin(), relocated.end());
  for (size_t i = 1; i < relocated.size(); ++i)
    if (relocated[i] - relocated[i - 1] < 4) return false;
  for (u64 at : read) {
    // Finds the first relocated word starting at at - 3 or later: a read word at 20 collides with
    // starts 17 to 23, while 24 passes. Small offsets clamp to 0 because the unsigned subtraction
    // would wrap.
    const auto near = std::lower_bound(relocated.begin(), relocated.end(), at < 3 ? 0 : at - 3);
    if (near != relocated.end() && *near < at + 4) return false;
  }
  return true;
}

bool OpenImage(u32 image, u32 size, u32 headerSize, Image* out) {
  out->bytes = size >= headerSize ? static_cast<u8*>(Space_Span(image, size)) : nullptr;
  out->addr = image;
  out->size = size;
  return out->bytes != nullptr;
}

constexpr u32 kSkxHeader = 36, kSkxBone = 128, kSkxMesh = 60, kSkxImage = 48;
constexpr u32 kSktHeader = 72, kSktTrack = 20, kSktEvent = 16;

// A size of 0 means the key layout is unknown; SktFile_Relocate then checks only that the key
// offset is not past the end.
u32 TrackKeySize(u32 type) {
  switch (type) {
    case 1: return 28;
    case 2: return 36;
    case 8: return 8;
    default: return 0;
  }
}

}  // namespace

bool SkxFile_Relocate(u32 image, u32 size) {
  Image im;
  if (!OpenImage(image, size, kSkxHeader, &im)) return false;
  const u32 kind = im.Word(4);
  const u32 bones = im.Word(16), meshes = im.Word(24), images = im.Word(32);
  const u32 meshCount = im.Word(20), imageCount = im.Word(28);
  if (!im.Holds(bones, im.Word(12), kSkxBone) || !im.Holds(meshes, meshCount, kSkxMesh) ||
      !im.Holds(images, imageCount, kSkxImage))
    return false;
  for (u32 m = 0; m < meshCount; ++m) {
    const u64 rec = u64(meshes) + u64(m) * kSkxMesh;
    const u32 vertexCount = im.Word(rec + 36) & 0xFFFF, faceCount = im.Word(rec + 44) & 0xFFFF;
    const u32 uvCount = im.Word(rec + 52) & 0xFFFF;
    // With 10 vertices and 10 uvs the block takes 80 bytes, or 200 when kind is 1.
    const u64 uvBytes = u64(uvCount) * 8 + (kind == 1 ? u64(vertexCount) * 12 : 0);
    if (!im.Holds(im.Word(rec + 40), vertexCount, 184) || !im.Holds(im.Word(rec + 48), faceCount, 16) ||
        !im.Holds(im.Word(rec + 56), uvBytes, 1))
      return false;
  }
  for (u32 i = 0; i < imageCount; ++i)
    if (im.Word(u64(images) + u64(i) * kSkxImage + 44) >= size) return false;
  std::vector<u64> relocated = {16, 24, 32}, read = {4, 12, 20, 28};
  // Words 40, 48 and 56, divisible by 8, are table offsets to relocate; 36, 44 and 52 hold the
  // counts and must stay as checked.
  for (u32 m = 0; m < meshCount; ++m)
    for (u32 at : {36u, 40u, 44u, 48u, 52u, 56u})
      (at % 8 ? read : relocated).push_back(u64(meshes) + u64(m) * kSkxMesh + at);
  for (u32 i = 0; i < imageCount; ++i) relocated.push_back(u64(images) + u64(i) * kSkxImage + 44);
  if (!DisjointWords(relocated, read)) return false;
  // This is the first write to the image; each refusal comes earlier, which leaves a refused image
  // unchanged.
  for (u64 at : relocated) im.Relocate(at);
  return true;
}

bool SktFile_Relocate(u32 image, u32 size) {
  Image im;
  if (!OpenImage(image, size, kSktHeader, &im)) return false;
  const u32 trackCount = im.Word(52), tracks = im.Word(56);
  const u32 eventCount = im.Word(60), events = im.Word(64);
  if (!im.Holds(tracks, trackCount, kSktTrack) || !im.Holds(events, eventCount, kSktEvent)) return false;
  for (u32 t = 0; t < trackCount; ++t) {
    const u64 rec = u64(tracks) + u64(t) * kSktTrack;
    const u32 keySize = TrackKeySize(im.Word(rec));
    const u32 keys = im.Word(rec + 16), keyCount = im.Word(rec + 8);
    if (keySize ? !im.Holds(keys, keyCount, keySize) : keys > size) return false;
  }
  for (u32 e = 0; e < eventCount; ++e) {
    const u64 rec = u64(events) + u64(e) * kSktEvent;
    const u32 dataSize = im.Word(rec + 8), data = im.Word(rec + 12);
    if (dataSize && data && !im.Holds(data, dataSize, 1)) return false;
  }
  std::vector<u64> relocated = {56, 64}, read = {52, 60};
  for (u32 t = 0; t < trackCount; ++t) {
    const u64 rec = u64(tracks) + u64(t) * kSktTrack;
    relocated.push_back(rec + 16);
    // The key type and count decided how large the key table was taken to be, so relocation must
    // not alter them.
    read.insert(read.end(), {rec, rec + 8});
  }
  for (u32 e = 0; e < eventCount; ++e) {
    const u64 rec = u64(events) + u64(e) * kSktEvent;
    read.push_back(rec + 8);
    // A zero offset would turn into the image's own address, so events without data keep their
    // word as it is.
    if (im.Word(rec + 8) && im.Word(rec + 12)) relocated.push_back(rec + 12);
  }
  if (!DisjointWords(relocated, read)) return false;
  for (u64 at : relocated) im.Relocate(at);
  return true;
}
