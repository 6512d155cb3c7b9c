// Interpreter speed against Lua 5.4 and LuaJIT's interpreter (luajit -joff):
// recursive fib(30), a counted loop of 10^8 additions, a sieve of the primes
// below 10^7 and tak(24, 16, 8) (2.5 M nested calls of three arguments), the
// same programs in our bytecode and in Lua. Each peer
// is timed inside its own process and as a whole process (start-up
// included), the runs paired so that the shared machine's load falls on
// both alike. The whole-process runner is bench_vm_run (bench/vm/runner),
// which links only the script machine, core and platform, as a script-only
// tool would; the engine's own start-up (this program, linking everything)
// is printed beside it. Then host calls: a loop of vector and matrix host functions
// (host calls per second), beside the same maths done natively. Each figure
// is the best of three.
//
//   bench_vm                      the whole benchmark
//   bench_vm FILE.pasm FUNC ARG...  runs one function of an assembly text
//                                   (up to three arguments) and prints its
//                                   result, with the whole engine linked
#include "bench/vm/runner/run_pasm.h"
#include "core/maths.h"
#include "platform/fs.h"
#include "script/vm.h"
#include "script/vm_api.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/vm_asm.h"

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

const char* kProgram = R"(
.entry main
.export main 0
.export fib 1
.export loop 1
.export hostloop 1
.export sieve 1
.export tak 3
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

; sieve(n): the count of primes below n; one flag word each at gp+65536
sieve:
  mov  [lp+20], gp+65544
  mov  [lp+24], [lp+16]
  sub  [lp+24], 2
fill:
  mov  [[lp+20]], 1
  add  [lp+20], 4
  sub  [lp+24], 1
  cmpz [lp+24]
  jnz  fill
  mov  [lp+44], [lp+16]
  shl  [lp+44], 2
  add  [lp+44], gp+65536
  mov  [lp+28], 2
mark:
  mov  [lp+32], [lp+28]
  mul  [lp+32], [lp+28]
  mov  [lp+36], [lp+32]
  ll   [lp+36], [lp+16]
  cmpz [lp+36]
  jz   counting
  mov  [lp+20], [lp+28]
  shl  [lp+20], 2
  add  [lp+20], gp+65536
  cmpz [[lp+20]]
  jz   nexti
  mov  [lp+40], [lp+28]
  shl  [lp+40], 2
  mov  [lp+20], [lp+32]
  shl  [lp+20], 2
  add  [lp+20], gp+65536
inner:
  mov  [[lp+20]], 0
  add  [lp+20], [lp+40]
  mov  [lp+36], [lp+20]
  ll   [lp+36], [lp+44]
  cmpz [lp+36]
  jnz  inner
nexti:
  add  [lp+28], 1
  jmp  mark
counting:
  mov  [lp+24], 0
  mov  [lp+20], gp+65544
again2:
  mov  [lp+36], [lp+20]
  ll   [lp+36], [lp+44]
  cmpz [lp+36]
  jz   done
  add  [lp+24], [[lp+20]]
  add  [lp+20], 4
  jmp  again2
done:
  mov  [lp+12], [lp+24]
  ret

; tak(x, y, z): y < x ? tak(tak(x-1, y, z), tak(y-1, z, x), tak(z-1, x, y)) : z
tak:
  mov  [lp+28], [lp+20]
  ll   [lp+28], [lp+16]
  cmpz [lp+28]
  jnz  takrec
  mov  [lp+12], [lp+24]
  ret
takrec:
  enter 40, 6
  mov  [lp+16], [lp-24]
  sub  [lp+16], 1
  mov  [lp+20], [lp-20]
  mov  [lp+24], [lp-16]
  call tak
  mov  [lp+32], [lp+52]
  enter 40, 6
  mov  [lp+16], [lp-20]
  sub  [lp+16], 1
  mov  [lp+20], [lp-16]
  mov  [lp+24], [lp-24]
  call tak
  mov  [lp+36], [lp+52]
  enter 40, 6
  mov  [lp+16], [lp-16]
  sub  [lp+16], 1
  mov  [lp+20], [lp-24]
  mov  [lp+24], [lp-20]
  call tak
  enter 40, 5
  mov  [lp+24], [lp+12]
  mov  [lp+16], [lp-8]
  mov  [lp+20], [lp-4]
  call tak
  mov  [lp+12], [lp+52]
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

