// The whole program as a child process: start-up failures, a normal run
// ended by SIGTERM, and what it leaves in "setup.cfg".
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/vm_asm.h"
#include "tests/support/child_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the line ends as they are on disk, which the checks on "\r\n" need.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// a child program starts.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The two directories one child program runs with. They must outlive the child, so a StartDir is
// declared before the ChildProgram it starts.
struct StartDir {
  TempDir start{false};
  TempDir runtime{false};
  std::string Cfg() const { return start / "setup.cfg"; }
  ChildProgram Start(std::vector<std::string> env = {}) {
    return ChildProgram(QUORLANE_EXE, start.Path(), runtime.Path(), std::move(env));
  }
};

// Holds no renderer line, so each test that uses it puts its own in front.
constexpr const char* kWindowed = "set G_FullScreen 0\r\nset G_ScreenX 320\r\nset G_ScreenY 240\r\n";

TEST(Program, RunsUntilSigtermAndRewritesSetupCfg) {
  StartDir r;
  // Both volumes lie outside 0 to 100 and come back as the nearest limit, -5 as 0 and 150 as 100.
  // The music line ends in a bare line feed, which the rewrite has to turn into the pair.
  Write(r.Cfg(), std::string("set G_Renderer 1\r\nset VOLUME_SFX -5\r\nset VOLUME_MUS 150\n") + kWindowed +
                     "# a comment line\r\n");
  ChildProgram p = r.Start();
  ASSERT_TRUE(p.WaitReady()) << p.Stderr();
  EXPECT_EQ(p.Terminate(), 0) << p.Stderr();
  const std::string cfg = Read(r.Cfg());
  EXPECT_NE(cfg.find("set G_Renderer 1\r\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("set VOLUME_SFX 0\r\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("set VOLUME_MUS 100\r\n"), std::string::npos) << cfg;
  // No binding was in the file written above, so this line shows that settings at their defaults
  // are saved too.
  EXPECT_NE(cfg.find("set BIND_JUMP_0 57\r\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("# a comment line\r\n"), std::string::npos) << cfg;
  // Looks at each line feed in turn; the test for i > 0 comes first, so that a line feed at the
  // very start does not read before the text.
  for (size_t i = cfg.find('\n'); i != std::string::npos; i = cfg.find('\n', i + 1))
    ASSERT_TRUE(i > 0 && cfg[i - 1] == '\r') << "bare line feed at " << i;
}

TEST(Program, AScriptStuckInALoopStillEndsOnSigterm) {
  // Init1 runs at start-up and never returns: a loop, and the debugger's
  // sleep for 2^32 - 1 ms.
  for (const char* init1 : {"Init1: jmp Init1\n", "Init1: dbg 4, 0xFFFFFFFF\n ret\n"}) {
    SCOPED_TRACE(init1);
    StartDir r;
    Write(r.Cfg(), std::string("set G_Renderer 1\r\nset VOLUME_SFX -5\r\n") + kWindowed);
    std::string error;
    const std::vector<u8> image =
        VmAsm_Build(std::string(".entry main\n.export main 0\n.export Init1 1\n hlt\nmain: ret\n") + init1, &error);
    ASSERT_FALSE(image.empty()) << error;
    ASSERT_TRUE(Fixture_WriteFile(r.start / "Mirn.pe0", image));
    ChildProgram p = r.Start();
    // The signal is sent only once the program reports ready, so it meets a running program and
    // not one that is still being set up.
    ASSERT_TRUE(p.WaitReady()) << p.Stderr();
    EXPECT_EQ(p.Terminate(), 0) << p.Stderr();
    // The corrected volume proves that the settings were saved on the way out, so the stuck script
    // was left by an orderly end and not by a kill.
    EXPECT_NE(Read(r.Cfg()).find("set VOLUME_SFX 0\r\n"), std::string::npos) << Read(r.Cfg());
  }
}

// A FIFO in a data file's place is no file: start-up goes on as without it
// (an open for reading would wait for a writer for ever).
TEST(Program, AFifoInPlaceOfSetupCfgOrQuickSavDoesNotBlockStartUp) {
  {
    // The block ends the first case's child and directories before the second case sets up its
    // own.
    StartDir r;
    ASSERT_EQ(mkfifo(r.Cfg().c_str(), 0644), 0);
    ChildProgram p = r.Start();
    // The same code and message as with no "setup.cfg" at all.
    EXPECT_EQ(p.Wait(), 1);
    EXPECT_NE(p.Stderr().find("Run SETUP for render configuration"), std::string::npos) << p.Stderr();
  }
  StartDir r;
  Write(r.Cfg(), std::string("set G_Renderer 1\r\n") + kWindowed);
  fs::create_directory(r.start / "Save");
  // Here the settings are good and only the quick save is a FIFO, so the program has to become
  // ready.
  ASSERT_EQ(mkfifo((r.start / "Save/Quick.sav").c_str(), 0644), 0);
  ChildProgram p = r.Start();
  ASSERT_TRUE(p.WaitReady()) << p.Stderr();
  EXPECT_EQ(p.Terminate(), 0) << p.Stderr();
}

TEST(Program, SecondInstanceEndsWithGameAlreadyRunning) {
  StartDir first;
  Write(first.Cfg(), std::string("set G_Renderer 1\r\n") + kWindowed);
  ChildProgram a = first.Start();
  ASSERT_TRUE(a.WaitReady()) << a.Stderr();
  TempDir secondStart(false);
  const std::string cfg2 = "set G_Renderer 1\r\nset VOLUME_SFX 150\r\n";
  Write(secondStart / "setup.cfg", cfg2);
  // The second program has a start directory of its own and shares only the runtime directory, so
  // that is where it must notice the first.
  ChildProgram b(QUORLANE_EXE, secondStart.Path(), first.runtime.Path());
  EXPECT_EQ(b.Wait(), 1);
  EXPECT_NE(b.Stderr().find("Game already running"), std::string::npos) << b.Stderr();
  // The 150 is still there, not cut to 100: the refused program ends without rewriting its
  // settings.
  EXPECT_EQ(Read(secondStart / "setup.cfg"), cfg2);
  // The first program is still running and ends normally, undisturbed by the second.
  EXPECT_EQ(a.Terminate(), 0) << a.Stderr();
}

TEST(Program, WithoutSetupCfgAsksForSetupAndWritesNothing) {
  StartDir r;
  ChildProgram p = r.Start();
  EXPECT_EQ(p.Wait(), 1);
  EXPECT_NE(p.Stderr().find("Run SETUP for render configuration"), std::string::npos) << p.Stderr();
  // A file of defaults left here would let the next start pass without the set-up the message asks
  // for.
  EXPECT_FALSE(fs::exists(r.Cfg()));
}

TEST(Program, RendererThreeCannotInitRender) {
  StartDir r;
  // Two faults in one file. Both messages are expected from a single run, so neither may hide the
  // other, and the file must stay byte for byte as it was.
  const std::string cfg = "set G_Renderer 3\r\nset G_DataPath nowhere\\at\\all\r\n";
  Write(r.Cfg(), cfg);
  ChildProgram p = r.Start();
  EXPECT_EQ(p.Wait(), 1);
  const std::string err = p.Stderr();
  EXPECT_NE(err.find("Can't init render"), std::string::npos) << err;
  EXPECT_NE(err.find("can't change to data path nowhere\\at\\all"), std::string::npos) << err;
  EXPECT_EQ(Read(r.Cfg()), cfg);
}

TEST(Program, FailedWindowEndsWithCodeZero) {
  StartDir r;
  Write(r.Cfg(), "set G_Renderer 1\r\n");
  ChildProgram p = r.Start({"SDL_VIDEODRIVER=no-such-driver", "DISPLAY", "WAYLAND_DISPLAY"});
  // Unlike the other start-up failures here, which end with 1, this one ends with 0, so only the
  // message tells it from a normal end.
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_NE(p.Stderr().find("Can't init window"), std::string::npos) << p.Stderr();
}

}  // namespace
