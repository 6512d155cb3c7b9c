// The whole program on the demo data: the actors of level 1 part 1's .LEV
// file spawn after "LevelInit" and answer the messages the demo script sends
// them at level start; the script console shows both.
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/child_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

TEST(DemoActors, SpawnAndAnswerTheDemoScript) {
  TempDir start{false}, runtime{false};
  ASSERT_TRUE(DemoData_Write(start.Path()));
  const std::string cmd = std::string(QUORLANE_BINARY_DIR) + "/pasm " + QUORLANE_SOURCE_DIR +
                          "/tools/demo/mirn.pasm -o " + (start / "Mirn.pe0");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ChildProgram p(QUORLANE_EXE, start.Path(), runtime.Path(), {}, {"(show_log=1)"});
  ASSERT_TRUE(p.WaitReady()) << p.Stderr();
  const std::string last = "ORACLE answers: 42\n";
  for (int i = 0; i < 300 && p.Stderr().find(last) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(p.Terminate(), 0);
  const std::string out = p.Stderr();
  // The oracle's spawn message comes from the reset after "LevelInit".
  const size_t init = out.find("Level initialised\n");
  const size_t spawn = out.find("Oracle got message 4096\n");
  ASSERT_NE(init, std::string::npos) << out;
  ASSERT_NE(spawn, std::string::npos) << out;
  EXPECT_LT(init, spawn);
  EXPECT_NE(out.find("Level started\nActors in the level: 5\nCRATE1 answers contact: 1\n"
                     "HEART1 answers contact: 0\nOracle got message 24576\nORACLE answers: 42\n"),
            std::string::npos)
      << out;
  // Level close destroys it: the destroy message reaches its function.
  EXPECT_NE(out.find("Oracle got message 20480\n"), std::string::npos) << out;
}

}  // namespace
