// Group files and the group pool: loading GRP0, GRP1 and packed files,
// refusing damaged ones, the search order, appending to a group of the same
// name, entry look-up and interface animations.
#include "actors/group.h"
#include "actors/grp.h"
#include "audio/sound.h"
#include "core/frametime.h"
#include "core/timer.h"
#include "render/material.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/group_writer.h"
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds small group files in memory, writes them to a temporary folder, loads them through the
// group pool and then reads the pool, the model list and the materials to see what arrived. Crate
// is the usual sample: one texture and one three-frame box model shared by two animations, of
// which the second names sound 0 when sounds are asked for. The pool and the lists are global, so
// the fixture resets them before each test. Loops that load a good file under the same name again
// clear the groups between passes, because a second load adds entries instead of replacing them.
GrpFile Crate(bool sounds) {
  GrpFile f;
  f.withSounds = sounds;
  f.textures.push_back({"CRATEWOOD", 4, 4, 0, 10, 20, 30});
  f.models.push_back(Fixture_GrpBoxModel(3, 100.0f, 10.0f));
  f.anims.push_back({"idle", false, 0xFFFF, 0, 0, 0, 10.0f});
  f.anims.push_back({"SPIN", true, u16(sounds ? 0 : 0xFFFF), 0, 0, 2, 20.0f});
  if (sounds) f.sounds.push_back({"CREAK", 64});
  return f;
}

// Copies byte by byte, so the offset may be unaligned. There is no range check: the four bytes
// from at must already exist.
void Poke(std::vector<u8>* bytes, size_t at, u32 v) { std::memcpy(bytes->data() + at, &v, 4); }

struct Groups : testing::Test {
  void SetUp() override {
    RecBackend_Install();
    Materials_Init();
    Fixture_ClearGroups();
    // The models go before the list that holds their pointers; freeing the list first would leave
    // nothing to find them by.
    for (i32 i = 0; i < gModelList.count; ++i) Model_Free(PtrList_Get(&gModelList, i));
    PtrList_Free(&gModelList);
    PtrList_Init(&gModelList, 10, 5);
    RecordArray_Free(&gAniSoundList);
    RecordArray_Init(&gAniSoundList, kSoundSampleRecord, 10, 20);
    // Group_FindOrLoad looks in this folder first, so the search test puts its level files under
    // DATA/LEVEL01.
    std::strcpy(gLevelDir, "DATA\\LEVEL01\\");
  }
  void TearDown() override { Fixture_ClearGroups(); }
};

}  // namespace

