// The script image loader through the machine's start-up with the real host
// tables, and the entry function of an accepted image run until it returns,
// faults or spends its step budget (an endless loop is a valid script). The
// budget runs the plain path, one instruction at a time; an entry that ended
// within it runs once more without one, through the superinstructions, ended
// by the quit poll (every few thousand jumps) should host state send it
// elsewhere this time. The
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

constexpr u32 kQuitPolls = 64;  // about 260000 jumps
u32 gQuitPolls = 0;
bool QuitPending() { return ++gQuitPolls > kQuitPolls; }
void Quit() { throw FaultThrown{}; }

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
  VmInitParams p;
  p.imageName = "Mirn.pe0";
  p.functions = ScriptExternalFunctions();
  p.variables = ScriptExternalVariables();
  auto run = [&] {
    try {
      VM_Init(&p);
    } catch (const FaultThrown&) {
    }
    VM_Free();
  };
  VM_SetStepBudget(kStepBudget);
  run();
  const bool ended = VM_StepsLeft() > 0;
  VM_SetStepBudget(0);
  if (ended) {
    gQuitPolls = 0;
    gVmQuitPending = QuitPending;
    gVmQuit = Quit;
    run();
    gVmQuitPending = nullptr;
    gVmQuit = nullptr;
  }
  PlatFs_ClearMemoryFiles();
  return 0;
}
