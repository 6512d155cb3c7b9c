// Skinned group files: loading one- and two-mesh models into the pools,
// sharing skeletons and materials, appending to a group of the same name,
// entry rewriting, instance arrays, freeing the mesh tables with the group,
// and damaged files refused with nothing added.
#include "actors/clip.h"
#include "actors/group.h"
#include "actors/skelanim.h"
#include "actors/skeleton.h"
#include "actors/skinmodel.h"
#include "audio/sound.h"
#include "render/material.h"
#include "render/mesh.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/skin_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"
#include "world/sector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

struct SkinModel : testing::Test {
  TempDir dir;
  void SetUp() override {
    RecBackend_Install(0.5f);
    Materials_Init();
    if (!gClipPool.data) SkelPools_Init();
    Fixture_ClearGroups();
    if (!gMeshList.data) PtrArray_Init(&gMeshList, 50, 20);
    RecordArray_Free(&gAniSoundList);
    RecordArray_Init(&gAniSoundList, kSoundSampleRecord, 10, 20);
    std::strcpy(gLevelDir, "DATA\\LEVEL01\\");
  }
  void TearDown() override { FreeAll(); }
  static void FreeAll() {
    Fixture_FreeSkinnedModels();
    Materials_Truncate(0);
  }
  i32 Load(const std::string& name, const std::vector<u8>& bytes) {
    EXPECT_TRUE(Fixture_WriteFile(dir / name, bytes));
    return SkinModel_Load(name.c_str());
  }
};

const SkinAnimEntry* Entry(i32 group, i32 n) {
  return reinterpret_cast<const SkinAnimEntry*>(Group_Entry(Group_At(group), n));
}

Mesh* MeshAt(i32 index) { return Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, index)); }

}  // namespace

TEST_F(SkinModel, OneAndTwoMeshModelsLoadIntoThePools) {
  for (u32 meshes : {1u, 2u}) {
    SCOPED_TRACE(meshes);
    FreeAll();
    Fixture_ClearGroups();
    const i32 g = Load("small.skg", Fixture_SkgImage(Fixture_SkgSmallModel(3, meshes)));
    ASSERT_GE(g, 0);
    const GroupRecord* group = Group_At(g);
    EXPECT_STREQ(group->name, "SMALL");
    EXPECT_EQ(group->kind, u32(GroupKind_Skinned));
    ASSERT_EQ(group->entryCount, 2u);
    EXPECT_EQ(gSkeletonPool.count, 1);
    EXPECT_EQ(gClipPool.count, 1);
    EXPECT_EQ(gMeshList.count, i32(meshes));
    EXPECT_EQ(Materials_Count(), 1);

    const SkinAnimEntry* stand = Entry(g, 0);
    const SkinAnimEntry* wave = Entry(g, 1);
    EXPECT_STREQ(wave->name, "Wave");
    EXPECT_EQ(stand->flags, u32(AnimEntryFlag_Loops));
    EXPECT_EQ(wave->flags, 0u);
    EXPECT_EQ(stand->sound, -1);
    EXPECT_EQ(stand->skeleton, 0);
    EXPECT_EQ(stand->clip, 0);
    EXPECT_EQ(stand->lastFrame, 2);
    EXPECT_FLOAT_EQ(stand->duration, 0.2f);
    EXPECT_EQ(stand->meshCount, i32(meshes));
    i32 count = 0;
    const i32* list = SkinGroup_Meshes(g, &count);
    ASSERT_EQ(count, i32(meshes));
    for (u32 m = 0; m < meshes; ++m) EXPECT_EQ(list[m], i32(m));
    if (meshes == 1) EXPECT_EQ(stand->meshes, 0u);
    else EXPECT_EQ(stand->meshes, wave->meshes);  // one shared table

    u32 bones = 0;
    const SkelBone* bone = Skeleton_Bones(0, &bones);
    ASSERT_EQ(bones, 3u);
    EXPECT_EQ(bone[2].parent, 1);
    EXPECT_FLOAT_EQ(bone[2].position[2], 10.0f);
    EXPECT_FLOAT_EQ(bone[1].rotation[3], 1.0f);  // kept as stored

    const AnimClip* clip = Clip_Get(0);
    EXPECT_STREQ(clip->name, "TURN");
    ASSERT_EQ(clip->rotation.count, 1u);
    const ClipTrack* track = Space_Ptr<ClipTrack>(clip->rotation.tracks);
    EXPECT_EQ(track->keyCount, 2u);
    EXPECT_EQ(track->bone, 1u);
    ASSERT_EQ(clip->eventCount, 1u);
    const ClipEvent* event = Space_Ptr<ClipEvent>(clip->events);
    EXPECT_EQ(event->value, 100u);
    EXPECT_EQ(event->kind, 0x400u);
    EXPECT_FLOAT_EQ(clip->box[5], 50.0f);

    const Mesh* mesh = MeshAt(0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertexCount, 4);
    ASSERT_EQ(mesh->partCount, 1);
    const MeshPart& part = *Space_Ptr<MeshPart>(mesh->parts.a);
    EXPECT_EQ(part.material, 0);
    EXPECT_EQ(part.triangleCount, 2);
    EXPECT_EQ(part.quads.a, 0u);
    const MeshTri* tris = Space_Array<MeshTri>(part.triangles.a, 2);
    ASSERT_NE(tris, nullptr);
    EXPECT_EQ(tris[1].vertex[2], 3);
    EXPECT_FLOAT_EQ(Space_Ptr<f32>(mesh->uvs.a)[2], 0.5f);  // 1 x gTexCoordScale
    const MeshInstance& in = mesh->instance;
    EXPECT_EQ(in.mesh.a, Space_AddrOf(mesh));
    EXPECT_EQ(in.part.a, mesh->parts.a);
    EXPECT_NE(in.positions.a, 0u);
    EXPECT_NE(in.positions.a, mesh->frames.a);
    ASSERT_NE(in.cornerNormals.a, 0u);
    EXPECT_NE(in.cornerNormals.a, mesh->cornerNormals.a);
    EXPECT_NE(in.cornerColours.a, mesh->cornerColours.a);
    EXPECT_EQ(Space_Array<u32>(in.cornerColours.a, 4)[3], 0xFFFFFFFFu);
    EXPECT_EQ(in.uvs.a, mesh->uvs.a);
    EXPECT_EQ(in.faceNormals.a, mesh->faceNormals.a);
    EXPECT_FLOAT_EQ(in.box[3], 5.0f);  // the first frame box
  }
}