constexpr u32 kSieveN = 10000000;
constexpr u32 kMemSize = kBenchVmMemSize;
static_assert(kSieveN == 10000000);

// With arguments (function, n...) it runs that one function and prints its
// result (the whole-process peer); without, it times each, best of three.
const char* kLua = R"(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local function loop(n) local s = 0 for i = 1, n do s = s + i end return s end
local function sieve(n)
  local a = {}
  for i = 2, n - 1 do a[i] = 1 end
  local i = 2
  while i * i < n do
    if a[i] ~= 0 then for j = i * i, n - 1, i do a[j] = 0 end end
    i = i + 1
  end
  local c = 0
  for k = 2, n - 1 do c = c + a[k] end
  return c
end
local function tak(x, y, z)
  if y < x then return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) end
  return z
end
local fns = {fib = fib, loop = loop, sieve = sieve, tak = tak, main = function() return 0 end}
if arg[1] then
  print(string.format("%d", fns[arg[1]](tonumber(arg[2]), tonumber(arg[3]), tonumber(arg[4]))))
  return
end
local best = {fib = math.huge, loop = math.huge, sieve = math.huge, tak = math.huge}
for _ = 1, 3 do
  local t = os.clock() fib(30) best.fib = math.min(best.fib, os.clock() - t)
  t = os.clock() loop(100000000) best.loop = math.min(best.loop, os.clock() - t)
  t = os.clock() sieve(10000000) best.sieve = math.min(best.sieve, os.clock() - t)
  t = os.clock() tak(24, 16, 8) best.tak = math.min(best.tak, os.clock() - t)
end
print(string.format("fib %.6f", best.fib))
print(string.format("loop %.6f", best.loop))
print(string.format("sieve %.6f", best.sieve))
print(string.format("tak %.6f", best.tak))
)";

