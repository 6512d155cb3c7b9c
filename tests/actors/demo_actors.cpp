// The whole program on the demo data: with "New Game" chosen on the title
// menu, the actors of level 1 part 1's .LEV file spawn after "LevelInit" and
// answer the messages the demo script sends them at level start (the script
// console shows both); a script that forges an actor's owner word frees
// nothing through it.
#include "frontend/frontend.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/vm_asm.h"
#include "tests/support/child_program.h"
#include "tests/support/program_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr i32 kEnterKey = 28;

TEST(DemoActors, SpawnAndAnswerTheDemoScript) {
  TempDir start{false}, runtime{false};
  ASSERT_TRUE(DemoData_Write(start.Path()));
  const std::string cmd = std::string(QUORLANE_BINARY_DIR) + "/pasm " + QUORLANE_SOURCE_DIR +
                          "/tools/demo/mirn.pasm -o " + (start / "Mirn.pe0");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  PassScript script(20000);
  script.Until([] { return gMenuOpen != 0; }).Tap(kEnterKey).Until(ProgramDriver_Playing).WaitGameMs(500);
  testing::internal::CaptureStdout();
  const int answer = ProgramDriver_Run(start.Path(), runtime.Path(), std::ref(script), "(show_log=1)");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(script.Finished());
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

// At level start the script points CRATE1's owner word at a fake object in
// script memory (above its frames) whose animation state names script memory
// itself as its channel array, then ends the part. The part's end destroys the crate: the
// engine must not free or grow a block through the forged words, so script
// memory is still there when the next part starts (and the script ends the
// program with 43). "Init1" asks for level 1 itself.
constexpr const char* kForgedOwner = R"(
.entry main
.export main 0
.export Init1 1
.export OnLevelStart 1
.import GetActorByName
.import Game_EndLevel
.var G_LevelNum 64
.var G_LevelPartNum 68
.string 256 "CRATE1"
  hlt
main:
  ret
Init1:
  mov [[gp+64]], 1
  mov [[gp+68]], 0
  enter 32, 3
  xcall Game_EndLevel
  ret
  ret
OnLevelStart:
  cmpz [gp+0]
  jz first
  dbg 6, 43
first:
  mov [gp+0], 1
  enter 32, 4
  mov [lp+16], gp+256
  xcall GetActorByName
  ret
  mov [gp+4], [lp+44]
  mov [gp+8], [gp+4]
  add [gp+8], 108
  mov [[gp+8]], gp+20480
  mov [gp+20544], 64
  mov [gp+20548], gp+24576
  mov [gp+20612], 216
  mov [gp+20616], [gp+4]
  mov [gp+24620], 0
  mov [gp+24624], 4
  mov [gp+24628], 1
  mov [gp+24632], 72
  mov [gp+24636], gp+0
  enter 32, 3
  xcall Game_EndLevel
  ret
  ret
)";

TEST(DemoActors, AForgedOwnerWordFreesNothing) {
  TempDir start{false}, runtime{false};
  ASSERT_TRUE(DemoData_Write(start.Path()));
  std::string error;
  const std::vector<u8> image = VmAsm_Build(kForgedOwner, &error);
  ASSERT_FALSE(image.empty()) << error;
  ASSERT_TRUE(Fixture_WriteFile(start / "Mirn.pe0", image));
  ChildProgram p(QUORLANE_EXE, start.Path(), runtime.Path());
  EXPECT_EQ(p.Wait(), 43) << p.Stderr();
}

}  // namespace
