// Start-up as the program does it: the settings text from the command line,
// "Mirn.pe0" assembled by the pasm tool in the start directory, the entry
// function, then "Init1"; and a faulting entry ending the process.
#include "script/vm.h"
#include "script/vm_api.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Assembles text with the pasm tool into name in the current directory.
bool Pasm(const TempDir& dir, const std::string& text, const std::string& name) {
  if (!Fixture_WriteText(dir / "source.pasm", text)) return false;
  std::string cmd = std::string(QUORLANE_BINARY_DIR) + "/pasm " + (dir / "source.pasm") + " -o " + (dir / name);
  return std::system(cmd.c_str()) == 0;
}

const char* kGame = R"(
.entry start
.export start 0
.export Init1 1
  hlt
start:
  mov [gp+0], 0x5157
  ret
Init1:                  ; stores the addresses of its two actor words
  mov [[lp+16]], gp+64
  add [lp+16], 4
  mov [[lp+16]], gp+68
  ret
)";

void StartFromCommandLine(const char* commandLine) {
  char settings[1024], rest[1024];
  SplitNameParen(settings, sizeof settings, rest, sizeof rest, commandLine);
  Script_Start(settings);
}

TEST(VmStartUp, RunsTheEntryFunctionThenInit1) {
  TempDir dir;
  ASSERT_TRUE(Pasm(dir, kGame, "Mirn.pe0"));
  StartFromCommandLine("quorlane");
  ASSERT_EQ(VM_IsInitialized(), 1u);
  u32 var = 0, data = 0;
  VM_CallInit1(&var, &data);
  EXPECT_EQ(*Space_Ptr<u32>(gVmContext.GP), 0x5157u);
  EXPECT_EQ(var, gVmContext.GP + 64);
  EXPECT_EQ(data, gVmContext.GP + 68);
  EXPECT_EQ(gVmContext.memSize, 0x20000u);
  VM_Free();
}

TEST(VmStartUp, SettingsNameTheImageAndTheMemory) {
  TempDir dir;
  ASSERT_TRUE(Pasm(dir, kGame, "other.pe0"));
  StartFromCommandLine("quorlane (vm_exe_name=other.pe0 vm_mem_size=65536)");
  ASSERT_EQ(VM_IsInitialized(), 1u);
  EXPECT_EQ(gVmContext.memSize, 65536u);
  VM_Free();
}

TEST(VmStartUp, WithoutAnImageEveryCallAnswersMinusOne) {
  TempDir dir;
  StartFromCommandLine("quorlane");
  EXPECT_EQ(VM_IsInitialized(), 0u);
  u32 var = 7, data = 7;
  EXPECT_EQ(VM_CallInit1(&var, &data), -1);
  EXPECT_EQ(var, 0u);
  EXPECT_EQ(VM_CallGetQuestData(), -1);
}

TEST(VmStartUpDeathTest, AnEntryWritingOutsideScriptMemoryEndsWithMinus7) {
  TempDir dir;
  ASSERT_TRUE(Pasm(dir, ".entry start\n.export start 0\n hlt\nstart:\n mov [gp+0x20000], 1\n ret\n", "Mirn.pe0"));
  EXPECT_EXIT(StartFromCommandLine("quorlane"), ::testing::ExitedWithCode(249),
              "Fatal error occured in Prismets VM.*Violation during WRITE of memory\\(real\\) address 0x[0-9A-F]{8}");
}

}  // namespace
