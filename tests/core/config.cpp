/*
 * Checks the settings module: how a line of setup.cfg is split, how values reach their variables,
 * and what a save writes back. Config_NextLine puts the parts of a line into three global buffers
 * and answers how many characters it used up. The ConfigVars table ties a key to a variable, a
 * type with a size, and flags that a save consults. The variables are globals shared by the tests,
 * so a test that depends on their values starts from the defaults. The last test covers the choice
 * of an installed copy of a file over the name given.
 */
#include "core/config.h"

#include "core/input.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/disk_full.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

std::string ReadText(const std::string& path) {
  std::vector<u8> b = Fixture_ReadFile(path);
  return std::string(b.begin(), b.end());
}

// Resets the defaults first, so that nothing from an earlier load shows through. Callers keep a
// TempDir alive, because setup.cfg is a relative name. A failed ASSERT leaves only this helper,
// and the caller goes on.
void LoadText(const std::string& text) {
  Config_ApplyDefaults();
  ASSERT_TRUE(Fixture_WriteText("setup.cfg", text));
  ASSERT_EQ(Config_Load(), 1);
}

// Compares keys with case. The tests use the answer without a null check, so the key they pass
// must be in the table.
const ConfigVar* Row(const char* key) {
  for (u32 i = 0; i < ConfigVarCount; ++i) {
    if (!strcmp(ConfigVars[i].key, key)) return &ConfigVars[i];
  }
  return nullptr;
}

