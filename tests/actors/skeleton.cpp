// Skeleton sharing, counted-array copies, the clip pool, skinned group
// entries, the two releases and the relocation of cinematic images.
#include "actors/actor.h"
#include "actors/clip.h"
#include "actors/skeleton.h"
#include "actors/skx.h"
#include "render/mesh.h"
#include "tests/fixtures/skin_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// The pools are globals that outlive a test, so each is created once, only while it has no
// storage, and emptied before and after every test. Creating comes first, since the emptying runs
// over the pools. Tests rely on this for fixed skeleton and clip indexes (the first skeleton added
// is 0). Groups get no such promise: use the index AddGroup returns.
struct Skin : testing::Test {
  void SetUp() override {
    if (!gClipPool.data) SkelPools_Init();
    if (!gGroupPool.data) RecordArray_Init(&gGroupPool, sizeof(GroupRecord), 32, 16);
    if (!gMeshList.data) PtrArray_Init(&gMeshList, 50, 20);
    SkelAnim_FreeAll();
  }
  void TearDown() override { SkelAnim_FreeAll(); }
};

// The block is exactly as long as the bytes, so a table that runs past the end of an image also
// runs past its block. The caller frees the address with Space_Free.
u32 ToSpace(const std::vector<u8>& bytes) {
  const u32 a = Space_Alloc(u32(bytes.size()));
  std::memcpy(Space_Span(a, u32(bytes.size())), bytes.data(), bytes.size());
  return a;
}

// Reads in place through a u32 pointer, so addr + at has to be a multiple of 4; R further down
// reads at any address.
u32 W(u32 addr, u32 at) { return *Space_Ptr<u32>(addr + at); }

// The record starts zeroed, so the group has no entries and kind 0 until Group_AddAnimEntry
// changes it. At most 15 characters of the name are kept.
i32 AddGroup(const char* name) {
  GroupRecord g{};
  std::strncpy(g.name, name, 15);
  return RecordArray_Append(&gGroupPool, &g);
}

}  // namespace

// Quaternions are x, y, z, w. The half turns have trace -1, where w is 0 and cannot be divided by,
// so the largest diagonal element i has to lead. The last case has trace 1: w = sqrt(1 + 1) / 2 =
// 0.7071 and z = (m[3] - m[1]) / 4w = 2 / 2.828 = 0.7071, which also pins the sign of the turn.
TEST_F(Skin, MatrixToQuaternionBranches) {
  struct Case {
    std::array<f32, 9> m;
    std::array<f32, 4> q;
  } cases[] = {
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 1}},
      {{-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 1, 0}},  // half a turn about z: i = 2
      {{1, 0, 0, 0, -1, 0, 0, 0, -1}, {1, 0, 0, 0}},  // about x: i = 0
      {{0, -1, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 0.70710677f, 0.70710677f}},
  };
  for (const Case& c : cases) {
    f32 q[4];
    Quat_FromMatrix(c.m.data(), q);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], c.q[i], 1e-6f) << i;
  }
}

TEST_F(Skin, IdenticalLinksShareOneSkeletonWhateverTheBindPose) {
  const std::vector<u8> a = Fixture_PackedIdentityBones(3);
  std::vector<u8> b = a;
  b[0] = 0x3F;  // another bind pose, same links
  const i32 first = Skeleton_Add(3, a.data());
  ASSERT_GE(first, 0);
  EXPECT_EQ(Skeleton_Add(3, b.data()), first);
  EXPECT_EQ(gSkeletonPool.count, 1);
  u32 count = 0;
  const SkelBone* bones = Skeleton_Bones(first, &count);
  ASSERT_TRUE(bones);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(bones[0].parent, -1);
  EXPECT_EQ(bones[2].parent, 1);
  EXPECT_FLOAT_EQ(bones[1].position[2], 10.0f);
  EXPECT_FLOAT_EQ(bones[1].rotation[3], 1.0f);
  // Other links or another bone count make a skeleton of their own.
  std::vector<u8> c = a;
  // Changes one byte in the links of the last bone, so a comparison that stopped before the last
  // bone would wrongly share skeleton 0.
  c[2 * kPackedBoneSize + kPackedBoneLinks + 2] = 7;
  EXPECT_EQ(Skeleton_Add(3, c.data()), 1);
  // These two bones have the same links as the first two of skeleton 0; the bone count must match
  // as well, or a model would get a skeleton with more bones than its own.
  EXPECT_EQ(Skeleton_Add(2, a.data()), 2);
  EXPECT_EQ(Skeleton_Add(3, nullptr), -1);
}

