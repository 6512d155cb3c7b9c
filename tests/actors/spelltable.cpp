// The spell table: its script-visible layout, the built-in records, the
// description list read at start-up, cost colours and the level-start reset.
#include "actors/spellcast.h"
#include "core/frametime.h"
#include "core/log.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Scripts reach these fields by byte offset, so a moved field has to stop the build rather than
// misread data at run time. The last word, restore, ends at 188 + 4 = 192, which is also the step
// from one record to the next. Offsets that are not listed, such as 144 to 151, are not checked
// here.
static_assert(sizeof(SpellRecord) == 192);
static_assert(offsetof(SpellRecord, locked) == 4);
static_assert(offsetof(SpellRecord, timer) == 8);
static_assert(offsetof(SpellRecord, runDuration) == 12);
static_assert(offsetof(SpellRecord, spellWord) == 16);
static_assert(offsetof(SpellRecord, spellPos) == 36);
static_assert(offsetof(SpellRecord, carrier) == 48);
static_assert(offsetof(SpellRecord, carrierName) == 52);
static_assert(offsetof(SpellRecord, stateSize) == 68);
static_assert(offsetof(SpellRecord, state) == 72);
static_assert(offsetof(SpellRecord, displayName) == 76);
static_assert(offsetof(SpellRecord, description) == 80);
static_assert(offsetof(SpellRecord, flags) == 84);
static_assert(offsetof(SpellRecord, cost) == 88);
static_assert(offsetof(SpellRecord, hitValue) == 92);
static_assert(offsetof(SpellRecord, damage) == 96);
static_assert(offsetof(SpellRecord, chargeCost) == 100);
static_assert(offsetof(SpellRecord, duration) == 104);
static_assert(offsetof(SpellRecord, busyTime) == 108);
static_assert(offsetof(SpellRecord, speed) == 112);
static_assert(offsetof(SpellRecord, range) == 116);
static_assert(offsetof(SpellRecord, effectNames) == 120);
static_assert(offsetof(SpellRecord, sound1) == 136);
static_assert(offsetof(SpellRecord, sound2) == 140);
static_assert(offsetof(SpellRecord, castAnim) == 152);
static_assert(offsetof(SpellRecord, castAnimName) == 156);
static_assert(offsetof(SpellRecord, castDelay) == 160);
static_assert(offsetof(SpellRecord, lightColour) == 164);
static_assert(offsetof(SpellRecord, cast) == 180);
static_assert(offsetof(SpellRecord, update) == 184);
static_assert(offsetof(SpellRecord, restore) == 188);

namespace {

// There is no SetUp: a test chooses its own description list through Init, or writes the data
// itself. TearDown rebuilds the table because tests change records and even their function words.
struct SpellTable : testing::Test {
  TempDir dir;
  void TearDown() override { SpellCast_Init(); }

  // Starts the table with the description list holding text (none when null).
  void Init(const char* text) {
    // May be called several times in one test. A null text deletes the list left by an earlier
    // call, while an empty text leaves an empty file, which is a different case for the reader.
    std::filesystem::create_directories(dir / "DATA/BASEDATA");
    const std::string path = dir / "DATA/BASEDATA/SPELLS.LST";
    // Binary mode keeps "\n" and "\r\n" exactly as written. The stream is a temporary, so the file
    // is closed at the end of this statement, before SpellCast_Init reads it.
    if (text) std::ofstream(path, std::ios::binary) << text;
    else std::filesystem::remove(path);
    SpellCast_Init();
  }
  // Gives "(none)" for a zero address and for one that cannot be read as a string, so a missing
  // text is told apart from an empty one.
  static std::string Text(u32 addr) {
    u32 len = 0;
    const char* s = addr ? Space_Str(addr, 4096, &len) : nullptr;
    return s ? std::string(s, len) : "(none)";
  }
  static std::string Description(i32 i) { return Text(SpellCast_Record(i)->description); }
};

}  // namespace

