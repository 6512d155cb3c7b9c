// The journal: the three files' entries (headers, blank lines, levels and
// sections), making entries known and the indicator, scrolling by lines and
// by entries, the snapshot block found again by number, a new game's empty
// journal, and the page drawn against the recording back end.
#include "tests/support/interface_fixture.h"

#include "core/config.h"
#include "core/log.h"
#include "core/timer.h"
#include "frontend/journal.h"
#include "platform/fs.h"
#include "render/font.h"
#include "render/poly.h"
#include "tests/fixtures/possessions_data.h"
#include "tests/support/recording_backend.h"
#include "tests/support/log_lines.h"
#include "world/level.h"

#include <algorithm>
#include <string>

namespace {

// Each test feeds text in as in-memory files, lets the journal parse them into entries per kind,
// and makes entries known by level and number. It then reads back the known lists, which hold
// indexes into the loaded entries. The entries must be loaded before any is made known, since an
// add that matches no entry leaves nothing behind. Scrolling, lights and the drawn page go through
// global state, so the tests set the clock, the scroll position and the interface state by hand
// between steps.
constexpr const char* kFiles[3] = {"DATA\\BASEDATA\\J_QUESTS.LST", "DATA\\BASEDATA\\J_NOTES.LST",
                                   "DATA\\BASEDATA\\J_QUOTES.LST"};

// The three files as start-up reads them; an empty text is a missing file.
void Load(const std::string& quests, const std::string& notes = "", const std::string& quotes = "") {
  const std::string* texts[3] = {&quests, &notes, &quotes};
  // The index ties each text to its path and is also the kind used later: 0 quests, 1 notes, 2
  // quotes.
  for (i32 k = 0; k < 3; ++k)
    if (!texts[k]->empty()) PlatFs_SetMemoryFile(kFiles[k], texts[k]->data(), texts[k]->size());
  Journal_LoadLists();
  // Cleared at once, so a later load that leaves out a text finds that file missing rather than
  // the earlier one.
  PlatFs_ClearMemoryFiles();
}

// An entry owns a run of lines from firstLine in its kind's line list. A blank line comes back as
// null, and is spelled out here so that comparisons can show it.
std::vector<std::string> Lines(i32 kind, const JournalEntry& e) {
  std::vector<std::string> out;
  for (i32 j = 0; j < e.lineCount; ++j) {
    const char* l = Journal_Line(kind, e.firstLine + j);
    out.push_back(l ? l : "<blank>");
  }
  return out;
}

struct Journal : testing::Test {
  void SetUp() override {
    gInterfaceState = InterfaceState{};
    gRealFrameMs = 50;
  }
  void TearDown() override { Journal_Free(); }
};

}  // namespace

TEST_F(Journal, EntriesAreReadByTheirHeaders) {
  Log_Start();
  // Six headers are well formed and five entries result. "#9" names no entry but still ends the
  // one before it, as "near" does not gain its text. "#5_1" has no text of its own and is kept
  // only through the text carried to it, while the line of spaces under "#6_1" does not count as
  // text.
  Load("opening words\r\n#2_7\r\n\r\nfirst\r\n\r\nsecond\r\n\r\n#20_3\r\nfar\r\n#0_4\r\nnear\r\n"
       "#9\r\nno number\r\n#5_1\r\n#6_1\r\n  \r\n#1_2\r\nlast, no line end",
       "#1_1\r\nbare\nLF\r\n", "");
  const auto& quests = Journal_Entries(0);
  ASSERT_EQ(quests.size(), 5u) << "#6_1 has no text and is not kept";
  EXPECT_EQ(quests[0].level, 2);
  EXPECT_EQ(quests[0].number, 7);
  EXPECT_EQ(quests[0].section, 1);
  EXPECT_EQ(Lines(0, quests[0]), (std::vector<std::string>{"opening words", "<blank>", "first", "<blank>", "second"}))
      << "text before the first header starts the first entry; blanks at the ends dropped, between kept";
  EXPECT_EQ(quests[1].level, 16) << "level 20 clamped";
  EXPECT_EQ(quests[1].section, 4);
  EXPECT_EQ(quests[2].level, 1) << "level 0 clamped";
  EXPECT_EQ(quests[2].section, 0);
  EXPECT_EQ(Lines(0, quests[2]), (std::vector<std::string>{"near"}));
  EXPECT_EQ(quests[3].level, 5);
  EXPECT_EQ(Lines(0, quests[3]), (std::vector<std::string>{"no number"}))
      << "a header without '_' is ignored: its text goes to the next entry";
  EXPECT_EQ(quests[4].number, 2);
  EXPECT_EQ(Lines(0, quests[4]), (std::vector<std::string>{"last, no line end"}));
  ASSERT_EQ(Journal_Entries(1).size(), 1u);
  EXPECT_EQ(Lines(1, Journal_Entries(1)[0]), (std::vector<std::string>{"bare\nLF"})) << "a line ends at CR only";
  EXPECT_TRUE(Journal_Entries(2).empty());
  EXPECT_TRUE(LogTest_Has("Journal list DATA\\BASEDATA\\J_QUOTES.LST is missing or empty: no entries"));
  Log_Close();
}