// A descriptor is 16 bytes with the count in its second word and the element address in its
// fourth. With 2-byte elements, counts 2 and 1 take 4 + 2 bytes behind the 32 of descriptors: the
// first elements land at +32, the second at +36. All of it is one block, so one Space_Free
// releases the copy.
TEST_F(Skin, DeepCopyPutsElementsBehindTheDescriptors) {
  const u32 elems = ToSpace({1, 2, 3, 4, 5, 6});
  const CountedArray d[2] = {{9, 2, 0, elems}, {9, 1, 0, elems + 4}};
  const u32 src = ToSpace(std::vector<u8>(reinterpret_cast<const u8*>(d), reinterpret_cast<const u8*>(d) + 32));
  const u32 copy = Array_DeepCopy(src, 2, 2);
  ASSERT_NE(copy, 0u);
  SpaceBlockInfo info{};
  ASSERT_TRUE(Space_Lookup(copy, &info));
  EXPECT_EQ(info.size, 32u + 6u);
  EXPECT_EQ(W(copy, 12), copy + 32);
  EXPECT_EQ(W(copy, 28), copy + 36);
  EXPECT_EQ(*Space_Ptr<u8>(copy + 36), 5);
  Space_Free(copy);
  // Zero counts still give a copy of the descriptors alone, whereas a null source or zero
  // descriptors give 0.
  const CountedArray zero[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  const u32 z = ToSpace(std::vector<u8>(reinterpret_cast<const u8*>(zero), reinterpret_cast<const u8*>(zero) + 32));
  const u32 zc = Array_DeepCopy(z, 2, 28);
  ASSERT_TRUE(Space_Lookup(zc, &info));
  EXPECT_EQ(info.size, 32u);
  EXPECT_EQ(Array_DeepCopy(0, 2, 4), 0u);
  EXPECT_EQ(Array_DeepCopy(z, 0, 4), 0u);
  // A descriptor whose elements lie outside the space is refused.
  const CountedArray bad = {0, 1000, 0, elems};
  const u32 b = ToSpace(std::vector<u8>(reinterpret_cast<const u8*>(&bad), reinterpret_cast<const u8*>(&bad) + 16));
  EXPECT_EQ(Array_DeepCopy(b, 1, 28), 0u);
  for (u32 a : {elems, src, z, zc, b}) Space_Free(a);
}

// The first number of a track selects its kind: 1 is position with 28-byte keys, 2 is rotation
// with 36-byte keys. So position holds one header and 3 * 28 = 84 bytes, rotation two headers and
// 2 * 2 * 36 = 144. The track numbered 7 fits no kind and is dropped; its 4 keys appear in no
// block.
TEST_F(Skin, BuiltClipBlocksAndEventData) {
  const std::vector<u8> image =
      Fixture_SktImage("WALK", 30, 3, {{1, 0, 0, 3}, {2, 1, 1, 2}, {7, 0, 0, 4}, {2, 2, 2, 2}},
                       {{1.0f, 0x40, std::vector<u8>(52, 9)}, {2.0f, 0x400, {}, 101}});
  const u32 img = ToSpace(image);
  // Has to come before the words at 52 to 64 are taken: it turns file offsets into space
  // addresses, which Clip_Build follows.
  ASSERT_TRUE(SktFile_Relocate(img, u32(image.size())));
  ClipSource s{};
  std::memcpy(s.name, "WALK", 5);
  s.fps = 30;
  s.trackCount = W(img, 52);
  s.tracks = W(img, 56);
  s.eventCount = W(img, 60);
  s.events = W(img, 64);
  const i32 index = Clip_Build(&s);
  Space_Free(img);  // the pool owns its copies
  const AnimClip* clip = Clip_Get(index);
  ASSERT_TRUE(clip);
  EXPECT_STREQ(clip->name, "WALK");
  SpaceBlockInfo info{};
  ASSERT_TRUE(Space_Lookup(clip->position.tracks, &info));
  EXPECT_EQ(info.size, 16u + 84u);
  ASSERT_TRUE(Space_Lookup(clip->rotation.tracks, &info));
  EXPECT_EQ(info.size, 32u + 144u);
  EXPECT_EQ(clip->parent.count, 0u);
  EXPECT_EQ(clip->parent.tracks, 0u);
  const ClipTrack* rot = Space_Array<ClipTrack>(clip->rotation.tracks, 2);
  EXPECT_EQ(rot[1].keys - rot[0].keys, 72u);
  EXPECT_EQ(rot[1].bone, 2u);
  EXPECT_EQ(rot[1].priority, 2);
  ASSERT_EQ(clip->eventCount, 2u);
  const ClipEvent* ev = Space_Array<ClipEvent>(clip->events, 2);
  // Event data lies behind the two 16-byte events, hence +32, and value becomes its address. Byte
  // 51 is the last of the 52, so the whole of it was copied. The 0x400 event carries no data and
  // keeps 101 as a plain number.
  EXPECT_EQ(ev[0].value, clip->events + 32);
  EXPECT_EQ(*Space_Ptr<u8>(ev[0].value + 51), 9);
  EXPECT_EQ(ev[1].value, 101u);
  EXPECT_EQ(Clip_Build(nullptr), -1);
}

TEST_F(Skin, CopiedClipOwnsItsTracksAndHoldsNoPointerForEmptyKinds) {
  std::vector<u8> keys(2 * 36, 0);
  const u32 keyBlock = ToSpace(keys);
  const ClipTrack header{3, 2, 1, keyBlock};
  const u32 headers = ToSpace(std::vector<u8>(reinterpret_cast<const u8*>(&header),
                                              reinterpret_cast<const u8*>(&header) + 16));
  const ClipEvent event{4.0f, 0x400, 0, 100};
  const u32 events = ToSpace(std::vector<u8>(reinterpret_cast<const u8*>(&event),
                                             reinterpret_cast<const u8*>(&event) + 16));
  ClipRecord r{};
  std::memcpy(r.name, "IDLE", 5);
  r.rotation = {1, headers};
  r.position = {0, 0xDEAD0};  // stale: count 0
  r.eventCount = 1;
  r.events = events;
  const f32 box[6] = {-1, -2, -3, 1, 2, 3};
  const i32 index = Clip_AddCopy(&r, box);
  // Freed before the clip is looked at, so a track, key or event address still pointing at the
  // source would show up below.
  for (u32 a : {keyBlock, headers, events}) Space_Free(a);
  const AnimClip* clip = Clip_Get(index);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->position.tracks, 0u);
  const ClipTrack* t = Space_Array<ClipTrack>(clip->rotation.tracks, 1);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->keys, clip->rotation.tracks + 16);
  EXPECT_EQ(t->priority, 3);
  EXPECT_EQ(Space_Array<ClipEvent>(clip->events, 1)->value, 100u);
  EXPECT_FLOAT_EQ(clip->box[5], 3.0f);
  EXPECT_EQ(Clip_AddCopy(nullptr, box), -1);
}