TEST_F(SpellTable, BuiltInRecords) {
  Init(nullptr);
  const SpellRecord* lightning = SpellCast_Record(5);
  ASSERT_NE(lightning, nullptr);
  EXPECT_EQ(Text(lightning->displayName), "Lightning");
  EXPECT_EQ(lightning->cost, 0xF220044u);
  EXPECT_EQ(lightning->hitValue, 4);
  EXPECT_EQ(lightning->damage, 30.0f);
  EXPECT_EQ(lightning->chargeCost, 0.09f);
  EXPECT_EQ(lightning->duration, 0.5f);
  EXPECT_EQ(lightning->busyTime, -1.0f);
  EXPECT_EQ(lightning->speed, 1000.0f);
  EXPECT_EQ(lightning->range, 1500.0f);
  EXPECT_EQ(lightning->castAnim, 20);
  EXPECT_EQ(Text(lightning->castAnimName), "S_Lightn");
  EXPECT_EQ(lightning->castDelay, 0.1f);
  EXPECT_EQ(Text(lightning->effectNames[2]), "S_LIGHTS");
  EXPECT_EQ(Text(lightning->effectNames[3]), "S_LIGHTE");
  EXPECT_EQ(lightning->effectNames[0], 0u);
  EXPECT_EQ(lightning->sound1, 14);
  EXPECT_EQ(lightning->sound2, 15);
  EXPECT_EQ(lightning->lightColour, 0xFF2F2F8Fu);
  // Function words are checked for being set or zero, as their values are no part of the table's
  // contract.
  EXPECT_NE(lightning->cast, 0u);
  EXPECT_NE(lightning->update, 0u);

  const SpellRecord* pulse = SpellCast_Record(3);
  EXPECT_EQ(Text(pulse->effectNames[1]), "S_PRISM");
  EXPECT_EQ(pulse->stateSize, 48u);
  // The pulse keeps its beam in this block, so all 48 bytes must be reachable, not just a non-zero
  // address given.
  EXPECT_TRUE(Space_Span(pulse->state, 48));
  EXPECT_EQ(Text(SpellCast_Record(15)->displayName), "Heart|Of The|Rainbow");
  EXPECT_EQ(SpellCast_Record(22)->flags, 0x102u);
  EXPECT_EQ(SpellCast_Record(18)->effectNames[2], 0u);
  EXPECT_EQ(SpellCast_Record(1)->update, 0u) << "the target spells have no update";
  EXPECT_EQ(SpellCast_Record(25)->damage, 0.1f);
  EXPECT_EQ(SpellCast_Record(25)->cast, 0u);
  EXPECT_NE(SpellCast_Record(25)->update, 0u);
  EXPECT_EQ(SpellCast_Record(26)->duration, 5.0f);
  EXPECT_EQ(SpellCast_Record(26)->displayName, 0u);
  // These two slots lie between used records. Comparing the raw bytes also covers padding and the
  // fields that have no name in this test.
  for (i32 i : {23, 24}) {
    const u8* bytes = reinterpret_cast<const u8*>(SpellCast_Record(i));
    EXPECT_EQ(std::vector<u8>(bytes, bytes + 192), std::vector<u8>(192, 0)) << "record " << i;
  }
  // Records 0 to 26 exist; both ends just outside must give null rather than a neighbouring
  // address.
  EXPECT_EQ(SpellCast_Record(27), nullptr);
  EXPECT_EQ(SpellCast_Record(-1), nullptr);
  // Records lie back to back, so a script can find record n at the start address plus n x 192.
  EXPECT_EQ(Space_AddrOf(SpellCast_Record(1)), SpellCast_SpellsAddress() + 192);
}

TEST_F(SpellTable, DescriptionList) {
  // Each entry pairs an index with the description expected there after the list is read; "(none)"
  // means the record must stay without one.
  struct Case {
    const char* text;
    std::vector<std::pair<i32, std::string>> descriptions;
  };
  // In these lists a bare first field such as "1." is followed by a name field, so the text comes
  // third, while "2 Diminish" holds number and name together and the text comes second. That makes
  // "7 Pyro" with two more fields one too long. A label that does not start with a number counts
  // as 0, which is why a heading lands in record 0.
  const Case cases[] = {
      // Both label forms; the last line keeps its last character.
      {"1.\tA\tWakes the stone\n2 Diminish\tSmaller", {{1, "Wakes the stone"}, {2, "Smaller"}}},
      {"1 Awaken Stone\tWakes the stone\r\n", {{1, "Wakes the stone"}, {0, "(none)"}}},
      // Indices beyond the books' records and negative ones change nothing.
      {"23 X\tNo\n26 X\tNo\n-1 X\tNo\n99999999999 X\tNo\n3 Pulse\tYes\n",
       {{3, "Yes"}, {23, "(none)"}, {25, "(none)"}, {26, "(none)"}, {0, "(none)"}}},
      // A heading sets record 0 until a line "0" replaces it.
      {"Index\tName\tDescription\n4 Firewalk\tHot\n", {{0, "Description"}, {4, "Hot"}}},
      {"Index\tName\tDescription\n0 True Sight\tSees\n", {{0, "Sees"}}},
      // A record without a description (no TAB after its label) sets nothing
      // and leaves the next line whole; one with more fields is ignored.
      {"5 Lightning\n6 Sap\tSaps\n7 Pyro\tBurns\tand more\n", {{5, "(none)"}, {6, "Saps"}, {7, "(none)"}}},
      // A later line of the same index replaces the earlier; "|" is kept.
      {"\n\n8 Glide\tOld\n8 Glide\tFirst|Second\n", {{8, "First|Second"}}},
  };
  for (const Case& c : cases) {
    // Rebuilding the table for each case keeps one list's descriptions from showing up in the
    // next.
    Init(c.text);
    for (const auto& [index, text] : c.descriptions) EXPECT_EQ(Description(index), text) << c.text;
  }
}

