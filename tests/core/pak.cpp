/*
 * Builds small archives in memory with PakWriter, writes them to a temporary directory and opens
 * them through the pak reader. Lookups turn a path into an entry index by walking the stored
 * directory tree, and reads then advance a cursor within that entry. Searches list the files of
 * one directory through a handle. The later tests patch or cut the bytes of good images to check
 * that broken ones are refused and that odd but readable ones end in bounded work.
 */
#include "core/pak.h"

#include "core/log.h"

#include "tests/fixtures/pak_writer.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kBase = "DATA\\RCinemat\\";

// Counting bytes show which offset a read began at: in Bytes(250, 1), offset 100 holds 101.
std::vector<u8> Bytes(size_t n, u8 first) {
  std::vector<u8> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = u8(first + i);
  return b;
}

// Root files, two directories with files, a nested directory.
PakWriter Sample() {
  PakWriter w;
  w.AddFile("README.TXT", Bytes(10, 0));
  w.AddFile("01\\01_02A.SKT", Bytes(250, 1));
  w.AddFile("01\\01_02.CAM", Bytes(30, 2));
  w.AddFile("01\\01.SKT", Bytes(20, 3));
  w.AddFile("01\\SUB\\DEEP.WAV", Bytes(5, 4));
  w.AddFile("02\\02_01.CAM", Bytes(40, 5));
  return w;
}

class PakTest : public ::testing::Test {
 protected:
  void SetUp() override { archive = PakArchive{}; }
  // Runs also after tests that closed the archive themselves or did not open one, so Pak_Close has
  // to accept both.
  void TearDown() override { Pak_Close(&archive); }

  bool OpenImage(const std::vector<u8>& image) {
    Fixture_WriteFile("data/RCinemat.pak", image);
    return Pak_Open(&archive, "Data\\RCinemat.pak", kBase) == 1;
  }
  i32 Find(const std::string& rel) { return Pak_FindEntry(&archive, (kBase + rel).c_str()); }
  std::vector<std::string> FindAll(const std::string& rel) {
    std::vector<std::string> names;
    FindData fd;
    i32 h = Pak_FindFirst(&archive, (kBase + rel).c_str(), &fd);
    if (h == -1) return names;
    // Pak_FindFirst has already filled fd with the first match, so its name is taken before asking
    // for the next.
    do names.push_back(fd.name);
    while (Pak_FindNext(&archive, h, &fd));
    Pak_FindClose(h);
    return names;
  }

  TempDir dir;
  PakArchive archive;
};

}  // namespace

TEST_F(PakTest, FindsEntriesByPathWithTheBasePrefixSkipped) {
  PakWriter w = Sample();
  ASSERT_TRUE(OpenImage(w.Build()));
  // Six files plus the directories 01, SUB and 02, which have entries of their own.
  EXPECT_EQ(archive.directory.count, 9);
  struct Case {
    std::string path;
    std::string entry;  // "" for not found
  } cases[] = {
      {"README.TXT", "README.TXT"},   {"readme.txt", "README.TXT"},
      {"01\\01_02A.SKT", "01_02A.SKT"}, {"01\\01_02a.skt", "01_02A.SKT"},
      {"01\\SUB\\DEEP.WAV", "DEEP.WAV"}, {"02\\02_01.CAM", "02_01.CAM"},
      {"01\\02_01.CAM", ""},  // stored after the next directory's entry
      {"02\\01.SKT", ""},       {"03\\01.SKT", ""},   {"01\\SUB\\NONE", ""},
      {"01_02A.SKT", ""},       {"", ""},
  };
  for (const Case& c : cases) {
    i32 i = Find(c.path);
    if (c.entry.empty()) {
      EXPECT_EQ(i, -1) << c.path;
    } else {
      ASSERT_GE(i, 0) << c.path;
      // entryNames follows the directory's order, so the returned index can be checked by name.
      EXPECT_EQ(w.entryNames[size_t(i)], c.entry) << c.path;
    }
  }
  // The prefix is skipped by its length, not compared.
  EXPECT_GE(Pak_FindEntry(&archive, "xxxx\\xxxxxxxx\\01\\01.SKT"), 0);
  EXPECT_EQ(Pak_FindEntry(&archive, "DATA"), -1);  // shorter than the prefix
  EXPECT_EQ(Pak_FindEntry(&archive, nullptr), -1);
}

