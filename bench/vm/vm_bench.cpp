// Interpreter speed against Lua 5.4: recursive fib(30) and a counted loop of
// 10^8 additions, the same two programs in our bytecode and in Lua (run by
// the system's lua5.4 in the same run). Then host calls: a loop of vector
// and matrix host functions (host calls per second), beside the same maths
// done natively. Each figure is the best of three.
#include "core/maths.h"
#include "script/vm.h"
#include "script/vm_api.h"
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
.export hostloop 1
.import vec_add
.import vec_rotate
.import vec_mul_matr
.import mart_mul_matr
.word 8192 1.0f, 2.0f, 3.0f
.word 8208 0.001f, 0.002f, 0.003f
.word 8224 1000, 2000, 3000
.word 8240 1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 1.0f
.word 8288 1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 1.0f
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

; hostloop(n): n times v += w, v rotated by r, v = M v, M2 = M2 M
hostloop:
  mov  [lp+20], [lp+16]
calls:
  enter 32, 5
  mov  [lp+16], gp+8192
  mov  [lp+20], gp+8208
  xcall vec_add
  ret
  enter 32, 5
  mov  [lp+16], gp+8192
  mov  [lp+20], gp+8224
  xcall vec_rotate
  ret
  enter 32, 5
  mov  [lp+16], gp+8192
  mov  [lp+20], gp+8240
  xcall vec_mul_matr
  ret
  enter 32, 5
  mov  [lp+16], gp+8288
  mov  [lp+20], gp+8240
  xcall mart_mul_matr
  ret
  sub  [lp+20], 1
  cmpz [lp+20]
  jnz  calls
  ret
)";

constexpr u32 kHostLoops = 1000000;
constexpr u32 kCallsPerLoop = 4;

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

// The host loop's maths natively, through the engine's own vector functions.
double NativeLoop(u32 n, f32* out) {
  double best = 1e30;
  for (int r = 0; r < 3; ++r) {
    Vec3 v{1, 2, 3}, w{0.001f, 0.002f, 0.003f};
    Rot3 rot{1000, 2000, 3000};
    Mat3 M{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, M2 = M;
    auto t0 = std::chrono::steady_clock::now();
    for (u32 i = 0; i < n; ++i) {
      Vec3_Add(&v, w);
      Vec3_Rotate(&v, rot);
      Vec3 u;
      Vec3_MulMat3(v, &u, M);
      v = u;
      Mat3 P;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
          P.m[3 * a + b] = M2.m[3 * a] * M.m[b] + M2.m[3 * a + 1] * M.m[3 + b] + M2.m[3 * a + 2] * M.m[6 + b];
      M2 = P;
      asm volatile("" : : "r"(&v), "r"(&M2) : "memory");
    }
    double s = Seconds(t0);
    best = s < best ? s : best;
    *out = v.x + M2.m[0];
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
  p.functions = ScriptExternalFunctions();
  p.variables = ScriptExternalVariables();
  if (VM_Init(&p) != 0 || !VM_IsInitialized()) {
    std::fprintf(stderr, "bench_vm: the machine did not start\n");
    return 1;
  }
  i32 fibResult = 0, loopResult = 0;
  double vmFib = TimeCall("fib", 30, &fibResult);
  double vmLoop = TimeCall("loop", 100000000, &loopResult);
  i32 hostResult = 0;
  double vmHost = TimeCall("hostloop", kHostLoops, &hostResult);
  VM_Free();
  f32 nativeResult = 0;
  double native = NativeLoop(kHostLoops, &nativeResult);
  const double calls = double(kHostLoops) * kCallsPerLoop;
  std::printf("vm   fib(30)      %8.3f s  (= %d)\n", vmFib, fibResult);
  std::printf("vm   loop 10^8    %8.3f s  (= %d)\n", vmLoop, loopResult);
  std::printf("vm   host calls   %8.3f s  (%.0f vector and matrix calls: %.1f M calls/s, %.1f ns a call,\n"
              "                              %.1f bytecode loop steps a call)\n",
              vmHost, calls, calls / vmHost * 1e-6, vmHost / calls * 1e9, (vmHost / calls) / (vmLoop / 1e8));
  std::printf("native same maths %8.3f s  (ratio vm/native %.2f)\n", native, vmHost / native);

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
