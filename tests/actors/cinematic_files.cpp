// Cinematic files: camera tracks and their angle words, skinned models and
// actor tracks plain and packed, sound tracks, the actor list of a folder,
// loose files and the archive read alike, and broken files refused before
// anything is made for them.
#include "actors/cinematicfile.h"
#include "actors/clip.h"
#include "actors/group.h"
#include "actors/skeleton.h"
#include "actors/effect.h"
#include "audio/soundfile.h"
#include "core/config.h"
#include "core/pak.h"
#include "render/material.h"
#include "render/mesh.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/cinematic_writer.h"
#include "tests/fixtures/sound_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/effect_fixture.h"
#include "tests/support/recording_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Writes small cinematic files through the fixture writers, loads them through the Cinematic_
// functions and checks the results in address space blocks, pools and caller-owned entries. A
// camera or sound load hands back a block that the test frees itself. Model and track loads fill a
// SkinAnimEntry with indices into shared pools, which TearDown empties. Refusal tests take a block
// or pool count first and expect the same count afterwards, so a loader that fails halfway and
// leaves something behind is caught as well.
constexpr char kPak[] = "Data\\RCinemat.pak";

// The pools and lists are globals that outlive a single test, so SetUp creates them only when
// their data is still null and TearDown empties them. Tests that expect absolute counts or mesh
// index 0 depend on that emptying. Files written under dir are opened by bare name, so dir has to
// be the current folder.
struct CinematicFiles : testing::Test {
  TempDir dir;
  void SetUp() override {
    RecBackend_Install(0.5f);
    Materials_Init();
    if (!gClipPool.data) SkelPools_Init();
    Fixture_ClearGroups();
    if (!gMeshList.data) PtrArray_Init(&gMeshList, 50, 20);
    // The install folder test sets this path, and a failed assertion there would return before its
    // own reset, so each test starts by clearing it.
    G_InstallPath[0] = 0;
    EffectTest_Reset();
  }
  void TearDown() override {
    // Runs after each test, including those that never opened the archive. An archive left open
    // could otherwise answer the next test's lookups.
    Pak_Close(&gCinematicArchive);
    Fixture_FreeSkinnedModels();
    Materials_Truncate(0);
  }
  // The cinematic written loose under the current folder, or as the archive
  // opened as start-up opens it.
  static void Write(const TempDir& into, const CinematicFixture& c, bool archive) {
    // The assertions here return from this helper only, so the calling test carries on and fails
    // at its first load instead.
    if (!archive) {
      ASSERT_TRUE(Fixture_WriteCinematic(into.Path(), c));
      return;
    }
    // The file is written as DATA/RCinemat.pak but opened through kPak as Data\RCinemat.pak, so
    // the open relies on a lookup that ignores case and accepts backslashes.
    ASSERT_TRUE(Fixture_WriteFile(into / "DATA/RCinemat.pak", Fixture_CinematicPak({c})));
    ASSERT_TRUE(Pak_Open(&gCinematicArchive, kPak, "DATA\\RCinemat\\"));
  }
  // One total over four pools, meant only for comparing before and after a load. A gain in one
  // pool and an equal loss in another would cancel out.
  static i32 Pools() { return gMeshList.count + gSkeletonPool.count + gClipPool.count + Materials_Count(); }
};

// The pointer is borrowed from the track's memory, so it must not be used once the track has been
// freed.
const CamKey* Keys(u32 track) {
  const CamTrack* t = Space_Ptr<CamTrack>(track);
  return t ? Space_Array<CamKey>(t->keys.a, t->keyCount) : nullptr;
}