TEST_F(SpellTable, AMissingOrEmptyListLeavesNoDescriptionsAndSaysSo) {
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    // The log has to be open before the table is built to catch the message, and its lines are
    // read before Log_Close.
    Log_Start();
    Init(text);
    bool said = false;
    for (i32 i = 0; i < gGameLog.lines.count; ++i)
      said |= Text(PtrList_Get(&gGameLog.lines, i)).find("SPELLS.LST") != std::string::npos;
    Log_Close();
    EXPECT_TRUE(said);
    for (i32 i = 0; i < kSpellCount; ++i) EXPECT_EQ(SpellCast_Record(i)->description, 0u);
    // The names are built in and do not depend on the list, so they survive its absence.
    EXPECT_EQ(Text(SpellCast_Record(0)->displayName), "True|Sight");
  }
}

TEST_F(SpellTable, CostColours) {
  // A cost is read one hex digit at a time from the lowest up, and 0xF ends it: 0xF04 gives 4,
  // then 0, then stops. The end mark is what lets colour 0 be told from unused digits. 0x5 gives
  // nothing, as 5 is no colour, and a word with all eight digits in use needs no end mark.
  struct Case {
    u32 cost;
    std::vector<i32> colours;
  };
  const Case cases[] = {
      {0xF04, {4, 0}},
      {0xF220044, {4, 4, 0, 0, 2, 2}},
      {0xF13, {3, 1}},
      {0x5, {}},
      {0xF, {}},
      {0x44444444, {4, 4, 4, 4, 4, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    // Eight entries are enough, since a 32-bit word has eight hex digits.
    i32 out[8] = {};
    const i32 n = SpellCast_CostColours(c.cost, out);
    EXPECT_EQ(std::vector<i32>(out, out + n), c.colours) << std::hex << c.cost;
  }
}

TEST_F(SpellTable, LevelStartClearsTheRunTimeWords) {
  Init(nullptr);
  SpellRecord* r = SpellCast_Record(2);
  r->active = 1;
  r->locked = 1;
  r->timer = 3.0f;
  r->runDuration = 6.0f;
  // The address is just a non-null mark; the test looks at whether the reset drops it.
  r->carrier = Addr32<ActorRecord>(0x12340);
  SpellCast_Reset();
  EXPECT_EQ(r->active, 0u);
  EXPECT_EQ(r->locked, 0u);
  EXPECT_EQ(r->timer, 0.0f);
  EXPECT_FALSE(r->carrier);
  // The reset leaves run lengths alone: both the current one and the record's own duration keep
  // their 6 seconds.
  EXPECT_EQ(r->runDuration, 6.0f);
  EXPECT_EQ(r->duration, 6.0f);
}

// A record whose function word a script changed runs nothing: a word is
// only honoured when it names the record's own handler.
TEST_F(SpellTable, ForgedFunctionWordsRunNothing) {
  Init(nullptr);
  SpellRecord* slowed = SpellCast_Record(25);
  SpellRecord* light = SpellCast_Record(26);
  slowed->active = 1;
  slowed->timer = 0.0f;
  // Both words are genuine, but each now sits in the other's record, so a check that merely asked
  // for a known handler would let them run.
  std::swap(slowed->update, light->update);
  G_TimePast = 0.5f;
  SpellCast_UpdateActive();
  EXPECT_EQ(slowed->timer, 0.0f);
  std::swap(slowed->update, light->update);
  SpellCast_UpdateActive();
  // The timer shows a single step of 0.5 s: the pass with the swapped words added nothing, and
  // putting them back is enough to make the record run again.
  EXPECT_EQ(slowed->timer, 0.5f);
}

TEST_F(SpellTable, TheDemoDataDescribesEverySpell) {
  // Calls SpellCast_Init directly, because the fixture's Init would replace or delete the list
  // that has just been written.
  ASSERT_TRUE(DemoData_WriteLevel(dir.Path()));
  SpellCast_Init();
  for (i32 i = 0; i < kSpellBookCount; ++i) EXPECT_NE(Description(i), "(none)") << i;
  EXPECT_EQ(Description(3), "A beam of light in a Prismet's colour.");
  EXPECT_EQ(Description(22), "She is seen as a ghost.") << "the last line keeps its last character";
}