TEST_F(Skin, AnimEntriesMakeAGroupSkinned) {
  const i32 vertex = AddGroup("CRATE");
  const i32 skinned = AddGroup("GUARD");
  SkinAnimEntry e{};
  std::memcpy(e.name, "WALK", 5);
  e.clip = 4;
  // The first entry turns an empty group into kind 1. Entries are appended without a search by
  // name, so the same one added twice takes slots 0 and 1, 84 bytes apart.
  EXPECT_EQ(Group_AddAnimEntry(skinned, &e), 0);
  EXPECT_EQ(Group_AddAnimEntry(skinned, &e), 1);
  const GroupRecord* g = RecordArray_Get<GroupRecord>(&gGroupPool, skinned);
  EXPECT_EQ(g->kind, 1u);
  EXPECT_EQ(g->entryCount, 2u);
  EXPECT_EQ(Space_Ptr<SkinAnimEntry>(g->entries + 84)->clip, 4);
  // A vertex group that has entries refuses skinned ones.
  RecordArray_Get<GroupRecord>(&gGroupPool, vertex)->entries = Space_Alloc(84);
  RecordArray_Get<GroupRecord>(&gGroupPool, vertex)->entryCount = 1;
  EXPECT_EQ(Group_AddAnimEntry(vertex, &e), -1);
  EXPECT_EQ(Group_AddAnimEntry(99, &e), -1);
  EXPECT_EQ(Group_AddAnimEntry(skinned, nullptr), -1);
}