TEST_F(Groups, PlainAndPackedGroupFilesLoadTheirEntriesModelsAndSounds) {
  TempDir dir;
  for (const bool sounds : {false, true})
    for (const bool packed : {false, true}) {
      SCOPED_TRACE(std::string(sounds ? "GRP1" : "GRP0") + (packed ? " packed" : ""));
      // Without this the second pass would append to CRATE and find four entries instead of two.
      Fixture_ClearGroups();
      const std::vector<u8> image = Fixture_GrpImage(Crate(sounds));
      ASSERT_TRUE(Fixture_WriteFile(dir / "crate.grp", packed ? Fixture_PackContainer(image) : image));
      // Both counts are taken before the load, so the checks below measure what this one file
      // added, whatever earlier passes left.
      const i32 models = gModelList.count, materials = Materials_Count();
      const i32 g = Group_LoadGRP("crate.grp");
      ASSERT_GE(g, 0);
      const GroupRecord* group = Group_At(g);
      EXPECT_STREQ(group->name, "CRATE");
      ASSERT_EQ(group->entryCount, 2u);
      const AnimEntry* idle = Group_Entry(group, 0);
      const AnimEntry* spin = Group_Entry(group, 1);
      EXPECT_STREQ(idle->name, "IDLE");  // upper-cased
      EXPECT_EQ(idle->sound, -1);
      EXPECT_EQ(idle->flags, 0u);
      EXPECT_EQ(spin->flags, kAnimEntryLoops);
      EXPECT_EQ(spin->frameCount, 3);
      // Frames 0 to 2 make three, and at 20 per second they last 0.15 s.
      EXPECT_FLOAT_EQ(spin->duration, 3.0f / 20.0f);
      // An entry keeps its sound as the list index plus one, so the first sound in the list reads
      // 1, and the file's 0xFFFF becomes -1 for none.
      EXPECT_EQ(spin->sound, sounds ? 1 : -1);
      EXPECT_EQ(gModelList.count, models + 1);
      const Model* m = Space_Ptr<Model>(spin->model);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(idle->model, spin->model);
      EXPECT_EQ(m->faceCount, 12);
      EXPECT_EQ(m->frameCount, 3);
      EXPECT_EQ(m->frames, m->vertexBlock + 8 * 12);  // behind the scratch frame
      // Four frames count here, the three stored and the scratch one: 4 x (96 + 24) = 480 bytes.
      // With 144 for twelve faces of 12 bytes, then 32 and 44, the total is 700.
      EXPECT_EQ(m->totalBytes, 4u * (8 * 12 + 24) + 12 * 12 + 4 * 8 + 44);
      // The same file again shares its texture: no new material.
      if (packed) {
        EXPECT_EQ(Materials_Count(), materials);
      }
      EXPECT_EQ(Materials_Get(m->material) != nullptr, true);
      EXPECT_STREQ(Materials_Get(m->material)->name, "CRATEWOOD");
      const f32* box = Model_FrameBox(m, 2);
      EXPECT_FLOAT_EQ(box[3], 60.0f);
    }
}

TEST_F(Groups, DamagedGroupFilesAreRefused) {
  TempDir dir;
  GrpLayout l;
  const std::vector<u8> good = Fixture_GrpImage(Crate(true), &l);
  struct Case {
    const char* name;
    std::vector<u8> bytes;
  };
  std::vector<Case> cases;
  std::vector<u8> longer = Fixture_PackContainer(good);
  longer.push_back(0);
  cases.push_back({"packed one byte longer", longer});
  std::vector<u8> size = Fixture_PackContainer(good);
  // Word 4 of a packed container states the unpacked size; here it is one byte less than the data
  // really unpacks to.
  Poke(&size, 4, u32(good.size() - 1));
  cases.push_back({"packed size differs", size});
  // Each row overwrites one 32-bit word of the plain image and leaves the rest intact, so a
  // refusal can only come from that word. Word 28 holds the animation count, not an offset: 1000
  // entries stretch the table beyond the end of the file. The additions to l.models, l.sounds and
  // l.textures reach the offset words inside the first record of each table.
  for (const auto& [name, at, value] : std::vector<std::tuple<const char*, size_t, u32>>{
           {"texture table past the end", 16, u32(good.size())},
           {"model count past the end", 20, 100000},
           {"model faces past the end", l.models + 12, u32(good.size() + 8)},
           {"sound data past the end", l.sounds + 44, 0x7FFFFFF0},
           {"pixel offset past the end", l.textures + 84, u32(good.size() + 1)},
           {"animation table past the end", 28, 1000}}) {
    std::vector<u8> b = good;
    Poke(&b, at, value);
    cases.push_back({name, b});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Fixture_WriteFile(dir / "BAD.GRP", c.bytes));
    EXPECT_EQ(Group_LoadGRP("BAD.GRP"), -1);
    // A refused file must not leave an empty group behind, or a later look-up by name would find
    // it and never try another file. Every case uses the same name, so a leftover would show in
    // the following cases too.
    EXPECT_EQ(Group_Find("BAD"), -1);
  }
  // Faces naming vertices the model does not have: the model is dropped and
  // its entries have none.
  std::vector<u8> faces = good;
  // The box has eight vertices, 0 to 7. Every table still lies inside the file, so this damage
  // costs the model but not the group.
  const u16 beyond = 99;
  std::memcpy(faces.data() + l.faces[0], &beyond, 2);
  ASSERT_TRUE(Fixture_WriteFile(dir / "FACES.GRP", faces));
  const i32 g = Group_LoadGRP("FACES.GRP");
  ASSERT_GE(g, 0);
  EXPECT_EQ(Group_Entry(Group_At(g), 0)->model, 0u);
}

