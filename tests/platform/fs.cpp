/*
 * Checks the PlatFs file layer: lookups by backslash paths in any case, cached folder listings,
 * handles, writes that replace a file on close, wildcard searches and files held in memory. Tests
 * that touch the disk start with a TempDir, which becomes the current folder, so relative names
 * land in it. Files are then made or changed with the fixture helpers or std::filesystem, outside
 * PlatFs, and looked up through PlatFs, so a stale listing or a wrong spelling shows as a failed
 * check. The listings, the refresh holds and the memory files outlive a single call, so a test
 * that takes a hold or sets a memory file gives it up before it ends.
 */
#include "platform/fs.h"

#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/disk_full.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Reads past PlatFs, so it shows what is on disk even while a PlatFs handle to the same file is
// still open for writing.
std::string ReadText(const std::string& path) {
  std::vector<u8> b = Fixture_ReadFile(path);
  return std::string(b.begin(), b.end());
}

// Everything in the folder, leftover temporaries included. directory_iterator gives no fixed
// order, hence the sort, which is by byte value: capitals come before small letters.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Collects the names of a whole search in the order PlatFs gives them, unsorted, so that callers
// can check that order.
std::vector<std::string> FindAll(const char* pattern) {
  std::vector<std::string> names;
  PlatFsInfo info;
  i32 h = PlatFs_FindFirst(pattern, &info);
  // A failed search gives a negative handle, unlike PlatFs_Open, which gives 0. There is nothing
  // to close then.
  if (h < 0) return names;
  // PlatFs_FindFirst has already filled in the first match, so the name is taken before
  // PlatFs_FindNext is asked.
  do names.push_back(info.name);
  while (PlatFs_FindNext(h, &info));
  PlatFs_FindClose(h);
  return names;
}

}  // namespace