// Two bones: the root turned a quarter about z, its child a quarter about x
// and 10 up; one triangle on each bone, normals (1, 0, 0) in model space.
SkxModelSpec TurnedChain(u32 kind) {
  // The three offsets in a bone's triangle differ only in x, and each vertex has a single
  // influence of weight 1. That leaves six vertices, 0 to 2 on the root and 3 to 5 on the child,
  // so a vertex index divided by 3 gives its bone.
  SkxModelSpec m;
  m.kind = kind;
  m.bones = {{{0, 1, 0, -1, 0, 0, 0, 0, 1}, {0, 0, 50}, -1}, {{1, 0, 0, 0, 0, 1, 0, -1, 0}, {0, 0, 10}, 0}};
  SkxMeshSpec mesh;
  for (u32 b = 0; b < 2; ++b)
    for (u32 v = 0; v < 3; ++v) mesh.vertices.push_back({{{{f32(v), 0, 0}, b, 1.0f}}, {1, 0, 0}, 0});
  mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
  mesh.faces = {{{0, 1, 2}, {0, 1, 2}, 0}, {{3, 4, 5}, {0, 1, 2}, 0}};
  m.meshes = {mesh};
  m.textures = {{"CHAINTEX", 2, 2}};
  return m;
}


// Word by word the same image once each one's own address is taken off.
void ExpectSameImage(u32 a, u32 b, u32 size) {
  // The two images lie at different addresses, so a word holding an internal address differs
  // between them while its distance from the image start does not. For example, 0x1040 in an image
  // at 0x1000 matches 0x2040 in one at 0x2000. Words that are equal as they stand pass directly.
  // The loop compares whole words, so up to three bytes at the end of an odd-sized image are not
  // looked at.
  const u8* pa = static_cast<const u8*>(Space_Span(a, size));
  const u8* pb = static_cast<const u8*>(Space_Span(b, size));
  ASSERT_TRUE(pa && pb);
  for (u32 at = 0; at + 4 <= size; at += 4) {
    u32 wa, wb;
    std::memcpy(&wa, pa + at, 4);
    std::memcpy(&wb, pb + at, 4);
    if (wa != wb) {
      EXPECT_EQ(wa - a, wb - b) << "word at " << at;
    }
  }
}

}  // namespace

TEST(CinematicAngles, RadiansBecomeNegatedAngleWords) {
  const struct {
    // A full turn is 65536 words, so 0.5 radians is 5215.19 words. Negated and rounded down it is
    // -5216, which wraps to 60320, while -0.5 gives 5215. The two results therefore do not add up
    // to 65536, and a conversion rounding toward zero before wrapping would give 60321.
    f32 radians;
    i32 word;
  } cases[] = {{0.5f, 60320}, {-0.5f, 5215}, {0.0f, 0}, {-3.1415927f, 32768}};
  for (const auto& c : cases) EXPECT_EQ(Cinematic_AngleWord(c.radians), c.word) << c.radians;
}

TEST_F(CinematicFiles, CameraKeysKeepTheirPlacesAndTurnIntoAngleWords) {
  ASSERT_TRUE(Fixture_WriteFile(dir / "a.cam", Fixture_CamFile({{0, {1, 2, 3}, {0.5f, -0.5f, 0}, 60},
                                                                {2.5f, {4, 5, 6}, {0, 0, 0.5f}, 75}})));
  const u32 track = Cinematic_LoadCam("a.cam");
  ASSERT_TRUE(track);
  ASSERT_EQ(Space_Ptr<CamTrack>(track)->keyCount, 2u);
  const CamKey* k = Keys(track);
  EXPECT_FLOAT_EQ(k[0].position.y, 2);
  EXPECT_EQ(k[0].rotation[0], 60320);
  EXPECT_EQ(k[0].rotation[1], 5215);
  EXPECT_EQ(k[1].rotation[2], 60320);
  EXPECT_FLOAT_EQ(k[1].time, 2.5f);
  EXPECT_FLOAT_EQ(k[1].fov, 75);
  // Only the track's address is freed here. The key array is reached through it and is not
  // released separately.
  Space_Free(track);
}

