// The whole-process peer of bench_vm: runs one function of a .pasm text and
// prints its result. It links only what running a script function needs
// (the script machine, core and the platform pieces they call), the way a
// script-only tool would be built: no host functions are bound, so an
// import called is the unbound-import fault.
//   bench_vm_run FILE.pasm FUNC ARG...
#include "bench/vm/runner/run_pasm.h"
#include "platform/msgbox.h"

// A fault's box goes to stderr here: this runner has no window system.
void Plat_MessageBox(const char* title, const char* text, PlatBoxIcon) { std::fprintf(stderr, "%s: %s\n", title, text); }
void Plat_MessageBoxFor(PlatWindow*, const char* title, const char* text, PlatBoxIcon icon) {
  Plat_MessageBox(title, text, icon);
}

int main(int argc, char** argv) { return RunPasm("bench_vm_run", argc - 1, argv + 1, {}, {}); }
