// Property words: the word table and its matching, the argument tokeniser,
// and each word's effect on flags, include lists, links, panning and flares.
#include "actors/actor.h"
#include "render/material.h"
#include "render/mesh.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/nos_level.h"
#include "tests/support/recording_backend.h"
#include "world/door.h"
#include "world/landscape.h"
#include "world/object.h"
#include "world/props.h"
#include "world/sector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Several words begin with another one, such as NOCOLLIDE and NOCOLLIDEACTOR or INCLUDE and
// INCLUDETO, so stopping at the first match could pick the wrong one. Text after the word does not
// matter: DOORS:Locked still counts as the door word. The word must begin at the first character,
// which is why XDOOR gives -1.
TEST(PropWords, TheLongestTableWordAtTheEntryStartCounts) {
  const struct {
    const char* entry;
    i32 word;
  } cases[] = {
      {"NOCOLLIDE", kPropNoCollide},         {"nocollide", kPropNoCollide},
      {"NOCOLLIDEACTOR", kPropNoCollideActor}, {"NoCollideTrace", kPropNoCollideTrace},
      {"INVISIBLE", kPropInvisible},         {"TSINVISIBLE", kPropTsInvisible},
      {"INCLUDETO:Sector3", kPropIncludeTo}, {"INCLUDE:Sector3", kPropInclude},
      {"EXCLUDEFROM:Sector001", kPropExcludeFrom}, {"EXCLUDE:Pillar", kPropExclude},
      {"LANDSCAPE", kPropLandscape},         {"LINKTOACTOR:Bat", kPropLinkToActor},
      {"DOORS:Locked", kPropDoor},           {"MOVER", kPropMover},
      {"ADDFLARE", kPropAddFlare},           {"TEXTUREPAN", kPropTexturePan},
      {"COLLIDEACTOR", kPropCollideActor},   {"COLLIDETRACE", kPropCollideTrace},
      {"WATERPARAM", kPropWaterParam},       {"NOCOLLID", -1},
      {"XDOOR", -1},                         {"", -1},
      // Characters match when equal or 32 apart, so a letter also matches
      // the character 32 below it ('E' - 32 is '%', 'R' - 32 is '2').
      {"NOCOLLID%", kPropNoCollide},         {"DOO2:Locked", kPropDoor},
  };
  for (const auto& c : cases) EXPECT_EQ(Props_MatchWord(c.entry), c.word) << c.entry;
}

// Works in place: spaces, colons, commas and line ends separate words, a run of them makes no
// empty word, and each word is followed by a zero.
TEST(PropWords, TheTokeniserPacksWordsToTheFront) {
  char text[64] = "  MoveZ:0, OpenSpeed \r\n60::X";
  i32 len = i32(std::strlen(text));
  Props_Tokenize(text, &len);
  // Each term is one word plus its zero, from MoveZ with 5 + 1 to X with 1 + 1, 23 bytes in all.
  EXPECT_EQ(len, 6 + 2 + 10 + 3 + 2);
  // The explicit length keeps the zeros inside the string. The literals are split because digits
  // directly after \0 would be read as part of one octal escape.
  EXPECT_EQ(std::string(text, size_t(len)), std::string("MoveZ\0" "0\0" "OpenSpeed\0" "60\0" "X\0", 23));
  char empty[4] = ", :";
  len = 3;
  Props_Tokenize(empty, &len);
  EXPECT_EQ(len, 0);
}

// A full turn is 65536 units, so one degree is 182.04 and becomes 182, and 45.5 degrees are
// 8283.02 and become 8283.
TEST(PropWords, DegreesBecomeAngleUnitsTruncated) {
  EXPECT_EQ(Props_DegreesToAngle(90.0), 16384);
  EXPECT_EQ(Props_DegreesToAngle(-90.0), -16384);
  EXPECT_EQ(Props_DegreesToAngle(1.0), 182);
  EXPECT_EQ(Props_DegreesToAngle(45.5), 8283);
}

