// The whole program with a script image assembled by the pasm tool: the
// entry function runs at start-up and "Init1" is called after it; an entry
// that writes outside script memory ends the process with -7 and the fatal
// text.
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/child_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct GameDir {
  TempDir start{false};
  TempDir runtime{false};

  // setup.cfg for a small headless window and Mirn.pe0 assembled from text.
  bool Prepare(const std::string& script) {
    Fixture_WriteText(start / "setup.cfg",
                      "set G_Renderer 1\r\nset G_FullScreen 0\r\nset G_ScreenX 320\r\nset G_ScreenY 240\r\n");
    Fixture_WriteText(start / "game.pasm", script);
    std::string cmd = std::string(QUORLANE_BINARY_DIR) + "/pasm " + (start / "game.pasm") + " -o " +
                      (start / "Mirn.pe0");
    return std::system(cmd.c_str()) == 0;
  }
  ChildProgram Run() { return ChildProgram(QUORLANE_EXE, start.Path(), runtime.Path()); }
};

// Init1 ends the process through debug service 6 with 43 when the entry
// function has run before it, else with 44.
constexpr const char* kInitOrder = R"(
.entry start
.export start 0
.export Init1 1
  hlt
start:
  mov [gp+0], 1
  ret
Init1:
  cmpz [gp+0]
  jz   early
  dbg  6, 43
early:
  dbg  6, 44
  ret
)";

TEST(ScriptProgram, RunsTheEntryFunctionThenInit1) {
  GameDir g;
  ASSERT_TRUE(g.Prepare(kInitOrder));
  ChildProgram p = g.Run();
  EXPECT_EQ(p.Wait(), 43) << p.Stderr();
}

TEST(ScriptProgram, AnEntryWritingOutsideScriptMemoryEndsWithMinus7) {
  GameDir g;
  ASSERT_TRUE(g.Prepare(".entry start\n.export start 0\n hlt\nstart:\n mov [gp+0x20000], 1\n ret\n"));
  ChildProgram p = g.Run();
  EXPECT_EQ(p.Wait(), 249) << p.Stderr();
  std::string err = p.Stderr();
  EXPECT_NE(err.find("Fatal error occured in Prismets VM"), std::string::npos) << err;
  EXPECT_NE(err.find("Violation during WRITE of memory(real) address"), std::string::npos) << err;
}

// A frame whose saved LP the script forged: the ret restores LP 0xFFFFFFF0,
// and every address after it wraps in 32 bits, so lp+16 is gp+0 again. The
// combined instructions after it must reach script memory as the plain ones
// do, never the bytes 4 GiB past it.
std::string ForgedLP(const std::string& body, const std::string& extra = {}) {
  return ".entry start\n.export start 0\n.export Init1 1\n  hlt\nstart:\n"
         "  mov [gp+4], 41\n  enter 32, 3\n  mov [lp+4], 0xFFFFFFF0\n  ret\n" +
         body + "  cmpz [gp+0]\n  jz wrong\n  dbg 6, 43\nwrong:\n  dbg 6, 44\nInit1:\n  ret\n" + extra;
}

TEST(ScriptProgram, CombinedInstructionsAfterAForgedFrameWrapIn32Bits) {
  struct Row {
    const char* name;
    std::string script;
  } rows[] = {
      // mov [t], [u]; op [t], s
      {"mov_then_add", ForgedLP("  mov [lp+16], [lp+20]\n  add [lp+16], 1\n  le [gp+0], 42\n")},
      // [mov;] enter; three movs; call
      {"enter_and_call",
       ForgedLP("  mov [lp+24], [lp+20]\n  enter 32, 5\n  mov [lp+16], [lp-8]\n  mov [lp+20], [lp-8]\n"
                "  mov [lp+24], [lp-8]\n  call f\n  le [gp+0], 41\n",
                "f:\n  mov [gp+0], [lp+16]\n  ret\n")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GameDir g;
    ASSERT_TRUE(g.Prepare(r.script));
    ChildProgram p = g.Run();
    EXPECT_EQ(p.Wait(), 43) << p.Stderr();
  }
}

}  // namespace
