// Interpreter speed against LuaJIT's interpreter (luajit -joff) and Lua 5.4
// on the programs of programs.pasm and their twins in programs.lua, in three
// sets:
//   script shapes   what every compiled script is made of: an integer matrix
//                   product over memory, an update loop over records of five
//                   words, byte hashing, an insertion sort, calls of two and
//                   three arguments that compute before they test, a loop of
//                   mixed arithmetic with a branch in the middle;
//   classics        fib(30), a counted loop of 10^8 additions, a sieve below
//                   10^7, tak(24, 16, 8);
//   check set       programs the machine was not tuned on: the classics with
//                   superinstructions off, fib and tak with dec in place of
//                   sub, a loop of three instructions, queens, a float
//                   Mandelbrot, a bubble sort.
// Each peer times its own calls inside its own process; the runs are paired
// (ours, then each peer, three rounds) so that the shared machine's load falls
// on all alike, and the best of each is kept. The classics are also timed as
// whole processes: bench_vm_run (bench/vm/runner) links only the script
// machine, core and platform, as a script-only tool would; this program's own
// start-up, with the whole engine linked, is printed beside it.
// Then host calls: one host function of three arguments called in a loop
// (vec_add2, vec_rotate2, mart_mul_matr2 on script data, vec_cross on
// locals of the calling frame) against the same function called natively,
// and a loop of four vector and matrix host calls against the same maths
// done natively.
//
//   bench_vm                      the whole benchmark
//   bench_vm --only NAME,...        only the programs of those names (and
//                                   the host calls for "host")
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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr u32 kMemSize = kBenchVmMemSize;
constexpr int kRounds = 3;

enum Set { kShapes, kClassics, kCheck };
const char* const kSetNames[] = {"script shapes", "classics", "check set (not tuned on)"};

struct Case {
  Set set;
  const char* func;
  std::vector<u32> args;
  bool fused = true;  // superinstructions on
};

std::vector<Case>& Cases() {
  static std::vector<Case> cases = {
      {kShapes, "matmul", {200}},          {kShapes, "records", {1000, 2000}}, {kShapes, "hash", {3000000}},
      {kShapes, "isort", {5000}},          {kShapes, "calls", {2000000}},      {kShapes, "mixed", {6000000}},
      {kClassics, "fib", {30}},            {kClassics, "loop", {100000000}},   {kClassics, "sieve", {10000000}},
      {kClassics, "tak", {24, 16, 8}},     {kCheck, "fib", {30}, false},       {kCheck, "loop", {100000000}, false},
      {kCheck, "sieve", {10000000}, false}, {kCheck, "tak", {24, 16, 8}, false}, {kCheck, "fibdec", {30}},
      {kCheck, "takdec", {24, 16, 8}},     {kCheck, "loop3", {20000000}},      {kCheck, "queens", {11}},
      {kCheck, "mandel", {500}},           {kCheck, "bubble", {2500}},
  };
  return cases;
}

std::string Label(const Case& c) {
  std::string s = std::string(c.func) + "(";
  for (size_t i = 0; i < c.args.size(); ++i) s += (i ? "," : "") + std::to_string(c.args[i]);
  return s + ")" + (c.fused ? "" : " plain");
}