TEST_F(CinematicFiles, FieldsOfViewStayWhereTheProjectionWorks) {
  ASSERT_TRUE(Fixture_WriteFile(dir / "f.cam", Fixture_CamFile({{0, {}, {}, 0}, {1, {}, {}, 180}, {2, {}, {}, -5},
                                                                {3, {}, {}, 1e30f}, {4, {}, {}, NAN}})));
  const u32 track = Cinematic_LoadCam("f.cam");
  ASSERT_TRUE(track);
  // A NaN fails both comparisons below, so the last key passes only if the loader has put a real
  // number within the limits in its place.
  for (u32 i = 0; i < 5; ++i) {
    const f32 fov = Keys(track)[i].fov;
    EXPECT_GE(fov, kCamMinFov) << i;
    EXPECT_LE(fov, kCamMaxFov) << i;
  }
  Space_Free(track);
}

TEST_F(CinematicFiles, CameraKeyCountsBeyondTheFileAreRefused) {
  const u32 before = Space_BlockCount();
  // The file holds two keys, so 3 is the smallest count that overruns it. The larger counts probe
  // the size arithmetic: at 32 bytes a key, 0x08000001 keys come to 0x100000020 bytes, which cut
  // to 32 bits is just 32 and would seem to fit.
  for (i64 count : {3ll, 0x08000001ll, 0xFFFFFFFFll}) {
    ASSERT_TRUE(Fixture_WriteFile(dir / "b.cam", Fixture_CamFile({{}, {1}}, count)));
    EXPECT_EQ(Cinematic_LoadCam("b.cam"), 0u) << count;
  }
  // Two bytes are too few even for a 32-bit key count.
  ASSERT_TRUE(Fixture_WriteFile(dir / "c.cam", {1, 0}));
  EXPECT_EQ(Cinematic_LoadCam("c.cam"), 0u);
  EXPECT_EQ(Cinematic_LoadCam("missing.cam"), 0u);
  EXPECT_EQ(Space_BlockCount(), before);
  // No keys at all is a track of its own.
  ASSERT_TRUE(Fixture_WriteFile(dir / "e.cam", Fixture_CamFile({})));
  const u32 empty = Cinematic_LoadCam("e.cam");
  // Zero is the loader's failure result, so a track without keys must still come back as a real
  // address.
  ASSERT_TRUE(empty);
  EXPECT_EQ(Space_Ptr<CamTrack>(empty)->keyCount, 0u);
  Space_Free(empty);
}

TEST_F(CinematicFiles, PackedFilesDecodeToTheImagesOfTheirPlainTwins) {
  const std::vector<u8> skx = Fixture_SkxModel(TurnedChain(1));
  const std::vector<u8> skt = Fixture_SktClip(Fixture_SktSampleClip(), 25, {{4, "ember", {1, 2, 3}, 1, 500}});
  struct Case {
    const char* magic;
    // A reference, so the two vectors above must outlive the table.
    const std::vector<u8>& plain;
    u32 (*read)(const char*, u32*);
  } cases[] = {{"SKXC", skx, Cinematic_ReadModelFile}, {"SKTC", skt, Cinematic_ReadTrackFile}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magic);
    ASSERT_TRUE(Fixture_WriteFile(dir / "plain", c.plain));
    ASSERT_TRUE(Fixture_WriteFile(dir / "packed", Fixture_PackedCinematicImage(c.magic, c.plain)));
    u32 plainSize = 0, packedSize = 0;
    const u32 plain = c.read("plain", &plainSize), packed = c.read("packed", &packedSize);
    ASSERT_TRUE(plain && packed);
    // The reported size is that of the unpacked image, so both readers must give the plain file's
    // length even though the packed file's own length differs.
    ASSERT_EQ(plainSize, c.plain.size());
    ASSERT_EQ(packedSize, plainSize);
    ExpectSameImage(plain, packed, plainSize);
    Space_Free(plain);
    Space_Free(packed);
  }
}

