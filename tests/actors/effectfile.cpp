// Particle effect files: one load per name part, templates by upper-cased
// base name (the first of a name kept), definitions rebased per file,
// textures merged into shared materials, bounds, the folder search, and
// files whose counts do not fit refused whole.
#include "actors/effect.h"
#include "core/log.h"
#include "render/material.h"
#include "tests/fixtures/pff_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/effect_fixture.h"
#include "tests/support/log_lines.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// Writes small effect files into a temporary folder, loads them by path or by name and reads the
// outcome back from the engine's global arrays. A load appends to those arrays and to the material
// table, so the tests tell which file was read by how far the counts grew, and copies that must be
// told apart get different numbers of definitions. Effects and materials are both emptied before a
// test, because the counts are compared exactly.
struct EffectFiles : testing::Test {
  TempDir dir;
  void SetUp() override {
    EffectTest_Reset();
    Materials_Init();
    Materials_Truncate(0);
    std::strcpy(gLevelDir, "DATA\\LEVEL01\\");
  }
  void Write(const std::string& path, const PffFile& f) { ASSERT_TRUE(Fixture_WriteFile(dir / path, Fixture_PffImage(f))); }
  const EffectTemplate* Template(i32 i) { return RecordArray_Get<EffectTemplate>(&gEffectTemplates, i); }
  std::string Listed(i32 i) { return Space_Str(PtrArray_Get(&gPffLoaded, i), 64, nullptr); }
};

// The simple file already has two definitions, so n below 2 still gives two. The added ones are
// not referred to by a node; they make the file recognisable by its count.
PffFile WithDefs(i32 n) {
  PffFile f = Fixture_PffSimple();
  while (i32(f.defs.size()) < n) f.defs.push_back(Fixture_PffParticle());
  return f;
}

// The files hold 2, 3 and 4 definitions. The total goes 2, 2, 6: the second file is skipped by its
// listed name, and the third is read because the listing keeps case.
TEST_F(EffectFiles, EachNamePartLoadsOnceAndTheFirstTemplateOfANameStays) {
  Write("DATA/EFFECTS/spark.PFF", WithDefs(2));
  Write("DATA/BASEDATA/spark.pff", WithDefs(3));
  Write("DATA/LEVEL01/SPARK.PFF", WithDefs(4));
  ASSERT_TRUE(Effect_LoadFile("DATA\\EFFECTS\\spark.PFF"));
  ASSERT_EQ(gEffectTemplates.count, 1);
  EXPECT_STREQ(Template(0)->name, "SPARK");
  const i32 firstNode = Template(0)->nodes[0];
  // Same name part "spark": not read again, whatever the folder.
  EXPECT_TRUE(Effect_LoadFile("DATA\\BASEDATA\\spark.pff"));
  EXPECT_EQ(gEmitterDefs.count, 2);
  EXPECT_EQ(gPffLoaded.count, 1);
  // "SPARK" is another name part: read, but the template SPARK stays the first.
  EXPECT_TRUE(Effect_LoadFile("DATA\\LEVEL01\\SPARK.PFF"));
  EXPECT_EQ(gEmitterDefs.count, 6);
  EXPECT_EQ(gPffLoaded.count, 2);
  ASSERT_EQ(gEffectTemplates.count, 1);
  EXPECT_EQ(Template(0)->nodes[0], firstNode);
  // Listed up to the first '.', named up to the last.
  Write("DATA/EFFECTS/a.b.PFF", WithDefs(2));
  EXPECT_TRUE(Effect_LoadFile("DATA\\EFFECTS\\a.b.PFF"));
  EXPECT_EQ(Listed(2), "a");
  EXPECT_STREQ(Template(1)->name, "A.B");
  // A file that cannot be found is not listed, so the count stays at spark, SPARK and a.
  EXPECT_FALSE(Effect_LoadFile("DATA\\EFFECTS\\NONE.PFF"));
  EXPECT_EQ(gPffLoaded.count, 3);
}

