// The whole program on the demo level part: "Init1" (called once start-up
// has reset the level numbers) asks for level 1 through Game_EndLevel, and "OnLevelStart" ends the process with 42
// once "OnLevelLoad"(1, 1) and "LevelInit" have run before it.
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/child_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr const char* kScript = R"(
.entry start
.export start 0
.export Init1 1
.export OnLevelLoad 2
.export LevelInit 0
.export OnLevelStart 1
.import Game_EndLevel
.var G_LevelNum 64
.var G_LevelPartNum 68
  hlt
start:
  ret
Init1:
  mov [[gp+64]], 1
  mov [[gp+68]], 0
  enter 32, 3
  xcall Game_EndLevel
  ret
  ret
OnLevelLoad:
  mov [gp+0], [lp+16]
  add [gp+0], [lp+20]
  ret
LevelInit:
  mov [gp+4], [gp+0]
  ret
OnLevelStart:
  sub [gp+4], 2
  cmpz [gp+4]
  jz right
  dbg 6, 41
right:
  dbg 6, 42
  ret
)";

TEST(LevelProgram, StartsTheRequestedPartAndRunsItsScript) {
  TempDir start{false}, runtime{false};
  Fixture_WriteText(start / "setup.cfg",
                    "set G_Renderer 1\r\nset G_FullScreen 0\r\nset G_ScreenX 320\r\nset G_ScreenY 240\r\n");
  Fixture_WriteText(start / "level.pasm", kScript);
  const std::string cmd = std::string(QUORLANE_BINARY_DIR) + "/pasm " + (start / "level.pasm") +
                          " -o " + (start / "Mirn.pe0");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_TRUE(Fixture_WriteDemoLevel(start.Path(), 1, 1));
  ChildProgram p(QUORLANE_EXE, start.Path(), runtime.Path());
  EXPECT_EQ(p.Wait(), 42) << p.Stderr();
}

}  // namespace