TEST_F(SkinModel, SharedSkeletonsMaterialsAndAGroupOfTheSameName) {
  SkgFile a = Fixture_SkgSmallModel(3, 2);
  SkgFile b = a;
  for (SkgBone& bone : b.bones) bone.position = {7, 8, 9};  // same links, other bind pose
  ASSERT_GE(Load("twins.skg", Fixture_SkgImage(a)), 0);
  const i32 materials = Materials_Count();
  ASSERT_TRUE(Fixture_WriteFile(dir / "sub/Twins.Big.skg", Fixture_SkgImage(b)));
  const i32 g = SkinModel_Load("sub\\Twins.Big.skg");
  ASSERT_EQ(g, Group_Find("TWINS.BIG"));  // base name up to the last '.'
  ASSERT_GE(Load("TWINS.skg", Fixture_SkgImage(b)), 0);
  const i32 twins = Group_Find("TWINS");
  ASSERT_EQ(Group_At(twins)->entryCount, 4u);  // appended, indices continue
  EXPECT_EQ(gSkeletonPool.count, 1);
  EXPECT_EQ(Entry(twins, 3)->skeleton, 0);
  EXPECT_FLOAT_EQ(Skeleton_Bones(0, nullptr)[1].position[2], 10.0f);  // the first file's
  EXPECT_EQ(Materials_Count(), materials);  // same texture reused
  EXPECT_EQ(gClipPool.count, 3);
  EXPECT_EQ(gMeshList.count, 6);
  EXPECT_NE(Entry(twins, 0)->meshes, Entry(twins, 2)->meshes);  // a table per file
  i32 count = 0;
  EXPECT_EQ(SkinGroup_Meshes(twins, &count)[1], 1);

  // Releasing the groups frees each file's table once: no block is left.
  FreeAll();
  Fixture_ClearGroups();
  const u32 blocks = Space_BlockCount();
  ASSERT_GE(Load("twins.skg", Fixture_SkgImage(a)), 0);
  ASSERT_GE(Load("twins.skg", Fixture_SkgImage(a)), 0);
  FreeAll();
  Fixture_ClearGroups();
  EXPECT_EQ(Space_BlockCount(), blocks);
}