TEST(PropWords, FlareWordsAndTheirDefaults) {
  const char* sun = "RotYaw:90";
  FlareWords f = Props_ReadFlare(sun, i32(std::strlen(sun)));
  // Only a location word makes a flare positional; with a rotation alone it stays a directional
  // one, and everything not named keeps its default.
  EXPECT_FALSE(f.positional);
  EXPECT_EQ(f.rotYaw, 16384);
  EXPECT_EQ(f.rotPitch, 0);
  EXPECT_EQ(f.colour, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(f.sunIntens, 0.7f);
  EXPECT_FLOAT_EQ(f.startK, 0.7f);
  const char* point = "LocZ:500,LocZ:20,ColorR:2,ColorG:0.5,ColorB:-1,Range:800,Bogus:3";
  f = Props_ReadFlare(point, i32(std::strlen(point)));
  EXPECT_TRUE(f.positional);
  EXPECT_FLOAT_EQ(f.location.z, 520.0f) << "repeated words add up";
  // Red 2 is cut to 1 and gives FF, green 0.5 gives 127.5 and truncates to 7F, and blue -1 is cut
  // to 0. The top byte stays FF.
  EXPECT_EQ(f.colour, 0xFFFF7F00u) << "channels clamped to 0..1";
  EXPECT_FLOAT_EQ(f.range, 800.0f);
  // A range of -1 means that the text gave none.
  EXPECT_FLOAT_EQ(Props_ReadFlare("LocX:1", 6).range, -1.0f);
}

struct PropsLevel : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    RecBackend_Install();
    ASSERT_TRUE(Materials_Init());
    Sectors_InitContainers();
    TestActors_Reset();
    // The heroine has to exist before the properties are parsed, because a door's init message
    // looks her up as a holder.
    TestActors_AddHeroine({1500, 500, 0}, {{-20, -20, 0}, {20, 20, 180}});
  }
  void TearDown() override {
    LandscapeBatches_Free();
    Level_FreeObjects();
    Materials_Truncate(gBaseTextureCount);
    TestActors_Reset();
  }
  // The two-room level with the given property texts by object name.
  void Build(const std::vector<std::pair<std::string, std::string>>& props) {
    NosFixture level = Fixture_NosTwoRooms();
    // Names are compared exactly here, and a name that fits no object changes nothing.
    for (const auto& [name, text] : props)
      for (NosFixtureObject& o : level.objects)
        if (o.name == name) o.props = text;
    ASSERT_TRUE(NosLevel_Build(level, dir / "P.NOS"));
  }
  static LevelObject* O(const char* name) { return Level_FindObject(name); }
  // Include lists hold positions in gLevelObjects rather than addresses, so the tests compare
  // these indexes.
  static i32 Index(const char* name) { return PtrArray_Find(&gLevelObjects, Space_AddrOf(O(name))); }
  static std::vector<i32> Includes(i32 number) {
    std::vector<i32> out;
    // Goes through all sectors without stopping at the first hit, so the lists of sectors sharing
    // a number are joined.
    for (i32 i = 0; i < gSectors.count; ++i) {
      const Sector* s = Level_Sector(i);
      if (s->number != number) continue;
      for (i32 k = 0; k < s->includes.count; ++k) out.push_back(i32(PtrList_Get(&s->includes, k)));
    }
    return out;
  }
  static bool Has(const std::vector<i32>& v, i32 x) { return std::find(v.begin(), v.end(), x) != v.end(); }
};

// 0x100 keeps actors from colliding and 0x200 does so for traces. Words apply from left to right:
// NOCOLLIDE sets 0x300, then COLLIDEACTOR takes 0x100 away and leaves 0x200.
TEST_F(PropsLevel, FlagWordsSetAndClearTheirBits) {
  const struct {
    const char* text;
    u32 flags;
  } cases[] = {
      {"NOCOLLIDEACTOR", 0x100},          {"NOCOLLIDE", 0x300},
      {" nocollide ;", 0x300},            {"INVISIBLE", 0x3200},
      {"TSINVISIBLE", 0x2200},            {"NOCOLLIDETRACE", 0x200},
      {"NOCOLLIDE;COLLIDEACTOR", 0x200},  {"NOCOLLIDE;\r\n\tCOLLIDETRACE", 0x100},
      {"UNKNOWN;NOCOLLIDEACTOR", 0x100},  {"NOCOLLIDEACTOR:ignored,words", 0x100},
  };
  for (const auto& c : cases) {
    Build({{"Pillar1", c.text}});
    LevelObject* p = O("Pillar1");
    // Clears the four bits under test, so that bits from the level data cannot pass for the word's
    // effect. Comparing the whole flags afterwards also shows that no other bit changed.
    const u32 before = p->flags & ~0x3300u;
    p->flags = before;
    Objects_ParseProps();
    EXPECT_EQ(p->flags, before | c.flags) << c.text;
    Level_FreeObjects();
  }
}