double Seconds(const std::chrono::steady_clock::time_point& t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of three runs: the machine is shared, the minimum is the stable figure.
double TimeCall(const char* name, std::initializer_list<u32> arg, i32* result) {
  std::vector<u32> args(arg);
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

struct LuaTimes {
  double fib = 0, loop = 0, sieve = 0, tak = 0;
};

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

bool RunLua(const std::string& interpreter, const std::string& script, LuaTimes* t) {
  std::string cmd = interpreter + " " + script + " 2>/dev/null";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char line[256];
  int got = 0;
  while (std::fgets(line, sizeof line, p)) {
    got += std::sscanf(line, "fib %lf", &t->fib) == 1;
    got += std::sscanf(line, "loop %lf", &t->loop) == 1;
    got += std::sscanf(line, "sieve %lf", &t->sieve) == 1;
    got += std::sscanf(line, "tak %lf", &t->tak) == 1;
  }
  return pclose(p) == 0 && got == 4;
}

// Wall time of one whole process; its output's first line must be `expect`.
// Processor time (user + system) of the waited-for children so far.
double ChildSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct ProcessTime {
  double wall = -1, cpu = -1;
};

// One run of cmd: wall time and the processor time of the process (and of
// the shell popen starts it through, alike for every side).
ProcessTime TimeProcess(const std::string& cmd, const std::string& expect) {
  const double c0 = ChildSeconds();
  auto t0 = std::chrono::steady_clock::now();
  std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return {};
  char line[256] = {};
  std::string first;
  if (std::fgets(line, sizeof line, p)) first = line;
  while (std::fgets(line, sizeof line, p)) {
  }
  bool ok = pclose(p) == 0;
  ProcessTime t{Seconds(t0), ChildSeconds() - c0};
  while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
  if (!ok || first != expect) {
    std::fprintf(stderr, "bench_vm: '%s' gave '%s', not %s\n", cmd.c_str(), first.c_str(), expect.c_str());
    return {};
  }
  return t;
}

bool StartMachine(const char* imagePath) {
  VmInitParams p;
  p.imageName = imagePath;
  p.memSize = kMemSize;
  p.functions = ScriptExternalFunctions();
  p.variables = ScriptExternalVariables();
  return VM_Init(&p) == 0 && VM_IsInitialized();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4) return RunPasm("bench_vm", argc - 1, argv + 1, ScriptExternalFunctions(), ScriptExternalVariables());
  TempDir dir;
  std::string error;
  std::vector<u8> image = VmAsm_Build(kProgram, &error);
  if (image.empty() || !Fixture_WriteFile(dir / "bench.pe0", image) || !Fixture_WriteText(dir / "bench.pasm", kProgram) ||
      !Fixture_WriteText(dir / "bench.lua", kLua)) {
    std::fprintf(stderr, "bench_vm: cannot build the image: %s\n", error.c_str());
    return 1;
  }
  // In-process peers: each interpreter times its own calls, in three rounds
  // of ours then each peer's, the best of each kept.
  const std::string script = dir / "bench.lua";
  struct Peer {
    const char* name;
    std::string cmd;
    LuaTimes best{1e30, 1e30, 1e30, 1e30};
    bool ok = true;
  };
  std::vector<Peer> peers;
  if (Have("luajit")) peers.push_back({"luajit -joff", "luajit -joff"});
  if (Have("lua5.4")) peers.push_back({"lua5.4", "lua5.4"});
  const std::string imagePath = dir / "bench.pe0";
  i32 fibResult = 0, loopResult = 0, sieveResult = 0, takResult = 0;
  double vmFib = 1e30, vmLoop = 1e30, vmSieve = 1e30, vmTak = 1e30;
  for (int round = 0; round < 3; ++round) {
    if (!StartMachine(imagePath.c_str())) return 1;
    vmFib = std::min(vmFib, TimeCall("fib", {30}, &fibResult));
    vmLoop = std::min(vmLoop, TimeCall("loop", {100000000}, &loopResult));
    vmSieve = std::min(vmSieve, TimeCall("sieve", {kSieveN}, &sieveResult));
    vmTak = std::min(vmTak, TimeCall("tak", {24, 16, 8}, &takResult));
    VM_Free();
    for (Peer& peer : peers) {
      LuaTimes t;
      if (!RunLua(peer.cmd, script, &t)) {
        peer.ok = false;
        continue;
      }
      peer.best = {std::min(peer.best.fib, t.fib), std::min(peer.best.loop, t.loop), std::min(peer.best.sieve, t.sieve),
                   std::min(peer.best.tak, t.tak)};
    }
  }
  std::printf("vm   fib(30)      %8.3f s  (= %d)\n", vmFib, fibResult);
  std::printf("vm   loop 10^8    %8.3f s  (= %d)\n", vmLoop, loopResult);
  std::printf("vm   sieve 10^7   %8.3f s  (= %d)\n", vmSieve, sieveResult);
  std::printf("vm   tak(24,16,8) %8.3f s  (= %d)\n", vmTak, takResult);
  if (!StartMachine(imagePath.c_str())) {
    std::fprintf(stderr, "bench_vm: the machine did not start\n");
    return 1;
  }
  i32 hostResult = 0;
  double vmHost = TimeCall("hostloop", {kHostLoops}, &hostResult);
  VM_Free();
  f32 nativeResult = 0;
  double native = NativeLoop(kHostLoops, &nativeResult);
  const double calls = double(kHostLoops) * kCallsPerLoop;
  std::printf("vm   host calls   %8.3f s  (%.0f vector and matrix calls: %.1f M calls/s, %.1f ns a call,\n"
              "                              %.1f bytecode loop steps a call)\n",
              vmHost, calls, calls / vmHost * 1e-6, vmHost / calls * 1e9, (vmHost / calls) / (vmLoop / 1e8));
  std::printf("native same maths %8.3f s  (ratio vm/native %.2f)\n", native, vmHost / native);

  if (peers.empty()) {
    std::printf("neither luajit nor lua5.4 found: no comparison\n");
    return 0;
  }
  for (const Peer& peer : peers) {
    if (!peer.ok) {
      std::printf("%s failed: no comparison\n", peer.name);
      continue;
    }
    const LuaTimes& t = peer.best;
    std::printf("%-13s fib %.3f s  loop %.3f s  sieve %.3f s  tak %.3f s\n", peer.name, t.fib, t.loop, t.sieve, t.tak);
    std::printf("ratio vm/%-13s fib %.2f   loop %.2f   sieve %.2f   tak %.2f   (below 1: faster)\n", peer.name,
                vmFib / t.fib, vmLoop / t.loop, vmSieve / t.sieve, vmTak / t.tak);
  }

  // Whole processes, paired: our runner and each peer in turn, best of three.
  const std::string self = "/proc/self/exe";
  char exe[4096];
  ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
  if (n <= 0) return 0;
  exe[n] = 0;
  std::string runner = exe;
  runner = runner.substr(0, runner.rfind('/') + 1) + "bench_vm_run";
  if (access(runner.c_str(), X_OK) != 0) runner = exe;
  struct Case {
    const char* func;
    const char* arg;
    const char* label;
    i32 result;
    bool engine;  // through this program rather than the lean runner
  } cases[] = {{"main", "0", "start-up", 0, true},
               {"main", "0", "start-up", 0, false},
               {"fib", "30", "fib(30)", fibResult, false},
               {"loop", "100000000", "loop 10^8", loopResult, false},
               {"sieve", "10000000", "sieve 10^7", sieveResult, false},
               {"tak", "24 16 8", "tak", takResult, false}};
  constexpr int kProcessRounds = 5;
  std::printf("whole process (best of %d paired runs of each: wall time, and processor time of the process;\n"
              "start-up runs an empty function; runner %s):\n", kProcessRounds, runner.c_str());
  auto best = [](ProcessTime* b, ProcessTime t) {
    if (t.wall > 0 && t.wall < b->wall) b->wall = t.wall;
    if (t.cpu >= 0 && t.cpu < b->cpu) b->cpu = t.cpu;
  };
  for (const Case& c : cases) {
    std::string expect = std::to_string(c.result);
    ProcessTime vmBest{1e30, 1e30};
    std::vector<ProcessTime> peerBest(peers.size(), ProcessTime{1e30, 1e30});
    for (int r = 0; r < kProcessRounds; ++r) {
      best(&vmBest, TimeProcess((c.engine ? std::string(exe) : runner) + " " + (dir / "bench.pasm") + " " + c.func + " " +
                                    c.arg,
                                expect));
      for (size_t i = 0; i < peers.size(); ++i) {
        // Lua's integers do not wrap at 32 bits: the peer prints the wide sum.
        std::string want = expect;
        if (std::string(c.func) == "loop") want = "5000000050000000";
        best(&peerBest[i], TimeProcess(peers[i].cmd + " " + script + " " + c.func + " " + c.arg, want));
      }
    }
    std::printf("  %-11s vm %.3f s (cpu %.3f)", c.engine ? "start (all)" : c.label, vmBest.wall, vmBest.cpu);
    for (size_t i = 0; i < peers.size(); ++i)
      std::printf("   %s %.3f s (cpu %.3f) ratio %.2f (cpu %.2f)", peers[i].name, peerBest[i].wall, peerBest[i].cpu,
                  vmBest.wall / peerBest[i].wall, vmBest.cpu / peerBest[i].cpu);
    std::printf("\n");
  }
  return 0;
}