// A stored table offset need not be a multiple of its records' alignment: a
// table moved to an odd or half-word offset loads as it does in place.
TEST_F(Groups, TablesAtUnalignedOffsetsLoadAsAligned) {
  TempDir dir;
  GrpLayout l;
  const std::vector<u8> good = Fixture_GrpImage(Crate(true), &l);
  // Each row gives the header word that holds the table's offset, the table's present place and
  // its length. The crate has one record of each kind, so one record's size (88, 44 or 48 bytes)
  // is the whole table.
  for (const auto& [name, offsetWord, table, bytes] : std::vector<std::tuple<const char*, size_t, u32, u32>>{
           {"textures", 16, l.textures, 88}, {"models", 24, l.models, 44}, {"sounds", 40, l.sounds, 48}})
    for (const u32 shift : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(name) + " +" + std::to_string(shift));
      // All passes load the name ODD; with the old group still there, entry 1 would be the one
      // from the first pass and the new file would go untested.
      Fixture_ClearGroups();
      std::vector<u8> b = good;
      // Rounds the size up to a multiple of 4 and then adds the shift, so the copy starts exactly
      // that far off alignment: 701 bytes become 704, and with a shift of 1 the table begins at
      // 705.
      b.resize((b.size() + 3) / 4 * 4 + shift, 0);
      const u32 moved = u32(b.size());
      // The record can be copied unchanged because the offsets in it count from the start of the
      // file, not from the record.
      b.insert(b.end(), good.begin() + table, good.begin() + table + bytes);
      Poke(&b, offsetWord, moved);
      ASSERT_TRUE(Fixture_WriteFile(dir / "ODD.GRP", b));
      const i32 g = Group_LoadGRP("ODD.GRP");
      ASSERT_GE(g, 0);
      const AnimEntry* spin = Group_Entry(Group_At(g), 1);
      ASSERT_NE(spin, nullptr);
      const Model* m = Space_Ptr<Model>(spin->model);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->faceCount, 12);
      EXPECT_EQ(m->frameCount, 3);
      ASSERT_NE(Materials_Get(m->material), nullptr);
      EXPECT_STREQ(Materials_Get(m->material)->name, "CRATEWOOD");
      ASSERT_GE(spin->sound, 1);
      EXPECT_STREQ(RecordArray_Get<SoundSample3D>(&gAniSoundList, spin->sound - 1)->name, "CREAK");
    }
}

TEST_F(Groups, FindOrLoadSearchesTheLevelFolderThenGroupsThenBaseData) {
  TempDir dir;
  const std::vector<u8> image = Fixture_GrpImage(Crate(false));
  // .GRP only under BASEDATA, .SKG only in the level folder: the level
  // folder's .SKG is taken (which cannot load yet, so BASEDATA's .GRP follows).
  ASSERT_TRUE(Fixture_WriteFile(dir / "DATA/BASEDATA/BARREL.GRP", image));
  ASSERT_TRUE(Fixture_WriteFile(dir / "DATA/GROUPS/CHEST.GRP", image));
  // An empty group file under the same name as the two-entry one in DATA/GROUPS: the entry count
  // tells which of the two was loaded.
  ASSERT_TRUE(Fixture_WriteFile(dir / "DATA/LEVEL01/CHEST.GRP", Fixture_GrpImage(GrpFile{})));
  const char name[] = "chest";  // a constant name is not written to
  const i32 chest = Group_FindOrLoad(name);
  ASSERT_GE(chest, 0);
  EXPECT_STREQ(Group_At(chest)->name, "CHEST");
  EXPECT_EQ(Group_At(chest)->entryCount, 0u);  // the level folder's file came first
  const i32 barrel = Group_FindOrLoad("Barrel");
  ASSERT_GE(barrel, 0);
  EXPECT_EQ(Group_At(barrel)->entryCount, 2u);
  EXPECT_EQ(Group_FindOrLoad("BARREL"), barrel);  // found, not loaded again
  EXPECT_EQ(Group_FindOrLoad("NOSUCH"), -1);
  // These give -1 although BARREL is in the pool by now. X..Y has no separator, so two dots in a
  // row are enough to refuse a name.
  for (const char* bad : {"..\\BARREL", "A/B", "X..Y", ""}) EXPECT_EQ(Group_FindOrLoad(bad), -1) << bad;
}

