/*
 * Checks the file calls against real files that each test first writes into its own TempDir.
 * Lookups use backslashes and other letter case than the fixtures, so path matching is exercised
 * along with reading, writing, searching and closing. Name checking needs no files and is tested
 * from a table.
 */
#include "core/file.h"

#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

TEST(File, ReadAllAddsTheAskedExtraBytes) {
  TempDir dir;
  Fixture_WriteText("DATA/setup.txt", "abc");
  // Starts at a value the call has to overwrite, so a size left unset cannot pass.
  u32 size = 1;
  u8* buf = File_ReadAll("data\\SETUP.TXT", &size);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(size, 3u);
  buf[3] = 0;  // the extra byte belongs to the caller
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "abc");
  free(buf);

  EXPECT_NE(buf = File_ReadAll("data\\setup.txt", nullptr), nullptr);
  free(buf);

  size = 7;
  EXPECT_EQ(File_ReadAll("data\\missing.txt", &size), nullptr);
  EXPECT_EQ(size, 7u);  // left alone when the file cannot be opened

  // An empty file still yields a buffer that must be freed; null is the answer for a file that
  // cannot be opened.
  Fixture_WriteText("empty", "");
  size = 1;
  buf = File_ReadAll("EMPTY", &size);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(size, 0u);
  free(buf);
}

TEST(File, ExistsCountsPatternsAndDirectories) {
  TempDir dir;
  Fixture_WriteText("Data/Effects/fire.pff", "x");
  EXPECT_EQ(File_Exists("DATA\\EFFECTS\\*.PFF"), 1);
  EXPECT_EQ(File_Exists("DATA\\EFFECTS\\FIRE.PFF"), 1);
  EXPECT_EQ(File_Exists("DATA\\EFFECTS"), 1);
  EXPECT_EQ(File_Exists("DATA\\EFFECTS\\*.WAV"), 0);
  EXPECT_EQ(File_Exists(nullptr), 0);
}

TEST(File, WrappersReadWriteSeekAndReplaceOnClose) {
  TempDir dir;
  Fixture_WriteText("Quick.sav", "old contents");
  u32 h = File_Open("QUICK.SAV", 1, 1);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(File_Write(h, "0123456789", 10), 10u);
  EXPECT_EQ(File_Seek(h, 4), 4u);
  // Zeroed and one byte larger than the read, so the three bytes end as a string. Reading 3 from
  // offset 4 gives "456" and leaves the position at 7.
  char buf[4] = {};
  EXPECT_EQ(File_Read(h, buf, 3), 3u);
  EXPECT_STREQ(buf, "456");
  EXPECT_EQ(File_Tell(h), 7u);
  EXPECT_EQ(File_Close(h), 1);
  // The new text has 10 bytes and the old one 12, so any leftover tail would show here.
  std::vector<u8> now = Fixture_ReadFile("Quick.sav");
  EXPECT_EQ(std::string(now.begin(), now.end()), "0123456789");

  h = File_Open("quick.sav", 1, 1);
  File_Write(h, "x", 1);
  // Discard ends the handle without replacing the file, so the "x" must not appear.
  File_Discard(h);
  now = Fixture_ReadFile("Quick.sav");
  EXPECT_EQ(std::string(now.begin(), now.end()), "0123456789");

  EXPECT_EQ(File_Open("missing", 0, 0), 0u);
  EXPECT_EQ(File_Open("missing", 1, 0), 0u);
  EXPECT_EQ(File_Read(0, buf, 1), 0u);
  EXPECT_EQ(File_Seek(0, 1), 0xFFFFFFFFu);
}

TEST(File, FindDataIsShapedLikeTheSystemRecord) {
  TempDir dir;
  Fixture_WriteText("cin/A.CAM", "12345");
  FindData fd;
  // The filler makes fields that the search leaves unwritten stand out.
  memset(&fd, 0xCC, sizeof fd);
  i32 h = File_FindFirst("CIN\\*.cam", &fd);
  ASSERT_GE(h, 0);
  EXPECT_STREQ(fd.name, "A.CAM");
  EXPECT_EQ(fd.sizeLow, 5u);
  EXPECT_EQ(fd.attributes, 0x80u);
  // The time is a 64-bit count of 100 ns steps since 1601, high word in writeTime[1].
  u64 t = u64(fd.writeTime[1]) << 32 | fd.writeTime[0];
  EXPECT_GT(t, 116444736000000000ull);  // after 1970
  EXPECT_EQ(File_FindNext(h, &fd), 0);
  File_FindClose(h);
}

TEST(File, PlainNamesOnlyBecomePathComponents) {
  struct Case {
    const char* name;
    // The limit is inclusive: 16 characters pass at 16, 17 fail.
    u32 maxLen;
    bool plain;
  } cases[] = {
      {"L01P1", 16, true},     {"", 16, false},         {"..", 16, false},
      {".", 16, false},        {"a..b", 16, true},      {"..\\x", 16, false},
      {"a/b", 16, false},      {"a\\b", 16, false},     {"0123456789abcdef", 16, true},
      {"0123456789abcdefg", 16, false},
  };
  for (const Case& c : cases) EXPECT_EQ(File_NameIsPlain(c.name, c.maxLen), c.plain) << c.name;
  EXPECT_FALSE(File_NameIsPlain(nullptr, 16));
}