TEST_F(SkinModel, EntriesSoundsDurationsAndInstanceArrays) {
  SkgFile f = Fixture_SkgSmallModel(2, 1);
  f.sounds = {{"STEP", 32}, {"SWISH", 16}};
  f.entries = {{"A", false, 1, 10.0f, 0, 3, -1, {}}, {"B", false, -1, 0.0f, 0, 3, -1, {}}, {"C", true, 0, 10.0f, 0, 0, -1, {}}};
  f.meshes[0].perVertex = false;  // no per-vertex data, but face words that must not be taken
  const i32 g = Load("sounds.skg", Fixture_SkgImage(f));
  ASSERT_GE(g, 0);
  EXPECT_EQ(gAniSoundList.count, 2);
  EXPECT_EQ(Entry(g, 0)->sound, 2);
  EXPECT_EQ(Entry(g, 1)->sound, -1);
  EXPECT_EQ(Entry(g, 2)->sound, 1);
  EXPECT_FLOAT_EQ(Entry(g, 1)->duration, 0.0f);  // no rate
  EXPECT_EQ(Entry(g, 2)->lastFrame, -1);
  EXPECT_FLOAT_EQ(Entry(g, 2)->duration, 0.0f);  // no frames: never negative
  const Mesh* mesh = MeshAt(0);
  EXPECT_EQ(mesh->cornerCount, 0);
  EXPECT_NE(mesh->cornerColours.a, 0u);
  // Without per-vertex data the instance takes the mesh's own three arrays.
  EXPECT_EQ(mesh->instance.cornerNormals.a, mesh->cornerNormals.a);
  EXPECT_EQ(mesh->instance.cornerColoursF.a, mesh->cornerColoursF.a);
  EXPECT_EQ(mesh->instance.cornerColours.a, mesh->cornerColours.a);
  EXPECT_EQ(mesh->instance.faceNormals.a, mesh->faceNormals.a);

  // A file without sounds: a sound index means none.
  SkgFile quiet = Fixture_SkgSmallModel(2, 1);
  quiet.entries[0].sound = 0;
  const i32 q = Load("quiet.skg", Fixture_SkgImage(quiet));
  EXPECT_EQ(Entry(q, 0)->sound, -1);
}

TEST_F(SkinModel, TablesAfterBytesOfAnyLengthLoadAlike) {
  // Nothing in the file keeps its tables on word boundaries: pixel or sample
  // bytes of odd length may come before them.
  for (u32 lead : {1u, 2u, 3u}) {
    SCOPED_TRACE(lead);
    FreeAll();
    Fixture_ClearGroups();
    SkgFile f = Fixture_SkgSmallModel(3, 2);
    f.sounds = {{"STEP", 6}};
    f.entries[0].sound = 0;
    f.lead = lead;
    const i32 g = Load("odd.skg", Fixture_SkgImage(f));
    ASSERT_GE(g, 0);
    ASSERT_EQ(Group_At(g)->entryCount, 2u);
    EXPECT_EQ(Entry(g, 0)->sound, 1);
    EXPECT_EQ(Entry(g, 0)->lastFrame, 2);
    EXPECT_EQ(gMeshList.count, 2);
    i32 count = 0;
    const i32* list = SkinGroup_Meshes(g, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[1], 1);
    u32 bones = 0;
    EXPECT_EQ(Skeleton_Bones(0, &bones)[2].parent, 1);
    EXPECT_EQ(bones, 3u);
    const AnimClip* clip = Clip_Get(0);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->rotation.count, 1u);
    EXPECT_EQ(Space_Ptr<ClipTrack>(clip->rotation.tracks)->keyCount, 2u);
    ASSERT_EQ(clip->eventCount, 1u);
    EXPECT_EQ(Space_Ptr<ClipEvent>(clip->events)->value, 100u);
    const Mesh* mesh = MeshAt(1);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertexCount, 4);
    ASSERT_EQ(mesh->partCount, 1);
    EXPECT_EQ(Space_Ptr<MeshPart>(mesh->parts.a)->triangleCount, 2);
    EXPECT_EQ(Space_Ptr<MeshPart>(mesh->parts.a)->material, 0);
  }
}

TEST_F(SkinModel, SearchedByGroupNameAfterTheGroupFile) {
  ASSERT_TRUE(Fixture_WriteFile(dir / "DATA/GROUPS/FIGURE.SKG", Fixture_SkgImage(Fixture_SkgFigure())));
  const i32 g = Group_FindOrLoad("figure");
  ASSERT_GE(g, 0);
  EXPECT_EQ(Group_At(g)->kind, u32(GroupKind_Skinned));
  EXPECT_EQ(Group_FindAnim(g, "walk"), 0);
  EXPECT_EQ(Group_FindOrLoad("FIGURE"), g);
}