TEST_F(PakTest, StoredNamesMustBeUpperCase) {
  PakWriter w;
  // A lookup upper-cases the request but compares the stored name as it is, so a lower-case entry
  // cannot be reached, even by its exact spelling.
  w.AddFile("lower.cam", Bytes(4, 0));
  ASSERT_TRUE(OpenImage(w.Build()));
  EXPECT_EQ(Find("lower.cam"), -1);
}

TEST_F(PakTest, ReadsAdvanceTheCursorWithinTheEntry) {
  ASSERT_TRUE(OpenImage(Sample().Build()));
  i32 skt = Find("01\\01_02A.SKT");
  ASSERT_GE(skt, 0);
  EXPECT_EQ(Pak_EntrySize(&archive, skt, 0), 250);
  std::vector<u8> buf(100);
  u32 got = 0;
  ASSERT_NE(Pak_Read(&archive, skt, buf.data(), 100, &got), 0);
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(buf, Bytes(100, 1));
  ASSERT_NE(Pak_Read(&archive, skt, buf.data(), 100, &got), 0);
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(buf, Bytes(100, 101));  // bytes 100..199
  // The read stops at the end of the entry, not in the next one's data.
  std::vector<u8> rest(1000, 0xEE);
  ASSERT_NE(Pak_Read(&archive, skt, rest.data(), 1000, &got), 0);
  // Two reads of 100 have used up 200 of the 250 bytes. The guard byte after the last 50 must stay
  // untouched.
  EXPECT_EQ(got, 50u);
  EXPECT_EQ(rest[50], 0xEE);
  // Reading at the end succeeds with zero bytes, unlike a bad index or a closed archive, where the
  // call itself returns 0.
  ASSERT_NE(Pak_Read(&archive, skt, rest.data(), 1000, &got), 0);
  EXPECT_EQ(got, 0u);
  // A new lookup starts again at 0.
  EXPECT_EQ(Find("01\\01_02A.SKT"), skt);
  ASSERT_NE(Pak_Read(&archive, skt, buf.data(), 100, &got), 0);
  EXPECT_EQ(buf, Bytes(100, 1));

  EXPECT_EQ(Pak_Read(&archive, -1, buf.data(), 1, &got), 0);
  // With nine entries, 9 is the first index out of range.
  EXPECT_EQ(Pak_Read(&archive, 9, buf.data(), 1, &got), 0);
  EXPECT_EQ(Pak_EntrySize(&archive, 9, 0), -1);
  EXPECT_EQ(Pak_EntrySize(&archive, -1, 0), -1);
  Pak_Close(&archive);
  EXPECT_EQ(Pak_Read(&archive, skt, buf.data(), 1, &got), 0);
  EXPECT_EQ(Pak_FindEntry(&archive, (std::string(kBase) + "README.TXT").c_str()), -1);
}

