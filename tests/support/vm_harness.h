// Runs assembled script images through the real host start-up, in a scratch
// directory, with faults turned into exceptions instead of ending the test.
#pragma once
#include "script/vm.h"
#include "tests/fixtures/temp_dir.h"

#include <span>
#include <string>
#include <vector>

struct VmFaultCaught {
  VmFaultKind kind;
  u32 address;
  u32 pc;
};

struct VmHarness {
  TempDir dir;
  VmHarness();
  ~VmHarness();

  // Assembles text (a failure fails the test), writes it as "Mirn.pe0" and
  // starts the machine on it. Answers VM_Init's result.
  i32 Start(const std::string& text, std::span<const ScriptExternalEntry> functions = {},
            std::span<const ScriptExternalVariable> variables = {}, u32 memSize = 0x20000);
  i32 StartBytes(const std::vector<u8>& image, std::span<const ScriptExternalEntry> functions = {},
                 std::span<const ScriptExternalVariable> variables = {}, u32 memSize = 0x20000);

  Vm& vm() { return gVmContext; }
  u32 Word(u32 memOffset);
  void SetWord(u32 memOffset, u32 value);
};

// "main" exported and run at start: instruction 0 is the hlt every call
// returns to, then the body, then ret.
std::string VmProgram(const std::string& body, const std::string& extra = {});

// The console opened on a captured stdout for the life of the value; Text()
// closes it and answers what was written.
struct VmCapturedConsole {
  explicit VmCapturedConsole(const char* settings = "show_log=1");
  ~VmCapturedConsole();
  std::string Text();
  bool done = false;
};