// With two or more meshes an entry takes the file's whole mesh table and its
// own table offset is not read (0 loads); the pool copy of an event keeps
// its data-size word (its value stays a plain number).
TEST_F(SkinModel, EntriesOfSeveralMeshesNeedNoTableAndEventsKeepTheirDataSize) {
  const i32 g = Load("two.skg", Fixture_SkgImageWithoutEntryTables(Fixture_SkgSmallModel(3, 2), 12));
  ASSERT_GE(g, 0);
  i32 count = 0;
  const i32* list = SkinGroup_Meshes(g, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 1);
  const AnimClip* clip = Clip_Get(0);
  ASSERT_EQ(clip->eventCount, 1u);
  const ClipEvent* event = Space_Ptr<ClipEvent>(clip->events);
  EXPECT_EQ(event->dataSize, 12u);
  EXPECT_EQ(event->value, 100u);
}

TEST_F(SkinModel, DamagedFilesAreRefusedWithNothingAdded) {
  SkgLayout l;
  const SkgFile base = Fixture_SkgSmallModel(3, 2);
  const std::vector<u8> good = Fixture_SkgImage(base, &l);
  auto poke = [](u32 at, u32 v) {
    return [at, v](std::vector<u8>& b) { std::memcpy(b.data() + at, &v, 4); };
  };
  const u32 stream = l.streams[0], meshes = l.meshes, track = l.tracks[0];
  struct Case {
    const char* what;
    std::function<void(std::vector<u8>&)> damage;
  } cases[] = {
      {"short header", [](std::vector<u8>& b) { b.resize(100); }},
      {"entry names fewer meshes", poke(l.entries + 52, 1)},
      {"influence on a bone past the skeleton", poke(stream + 4 + 12, 3)},
      {"vertex without influences", poke(stream, 0)},
      {"stream shorter than its vertices", poke(meshes + 64, 60)},
      {"mesh table past the end", poke(68, u32(good.size()) - 100)},
      {"count near 2^31", poke(64, 0x7FFFFFFF)},
      {"clip table two bytes off", poke(60, l.clips + 2)},
      {"uv array past the end", poke(meshes + 96, 0x10000000)},
      {"part faces past the end", poke(meshes + 212, 0x1000)},
      {"track on a bone past the skeleton", poke(track + 8, 9)},
      {"bone parent after the bone", poke(l.bones + 64 + 52, 2)},
      {"clip index past the clips", poke(l.entries + 44, 1)},
      {"normals fewer than the vertices", poke(meshes + 76, 2)},
      {"keys past the end", poke(track + 4, 0x4000000)},
      {"events past the end", poke(l.clips + 48, 0x1000000)},
      {"per-vertex blocks no face can use",
       [&](std::vector<u8>& b) {
         poke(meshes + 76, 0x31000000)(b);
         poke(meshes + 80, 0)(b);
         poke(meshes + 84, 0)(b);
       }},
  };
  const u32 blocks = Space_BlockCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> bytes = good;
    c.damage(bytes);
    EXPECT_EQ(Load("broken.skg", bytes), -1);
    EXPECT_EQ(gGroupPool.count, 0);
    EXPECT_EQ(gSkeletonPool.count, 0);
    EXPECT_EQ(gClipPool.count, 0);
    EXPECT_EQ(gMeshList.count, 0);
    EXPECT_EQ(Materials_Count(), 0);
    EXPECT_EQ(Space_BlockCount(), blocks);
  }
  EXPECT_GE(Load("whole.skg", good), 0);
  EXPECT_EQ(SkinModel_Load("missing.skg"), -1);
}

TEST_F(SkinModel, LevelObjectsReleaseFreesTheModelMeshes) {
  Sectors_InitContainers();
  const u32 blocks = Space_BlockCount();
  ASSERT_GE(Load("small.skg", Fixture_SkgImage(Fixture_SkgSmallModel(3, 2))), 0);
  ASSERT_EQ(gMeshList.count, 2);
  SkelAnim_FreeAll();
  Materials_Truncate(0);
  Level_FreeObjects();
  EXPECT_EQ(gMeshList.count, 0);
  EXPECT_EQ(Space_BlockCount(), blocks);
}