TEST_F(CinematicFiles, PackedSizesBeyondWhatTheFileCarriesAreRefused) {
  const std::vector<u8> good = Fixture_PackedCinematicImage("SKXC", Fixture_SkxModel(TurnedChain(0)));
  // Works on a copy of the good image, so each case differs from a loadable file in one header
  // word only.
  auto patched = [&](size_t at, u32 v) {
    ByteWriter w{good};
    w.Patch32(at, v);
    return w.bytes;
  };
  // The header takes 12 bytes: the magic, the unpacked size at offset 4 and the stream length at
  // offset 8. What remains is the stream, and the cases below are measured against it.
  const u32 packed = u32(good.size() - 12);
  const std::vector<u8> cases[] = {
      patched(4, 0),                           // nothing to unpack
      patched(4, packed * 48 + 1),             // more than the stream can stand for
      patched(4, 0xFFFFFFF0u),                 // a size no block takes
      patched(8, packed + 1),                  // a stream longer than the file
      {good.begin(), good.begin() + 8},        // a head cut short
  };
  const u32 before = Space_BlockCount();
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(Fixture_WriteFile(dir / "m.skx", cases[i]));
    // Starts at 1 so that the zero expected below proves the reader wrote it on failure.
    u32 size = 1;
    EXPECT_EQ(Cinematic_ReadModelFile("m.skx", &size), 0u) << i;
    EXPECT_EQ(size, 0u);
  }
  EXPECT_EQ(Space_BlockCount(), before);
}

TEST_F(CinematicFiles, EveryVertexHangsOnOneToNineInfluencesOfTheModelsBones) {
  auto withVertex = [](u32 count, u32 bone) {
    SkxModelSpec m = Fixture_SkxSmallModel(2);
    // The list stops at nine entries while countOverride carries the declared count, so 10 and
    // 0xFFFFFFFF exist only as a number in the file. The weights are 0.1 each and sum to 0.1 or
    // 0.9 in the cases that load, so a sum of 1 is not required.
    m.meshes[0].vertices[1].influences.assign(std::min(count, 9u), {{0, 0, 0}, 0, 0.1f});
    m.meshes[0].vertices[1].influences[0].bone = bone;
    m.meshes[0].vertices[1].countOverride = count;
    return Fixture_SkxModel(m);
  };
  const struct {
    u32 count, bone;
    bool loads;
  } cases[] = {{1, 1, true}, {9, 0, true}, {0, 0, false}, {10, 0, false}, {0xFFFFFFFF, 0, false}, {2, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " on bone " << c.bone);
    ASSERT_TRUE(Fixture_WriteFile(dir / "v.skx", withVertex(c.count, c.bone)));
    SkinAnimEntry entry{};
    // Taken anew for each case, because models loaded by earlier cases stay in the pools until
    // TearDown.
    const i32 before = Pools();
    EXPECT_EQ(Cinematic_LoadModel("v.skx", &entry), c.loads ? 1 : 0);
    if (!c.loads) {
      EXPECT_EQ(Pools(), before);
    }
  }
}

TEST_F(CinematicFiles, ModelsFillTheEntryAndShareSkeletonsAndTextures) {
  SkxModelSpec two = Fixture_SkxSmallModel(3);
  two.meshes.push_back(two.meshes[0]);
  ASSERT_TRUE(Fixture_WriteFile(dir / "one.skx", Fixture_SkxModel(Fixture_SkxSmallModel(3))));
  ASSERT_TRUE(Fixture_WriteFile(dir / "two.skx", Fixture_SkxModel(two)));
  SkinAnimEntry one{}, pair{};
  ASSERT_EQ(Cinematic_LoadModel("one.skx", &one), 1);
  ASSERT_EQ(Cinematic_LoadModel("two.skx", &pair), 1);
  EXPECT_EQ(one.meshCount, 1);
  // The meaning of this field depends on meshCount. With one mesh it is the index in gMeshList
  // itself, here 0, and with several it is the address of a table of such indices.
  EXPECT_EQ(one.meshes, 0u);
  EXPECT_EQ(pair.meshCount, 2);
  const i32* table = Space_Array<i32>(pair.meshes, 2);
  ASSERT_TRUE(table);
  EXPECT_EQ(table[0], 1);
  EXPECT_EQ(table[1], 2);
  // One mesh from the first file and two from the second. Meshes are added per model, while the
  // equal skeleton and texture are found again and stay at one each.
  EXPECT_EQ(gMeshList.count, 3);
  EXPECT_EQ(one.skeleton, pair.skeleton);
  EXPECT_EQ(gSkeletonPool.count, 1);
  EXPECT_EQ(Materials_Count(), 1);
  const Mesh* mesh = Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, 0));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->vertexCount, 4);
  EXPECT_EQ(mesh->cornerCount, 0);  // kind 0 carries no normals
  // The index table is a block of its own that the test releases here. The one-mesh entry has no
  // such table.
  Space_Free(pair.meshes);

  // A model without meshes or textures loads too.
  SkxModelSpec bare = Fixture_SkxSmallModel(1);
  bare.meshes.clear();
  bare.textures.clear();
  ASSERT_TRUE(Fixture_WriteFile(dir / "bare.skx", Fixture_SkxModel(bare)));
  SkinAnimEntry empty{};
  EXPECT_EQ(Cinematic_LoadModel("bare.skx", &empty), 1);
  EXPECT_EQ(empty.meshCount, 0);
}