// A mark is a half-open range of pool indexes, first to end. Meshes {1, 2} releases slot 1 and
// keeps slot 0. If the range ends at the pool's count, the count falls back to first; if something
// was added later, the slots are only cleared, because other records refer to later ones by index.
TEST_F(Skin, ReleaseToMarksAtAndBeforeTheTail) {
  const std::vector<u8> bones = Fixture_PackedIdentityBones(2);
  std::vector<u8> other = Fixture_PackedIdentityBones(3);
  for (const bool laterModel : {false, true}) {
    SCOPED_TRACE(laterModel ? "a model loaded after the cinematic" : "cinematic at the tail");
    SkelAnim_FreeAll();
    // The mesh list is emptied by hand so that `before` gets index 0 and the cinematic mesh index
    // 1, as the mark below says.
    for (i32 i = 0; i < gMeshList.count; ++i) Mesh_Free(Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, i)));
    gMeshList.count = 0;
    const u32 before = Space_Alloc(sizeof(Mesh), kSpaceMesh);
    PtrArray_Append(&gMeshList, before);
    gCinematicMarks[Mark_Meshes] = {1, 2};
    gCinematicMarks[Mark_Skeletons] = {0, 1};
    gCinematicMarks[Mark_Clips] = {0, 1};
    // Relative to the current count, since groups of earlier tests or of the first pass may still
    // be in the pool.
    gCinematicMarks[Mark_Groups] = {gGroupPool.count, gGroupPool.count + 1};
    PtrArray_Append(&gMeshList, Space_Alloc(sizeof(Mesh), kSpaceMesh));
    ASSERT_EQ(Skeleton_Add(2, bones.data()), 0);
    ClipRecord r{};
    ASSERT_EQ(Clip_AddCopy(&r, nullptr), 0);
    const i32 g = AddGroup("CINE");
    SkinAnimEntry e{};
    Group_AddAnimEntry(g, &e);
    u32 later = 0;
    if (laterModel) {
      later = Space_Alloc(sizeof(Mesh), kSpaceMesh);
      PtrArray_Append(&gMeshList, later);
      Skeleton_Add(3, other.data());
      Clip_AddCopy(&r, nullptr);
      AddGroup("LATER");
    }
    const i32 groups = gGroupPool.count;
    SkelAnim_ReleaseToMark();
    EXPECT_EQ(PtrArray_Get(&gMeshList, 0), before);
    if (laterModel) {
      // Nothing later moves: the released slots are cleared, the counts stay.
      EXPECT_EQ(gMeshList.count, 3);
      EXPECT_EQ(PtrArray_Get(&gMeshList, 1), 0u);
      EXPECT_EQ(PtrArray_Get(&gMeshList, 2), later);
      EXPECT_EQ(gSkeletonPool.count, 2);
      EXPECT_EQ(gClipPool.count, 2);
      EXPECT_EQ(gGroupPool.count, groups);
      EXPECT_EQ(Skeleton_Bones(0, nullptr), nullptr);
      EXPECT_NE(Skeleton_Bones(1, nullptr), nullptr);
      // The sharing scan passes over the released skeleton.
      EXPECT_EQ(Skeleton_Add(2, bones.data()), 2);
      // The group's record stays in place, with its entries gone, so LATER keeps its index g + 1.
      EXPECT_EQ(RecordArray_Get<GroupRecord>(&gGroupPool, g)->entries, 0u);
    } else {
      EXPECT_EQ(gMeshList.count, 1);
      EXPECT_EQ(gSkeletonPool.count, 0);
      EXPECT_EQ(gClipPool.count, 0);
      EXPECT_EQ(gGroupPool.count, groups - 1);
    }
  }
}

