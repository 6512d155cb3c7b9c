#include "script/vm_exec.h"

#include "platform/debugger.h"
#include "script/vm.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

// The run loop dispatches by computed goto; global CSE would merge the
// handlers' jumps into one, and store vectorising would keep LP and FL in
// vector registers.
#pragma GCC optimize("no-gcse", "no-tree-slp-vectorize")

Vm gVmContext;
Vm* gVmCurrentContext = nullptr;
bool (*gVmQuitPending)() = nullptr;
void (*gVmQuit)() = nullptr;

namespace {

VmServiceFn gDefaultService = nullptr;
bool gBudgetOn = false;
bool gFusionOn = true;
u64 gStepsLeft = 0;

struct OpNameRow {
  int code;
  const char* name;
};
constexpr OpNameRow kOpNames[] = {
    {0, "dbg"},     {1, "mov"},    {2, "add"},    {3, "mul"},    {4, "sub"},    {5, "inc"},    {6, "dec"},
    {7, "movb"},    {8, "rem"},    {9, "div"},    {10, "neg"},   {30, "cmpz"},  {41, "ll"},    {42, "lle"},
    {43, "lg"},     {44, "lge"},   {45, "le"},    {46, "lne"},   {47, "lor"},   {48, "land"},  {49, "lnot"},
    {50, "xor"},    {51, "and"},   {52, "or"},    {53, "not"},   {54, "shl"},   {55, "shr"},   {70, "fadd"},
    {71, "fsub"},   {72, "fmul"},  {73, "fdiv"},  {74, "f2i"},   {75, "i2f"},   {76, "fneg"},  {80, "fll"},
    {81, "flle"},   {82, "flg"},   {83, "flge"},  {84, "fle"},   {85, "flne"},  {100, "call"}, {101, "ret"},
    {102, "enter"}, {103, "hlt"},  {104, "xcall"}, {105, "jmp"}, {106, "jz"},   {107, "jnz"},
};

inline f32 F(u32 w) { return std::bit_cast<f32>(w); }
inline u32 W(f32 f) { return std::bit_cast<u32>(f); }
inline bool Unordered(u32 a, u32 b) { return std::isnan(F(a)) || std::isnan(F(b)); }

inline u32 DivI(u32 d, u32 s) {
  if (d == 0x80000000u && s == 0xFFFFFFFFu) return d;
  return u32(i32(d) / i32(s));
}
inline u32 RemI(u32 d, u32 s) {
  if (s == 0xFFFFFFFFu) return 0;
  return u32(i32(d) % i32(s));
}
inline u32 F2I(u32 s) {
  f32 f = F(s);
  if (!(std::fabs(f) < 0x1p63f)) return 0;  // NaN or out of 64-bit range
  return u32(u64(i64(f)));
}

inline u32 Rd32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Wr32(u8* p, u32 v) { std::memcpy(p, &v, 4); }

// The frame words a fast handler reaches without a check: offsets 0 up to
// kReach - 4 from LP. The fast stream runs only while LP <= memSize - kReach
// (LP < Vm::lpLimit), which every change of LP (enter, ret, the return from
// a host function, the start of a run) tests; there these words, and the
// frame head at LP, lie in script memory. Every other operand is checked
// where it is used, as in the plain instruction.
constexpr u32 kReach = 4096;
inline bool Near(u32 offset) { return offset <= kReach - 4; }

u32 PcOf(const Vm& vm, const VmOp* op) {
  const u32 i = u32(op - vm.ops.data()), n = vm.codeCount + 1;
  return i >= n ? i - n : i;
}

[[noreturn]] [[gnu::noinline]] void FaultAt(Vm& vm, const VmOp* op, u32 LP, u32 FL, VmFaultKind kind, u32 addr) {
  vm.PC = PcOf(vm, op);
  vm.LP = LP;
  vm.FL = FL;
  VM_Fatal(vm, kind, addr);
}

[[gnu::noinline]] u32 SlowLoad(Vm& vm, u32 addr, const VmOp* op, u32 LP, u32 FL) {
  const u8* p = static_cast<const u8*>(Space_Span(addr, 4));
  if (!p) FaultAt(vm, op, LP, FL, VmFaultKind::Read, addr);
  return Rd32(p);
}

[[gnu::noinline]] void SlowStore(Vm& vm, u32 addr, u32 v, u32 len, const VmOp* op, u32 LP, u32 FL) {
  u8* p = static_cast<u8*>(Space_Span(addr, len));
  if (!p || !VM_StoreAllowed(vm, addr, len)) FaultAt(vm, op, LP, FL, VmFaultKind::Write, addr);
  if (len == 4)
    Wr32(p, v);
  else
    *p = u8(v);
}

constexpr u32 kQuitCheckJumps = 4096;

// Asks the program whether it is quitting; when it is, the quit handler ends
// the program from here.
[[gnu::noinline]] u32 PollQuit(Vm& vm, const VmOp* op, u32 LP, u32 FL) {
  if (gVmQuitPending && gVmQuit && gVmQuitPending()) {
    vm.PC = PcOf(vm, op);
    vm.LP = LP;
    vm.FL = FL;
    gVmQuit();
  }
  return kQuitCheckJumps;
}

inline u32 OpA(u8 m, u32 w, u32 LP) { return ((m & kModeWord) ? w : 0) + ((m & kModeLP) ? LP : 0); }

u32 Exec_Service(Vm& vm, i32 cls, i32 op, u32 value) { return vm.service ? vm.service(vm, cls, op, value) : 0; }

// The host function bound to import t; an unbound one is the fatal fault
// (the registers are stored first).
[[gnu::noinline]] VmHostFn HostOf(Vm& vm, u32 t) {
  if (t >= vm.bound.size() || !vm.bound[t]) VM_Fatal(vm, VmFaultKind::Unbound, t);
  return vm.bound[t];
}

#define VM_RMW_OPS(X)                                                                                     \
  X(ADD, kOpAdd, d + s)                                                                                   \
  X(SUB, kOpSub, d - s)                                                                                   \
  X(MUL, kOpMul, d * s)                                                                                   \
  X(AND, kOpAnd, d & s)                                                                                   \
  X(OR, kOpOr, d | s)                                                                                     \
  X(XOR, kOpXor, d ^ s)                                                                                   \
  X(SHL, kOpShl, d << (s & 31))                                                                           \
  X(SHR, kOpShr, u32(i32(d) >> (s & 31)))                                                                 \
  X(LL, kOpLl, u32(i32(d) < i32(s)))                                                                      \
  X(LLE, kOpLle, u32(i32(d) <= i32(s)))                                                                   \
  X(LG, kOpLg, u32(i32(d) > i32(s)))                                                                      \
  X(LGE, kOpLge, u32(i32(d) >= i32(s)))                                                                   \
  X(LE, kOpLe, u32(d == s))                                                                               \
  X(LNE, kOpLne, u32(d != s))                                                                             \
  X(DIV, kOpDiv, (s ? DivI(d, s) : (FaultAt(vm, op, LP, FL, VmFaultKind::DivideByZero, 0), 0u)))           \
  X(REM, kOpRem, (s ? RemI(d, s) : (FaultAt(vm, op, LP, FL, VmFaultKind::DivideByZero, 0), 0u)))           \
  X(FADD, kOpFadd, W(F(d) + F(s)))                                                                        \
  X(FSUB, kOpFsub, W(F(d) - F(s)))                                                                        \
  X(FMUL, kOpFmul, W(F(d) * F(s)))                                                                        \
  X(FDIV, kOpFdiv, W(F(d) / F(s)))                                                                        \
  X(FLL, kOpFll, (Unordered(d, s) || F(d) < F(s)) ? 0x3F800000u : 0u)                                    \
  X(FLLE, kOpFlle, u32(Unordered(d, s) || F(d) <= F(s)))                                                  \
  X(FLG, kOpFlg, u32(!Unordered(d, s) && F(d) > F(s)))                                                    \
  X(FLGE, kOpFlge, u32(!Unordered(d, s) && F(d) >= F(s)))                                                 \
  X(FLE, kOpFle, u32(Unordered(d, s) || F(d) == F(s)))                                                    \
  X(FLNE, kOpFlne, u32(!Unordered(d, s) && F(d) != F(s)))

#define VM_UNARY_OPS(X)          \
  X(MOV, kOpMov, s)              \
  X(NEG, kOpNeg, 0u - s)         \
  X(NOT, kOpNot, ~s)             \
  X(LNOT, kOpLnot, u32(s == 0))  \
  X(F2I, kOpF2i, F2I(s))         \
  X(I2F, kOpI2f, W(f32(i32(s)))) \
  X(FNEG, kOpFneg, W(F(s) * -1.0f))

enum {
#define X(name, code, expr) kRmw##name,
  VM_RMW_OPS(X)
#undef X
      kRmwCount
};
enum {
#define X(name, code, expr) kUn##name,
  VM_UNARY_OPS(X)
#undef X
      kUnCount
};
constexpr int kMaxOps = 32;
static_assert(kRmwCount <= kMaxOps && kUnCount <= kMaxOps);

// The compares, which compare shapes fuse: per compare, which of the outcomes
// less, equal, greater and unordered (a NaN, floats only) make it true, and
// whether its true value is 1.0f rather than 1.
struct CompareRow {
  int rmw;
  bool isFloat;
  u8 trueWhen;  // bit 0 less, 1 equal, 2 greater, 3 unordered
  bool one;     // true value 0x3F800000
};
constexpr CompareRow kCompares[] = {
    {kRmwLL, false, 0b0001, false},  {kRmwLLE, false, 0b0011, false}, {kRmwLG, false, 0b0100, false},
    {kRmwLGE, false, 0b0110, false}, {kRmwLE, false, 0b0010, false},  {kRmwLNE, false, 0b0101, false},
    {kRmwFLL, true, 0b1001, true},   {kRmwFLLE, true, 0b1011, false}, {kRmwFLG, true, 0b0100, false},
    {kRmwFLGE, true, 0b0110, false}, {kRmwFLE, true, 0b1010, false},  {kRmwFLNE, true, 0b0101, false},
};
const CompareRow* CompareOf(int rmw) {
  for (const CompareRow& r : kCompares)
    if (r.rmw == rmw) return &r;
  return nullptr;
}
// A compare and the branch after it as one byte (VmOp::bits): bits 0-3 the
// outcomes that make it true, bit 4 set when the branch is taken on true
// (jnz), bit 5 set when the true value is 1.0f.
constexpr u8 kBitsJnz = 0x10, kBitsOne = 0x20;
u8 CompareBits(const CompareRow& c, bool jnz) { return u8(c.trueWhen | (jnz ? kBitsJnz : 0) | (c.one ? kBitsOne : 0)); }

// Operations that chain on one word (an expression evaluated in place):
// op1 [t], s; op2 [t], s2 runs as one handler when both are of one list.
#define VM_CHAIN_INT(X, A) X(A, ADD) X(A, SUB) X(A, MUL) X(A, SHL) X(A, AND) X(A, OR)
#define VM_CHAIN_INT2(X, A) X(A, ADD) X(A, SUB) X(A, MUL) X(A, SHL) X(A, AND) X(A, OR)
#define VM_CHAIN_F32(X, A) X(A, FADD) X(A, FSUB) X(A, FMUL)
#define VM_CHAIN_F322(X, A) X(A, FADD) X(A, FSUB) X(A, FMUL)
constexpr int kChainOps[] = {kRmwADD, kRmwSUB, kRmwMUL, kRmwSHL, kRmwAND, kRmwOR, kRmwFADD, kRmwFSUB, kRmwFMUL};
constexpr int kChainCount = int(std::size(kChainOps)), kChainInts = 6;
// The op's place in kChainOps, or -1.
int ChainIndex(int rmw) {
  for (int i = 0; i < kChainCount; ++i)
    if (kChainOps[i] == rmw) return i;
  return -1;
}
template <int Op>
inline u32 ChainOp(u32 d, u32 s) {
  if constexpr (Op == kRmwADD) return d + s;
  else if constexpr (Op == kRmwSUB) return d - s;
  else if constexpr (Op == kRmwMUL) return d * s;
  else if constexpr (Op == kRmwSHL) return d << (s & 31);
  else if constexpr (Op == kRmwAND) return d & s;
  else if constexpr (Op == kRmwOR) return d | s;
  else if constexpr (Op == kRmwFADD) return W(F(d) + F(s));
  else if constexpr (Op == kRmwFSUB) return W(F(d) - F(s));
  else return W(F(d) * F(s));
}

// The argument records of a call sequence (VmOp::c a byte offset: no
// multiply when the handler finds them).
inline const VmArgStore* ArgsAt(const VmArgStore* base, u32 offset) {
  return reinterpret_cast<const VmArgStore*>(reinterpret_cast<const u8*>(base) + offset);
}

// The longest argument list a fused call sequence stores.
constexpr int kMaxSeqArgs = 6;

struct OpClass {
  enum Kind { None, Rmw, Unary } kind;
  int index;
};

OpClass ClassOf(int opcode) {
  switch (opcode) {
#define X(name, code, expr) \
  case code: return {OpClass::Rmw, kRmw##name};
    VM_RMW_OPS(X)
#undef X
#define X(name, code, expr) \
  case code: return {OpClass::Unary, kUn##name};
    VM_UNARY_OPS(X)
#undef X
    case kOpInc: return {OpClass::Rmw, kRmwADD};
    case kOpDec: return {OpClass::Rmw, kRmwSUB};
    default: return {OpClass::None, 0};
  }
}

// Operand shapes with handlers of their own. Destination: a near frame word
// (L), absolute (A), indirect through a near frame word (I). Source: constant
// (K), a near frame word (L), any other frame word (N: checked), absolute
// (A), indirect through a near frame word (I). A variant is destination * 5
// + source; every other mode takes the generic handler (G), which resolves
// the modes as they stand and checks every access.
enum DstShape { kDL, kDA, kDI, kDG };
enum SrcShape { kSK, kSL, kSN, kSA, kSI, kSG };
constexpr int kSrcShapes = 6;
constexpr int kGG = 15, kVariants = 16;
inline int VariantOf(DstShape d, SrcShape s) { return d == kDG || s == kSG ? kGG : d * 5 + s; }

DstShape DstShapeOf(u8 m, u32 w, u32 GP) {
  switch (m & (kModeWord | kModeLP | kModeIndirect)) {
    case kModeWord | kModeLP: return Near(w - GP) ? kDL : kDG;
    case kModeWord: return kDA;
    case kModeWord | kModeLP | kModeIndirect: return Near(w - GP) ? kDI : kDG;
    default: return kDG;
  }
}
SrcShape SrcShapeOf(u8 m, u32 w, u32 GP) {
  const u8 base = m & (kModeWord | kModeLP);
  if (m & kModeLoad) return base == (kModeWord | kModeLP) ? (Near(w - GP) ? kSL : kSN) : base == kModeWord ? kSA : kSG;
  if (m & kModeIndirect) return base == (kModeWord | kModeLP) && Near(w - GP) ? kSI : kSG;
  return (m & kModeLP) ? kSG : kSK;  // a frame address is computed as it stands
}

// Handler labels, filled by VM_Run on its first call (computed goto).
struct Labels {
  const void* rmw[kMaxOps][kVariants];
  const void* un[kMaxOps][kVariants];
  const void* movb[kVariants];
  const void *lor, *land;
  const void* cmpz[kSrcShapes];
  const void *jmpK, *jzK, *jnzK, *jmpG, *jzG, *jnzG;
  const void *enterK, *enterG, *enterC, *ret, *retC, *hlt, *xcall, *xcallK, *dbg, *undef, *pcEnd, *budget;
  // Superinstructions of the fast stream, for the shapes compiled code is
  // made of. t is a near frame word throughout; br 0 is jz, 1 jnz.
  //   cmpz x; jz/jnz T                              czBr[x - kSL][br]   x L, N, A, I
  //   op [t], s; cmpz [t]; jz/jnz T                 opBr[op][s][br]     s K, L
  //   mov [t], x; c [t], y; cmpz [t]; jz/jnz T      cmpBr[float][x][y]  x L, N, A, I; y K, L, A, I
  //     (c any compare; the compare and the branch in VmOp::bits)
  //                                                 cmpBrI[c][y][br]    c an integer compare, x L; y K, L
  //   mov [t], [u]; op [t], s; cmpz [t]; jz/jnz T   movOpBr[op][s][br]  s K, L
  //   mov [t], x; op [t], s                         movOp[op][x][s]     x L, N; s K, L
  //   op [t], s; jmp/call T                         opJmp, unJmp[op][s] s K, L, N
  //   mov [t], x; ret                               movRet[x]           x K, L, N, A, I
  //   mov [t], x; mov [u], y                        movMov[x][y]        x, y K, L, N
  //   enter K, R; mov [t], x                        enterMov[x]         x K, L, N, A
  //   xcall N; ret                                  xcallRet, xcallRetK (a constant import)
  //   op1 [t], s1; op2 [t], s2                      chain[op1][s1][op2][s2] (kChainOps; s K, L)
  //   mov [t], x; op1 [t], s1; op2 [t], s2          movChain[x][op1][s1][op2][s2] (x L, N)
  //   [mov [x], [y];] enter K, R; <n argument stores>; call T
  //                                                 callSeq[pre][n], callSeqK (every store a constant)
  //   [mov [x], [y];] enter K, R; <n argument stores>; xcall N; ret
  //                                                 hostSeq[pre][n], hostSeqK
  //     (each store a mov [t], s of a constant, a frame word or a frame
  //     address, maybe followed by add, sub, and, or or xor of a constant:
  //     VmArgStore)
  const void* czBr[4][2];
  const void* opBr[kMaxOps][2][2];
  const void* cmpBr[2][4][4];
  const void* cmpBrI[6][2][2];
  const void* movOpBr[kMaxOps][2][2];
  const void* movOp[kMaxOps][2][2];
  const void* opJmp[kMaxOps][3];
  const void* unJmp[kMaxOps][3];
  const void* movRet[5];
  const void* movMov[3][3];
  const void* enterMov[4];
  const void *xcallRet, *xcallRetK;
  const void* chain[kChainCount][2][kChainCount][2];
  const void* movChain[2][kChainCount][2][kChainCount][2];
  const void* callSeq[2][kMaxSeqArgs + 1];
  const void* hostSeq[2][kMaxSeqArgs + 1];
  const void* callSeqK[2][kMaxSeqArgs + 1];
  const void* hostSeqK[2][kMaxSeqArgs + 1];
  const void* callSeqC[2][kMaxSeqArgs + 1];
  const void* hostSeqC[2][kMaxSeqArgs + 1];
  //   [mov [x], [y];] enter K, R; <n stores of argument words 1..n>; xcall N; ret
  //     where import N has a span form of n blocks (VmSpanCall)
  //                                                 hostSpan[fixed][pre][n - 1]
  const void* hostSpan[2][2][3];
};

bool ConstTarget(u8 m, u32 w, u32 count) { return !(m & kModeLP) && ((m & kModeWord) ? w : 0) < count; }

// What decoding learnt of one instruction, for finding the fused shapes.
struct OpInfo {
  int opcode = -1;
  OpClass cls{OpClass::None, 0};
  DstShape d = kDG;
  SrcShape s = kSG;
};

// One op of the fast stream. Operands of the shaped handlers hold offsets
// into script memory (word - GP), constants their value.
void DecodeFast(const Vm& vm, const Labels& L, const VmInstruction& in, u32 pc, VmOp* out, OpInfo* info) {
  const u8 m1 = in.mode1 & ~kModeData, m2 = in.mode2 & ~kModeData;
  const u32 a = in.op1, b = in.op2, count = vm.codeCount, GP = vm.GP;
  *out = VmOp{L.undef, {nullptr}, a, b, m1, m2, 0, 0};
  info->opcode = in.opcode;
  auto shaped = [&](const void* const* table) {
    info->d = DstShapeOf(m1, a, GP);
    info->s = SrcShapeOf(m2, b, GP);
    const int v = VariantOf(info->d, info->s);
    out->go = table[v];
    if (v != kGG) {
      out->a = a - GP;
      out->b = info->s == kSK ? ((m2 & kModeWord) ? b : 0) : b - GP;
    }
  };
  const OpClass c = info->cls = ClassOf(in.opcode);
  if (c.kind != OpClass::None) return shaped(c.kind == OpClass::Rmw ? L.rmw[c.index] : L.un[c.index]);
  switch (in.opcode) {
    case kOpDbg: out->go = L.dbg; return;
    case kOpMovb: return shaped(L.movb);
    case kOpLor: out->go = L.lor; return;
    case kOpLand: out->go = L.land; return;
    case kOpCmpz:
      info->s = SrcShapeOf(m1, a, GP);
      out->go = L.cmpz[info->s];
      out->m2 = m1;
      out->b = info->s == kSK ? ((m1 & kModeWord) ? a : 0) : info->s == kSG ? a : a - GP;
      return;
    case kOpCall:
    case kOpJmp:
    case kOpJz:
    case kOpJnz: {
      const bool k = ConstTarget(m1, a, count);
      if (k) out->a = (m1 & kModeWord) ? a : 0;
      if (in.opcode == kOpJz)
        out->go = k ? L.jzK : L.jzG;
      else if (in.opcode == kOpJnz)
        out->go = k ? L.jnzK : L.jnzG;
      else
        out->go = k ? L.jmpK : L.jmpG;
      return;
    }
    case kOpEnter:
      if (!(m1 & kModeLP) && !(m2 & kModeLP)) {
        out->go = L.enterK;
        out->a = (m1 & kModeWord) ? a : 0;
        out->b = pc + ((m2 & kModeWord) ? b : 0);  // the return PC, known now
      } else {
        out->go = L.enterG;
      }
      return;
    case kOpRet: out->go = L.ret; return;
    case kOpHlt: out->go = L.hlt; return;
    case kOpXcall:
      out->go = L.xcall;
      if (!(m1 & kModeLP)) {
        // A constant import: its host function, bound before decoding.
        out->go = L.xcallK;
        out->b = pc;
        out->c = (m1 & kModeWord) ? a : 0;
        out->host = out->c < vm.bound.size() ? vm.bound[out->c] : nullptr;
      }
      return;
    default: return;  // undefined opcode (also any outside 0..254)
  }
}

// One op of the checked stream: the generic handler of its instruction.
void DecodeChecked(const Labels& L, const VmInstruction& in, const VmOp& fast, VmOp* out) {
  const u8 m1 = in.mode1 & ~kModeData, m2 = in.mode2 & ~kModeData;
  *out = VmOp{fast.go, {nullptr}, in.op1, in.op2, m1, m2, 0, 0};
  const OpClass c = ClassOf(in.opcode);
  if (c.kind != OpClass::None) {
    out->go = c.kind == OpClass::Rmw ? L.rmw[c.index][kGG] : L.un[c.index][kGG];
    return;
  }
  switch (in.opcode) {
    case kOpMovb: out->go = L.movb[kGG]; return;
    case kOpCmpz:
      out->go = L.cmpz[kSG];
      out->b = in.op1;
      out->m2 = m1;
      return;
    case kOpCall:
    case kOpJmp:
    case kOpJz:
    case kOpJnz: out->a = fast.a; return;  // the same handler: no memory
    case kOpEnter: out->go = L.enterC; return;
    case kOpRet: out->go = L.retC; return;
    case kOpXcall: out->go = L.xcall; return;
    default: return;
  }
}

// The host call sequence from the enter at e, whose n argument stores from
// first and xcall at x are fused, as a call of the import's span form: when
// the stores are of argument words 1..n, one each, none reading a word
// another writes (so they may run in the order of their words), put in that
// order and recorded in vm.spanCalls. *fixed: every store is a constant or a
// frame address whose block is known to lie in script memory.
bool SpanCall(Vm& vm, const VmOp* ops, u32 e, u32 x, u32 first, u32 n, bool* fixed) {
  const u32 imp = ops[x].c;
  const VmSpanForm* form = ops[x].host && imp < vm.boundSpans.size() ? vm.boundSpans[imp] : nullptr;
  if (!form || form->count != n || n < 1 || n > 3) return false;
  VmArgStore g[3];
  std::copy_n(vm.argStores.begin() + first, n, g);
  for (u32 k = 1; k < n; ++k)
    for (u32 j = k; j > 0 && g[j].dst < g[j - 1].dst; --j) std::swap(g[j], g[j - 1]);
  const u64 size = ops[e].a;
  for (u32 k = 0; k < n; ++k) {
    if (g[k].dst != 16 + 4 * k) return false;
    for (u32 j = 0; j < n && g[k].andMask; ++j)
      if (u64(g[k].src) < size + g[j].dst + 4 && size + g[j].dst < u64(g[k].src) + 4) return false;
  }
  VmSpanCall c{form->fn, first, {}, {}, {}};
  *fixed = true;
  for (u32 k = 0; k < n; ++k) {
    c.len[k] = form->len[k];
    c.off[k] = g[k].add - vm.GP;
    // A frame address reads the caller's LP (word 1 of the new frame's head)
    // and adds; its block lies in script memory when it lies in the window.
    const bool konst = g[k].andMask == 0 && g[k].xorMask == 0;
    const bool addr = g[k].src == size + 4 && g[k].andMask == ~0u && g[k].xorMask == 0;
    c.lpMask[k] = addr ? ~0u : 0;
    *fixed = *fixed && ((konst && u64(c.off[k]) + c.len[k] <= vm.memSize) || (addr && u64(c.off[k]) + c.len[k] <= kReach));
  }
  std::copy_n(g, n, vm.argStores.begin() + first);
  vm.spanCalls.push_back(c);
  return true;
}

// Replaces the handler of the first op of each shape that compiled code is
// made of (see Labels) with one doing the whole shape. The ops after it keep
// their own handlers, so a jump into the middle of a shape still works.
void Fuse(Vm& vm, const Labels& L, VmOp* ops, const std::vector<OpInfo>& info) {
  const u32 count = vm.codeCount;
  vm.argStores.clear();
  vm.spanCalls.clear();
  auto is = [&](u32 pc, int opcode) { return pc < count && info[pc].opcode == opcode; };
  // A local move or operation at pc: t a near frame word, source shape in s.
  auto local = [&](u32 pc, OpClass::Kind kind) { return pc < count && info[pc].cls.kind == kind && info[pc].d == kDL; };
  auto isMov = [&](u32 pc) { return local(pc, OpClass::Unary) && info[pc].cls.index == kUnMOV; };
  auto srcIn = [&](u32 pc, std::initializer_list<SrcShape> set) {
    return std::find(set.begin(), set.end(), info[pc].s) != set.end();
  };
  auto cmpzOf = [&](u32 pc, u32 t) { return is(pc, kOpCmpz) && info[pc].s == kSL && ops[pc].b == t; };
  // The branch at pc: 0 jz, 1 jnz with a constant target; -1 otherwise.
  auto branchAt = [&](u32 pc) {
    if (pc >= count) return -1;
    return ops[pc].go == L.jzK ? 0 : ops[pc].go == L.jnzK ? 1 : -1;
  };
  auto jumpAt = [&](u32 pc) { return pc < count && ops[pc].go == L.jmpK; };  // jmp or call
  // A move of a frame address (lp+n) into a near frame word.
  auto isAddrMov = [&](u32 pc) {
    return local(pc, OpClass::Unary) && info[pc].cls.index == kUnMOV && info[pc].s == kSG &&
           ops[pc].m2 == (kModeWord | kModeLP);
  };
  // A call sequence from the enter at e: its argument stores, then a call or
  // an xcall and ret. Fuses the enter and answers the handler of the
  // sequence with a move before it (pre), or null when the instructions are
  // not the shape.
  auto callSequence = [&](u32 e, int pre) -> const void* {
    if (ops[e].go != L.enterK) return nullptr;
    const u32 size = ops[e].a, first = u32(vm.argStores.size());
    u32 i = e + 1;
    int n = 0;
    for (; n < kMaxSeqArgs && ((isMov(i) && srcIn(i, {kSK, kSL, kSN})) || isAddrMov(i)); ++n) {
      // The generic handler's operands are not rebased.
      const bool viaLP = info[i].s == kSG;
      VmArgStore g{viaLP ? ops[i].a - vm.GP : ops[i].a, 0, 0, 0, 0};
      // A store into the new frame's head is left to the plain handlers.
      if (g.dst < 12) break;
      if (info[i].s == kSK) {
        g.add = ops[i].b;
      } else if (viaLP) {
        // lp+n from the new LP: the caller's LP, at word 1 of the new head,
        // + n + size.
        g.src = size + 4;
        if (!Near(g.src)) break;
        g.andMask = ~0u;
        g.add = ops[i].b + size;
      } else {
        // Read relative to the caller's LP, which lies in the window.
        g.src = ops[i].b + size;
        if (!Near(g.src)) break;
        g.andMask = ~0u;
      }
      ++i;
      if (local(i, OpClass::Rmw) && ops[i].a == g.dst && info[i].s == kSK) {
        const u32 k = ops[i].b;
        const bool konst = info[i - 1].s == kSK;
        switch (viaLP && info[i].cls.index != kRmwADD && info[i].cls.index != kRmwSUB ? -1 : info[i].cls.index) {
          case kRmwADD: g.add += k, ++i; break;
          case kRmwSUB: g.add -= k, ++i; break;
          case kRmwAND: konst ? g.add &= k : g.andMask = k, ++i; break;
          case kRmwOR: konst ? (g.add |= k) : (g.andMask = ~k, g.add = k), ++i; break;
          case kRmwXOR: konst ? g.add ^= k : g.xorMask = k, ++i; break;
          default: break;
        }
      }
      vm.argStores.push_back(g);
    }
    const bool call = is(i, kOpCall) && ops[i].go == L.jmpK;
    const bool host = is(i, kOpXcall) && !(ops[i].m1 & kModeLP) && is(i + 1, kOpRet);
    if (!call && !host) {
      vm.argStores.resize(first);
      return nullptr;
    }
    // A call goes straight to its target (the call op is bits further on);
    // an xcall holds its import and host function (DecodeFast).
    ops[e].c = first * u32(sizeof(VmArgStore));
    ops[e].to = call ? ops[i].to : &ops[i];
    ops[e].bits = u8(i - e);
    // Every store a constant (host calls on script data), or every store a
    // frame word plus a constant (arguments passed on or counted down).
    bool konst = true, copy = true;
    for (size_t k = first; k < vm.argStores.size(); ++k) {
      const VmArgStore& g = vm.argStores[k];
      konst = konst && g.andMask == 0 && g.xorMask == 0;
      copy = copy && g.andMask == ~0u && g.xorMask == 0;
    }
    if (konst || copy)
      for (int k = 0; k < n; ++k) {
        const VmArgStore& g = vm.argStores[first + k];
        ops[e + 1 + k].arg = {g.dst, g.src};
        ops[e + 1 + k].c = g.add;
      }
    const auto& table = call ? (konst ? L.callSeqK : copy ? L.callSeqC : L.callSeq)
                             : (konst ? L.hostSeqK : copy ? L.hostSeqC : L.hostSeq);
    ops[e].go = table[0][n];
    if (bool fixed = false; !call && SpanCall(vm, ops, e, i, first, u32(n), &fixed)) {
      // The enter's c names the span call, which names the stores.
      ops[e].c = u32(vm.spanCalls.size() - 1);
      ops[e].go = L.hostSpan[fixed][0][n - 1];
      return L.hostSpan[fixed][pre][n - 1];
    }
    return table[pre][n];
  };
  for (u32 pc = 0; pc < count; ++pc) {
    VmOp& o = ops[pc];
    const OpInfo& A = info[pc];
    int br = -1;
    if (A.opcode == kOpCmpz) {
      if (A.s != kSK && A.s != kSG && (br = branchAt(pc + 1)) >= 0) {
        o.go = L.czBr[A.s - kSL][br];
      }
      continue;
    }
    if (A.opcode == kOpXcall) {
      if (is(pc + 1, kOpRet)) o.go = o.go == L.xcallK ? L.xcallRetK : L.xcallRet;
      continue;
    }
    if (A.opcode == kOpEnter) {
      if (!callSequence(pc, 0) && o.go == L.enterK && isMov(pc + 1) && srcIn(pc + 1, {kSK, kSL, kSN, kSA}))
        o.go = L.enterMov[info[pc + 1].s];
      continue;
    }
    const bool rmw = local(pc, OpClass::Rmw), mov = isMov(pc);
    if (!rmw && !local(pc, OpClass::Unary)) continue;
    const u32 t = o.a;
    const u32 n = pc + 1;  // the next op
    if (mov && A.s == kSL && is(n, kOpEnter)) {
      // The move before a call sequence (a result of the call before it).
      if (const void* seq = callSequence(n, 1)) {
        o.go = seq;
        continue;
      }
    }
    if (mov) {
      const bool nextOnT = local(n, OpClass::Rmw) && ops[n].a == t;
      const CompareRow* cmp = nextOnT ? CompareOf(info[n].cls.index) : nullptr;
      if (cmp && srcIn(pc, {kSL, kSN, kSA, kSI}) && srcIn(n, {kSK, kSL, kSA, kSI}) && cmpzOf(n + 1, t) &&
          (br = branchAt(n + 2)) >= 0) {
        const int y = info[n].s == kSK ? 0 : info[n].s == kSL ? 1 : info[n].s == kSA ? 2 : 3;
        // The one-compare handlers store only the compare's value: its source
        // must not be t.
        const bool own = !cmp->isFloat && A.s == kSL && (y == 0 || (y == 1 && ops[n].b != t));
        o.go = own ? L.cmpBrI[cmp - kCompares][y][br]
                                                   : L.cmpBr[cmp->isFloat][A.s - kSL][y];
        o.bits = CompareBits(*cmp, br == 1);
        continue;
      }
      if (nextOnT && !cmp && A.s == kSL && srcIn(n, {kSK, kSL}) && cmpzOf(n + 1, t) && (br = branchAt(n + 2)) >= 0) {
        o.go = L.movOpBr[info[n].cls.index][info[n].s - kSK][br];
        continue;
      }
      if (nextOnT && srcIn(pc, {kSL, kSN}) && srcIn(n, {kSK, kSL})) {
        const int x = ChainIndex(info[n].cls.index);
        const int y = local(n + 1, OpClass::Rmw) && ops[n + 1].a == t && srcIn(n + 1, {kSK, kSL})
                          ? ChainIndex(info[n + 1].cls.index)
                          : -1;
        if (x >= 0 && y >= 0 && (x < kChainInts) == (y < kChainInts)) {
          o.go = L.movChain[A.s - kSL][x][info[n].s - kSK][y][info[n + 1].s - kSK];
          continue;
        }
        o.go = L.movOp[info[n].cls.index][A.s - kSL][info[n].s - kSK];
        continue;
      }
      if (is(n, kOpRet) && A.s != kSG) {
        o.go = L.movRet[A.s];
        continue;
      }
      if (isMov(n) && srcIn(pc, {kSK, kSL, kSN}) && srcIn(n, {kSK, kSL, kSN})) {
        o.go = L.movMov[A.s][info[n].s];
        continue;
      }
    }
    if (rmw && srcIn(pc, {kSK, kSL}) && cmpzOf(n, t) && (br = branchAt(n + 1)) >= 0) {
      o.go = L.opBr[A.cls.index][A.s][br];
      continue;
    }
    if (const int x = rmw ? ChainIndex(A.cls.index) : -1; x >= 0 && srcIn(pc, {kSK, kSL}) && local(n, OpClass::Rmw) &&
        ops[n].a == t && srcIn(n, {kSK, kSL})) {
      const int y = ChainIndex(info[n].cls.index);
      if (y >= 0 && (x < kChainInts) == (y < kChainInts)) {
        o.go = L.chain[x][A.s][y][info[n].s];
        continue;
      }
    }
    if (srcIn(pc, {kSK, kSL, kSN}) && jumpAt(n)) o.go = (rmw ? L.opJmp : L.unJmp)[A.cls.index][A.s];
  }
}

void Decode(Vm& vm, const Labels& L) {
  const VmCodeHeader* h = vm.image.code.get();
  const VmInstruction* ins = h ? h->first.at(0) : nullptr;
  const u32 count = ins ? vm.codeCount : 0;
  vm.ops.assign(2 * size_t(vm.codeCount + 1), VmOp{L.pcEnd, {nullptr}, 0, 0, 0, 0, 0, 0});
  VmOp* const fast = vm.ops.data();
  VmOp* const checked = fast + vm.codeCount + 1;
  std::vector<OpInfo> info(count);
  for (u32 pc = 0; pc < count; ++pc) {
    DecodeFast(vm, L, ins[pc], pc, &fast[pc], &info[pc]);
    DecodeChecked(L, ins[pc], fast[pc], &checked[pc]);
  }
  for (u32 pc = 0; pc < count; ++pc) {
    const void* go = fast[pc].go;
    if (go == L.jmpK || go == L.jzK || go == L.jnzK) fast[pc].to = fast + fast[pc].a, checked[pc].to = checked + fast[pc].a;
  }
  // A step budget counts every instruction: nothing is fused then, and
  // everything runs in the checked stream.
  if (!gBudgetOn && gFusionOn) Fuse(vm, L, fast, info);
  vm.lpLimit = !gBudgetOn && vm.memSize >= kReach + 16 ? vm.memSize - kReach + 1 : 0;
  vm.decodedOps = vm.ops.data();
  vm.budgetGo.clear();
  if (gBudgetOn) {
    // Every checked op first passes the counting handler, which goes on to
    // its own.
    vm.budgetGo.resize(vm.codeCount + 1);
    for (u32 i = 0; i <= vm.codeCount; ++i) {
      vm.budgetGo[i] = checked[i].go;
      checked[i].go = L.budget;
    }
  }
  vm.decoded = true;
}

}  // namespace

const char* VM_OpName(int opcode) {
  for (const OpNameRow& r : kOpNames)
    if (r.code == opcode) return r.name;
  return nullptr;
}

int VM_OpByName(const char* name) {
  for (const OpNameRow& r : kOpNames)
    if (std::strcmp(r.name, name) == 0) return r.code;
  return -1;
}

bool VM_StoreAllowed(const Vm&, u32 addr, u32 len) { return Space_ScriptWritable(addr, len); }

u32 VM_LoadOutside(Vm& vm, u32 addr) {
  const u8* p = static_cast<const u8*>(Space_Span(addr, 4));
  if (!p) VM_Fatal(vm, VmFaultKind::Read, addr);
  return Rd32(p);
}

void VM_StoreOutside(Vm& vm, u32 addr, u32 value) {
  u8* p = static_cast<u8*>(Space_Span(addr, 4));
  if (!p || !VM_StoreAllowed(vm, addr, 4)) VM_Fatal(vm, VmFaultKind::Write, addr);
  Wr32(p, value);
}

void VM_Run(Vm& vm) {
  static Labels L;
  static bool labelsReady = false;
  if (!labelsReady) {
#define LABELS(table, pre, name)                                                                      \
  table[0] = &&pre##name##_LK, table[1] = &&pre##name##_LL, table[2] = &&pre##name##_LN,                 \
  table[3] = &&pre##name##_LA, table[4] = &&pre##name##_LI, table[5] = &&pre##name##_AK,                 \
  table[6] = &&pre##name##_AL, table[7] = &&pre##name##_AN, table[8] = &&pre##name##_AA,                 \
  table[9] = &&pre##name##_AI, table[10] = &&pre##name##_IK, table[11] = &&pre##name##_IL,               \
  table[12] = &&pre##name##_IN, table[13] = &&pre##name##_IA, table[14] = &&pre##name##_II,              \
  table[kGG] = &&pre##name##_GG;
#define X(name, code, expr)                                                                          \
  LABELS(L.rmw[kRmw##name], rmw_, name)                                                              \
  L.opBr[kRmw##name][0][0] = &&ob_##name##_K_jz, L.opBr[kRmw##name][0][1] = &&ob_##name##_K_jnz,        \
  L.opBr[kRmw##name][1][0] = &&ob_##name##_L_jz, L.opBr[kRmw##name][1][1] = &&ob_##name##_L_jnz,        \
  L.movOpBr[kRmw##name][0][0] = &&mb_##name##_K_jz, L.movOpBr[kRmw##name][0][1] = &&mb_##name##_K_jnz,  \
  L.movOpBr[kRmw##name][1][0] = &&mb_##name##_L_jz, L.movOpBr[kRmw##name][1][1] = &&mb_##name##_L_jnz,  \
  L.movOp[kRmw##name][0][0] = &&mo_##name##_L_K, L.movOp[kRmw##name][0][1] = &&mo_##name##_L_L,         \
  L.movOp[kRmw##name][1][0] = &&mo_##name##_N_K, L.movOp[kRmw##name][1][1] = &&mo_##name##_N_L,         \
  L.opJmp[kRmw##name][0] = &&oj_##name##_K, L.opJmp[kRmw##name][1] = &&oj_##name##_L,                    \
  L.opJmp[kRmw##name][2] = &&oj_##name##_N;
    VM_RMW_OPS(X)
#undef X
#define X(name, code, expr)                                                                 \
  LABELS(L.un[kUn##name], un_, name)                                                        \
  L.unJmp[kUn##name][0] = &&uj_##name##_K, L.unJmp[kUn##name][1] = &&uj_##name##_L,           \
  L.unJmp[kUn##name][2] = &&uj_##name##_N;
    VM_UNARY_OPS(X)
#undef X
    LABELS(L.movb, mvb_, MOVB)
#undef LABELS
    L.lor = &&op_lor, L.land = &&op_land;
    L.cmpz[kSK] = &&op_cmpz_K, L.cmpz[kSL] = &&op_cmpz_L, L.cmpz[kSN] = &&op_cmpz_N, L.cmpz[kSA] = &&op_cmpz_A;
    L.cmpz[kSI] = &&op_cmpz_I, L.cmpz[kSG] = &&op_cmpz_G;
    L.czBr[0][0] = &&cz_L_jz, L.czBr[0][1] = &&cz_L_jnz, L.czBr[1][0] = &&cz_N_jz, L.czBr[1][1] = &&cz_N_jnz;
    L.czBr[2][0] = &&cz_A_jz, L.czBr[2][1] = &&cz_A_jnz, L.czBr[3][0] = &&cz_I_jz, L.czBr[3][1] = &&cz_I_jnz;
    L.jmpK = &&op_jmp_K, L.jzK = &&op_jz_K, L.jnzK = &&op_jnz_K;
    L.jmpG = &&op_jmp_G, L.jzG = &&op_jz_G, L.jnzG = &&op_jnz_G;
    L.enterK = &&op_enter_K, L.enterG = &&op_enter_G, L.enterC = &&op_enter_C;
    L.ret = &&op_ret, L.retC = &&op_ret_C, L.hlt = &&op_hlt;
    L.xcall = &&op_xcall, L.xcallK = &&op_xcall_K, L.dbg = &&op_dbg, L.undef = &&op_undef, L.pcEnd = &&op_pc_end;
    L.budget = &&op_budget;
#define CB(f, F, x, X)                                                                                 \
  L.cmpBr[f][x][0] = &&cb_##F##_##X##_K, L.cmpBr[f][x][1] = &&cb_##F##_##X##_L,                          \
  L.cmpBr[f][x][2] = &&cb_##F##_##X##_A, L.cmpBr[f][x][3] = &&cb_##F##_##X##_I;
    CB(0, I32, 0, L) CB(0, I32, 1, N) CB(0, I32, 2, A) CB(0, I32, 3, I)
    CB(1, F32, 0, L) CB(1, F32, 1, N) CB(1, F32, 2, A) CB(1, F32, 3, I)
#undef CB
#define CBI(c, C)                                                                                        \
  L.cmpBrI[c][0][0] = &&cbi_##C##_K_jz, L.cmpBrI[c][0][1] = &&cbi_##C##_K_jnz,                             \
  L.cmpBrI[c][1][0] = &&cbi_##C##_L_jz, L.cmpBrI[c][1][1] = &&cbi_##C##_L_jnz;
    CBI(0, LL) CBI(1, LLE) CBI(2, LG) CBI(3, LGE) CBI(4, LE) CBI(5, LNE)
#undef CBI
    L.movRet[kSK] = &&mr_K, L.movRet[kSL] = &&mr_L, L.movRet[kSN] = &&mr_N, L.movRet[kSA] = &&mr_A;
    L.movRet[kSI] = &&mr_I;
    L.movMov[0][0] = &&mm_K_K, L.movMov[0][1] = &&mm_K_L, L.movMov[0][2] = &&mm_K_N;
    L.movMov[1][0] = &&mm_L_K, L.movMov[1][1] = &&mm_L_L, L.movMov[1][2] = &&mm_L_N;
    L.movMov[2][0] = &&mm_N_K, L.movMov[2][1] = &&mm_N_L, L.movMov[2][2] = &&mm_N_N;
    L.enterMov[kSK] = &&em_K, L.enterMov[kSL] = &&em_L, L.enterMov[kSN] = &&em_N, L.enterMov[kSA] = &&em_A;
    L.xcallRet = &&xr, L.xcallRetK = &&xr_K;
    for (auto& a : L.chain)
      for (auto& b : a)
        for (auto& d : b) d[0] = d[1] = nullptr;
#define CHL(n1, n2)                                                                                        \
  {                                                                                                        \
    const int x = ChainIndex(kRmw##n1), y = ChainIndex(kRmw##n2);                                          \
    L.chain[x][0][y][0] = &&ch_##n1##_K_##n2##_K, L.chain[x][0][y][1] = &&ch_##n1##_K_##n2##_L;            \
    L.chain[x][1][y][0] = &&ch_##n1##_L_##n2##_K, L.chain[x][1][y][1] = &&ch_##n1##_L_##n2##_L;            \
    L.movChain[0][x][0][y][0] = &&mc_L_##n1##_K_##n2##_K, L.movChain[0][x][0][y][1] = &&mc_L_##n1##_K_##n2##_L; \
    L.movChain[0][x][1][y][0] = &&mc_L_##n1##_L_##n2##_K, L.movChain[0][x][1][y][1] = &&mc_L_##n1##_L_##n2##_L; \
    L.movChain[1][x][0][y][0] = &&mc_N_##n1##_K_##n2##_K, L.movChain[1][x][0][y][1] = &&mc_N_##n1##_K_##n2##_L; \
    L.movChain[1][x][1][y][0] = &&mc_N_##n1##_L_##n2##_K, L.movChain[1][x][1][y][1] = &&mc_N_##n1##_L_##n2##_L; \
  }
#define CHL_ROW_INT(_, n1) VM_CHAIN_INT2(CHL, n1)
#define CHL_ROW_F32(_, n1) VM_CHAIN_F322(CHL, n1)
    VM_CHAIN_INT(CHL_ROW_INT, _)
    VM_CHAIN_F32(CHL_ROW_F32, _)
#undef CHL_ROW_INT
#undef CHL_ROW_F32
#undef CHL
#define SEQL(P)                                                                                         \
  L.callSeq[P][0] = &&sc_##P##_0, L.callSeq[P][1] = &&sc_##P##_1, L.callSeq[P][2] = &&sc_##P##_2,          \
  L.callSeq[P][3] = &&sc_##P##_3, L.callSeq[P][4] = &&sc_##P##_4, L.callSeq[P][5] = &&sc_##P##_5,          \
  L.callSeq[P][6] = &&sc_##P##_6, L.hostSeq[P][0] = &&hc_##P##_0, L.hostSeq[P][1] = &&hc_##P##_1,          \
  L.hostSeq[P][2] = &&hc_##P##_2, L.hostSeq[P][3] = &&hc_##P##_3, L.hostSeq[P][4] = &&hc_##P##_4,          \
  L.hostSeq[P][5] = &&hc_##P##_5, L.hostSeq[P][6] = &&hc_##P##_6;                                          \
  L.callSeqK[P][0] = &&sc_##P##_0, L.callSeqK[P][1] = &&sck_##P##_1, L.callSeqK[P][2] = &&sck_##P##_2,        \
  L.callSeqK[P][3] = &&sck_##P##_3, L.callSeqK[P][4] = &&sck_##P##_4, L.callSeqK[P][5] = &&sck_##P##_5,       \
  L.callSeqK[P][6] = &&sck_##P##_6, L.hostSeqK[P][0] = &&hc_##P##_0, L.hostSeqK[P][1] = &&hck_##P##_1,       \
  L.hostSeqK[P][2] = &&hck_##P##_2, L.hostSeqK[P][3] = &&hck_##P##_3, L.hostSeqK[P][4] = &&hck_##P##_4,       \
  L.hostSeqK[P][5] = &&hck_##P##_5, L.hostSeqK[P][6] = &&hck_##P##_6;                                        \
  L.callSeqC[P][0] = &&sc_##P##_0, L.callSeqC[P][1] = &&scc_##P##_1, L.callSeqC[P][2] = &&scc_##P##_2,        \
  L.callSeqC[P][3] = &&scc_##P##_3, L.callSeqC[P][4] = &&scc_##P##_4, L.callSeqC[P][5] = &&scc_##P##_5,       \
  L.callSeqC[P][6] = &&scc_##P##_6, L.hostSeqC[P][0] = &&hc_##P##_0, L.hostSeqC[P][1] = &&hcc_##P##_1,       \
  L.hostSeqC[P][2] = &&hcc_##P##_2, L.hostSeqC[P][3] = &&hcc_##P##_3, L.hostSeqC[P][4] = &&hcc_##P##_4,       \
  L.hostSeqC[P][5] = &&hcc_##P##_5, L.hostSeqC[P][6] = &&hcc_##P##_6;
    SEQL(0) SEQL(1)
#undef SEQL
#define SPANL(P)                                                                                \
  L.hostSpan[0][P][0] = &&hs_##P##_1, L.hostSpan[0][P][1] = &&hs_##P##_2, L.hostSpan[0][P][2] = &&hs_##P##_3,   \
  L.hostSpan[1][P][0] = &&hsf_##P##_1, L.hostSpan[1][P][1] = &&hsf_##P##_2, L.hostSpan[1][P][2] = &&hsf_##P##_3;
    SPANL(0) SPANL(1)
#undef SPANL
    labelsReady = true;
  }
  if (!vm.decoded || vm.decodedOps != vm.ops.data()) Decode(vm, L);

  const u32 count = vm.codeCount;
  const VmOp* const fastOps = vm.ops.data();
  const VmOp* const checkedOps = fastOps + count + 1;
  u8* const mem = VM_Memory(vm);
  const u32 GP = vm.GP;
  const u32 lim = vm.memSize - 4;  // memSize is at least 16
  const u32 lpLimit = vm.lpLimit;
  const VmArgStore* const argStores = vm.argStores.data();
  const VmSpanCall* const spanCalls = vm.spanCalls.data();
  const u64 memSize = vm.memSize;
  u32 LP = vm.LP, FL = vm.FL;
  // The frame in native memory, moved with LP: the near frame words are
  // reached from it without adding LP each time.
  u8* fp = mem + LP;
// The stream for LP, and the PC of an op of either stream.
#define STREAM(lp) ((lp) < lpLimit ? fastOps : checkedOps)
#define PC_OF(o) (u32((o) - fastOps) > count ? u32((o) - checkedOps) : u32((o) - fastOps))
  if (vm.PC > count) FaultAt(vm, STREAM(LP) + count, LP, FL, VmFaultKind::BadPC, vm.PC);
  const VmOp* op = STREAM(LP) + vm.PC;
  u32 quitBudget = kQuitCheckJumps;

// Checked loads and stores by offset into script memory: one compare, and
// anything else goes to the checked space lookup.
#define LDC(off) (__builtin_expect((off) <= lim, 1) ? Rd32(mem + (off)) : SlowLoad(vm, (off) + GP, op, LP, FL))
#define STC(off, v)                                     \
  do {                                                  \
    const u32 o_ = (off), v_ = (v);                     \
    if (__builtin_expect(o_ <= lim, 1))                 \
      Wr32(mem + o_, v_);                               \
    else                                                \
      SlowStore(vm, o_ + GP, v_, 4, op, LP, FL);        \
  } while (0)
// A near frame word in the fast stream (see kReach): in script memory.
#define LDN(off) Rd32(mem + (off))
#define STN(off, v) Wr32(mem + (off), (v))
// The near frame word at LP + w.
#define FW(w) (fp + (w))
#define SET_LP(v) (LP = (v), fp = mem + LP)
#define NEXT goto* (++op)->go
// Every jump, call and return counts down the quit budget: a script stuck
// in a loop still sees the program's quit request.
#define JUMP_TO(p)                                                                        \
  do {                                                                                    \
    if (__builtin_expect(--quitBudget == 0, 0)) quitBudget = PollQuit(vm, op, LP, FL);     \
    goto* (op = (p))->go;                                                                 \
  } while (0)
#define SYNC() (vm.PC = PC_OF(op), vm.LP = LP, vm.FL = FL)
// After LP changed: the stream for the new LP, op at the same instruction.
#define RESTREAM()                                          \
  do {                                                      \
    const u32 pc_ = PC_OF(op);                              \
    op = STREAM(LP) + pc_;                                  \
  } while (0)

// Generic operand resolution from the modes.
#define GEN_DST(outOff)                                     \
  u32 outOff = OpA(op->m1, op->a, LP);                      \
  if (op->m1 & kModeIndirect) outOff = LDC(outOff - GP);    \
  outOff -= GP
#define GEN_SRC(out)                                        \
  u32 out = OpA(op->m2, op->b, LP);                         \
  if (op->m2 & kModeLoad)                                   \
    out = LDC(out - GP);                                    \
  else if (op->m2 & kModeIndirect) {                        \
    out = LDC(out - GP);                                    \
    out = LDC(out - GP);                                    \
  }

// Operand shapes. The destination's address is resolved before the source
// is read, as the generic handler does.
#define DST_L u8* const dP = FW(op->a)
#define DST_A u32 dOff = op->a
#define DST_I u32 dOff = Rd32(FW(op->a)) - GP
#define SRCV_K(o) (o)->b
#define SRCV_L(o) Rd32(FW((o)->b))
#define SRCV_N(o) LDC((o)->b + LP)
#define SRCV_A(o) LDC((o)->b)
#define SRCV_I(o) LDC(Rd32(FW((o)->b)) - GP)
#define SRC(S) const u32 s = SRCV_##S(op)

// Bodies on a near destination (N) or a checked one (C).
#define RMW_N(expr)        \
  {                        \
    u32 d = Rd32(dP);      \
    Wr32(dP, (expr));      \
  }                        \
  NEXT;
#define RMW_C(expr)        \
  {                        \
    u32 d = LDC(dOff);     \
    STC(dOff, (expr));     \
  }                        \
  NEXT;
#define UN_N(expr)   \
  Wr32(dP, (expr));  \
  NEXT;
#define UN_C(expr)   \
  STC(dOff, (expr)); \
  NEXT;
#define MOVB_N(expr) \
  *dP = u8(s);       \
  NEXT;
#define MOVB_C(expr)                              \
  if (__builtin_expect(dOff <= lim + 3, 1))       \
    mem[dOff] = u8(s);                            \
  else                                            \
    SlowStore(vm, dOff + GP, s, 1, op, LP, FL);   \
  NEXT;

  goto* op->go;

#define VARIANTS(pre, name, BODY, expr)              \
  pre##name##_LK : {DST_L; SRC(K); BODY##_N(expr)} \
  pre##name##_LL : {DST_L; SRC(L); BODY##_N(expr)} \
  pre##name##_LN : {DST_L; SRC(N); BODY##_N(expr)} \
  pre##name##_LA : {DST_L; SRC(A); BODY##_N(expr)} \
  pre##name##_LI : {DST_L; SRC(I); BODY##_N(expr)} \
  pre##name##_AK : {DST_A; SRC(K); BODY##_C(expr)} \
  pre##name##_AL : {DST_A; SRC(L); BODY##_C(expr)} \
  pre##name##_AN : {DST_A; SRC(N); BODY##_C(expr)} \
  pre##name##_AA : {DST_A; SRC(A); BODY##_C(expr)} \
  pre##name##_AI : {DST_A; SRC(I); BODY##_C(expr)} \
  pre##name##_IK : {DST_I; SRC(K); BODY##_C(expr)} \
  pre##name##_IL : {DST_I; SRC(L); BODY##_C(expr)} \
  pre##name##_IN : {DST_I; SRC(N); BODY##_C(expr)} \
  pre##name##_IA : {DST_I; SRC(A); BODY##_C(expr)} \
  pre##name##_II : {DST_I; SRC(I); BODY##_C(expr)} \
  pre##name##_GG : {                               \
    GEN_DST(dOff);                                 \
    GEN_SRC(s);                                    \
    BODY##_C(expr)                                 \
  }
#define X(name, code, expr) VARIANTS(rmw_, name, RMW, expr)
  VM_RMW_OPS(X)
#undef X
#define X(name, code, expr) VARIANTS(un_, name, UN, expr)
  VM_UNARY_OPS(X)
#undef X
  VARIANTS(mvb_, MOVB, MOVB, s)

#define SET_Z(v) FL = (FL & ~1u) | u32((v) == 0)
#define BR_jz (FL & 1)
#define BR_jnz (!(FL & 1))
// The cmpz and its branch after an operation left d in [t]; op at the
// operation.
#define FUSED_BRANCH(Z)     \
  op += 2;                  \
  SET_Z(d);                 \
  if (BR_##Z) JUMP_TO(op->to); \
  NEXT;

// The superinstructions (see Labels). Each steps op through the
// instructions it stands for, so that a fault names the right one, and keeps
// t's value in a register rather than reading it back.
#define OB(name, S, Z, expr)   \
  ob_##name##_##S##_##Z : {    \
    DST_L;                     \
    SRC(S);                    \
    u32 d = Rd32(dP);         \
    d = (expr);                \
    Wr32(dP, d);              \
    FUSED_BRANCH(Z)            \
  }
#define MB(name, S, Z, expr)        \
  mb_##name##_##S##_##Z : {         \
    u8* const dP = FW(op->a);    \
    u32 d = SRCV_L(op);             \
    Wr32(dP, d);                   \
    ++op;                           \
    SRC(S);                         \
    d = (expr);                     \
    Wr32(dP, d);                   \
    FUSED_BRANCH(Z)                 \
  }
#define MO(name, X, S, expr)        \
  mo_##name##_##X##_##S : {         \
    u8* const dP = FW(op->a);    \
    u32 d = SRCV_##X(op);           \
    Wr32(dP, d);                   \
    ++op;                           \
    SRC(S);                         \
    Wr32(dP, (expr));              \
    NEXT;                           \
  }
#define OJ(name, S, expr)           \
  oj_##name##_##S : {               \
    DST_L;                          \
    SRC(S);                         \
    {                               \
      const u32 d = Rd32(dP);      \
      Wr32(dP, (expr));            \
    }                               \
    ++op;                           \
    JUMP_TO(op->to);                \
  }
#define X(name, code, expr)                                                                             \
  OB(name, K, jz, expr) OB(name, K, jnz, expr) OB(name, L, jz, expr) OB(name, L, jnz, expr)               \
  MB(name, K, jz, expr) MB(name, K, jnz, expr) MB(name, L, jz, expr) MB(name, L, jnz, expr)               \
  MO(name, L, K, expr) MO(name, L, L, expr) MO(name, N, K, expr) MO(name, N, L, expr) OJ(name, K, expr)   \
  OJ(name, L, expr) OJ(name, N, expr)
  VM_RMW_OPS(X)
#undef X
#define UJ(name, S, expr)  \
  uj_##name##_##S : {      \
    DST_L;                 \
    SRC(S);                \
    Wr32(dP, (expr));     \
    ++op;                  \
    JUMP_TO(op->to);       \
  }
#define X(name, code, expr) UJ(name, K, expr) UJ(name, L, expr) UJ(name, N, expr)
  VM_UNARY_OPS(X)
#undef X

// mov [t], x; c [t], y; cmpz [t]; jz/jnz T: the compare's outcome (0 less,
// 1 equal, 2 greater, 3 unordered) picks its truth from the bits.
#define STATE_I32(d, s) (u32(i32(d) > i32(s)) + u32(i32(d) >= i32(s)))
#define STATE_F32(d, s) (Unordered(d, s) ? 3u : u32(F(d) > F(s)) + u32(F(d) >= F(s)))
#define CB(T, X, Y)                                                \
  cb_##T##_##X##_##Y : {                                           \
    u8* const dP = FW(op->a); const u32 bits = op->bits;                  \
    const u32 d = SRCV_##X(op);                                    \
    Wr32(dP, d);                                                  \
    ++op;                                                          \
    const u32 s = SRCV_##Y(op);                                    \
    const u32 r = (bits >> STATE_##T(d, s)) & 1;                   \
    Wr32(dP, r ? ((bits & kBitsOne) ? 0x3F800000u : 1u) : 0u);    \
    op += 2;                                                       \
    SET_Z(r);                                                      \
    if (((bits & kBitsJnz) != 0) == (r != 0)) JUMP_TO(op->to);     \
    NEXT;                                                          \
  }
#define CB4(T, X) CB(T, X, K) CB(T, X, L) CB(T, X, A) CB(T, X, I)
  CB4(I32, L) CB4(I32, N) CB4(I32, A) CB4(I32, I) CB4(F32, L) CB4(F32, N) CB4(F32, A) CB4(F32, I)
#undef CB4
#undef CB
// The same with an integer compare from a near frame word, each its own
// handler: the branch waits on one compare, not on decoding the bits.
// The compare does not read t (decoding makes sure), so the move's value,
// which the compare's replaces, is never stored; r is 0 or 1, and the zero
// flag its inverse.
#define BR01_jz(r) ((r) == 0)
#define BR01_jnz(r) ((r) != 0)
#define CBI(C, REL, Y, Z)                                          \
  cbi_##C##_##Y##_##Z : {                                          \
    const u32 r = u32(i32(SRCV_L(op)) REL i32(SRCV_##Y(op + 1)));  \
    Wr32(FW(op->a), r);                                            \
    op += 3;                                                       \
    FL = (FL | 1) ^ r;                                             \
    if (BR01_##Z(r)) JUMP_TO(op->to);                              \
    NEXT;                                                          \
  }
#define CBI4(C, REL) CBI(C, REL, K, jz) CBI(C, REL, K, jnz) CBI(C, REL, L, jz) CBI(C, REL, L, jnz)
  CBI4(LL, <) CBI4(LLE, <=) CBI4(LG, >) CBI4(LGE, >=) CBI4(LE, ==) CBI4(LNE, !=)
#undef CBI4
#undef CBI
#undef BR01_jz
#undef BR01_jnz

// cmpz x; jz/jnz T
#define CZ(S)                              \
  cz_##S##_jz : {                          \
    SET_Z(SRCV_##S(op));                   \
    ++op;                                  \
    if (FL & 1) JUMP_TO(op->to);           \
    NEXT;                                  \
  }                                        \
  cz_##S##_jnz : {                         \
    SET_Z(SRCV_##S(op));                   \
    ++op;                                  \
    if (!(FL & 1)) JUMP_TO(op->to);        \
    NEXT;                                  \
  }
  CZ(L) CZ(N) CZ(A) CZ(I)
#undef CZ

// ret in the fast stream: the frame head lies in script memory. Each
// handler that returns has its own copy, and so its own indirect jump.
#define RET_FAST()                                                                          \
  {                                                                                         \
    const u32 pc = Rd32(fp), lp = Rd32(fp + 4), fl = Rd32(fp + 8);                          \
    SET_LP(lp);                                                                             \
    FL = fl;                                                                                \
    if (__builtin_expect(pc >= count, 0)) FaultAt(vm, op, LP, FL, VmFaultKind::BadPC, pc);  \
    if (__builtin_expect(LP >= lpLimit, 0)) JUMP_TO(checkedOps + pc);                       \
    JUMP_TO(fastOps + pc);                                                                  \
  }
// mov [t], x; ret
#define MR(S)                        \
  mr_##S : {                         \
    Wr32(FW(op->a), SRCV_##S(op));   \
    ++op;                            \
    RET_FAST();                      \
  }
  MR(K) MR(L) MR(N) MR(A) MR(I)
#undef MR

// mov [t], x; mov [u], y (storing arguments)
#define MM(S1, S2)                   \
  mm_##S1##_##S2 : {                 \
    Wr32(FW(op->a), SRCV_##S1(op));  \
    ++op;                            \
    Wr32(FW(op->a), SRCV_##S2(op));  \
    NEXT;                            \
  }
  MM(K, K) MM(K, L) MM(K, N) MM(L, K) MM(L, L) MM(L, N) MM(N, K) MM(N, L) MM(N, N)
#undef MM

// enter K, R; mov [t], x: the move is relative to the new frame.
#define EM(S)                                   \
  em_##S : {                                    \
    const u32 nLP = LP + op->a;                 \
    if (nLP >= lpLimit) goto op_enter_K;        \
    u8* const nF = mem + nLP;                   \
    Wr32(nF, op->b);                            \
    Wr32(nF + 4, LP);                           \
    Wr32(nF + 8, FL);                           \
    LP = nLP;                                   \
    fp = nF;                                    \
    ++op;                                       \
    Wr32(FW(op->a), SRCV_##S(op));              \
    NEXT;                                       \
  }
  EM(K) EM(L) EM(N) EM(A)
#undef EM

// op1 [t], s1; op2 [t], s2 (the second source read after the first result
// is stored, in case it is t)
#define CH(n1, S1, n2, S2)                   \
  ch_##n1##_##S1##_##n2##_##S2 : {           \
    u8* const dP = FW(op->a);             \
    u32 d = Rd32(dP);                       \
    {                                        \
      SRC(S1);                               \
      d = ChainOp<kRmw##n1>(d, s);           \
    }                                        \
    Wr32(dP, d);                            \
    ++op;                                    \
    {                                        \
      SRC(S2);                               \
      d = ChainOp<kRmw##n2>(d, s);           \
    }                                        \
    Wr32(dP, d);                            \
    NEXT;                                    \
  }
// mov [t], x; op1 [t], s1; op2 [t], s2 (an expression into a temporary)
#define MC(X, n1, S1, n2, S2)                \
  mc_##X##_##n1##_##S1##_##n2##_##S2 : {     \
    u8* const dP = FW(op->a);             \
    u32 d = SRCV_##X(op);                    \
    Wr32(dP, d);                            \
    ++op;                                    \
    {                                        \
      SRC(S1);                               \
      d = ChainOp<kRmw##n1>(d, s);           \
    }                                        \
    Wr32(dP, d);                            \
    ++op;                                    \
    {                                        \
      SRC(S2);                               \
      d = ChainOp<kRmw##n2>(d, s);           \
    }                                        \
    Wr32(dP, d);                            \
    NEXT;                                    \
  }
#define CH4(n1, n2)                                                                                \
  CH(n1, K, n2, K) CH(n1, K, n2, L) CH(n1, L, n2, K) CH(n1, L, n2, L) MC(L, n1, K, n2, K)             \
  MC(L, n1, K, n2, L) MC(L, n1, L, n2, K) MC(L, n1, L, n2, L) MC(N, n1, K, n2, K) MC(N, n1, K, n2, L) \
  MC(N, n1, L, n2, K) MC(N, n1, L, n2, L)
#define CH_ROW_INT(_, n1) VM_CHAIN_INT2(CH4, n1)
#define CH_ROW_F32(_, n1) VM_CHAIN_F322(CH4, n1)
  VM_CHAIN_INT(CH_ROW_INT, _)
  VM_CHAIN_F32(CH_ROW_F32, _)
#undef CH_ROW_INT
#undef CH_ROW_F32
#undef CH4
#undef MC
#undef CH

// Call sequences (VmArgStore): [mov [x], [y];] enter K, R; the argument
// stores; then the call, or the xcall and its ret. Every word lies near the
// caller's LP or the new one, so nothing can fault or poll before the call;
// a new LP outside the window takes the enter's own handler, and the rest
// follow one by one.
#define SEQ_PRE_0
#define SEQ_PRE_1            \
  Wr32(FW(op->a), SRCV_L(op)); \
  ++op;
#define SEQ_ARG(i)                                                                     \
  {                                                                                    \
    const VmArgStore& g_ = g[i];                                                       \
    Wr32(nF + g_.dst, ((Rd32(oF + g_.src) & g_.andMask) ^ g_.xorMask) + g_.add);       \
  }
// Stores kept in the ops after the enter (VmArgWords).
#define SEQ_KARG(i) Wr32(nF + op[1 + i].arg.dst, op[1 + i].c);
#define SEQ_CARG(i) Wr32(nF + op[1 + i].arg.dst, Rd32(oF + op[1 + i].arg.src) + op[1 + i].c);
#define SEQ_CARGS_1 SEQ_CARG(0)
#define SEQ_CARGS_2 SEQ_CARGS_1 SEQ_CARG(1)
#define SEQ_CARGS_3 SEQ_CARGS_2 SEQ_CARG(2)
#define SEQ_CARGS_4 SEQ_CARGS_3 SEQ_CARG(3)
#define SEQ_CARGS_5 SEQ_CARGS_4 SEQ_CARG(4)
#define SEQ_CARGS_6 SEQ_CARGS_5 SEQ_CARG(5)
#define SEQ_KARGS_1 SEQ_KARG(0)
#define SEQ_KARGS_2 SEQ_KARGS_1 SEQ_KARG(1)
#define SEQ_KARGS_3 SEQ_KARGS_2 SEQ_KARG(2)
#define SEQ_KARGS_4 SEQ_KARGS_3 SEQ_KARG(3)
#define SEQ_KARGS_5 SEQ_KARGS_4 SEQ_KARG(4)
#define SEQ_KARGS_6 SEQ_KARGS_5 SEQ_KARG(5)
#define SEQ_ARGS_0
#define SEQ_ARGS_1 SEQ_ARG(0)
#define SEQ_ARGS_2 SEQ_ARGS_1 SEQ_ARG(1)
#define SEQ_ARGS_3 SEQ_ARGS_2 SEQ_ARG(2)
#define SEQ_ARGS_4 SEQ_ARGS_3 SEQ_ARG(3)
#define SEQ_ARGS_5 SEQ_ARGS_4 SEQ_ARG(4)
#define SEQ_ARGS_6 SEQ_ARGS_5 SEQ_ARG(5)
#define SEQ_FRAME(P, N, ARGS)                          \
  SEQ_PRE_##P                                          \
  {                                                    \
    const u32 nLP = LP + op->a;                        \
    if (nLP >= lpLimit) goto op_enter_K;               \
    const u8* const oF = fp;                           \
    u8* const nF = mem + nLP;                          \
    const VmArgStore* const g = ArgsAt(argStores, op->c); \
    (void)g, (void)oF;                                 \
    Wr32(nF, op->b);                                   \
    Wr32(nF + 4, LP);                                  \
    Wr32(nF + 8, FL);                                  \
    ARGS##N                                            \
    LP = nLP;                                          \
    fp = nF;                                           \
  }
// A call goes on at its target; the call (bits further on) is where it polls.
#define SEQ(P, N, sc, hc, ARGS)                                                   \
  sc##_##P##_##N : {                                                              \
    SEQ_FRAME(P, N, ARGS)                                                         \
    if (__builtin_expect(--quitBudget == 0, 0)) {                                 \
      quitBudget = PollQuit(vm, op + op->bits, LP, FL);                           \
    }                                                                             \
    goto* (op = op->to)->go;                                                      \
  }                                                                               \
  hc##_##P##_##N : {                             \
    SEQ_FRAME(P, N, ARGS)                        \
    op = op->to;                                 \
    goto host_ret;                               \
  }
#define SEQ7(P)                                                                                        \
  SEQ(P, 0, sc, hc, SEQ_ARGS_) SEQ(P, 1, sc, hc, SEQ_ARGS_) SEQ(P, 2, sc, hc, SEQ_ARGS_)              \
  SEQ(P, 3, sc, hc, SEQ_ARGS_) SEQ(P, 4, sc, hc, SEQ_ARGS_) SEQ(P, 5, sc, hc, SEQ_ARGS_)              \
  SEQ(P, 6, sc, hc, SEQ_ARGS_) SEQ(P, 1, sck, hck, SEQ_KARGS_) SEQ(P, 2, sck, hck, SEQ_KARGS_)        \
  SEQ(P, 3, sck, hck, SEQ_KARGS_) SEQ(P, 4, sck, hck, SEQ_KARGS_) SEQ(P, 5, sck, hck, SEQ_KARGS_)     \
  SEQ(P, 6, sck, hck, SEQ_KARGS_) SEQ(P, 1, scc, hcc, SEQ_CARGS_) SEQ(P, 2, scc, hcc, SEQ_CARGS_)        \
  SEQ(P, 3, scc, hcc, SEQ_CARGS_) SEQ(P, 4, scc, hcc, SEQ_CARGS_) SEQ(P, 5, scc, hcc, SEQ_CARGS_)     \
  SEQ(P, 6, scc, hcc, SEQ_CARGS_)
  SEQ7(0) SEQ7(1)
#undef SEQ7
#undef SEQ

// A host call sequence of a span form: the frame and argument words 1..N as
// above, then the form's function on the blocks they name, and the ret. With
// stores that read frame words a block outside script memory takes the host
// function instead, which checks and faults as ever; fixed blocks (constants
// and frame addresses) were checked when decoding. The function leaves the
// frame's head as it was unless a block lies over it: then the ret reads it
// back.
#define SPAN_V(i)                                                                      \
  const u32 v##i = ((Rd32(oF + g[i].src) & g[i].andMask) ^ g[i].xorMask) + g[i].add;  \
  Wr32(nF + g[i].dst, v##i);
#define SPAN_OUT(i) (u64(v##i - GP) + s_.len[i] > memSize)
#define SPAN_ST_1 SPAN_V(0)
#define SPAN_ST_2 SPAN_ST_1 SPAN_V(1)
#define SPAN_ST_3 SPAN_ST_2 SPAN_V(2)
#define SPAN_BAD_1 SPAN_OUT(0)
#define SPAN_BAD_2 SPAN_BAD_1 | SPAN_OUT(1)
#define SPAN_BAD_3 SPAN_BAD_2 | SPAN_OUT(2)
#define SPAN_PTRS_1 mem + (v0 - GP), nullptr, nullptr
#define SPAN_PTRS_2 mem + (v0 - GP), mem + (v1 - GP), nullptr
#define SPAN_PTRS_3 mem + (v0 - GP), mem + (v1 - GP), mem + (v2 - GP)
#define SPANF_V(i)                                      \
  const u32 o##i = s_.off[i] + (LP & s_.lpMask[i]);     \
  Wr32(nF + 16 + 4 * i, o##i + GP);
#define SPANF_ST_1 SPANF_V(0)
#define SPANF_ST_2 SPANF_ST_1 SPANF_V(1)
#define SPANF_ST_3 SPANF_ST_2 SPANF_V(2)
#define SPANF_PTRS_1 mem + o0, nullptr, nullptr
#define SPANF_PTRS_2 mem + o0, mem + o1, nullptr
#define SPANF_PTRS_3 mem + o0, mem + o1, mem + o2
#define SPAN_HEAD                                     \
  const VmSpanCall& s_ = spanCalls[op->c];            \
  const u32 nLP = LP + op->a, rpc = op->b;            \
  if (nLP >= lpLimit) goto op_enter_K;                \
  const u8* const oF = fp;                            \
  u8* const nF = mem + nLP;                           \
  const VmArgStore* const g = argStores + s_.first;   \
  (void)oF, (void)g;                                  \
  Wr32(nF, rpc);                                      \
  Wr32(nF + 4, LP);                                   \
  Wr32(nF + 8, FL);
#define SPAN_RET()                                                                                        \
  op = op->to + 1;                                                                                        \
  if (__builtin_expect(rpc < count && Rd32(nF) == rpc && Rd32(nF + 4) == LP && Rd32(nF + 8) == FL, 1)) \
    JUMP_TO(fastOps + rpc);                                                                               \
  SET_LP(nLP);                                                                                            \
  RET_FAST();
#define SPAN_SEQ(N)                 \
  hs_0_##N : {                      \
    SPAN_HEAD                       \
    SPAN_ST_##N                     \
    if (SPAN_BAD_##N) {             \
      SET_LP(nLP);                  \
      op = op->to;                  \
      goto host_ret;                \
    }                               \
    s_.fn(SPAN_PTRS_##N);           \
    SPAN_RET()                      \
  }                                 \
  hsf_0_##N : {                     \
    SPAN_HEAD                       \
    SPANF_ST_##N                    \
    s_.fn(SPANF_PTRS_##N);          \
    SPAN_RET()                      \
  }                                 \
  hs_1_##N : {                      \
    SEQ_PRE_1                       \
    goto hs_0_##N;                  \
  }                                 \
  hsf_1_##N : {                     \
    SEQ_PRE_1                       \
    goto hsf_0_##N;                 \
  }
  SPAN_SEQ(1) SPAN_SEQ(2) SPAN_SEQ(3)
#undef SPAN_SEQ
#undef SPAN_RET
#undef SPAN_HEAD

op_lor : {
  GEN_DST(dOff);
  u32 d = LDC(dOff);
  if (d) {
    STC(dOff, 1u);
  } else {
    GEN_SRC(s);
    STC(dOff, u32(s != 0));
  }
  NEXT;
}
op_land : {
  GEN_DST(dOff);
  u32 d = LDC(dOff);
  if (!d) {
    STC(dOff, 0u);
  } else {
    GEN_SRC(s);
    STC(dOff, u32(s != 0));
  }
  NEXT;
}

op_cmpz_K : { SET_Z(SRCV_K(op)); NEXT; }
op_cmpz_L : { SET_Z(SRCV_L(op)); NEXT; }
op_cmpz_N : { SET_Z(SRCV_N(op)); NEXT; }
op_cmpz_A : { SET_Z(SRCV_A(op)); NEXT; }
op_cmpz_I : { SET_Z(SRCV_I(op)); NEXT; }
op_cmpz_G : {
  GEN_SRC(s);
  SET_Z(s);
  NEXT;
}

op_jmp_K : JUMP_TO(op->to);
op_jz_K : {
  if (FL & 1) JUMP_TO(op->to);
  NEXT;
}
op_jnz_K : {
  if (!(FL & 1)) JUMP_TO(op->to);
  NEXT;
}
#define CHECKED_JUMP()                                                     \
  {                                                                        \
    const u32 t = OpA(op->m1, op->a, LP);                                  \
    if (t >= count) FaultAt(vm, op, LP, FL, VmFaultKind::BadPC, t);        \
    JUMP_TO((op < checkedOps ? fastOps : checkedOps) + t);                 \
  }
op_jmp_G : CHECKED_JUMP();
op_jz_G : {
  if (FL & 1) CHECKED_JUMP();
  NEXT;
}
op_jnz_G : {
  if (!(FL & 1)) CHECKED_JUMP();
  NEXT;
}

// enter: the frame head at LP + size, then LP moves there. In the fast
// stream a new LP inside the window needs no check; any other goes through
// the checked stores and continues in the stream its LP calls for.
#define ENTER_CHECKED(nLPv, rpcv) \
  {                                \
    STC(nLPv, rpcv);               \
    STC(nLPv + 4, LP);             \
    STC(nLPv + 8, FL);             \
    SET_LP(nLPv);                  \
    RESTREAM();                    \
    NEXT;                          \
  }
#define ENTER_FAST(size, retPC)                            \
  {                                                        \
    const u32 nLP = LP + (size), rpc = (retPC);            \
    if (__builtin_expect(nLP < lpLimit, 1)) {              \
      u8* const nF = mem + nLP;                            \
      Wr32(nF, rpc);                                       \
      Wr32(nF + 4, LP);                                    \
      Wr32(nF + 8, FL);                                    \
      LP = nLP;                                            \
      fp = nF;                                             \
      NEXT;                                                \
    }                                                      \
    ENTER_CHECKED(nLP, rpc)                                \
  }
op_enter_K : ENTER_FAST(op->a, op->b)
op_enter_G : ENTER_FAST(OpA(op->m1, op->a, LP), u32(op - fastOps) + OpA(op->m2, op->b, LP))
op_enter_C : {
  const u32 nLP = LP + OpA(op->m1, op->a, LP), rpc = u32(op - checkedOps) + OpA(op->m2, op->b, LP);
  ENTER_CHECKED(nLP, rpc)
}

// ret: PC, LP and FL from the frame head at LP.
op_ret : {
ret_fast:
  RET_FAST();
}
op_ret_C : {
  const u32 pc = LDC(LP), lp = LDC(LP + 4), fl = LDC(LP + 8);
  SET_LP(lp);
  FL = fl;
  if (pc >= count) FaultAt(vm, op, LP, FL, VmFaultKind::BadPC, pc);
  JUMP_TO(STREAM(LP) + pc);
}

// xcall: the host function with the frame's result word. Host functions
// leave PC, LP, FL and running as they found them (a nested call into the
// scripts restores them), so the locals stay valid across the call.
#define HOST_CALL(fn) (fn)(vm, GP + LP + 12)
// The host function of a constant import decoded at op (b: its PC).
#define HOST_K() (op->host ? op->host : HostOf(vm, op->c))
op_xcall : {
  SYNC();
  HOST_CALL(HostOf(vm, OpA(op->m1, op->a, LP)));
  NEXT;
}
op_xcall_K : {  // fast stream only
  vm.PC = op->b, vm.LP = LP, vm.FL = FL;
  HOST_CALL(HOST_K());
  NEXT;
}
// xcall N; ret (fast stream only, where the ret's head lies in memory)
xr : {
  SYNC();
  HOST_CALL(HostOf(vm, OpA(op->m1, op->a, LP)));
  ++op;
  goto ret_fast;
}
xr_K:
// The xcall of a call sequence (a constant import) and the ret after it;
// op at the xcall in the fast stream.
host_ret : {
  vm.PC = op->b, vm.LP = LP, vm.FL = FL;
  HOST_CALL(HOST_K());
  ++op;
  RET_FAST();
}

op_dbg : {
  ++op;
  SYNC();
  if (Exec_Service(vm, 3, i32(op[-1].a), op[-1].b)) {
    vm.running = 0;
    return;
  }
  goto* op->go;
}

op_hlt : {
  SYNC();
  vm.running = 0;
  return;
}

op_undef : {
  SYNC();
  Exec_Service(vm, 1, 0, 0);
  vm.running = 0;
  return;
}

op_budget : {
  if (gBudgetOn) {
    if (gStepsLeft == 0) {
      SYNC();
      vm.running = 0;
      return;
    }
    --gStepsLeft;
  }
  goto* vm.budgetGo[size_t(op - checkedOps)];
}

op_pc_end:
  FaultAt(vm, op, LP, FL, VmFaultKind::BadPC, PcOf(vm, op));
#undef LDC
#undef STC
#undef LDN
#undef STN
#undef FW
#undef SET_LP
#undef NEXT
#undef JUMP_TO
#undef STREAM
#undef PC_OF
#undef SYNC
}

i32 VM_InitContext(Vm* vm, const VmImage* image, u32 memSize) {
  if (!vm || !image) return -1;
  // Script memory is never smaller than one frame head and its result slot.
  u32 size = memSize < 16 ? 16 : memSize;
  u32 mem = Space_Alloc(size, kVmKindMemory);
  if (!mem) return -2;
  if (!image->code) {
    Space_Free(mem);
    return -3;
  }
  *vm = Vm{};
  vm->image = *image;
  vm->memAddr = mem;
  vm->memSize = size;
  vm->memory = Space_Base() + mem;
  const VmCodeHeader* code = image->code.get();
  vm->codeCount = u32(code->count);
  vm->GP = mem;
  vm->LP = code->initialLP;
  if (const VmTableHeader* data = image->data.get()) {
    const u8* p = reinterpret_cast<const u8*>(data) + sizeof(VmTableHeader);
    for (i32 i = 0; i < data->count; ++i) {
      VmDataChunk c;
      std::memcpy(&c, p, sizeof c);
      if (u64(c.offset) + c.size < memSize) std::memcpy(VM_Memory(*vm) + c.offset, p + sizeof c, c.size);
      p += sizeof c + c.size;
    }
  }
  if (const VmTableHeader* imports = image->imports.get()) {
    vm->bound.assign(VM_TableSymbols(imports).size(), nullptr);
    vm->boundSpans.assign(vm->bound.size(), nullptr);
  }
  vm->service = gDefaultService ? gDefaultService : VM_Service;
  vm->PC = 0;
  gVmCurrentContext = vm;
  return 0;
}

i32 VM_GPReduce(Vm* vm) {
  if (!vm || !(vm->flags & (kVmContextBuilt | kVmBindingVars))) return -1;
  VmInstruction* ins = vm->image.code.get()->first.at(0);
  for (u32 i = 0; i < vm->codeCount; ++i) {
    if (ins[i].mode1 & kModeData) {
      ins[i].op1 += vm->GP;
      ins[i].mode1 &= ~kModeData;
    }
    if (ins[i].mode2 & kModeData) {
      ins[i].op2 += vm->GP;
      ins[i].mode2 &= ~kModeData;
    }
  }
  vm->decoded = false;
  return 0;
}

void VM_FreeContext(Vm* vm) {
  if (!vm) return;
  Space_Free(vm->memAddr);
  if (gVmCurrentContext == vm) gVmCurrentContext = nullptr;
  *vm = Vm{};
}

void VM_SetDefaultService(VmServiceFn service) { gDefaultService = service; }

void VM_SetFusion(bool on) { gFusionOn = on; }

void VM_SetStepBudget(u64 steps) {
  gBudgetOn = steps != 0;
  gStepsLeft = steps;
}

u64 VM_StepsLeft() { return gStepsLeft; }

void VM_ChargeSteps(u64 steps) {
  if (gBudgetOn) gStepsLeft = steps < gStepsLeft ? gStepsLeft - steps : 0;
}

namespace {

// Sleeps in short slices, so that a long sleep ends on the program's quit
// request as a loop does (the quit handler ends the program; if it returns,
// the script runs on at once).
void ServiceSleep(u32 ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
    if (gVmQuitPending && gVmQuit && gVmQuitPending()) {
      gVmQuit();
      return;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
  }
}

}  // namespace

u32 VM_Service(Vm& vm, i32 cls, i32 op, u32 value) {
  if (cls != 3) return 0;
  switch (op) {
    case 0: vm.line = i32(value); break;
    case 1: vm.functionHash = value; break;
    case 3: Plat_DebugBreak(); break;
    case 4: ServiceSleep(value); break;
    case 5: VM_ShowStat(&vm, i32(value)); break;
    case 6:
      VM_ConsoleFlush();  // the transcript keeps what was written; nothing else runs
      std::_Exit(i32(value));
    default: break;
  }
  return 0;
}