double Seconds(const std::chrono::steady_clock::time_point& t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

bool StartMachine(const char* imagePath, bool fused) {
  VM_SetFusion(fused);
  VmInitParams p;
  p.imageName = imagePath;
  p.memSize = kMemSize;
  p.functions = ScriptExternalFunctions();
  p.variables = ScriptExternalVariables();
  const bool ok = VM_Init(&p) == 0 && VM_IsInitialized();
  VM_SetFusion(true);
  return ok;
}

// One call of a script function on a machine started for it.
double TimeScript(const char* imagePath, const Case& c, i32* result) {
  if (!StartMachine(imagePath, c.fused)) return -1;
  auto t0 = std::chrono::steady_clock::now();
  *result = VM_CallByName(c.func, c.args);
  const double s = Seconds(t0);
  VM_Free();
  return s;
}

struct PeerTimes {
  std::vector<double> seconds;
  std::vector<std::string> results;
};

// Every case in one process of the peer, each timed by the peer itself.
bool RunLua(const std::string& interpreter, const std::string& script, PeerTimes* t) {
  std::string cmd = interpreter + " " + script + " --time 1";
  for (const Case& c : Cases()) {
    cmd += ' ';
    cmd += c.func;
    for (u32 a : c.args) {
      cmd += ':';
      cmd += std::to_string(a);
    }
  }
  std::FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return false;
  char line[256];
  size_t i = 0;
  while (std::fgets(line, sizeof line, p) && i < Cases().size()) {
    char name[64], result[64];
    double s = 0;
    if (std::sscanf(line, "%63s %lf %63s", name, &s, result) != 3 || name != std::string(Cases()[i].func)) break;
    t->seconds[i] = std::min(t->seconds[i], s);
    t->results[i] = result;
    ++i;
  }
  return pclose(p) == 0 && i == Cases().size();
}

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
// the shell popen starts it through, alike for every side); its output's
// first line must be `expect`.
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

// The host functions' maths called natively, on the same single-precision
// data, formed in extended precision as the host functions form it.
using LD = long double;
[[gnu::noinline]] void NativeVecAdd2(f32* out, const f32* b, const f32* c) {
  const LD x = LD(b[0]) + c[0], y = LD(b[1]) + c[1], z = LD(b[2]) + c[2];
  out[0] = f32(x), out[1] = f32(y), out[2] = f32(z);
}
[[gnu::noinline]] void NativeVecRotate2(f32* out, const f32* v, const u32* r) {
  LD x = v[0], y = v[1], z = v[2];
  auto turn = [](LD& p, LD& q, u32 a, bool flip) {
    const LD s = Math_Sin(i32(a)), c = Math_Cos(i32(a));
    const LD np = flip ? c * p + s * q : c * p - s * q, nq = flip ? c * q - s * p : s * p + c * q;
    p = f32(np), q = f32(nq);
  };
  turn(x, y, r[0], false);  // about Z
  turn(x, z, r[1], true);   // about Y
  turn(y, z, r[2], false);  // about X
  out[0] = f32(x), out[1] = f32(y), out[2] = f32(z);
}
[[gnu::noinline]] void NativeVecCross(f32* out, const f32* b, const f32* c) {
  const LD x = LD(b[1]) * c[2] - LD(b[2]) * c[1], y = LD(b[2]) * c[0] - LD(b[0]) * c[2],
           z = LD(b[0]) * c[1] - LD(b[1]) * c[0];
  out[0] = f32(x), out[1] = f32(y), out[2] = f32(z);
}
[[gnu::noinline]] void NativeMatMul2(f32* out, const f32* a, const f32* b) {
  LD A[9], B[9], C[9];
  for (int i = 0; i < 9; ++i) A[i] = a[i], B[i] = b[i];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) C[3 * i + j] = A[3 * i] * B[j] + A[3 * i + 1] * B[3 + j] + A[3 * i + 2] * B[6 + j];
  for (int i = 0; i < 9; ++i) out[i] = f32(C[i]);
}

constexpr u32 kHost3Calls = 4000000;
constexpr u32 kHostLoops = 1000000;
constexpr u32 kCallsPerLoop = 4;