TEST_F(Journal, QuestsAndNotesLightTheIndicatorTheFirstTimeOnly) {
  Load(Fixture_JournalText(0), Fixture_JournalText(1), Fixture_JournalText(2));
  InterfaceState& s = gInterfaceState;
  Journal_Add(0, 2, 1);
  EXPECT_EQ(Journal_Known(0, 1), (std::vector<i32>{2}));
  EXPECT_EQ(s.newsPending, 1);
  // 8 is bit 3, the same index as the timer checked next.
  EXPECT_EQ(s.indicatorLights, 8u);
  EXPECT_EQ(s.indicatorTimersMs[3], 2000);
  // Wiping the interface state removes the first light, so a second one would show. The known
  // lists lie outside it and survive.
  s = InterfaceState{};
  Journal_Add(0, 2, 1);
  EXPECT_EQ(Journal_Known(0, 1).size(), 1u);
  EXPECT_EQ(s.indicatorLights, 0u) << "already known";
  Journal_Add(2, 1, 1);
  EXPECT_EQ(Journal_Known(2, 0), (std::vector<i32>{0}));
  EXPECT_EQ(s.indicatorLights, 0u) << "quotes never light it";
  Journal_Add(1, 1, 2);
  EXPECT_EQ(s.indicatorLights, 8u);
  for (auto [kind, level, number] : {std::tuple{3, 1, 1}, {-1, 1, 1}, {0, 1, 9}, {0, 3, 1}}) Journal_Add(kind, level, number);
  EXPECT_EQ(Journal_Known(0, 0).size() + Journal_Known(0, 2).size(), 0u) << "no such entry";
}

TEST_F(Journal, ScrollingStepsByLinesAndByEntries) {
  // Each entry takes its lines plus three rows: 0 + 4 + 3 = 7, then 7 + 2 + 3 = 12. The lowest
  // position is 12 + 5 = 17.
  Load("#1_1\r\na\r\nb\r\nc\r\nd\r\n#1_2\r\ne\r\nf\r\n#1_3\r\ng\r\nh\r\ni\r\nj\r\nk\r\n");
  for (i32 n = 1; n <= 3; ++n) Journal_Add(0, 1, n);
  f32& target = gJournalPage.target[0];
  f32& position = gJournalPage.position[0];
  // Direction 1 moves towards the start and -1 further down. Flags 0x1000001 jump by entry,
  // 0x1000000 step one line, and 0 stands for a key still held. The page is put at its target
  // first, so no press is held back by unfinished movement.
  auto scroll = [&](i32 direction, i32 flags) {
    gRealTimeMs += 1000;  // each press well apart
    position = target;
    JournalPage_Scroll(direction, flags);
    return target;
  };
  target = 8.0f;
  EXPECT_EQ(scroll(1, 0x1000001), 7.0f) << "entries start at 0, 7 and 12";
  target = 8.0f;
  EXPECT_EQ(scroll(-1, 0x1000001), 12.0f);
  EXPECT_EQ(scroll(-1, 0x1000001), 12.0f) << "no entry further down";
  target = 16.5f;
  // A full step would give 17.5, so the target is cut to the end.
  EXPECT_EQ(scroll(-1, 0x1000000), 17.0f) << "the last entry's last line";
  EXPECT_EQ(scroll(-1, 0x1000000), 17.0f);
  target = 0.0f;
  EXPECT_EQ(scroll(1, 0x1000000), 0.0f);

  // A held key waits 250 ms, then moves a line at a time while the page
  // follows, faster the longer it is held.
  target = position = 5.0f;
  JournalPage_Scroll(-1, 0x1000000);
  EXPECT_EQ(target, 6.0f);
  gRealTimeMs += 100;
  // With the page already at its target, only the 250 ms delay can stop this move.
  position = target;
  JournalPage_Scroll(-1, 0);
  EXPECT_EQ(target, 6.0f) << "within 250 ms of the press";
  // Now 300 ms after the press, and the page is still at its target of 6.
  gRealTimeMs += 200;
  JournalPage_Scroll(-1, 0);
  EXPECT_EQ(target, 7.0f);
  JournalPage_Scroll(-1, 0);
  EXPECT_EQ(target, 7.0f) << "the page has not caught up";
  // 100 + 200 + 2700 = 3000 ms since the press, and 3000 x 0.0125 = 37.5.
  gRealTimeMs += 2700;
  position = target;
  JournalPage_Scroll(-1, 0);
  EXPECT_EQ(gJournalScrollSpeed, 37.5f) << "3 s held: 0.0125 lines a second per ms";
}

