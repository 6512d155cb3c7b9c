// The script image loader through the machine's start-up with the real host
// tables, and the entry function of an accepted image run until it returns,
// faults or spends its step budget (an endless loop is a valid script). The
// debugger-break, sleep and exit services do nothing here; a fault ends the
// run instead of the process.
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"
#include "script/vm.h"
#include "script/vm_api.h"

namespace {

constexpr u64 kStepBudget = 200000;

struct FaultThrown {};
[[noreturn]] void ThrowFault(Vm&, VmFaultKind, u32) { throw FaultThrown{}; }

// Line and function markers and the statistics print keep their meaning.
u32 QuietService(Vm& vm, i32 cls, i32 op, u32 value) {
  if (cls == 3 && (op == 3 || op == 4 || op == 6)) return 0;
  return VM_Service(vm, cls, op, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  VM_SetFaultHook(ThrowFault);
  VM_SetDefaultService(QuietService);
  Fuzz_MakeKeptBlocks();
  FuzzBlockCheck check;
  PlatFs_SetMemoryFile("Mirn.pe0", data, size);
  VM_SetStepBudget(kStepBudget);
  VmInitParams p;
  p.imageName = "Mirn.pe0";
  p.functions = ScriptExternalFunctions();
  p.variables = ScriptExternalVariables();
  try {
    VM_Init(&p);
  } catch (const FaultThrown&) {
  }
  VM_Free();
  VM_SetStepBudget(0);
  PlatFs_ClearMemoryFiles();
  return 0;
}
