// Save files: "Quick.sav" and a numbered save written byte for byte in the
// save-file form and read back, damaged or foreign files refused with the
// slot untouched, a failed or killed write leaving the old file as it was,
// the numbering of new saves, and the thumbnail's compression.
#include "frontend/savefile.h"

#include "core/config.h"
#include "core/file.h"
#include "core/lzh.h"
#include "core/space.h"
#include "platform/fs.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/disk_full.h"
#include "tests/fixtures/save_writer.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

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
    if (s.blocks[i].bytes.empty()) {
      EXPECT_EQ(g->blocks[i].data.a, 0u) << "an empty block has no data";
    }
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

TEST_F(SaveFiles, NumberedSaveHoldsItsThumbnailAndTheMomentOfSaving) {
  SaveFixture sample = Sample();
  sample.thumbnail = {0x11, 0x22, 0x33, 0x44, 0x55};
  sample.thumbnailOffset = 420;
  GameState* state = StateOf(sample);
  ASSERT_TRUE(SaveDir_Make());
  char path[kSaveDirSize + 16];
  ASSERT_TRUE(SaveFile_NumberedPath(7, path, sizeof path));
  EXPECT_STREQ(path, "Save\\Save0007.sav");
  constexpr i64 kSavedAt = 1700000000;
  ASSERT_EQ(SaveFile_Write(path, *state, sample.thumbnail.data(), 5, 420, kSavedAt), 1);
  // The thumbnail follows the head; the blocks begin behind it.
  EXPECT_EQ(Fixture_ReadFile(dir / "Save/Save0007.sav"), Fixture_SaveFile(sample));
  PlatFsInfo info;
  ASSERT_TRUE(PlatFs_Stat(path, &info));
  EXPECT_EQ(info.writeTime, kSavedAt);

  GameState* read = nullptr;
  ASSERT_EQ(SaveFile_Read(path, &read), 1);
  ExpectHolds(read, sample);
  GameState_Free(&read);
  GameState_Free(&state);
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
      {"thumbnail and blocks past the file", with(8, u32(good.size()) - 420 - 200)},
  };
  GameState* kept = StateOf(Sample());
  const u32 blocks = Space_BlockCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Fixture_WriteFile(dir / "bad.sav", c.bytes));
    GameState* slot = kept;
    EXPECT_EQ(SaveFile_Read("bad.sav", &slot), 0);
    EXPECT_EQ(slot, kept);
    EXPECT_EQ(Space_BlockCount(), blocks) << "nothing read is kept";
  }
  GameState* slot = kept;
  EXPECT_EQ(SaveFile_Read("missing.sav", &slot), 0);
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

// Everything in the save folder but the folder itself.
std::vector<std::string> SaveFolder() {
  std::vector<std::string> names;
  FindData f;
  const i32 h = File_FindFirst("Save\\*", &f);
  for (bool more = h >= 0; more; more = File_FindNext(h, &f)) names.push_back(f.name);
  if (h >= 0) File_FindClose(h);
  return names;
}

TEST_F(SaveFiles, AWriteCutAnywhereKeepsTheOldFileAndLeavesNothingBehind) {
  SaveFixture sample = Sample();
  sample.thumbnail = {1, 2, 3, 4, 5};
  GameState* state = StateOf(sample);
  ASSERT_TRUE(SaveDir_Make());
  char path[kSaveDirSize + 16];
  ASSERT_TRUE(SaveFile_NumberedPath(1, path, sizeof path));
  // The file is 420 + 5 + 257 bytes: cuts in the head, the thumbnail, a
  // block and before the last byte.
  for (const u64 cut : {100u, 422u, 500u, 681u}) {
    SCOPED_TRACE(cut);
    {
      DiskFullAfter full(cut);
      ASSERT_TRUE(full.active);
      EXPECT_EQ(SaveFile_Write(path, *state, sample.thumbnail.data(), 5, 420, 1), 0);
    }
    EXPECT_TRUE(SaveFolder().empty()) << "no file, no temporary";
  }
  ASSERT_EQ(SaveFile_Write(path, *state, sample.thumbnail.data(), 5, 420, 1), 1);
  const std::vector<u8> before = Fixture_ReadFile(dir / "Save/Save0001.sav");
  state->playTimeSeconds = 99;
  for (const u64 cut : {100u, 681u}) {
    DiskFullAfter full(cut);
    EXPECT_EQ(SaveFile_Write(path, *state, sample.thumbnail.data(), 5, 420, 2), 0);
  }
  EXPECT_EQ(Fixture_ReadFile(dir / "Save/Save0001.sav"), before);
  EXPECT_EQ(SaveFolder(), std::vector<std::string>{"Save0001.sav"});
  GameState_Free(&state);
}