TEST_F(CinematicFiles, KindOneNormalsTurnIntoTheSpaceOfTheirBoneThroughTheChain) {
  ASSERT_TRUE(Fixture_WriteFile(dir / "k.skx", Fixture_SkxModel(TurnedChain(1))));
  SkinAnimEntry entry{};
  ASSERT_EQ(Cinematic_LoadModel("k.skx", &entry), 1);
  // The model has a single mesh, so the entry's field can be used directly as an index.
  const Mesh* mesh = Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, i32(entry.meshes)));
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->cornerCount, 6);
  const Vec3* n = Space_Array<Vec3>(mesh->cornerNormals.a, 6);
  ASSERT_TRUE(n);
  // Root rows A: (0,1,0), (-1,0,0), (0,0,1): A n = (0, -1, 0). The child's
  // model matrix is its own rows times its parent's: (0,1,0), (0,0,1), (1,0,0).
  const Vec3 expected[] = {{0, -1, 0}, {0, 0, 1}};
  for (u32 v = 0; v < 6; ++v) {
    // If the parent were left out, the child's own rows would leave (1, 0, 0) unchanged, so (0, 0,
    // 1) on vertices 3 to 5 shows that the whole chain was applied.
    const Vec3& e = expected[v / 3];
    EXPECT_NEAR(n[v].x, e.x, 1e-6f) << v;
    EXPECT_NEAR(n[v].y, e.y, 1e-6f) << v;
    EXPECT_NEAR(n[v].z, e.z, 1e-6f) << v;
  }
}

TEST_F(CinematicFiles, TracksFillTheEntryAndLoadTheEffectsTheyName) {
  const std::vector<u8> skt =
      Fixture_SktClip(Fixture_SktSampleClip(), 25, {{4, "ember", {1, 2, 3}, 1, 500}, {6, "glow", {}, -1, 100, 0x60}});
  ASSERT_TRUE(Fixture_WriteFile(dir / "w.skt", skt));
  // The track names its effects in lower case and the files are in upper case. They must exist
  // before the track loads, since loading it is what brings in the templates.
  for (const char* name : {"EMBER", "GLOW"})
    ASSERT_TRUE(Fixture_WriteFile(dir / "DATA/EFFECTS/" + name + ".PFF", Fixture_PffImage(Fixture_PffSimple())));
  SkinAnimEntry entry{};
  ASSERT_EQ(Cinematic_LoadTrack("w.skt", &entry), 1);
  EXPECT_STREQ(entry.name, "wave");
  EXPECT_FLOAT_EQ(entry.fps, 25.0f);
  // The length is the last frame over the rate: 20 / 25 = 0.8 seconds.
  EXPECT_FLOAT_EQ(entry.duration, 20.0f / 25.0f);
  EXPECT_EQ(entry.lastFrame, 20);
  EXPECT_EQ(entry.sound, -1);
  const AnimClip* clip = Clip_Get(entry.clip);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->position.count, 1u);
  EXPECT_EQ(clip->rotation.count, 1u);
  EXPECT_EQ(clip->parent.count, 1u);
  ASSERT_EQ(clip->eventCount, 3u);
  ASSERT_EQ(gEffectTemplates.count, 2);
  EXPECT_GE(Effect_FindTemplate("EMBER"), 0);
  EXPECT_GE(Effect_FindTemplate("GLOW"), 0);
  // The clip keeps the upper-cased name in its own copy of the event data.
  const ClipEvent* e = Space_Array<ClipEvent>(clip->events, 3);
  ASSERT_TRUE(e && e[1].dataSize == 52);
  EXPECT_STREQ(static_cast<const char*>(Space_Span(e[1].value, 16)), "EMBER");

  // A track without a rate has no length.
  ASSERT_TRUE(Fixture_WriteFile(dir / "z.skt", Fixture_SktClip(Fixture_SktSampleClip(), 0)));
  SkinAnimEntry still{};
  ASSERT_EQ(Cinematic_LoadTrack("z.skt", &still), 1);
  // Dividing 20 frames by a rate of 0 would give infinity, so the length has to be set to zero
  // instead.
  EXPECT_EQ(still.duration, 0.0f);
}