TEST_F(PakTest, FindFirstNextSearchesOneDirectory) {
  ASSERT_TRUE(OpenImage(Sample().Build()));
  // Matches come in stored order, not sorted by name.
  EXPECT_EQ(FindAll("01\\*.SKT"), (std::vector<std::string>{"01_02A.SKT", "01.SKT"}));
  EXPECT_EQ(FindAll("01\\0?_*.CAM"), std::vector<std::string>{"01_02.CAM"});
  EXPECT_EQ(FindAll("01\\*.cam"), std::vector<std::string>{"01_02.CAM"});  // pattern upper-cased
  // The root also holds 01 and 02, but directories are not listed and the search does not descend
  // into them.
  EXPECT_EQ(FindAll("*"), std::vector<std::string>{"README.TXT"});
  EXPECT_EQ(FindAll("02\\*"), std::vector<std::string>{"02_01.CAM"});
  EXPECT_TRUE(FindAll("01\\*.SKX").empty());
  EXPECT_TRUE(FindAll("04\\*").empty());

  FindData fd;
  i32 h = Pak_FindFirst(&archive, (std::string(kBase) + "01\\SUB\\*").c_str(), &fd);
  ASSERT_NE(h, -1);
  EXPECT_EQ(fd.attributes, 0x80u);
  EXPECT_STREQ(fd.name, "DEEP.WAV");
  // Asking again after the end, or after the handle is closed, must keep answering 0.
  EXPECT_EQ(Pak_FindNext(&archive, h, &fd), 0);
  EXPECT_EQ(Pak_FindNext(&archive, h, &fd), 0);
  Pak_FindClose(h);
  EXPECT_EQ(Pak_FindNext(&archive, h, &fd), 0);
  Pak_FindClose(-1);
  Pak_FindClose(0);
}

TEST_F(PakTest, NamesThatCannotBeFileNamesAreNotHandedOut) {
  PakWriter w;
  w.AddFile("A.CAM", Bytes(1, 0));
  // Both bad names sit between good ones, so the search has to step over them and go on to B.CAM
  // instead of stopping.
  w.AddFile("..", Bytes(1, 0));
  w.AddFile(std::string(300, 'L'), Bytes(1, 0));
  w.AddFile("B.CAM", Bytes(1, 0));
  ASSERT_TRUE(OpenImage(w.Build()));
  EXPECT_EQ(FindAll("*"), (std::vector<std::string>{"A.CAM", "B.CAM"}));
}

