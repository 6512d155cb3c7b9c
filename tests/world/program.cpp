// The whole program on the demo level part: "Init1" (called once start-up
// has reset the level numbers) asks for level 1 through Game_EndLevel, and "OnLevelStart" ends the process with 42
// once "OnLevelLoad"(1, 1) and "LevelInit" have run before it.
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/child_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

// The demo part: "BeginUpdate" holds the heroine just above the top step at
// the far end, where the level-end trigger ends the part at the next frame's
// trigger test; the level advance starts level 2 part 1, whose "LevelInit" ends the
// process with 42.
constexpr const char* kExitScript = R"(
.entry start
.export start 0
.export Init1 1
.export OnLevelLoad 2
.export LevelInit 0
.export BeginUpdate 0
.import Game_EndLevel
.var G_LevelNum 64
.var G_LevelPartNum 68
.var gMainActor 72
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
  ret
LevelInit:
  mov [gp+4], [gp+0]
  sub [gp+4], 2
  cmpz [gp+4]
  jz second
  ret
second:
  dbg 6, 42
  ret
BeginUpdate:
  mov [gp+8], [[gp+72]]
  add [gp+8], 16
  mov [[gp+8]], 0.0f
  add [gp+8], 4
  mov [[gp+8]], 1350.0f
  add [gp+8], 4
  mov [[gp+8]], 200.0f
  add [gp+8], 24
  mov [[gp+8]], 0.0f
  ret
)";

TEST(LevelProgram, LevelEndTriggerStartsTheNextPart) {
  TempDir start{false}, runtime{false};
  Fixture_WriteText(start / "setup.cfg",
                    "set G_Renderer 1\r\nset G_FullScreen 0\r\nset G_ScreenX 320\r\nset G_ScreenY 240\r\n");
  Fixture_WriteText(start / "level.pasm", kExitScript);
  const std::string cmd = std::string(QUORLANE_BINARY_DIR) + "/pasm " + (start / "level.pasm") +
                          " -o " + (start / "Mirn.pe0");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_TRUE(DemoData_WriteLevel(start.Path()));
  ChildProgram p(QUORLANE_EXE, start.Path(), runtime.Path());
  // A part that never ends is ended after a while, and fails.
  for (i32 i = 0; i < 600 && p.status < 0; ++i) {
    if (waitpid(p.pid, &p.status, WNOHANG) == 0) p.status = -1;
    if (p.status < 0) usleep(50000);
  }
  const int code = p.status < 0 ? p.Terminate() : p.Wait();
  EXPECT_EQ(code, 42) << p.Stderr();
}

}  // namespace