// The text fills the field with no zero at its end, so the parser has to stop by the field's size
// and still read a word that ends on the last byte.
TEST_F(PropsLevel, ATextFillingAllItsBytesIsReadWithinThem) {
  Build({});
  LevelObject* p = O("Pillar1");
  p->flags &= ~0x300u;
  std::string text;
  while (text.size() + 13 <= 256 - 14) text += "COLLIDEACTOR;";
  // 18 words of 13 bytes make 234, 8 spaces bring that to 242, and the last word's 14 bytes end at
  // 256.
  text += std::string(256 - 14 - text.size(), ' ');
  text += "NOCOLLIDETRACE";
  ASSERT_EQ(text.size(), 256u);
  std::memcpy(p->propText, text.data(), 256);
  Objects_ParseProps();
  // COLLIDEACTOR leaves 0x100 clear, so 0x200 can come only from the final word.
  EXPECT_EQ(p->flags & 0x300u, 0x200u);
}

TEST_F(PropsLevel, IncludeToAddsAndExcludeWordsRemove) {
  // The words work from both sides: INCLUDETO and EXCLUDEFROM stand on the object and name
  // sectors, EXCLUDE stands on the sector and names objects. Leading zeros do not matter, so
  // Sector002 reaches sector 2.
  Build({{"Pillar1", "INCLUDE:Sector2;INCLUDETO:Sector2 Sector9"},
         {"Door1", "EXCLUDEFROM:Sector001,Sector002;NOCOLLIDE"},
         {"Sector2", "EXCLUDE:Pillar2 Nobody Water1"}});
  const i32 pillar1 = Index("Pillar1"), pillar2 = Index("Pillar2"), water = Index("Water1"),
            door = Index("Door1");
  // Checks the starting lists first, since an object that was never in the sector would make the
  // later checks on its removal pass for nothing.
  ASSERT_TRUE(Has(Includes(2), pillar2));
  ASSERT_TRUE(Has(Includes(2), water));
  ASSERT_TRUE(Has(Includes(2), door));
  ASSERT_FALSE(Has(Includes(2), pillar1));
  Objects_ParseProps();
  const std::vector<i32> two = Includes(2);
  EXPECT_TRUE(Has(two, pillar1)) << "INCLUDETO added it; INCLUDE alone does nothing";
  EXPECT_EQ(std::count(two.begin(), two.end(), pillar1), 1);
  EXPECT_FALSE(Has(two, pillar2));
  EXPECT_FALSE(Has(two, water)) << "the name after one matching nothing is still read";
  EXPECT_FALSE(Has(two, door));
  EXPECT_FALSE(Has(Includes(1), door));
  EXPECT_EQ(O("Door1")->flags & 0x300u, 0x300u) << "the word after EXCLUDEFROM still applies";
}

TEST_F(PropsLevel, TexturePanSetsThePanWordOfTheSelectedPart) {
  // The words are read in order, and a speed goes to the part chosen before it: SpeedX:9 comes
  // before TexNum and is dropped, while SpeedX:3 lands on part 1.
  Build({{"Sector1", "TEXTUREPAN:SpeedX:9,TexNum:1,SpeedX:3,SpeedY:-2"},
         {"Sector2", "TEXTUREPAN:TexName:nosfloor,SpeedY:4;TEXTUREPAN:TexNum:7,SpeedX:5"}});
  Objects_ParseProps();
  const Mesh* m1 = Object_Blocks(O("Sector1"))->mesh;
  const MeshPart* p1 = Space_Array<MeshPart>(m1->parts.a, u64(m1->partCount));
  ASSERT_EQ(m1->partCount, 2);
  EXPECT_EQ(p1[0].flags & kPartScroll, 0u) << "no part selected yet";
  EXPECT_EQ(p1[1].flags & kPartScroll, kPartScroll);
  EXPECT_EQ(p1[1].scrollU, 3);
  EXPECT_EQ(p1[1].scrollV, -2);
  u32 word;
  // scrollU and scrollV are 16-bit halves of one word, with U in the low half, so reading 4 bytes
  // from scrollU gives V * 65536 + U.
  std::memcpy(&word, &p1[1].scrollU, 4);
  EXPECT_EQ(word, u32(-2 * 65536 + 3));
  const Mesh* m2 = Object_Blocks(O("Sector2"))->mesh;
  const MeshPart* p2 = Space_Array<MeshPart>(m2->parts.a, u64(m2->partCount));
  // The order of the parts is not fixed here, so the part is found by its material. The property
  // text names it in lower case, which shows that TexName ignores case.
  const i32 floor = std::strncmp(Materials_Get(p2[0].material)->name, "NOSFLOOR", 8) == 0 ? 0 : 1;
  EXPECT_EQ(p2[floor].scrollV, 4);
  EXPECT_EQ(p2[1 - floor].flags & kPartScroll, 0u) << "TexNum 7 selects nothing";
}