TEST(PlatFs, ResolvesWindowsPathsCaseInsensitively) {
  TempDir dir;
  Fixture_WriteText("data/level01/L01p1.lev", "level");
  char host[256];
  ASSERT_TRUE(PlatFs_Resolve("DATA\\LEVEL01\\L01P1.LEV", host, sizeof host));
  // The answer carries the spelling found on disk and forward slashes, not the spelling asked for.
  EXPECT_STREQ(host, "data/level01/L01p1.lev");
  i32 h = PlatFs_Open("DATA\\LEVEL01\\L01P1.LEV", PLATFS_READ);
  ASSERT_GT(h, 0);
  char buf[8] = {};
  // Eight bytes asked, five in the file: the count is what was read, and the zeroed buffer keeps
  // the text terminated.
  EXPECT_EQ(PlatFs_Read(h, buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "level");
  EXPECT_TRUE(PlatFs_Close(h));

  // Absolute host prefix followed by a data path, as the install path gives.
  std::string abs = dir.Path() + "\\Data\\Level01\\l01p1.LEV";
  EXPECT_TRUE(PlatFs_Resolve(abs.c_str(), host, sizeof host));
  // The name exists, but only under level01: every folder on the way must match too.
  EXPECT_FALSE(PlatFs_Resolve("DATA\\LEVEL02\\L01P1.LEV", host, sizeof host));
  // The answer is 22 characters and a terminator, so 8 bytes can't hold it; the lookup fails
  // instead of giving a cut path.
  EXPECT_FALSE(PlatFs_Resolve("DATA\\LEVEL01\\L01P1.LEV", host, 8));  // too small
  EXPECT_EQ(PlatFs_Open("DATA\\LEVEL01", PLATFS_READ), 0);          // a directory
}

// A file and a folder that share a stem, each asked for in other spellings, come back in the one
// spelling on disk.
TEST(PlatFs, MixedCaseSpellingsOfOneFolderMeet) {
  TempDir dir;
  Fixture_WriteText("DATA/RCinemat.pak", "pak");
  Fixture_WriteText("DATA/RCinemat/01_02.CAM", "cam");
  char host[64];
  ASSERT_TRUE(PlatFs_Resolve("Data\\RCinemat.pak", host, sizeof host));
  EXPECT_STREQ(host, "DATA/RCinemat.pak");
  ASSERT_TRUE(PlatFs_Resolve("DATA\\RCINEMAT\\01_02.cam", host, sizeof host));
  EXPECT_STREQ(host, "DATA/RCinemat/01_02.CAM");
  // A folder can be looked up as well, and the slash at its end is dropped from the answer.
  ASSERT_TRUE(PlatFs_Resolve("data/rcinemat/", host, sizeof host));
  EXPECT_STREQ(host, "DATA/RCinemat");
}

TEST(PlatFs, ExactSpellingWinsOverCaseVariants) {
  TempDir dir;
  Fixture_WriteText("Data/x.txt", "upper");
  // Needs a disk that tells case apart; elsewhere both writes would go to one file.
  Fixture_WriteText("data/x.txt", "lower");
  char host[64];
  ASSERT_TRUE(PlatFs_Resolve("data\\x.txt", host, sizeof host));
  EXPECT_STREQ(host, "data/x.txt");
  ASSERT_TRUE(PlatFs_Resolve("DATA\\X.TXT", host, sizeof host));
  EXPECT_STREQ(host, "Data/x.txt");  // first in name order
}

// Changes made through PlatFs itself must show in listings that are already cached, with no wait
// for a refresh.
TEST(PlatFs, CreatedFilesAndDirectoriesAreSeenAtOnce) {
  TempDir dir;
  fs::create_directory("Saves");
  char host[64];
  EXPECT_FALSE(PlatFs_Resolve("SAVES\\SLOT1.SAV", host, sizeof host));  // listing now cached
  i32 h = PlatFs_Open("SAVES\\SLOT1.SAV", PLATFS_CREATE);
  ASSERT_GT(h, 0);
  EXPECT_EQ(PlatFs_Write(h, "abc", 3), 3u);
  EXPECT_TRUE(PlatFs_Close(h));
  ASSERT_TRUE(PlatFs_Resolve("saves\\slot1.sav", host, sizeof host));
  // The existing folder keeps its spelling on disk; the new file takes the one it was created
  // with.
  EXPECT_STREQ(host, "Saves/SLOT1.SAV");

  EXPECT_TRUE(PlatFs_MakeDir("SAVES\\Thumbs"));
  EXPECT_TRUE(PlatFs_Resolve("saves\\THUMBS", host, sizeof host));
  // A move between two folders: the old name must leave one listing and the new name enter the
  // other.
  EXPECT_TRUE(PlatFs_Rename("saves\\slot1.sav", "SAVES\\THUMBS\\moved.sav"));
  EXPECT_TRUE(PlatFs_Resolve("SAVES\\THUMBS\\MOVED.SAV", host, sizeof host));
  EXPECT_TRUE(PlatFs_Remove("SAVES\\THUMBS\\MOVED.SAV"));
  EXPECT_TRUE(PlatFs_RemoveDir("SAVES\\THUMBS"));
  // The folder listed from disk, to show that the removals really happened and no temporary stayed
  // behind.
  EXPECT_EQ(Entries("Saves").size(), 0u);
}

// Changes made outside the program, after its listings were cached: each is
// seen at the next lookup, by relative and by absolute paths alike.
TEST(PlatFs, ChangesMadeByOthersAreSeenAtTheNextLookup) {
  TempDir dir;
  for (const std::string& root : {std::string(), dir.Path() + "/"}) {
    SCOPED_TRACE(root.empty() ? "relative" : "absolute");
    // The second round would otherwise start with the folders the first one left, such as
    // Data/Old.
    fs::remove_all("Data");
    Fixture_WriteText("Data/Level01/a.lev", "a");
    // Gives the spelling on disk without the root, or "-" when nothing is found, so both rounds
    // can share their expected strings.
    auto resolve = [&](const char* path) {
      char host[512];
      const std::string full = root + path;
      return PlatFs_Resolve(full.c_str(), host, sizeof host) ? std::string(host).substr(root.size()) : std::string("-");
    };
    // A stat and a search for the plain name must agree; a cache kept right for only one of them
    // fails here.
    auto exists = [&](const char* path) {
      PlatFsInfo info;
      const std::string full = root + path;
      return PlatFs_Stat(full.c_str(), &info) && FindAll(full.c_str()).size() == 1;
    };
    EXPECT_EQ(resolve("DATA\\LEVEL01\\A.LEV"), "Data/Level01/a.lev");
    EXPECT_FALSE(exists("DATA\\LEVEL01\\B.LEV"));  // both listings now cached
    EXPECT_FALSE(exists("DATA\\GROUPS\\X.GRP"));
    // Asked again (an answer from the listings can be kept), then made.
    EXPECT_FALSE(exists("DATA\\LEVEL01\\b.LEV"));
    // The same question twice, so that a remembered "not there" would be in place before the file
    // is made.
    EXPECT_FALSE(exists("DATA\\LEVEL01\\b.LEV"));
    EXPECT_FALSE(exists("DATA\\GROUPS\\X.GRP"));

    Fixture_WriteText("Data/Level01/B.lev", "b");  // a new file
    EXPECT_TRUE(exists("DATA\\LEVEL01\\b.LEV"));
    fs::create_directories("Data/groups");  // a new folder
    Fixture_WriteText("Data/groups/x.grp", "x");
    EXPECT_TRUE(exists("DATA\\GROUPS\\X.GRP"));

    fs::rename("Data/Level01/a.lev", "Data/Level01/c.lev");  // a renamed file
    EXPECT_EQ(resolve("DATA\\LEVEL01\\A.LEV"), "-");
    EXPECT_EQ(resolve("DATA\\LEVEL01\\C.LEV"), "Data/Level01/c.lev");

    Fixture_WriteText("Data/Level01/C.LEV", "C");  // a case variant: exact first, else name order
    EXPECT_EQ(resolve("DATA\\LEVEL01\\C.LEV"), "Data/Level01/C.LEV");
    // Neither c.lev nor C.LEV is spelled c.Lev, so name order decides, and capital C comes first.
    EXPECT_EQ(resolve("DATA\\LEVEL01\\c.Lev"), "Data/Level01/C.LEV");
    EXPECT_EQ(resolve("DATA\\LEVEL01\\c.lev"), "Data/Level01/c.lev");

    fs::rename("Data/Level01", "Data/Old");  // a renamed folder, and another in its place
    EXPECT_EQ(resolve("DATA\\LEVEL01\\C.LEV"), "-");
    EXPECT_EQ(resolve("DATA\\OLD\\B.LEV"), "Data/Old/B.lev");
    // A new folder under the old name in another case: its own files are found, while B.lev went
    // away with Data/Old.
    Fixture_WriteText("Data/LEVEL01/d.lev", "d");
    EXPECT_EQ(resolve("data\\level01\\D.LEV"), "Data/LEVEL01/d.lev");
    EXPECT_EQ(resolve("data\\level01\\B.LEV"), "-");

    fs::remove_all("Data/groups");  // a removed folder
    EXPECT_FALSE(exists("DATA\\GROUPS\\X.GRP"));
  }
  // Another current folder: relative lookups follow it.
  EXPECT_EQ(FindAll("DATA\\LEVEL01\\A.LEV").size(), 0u);
  // Asked twice again, so a remembered miss for this relative path exists when the current folder
  // changes below.
  EXPECT_EQ(FindAll("DATA\\LEVEL01\\A.LEV").size(), 0u);
  TempDir other;
  Fixture_WriteText("data/level01/a.lev", "other");
  // The same relative path now means another file; a miss kept from the former folder must not
  // answer for it.
  EXPECT_EQ(FindAll("DATA\\LEVEL01\\A.LEV").size(), 1u);
  char host[64];
  ASSERT_TRUE(PlatFs_Resolve("DATA\\LEVEL01\\A.LEV", host, sizeof host));
  EXPECT_STREQ(host, "data/level01/a.lev");
}

// Under a hold, changes made by others are asked after once, at the first
// lookup; they are seen at the first lookup after the last hold ends. The
// program's own writes and its own change of folder are seen at once.
TEST(PlatFs, AHoldAsksOnceForChangesByOthers) {
  TempDir dir;
  Fixture_WriteText("Data/a.grp", "a");
  Fixture_WriteText("Other/Data/o.grp", "o");
  auto found = [](const char* path) { return FindAll(path).size() == 1; };
  // Gets the listing of Data cached before the hold starts.
  ASSERT_TRUE(found("DATA\\A.GRP"));
  PlatFs_HoldRefresh();
  EXPECT_FALSE(found("DATA\\B.GRP"));  // the hold's one question
  Fixture_WriteText("Data/b.grp", "b");
  PlatFs_HoldRefresh();  // nested
  // The inner hold doesn't ask anew: b.grp is on disk but stays unseen.
  EXPECT_FALSE(found("DATA\\B.GRP"));
  PlatFs_ReleaseRefresh();
  // Holds are counted. One release of two leaves the outer hold in force, so b.grp is still
  // hidden.
  EXPECT_FALSE(found("DATA\\B.GRP"));
  // The program's own write is seen, and with it the folder as it is now.
  i32 h = PlatFs_Open("DATA\\C.GRP", PLATFS_CREATE);
  ASSERT_GT(h, 0);
  EXPECT_TRUE(PlatFs_Close(h));
  // b.grp was made by others under the hold; it shows now because creating c.grp had Data listed
  // afresh.
  EXPECT_TRUE(found("DATA\\B.GRP"));
  EXPECT_TRUE(found("DATA\\C.GRP"));
  // Its own change of folder: relative lookups follow it within the hold.
  ASSERT_TRUE(PlatFs_SetCwd("OTHER"));
  EXPECT_TRUE(found("DATA\\O.GRP"));
  ASSERT_TRUE(PlatFs_SetCwd(".."));
  // o.grp lies only in Other/Data, so a listing kept from that folder would wrongly find it here.
  EXPECT_FALSE(found("DATA\\O.GRP"));
  PlatFs_ReleaseRefresh();
  Fixture_WriteText("Data/e.grp", "e");
  PlatFs_HoldRefresh();  // the next hold asks again at its first lookup
  EXPECT_TRUE(found("DATA\\E.GRP"));
  PlatFs_ReleaseRefresh();
  PlatFs_ReleaseRefresh();  // one release too many does nothing
  // Asked twice to leave a remembered miss. If the extra release had upset the count, d.grp could
  // stay hidden after it is written below.
  EXPECT_FALSE(found("DATA\\D.GRP"));
  EXPECT_FALSE(found("DATA\\D.GRP"));
  Fixture_WriteText("Data/d.grp", "d");
  EXPECT_TRUE(found("DATA\\D.GRP"));
}

// PLATFS_CREATE writes to a temporary beside the target and PlatFs_Close renames it into place,
// under the spelling the existing file already has.
TEST(PlatFs, CreateReusesAnExistingCaseVariant) {
  TempDir dir;
  Fixture_WriteText("Setup.CFG", "old");
  i32 h = PlatFs_Open("setup.cfg", PLATFS_CREATE);
  ASSERT_GT(h, 0);
  PlatFs_Write(h, "new", 3);
  EXPECT_EQ(ReadText("Setup.CFG"), "old");  // untouched until closed
  EXPECT_TRUE(PlatFs_Close(h));
  EXPECT_EQ(ReadText("Setup.CFG"), "new");
  // One entry only: no second file named setup.cfg and no temporary left.
  EXPECT_EQ(Entries("."), std::vector<std::string>{"Setup.CFG"});
}

TEST(PlatFs, DiscardedOrFailedWritesKeepTheOldFile) {
  TempDir dir;
  Fixture_WriteText("setup.cfg", "set G_Renderer 1\r\n");

  i32 h = PlatFs_Open("setup.cfg", PLATFS_CREATE);
  ASSERT_GT(h, 0);
  PlatFs_Write(h, "partial", 7);
  // Ends the handle without the rename: the partial text is dropped together with its temporary.
  PlatFs_Discard(h);
  EXPECT_EQ(ReadText("setup.cfg"), "set G_Renderer 1\r\n");
  EXPECT_EQ(Entries("."), std::vector<std::string>{"setup.cfg"});

  {
    // The disk counts as full only within this block, so the checks after it run on a normal disk.
    DiskFullAfter full(8);
    ASSERT_TRUE(full.active);
    h = PlatFs_Open("setup.cfg", PLATFS_CREATE);
    ASSERT_GT(h, 0);
    std::string big(100, 'x');
    // A full disk shows first as a short count, then as a failed close. Callers that look only at
    // PlatFs_Close still learn of it.
    EXPECT_LT(PlatFs_Write(h, big.data(), u32(big.size())), 100u);
    EXPECT_FALSE(PlatFs_Close(h));
  }
  EXPECT_EQ(ReadText("setup.cfg"), "set G_Renderer 1\r\n");
  EXPECT_EQ(Entries("."), std::vector<std::string>{"setup.cfg"});
}

// Case is ignored, ? takes exactly one character and * any number, even none. *.* also matches a
// name without a dot, and an empty pattern only an empty name. "*a" on "banana" needs the star to
// try again: the first a isn't the last character.
TEST(PlatFs, WildcardMatchFollowsTheSystemRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.SKT", "01_02A.SKT", true}, {"*.skt", "01_02A.SKT", true},
      {"0?_*.CAM", "01_02.CAM", true}, {"*.SKX", "01.SKT", false},
      {"", "", true},                  {"", "a", false},
      {"*", "", true},                 {"?", "", false},
      {"*.*", "noext", true},          {"*.*", "a.b", true},
      {"a*b*c", "aXbYbZc", true},      {"a*b*c", "aXbYbZ", false},
      {"*a", "banana", true},          {"L??P1.LEV", "L01P1.lev", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlatFs_WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

TEST(PlatFs, FindFirstNextListsMatchesInNameOrder) {
  TempDir dir;
  // Sub/deep.skt is there to show that a search stays in its own folder: it must not turn up for
  // *.SKT.
  for (const char* f : {"cin/01_02A.SKT", "cin/01.skt", "cin/x.cam", "cin/noext", "cin/Sub/deep.skt"}) {
    Fixture_WriteText(f, "1234");
  }
  // By byte value a dot comes before an underscore, so 01.skt is first; for the same reason Sub
  // comes before noext below.
  EXPECT_EQ(FindAll("CIN\\*.SKT"), (std::vector<std::string>{"01.skt", "01_02A.SKT"}));
  EXPECT_EQ(FindAll("Cin\\*.*"),
            (std::vector<std::string>{"01.skt", "01_02A.SKT", "Sub", "noext", "x.cam"}));
  EXPECT_EQ(FindAll("cin\\NOEXT"), std::vector<std::string>{"noext"});
  EXPECT_TRUE(FindAll("cin\\*.wav").empty());
  EXPECT_TRUE(FindAll("nowhere\\*.*").empty());

  PlatFsInfo info;
  // Sub is the only match, which also shows that folders are listed and marked as such.
  i32 h = PlatFs_FindFirst("cin\\s*", &info);
  ASSERT_GE(h, 1);
  EXPECT_EQ(info.attributes, PLATFS_ATTR_DIRECTORY);
  EXPECT_FALSE(PlatFs_FindNext(h, &info));
  PlatFs_FindClose(h);
  PlatFs_FindClose(h);  // twice is harmless
  // A closed search handle gives no more matches, and closing the -1 of a failed search is
  // allowed, so callers need no check first.
  EXPECT_FALSE(PlatFs_FindNext(h, &info));
  PlatFs_FindClose(-1);
}

TEST(PlatFs, StatGivesAttributesSizeAndTime) {
  TempDir dir;
  Fixture_WriteText("Quick.sav", "0123456789");
  fs::last_write_time("Quick.sav", fs::file_time_type::clock::now());
  PlatFsInfo info;
  ASSERT_TRUE(PlatFs_Stat("QUICK.SAV", &info));
  EXPECT_EQ(info.attributes, PLATFS_ATTR_NORMAL);
  EXPECT_EQ(info.size, 10u);
  EXPECT_STREQ(info.name, "Quick.sav");
  EXPECT_GT(info.writeTime, 1600000000);

  fs::permissions("Quick.sav", fs::perms::owner_write, fs::perm_options::remove);
  ASSERT_TRUE(PlatFs_Stat("quick.sav", &info));
  // Read-only takes the place of the normal attribute; the two are not combined.
  EXPECT_EQ(info.attributes, PLATFS_ATTR_READONLY);
  EXPECT_TRUE(PlatFs_SetNormal("quick.sav"));
  ASSERT_TRUE(PlatFs_Stat("quick.sav", &info));
  EXPECT_EQ(info.attributes, PLATFS_ATTR_NORMAL);
}

TEST(PlatFs, CurrentDirectoryFollowsDataPaths) {
  TempDir dir;
  fs::create_directories("Game/Data");
  ASSERT_TRUE(PlatFs_SetCwd("GAME\\DATA"));
  char cwd[1024];
  ASSERT_TRUE(PlatFs_GetCwd(cwd, sizeof cwd));
  // The system reports the current folder with links resolved, so the temporary path is made
  // canonical before comparing.
  EXPECT_EQ(fs::path(cwd), fs::canonical(dir.Path()) / "Game" / "Data");
  EXPECT_FALSE(PlatFs_SetCwd("missing"));
}

// PLATFS_UPDATE opens an existing file without emptying it: two bytes written at place 2 leave the
// place at 4 and turn abcdef into abXYef.
TEST(PlatFs, HandlesSeekTellSizeAndUpdateInPlace) {
  TempDir dir;
  Fixture_WriteText("f.bin", "abcdef");
  i32 h = PlatFs_Open("F.BIN", PLATFS_UPDATE);
  ASSERT_GT(h, 0);
  EXPECT_EQ(PlatFs_Size(h), 6);
  EXPECT_EQ(PlatFs_Seek(h, 2), 2);
  EXPECT_EQ(PlatFs_Write(h, "XY", 2), 2u);
  EXPECT_EQ(PlatFs_Tell(h), 4);
  // A place before the start is refused with -1.
  EXPECT_EQ(PlatFs_Seek(h, -1), -1);
  EXPECT_TRUE(PlatFs_Close(h));
  EXPECT_EQ(ReadText("f.bin"), "abXYef");
  // A closed handle is refused by each call: false from a close, zero bytes from a read.
  EXPECT_FALSE(PlatFs_Close(h));
  EXPECT_EQ(PlatFs_Read(h, nullptr, 0), 0u);
  // Only PLATFS_CREATE makes a file; an update of a missing one fails.
  EXPECT_EQ(PlatFs_Open("missing.bin", PLATFS_UPDATE), 0);

  // A read handle's size follows the program's own writes to its file.
  const i32 reader = PlatFs_Open("f.bin", PLATFS_READ);
  ASSERT_GT(reader, 0);
  EXPECT_EQ(PlatFs_Size(reader), 6);
  h = PlatFs_Open("F.BIN", PLATFS_UPDATE);
  ASSERT_GT(h, 0);
  EXPECT_EQ(PlatFs_Seek(h, 6), 6);
  EXPECT_EQ(PlatFs_Write(h, "gh", 2), 2u);
  // The reader sees 6 + 2 = 8 before the writer is closed, so its size isn't a figure fixed at
  // open.
  EXPECT_EQ(PlatFs_Size(reader), 8);
  EXPECT_TRUE(PlatFs_Close(h));
  char all[9] = {};
  EXPECT_EQ(PlatFs_Read(reader, all, 8), 8u);
  EXPECT_STREQ(all, "abXYefgh");
  EXPECT_TRUE(PlatFs_Close(reader));
}

// Reading into parts reads what a read into each in turn would: from the
// handle's place on, zero-sized parts skipped, the last parts short at the
// end of the file; from disk and from memory alike.
TEST(PlatFs, ReadPartsReadsAsAReadIntoEachWould) {
  TempDir dir;
  std::vector<u8> bytes(100000);
  // i * 7 alone repeats every 256 bytes; the i / 251 term breaks that, so data read from a wrong
  // place is noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = u8(i * 7 + i / 251);
  ASSERT_TRUE(Fixture_WriteFile("parts.bin", bytes));
  PlatFs_SetMemoryFile("memory.bin", bytes.data(), bytes.size());
  struct Case {
    u32 start;
    std::vector<u32> sizes;
  };
  // The first case adds up to the file exactly. The third starts at 700: 60000 bytes fit, the next
  // part gets the last 39300 of its 50000, and the final one gets none.
  const Case cases[] = {
      {0, {10, 0, 5000, 94990}},
      {3, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 65000}},
      {700, {0, 0, 60000, 50000, 20}},  // past the end
      {99999, {4, 4}},
      {100000, {8}},
      {0, {}},
  };
  for (const char* name : {"parts.bin", "memory.bin"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << name << " from " << c.start << ", " << c.sizes.size() << " parts");
      const i32 h = PlatFs_Open(name, PLATFS_READ);
      ASSERT_GT(h, 0);
      ASSERT_EQ(PlatFs_Seek(h, c.start), c.start);
      std::vector<std::vector<u8>> buffers;
      std::vector<PlatFsPart> parts;
      // Eight bytes more than each part asks for, filled with a marker, to catch writes past its
      // end.
      for (u32 n : c.sizes) buffers.emplace_back(n + 8, u8(0xCC));
      for (size_t k = 0; k < c.sizes.size(); ++k) parts.push_back({buffers[k].data(), c.sizes[k]});
      const u64 read = PlatFs_ReadParts(h, parts.data(), u32(parts.size()));
      u64 at = c.start;
      for (size_t k = 0; k < c.sizes.size(); ++k) {
        // What a plain read would give here: the part's size or what is left of the file. The
        // inner min keeps the unsigned subtraction from wrapping.
        const u64 n = std::min<u64>(c.sizes[k], bytes.size() - std::min<u64>(at, bytes.size()));
        // Bytes past n must still hold the marker, in the unread rest of a short part as well as
        // in the extra eight.
        for (u64 i = 0; i < buffers[k].size(); ++i)
          ASSERT_EQ(buffers[k][i], i < n ? bytes[at + i] : u8(0xCC)) << "part " << k << " byte " << i;
        at += n;
      }
      EXPECT_EQ(read, at - c.start);
      EXPECT_EQ(PlatFs_Tell(h), i64(at));
      PlatFs_Close(h);
    }
    // More parts than it takes, or a part without a buffer: nothing read.
    const i32 h = PlatFs_Open(name, PLATFS_READ);
    std::vector<u8> b(kPlatFsMaxParts + 1);
    std::vector<PlatFsPart> parts;
    for (u8& x : b) parts.push_back({&x, 1});
    EXPECT_EQ(PlatFs_ReadParts(h, parts.data(), kPlatFsMaxParts + 1), 0u);
    parts[1].buffer = nullptr;
    // The first part is good, yet it isn't read either: the parts are checked before the handle
    // moves, as the place of 0 shows.
    EXPECT_EQ(PlatFs_ReadParts(h, parts.data(), 2), 0u);
    EXPECT_EQ(PlatFs_Tell(h), 0);
    // The refused calls leave the handle usable.
    EXPECT_EQ(PlatFs_ReadParts(h, parts.data(), 1), 1u);
    EXPECT_EQ(b[0], bytes[0]);
    PlatFs_Close(h);
  }
  // Memory files aren't tied to the TempDir, so later tests would still find them.
  PlatFs_ClearMemoryFiles();
}

TEST(PlatFsMemory, AMemoryFileIsReadLikeADiskFileUnderAnySpelling) {
  TempDir dir;
  const std::string text = "0123456789";
  PlatFs_SetMemoryFile("DATA\\Level01\\L01P1.LEV", text.data(), text.size());
  // Case, slash direction, a leading ./ and doubled slashes all lead to the same memory file.
  for (const char* path : {"DATA\\LEVEL01\\L01P1.LEV", "data/level01/l01p1.lev", "./DATA//LEVEL01/L01P1.LEV"}) {
    SCOPED_TRACE(path);
    PlatFsInfo info;
    ASSERT_TRUE(PlatFs_Stat(path, &info));
    EXPECT_EQ(info.size, text.size());
    EXPECT_EQ(info.attributes, u32(PLATFS_ATTR_READONLY));
    const i32 h = PlatFs_Open(path, PLATFS_READ);
    ASSERT_GT(h, 0);
    EXPECT_EQ(PlatFs_Size(h), 10);
    char buf[16] = {};
    EXPECT_EQ(PlatFs_Read(h, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(PlatFs_Seek(h, 8), 8);
    EXPECT_EQ(PlatFs_Read(h, buf, 16), 2u);  // to the end only
    EXPECT_EQ(PlatFs_Tell(h), 10);
    EXPECT_EQ(PlatFs_Read(h, buf, 16), 0u);
    EXPECT_EQ(PlatFs_Write(h, "x", 1), 0u);  // read-only
    EXPECT_TRUE(PlatFs_Close(h));
  }
  // A memory file can't be opened for writing, and PLATFS_CREATE doesn't put a disk file in its
  // place either.
  EXPECT_EQ(PlatFs_Open("DATA\\LEVEL01\\L01P1.LEV", PLATFS_UPDATE), 0);
  EXPECT_EQ(PlatFs_Open("DATA\\LEVEL01\\L01P1.LEV", PLATFS_CREATE), 0);
  EXPECT_EQ(PlatFs_Open("DATA\\LEVEL01\\L01P2.LEV", PLATFS_READ), 0);

  // An open handle keeps the bytes it was opened on.
  const i32 h = PlatFs_Open("DATA\\LEVEL01\\L01P1.LEV", PLATFS_READ);
  // The name is given new bytes and then dropped, but the handle opened before still reads 0123.
  PlatFs_SetMemoryFile("DATA\\LEVEL01\\L01P1.LEV", "ab", 2);
  PlatFs_ClearMemoryFiles();
  char buf[4] = {};
  EXPECT_EQ(PlatFs_Read(h, buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  PlatFs_Close(h);
  EXPECT_FALSE(PlatFs_Stat("DATA\\LEVEL01\\L01P1.LEV", nullptr));
  EXPECT_TRUE(Entries(dir.Path()).empty());  // nothing reached the disk
}

TEST(PlatFs, OpensOnlyRegularFilesAndNeverWaits) {
  TempDir dir;
  ASSERT_EQ(mkfifo("Quick.sav", 0644), 0);  // no writer: an open for reading would wait
  fs::create_directory("Saves");
  Fixture_WriteText("setup.cfg", "set G_Renderer 1\r\n");
  // The pipe and the folder are both found by name, in another case, and then refused at once with
  // 0.
  for (const char* name : {"QUICK.SAV", "saves"}) {
    EXPECT_EQ(PlatFs_Open(name, PLATFS_READ), 0) << name;
    EXPECT_EQ(PlatFs_Open(name, PLATFS_UPDATE), 0) << name;
  }
  const i32 h = PlatFs_Open("SETUP.CFG", PLATFS_READ);
  ASSERT_GT(h, 0);
  char text[4] = {};
  EXPECT_EQ(PlatFs_Read(h, text, 3), 3u);
  EXPECT_STREQ(text, "set");
  PlatFs_Close(h);
}

TEST(PlatFs, ACompletedWriteRemovesTheTemporariesEarlierWritesLeft) {
  TempDir dir;
  // What writes killed before their rename left, and names that only look alike.
  for (const char* name : {"Quick.sav.tmpAb12Cd", "Quick.sav.tmpZZZZZZ", "Quick.sav.tmpAb12C", "Other.sav.tmpAb12Cd"})
    Fixture_WriteText(name, "partial");
  // This handle has a temporary of its own, which the other write's clean-up must leave alone.
  const i32 open = PlatFs_Open("Quick.sav", PLATFS_CREATE);  // still being written
  ASSERT_GT(open, 0);
  // Five entries: the four made above and the temporary of the open handle. Taken before the
  // second open, so that one's temporary isn't counted.
  std::vector<std::string> before = Entries(".");
  const i32 h = PlatFs_Open("Quick.sav", PLATFS_CREATE);
  ASSERT_GT(h, 0);
  PlatFs_Write(h, "saved", 5);
  ASSERT_TRUE(PlatFs_Close(h));
  std::vector<std::string> left = Entries(".");
  EXPECT_EQ(ReadText("Quick.sav"), "saved");
  // 5 - 2 + 1 = 4. Only .tmp and six characters after this very name count as stale; five
  // characters or another file's name are kept.
  EXPECT_EQ(left.size(), before.size() - 1);  // the two stale ones gone, Quick.sav added
  for (const char* kept : {"Quick.sav.tmpAb12C", "Other.sav.tmpAb12Cd"})
    EXPECT_NE(std::find(left.begin(), left.end(), kept), left.end()) << kept;
  for (const char* gone : {"Quick.sav.tmpAb12Cd", "Quick.sav.tmpZZZZZZ"})
    EXPECT_EQ(std::find(left.begin(), left.end(), gone), left.end()) << gone;
  // Giving up the older write removes its temporary and leaves the saved file in place.
  PlatFs_Discard(open);
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"Other.sav.tmpAb12Cd", "Quick.sav", "Quick.sav.tmpAb12C"}));
}