// The image is a 36-byte header, 128 bytes for each bone, then 60-byte mesh records; meshes + 60
// is therefore the second mesh. Relocating adds the image address to each stored offset, so
// subtracting img must give back the word in the file.
TEST_F(Skin, SkxRelocationChecksEveryTable) {
  const std::vector<u8> good = Fixture_SkxImage(1, 2, {{}, {4, 2, 4}});
  const u32 img = ToSpace(good);
  ASSERT_TRUE(SkxFile_Relocate(img, u32(good.size())));
  const u32 meshes = W(img, 24);
  EXPECT_EQ(meshes, img + 36 + 2 * 128);
  EXPECT_EQ(W(meshes, 60 + 40) - img, [&] {
    u32 v;
    std::memcpy(&v, good.data() + 36 + 256 + 60 + 40, 4);
    return v;
  }());
  EXPECT_EQ(W(W(img, 32), 44) - img, u32(good.size() - 8));
  Space_Free(img);

  // Several values only look harmful after 32-bit arithmetic: 0x10000000 image records of 48 bytes
  // come to 0x300000000, whose low word is 0, and a mesh table at 0xFFFFFFF0 wraps past zero when
  // the image address is added. Sizes and offsets must be checked without wrapping.
  struct Bad {
    const char* what;
    size_t at;
    u32 value;
  } bad[] = {{"bone count", 12, 1000},
             {"mesh table", 24, 0xFFFFFFF0},
             {"image count", 28, 0x10000000},
             {"vertex count", 36 + 256 + 36, 0xFFFF},
             {"uv table", 36 + 256 + 56, u32(good.size())},
             {"pixels", good.size() - 12, u32(good.size())}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    std::vector<u8> bytes = good;
    // The vertex count is a 16-bit field; writing four bytes would change its neighbour too, and
    // the refusal could then come from that.
    if (b.at == 36 + 256 + 36) {
      const u16 v = u16(b.value);
      std::memcpy(bytes.data() + b.at, &v, 2);
    } else {
      std::memcpy(bytes.data() + b.at, &b.value, 4);
    }
    const u32 a = ToSpace(bytes);
    EXPECT_FALSE(SkxFile_Relocate(a, u32(bytes.size())));
    // A refused image must not be left half relocated. The pixels case is the telling one: its bad
    // offset is in the last table, after all the others have passed.
    EXPECT_EQ(0, std::memcmp(Space_Span(a, u32(bytes.size())), bytes.data(), bytes.size())) << "unchanged";
    Space_Free(a);
  }
  // Kind 1 carries normals behind the texture coordinates: cut them off.
  std::vector<u8> noNormals = Fixture_SkxImage(0, 2, {{}});
  const u32 k = ToSpace(noNormals);
  EXPECT_TRUE(SkxFile_Relocate(k, u32(noNormals.size())));
  Space_Free(k);
}

namespace {

// A word read by copy: relocated tables may lie off word boundaries.
u32 R(u32 addr) {
  u32 v = 0;
  std::memcpy(&v, Space_Span(addr, 4), 4);
  return v;
}

}  // namespace