TEST_F(EffectFiles, DefinitionsAreRebasedToTheirFileAndBoundsDefaultToTen) {
  // Indices in a file count from its own start and are shifted by the definitions loaded before
  // it. ONE brings 3, so TWO's particle definition 0 becomes 3 and its node's definition 1 becomes
  // 4.
  PffFile first = WithDefs(3);
  first.withBounds = true;
  const f32 bounds[6] = {-1, -2, -3, 4, 5, 6};
  std::memcpy(first.bounds, bounds, sizeof bounds);
  Write("DATA/EFFECTS/ONE.PFF", first);
  PffFile second = WithDefs(2);
  second.nodes[0].def = 1;
  second.defs[0].particleDef = 0;  // the file's own first definition
  Write("DATA/EFFECTS/TWO.PFF", second);
  ASSERT_TRUE(Effect_LoadFile("DATA\\EFFECTS\\ONE.PFF"));
  ASSERT_TRUE(Effect_LoadFile("DATA\\EFFECTS\\TWO.PFF"));
  EXPECT_EQ(0, std::memcmp(Template(0)->bounds, bounds, sizeof bounds));
  for (i32 k = 0; k < 6; ++k) EXPECT_EQ(Template(1)->bounds[k], k < 3 ? -10.0f : 10.0f);
  EXPECT_EQ(Effect_Def(3)->particleDef, 3);
  EXPECT_EQ(Effect_Node(Template(1)->nodes[0])->def, 4);
  EXPECT_EQ(Effect_Node(Template(1)->nodes[0])->life, 1000u);
}

TEST_F(EffectFiles, TexturesAreSharedByIdentityAndNameAndMappedFromTheirFileIndex) {
  // Takes material slot 0, so that a texture's index in its file differs from its material index.
  Material other{};
  std::memcpy(other.name, "OTHER", 5);
  other.width = other.height = 1;
  ASSERT_EQ(Materials_Add(&other), 0);
  // Two textures: the first becomes material 1, which is also the file index
  // of the second; each definition keeps the material of its own texture.
  PffFile f = WithDefs(2);
  f.textures.push_back(PffTexture("SECOND"));
  f.defs[1].texture = 1;
  Write("DATA/EFFECTS/ONE.PFF", f);
  Write("DATA/EFFECTS/TWO.PFF", Fixture_PffSimple());
  ASSERT_TRUE(Effect_LoadFile("DATA\\EFFECTS\\ONE.PFF"));
  // Remapping in place, one pass per texture, would turn the first definition from 0 to 1 and
  // then, as a match for file index 1, on to 2.
  EXPECT_EQ(Effect_Def(0)->texture, 1);
  EXPECT_EQ(Effect_Def(1)->texture, 2);
  ASSERT_TRUE(Effect_LoadFile("DATA\\EFFECTS\\TWO.PFF"));
  EXPECT_EQ(Materials_Count(), 3);
  EXPECT_EQ(Effect_Def(2)->texture, 1) << "the second file's SPARKLE is the first file's";
  EXPECT_STREQ(Materials_Get(1)->name, "SPARKLE");
}