// SpeedX makes the word (word & 0xFFFF0000) + trunc(value): a negative or
// large value borrows from or carries into the high half.
TEST_F(PropsLevel, TexturePanSpeedXBorrowsAndCarries) {
  // With V at -2, adding -3 gives 0xFFFDFFFD, so V reads -3. With V at 1, adding 70000 = 65536 +
  // 4464 raises V to 2. SpeedY replaces the high half only, so in the third case it wipes out the
  // borrow and leaves 0xFFFF below.
  struct Case {
    const char* words;
    u32 word;
  } cases[] = {
      {"TEXTUREPAN:TexNum:1,SpeedY:-2,SpeedX:-3", 0xFFFE0000u - 3u},
      {"TEXTUREPAN:TexNum:1,SpeedY:1,SpeedX:70000", 0x00010000u + 70000u},
      {"TEXTUREPAN:TexNum:1,SpeedX:-1,SpeedY:5", 5u * 65536u + 0xFFFFu},
      {"TEXTUREPAN:TexNum:1,SpeedX:2.9", 2u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    Level_FreeObjects();
    Build({{"Sector1", c.words}});
    Objects_ParseProps();
    const Mesh* m = Object_Blocks(O("Sector1"))->mesh;
    const MeshPart* p = Space_Array<MeshPart>(m->parts.a, u64(m->partCount));
    ASSERT_EQ(m->partCount, 2);
    u32 word;
    std::memcpy(&word, &p[1].scrollU, 4);
    EXPECT_EQ(word, c.word);
  }
}

TEST_F(PropsLevel, LinkToActorFollowsTheNamedActor) {
  // The actor has to be there before parsing, because the init message sent during the parse
  // already looks it up and moves the object.
  TestActors_Add("BAT", {100, 200, 300}, {{-5, -5, -5}, {5, 5, 5}});
  Build({{"Pillar1", "LINKTOACTOR: \tbat \r\n"}});
  Objects_ParseProps();
  LevelObject* p = O("Pillar1");
  EXPECT_EQ(p->handler, LinkToActor_HandlerId());
  ASSERT_EQ(p->extensionSize, sizeof(LinkExtension));
  // The blanks around the name are dropped and it is stored in upper case.
  EXPECT_STREQ(Space_Ptr<LinkExtension>(p->extension)->name, "BAT");
  EXPECT_EQ(p->position.z, 300.0f) << "the init message placed it on the actor";
}

TEST_F(PropsLevel, KindsGetTheirHandlersAndEveryHandlerItsInitMessage) {
  // Water1 gets no text, so its handler comes from its name alone, while Pillar2 shows that
  // WATERPARAM gives the same handler to an object of any name.
  Build({{"Door1", "DOOR"}, {"Pillar2", "WATERPARAM"}});
  Objects_ParseProps();
  EXPECT_EQ(O("Water1")->handler, Water_HandlerId());
  EXPECT_EQ(O("Water1")->renderType, kRenderMesh) << "named water without WATERPARAM stays a mesh";
  EXPECT_EQ(O("Pillar2")->handler, Water_HandlerId());
  const DoorExtension* d = Door_Extension(O("Door1"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->holderCount, 1) << "the init message gave it the heroine";
  EXPECT_STREQ(d->holders[0].name, "MAINACTOR");
  // A holder keeps both the name and the actor's address, and both have to point to the heroine
  // added in SetUp.
  EXPECT_EQ(d->holders[0].actor, Space_AddrOf(gMainActor.get()));
}

}  // namespace
