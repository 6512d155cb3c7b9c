/*
 * Builds a script image, writes it to the scratch directory and starts the machine on it, then
 * lets tests read and write script memory by offset. The fault hook stands for the harness's
 * lifetime and throws, so a fault unwinds to the test. The console value brackets a stdout capture
 * around the script console.
 */
#include "tests/support/vm_harness.h"

#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/vm_asm.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
[[noreturn]] void ThrowFault(Vm& vm, VmFaultKind kind, u32 address) { throw VmFaultCaught{kind, address, vm.PC}; }
void FaultHook(Vm& vm, VmFaultKind kind, u32 address) { ThrowFault(vm, kind, address); }
}  // namespace

VmHarness::VmHarness() { VM_SetFaultHook(FaultHook); }

VmHarness::~VmHarness() {
  VM_Free();
  VM_SetFaultHook(nullptr);
}

i32 VmHarness::Start(const std::string& text, std::span<const ScriptExternalEntry> functions,
                     std::span<const ScriptExternalVariable> variables, u32 memSize) {
  std::string error;
  std::vector<u8> image = VmAsm_Build(text, &error);
  EXPECT_FALSE(image.empty()) << error;
  return StartBytes(image, functions, variables, memSize);
}

i32 VmHarness::StartBytes(const std::vector<u8>& image, std::span<const ScriptExternalEntry> functions,
                          std::span<const ScriptExternalVariable> variables, u32 memSize) {
  EXPECT_TRUE(Fixture_WriteFile(dir / "Mirn.pe0", image));
  VmInitParams p;
  // imageName only points into this string, so it must live until VM_Init returns.
  std::string path = dir / "Mirn.pe0";
  p.imageName = path.c_str();
  p.memSize = memSize;
  p.functions = functions;
  p.variables = variables;
  return VM_Init(&p);
}

u32 VmHarness::Word(u32 off) {
  u32 v = 0;
  // The sum is taken in 64 bits: offset 0xFFFFFFFC plus 4 would wrap to 0 in 32 bits and pass. A
  // failed EXPECT carries on, hence the second test before the copy.
  EXPECT_TRUE(vm().memAddr && u64(off) + 4 <= vm().memSize) << "no script memory at " << off;
  if (!vm().memAddr || u64(off) + 4 > vm().memSize) return 0;
  std::memcpy(&v, VM_Memory(vm()) + off, 4);
  return v;
}

void VmHarness::SetWord(u32 off, u32 value) {
  ASSERT_TRUE(vm().memAddr && u64(off) + 4 <= vm().memSize) << "no script memory at " << off;
  std::memcpy(VM_Memory(vm()) + off, &value, 4);
}

std::string VmProgram(const std::string& body, const std::string& extra) {
  return ".entry main\n.export main 0\n  hlt\nmain:\n" + body + "\n  ret\n" + extra;
}

VmCapturedConsole::VmCapturedConsole(const char* settings) {
  VmSettings s;
  VM_ParseSettings(settings, &s);
  testing::internal::CaptureStdout();
  VM_ConsoleOpen(&s);
}

VmCapturedConsole::~VmCapturedConsole() { Text(); }

std::string VmCapturedConsole::Text() {
  // The destructor calls this too, so the flag lets the capture end and the console close once
  // only.
  if (done) return {};
  done = true;
  VM_ConsoleFlush();
  std::string out = testing::internal::GetCapturedStdout();
  VM_ConsoleClose();
  return out;
}
