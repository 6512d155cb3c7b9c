// Script images inside a started demo level: the image is loaded with the
// real host tables and its entry function runs, then start-up's calls
// (Init1, Get_QuestData), the demo's level part 1 starts (its actors, groups
// and heroine from the demo data's files) and a few passes run the scripts'
// per-frame calls and the actors' handlers, so that every host function an
// image imports meets live actors, objects and triggers. Everything runs
// under one step budget (a run past it stops as at hlt); the debugger-break, sleep and exit services do
// nothing; a fault ends the input's run (the program would end there, so
// what a faulted run leaves is not counted as a leak).
#include "actors/actor.h"
#include "fuzz/support/fuzz_support.h"
#include "game/frame.h"
#include "platform/fs.h"
#include "script/vm.h"
#include "script/vm_api.h"
#include "tests/fixtures/demo_data.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"
#include "world/object.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr u64 kStepBudget = 200000;
constexpr int kPasses = 4;

struct FaultThrown {};
[[noreturn]] void ThrowFault(Vm&, VmFaultKind, u32) { throw FaultThrown{}; }

u32 QuietService(Vm& vm, i32 cls, i32 op, u32 value) {
  if (cls == 3 && (op == 3 || op == 4 || op == 6)) return 0;
  return VM_Service(vm, cls, op, value);
}

std::string gDemoDir;

bool WriteDemo() {
  gDemoDir = Fuzz_TempDir("level");
  return !gDemoDir.empty() && DemoData_WriteLevel(gDemoDir);
}

// The demo folder as the current directory for one scope.
struct InDemo {
  InDemo() {
    if (!PlatFs_GetCwd(previous, sizeof previous) || !PlatFs_SetCwd(gDemoDir.c_str())) std::abort();
  }
  ~InDemo() { PlatFs_SetCwd(previous); }
  char previous[4096];
};

// Level 1 part 1 started as a new game does, and passes as the main loop
// runs them while the level plays.
void PlayLevel(int passes) {
  RecBackend_Install();
  G_LevelNum = G_LevelPartNum = 1;
  gLevelLoaded = gContinuePlay = gGameEnding = gPlayIntro = 0;
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  for (int i = 0; i < passes && gLevelLoaded; ++i) {
    if (gLevelEndRequest) Level_Advance();
    VM_CallByName("BeginUpdate", {});
    Actors_Update();
    VM_CallByName("EndUpdate", {});
    Objects_StepMotion();
    gSkipPresentOnce = 1;
    Render_Frame();
    RecBackend_Clear();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const bool ready = WriteDemo();
  if (!ready) std::abort();
  VM_SetFaultHook(ThrowFault);
  VM_SetDefaultService(QuietService);
  Fuzz_MakeKeptBlocks();
  InDemo here;
  static const bool warm = (PlayLevel(1), Level_Unload(), true);  // containers every start reuses
  (void)warm;
  std::optional<FuzzBlockCheck> check;
  check.emplace();
  PlatFs_SetMemoryFile("Mirn.pe0", data, size);
  VmInitParams p;
  p.imageName = "Mirn.pe0";
  p.functions = ScriptExternalFunctions();
  p.variables = ScriptExternalVariables();
  VM_SetStepBudget(kStepBudget);
  bool faulted = false;
  try {
    VM_Init(&p);
    if (VM_IsInitialized()) {
      u32 actorVar = 0, actorData = 0;
      VM_CallInit1(&actorVar, &actorData);
      VM_CallGetQuestData();
      PlayLevel(kPasses);
    }
  } catch (const FaultThrown&) {
    faulted = true;
  }
  VM_SetStepBudget(0);
  Level_Unload();
  VM_Free();
  PlatFs_ClearMemoryFiles();
  if (faulted) check->before = ~0u;
  return 0;
}