// Every appended row in table order, except those named in skip.
std::string AppendedExcept(const std::vector<std::string>& skip) {
  std::string out;
  for (u32 i = 0; i < ConfigVarCount; ++i) {
    const ConfigVar& v = ConfigVars[i];
    // Bit 0 of flags marks the rows a save adds when the file lacks them. G_InstallPath is a row
    // without it.
    if (!(v.flags & 1) || std::find(skip.begin(), skip.end(), v.key) != skip.end()) continue;
    out += "set " + std::string(v.key) + " ";
    // The float row is known by its address, not its type. Any other row with the flag is read as
    // an i32, so a flagged string or a second float would need a branch of its own.
    if (v.variable == &Mouse_Sensitivity) {
      char buf[32];
      snprintf(buf, sizeof buf, "%f", Mouse_Sensitivity);
      out += buf;
    } else {
      out += std::to_string(*static_cast<i32*>(v.variable));
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace

// The count includes the line end and any empty lines right after it: "set G_ScreenX" is 13
// characters, and two newlines make 15. A '=' separates only between tokens, so "G_ScreenX=800"
// stays one key, while the ';' in "G_Refresh;75" ends the key.
TEST(Config, LinesSplitIntoCommandKeyAndValue) {
  struct Case {
    std::string text, command, key, value;
    u32 used;
  } cases[] = {
      {"set G_ScreenX 800", "set", "G_ScreenX", "800", 17},
      {"  set G_ScreenX = 800\r\nx", "set", "G_ScreenX", "800", 23},
      {"set G_ScreenX=800", "set", "G_ScreenX=800", "", 17},
      {"\tset\t,;=G_Refresh;75\n", "set", "G_Refresh", "75", 21},
      {"set G_InstallPath C:\\Game Data\\ \r\n", "set", "G_InstallPath", "C:\\Game Data\\ ", 34},
      {"; a comment\r\nset", "", "a", "comment", 13},
      {"\r\n\r\n\nset", "", "", "", 5},
      {"set\r\n", "set", "", "", 5},
      {"set G_ScreenX\n\nnext", "set", "G_ScreenX", "", 15},
      {"bind x y z", "bind", "x", "y z", 10},
      {"", "", "", "", 0},
  };
  for (const Case& c : cases) {
    // Old text in the buffers shows whether a line without a key or value really empties them.
    strcpy(gConfigKey, "stale");
    strcpy(gConfigValue, "stale");
    EXPECT_EQ(Config_NextLine(c.text.c_str()), c.used) << c.text;
    EXPECT_EQ(gConfigCommand, c.command) << c.text;
    EXPECT_EQ(gConfigKey, c.key) << c.text;
    EXPECT_EQ(gConfigValue, c.value) << c.text;
  }
}

TEST(Config, LongTokensAreCutAndSkippedWhole) {
  std::string longKey(300, 'K'), longValue(400, 'v');
  std::string text = "set " + longKey + " " + longValue + "\r\nset";
  // All but the final "set" is used up, so the next call starts on the next line even though both
  // tokens were cut.
  EXPECT_EQ(Config_NextLine(text.c_str()), text.size() - 3);
  EXPECT_EQ(std::string(gConfigKey), std::string(255, 'K'));
  EXPECT_EQ(std::string(gConfigValue), std::string(255, 'v'));
  std::string longCommand(256, 'c');
  Config_NextLine((longCommand + " key value").c_str());
  EXPECT_EQ(strlen(gConfigCommand), 255u);
  EXPECT_STREQ(gConfigKey, "key");  // the cut part does not become the key
  EXPECT_STREQ(gConfigValue, "value");
}

TEST(Config, DefaultsFillEveryRow) {
  Config_ApplyDefaults();
  EXPECT_EQ(ConfigVarCount, 96u);
  EXPECT_EQ(G_ScreenX, 640);
  EXPECT_EQ(G_Renderer, -1);
  EXPECT_EQ(G_Trilinear, 1);
  EXPECT_FLOAT_EQ(Mouse_Sensitivity, 1.7f);
  EXPECT_EQ(VOLUME_MUS, 80);
  EXPECT_STREQ(G_DataPath, "");
  EXPECT_EQ(InputActions[0].binding[0], -16777216);
  EXPECT_EQ(InputActions[15].binding[1], -16777214);
  EXPECT_EQ(InputActions[23].binding[0], 62);
  EXPECT_EQ(InputActions[2].binding[2], 16711708);
  // The number at the end of the key is the index into binding.
  EXPECT_EQ(Row("BIND_QUICK_LOAD_2")->variable, &InputActions[23].binding[2]);
  EXPECT_EQ(Row("G_ScreenX")->typeAndSize & CONFIG_SIZE_MASK, 4u);
  // An empty string has size 0, so the type bits stand alone here. The size follows the text:
  // after "short" is loaded it is 5.
  EXPECT_EQ(Row("G_DataPath")->typeAndSize, u32(CONFIG_STRING));
  // The display words form the block handed to the back ends.
  EXPECT_EQ(reinterpret_cast<i32*>(&VideoSettings)[5], G_Renderer);
  EXPECT_EQ(&reinterpret_cast<i32*>(&VideoSettings)[10], &G_VSync);
}

// A line whose command or key does not match exactly leaves the default 640. A number is read up
// to the first character that does not fit, so "-12x" gives -12 and "abc" gives 0, and one out of
// range stops at the nearest i32 limit.
TEST(Config, SetStoresByTypeWithExactKeys) {
  TempDir dir;
  struct Case {
    const char* text;
    const i32* var;
    i32 expect;
  } cases[] = {
      {"set G_ScreenX 800", &G_ScreenX, 800},
      {"   set G_ScreenX = 800\r\n", &G_ScreenX, 800},
      {"set G_ScreenX=800", &G_ScreenX, 640},
      {"SET G_ScreenX 800", &G_ScreenX, 640},
      {"set g_screenx 800", &G_ScreenX, 640},
      {"set G_ScreenX abc", &G_ScreenX, 0},
      {"set G_ScreenX -12x", &G_ScreenX, -12},
      {"set G_ScreenX 99999999999999999999", &G_ScreenX, INT_MAX},
      {"set G_ScreenX -99999999999999999999", &G_ScreenX, INT_MIN},
      {"set G_ScreenX 2147483647", &G_ScreenX, INT_MAX},
      {"set G_ScreenX -2147483648", &G_ScreenX, INT_MIN},
      {"set G_ScreenX 800\r\nset G_ScreenX 1024\r\n", &G_ScreenX, 1024},
      {"set BIND_JUMP_1 28", &InputActions[4].binding[1], 28},
  };
  for (const Case& c : cases) {
    LoadText(c.text);
    EXPECT_EQ(*c.var, c.expect) << c.text;
  }
  static const char kZeroInside[] = "set G_Renderer 1\r\n\0set G_Renderer 2";
  // The explicit length keeps the zero byte inside the text. Built from the bare pointer, the
  // string would end there and the second line would not reach the file.
  LoadText(std::string(kZeroInside, sizeof kZeroInside - 1));  // reading stops at a zero byte
  EXPECT_EQ(G_Renderer, 1);
  LoadText("set Mouse_Sensitivity 2.5\r\nset G_DataPath C:\\Game Data\\ \r\n");
  EXPECT_FLOAT_EQ(Mouse_Sensitivity, 2.5f);
  EXPECT_STREQ(G_DataPath, "C:\\Game Data\\ ");
  LoadText("set G_DataPath a much longer value\r\nset G_DataPath short\r\n");
  EXPECT_STREQ(G_DataPath, "short");
  EXPECT_EQ(Row("G_DataPath")->typeAndSize & CONFIG_SIZE_MASK, 5u);
}

TEST(Config, MissingOrEmptyFileKeepsDefaults) {
  TempDir dir;
  Config_ApplyDefaults();
  EXPECT_EQ(Config_Load(), 0);
  Fixture_WriteText("setup.cfg", "");
  // An empty file counts as not loaded, the same as a missing one.
  EXPECT_EQ(Config_Load(), 0);
  EXPECT_EQ(G_Renderer, -1);
}

// A line with a known key is rewritten with the current value, so both G_ScreenX lines end up as
// 1024. The "bind" line is kept as it was, down to its bare newline, while the comment, the empty
// line and the unknown key are dropped.
TEST(Config, SaveRewritesKeepsAndAppends) {
  TempDir dir;
  LoadText(
      "; made by SETUP\r\n"
      "set G_ScreenX 800\r\n"
      "\r\n"
      "bind   odd   line\n"
      "set Unknown_Key 5\r\n"
      "set Mouse_Sensitivity 1.7\r\n"
      "set G_DataPath data dir\r\n"
      "set G_ScreenX 1024\r\n");
  EXPECT_EQ(G_ScreenX, 1024);
  // Changed in memory and absent from the file, so the new value has to turn up among the appended
  // rows.
  G_Renderer = 1;
  ASSERT_EQ(Config_Save(dir.Path().c_str()), 1);
  std::string expect =
      "set G_ScreenX 1024\r\n"
      "bind   odd   line\n"
      "set Mouse_Sensitivity 1.700000\r\n"
      "set G_DataPath data dir\r\n"
      "set G_ScreenX 1024\r\n" +
      AppendedExcept({"G_ScreenX", "Mouse_Sensitivity"});
  EXPECT_EQ(ReadText("setup.cfg"), expect);
  EXPECT_NE(expect.find("set G_BitDepth 16\r\nset G_Refresh 60\r\n"), std::string::npos);
  EXPECT_NE(expect.find("set G_Renderer 1\r\n"), std::string::npos);
  EXPECT_EQ(expect.find("G_InstallPath"), std::string::npos);
  EXPECT_EQ(expect.find("G_Debug_Mode"), std::string::npos);

  // A second save finds every row in the file and appends nothing.
  ASSERT_EQ(Config_Save(dir.Path().c_str()), 1);
  EXPECT_EQ(ReadText("setup.cfg"), expect);
}

TEST(Config, SaveWithoutFileWritesAppendedRows) {
  TempDir dir;
  Config_ApplyDefaults();
  ASSERT_EQ(Config_Save(dir.Path().c_str()), 1);
  std::string text = ReadText("setup.cfg");
  EXPECT_EQ(text, AppendedExcept({}));
  EXPECT_EQ(text.rfind("set G_ScreenX 640\r\n", 0), 0u);
  EXPECT_NE(text.find("set BIND_ATTACK_1_0 -16777216\r\n"), std::string::npos);
}

TEST(Config, FailedSaveLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string old = "set G_ScreenX 800\r\nkeep me\r\n";
  LoadText(old);
  {
    DiskFullAfter full(16);
    // If the fixture were not active, the save would run normally and the test would say nothing
    // about a failed write.
    ASSERT_TRUE(full.active);
    EXPECT_EQ(Config_Save(dir.Path().c_str()), 0);
  }
  // Read after the inner block has ended, when the fixture no longer limits writes.
  EXPECT_EQ(ReadText("setup.cfg"), old);
  EXPECT_EQ(Config_Save("no\\such\\dir"), 0);
}

TEST(Config, PreferInstallPathUsesTheInstallCopyWhenPresent) {
  TempDir dir;
  Fixture_WriteText("install/Data/RCinemat.pak", "pak");
  snprintf(G_InstallPath, sizeof G_InstallPath, "%s\\install\\", dir.Path().c_str());
  const char* p = File_PreferInstallPath("Data\\RCinemat.pak");
  EXPECT_EQ(p, gPathBuffer);
  // The answer lies in the shared gPathBuffer, so it is compared before the next call can
  // overwrite it.
  EXPECT_EQ(std::string(p), dir.Path() + "\\install\\Data\\RCinemat.pak");
  EXPECT_STREQ(File_PreferInstallPath("DATA\\missing.pak"), "DATA\\missing.pak");
  // The path is a global. Left set, it would send later lookups in this process to this test's
  // folder.
  G_InstallPath[0] = 0;
}