// n native calls of host function `which` of host3 on the data host3 uses.
double NativeHost3(int which, u32 n) {
  f32 v[3] = {1, 2, 3}, w[3] = {0.5f, 0.25f, 0.125f}, p[3];
  u32 r[3] = {1000, 2000, 3000};
  f32 M[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, M2[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  void (*volatile add)(f32*, const f32*, const f32*) = NativeVecAdd2;
  void (*volatile rot)(f32*, const f32*, const u32*) = NativeVecRotate2;
  void (*volatile mat)(f32*, const f32*, const f32*) = NativeMatMul2;
  void (*volatile cross)(f32*, const f32*, const f32*) = NativeVecCross;
  auto t0 = std::chrono::steady_clock::now();
  for (u32 i = 0; i < n; ++i) {
    if (which == 0)
      add(v, v, w);
    else if (which == 1)
      rot(v, v, r);
    else if (which == 2)
      mat(M2, M2, M);
    else
      cross(p, v, w);
  }
  const double s = Seconds(t0);
  asm volatile("" : : "r"(v), "r"(M2), "r"(p) : "memory");
  return s;
}

// The host loop's maths natively, through the engine's own vector functions.
double NativeLoop(u32 n) {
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
  return Seconds(t0);
}

std::string ReadSource(const char* name) {
  std::ifstream f(std::string(QUORLANE_SOURCE_DIR) + "/bench/vm/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

double GeoMean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += std::log(x);
  return v.empty() ? 0 : std::exp(s / double(v.size()));
}

void HostCalls(const char* imagePath) {
  const char* const names[] = {"vec_add2", "vec_rotate2", "mart_mul_matr2", "vec_cross(lp)"};
  std::printf("\nhost calls of one function of three arguments (%u calls, best of %d paired runs):\n", kHost3Calls,
              kRounds);
  for (int which = 0; which < 4; ++which) {
    double vm = 1e30, native = 1e30;
    for (int r = 0; r < kRounds; ++r) {
      if (!StartMachine(imagePath, true)) return;
      const u32 sel = u32(which);
      std::memcpy(VM_Memory(gVmContext) + 8400, &sel, 4);
      auto t0 = std::chrono::steady_clock::now();
      VM_CallByName("host3", std::vector<u32>{kHost3Calls});
      vm = std::min(vm, Seconds(t0));
      VM_Free();
      native = std::min(native, NativeHost3(which, kHost3Calls));
    }
    std::printf("  %-15s host call %6.1f ns   native call %6.1f ns   ratio host/native %.2f\n", names[which],
                vm / kHost3Calls * 1e9, native / kHost3Calls * 1e9, vm / native);
  }
  double vm = 1e30, native = 1e30;
  for (int r = 0; r < kRounds; ++r) {
    if (!StartMachine(imagePath, true)) return;
    auto t0 = std::chrono::steady_clock::now();
    VM_CallByName("hostloop", std::vector<u32>{kHostLoops});
    vm = std::min(vm, Seconds(t0));
    VM_Free();
    native = std::min(native, NativeLoop(kHostLoops));
  }
  const double calls = double(kHostLoops) * kCallsPerLoop;
  std::printf("  vec_add, vec_rotate, vec_mul_matr, mart_mul_matr in a loop: %.1f ns a call, the same maths "
              "natively %.1f ns (ratio %.2f)\n",
              vm / calls * 1e9, native / calls * 1e9, vm / native);
}

}  // namespace

int main(int argc, char** argv) {
  bool only = argc == 3 && std::string(argv[1]) == "--only", host = true;
  if (only) {
    const std::string list = "," + std::string(argv[2]) + ",";
    std::erase_if(Cases(), [&](const Case& c) {
      std::string name = ",";
      name += c.func;
      name += ',';
      return list.find(name) == std::string::npos;
    });
    host = list.find(",host,") != std::string::npos;
  } else if (argc >= 3) {
    return RunPasm("bench_vm", argc - 1, argv + 1, ScriptExternalFunctions(), ScriptExternalVariables());
  }
  TempDir dir;
  std::string error;
  const std::string pasm = ReadSource("programs.pasm"), lua = ReadSource("programs.lua");
  std::vector<u8> image = VmAsm_Build(pasm, &error);
  if (lua.empty() || image.empty() || !Fixture_WriteFile(dir / "bench.pe0", image) ||
      !Fixture_WriteText(dir / "bench.pasm", pasm) || !Fixture_WriteText(dir / "bench.lua", lua)) {
    std::fprintf(stderr, "bench_vm: cannot build the image: %s\n", error.c_str());
    return 1;
  }
  const std::string script = dir / "bench.lua", imagePath = dir / "bench.pe0";
  const std::vector<Case>& cases = Cases();
  struct Peer {
    const char* name;
    std::string cmd;
    PeerTimes t;
    bool ok = true;
  };
  std::vector<Peer> peers;
  if (Have("luajit")) peers.push_back({"luajit -joff", "luajit -joff", {}});
  if (Have("lua5.4")) peers.push_back({"lua5.4", "lua5.4", {}});
  for (Peer& p : peers) p.t = {std::vector<double>(cases.size(), 1e30), std::vector<std::string>(cases.size())};
  std::vector<double> ours(cases.size(), 1e30);
  std::vector<i32> results(cases.size());
  for (int round = 0; round < kRounds; ++round) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const double s = TimeScript(imagePath.c_str(), cases[i], &results[i]);
      if (s < 0) {
        std::fprintf(stderr, "bench_vm: the machine did not start\n");
        return 1;
      }
      ours[i] = std::min(ours[i], s);
    }
    for (Peer& p : peers) p.ok = p.ok && RunLua(p.cmd, script, &p.t);
  }

  std::printf("seconds of each program (best of %d paired runs), and our time over each peer's (below 1: faster)\n",
              kRounds);
  std::printf("  %-26s %8s", "program", "vm");
  for (const Peer& p : peers) std::printf("  %12s  ratio", p.name);
  std::printf("  result\n");
  for (int set = kShapes; set <= kCheck; ++set) {
    std::printf(" %s:\n", kSetNames[set]);
    std::vector<std::vector<double>> ratios(peers.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      if (cases[i].set != set) continue;
      std::printf("  %-26s %8.3f", Label(cases[i]).c_str(), ours[i]);
      bool same = true;
      for (size_t k = 0; k < peers.size(); ++k) {
        if (!peers[k].ok) {
          std::printf("  %12s  %5s", "failed", "-");
          continue;
        }
        const double r = ours[i] / peers[k].t.seconds[i];
        ratios[k].push_back(r);
        std::printf("  %12.3f  %5.2f", peers[k].t.seconds[i], r);
        same = same && peers[k].t.results[i] == std::to_string(results[i]);
      }
      std::printf("  %d%s\n", results[i], same ? "" : "  (a peer answered otherwise)");
    }
    std::printf("  %-26s %8s", "geometric mean", "");
    for (size_t k = 0; k < peers.size(); ++k) std::printf("  %12s  %5.2f", "", GeoMean(ratios[k]));
    std::printf("\n");
  }

  if (host) HostCalls(imagePath.c_str());
  if (peers.empty() || only) return 0;

  // Whole processes, paired: our runner and each peer in turn, best of five.
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 0;
  exe[n] = 0;
  std::string runner = exe;
  runner = runner.substr(0, runner.rfind('/') + 1) + "bench_vm_run";
  if (access(runner.c_str(), X_OK) != 0) runner = exe;
  struct ProcessCase {
    const char* func;
    const char* arg;
    const char* label;
    std::string expect;
    bool engine;  // through this program rather than the lean runner
  };
  std::vector<ProcessCase> pcases = {{"main", "0", "start (all)", "0", true}, {"main", "0", "start-up", "0", false}};
  for (size_t i = 0; i < cases.size(); ++i)
    if (cases[i].set == kClassics) {
      static std::vector<std::string> argText(cases.size());
      for (u32 a : cases[i].args) argText[i] += (argText[i].empty() ? "" : " ") + std::to_string(a);
      pcases.push_back({cases[i].func, argText[i].c_str(), cases[i].func, std::to_string(results[i]), false});
    }
  constexpr int kProcessRounds = 5;
  std::printf("\nwhole process (best of %d paired runs of each: wall time, and processor time of the process;\n"
              "start-up runs an empty function; runner %s):\n",
              kProcessRounds, runner.c_str());
  auto best = [](ProcessTime* b, ProcessTime t) {
    if (t.wall > 0 && t.wall < b->wall) b->wall = t.wall;
    if (t.cpu >= 0 && t.cpu < b->cpu) b->cpu = t.cpu;
  };
  for (const ProcessCase& c : pcases) {
    ProcessTime vmBest{1e30, 1e30};
    std::vector<ProcessTime> peerBest(peers.size(), ProcessTime{1e30, 1e30});
    for (int r = 0; r < kProcessRounds; ++r) {
      best(&vmBest, TimeProcess((c.engine ? std::string(exe) : runner) + " " + (dir / "bench.pasm") + " " + c.func + " " +
                                    c.arg,
                                c.expect));
      // Lua's integers do not wrap at 32 bits: the peer prints the wide sum's
      // low word.
      for (size_t i = 0; i < peers.size(); ++i)
        best(&peerBest[i], TimeProcess(peers[i].cmd + " " + script + " " + c.func + " " + c.arg, c.expect));
    }
    std::printf("  %-11s vm %.3f s (cpu %.3f)", c.label, vmBest.wall, vmBest.cpu);
    for (size_t i = 0; i < peers.size(); ++i)
      std::printf("   %s %.3f s (cpu %.3f) ratio %.2f (cpu %.2f)", peers[i].name, peerBest[i].wall, peerBest[i].cpu,
                  vmBest.wall / peerBest[i].wall, vmBest.cpu / peerBest[i].cpu);
    std::printf("\n");
  }
  return 0;
}