TEST_F(EffectFiles, AFileWhoseCountsDoNotFitIsRefusedWhole) {
  // spoil changes the file before its image is made; cut changes the finished bytes, so that
  // counts and length disagree.
  struct Case {
    const char* what;
    std::function<void(PffFile&)> spoil;
    std::function<void(std::vector<u8>&)> cut;
  };
  const auto none = [](std::vector<u8>&) {};
  // The simple file has two definitions and one texture, so definition 2 and texture 1 are the
  // first past the end. The last case adds 10 bytes where six floats of bounds need 24.
  const Case cases[] = {
      {"eleven nodes", [](PffFile& f) { f.nodes.resize(11); }, none},
      {"cut in the header", [](PffFile&) {}, [](std::vector<u8>& b) { b.resize(8); }},
      {"nodes past the end", [](PffFile&) {}, [](std::vector<u8>& b) { b[0] = 2; }},
      {"definitions past the end", [](PffFile&) {}, [](std::vector<u8>& b) { b[4] = 9; }},
      {"pixels past the end", [](PffFile&) {}, [](std::vector<u8>& b) { b.resize(b.size() - 1); }},
      {"a node past the definitions", [](PffFile& f) { f.nodes[0].def = 2; }, none},
      {"a particle definition below the file", [](PffFile& f) { f.defs[0].particleDef = -1; }, none},
      {"a particle definition past the file", [](PffFile& f) { f.defs[1].particleDef = 2; }, none},
      {"a texture past the file", [](PffFile& f) { f.defs[0].texture = 1; }, none},
      {"bounds cut short", [](PffFile&) {}, [](std::vector<u8>& b) { b.resize(b.size() + 10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EffectTest_Reset();
    Materials_Truncate(0);
    PffFile f = Fixture_PffSimple();
    c.spoil(f);
    std::vector<u8> bytes = Fixture_PffImage(f);
    c.cut(bytes);
    ASSERT_TRUE(Fixture_WriteFile(dir / "DATA/LEVEL01/BAD.PFF", bytes));
    Log_Close();
    Log_Start();
    EXPECT_FALSE(Effect_LoadFile("DATA\\LEVEL01\\BAD.PFF"));
    EXPECT_EQ(gPffLoaded.count, 0);
    EXPECT_EQ(gEffectTemplates.count, 0);
    EXPECT_EQ(gEmitterDefs.count, 0);
    EXPECT_EQ(gEffectNodes.count, 0);
    EXPECT_EQ(Materials_Count(), 0);
    EXPECT_TRUE(LogTest_Mentions("DATA\\LEVEL01\\BAD.PFF refused"));
  }
  Log_Close();
  // The search goes on to the next folder, where a good copy loads.
  Write("DATA/EFFECTS/BAD.PFF", Fixture_PffSimple());
  // The last broken copy still lies in the level folder, which is searched first.
  EXPECT_EQ(Effect_LoadByName("bad"), 1);
  EXPECT_GE(Effect_FindTemplate("BAD"), 0);
}

// The counts name the folder: after fog's 3, MIST makes 8 from the level folder, but would make 5
// from effects or 7 from base data.
TEST_F(EffectFiles, TheSearchTriesTheLevelEffectsAndBaseDataFoldersInOrder) {
  Write("DATA/BASEDATA/FOG.PFF", WithDefs(3));
  Write("DATA/EFFECTS/MIST.PFF", WithDefs(2));
  Write("DATA/BASEDATA/MIST.PFF", WithDefs(4));
  Write("DATA/LEVEL01/MIST.PFF", WithDefs(5));
  EXPECT_EQ(Effect_LoadByName("fog"), 1);
  EXPECT_EQ(gEmitterDefs.count, 3);
  EXPECT_EQ(Effect_LoadByName("MIST"), 1);
  EXPECT_EQ(gEmitterDefs.count, 8) << "the level folder's";
  EXPECT_EQ(Effect_LoadByName("..\\MIST"), 0);
  EXPECT_EQ(Effect_LoadByName("NOWHERE"), 0);
}

TEST_F(EffectFiles, TemplateColoursTakeTheirPairsByMask) {
  ASSERT_TRUE(EffectTest_Load("FIRST", WithDefs(2)));
  ASSERT_TRUE(EffectTest_Load("TINT", WithDefs(3)));
  Effect_Spawn("TINT", 0, nullptr, nullptr, -1, nullptr, 0);
  // Pair 0's start colour, pair 1's end colour; the third definition and
  // the other template's are left alone.
  const u32 pairs[6] = {0x80FF4000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x00000000u, 0x12345678u, 0x12345678u};
  // Each pair has two mask bits, low for the start colour and high for the end colour: 0x2 << 2 |
  // 0x1 picks pair 0's start and pair 1's end. Colours hold alpha in the top byte, then red, green
  // and blue. The leading 0 is TINT's instance; its template is number 1.
  Effect_SetTemplateColours(0, 0x2 << 2 | 0x1, pairs, 3);
  const EmitterDef* d = Effect_Def(2);
  EXPECT_FLOAT_EQ(d->startColour[0], 1.0f);
  EXPECT_FLOAT_EQ(d->startColour[1], 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(d->startColour[2], 0.0f);
  EXPECT_FLOAT_EQ(d->startColour[3], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(d->endColour[0], 1.0f);
  const EmitterDef* e = Effect_Def(3);
  EXPECT_FLOAT_EQ(e->startColour[0], 1.0f);
  for (i32 c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(e->endColour[c], 0.0f);
  EXPECT_FLOAT_EQ(Effect_Def(4)->startColour[0], 1.0f);
  EXPECT_FLOAT_EQ(Effect_Def(1)->startColour[0], 1.0f);
}

}  // namespace
