// Interpreter speed against Lua 5.4: recursive fib(30) and a counted loop of
// 10^8 additions, the same two programs in our bytecode and in Lua (run by
// the system's lua5.4 in the same run). Each figure is the best of three.
#include "script/vm.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/vm_asm.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* kProgram = R"(
.entry main
.export main 0
.export fib 1
.export loop 1
  hlt
main:
  ret

; fib(n): n < 2 ? n : fib(n - 1) + fib(n - 2)
fib:
  mov  [lp+20], [lp+16]
  ll   [lp+20], 2
  cmpz [lp+20]
  jz   recurse
  mov  [lp+12], [lp+16]
  ret
recurse:
  enter 28, 4
  mov  [lp+16], [lp-12]
  sub  [lp+16], 1
  call fib
  mov  [lp+24], [lp+40]
  enter 28, 4
  mov  [lp+16], [lp-12]
  sub  [lp+16], 2
  call fib
  add  [lp+24], [lp+40]
  mov  [lp+12], [lp+24]
  ret

; loop(n): the sum of n, n-1, ..., 1 (wrapping)
loop:
  mov  [lp+20], 0
  mov  [lp+24], [lp+16]
again:
  add  [lp+20], [lp+24]
  sub  [lp+24], 1
  cmpz [lp+24]
  jnz  again
  mov  [lp+12], [lp+20]
  ret
)";

const char* kLua = R"(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local function loop(n) local s = 0 for i = 1, n do s = s + i end return s end
local best = {fib = math.huge, loop = math.huge}
for _ = 1, 3 do
  local t = os.clock() fib(30) best.fib = math.min(best.fib, os.clock() - t)
  t = os.clock() loop(100000000) best.loop = math.min(best.loop, os.clock() - t)
end
print(string.format("fib %.6f", best.fib))
print(string.format("loop %.6f", best.loop))
)";

double Seconds(const std::chrono::steady_clock::time_point& t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of three runs: the machine is shared, the minimum is the stable figure.
double TimeCall(const char* name, u32 arg, i32* result) {
  u32 args[] = {arg};
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    *result = VM_CallByName(name, args);
    double s = Seconds(t0);
    best = s < best ? s : best;
  }
  return best;
}

bool RunLua(const TempDir& dir, double* fib, double* loop) {
  std::string path = dir / "bench.lua";
  if (!Fixture_WriteText(path, kLua)) return false;
  std::string cmd = "lua5.4 " + path + " 2>/dev/null";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char line[256];
  bool gotFib = false, gotLoop = false;
  while (std::fgets(line, sizeof line, p)) {
    gotFib |= std::sscanf(line, "fib %lf", fib) == 1;
    gotLoop |= std::sscanf(line, "loop %lf", loop) == 1;
  }
  return pclose(p) == 0 && gotFib && gotLoop;
}

}  // namespace

int main() {
  TempDir dir;
  std::string error;
  std::vector<u8> image = VmAsm_Build(kProgram, &error);
  if (image.empty() || !Fixture_WriteFile(dir / "bench.pe0", image)) {
    std::fprintf(stderr, "bench_vm: cannot build the image: %s\n", error.c_str());
    return 1;
  }
  std::string path = dir / "bench.pe0";
  VmInitParams p;
  p.imageName = path.c_str();
  p.memSize = 1 << 20;
  if (VM_Init(&p) != 0 || !VM_IsInitialized()) {
    std::fprintf(stderr, "bench_vm: the machine did not start\n");
    return 1;
  }
  i32 fibResult = 0, loopResult = 0;
  double vmFib = TimeCall("fib", 30, &fibResult);
  double vmLoop = TimeCall("loop", 100000000, &loopResult);
  VM_Free();
  std::printf("vm   fib(30)      %8.3f s  (= %d)\n", vmFib, fibResult);
  std::printf("vm   loop 10^8    %8.3f s  (= %d)\n", vmLoop, loopResult);

  double luaFib = 0, luaLoop = 0;
  if (std::system("command -v lua5.4 >/dev/null 2>&1") != 0 || !RunLua(dir, &luaFib, &luaLoop)) {
    std::printf("lua5.4 not found: no comparison\n");
    return 0;
  }
  std::printf("lua  fib(30)      %8.3f s\n", luaFib);
  std::printf("lua  loop 10^8    %8.3f s\n", luaLoop);
  std::printf("ratio vm/lua  fib %.2f   loop %.2f   (below 1: faster than Lua)\n", vmFib / luaFib, vmLoop / luaLoop);
  return 0;
}