TEST_F(Groups, ASecondFileOfTheSameNameAppendsItsEntries) {
  TempDir dir;
  ASSERT_TRUE(Fixture_WriteFile(dir / "A/CRATE.GRP", Fixture_GrpImage(Crate(false))));
  GrpFile more;
  more.models.push_back(Fixture_GrpBoxModel(1, 50.0f, 0.0f));
  more.textures.push_back({"CRATEWOOD", 4, 4, 0, 10, 20, 30});
  more.anims.push_back({"OPEN", false, 0xFFFF, 0, 0, 0, 10.0f});
  // The group's name is the file name without its folder, up to the first dot, so CRATE.X.GRP also
  // belongs to CRATE.
  ASSERT_TRUE(Fixture_WriteFile(dir / "B/CRATE.X.GRP", Fixture_GrpImage(more)));
  const i32 g = Group_LoadGRP("A\\CRATE.GRP");
  EXPECT_EQ(Group_LoadGRP("B/CRATE.X.GRP"), g);
  ASSERT_EQ(Group_At(g)->entryCount, 3u);
  EXPECT_STREQ(Group_Entry(Group_At(g), 2)->name, "OPEN");
  // OPEN names model 0 of its own file. The index must be resolved within that file; taken against
  // the whole group it would give the crate's box.
  EXPECT_NE(Group_Entry(Group_At(g), 2)->model, Group_Entry(Group_At(g), 0)->model);
  EXPECT_EQ(gGroupPool.count, 1);
}

TEST_F(Groups, FindAnimIgnoresCaseOnlyInSkinnedGroups) {
  const i32 vertex = Fixture_AddGroup("V", 0, {"WALK", "RUN"});
  const i32 skinned = Fixture_AddGroup("S", 1, {"WALK", "RUN"});
  EXPECT_EQ(Group_FindAnim(vertex, "RUN"), 1);
  EXPECT_EQ(Group_FindAnim(vertex, "run"), -1);
  EXPECT_EQ(Group_FindAnim(skinned, "run"), 1);
  EXPECT_EQ(Group_FindAnim(skinned, "JUMP"), -1);
  // An index outside the pool gives -1 like an unknown name.
  EXPECT_EQ(Group_FindAnim(99, "RUN"), -1);
  const i32 added = Group_Add("CINEMATIC_LONG_NAME");
  EXPECT_EQ(added, gGroupPool.count - 1);
  // A name keeps its first 15 characters; a longer one is cut, not refused.
  EXPECT_STREQ(Group_At(gGroupPool.count - 1)->name, "CINEMATIC_LONG_");
}