TEST_F(CinematicFiles, TrackKeyCountsBeyondTheFileAreRefused) {
  SkgClip clip = Fixture_SktSampleClip();
  std::vector<u8> skt = Fixture_SktClip(clip, 25);
  ByteWriter w{skt};
  w.Patch32(72 + 8, 1000);  // the first typed track's key count
  ASSERT_TRUE(Fixture_WriteFile(dir / "t.skt", w.bytes));
  // The same altered bytes, packed. The stream itself is sound, so the refusal has to come from
  // checking the unpacked image.
  ASSERT_TRUE(Fixture_WriteFile(dir / "p.skt", Fixture_PackedCinematicImage("SKTC", w.bytes)));
  const i32 before = Pools();
  for (const char* path : {"t.skt", "p.skt"}) {
    SkinAnimEntry entry{};
    EXPECT_EQ(Cinematic_LoadTrack(path, &entry), 0) << path;
  }
  EXPECT_EQ(Pools(), before);
}

TEST_F(CinematicFiles, LooseFilesAndTheArchiveReadAlike) {
  CinematicFixture c;
  c.id = "03_02b";
  c.cam = Fixture_CamFile({{1, {10, 0, 0}, {0.5f, 0, 0}, 70}});
  // The second entry's file name ends in another word than the id, yet it is listed with the track
  // path rebuilt from the actor name and the id, so both rows expect the same paths. The third
  // would give the actor name "..", which is left out, and so three track files yield two actors.
  c.actors = {{"Mirn", Fixture_PackedCinematicImage("SKXC", Fixture_SkxModel(Fixture_SkxSmallModel(2))),
               Fixture_SktClip(Fixture_SktSampleClip(), 25), ""},
              {"Mirn", {}, Fixture_SktClip(Fixture_SktSampleClip(), 25), "Mirn-other.skt"},
              {"Bad", {}, Fixture_SktClip(Fixture_SktSampleClip(), 25), "..-03_02b.skt"}};
  for (bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "archive" : "loose files");
    TempDir here;
    Write(here, c, archive);
    char path[300];
    Cinematic_TrackPath(path, sizeof path, c.id.c_str(), "CAM");
    EXPECT_STREQ(path, "DATA\\RCinemat\\03_02b\\03_02b.CAM");
    const u32 track = Cinematic_LoadCam(path);
    ASSERT_TRUE(track);
    EXPECT_EQ(Keys(track)[0].rotation[0], 60320);
    Space_Free(track);

    CinematicActorFiles actors[10];
    ASSERT_EQ(Cinematic_ListActors(c.id.c_str(), actors, 10), 2);
    for (const CinematicActorFiles& a : actors) {
      // The list has room for ten, but only the first two entries were filled.
      if (&a == actors + 2) break;
      EXPECT_STRCASEEQ(a.name, "MIRN");
      EXPECT_STRCASEEQ(a.model, "DATA\\RCinemat\\MIRN.SKX");
      EXPECT_STRCASEEQ(a.track, "DATA\\RCinemat\\03_02b\\MIRN-03_02b.SKT");
      SkinAnimEntry entry{};
      EXPECT_EQ(Cinematic_LoadModel(a.model, &entry), 1);
      EXPECT_EQ(Cinematic_LoadTrack(a.track, &entry), 1);
      EXPECT_STREQ(entry.name, "wave");
    }
    EXPECT_EQ(Cinematic_ListActors("09_09", actors, 10), 0);
    Pak_Close(&gCinematicArchive);
    // Empties the pools between rounds, so the archive round loads its models afresh instead of
    // finding those of the loose round.
    Fixture_FreeSkinnedModels();
  }
}

