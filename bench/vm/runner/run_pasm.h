// The whole-process run of one script function, shared by bench_vm_run (the
// machine alone) and bench_vm's own runner mode (the whole engine linked):
// assembles FILE.pasm, runs FUNC(ARG...) (up to three arguments) and prints
// its result. The image stays in memory: the machine reads it as a memory
// file.
#pragma once
#include "platform/fs.h"
#include "script/vm.h"
#include "tests/fixtures/vm_asm.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

// Script memory of bench_vm's programs: room for the sieve's flags below 10^7.
constexpr u32 kBenchVmMemSize = 65536 + 4 * 10000000 + 4096;

// argv: [--plain] FILE FUNC ARG... (--plain: superinstructions off)
inline int RunPasm(const char* tool, int argc, char** argv, std::span<const ScriptExternalEntry> functions,
                   std::span<const ScriptExternalVariable> variables) {
  if (argc >= 1 && std::string(argv[0]) == "--plain") {
    VM_SetFusion(false);
    --argc, ++argv;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [--plain] FILE.pasm FUNC ARG...\n", tool);
    return 2;
  }
  std::FILE* f = std::fopen(argv[0], "rb");
  if (!f) {
    std::fprintf(stderr, "%s: cannot open %s\n", tool, argv[0]);
    return 1;
  }
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  std::string error;
  std::vector<u8> image = VmAsm_Build(text, &error);
  if (image.empty()) {
    std::fprintf(stderr, "%s: %s: %s\n", tool, argv[0], error.c_str());
    return 1;
  }
  PlatFs_SetMemoryFile("run.pe0", image.data(), image.size());
  VmInitParams p;
  p.imageName = "run.pe0";
  p.memSize = kBenchVmMemSize;
  p.functions = functions;
  p.variables = variables;
  if (VM_Init(&p) != 0 || !VM_IsInitialized()) {
    std::fprintf(stderr, "%s: the machine did not start\n", tool);
    return 1;
  }
  u32 args[3] = {};
  for (int i = 2; i < argc && i < 5; ++i) args[i - 2] = u32(std::strtoul(argv[i], nullptr, 10));
  std::printf("%d\n", VM_CallByName(argv[1], args));
  VM_Free();
  return 0;
}