TEST_F(Groups, InterfaceAnimationsRunOnTheRealClock) {
  TempDir dir;
  ASSERT_TRUE(Fixture_WriteFile(dir / "ICON.GRP", Fixture_GrpImage(Crate(false))));
  const i32 g = Group_LoadGRP("ICON.GRP");
  InterfaceAnim a{};
  a.entry = -1;
  Anim_Start(&a, g, 1);
  EXPECT_EQ(a.playing, 1u);
  // Sets the starting point to now, so the next advance sees exactly the 100 ms added below.
  a.clock = gRealTimeMs;
  gRealTimeMs += 100;  // two frames at 20 per second
  Anim_Advance(&a);
  EXPECT_EQ(a.frame, 2);
  // Frame 2 is the last of three, so the frame to come already wraps to 0.
  EXPECT_EQ(a.nextFrame, 0);
  gRealTimeMs += 50;  // past the last frame: loops to the first
  Anim_Advance(&a);
  EXPECT_EQ(a.frame, 0);
  InterfaceAnim still{};
  still.entry = -1;
  Anim_Start(&still, g, 0);
  EXPECT_EQ(still.playing, 0u);  // one frame
  // The group has only entries 0 and 1; after a request for 5 the entry reads 0, not an index
  // beyond the table.
  Anim_Start(&still, g, 5);
  EXPECT_EQ(still.entry, 0);
}

// Texture coordinates meet the back end's scale; the material's aspect
// divides v (wider than tall) or u (taller than wide); a pair takes the
// material of the first face that uses it, and a pair no face uses only the
// scale.
TEST_F(Groups, TextureCoordinatesTakeTheScaleAndTheirMaterialsAspect) {
  TempDir dir;
  // The scale has to be in place before the load, which writes the scaled coordinates into the
  // model.
  RecBackend_Install(0.5f);
  GrpFile f;
  f.textures = {{"WIDE", 8, 2}, {"TALL", 2, 8}};
  GrpModel one;  // one material for the whole model
  one.frames = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  one.uvs = {{1, 1}, {1, 1}, {1, 1}};
  one.faces = {{{0, 1, 2}, {0, 1, 2}}};
  one.texture = 0;
  GrpModel each = one;  // per-face materials; pair 2 is used by no face
  // 0xFFFF for the whole model hands the choice to the faces, whose last member is then the
  // texture index.
  each.texture = 0xFFFF;
  each.uvs = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
  // The first face uses pairs 0 and 1 with TALL, the second pairs 0 and 3 with WIDE. Pair 0 is in
  // both and goes to TALL, the earlier one.
  each.faces = {{{0, 1, 2}, {0, 1, 1}, 1}, {{0, 1, 2}, {0, 3, 3}, 0}};
  f.models = {one, each};
  f.anims = {{"ONE", false, 0xFFFF, 0, 0, 0, 10.0f}, {"EACH", false, 0xFFFF, 1, 0, 0, 10.0f}};
  ASSERT_TRUE(Fixture_WriteFile(dir / "UV.GRP", Fixture_GrpImage(f)));
  const i32 g = Group_LoadGRP("UV.GRP");
  ASSERT_GE(g, 0);
  auto uvs = [&](i32 entry, u32 n) {
    const Model* m = Space_Ptr<Model>(Group_Entry(Group_At(g), entry)->model);
    // A missing model or array yields an empty vector, so the comparison fails instead of reading
    // through null.
    const f32* p = m ? Space_Array<f32>(m->uvs, u64(n) * 2) : nullptr;
    return p ? std::vector<f32>(p, p + 2 * n) : std::vector<f32>{};
  };
  // WIDE is 8 by 2, an aspect of 4: u is 1 x 0.5 and v is 1 x 0.5 / 4 = 0.125.
  EXPECT_EQ(uvs(0, 3), (std::vector<f32>{0.5f, 0.125f, 0.5f, 0.125f, 0.5f, 0.125f}));
  // Pairs 0 and 1 have u divided by TALL's 4, pair 2 has only the scale, and pair 3 has v divided
  // by WIDE's 4.
  EXPECT_EQ(uvs(1, 4), (std::vector<f32>{0.125f, 0.5f, 0.125f, 0.5f, 0.5f, 0.5f, 0.5f, 0.125f}));
  // Puts the back end back to its default scale, which is global and would otherwise outlast this
  // test.
  RecBackend_Install();
}