// The matcher compares letters as given; it is the search that upper-cases its pattern beforehand.
// In "*AB" against "AAB" the star first takes nothing, fails at the second A, and must be retried
// with one letter taken.
TEST_F(PakTest, WildcardMatchIsCaseSensitive) {
  struct Case {
    const char* pattern;
    const char* name;
    i32 match;
  } cases[] = {
      {"*.SKT", "01_02A.SKT", 1}, {"0?_*.CAM", "01_02.CAM", 1}, {"*.SKX", "01.SKT", 0},
      {"", "", 1},                {"", "A", 0},                 {"*", "", 1},
      {"?", "", 0},               {"*.skt", "01.SKT", 0},       {"A*B*C", "AXBYBZC", 1},
      {"*AB", "AAB", 1},          {"A?", "AB", 1},              {"A?", "ABC", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pak_WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

TEST_F(PakTest, BrokenArchivesAreRefusedWhole) {
  PakWriter w = Sample();
  const std::vector<u8> good = w.Build();
  // The name block's size is stored at offset 8. Its low byte is enough while the sample's names
  // take fewer than 256 bytes. The names start at 12, so the entry count lies at 12 + nameBlock.
  const u32 nameBlock = u32(good[8]);
  struct Case {
    const char* what;
    size_t at;  // byte offset to patch, or SIZE_MAX to cut the file there
    u32 value;
    // When nonzero, the image is cut to this many bytes and nothing is patched. Zero means value
    // is written at the offset in at.
    size_t cutAt;
  } cases[] = {
      {"cut in the header", 0, 0, 8},
      {"cut in the names", 0, 0, 12 + 3},
      {"cut in the entries", 0, 0, w.EntryAt(4)},
      {"cut in the data", 0, 0, good.size() - 1},
      {"name block past the end", 8, 0x7FFFFFF0u, 0},
      {"count past the end", 12 + nameBlock, 100000, 0},
      {"negative count", 12 + nameBlock, 0xFFFFFFFFu, 0},
      {"count times size wraps", 12 + nameBlock, 0x5D1745D2u, 0},
      {"name past the name block", w.EntryAt(2) + PAK_NAME_OFFSET, nameBlock, 0},
      {"sibling past the directory", w.EntryAt(0) + PAK_NEXT_SIBLING, 9, 0},
      {"child below -1", w.EntryAt(1) + PAK_FIRST_CHILD, 0xFFFFFFFEu, 0},
      {"data past the end", w.EntryAt(3) + PAK_DATA_OFFSET, u32(good.size()), 0},
      {"size past the end", w.EntryAt(3) + PAK_SIZE, 0xFFFFFFFFu, 0},
  };
  for (const Case& c : cases) {
    std::vector<u8> image = good;
    if (c.cutAt) {
      image.resize(c.cutAt);
    } else {
      // Numbers in the archive are little-endian, so the lowest byte goes first.
      for (int i = 0; i < 4; ++i) image[c.at + i] = u8(c.value >> (8 * i));
    }
    EXPECT_FALSE(OpenImage(image)) << c.what;
    // A refused archive must leave no open file and no directory that a lookup could use.
    EXPECT_EQ(archive.file, 0u) << c.what;
    EXPECT_EQ(Find("README.TXT"), -1) << c.what;
  }
  // The same archive object must still open a good image after all the refusals.
  EXPECT_TRUE(OpenImage(good));
  EXPECT_EQ(Pak_Open(&archive, "Data\\missing.pak", kBase), 0);
}

TEST_F(PakTest, ABrokenArchiveIsLogged) {
  Log_Start();
  std::vector<u8> image = Sample().Build();
  // Twenty bytes hold the 12-byte header and part of the names, so the name block is incomplete.
  image.resize(20);
  EXPECT_FALSE(OpenImage(image));
  ASSERT_EQ(gGameLog.lines.count, 1);
  u32 len = 0;
  const char* line = Space_Str(PtrList_Get(&gGameLog.lines, 0), 256, &len);
  ASSERT_NE(line, nullptr);
  // The message carries the path exactly as it was passed to Pak_Open.
  EXPECT_EQ(std::string(line, len), "Broken archive Data\\RCinemat.pak");
  Log_Close();
}

TEST_F(PakTest, LinkCyclesEndTheSearch) {
  PakWriter w = Sample();
  std::vector<u8> image = w.Build();
  // Root chain README -> 01 -> 02; point 02 back at 01.
  i32 dir01 = -1, dir02 = -1;
  for (size_t i = 0; i < w.entryNames.size(); ++i) {
    if (w.entryNames[i] == "01") dir01 = i32(i);
    if (w.entryNames[i] == "02") dir02 = i32(i);
  }
  ASSERT_GT(dir02, dir01);
  ByteWriter patch{image};
  // The chain now runs 01, 02, 01 and so on. Looking for 03 matches none of them, so without a
  // limit on the steps the walk would not end.
  patch.PatchI32(w.EntryAt(size_t(dir02)) + PAK_NEXT_SIBLING, dir01);
  ASSERT_TRUE(OpenImage(patch.bytes));
  EXPECT_EQ(Find("03\\X.CAM"), -1);
  // Entries ahead of the loop are still found, so the archive stays usable.
  EXPECT_GE(Find("02\\02_01.CAM"), 0);
  EXPECT_TRUE(FindAll("03\\*").empty());
}

TEST_F(PakTest, AnUnterminatedLastNameStaysInsideTheBlock) {
  PakWriter w;
  w.AddFile("A.CAM", Bytes(1, 0));
  std::vector<u8> image = w.Build();
  // Offset 12 is the start of the names, and "A.CAM" takes five bytes.
  image[12 + 5] = 'X';  // overwrite the name's terminator, the block's last byte
  ASSERT_TRUE(OpenImage(image));
  // With no terminator, the end of the name block has to end the name, which now reads A.CAMX.
  EXPECT_EQ(Find("A.CAMX"), 0);
}