// Tables at offsets that are not multiples of 4 relocate; the mesh and clip
// builders read them by copy.
TEST_F(Skin, SkxAndSktTablesOffAWordRelocate) {
  const std::vector<u8> skx = Fixture_SkxImage(1, 2, {{}, {4, 2, 4}});
  const u32 meshAt = 36 + 2 * 128;
  const std::vector<u8> skt =
      Fixture_SktImage("WALK", 30, 3, {{1, 0, 0, 3}, {2, 1, 1, 2}}, {{2.0f, 0x400, {}, 101}});
  // 1, 2 and 3 are all the ways an address can miss a multiple of 4. The header stays where it is
  // and the mesh table moves by k: with k = 1 it lies at 292 + 1 = 293.
  for (u32 k : {1u, 2u, 3u}) {
    SCOPED_TRACE(k);
    const std::vector<u8> model = Fixture_SkxShifted(skx, k);
    const u32 img = ToSpace(model);
    ASSERT_TRUE(SkxFile_Relocate(img, u32(model.size())));
    EXPECT_EQ(R(img + 24), img + meshAt + k);
    SkxMeshRecord record;
    // Copied out because the record itself is off a word; it is the second mesh, the one with 4
    // vertices.
    std::memcpy(&record, Space_Span(R(img + 24) + 60, sizeof record), sizeof record);
    Mesh* mesh = Mesh_BuildFromSkxModel(&record, nullptr, 0, Addr32<Vec3>());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertexCount, 4);
    Mesh_Free(mesh);
    Space_Free(img);

    const std::vector<u8> track = Fixture_SktShifted(skt, k);
    const u32 t = ToSpace(track);
    ASSERT_TRUE(SktFile_Relocate(t, u32(track.size())));
    ClipSource s{};
    std::memcpy(s.name, "WALK", 5);
    s.fps = 30;
    s.trackCount = R(t + 52);
    s.tracks = R(t + 56);
    s.eventCount = R(t + 60);
    s.events = R(t + 64);
    const AnimClip* clip = Clip_Get(Clip_Build(&s));
    Space_Free(t);
    ASSERT_TRUE(clip);
    // One track of each kind: had the kind been misread at the odd address, a track would have
    // been dropped and the sum would be below 2.
    EXPECT_EQ(clip->position.count + clip->rotation.count, 2u);
    EXPECT_EQ(clip->eventCount, 1u);
  }
}

// Relocation does not judge the kind of a track: the one numbered 9 passes, and choosing kinds is
// left to Clip_Build.
TEST_F(Skin, SktRelocationChecksTracksAndEventData) {
  const std::vector<u8> good =
      Fixture_SktImage("T", 30, 2, {{1, 0, 0, 2}, {9, 0, 0, 1}}, {{0, 0x40, std::vector<u8>(8, 1)}, {1, 2, {}, 77}});
  const u32 img = ToSpace(good);
  ASSERT_TRUE(SktFile_Relocate(img, u32(good.size())));
  const u32 events = W(img, 64);
  EXPECT_EQ(W(events, 12) - img, u32(good.size() - 8));
  EXPECT_EQ(W(events, 28), 77u) << "a plain value is left";
  Space_Free(img);
  const size_t tracks = 72;
  // A track is 20 bytes, so 0x0CCCCCCD of them make 2^32 + 4, which wraps to 4 and would seem to
  // fit. The event table is moved to 8 bytes before the end, too few for two 16-byte events, and
  // the data size 9 is one more than the 8 bytes left.
  struct Bad {
    const char* what;
    size_t at;
    u32 value;
  } bad[] = {{"track count", 52, 0x0CCCCCCD},
             {"key count", tracks + 8, 0x10000000},
             {"keys", tracks + 16, u32(good.size()) - 4},
             {"event table", 64, u32(good.size()) - 8},
             {"event data size", good.size() - 8 - 32 + 8, 9}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    std::vector<u8> bytes = good;
    std::memcpy(bytes.data() + b.at, &b.value, 4);
    const u32 a = ToSpace(bytes);
    EXPECT_FALSE(SktFile_Relocate(a, u32(bytes.size())));
    Space_Free(a);
  }
  // The header alone is 72 bytes, so 40 must be refused before the table words at 52 to 64 are
  // read.
  const u32 tiny = ToSpace(std::vector<u8>(40, 0));
  EXPECT_FALSE(SktFile_Relocate(tiny, 40));
  Space_Free(tiny);
}