TEST_F(Journal, TheSnapshotFindsEntriesAgainByNumberAndSection) {
  Load("#1_1\r\none\r\n#2_5\r\nfive\r\n#3_6\r\nsix\r\n", "#1_1\r\nnote\r\n");
  Journal_Add(0, 2, 5);
  Journal_Add(0, 3, 6);
  Journal_Add(1, 1, 1);
  gJournalPage.target[6] = 3.0f;
  Blob block;
  Journal_SaveState(&block);
  EXPECT_EQ(block.count, 3u);
  // A fixed part of 120 bytes, then 20 bytes for each known entry: 180 in all.
  EXPECT_EQ(block.byteSize, 120u + 3 * 20);

  // Files of another version: the entries moved.
  Load("#3_6\r\nsix again\r\n#1_1\r\none\r\n#2_5\r\nfive again\r\n", "#1_1\r\nnote\r\n");
  Journal_Add(0, 1, 1);
  Journal_RestoreState(block);
  // Level 2 number 5 now sits at index 2 and level 3 number 6 at index 0, so stored indexes would
  // have named the wrong entries.
  EXPECT_EQ(Journal_Known(0, 1), (std::vector<i32>{2, 0})) << "both in section 1, in the order they were known";
  EXPECT_TRUE(Journal_Known(0, 0).empty()) << "what was learned after the snapshot is forgotten";
  EXPECT_EQ(Journal_Known(1, 0), (std::vector<i32>{0}));
  EXPECT_EQ(gJournalPage.target[6], 3.0f);

  // A block of another size, or records naming nothing, change nothing.
  Blob broken = block;
  // Four records would need 200 bytes and the block has 180, so it is refused before the known
  // lists are touched.
  broken.count = 4;
  Journal_RestoreState(broken);
  EXPECT_EQ(Journal_Known(0, 1).size(), 2u);
  u8* bytes = static_cast<u8*>(Space_Span(block.data.a, block.byteSize));
  // Kind 7 is outside the three kinds. Only this record, level 2 number 5, is skipped; the lists
  // are still rebuilt from the others, which leaves index 0.
  bytes[120 + 12] = 7;  // the first record's kind
  Journal_RestoreState(block);
  EXPECT_EQ(Journal_Known(0, 1), (std::vector<i32>{0}));
  BlobFree(&block);
}

TEST_F(InterfaceTest, ANewGameStartsWithAnEmptyJournal) {
  Journal_Add(0, 1, 1);
  ASSERT_EQ(Journal_Known(0, 0).size(), 1u);
  StartLevel();
  EXPECT_TRUE(Journal_Known(0, 0).empty());
}

TEST_F(InterfaceTest, TheJournalPageShowsTheKnownEntriesOfItsKindAndSection) {
  StartLevel();
  Menu_Open(kMenuPageJournal);
  Pointer(0.99f, 0.05f);  // the pointer away from the text
  Frames(20);  // the section bar slides in
  // Gathers the first font's glyphs by the height of their first corner. It returns pointers, not
  // copies, so each result is used before the recording is cleared again.
  auto textGlyphs = [] {
    std::vector<const std::vector<ScreenVertex>*> out;
    for (const RecDraw& d : RecBackend_Draws())
      if (d.material == gFonts[0].material && !d.poly->empty() && (*d.poly)[0].y > 100.0f && (*d.poly)[0].y < 470.0f)
        out.push_back(d.poly);  // in the page's text area
    return out;
  };
  RecBackend_Clear();
  Frames(1);
  EXPECT_TRUE(textGlyphs().empty()) << "nothing known yet";

  Journal_Add(0, 1, 1);
  Journal_Add(0, 2, 1);  // another section
  RecBackend_Clear();
  Frames(1);
  const auto glyphs = textGlyphs();
  // 19 characters less 3 spaces give 16 glyphs. This is a lower bound, as the entry's other text
  // may be drawn too.
  const size_t first = std::string("The Hall of Pillars").size() - 3;  // without its spaces
  ASSERT_GE(glyphs.size(), first);
  f32 left = 1e9f, top = 1e9f;
  for (const auto* p : glyphs)
    for (const ScreenVertex& v : *p) left = std::min(left, v.x), top = std::min(top, v.y);
  EXPECT_NEAR(left, 70.0f, 2.0f);
  EXPECT_NEAR(top, 115.0f, 2.0f);
  EXPECT_EQ(gClipRect.y0, 0.0f) << "the clip top is restored";

  // The notes tab is clicked: its kind holds nothing known.
  Pointer(0.5f, 0.16f, true);
  Frames(1);
  Pointer(0.99f, 0.05f);
  // The quest made known above is still known, so an empty page here shows that the kind selects
  // what is drawn.
  EXPECT_EQ(gInterfaceState.journalType, 1);
  RecBackend_Clear();
  Frames(1);
  EXPECT_TRUE(textGlyphs().empty());
}
