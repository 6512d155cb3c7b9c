// The quick-save file: written byte for byte in the save-file form, read
// back into the quick-save slot, damaged or foreign files refused with the
// slot untouched, and a failed write leaving the old file as it was.
#include "frontend/savefile.h"

#include "core/config.h"
#include "core/space.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/disk_full.h"
#include "tests/fixtures/save_writer.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct SaveFiles : ::testing::Test {
  TempDir dir;
  void SetUp() override { G_InstallPath[0] = 0; }
  void TearDown() override { GameState_Free(&gQuickSaveState); }
};

// A snapshot with a few non-empty blocks among empty ones.
SaveFixture Sample() {
  SaveFixture s;
  s.playTimeSeconds = 61;
  s.level = 2;
  s.part = 3;
  s.levelStartActorCount = 4;
  s.effectNodeFree = 17;
  s.blocks[0] = {2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
  s.blocks[6] = {1, std::vector<u8>(216, 0x66)};
  s.blocks[11] = {0, {0xB0, 0xB1, 0xB2}};
  s.blocks[19] = {0, std::vector<u8>(28, 0x19)};
  return s;
}

GameState* StateOf(const SaveFixture& s) {
  auto* g = new GameState{};
  g->valid = s.valid;
  g->playTimeSeconds = s.playTimeSeconds;
  g->level = s.level;
  g->part = s.part;
  g->levelStartActorCount = s.levelStartActorCount;
  g->effectNodeFree = s.effectNodeFree;
  for (size_t i = 0; i < s.blocks.size(); ++i) {
    const std::vector<u8>& b = s.blocks[i].bytes;
    g->blocks[i].count = s.blocks[i].count;
    if (b.empty()) continue;
    BlobFromBytes(&g->blocks[i], b.data(), u32(b.size()));
    g->blocks[i].count = s.blocks[i].count;
  }
  return g;
}

std::vector<u8> BytesOf(const Blob& b) {
  const u8* p = static_cast<const u8*>(Space_Span(b.data.a, b.byteSize));
  return p ? std::vector<u8>(p, p + b.byteSize) : std::vector<u8>{};
}

void ExpectHolds(const GameState* g, const SaveFixture& s) {
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->valid, 1u);
  EXPECT_EQ(g->releaseAfterRestore, 0u);
  EXPECT_EQ(g->singleAllocation, 0u);
  EXPECT_EQ(g->playTimeSeconds, s.playTimeSeconds);
  EXPECT_EQ(g->level, s.level);
  EXPECT_EQ(g->part, s.part);
  EXPECT_EQ(g->levelStartActorCount, s.levelStartActorCount);
  EXPECT_EQ(g->effectNodeFree, s.effectNodeFree);
  for (size_t i = 0; i < s.blocks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g->blocks[i].count, s.blocks[i].count);
    EXPECT_EQ(g->blocks[i].byteSize, s.blocks[i].bytes.size());
    EXPECT_EQ(BytesOf(g->blocks[i]), s.blocks[i].bytes);
    if (s.blocks[i].bytes.empty()) EXPECT_EQ(g->blocks[i].data.a, 0u) << "an empty block has no data";
  }
}

}  // namespace

TEST_F(SaveFiles, QuickSaveIsWrittenInTheSaveFormAndReadBack) {
  const SaveFixture sample = Sample();
  gQuickSaveState = StateOf(sample);
  ASSERT_EQ(QuickSave_WriteFile(), 1);
  EXPECT_STREQ(gSaveDir, "Save");
  // No thumbnail: the blocks begin at 420, an empty block takes no bytes and
  // its offset word is where the next block's bytes begin.
  const std::vector<u8> file = Fixture_ReadFile(dir / "Save/Quick.sav");
  EXPECT_EQ(file.size(), 420u + 10 + 216 + 3 + 28);
  EXPECT_EQ(file, Fixture_SaveFile(sample));

  GameState_Free(&gQuickSaveState);
  QuickSave_ReadFile();
  ExpectHolds(gQuickSaveState, sample);
}