// A writer killed at any moment: the file it replaces is the old one or the
// new one, whole, and loads.
TEST_F(SaveFiles, AWriterKilledWhileSavingLeavesALoadableSave) {
  ASSERT_TRUE(SaveDir_Make());
  char path[kSaveDirSize + 16];
  ASSERT_TRUE(SaveFile_NumberedPath(1, path, sizeof path));
  // Two snapshots large enough for a kill to land inside a write.
  SaveFixture a = Sample(), b = Sample();
  a.blocks[0].bytes.assign(3 << 19, 0xA1);
  b.blocks[0].bytes.assign(2 << 19, 0xB2);
  b.playTimeSeconds = 62;
  GameState* states[2] = {StateOf(a), StateOf(b)};
  ASSERT_EQ(SaveFile_Write(path, *states[0], nullptr, 0, 420, 1), 1);
  std::mt19937 rng(43);
  i32 midWrite = 0;
  for (i32 rounds = 0; rounds < 30; ++rounds) {
    // The kill's moment counts from the child's first write, however long a
    // busy machine takes to start it.
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const char go = 1;
      if (write(started[1], &go, 1) != 1) _exit(1);
      for (u32 i = 0;; ++i) SaveFile_Write(path, *states[i % 2], nullptr, 0, 420, 1);
    }
    char go = 0;
    EXPECT_EQ(read(started[0], &go, 1), 1);
    close(started[0]);
    close(started[1]);
    usleep(useconds_t(rng() % 20000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // A kill inside a write leaves its temporary beside the file.
    midWrite += SaveFolder().size() > 1 ? 1 : 0;
    GameState* read = nullptr;
    ASSERT_EQ(SaveFile_Read(path, &read), 1) << "round " << rounds;
    const u32 size = read->blocks[0].byteSize;
    EXPECT_TRUE(size == a.blocks[0].bytes.size() || size == b.blocks[0].bytes.size());
    EXPECT_EQ(read->playTimeSeconds, size == a.blocks[0].bytes.size() ? 61u : 62u);
    GameState_Free(&read);
  }
  EXPECT_GT(midWrite, 0) << "some kills landed inside a write";
  GameState_Free(&states[0]);
  GameState_Free(&states[1]);
}

TEST_F(SaveFiles, NewSavesTakeTheLowestFreeNumber) {
  ASSERT_TRUE(SaveDir_Make());
  EXPECT_EQ(SaveFile_NumberOfName("Quick.sav"), 0);
  EXPECT_EQ(SaveFile_NumberOfName("Save0012.sav"), 12);
  // Without "Quick.sav" the first save is number 0; "Quick.sav" counts as 0.
  EXPECT_EQ(SaveFile_ChooseNumber(nullptr, 0), 0);
  const i32 quick[] = {0};
  EXPECT_EQ(SaveFile_ChooseNumber(quick, 1), 1);
  // Saves 1, 2 and 3 with number 1 deleted: 1 again, in any list order.
  const i32 afterDelete[] = {3, 0, 2};
  EXPECT_EQ(SaveFile_ChooseNumber(afterDelete, 3), 1);
  // A file of that name the list does not hold (a damaged save) is kept.
  ASSERT_TRUE(Fixture_WriteText(dir / "Save/Save0001.sav", "not a save"));
  EXPECT_EQ(SaveFile_ChooseNumber(afterDelete, 3), 4);
}

TEST(SaveThumbnail, PicturesThatDoNotFitAreLeftOut) {
  std::vector<u16> picture(256 * 256);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = u16((i / 256) * 0x0841);  // rows of grey
  std::vector<u8> packed(kSaveThumbnailBytes);
  const u32 size = SaveThumbnail_Encode(picture.data(), packed.data());
  ASSERT_GT(size, 0u);
  ASSERT_LT(size, kSaveThumbnailBytes);
  std::vector<u16> back(256 * 256);
  u32 srcLen = size, dstLen = kSaveThumbnailBytes;
  LZH_DecodeMem(packed.data(), reinterpret_cast<u8*>(back.data()), &srcLen, &dstLen);
  EXPECT_EQ(back, picture);
  // Noise grows under the codec: no thumbnail rather than a cut one.
  std::mt19937 rng(7);
  for (u16& p : picture) p = u16(rng());
  EXPECT_EQ(SaveThumbnail_Encode(picture.data(), packed.data()), 0u);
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