TEST_F(CinematicFiles, LooseFilesAreLookedForUnderTheInstallFolderFirst) {
  TempDir install{false};
  CinematicFixture c;
  c.id = "01_01";
  c.cam = Fixture_CamFile({{}});
  c.actors = {{"Walker", Fixture_SkxModel(Fixture_SkxSmallModel(2)), Fixture_SktClip(Fixture_SktSampleClip(), 25), ""}};
  ASSERT_TRUE(Fixture_WriteCinematic(install.Path(), c));
  // The path needs its closing backslash, because the data path is appended to it without a
  // separator.
  std::snprintf(G_InstallPath, sizeof G_InstallPath, "%s\\", install.Path().c_str());
  char path[300];
  Cinematic_TrackPath(path, sizeof path, "01_01", "CAM");
  EXPECT_EQ(std::string(path), std::string(G_InstallPath) + "DATA\\RCinemat\\01_01\\01_01.CAM");
  CinematicActorFiles actors[10];
  ASSERT_EQ(Cinematic_ListActors("01_01", actors, 10), 1);
  EXPECT_EQ(std::string(actors[0].model), std::string(G_InstallPath) + "DATA\\RCinemat\\Walker.SKX");
  SkinAnimEntry entry{};
  EXPECT_EQ(Cinematic_LoadModel(actors[0].model, &entry), 1);
  G_InstallPath[0] = 0;
}

TEST_F(CinematicFiles, SoundTracksAreReadWholeWithTheirFormat) {
  const std::vector<u8> mp3 = Fixture_Mp3Tone(22050, 1, 440, 0.5f);
  if (mp3.empty()) GTEST_SKIP() << "lame is not there";
  // Longer than two pieces, so the last piece is a short one.
  std::vector<u8> long_track;
  while (long_track.size() < 2 * kCinematicSoundPiece + 1000) long_track.insert(long_track.end(), mp3.begin(), mp3.end());
  ASSERT_TRUE(Fixture_WriteFile(dir / "s.rcs", long_track));
  u32 data = 0, length = 0;
  const u32 code = Cinematic_LoadSound("s.rcs", &data, &length);
  // The sum is 0xF0161001. Any nonzero code means success, as the failures below return 0.
  EXPECT_EQ(code, 0xF0000000u + (22u << 16) + 0x1000u + 1u);
  EXPECT_EQ(length, long_track.size());
  ASSERT_TRUE(data);
  EXPECT_EQ(std::memcmp(Space_Span(data, length), long_track.data(), length), 0);
  Space_Free(data);

  ASSERT_TRUE(Fixture_WriteFile(dir / "n.rcs", std::vector<u8>(64, 0)));
  ASSERT_TRUE(Fixture_WriteFile(dir / "e.rcs", {}));
  for (const char* path : {"n.rcs", "e.rcs", "missing.rcs"}) {
    // Both outputs start nonzero, so the zeros expected below show that a failed load clears them
    // and leaves no stale address to free.
    data = length = 1;
    EXPECT_EQ(Cinematic_LoadSound(path, &data, &length), 0u) << path;
    EXPECT_EQ(data, 0u);
    EXPECT_EQ(length, 0u);
  }
}
