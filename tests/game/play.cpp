// scripts/play as a new user meets it: its usage, a data directory that is
// not there, and one without "setup.cfg". The package check and the build are
// stand-ins on PATH (dpkg answers that every package is there, cmake notes
// that it ran and fails), so no case installs or builds anything.
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// One finished run of the script: its exit code, or -1 if it did not exit by itself, and the two
// output streams kept apart.
struct PlayRun {
  int status;
  std::string out, err;
};

// The bytes are taken as they are, so a comparison also sees the carriage returns.
std::string ReadText(const std::string& path) {
  const std::vector<u8> bytes = Fixture_ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Each test gets a new object and so a new directory, which means a build marker from one test
// cannot be seen by the next.
struct PlayScript : ::testing::Test {
  TempDir dir;
  // Both are made from dir, so dir must stay declared before them.
  std::string bin = dir / "bin", built = dir / "built";

  void SetUp() override {
    std::filesystem::create_directory(bin);
    Stub("dpkg", "exit 0");
    Stub("cmake", "touch '" + built + "'; exit 1");
  }
  // A failed ASSERT leaves only this function, not the test that is running. The execute
  // permission is needed for the shell to find the stub through PATH.
  void Stub(const std::string& name, const std::string& body) {
    const std::string path = bin + "/" + name;
    ASSERT_TRUE(Fixture_WriteText(path, "#!/bin/sh\n" + body + "\n"));
    chmod(path.c_str(), 0755);
  }
  PlayRun Play(const std::string& args) {
    // The stub directory comes first in PATH and so wins over the real tools, while the rest stays
    // for the ordinary commands the script needs. Input from /dev/null keeps a question from
    // waiting for an answer.
    const std::string command = "PATH='" + bin + "':\"$PATH\" '" QUORLANE_SOURCE_DIR "/scripts/play' " + args +
                                " >'" + dir / "out" + "' 2>'" + dir / "err" + "' </dev/null";
    const int status = std::system(command.c_str());
    // std::system answers a wait status, not the exit code, so it has to be unpacked first.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir / "out"), ReadText(dir / "err")};
  }
  bool Built() const { return std::filesystem::exists(built); }
};

TEST_F(PlayScript, HelpPrintsTheUsageAndBuildsNothing) {
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    const PlayRun r = Play(option);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: scripts/play [DATA_DIR]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("show_log=1"), std::string::npos);
    EXPECT_FALSE(Built());
  }
  const PlayRun r = Play("--frobnicate");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("unknown option --frobnicate"), std::string::npos) << r.err;
  EXPECT_FALSE(Built());
}

TEST_F(PlayScript, AMissingDataDirectoryIsRefusedBeforeTheBuild) {
  // The inner quotes keep the name with its spaces one argument for the shell.
  const PlayRun r = Play("'" + dir / "no such game" + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no data directory " + dir / "no such game"), std::string::npos) << r.err;
  EXPECT_FALSE(Built());
  // A file is not a data directory either.
  ASSERT_TRUE(Fixture_WriteText(dir / "file", "x"));
  EXPECT_EQ(Play("'" + dir / "file" + "'").status, 1);
  EXPECT_FALSE(Built());
}

TEST_F(PlayScript, ADataDirectoryWithoutSetupGetsTheDefaultsAndOneWithItKeepsIt) {
  const std::string game = dir / "game";
  std::filesystem::create_directory(game);
  PlayRun r = Play("'" + game + "'");
  EXPECT_TRUE(Built()) << "the build follows";
  // The stub build fails, yet the file is there: the defaults do not depend on a build that
  // succeeds.
  EXPECT_EQ(ReadText(game + "/setup.cfg"),
            "set G_Renderer 1\r\nset G_FullScreen 0\r\nset G_ScreenX 640\r\nset G_ScreenY 480\r\n");
  EXPECT_NE(r.out.find("no setup.cfg"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(game + "/setup.cfg.new"));

  // The marker of the first run still exists, so Built() could tell nothing about the second run
  // and is not asked again.
  ASSERT_TRUE(Fixture_WriteText(game + "/setup.cfg", "set G_Renderer 0\r\n"));
  // The renderer differs from the default 1, so an overwritten file would show.
  r = Play("'" + game + "' -- '(show_log=1)'");
  EXPECT_EQ(ReadText(game + "/setup.cfg"), "set G_Renderer 0\r\n");
  EXPECT_EQ(r.out.find("setup.cfg"), std::string::npos) << r.out;
}

}  // namespace