TEST_F(SaveFiles, ReaderLaysBlocksOutFromTheirSizesAlone) {
  // Offsets the writer of another program left 0, a thumbnail whose stated
  // offset is wrong, and record words that only memory records set.
  SaveFixture s = Sample();
  s.offsetsZero = true;
  s.thumbnail = {9, 8, 7, 6, 5};
  s.thumbnailOffset = 12345;
  s.valid = 0;
  s.releaseAfterRestore = s.singleAllocation = 1;
  ASSERT_TRUE(Fixture_WriteFile(dir / "Save/Quick.sav", Fixture_SaveFile(s)));
  QuickSave_ReadFile();
  s.valid = 1;
  s.releaseAfterRestore = s.singleAllocation = 0;
  ExpectHolds(gQuickSaveState, s);
}

TEST_F(SaveFiles, ForeignOrDamagedFilesLeaveTheSlotAsItWas) {
  const std::vector<u8> good = Fixture_SaveFile(Sample());
  auto with = [&good](size_t at, u32 v) {
    std::vector<u8> b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  SaveFixture other = Sample();
  other.version = 0x00010000;
  SaveFixture magic = Sample();
  magic.magic = "SAVF";
  const struct {
    const char* what;
    std::vector<u8> bytes;
  } cases[] = {
      {"header cut short", std::vector<u8>(good.begin(), good.begin() + 419)},
      {"older version", Fixture_SaveFile(other)},
      {"other magic", Fixture_SaveFile(magic)},
      {"last block cut short", std::vector<u8>(good.begin(), good.end() - 1)},
      {"block larger than the file", with(16 + 32 + 12 * 30 + 4, 0xFFFFFFF0u)},
      {"thumbnail larger than the file", with(8, u32(good.size()))},
  };
  GameState* kept = StateOf(Sample());
  const u32 blocks = Space_BlockCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Fixture_WriteFile(dir / "bad.sav", c.bytes));
    GameState* slot = kept;
    EXPECT_EQ(QuickSave_Read("bad.sav", &slot), 0);
    EXPECT_EQ(slot, kept);
    EXPECT_EQ(Space_BlockCount(), blocks) << "nothing read is kept";
  }
  GameState* slot = kept;
  EXPECT_EQ(QuickSave_Read("missing.sav", &slot), 0);
  EXPECT_EQ(slot, kept);
  GameState_Free(&kept);
  // At start-up a missing "Quick.sav" leaves the quick slot empty.
  QuickSave_ReadFile();
  EXPECT_EQ(gQuickSaveState, nullptr);
}

TEST_F(SaveFiles, AFailedWriteKeepsTheOldQuickSave) {
  gQuickSaveState = StateOf(Sample());
  ASSERT_EQ(QuickSave_WriteFile(), 1);
  const std::vector<u8> before = Fixture_ReadFile(dir / "Save/Quick.sav");
  gQuickSaveState->playTimeSeconds = 99;
  {
    DiskFullAfter full(300);
    ASSERT_TRUE(full.active);
    EXPECT_EQ(QuickSave_WriteFile(), 0);
  }
  EXPECT_EQ(Fixture_ReadFile(dir / "Save/Quick.sav"), before);
  GameState_Free(&gQuickSaveState);
  EXPECT_EQ(QuickSave_WriteFile(), 0) << "an empty slot writes nothing";
  EXPECT_EQ(Fixture_ReadFile(dir / "Save/Quick.sav"), before);
}

TEST(LevelPartNames, NamesInsideTheTableAndOutsideItAlike) {
  EXPECT_STREQ(LevelPart_Name(4, 3), "Level4 Part3");
  EXPECT_STREQ(LevelPart_Name(19, 6), "Level19 Part6");
  // Part 7 of the last level (the menu lists it when its file is there)
  // lies past the table's last row.
  EXPECT_STREQ(LevelPart_Name(19, 7), "Level19 Part7");
  EXPECT_STREQ(LevelPart_Name(1, 7), "Level1 Part7") << "not the next level's first part";
  EXPECT_STREQ(LevelPart_Name(-5, 0), "Level-5 Part0");
}
