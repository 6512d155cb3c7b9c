#include "script/vm_exec.h"

#include "platform/debugger.h"
#include "script/vm.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

u32 PcOf(const Vm& vm, const VmOp* op) { return u32(op - vm.ops.data()); }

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

// Handler labels, filled by VM_Run on its first call (computed goto).
enum Variant { kLK, kLL, kLA, kAK, kAL, kAA, kGG, kVariants };
constexpr int kMaxOps = 40;
struct Labels {
  const void* rmw[kMaxOps][kVariants];
  const void* un[kMaxOps][kVariants];
  const void *movb, *lor, *land;
  const void* cmpz[4];  // K, L, A, G source
  const void *cmpzJz[2], *cmpzJnz[2];  // fused with the jump that follows: L, A source
  const void *jmpK, *jzK, *jnzK, *jmpG, *jzG, *jnzG;
  const void *enterK, *enterG, *ret, *hlt, *xcall, *dbg, *undef, *pcEnd, *budget;
  // Superinstructions over a local destination, source constant or local
  // ([..][0] K, [..][1] L), branch [..][..][0] jz, [1] jnz:
  //   op [t], s; cmpz [t]; jz/jnz T              (rmwBr)
  //   mov [t], [u]; op [t], s; cmpz [t]; jz/jnz T (movRmwBr)
  //   mov [t], [u]; op [t], s                     (movRmw)
  const void* rmwBr[kMaxOps][2][2];
  const void* movRmwBr[kMaxOps][2][2];
  const void* movRmw[kMaxOps][2];
  // The compare shape followed by an early return, for the integer compares
  // (c = op - kRmwLL): mov [t], [u]; c [t], s; cmpz [t]; jz/jnz T;
  // mov [r], [q]; ret                            movCmpRet[s]
  // with the compare and the branch in the first op's m1 (CmpBits).
  const void* movCmpRet[2];
  // Two-instruction loops kept in registers: loop[x][s][y][br] stands for
  //   top: x [a], s; y [t], k; cmpz [t]; jz/jnz top
  // (x a loop operation, s constant or local, y add or sub).
  const void* loop[kMaxOps][2][2][2];
  // Call and return shapes, sources constant or local: mov [t], s; ret and
  // mov [t], s; mov [u], s2 (storing arguments).
  const void *movRet[2], *movMov[2][2];
  // Frame sequences over locals (FuseSequences), each one handler:
  //   [mov [p], [q];] enter K, R; <moves>; call T    seqCall[pre][shape]
  //   add [t], [u]; mov [v], [w]; ret                  seqAddMovRet
  // with <moves> mov [d], [s]; sub [d], k (shape 0), the same then two more
  // movs (shape 1), or three movs (shape 2).
  const void* seqCall[2][3];
  // The same when the call goes to a compare followed by an early return
  // (movCmpRet) with source constant or local: the callee's head runs in the
  // same handler, and its early return goes back to the enter's return op
  // straight.                                        seqHead[pre][shape][s]
  const void* seqHead[2][3][2];
  const void* seqAddMovRet;
};

// Operations of the two-instruction loops: name, the handler of the first
// instruction alone (taken when an operand lies outside script memory), and
// the operation on d (the destination's value) and s.
#define VM_LOOP_OPS(X)                    \
  X(ADD, rmw_, d + s)                     \
  X(SUB, rmw_, d - s)                     \
  X(MUL, rmw_, d * s)                     \
  X(AND, rmw_, d & s)                     \
  X(OR, rmw_, d | s)                      \
  X(XOR, rmw_, d ^ s)                     \
  X(FADD, rmw_, W(F(d) + F(s)))           \
  X(FMUL, rmw_, W(F(d) * F(s)))           \
  X(MOV, un_, s)
enum {
#define X(name, pre, expr) kLoop##name,
  VM_LOOP_OPS(X)
#undef X
      kLoopCount
};

// The loop operation of an opcode, or -1.
int LoopOpOf(int opcode) {
  switch (opcode) {
    case kOpAdd: case kOpInc: return kLoopADD;
    case kOpSub: case kOpDec: return kLoopSUB;
    case kOpMul: return kLoopMUL;
    case kOpAnd: return kLoopAND;
    case kOpOr: return kLoopOR;
    case kOpXor: return kLoopXOR;
    case kOpFadd: return kLoopFADD;
    case kOpFmul: return kLoopFMUL;
    case kOpMov: return kLoopMOV;
    default: return -1;
  }
}

// The integer compares (part of VM_RMW_OPS, in this order).
#define VM_CMP_OPS(X)                      \
  X(LL, kOpLl, u32(i32(d) < i32(s)))       \
  X(LLE, kOpLle, u32(i32(d) <= i32(s)))    \
  X(LG, kOpLg, u32(i32(d) > i32(s)))       \
  X(LGE, kOpLge, u32(i32(d) >= i32(s)))    \
  X(LE, kOpLe, u32(d == s))                \
  X(LNE, kOpLne, u32(d != s))

#define VM_RMW_OPS(X)                                                                                     \
  X(ADD, kOpAdd, d + s)                                                                                   \
  X(SUB, kOpSub, d - s)                                                                                   \
  X(MUL, kOpMul, d * s)                                                                                   \
  X(AND, kOpAnd, d & s)                                                                                   \
  X(OR, kOpOr, d | s)                                                                                     \
  X(XOR, kOpXor, d ^ s)                                                                                   \
  X(SHL, kOpShl, d << (s & 31))                                                                           \
  X(SHR, kOpShr, u32(i32(d) >> (s & 31)))                                                                 \
  VM_CMP_OPS(X)                                                                                           \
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
static_assert(kRmwCount <= kMaxOps && kUnCount <= kMaxOps);
static_assert(kRmwLNE - kRmwLL == 5);

struct OpClass {
  enum { None, Rmw, Unary } kind;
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

// Operand shapes that have their own handlers: local (word + LP) and
// absolute (word) memory, and constants.
bool IsLocal(u8 m) { return (m & (kModeWord | kModeLP | kModeIndirect)) == (kModeWord | kModeLP); }
bool IsAbs(u8 m) { return (m & (kModeWord | kModeLP | kModeIndirect)) == kModeWord; }
int SrcShape(u8 m) {  // 0 K, 1 L, 2 A, 3 generic
  if (!(m & (kModeLoad | kModeIndirect | kModeLP))) return 0;
  if ((m & kModeLoad) && (m & (kModeWord | kModeLP)) == (kModeWord | kModeLP)) return 1;
  if ((m & kModeLoad) && (m & (kModeWord | kModeLP)) == kModeWord) return 2;
  return 3;
}

Variant VariantOf(u8 m1, u8 m2) {
  int s = SrcShape(m2);
  if (s == 3) return kGG;
  if (IsLocal(m1)) return Variant(kLK + s);
  if (IsAbs(m1)) return Variant(kAK + s);
  return kGG;
}

bool ConstTarget(u8 m, u32 w, u32 count) { return !(m & kModeLP) && ((m & kModeWord) ? w : 0) < count; }

// Fills one decoded instruction. Memory operands of the specialised handlers
// hold offsets into script memory (word - GP).
void DecodeOne(const Vm& vm, const Labels& L, const VmInstruction* ins, u32 pc, VmOp* out) {
  const VmInstruction& in = ins[pc];
  u8 m1 = in.mode1 & ~kModeData, m2 = in.mode2 & ~kModeData;
  u32 a = in.op1, b = in.op2, count = vm.codeCount;
  *out = VmOp{L.undef, nullptr, a, b, m1, m2, 0, 0};
  auto bias = [&](u32 w) { return w - vm.GP; };
  OpClass c = ClassOf(in.opcode);
  if (c.kind != OpClass::None) {
    Variant v = VariantOf(m1, m2);
    out->go = c.kind == OpClass::Rmw ? L.rmw[c.index][v] : L.un[c.index][v];
    if (v != kGG) {
      out->a = bias((m1 & kModeWord) ? a : 0);
      int s = SrcShape(m2);
      out->b = s == 0 ? ((m2 & kModeWord) ? b : 0) : bias(b);
    }
    return;
  }
  switch (in.opcode) {
    case kOpDbg: out->go = L.dbg; out->a = in.op1; out->b = in.op2; return;
    case kOpMovb: out->go = L.movb; return;
    case kOpLor: out->go = L.lor; return;
    case kOpLand: out->go = L.land; return;
    case kOpCmpz: {
      out->b = a;
      out->m2 = m1;
      int s = SrcShape(m1);
      out->go = L.cmpz[s];
      if (s == 1 || s == 2) {
        out->b = a - vm.GP;
        const VmInstruction* next = pc + 1 < count ? &ins[pc + 1] : nullptr;
        // A step budget counts the compare and the jump apart.
        if (!gBudgetOn && next && (next->opcode == kOpJz || next->opcode == kOpJnz) &&
            ConstTarget(next->mode1 & ~kModeData, next->op1, count)) {
          out->go = next->opcode == kOpJz ? L.cmpzJz[s - 1] : L.cmpzJnz[s - 1];
          out->a = (next->mode1 & kModeWord) ? next->op1 : 0;
        }
      } else if (s == 0) {
        out->b = (m1 & kModeWord) ? a : 0;
      }
      return;
    }
    case kOpCall:
    case kOpJmp:
    case kOpJz:
    case kOpJnz: {
      bool k = ConstTarget(m1, a, count);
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
    case kOpXcall: out->go = L.xcall; return;
    default: return;  // undefined opcode (also any outside 0..254)
  }
}

// An integer compare (c in the order of VM_CMP_OPS) and the branch after it
// (br 0 jz, 1 jnz) as one byte: bits 0-2 say which of less, equal and greater
// make the compare true, so its result is (bits >> ((d > s) + (d >= s))) & 1;
// bits 4-6 say the same of the branch being taken (jnz when true, jz when
// false).
u8 CmpBits(int c, int br) {
  constexpr u8 kTrueWhen[6] = {1, 3, 4, 6, 2, 5};
  const u8 t = kTrueWhen[c];
  return u8(t | (br ? t : ~t & 7) << 4);
}

// The read-modify-write operation at pc when its destination is local and
// its source a constant (0) or local (1); -1 otherwise.
int LocalRmw(const VmInstruction* ins, u32 pc, int* src) {
  OpClass c = ClassOf(ins[pc].opcode);
  if (c.kind != OpClass::Rmw) return -1;
  Variant v = VariantOf(ins[pc].mode1 & ~kModeData, ins[pc].mode2 & ~kModeData);
  if (v != kLK && v != kLL) return -1;
  *src = v == kLK ? 0 : 1;
  return c.index;
}

// Offsets of two local words that are the same word or do not overlap: a
// handler that keeps both in registers needs one of the two.
bool SameOrApart(u32 a, u32 b) { return a == b || (u32(a - b) >= 4 && u32(b - a) >= 4); }

// The offsets from LP of the words a sequence touches. When they lie close
// together, one compare at run time (LP + lo <= room) shows that every one
// is in script memory.
struct WordSpan {
  i64 lo = INT64_MAX, hi = INT64_MIN;
  void Touch(u32 rel) {
    lo = std::min<i64>(lo, i32(rel));
    hi = std::max<i64>(hi, i32(rel));
  }
  void TouchFrame(u32 at) {  // a frame's head: return PC, LP, FL
    for (u32 w = 0; w < 12; w += 4) Touch(at + w);
  }
  // Sets op's lo and room; false when the words are too far apart.
  bool SetOn(VmOp& op, u32 lim) const {
    const i64 span = hi - lo;
    if (lo < INT16_MIN || lo > INT16_MAX || span > 4096 || span > i64(lim)) return false;
    op.lo = i16(lo);
    op.room = lim - u32(span);
    return true;
  }
};

// Replaces the handler of the first instruction of a common sequence with
// one doing the whole sequence. The instructions after it keep their own
// handlers, so a jump into the middle of a sequence still works.
void Fuse(Vm& vm, const Labels& L, const VmInstruction* ins) {
  const u32 count = vm.codeCount, lim = vm.memSize - 4;
  VmOp* ops = vm.ops.data();
  auto cmpzOf = [&](u32 pc, u32 off) {
    return pc < count && ins[pc].opcode == kOpCmpz && SrcShape(ins[pc].mode1 & ~kModeData) == 1 && ops[pc].b == off;
  };
  auto branchOf = [&](u32 pc) {
    if (pc >= count) return -1;
    return ops[pc].go == L.jzK ? 0 : ops[pc].go == L.jnzK ? 1 : -1;
  };
  auto variant = [&](u32 pc) { return VariantOf(ins[pc].mode1 & ~kModeData, ins[pc].mode2 & ~kModeData); };
  auto localMov = [&](u32 pc) {  // mov [t], s with s constant (0) or local (1); -1 otherwise
    if (pc >= count || ins[pc].opcode != kOpMov) return -1;
    Variant v = variant(pc);
    return v == kLK ? 0 : v == kLL ? 1 : -1;
  };
  for (u32 pc = 0; pc < count; ++pc) {
    int src = 0, br = -1;
    // top: x [a], s; add/sub [t], k; cmpz [t]; jz/jnz top
    if (int x = LoopOpOf(ins[pc].opcode); x >= 0 && pc + 3 < count && (variant(pc) == kLK || variant(pc) == kLL)) {
      int src2 = 0, y = LocalRmw(ins, pc + 1, &src2);
      src = variant(pc) == kLL ? 1 : 0;
      const u32 a = ops[pc].a, u = ops[pc].b, t = ops[pc + 1].a;
      if ((y == kRmwADD || y == kRmwSUB) && src2 == 0 && cmpzOf(pc + 2, t) && (br = branchOf(pc + 3)) >= 0 &&
          ops[pc + 3].a == pc && SameOrApart(a, t) && (!src || (SameOrApart(u, a) && SameOrApart(u, t)))) {
        ops[pc].go = L.loop[x][src][y == kRmwSUB][br];
        continue;
      }
    }
    int k = LocalRmw(ins, pc, &src);
    if (k >= 0) {
      if (cmpzOf(pc + 1, ops[pc].a) && (br = branchOf(pc + 2)) >= 0) ops[pc].go = L.rmwBr[k][src][br];
      continue;
    }
    if ((src = localMov(pc)) < 0 || pc + 1 >= count) continue;
    if (ins[pc + 1].opcode == kOpRet) {
      // The move and the frame head are checked at once; the fallback is
      // the move's own handler.
      WordSpan w;
      w.Touch(ops[pc].a);
      if (src) w.Touch(ops[pc].b);
      w.TouchFrame(0);
      if (w.SetOn(ops[pc], lim)) ops[pc].go = L.movRet[src];
      continue;
    }
    if (int src2 = localMov(pc + 1); src2 >= 0) {
      ops[pc].go = L.movMov[src][src2];
      continue;
    }
    if (src != 1) continue;
    k = LocalRmw(ins, pc + 1, &src);
    if (k < 0 || ops[pc + 1].a != ops[pc].a) continue;
    // Every word checked at once; the fallback is the move's own handler.
    WordSpan w;
    w.Touch(ops[pc].a), w.Touch(ops[pc].b);
    if (src) w.Touch(ops[pc + 1].b);
    if (!w.SetOn(ops[pc], lim)) continue;
    if (cmpzOf(pc + 2, ops[pc].a) && (br = branchOf(pc + 3)) >= 0) {
      ops[pc].go = L.movRmwBr[k][src][br];
      // Followed by mov [r], [q]; ret: that too, when its words and the
      // frame head lie close to the others.
      if (k >= kRmwLL && k <= kRmwLNE && localMov(pc + 4) == 1 && pc + 5 < count && ins[pc + 5].opcode == kOpRet) {
        w.Touch(ops[pc + 4].a), w.Touch(ops[pc + 4].b);
        w.TouchFrame(0);
        if (w.SetOn(ops[pc], lim)) ops[pc].go = L.movCmpRet[src], ops[pc].m1 = CmpBits(k - kRmwLL, br);
      }
    } else {
      ops[pc].go = L.movRmw[k][src];
    }
  }
}

// Finds the frame sequences (see Labels::seqCall). Each is fused only when
// all of its words lie within a small span of offsets from the LP it starts
// at, so that one compare shows every word is in script memory; otherwise
// the first instruction's own handler runs, and the rest one by one. Nothing
// can fault or poll for quitting before the call or ret, so the moves run
// back to back. The instructions inside keep their own handlers.
// The source shape (0 constant, 1 local) of the compare with its early
// return (movCmpRet) at t; -1 when t is something else.
int HeadAt(const Labels& L, const VmOp* ops, u32 count, u32 t) {
  if (t + 5 >= count) return -1;
  return ops[t].go == L.movCmpRet[0] ? 0 : ops[t].go == L.movCmpRet[1] ? 1 : -1;
}

void FuseSequences(Vm& vm, const Labels& L, const VmInstruction* ins) {
  const u32 count = vm.codeCount, lim = vm.memSize - 4;
  VmOp* ops = vm.ops.data();
  const void* movLL = L.un[kUnMOV][kLL];
  // Instructions are told by opcode and operand shape: the first one's
  // handler is also its fallback, so it must still be its own.
  auto is = [&](u32 pc, const void* go) { return pc < count && ops[pc].go == go; };
  auto shape = [&](u32 pc, int opcode, Variant v) {
    return pc < count && ins[pc].opcode == opcode && VariantOf(ins[pc].mode1 & ~kModeData, ins[pc].mode2 & ~kModeData) == v;
  };
  auto subLK = [&](u32 pc) { return shape(pc, kOpSub, kLK); };
  for (u32 pc = 0; pc < count; ++pc) {
    WordSpan w;
    auto touch = [&](u32 rel) { w.Touch(rel); };
    auto touchFrame = [&](u32 at) { w.TouchFrame(at); };
    const void* go = nullptr;
    if (is(pc, L.rmw[kRmwADD][kLL]) && (is(pc + 1, movLL) || is(pc + 1, L.movRet[1])) && pc + 2 < count &&
        ins[pc + 2].opcode == kOpRet) {
      go = L.seqAddMovRet;
      touch(ops[pc].a), touch(ops[pc].b), touch(ops[pc + 1].a), touch(ops[pc + 1].b);
      touchFrame(0);
    } else {
      const int pre = is(pc, movLL) ? 1 : 0;
      const u32 e = pc + pre;
      if (!is(e, L.enterK)) continue;
      if (pre) touch(ops[pc].a), touch(ops[pc].b);
      const u32 k = ops[e].a;
      touchFrame(k);
      auto moves = [&](u32 from, u32 n) {  // n movs from from; false if not
        for (u32 i = from; i < from + n; ++i) {
          if (!shape(i, kOpMov, kLL)) return false;
          touch(k + ops[i].a), touch(k + ops[i].b);
        }
        return true;
      };
      // mov [d], [s]; sub [d], k
      const bool movSub = moves(e + 1, 1) && subLK(e + 2) && ops[e + 2].a == ops[e + 1].a;
      int form = -1;
      u32 call = 0;
      if (movSub && moves(e + 3, 2) && is(e + 5, L.jmpK))
        form = 1, call = e + 5;
      else if (movSub && is(e + 3, L.jmpK))
        form = 0, call = e + 3;
      else if (moves(e + 1, 3) && is(e + 4, L.jmpK))
        form = 2, call = e + 4;
      if (form < 0 || ins[call].opcode != kOpCall) continue;
      go = L.seqCall[pre][form];
      const u32 t = ops[call].a;
      if (int src = HeadAt(L, ops, count, t); src >= 0 && ops[e].b < count) {
        // The callee's words join this check. Its early return finds the
        // frame head as the enter wrote it when nothing after the enter
        // writes there.
        WordSpan hw = w;
        hw.Touch(k + ops[t].a), hw.Touch(k + ops[t].b), hw.Touch(k + ops[t + 4].a), hw.Touch(k + ops[t + 4].b);
        if (src) hw.Touch(k + ops[t + 1].b);
        auto clearOfHead = [](u32 rel) { return i32(rel) <= -4 || i32(rel) >= 12; };
        bool clear = clearOfHead(ops[t].a) && clearOfHead(ops[t + 4].a);
        for (u32 i = e + 1; i < call; ++i) clear = clear && clearOfHead(ops[i].a);
        if (clear && hw.SetOn(ops[pc], lim)) {
          ops[pc].go = L.seqHead[pre][form][src];
          continue;
        }
      }
    }
    if (w.SetOn(ops[pc], lim)) ops[pc].go = go;
  }
}

void Decode(Vm& vm, const Labels& L) {
  const VmCodeHeader* h = vm.image.code.get();
  const VmInstruction* ins = h ? h->first.at(0) : nullptr;
  vm.ops.assign(size_t(vm.codeCount) + 1, VmOp{L.pcEnd, nullptr, 0, 0, 0, 0, 0, 0});
  for (u32 pc = 0; pc < vm.codeCount && ins; ++pc) DecodeOne(vm, L, ins, pc, &vm.ops[pc]);
  // A step budget counts every instruction: sequences stay apart then.
  if (ins && !gBudgetOn) {
    Fuse(vm, L, ins);
    FuseSequences(vm, L, ins);
  }
  for (VmOp& o : vm.ops) o.to = &vm.ops[std::min(o.a, vm.codeCount)];
  // A constant enter's op names its return op (seqHead returns there).
  for (u32 pc = 0; pc < vm.codeCount && ins; ++pc)
    if (ins[pc].opcode == kOpEnter && !((ins[pc].mode1 | ins[pc].mode2) & kModeLP))
      vm.ops[pc].to = &vm.ops[std::min(vm.ops[pc].b, vm.codeCount)];
  vm.decodedOps = vm.ops.data();
  vm.budgetGo.clear();
  if (gBudgetOn) {
    // Every op first passes the counting handler, which goes on to its own.
    vm.budgetGo.resize(vm.ops.size());
    for (size_t i = 0; i < vm.ops.size(); ++i) {
      vm.budgetGo[i] = vm.ops[i].go;
      vm.ops[i].go = L.budget;
    }
  }
  vm.decoded = true;
}

constexpr bool LOOP_LOCAL_K = false, LOOP_LOCAL_L = true, LOOP_SUB_ADD = false, LOOP_SUB_SUB = true,
               LOOP_JNZ_jz = false, LOOP_JNZ_jnz = true;

struct LoopOut {
  u32 fl, budget;
};

// The rounds of a two-instruction loop (see Labels::loop) over script memory
// at mem: top: x [ao], s; y [to], k; cmpz [to]; jz/jnz top, with s the
// constant sk or the word at uo. The three words stay in registers, kept
// equal where two are the same word (decoding refused partly overlapping
// ones), and are stored every round, so memory is always what the
// instructions one by one would leave. Each back jump counts down the quit
// budget; it answers when the loop leaves or the budget is spent. Kept out
// of the run loop so that its registers do not crowd the dispatch's.
template <int Op, bool Local, bool Sub, bool Jnz>
[[gnu::noinline]] LoopOut LoopRun(u8* mem, u32 ao, u32 uo, u32 to, u32 sk, u32 k, u32 FL, u32 budget) {
  u32 a = Rd32(mem + ao), t = Rd32(mem + to), sv = Local ? Rd32(mem + uo) : sk;
  const bool ta = to == ao, ua = Local && uo == ao, ut = Local && uo == to;
  for (;;) {
    {
      const u32 d = a, s = sv;
      (void)d;
#define X(name, pre, expr) \
  if constexpr (Op == kLoop##name) a = (expr);
      VM_LOOP_OPS(X)
#undef X
    }
    if (ua) sv = a;
    if (ta) t = a;
    Wr32(mem + ao, a);
    t = Sub ? t - k : t + k;
    if (ta) a = t;
    if (ut) sv = t;
    Wr32(mem + to, t);
    FL = (FL & ~1u) | u32(t == 0);
    if (Jnz ? t == 0 : t != 0) return {FL, budget};
    if (--budget == 0) return {FL, 0};
  }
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

u32 VM_Load(Vm& vm, u32 addr) {
  u32 off = addr - vm.GP;
  if (vm.memSize >= 4 && off <= vm.memSize - 4) return Rd32(VM_Memory(vm) + off);
  const u8* p = static_cast<const u8*>(Space_Span(addr, 4));
  if (!p) VM_Fatal(vm, VmFaultKind::Read, addr);
  return Rd32(p);
}

void VM_Store(Vm& vm, u32 addr, u32 value) {
  u32 off = addr - vm.GP;
  if (vm.memSize >= 4 && off <= vm.memSize - 4) return Wr32(VM_Memory(vm) + off, value);
  u8* p = static_cast<u8*>(Space_Span(addr, 4));
  if (!p || !VM_StoreAllowed(vm, addr, 4)) VM_Fatal(vm, VmFaultKind::Write, addr);
  Wr32(p, value);
}

void VM_Run(Vm& vm) {
  static Labels L;
  static bool labelsReady = false;
  if (!labelsReady) {
#define LABELS(table, pre, name)                                                                   \
  table[kLK] = &&pre##name##_LK, table[kLL] = &&pre##name##_LL, table[kLA] = &&pre##name##_LA,        \
  table[kAK] = &&pre##name##_AK, table[kAL] = &&pre##name##_AL, table[kAA] = &&pre##name##_AA,        \
  table[kGG] = &&pre##name##_GG;
#define X(name, code, expr) LABELS(L.rmw[kRmw##name], rmw_, name)
    VM_RMW_OPS(X)
#undef X
#define X(name, code, expr) LABELS(L.un[kUn##name], un_, name)
    VM_UNARY_OPS(X)
#undef X
#define X(name, code, expr)                                                                          \
  L.rmwBr[kRmw##name][0][0] = &&rb_##name##_K_jz, L.rmwBr[kRmw##name][0][1] = &&rb_##name##_K_jnz,       \
  L.rmwBr[kRmw##name][1][0] = &&rb_##name##_L_jz, L.rmwBr[kRmw##name][1][1] = &&rb_##name##_L_jnz,       \
  L.movRmwBr[kRmw##name][0][0] = &&mb_##name##_K_jz, L.movRmwBr[kRmw##name][0][1] = &&mb_##name##_K_jnz, \
  L.movRmwBr[kRmw##name][1][0] = &&mb_##name##_L_jz, L.movRmwBr[kRmw##name][1][1] = &&mb_##name##_L_jnz, \
  L.movRmw[kRmw##name][0] = &&mp_##name##_K, L.movRmw[kRmw##name][1] = &&mp_##name##_L;
    VM_RMW_OPS(X)
#undef X
    L.movCmpRet[0] = &&mc_K, L.movCmpRet[1] = &&mc_L;
    L.movb = &&op_movb, L.lor = &&op_lor, L.land = &&op_land;
    L.cmpz[0] = &&op_cmpz_K, L.cmpz[1] = &&op_cmpz_L, L.cmpz[2] = &&op_cmpz_A, L.cmpz[3] = &&op_cmpz_G;
    L.cmpzJz[0] = &&op_cmpz_L_jz, L.cmpzJz[1] = &&op_cmpz_A_jz;
    L.cmpzJnz[0] = &&op_cmpz_L_jnz, L.cmpzJnz[1] = &&op_cmpz_A_jnz;
    L.jmpK = &&op_jmp_K, L.jzK = &&op_jz_K, L.jnzK = &&op_jnz_K;
    L.jmpG = &&op_jmp_G, L.jzG = &&op_jz_G, L.jnzG = &&op_jnz_G;
    L.enterK = &&op_enter_K, L.enterG = &&op_enter_G, L.ret = &&op_ret, L.hlt = &&op_hlt;
    L.xcall = &&op_xcall, L.dbg = &&op_dbg, L.undef = &&op_undef, L.pcEnd = &&op_pc_end;
    L.budget = &&op_budget;
#define Y2(name, S, Z) L.loop[kLoop##name][S##_i][0][Z##_i] = &&lp_##name##_##S##_ADD_##Z, \
                       L.loop[kLoop##name][S##_i][1][Z##_i] = &&lp_##name##_##S##_SUB_##Z;
#define X(name, pre, expr) Y2(name, K, jz) Y2(name, K, jnz) Y2(name, L, jz) Y2(name, L, jnz)
    enum { K_i = 0, L_i = 1, jz_i = 0, jnz_i = 1 };
    VM_LOOP_OPS(X)
#undef X
#undef Y2
    L.movRet[0] = &&mr_K, L.movRet[1] = &&mr_L;
    L.seqCall[0][0] = &&sc_0_MS, L.seqCall[0][1] = &&sc_0_MSMM, L.seqCall[0][2] = &&sc_0_MMM;
    L.seqCall[1][0] = &&sc_1_MS, L.seqCall[1][1] = &&sc_1_MSMM, L.seqCall[1][2] = &&sc_1_MMM;
    L.seqAddMovRet = &&sr_add_mov;
    L.seqHead[0][0][0] = &&sh_0_MS_K, L.seqHead[0][1][0] = &&sh_0_MSMM_K, L.seqHead[0][2][0] = &&sh_0_MMM_K;
    L.seqHead[1][0][0] = &&sh_1_MS_K, L.seqHead[1][1][0] = &&sh_1_MSMM_K, L.seqHead[1][2][0] = &&sh_1_MMM_K;
    L.seqHead[0][0][1] = &&sh_0_MS_L, L.seqHead[0][1][1] = &&sh_0_MSMM_L, L.seqHead[0][2][1] = &&sh_0_MMM_L;
    L.seqHead[1][0][1] = &&sh_1_MS_L, L.seqHead[1][1][1] = &&sh_1_MSMM_L, L.seqHead[1][2][1] = &&sh_1_MMM_L;
    L.movMov[0][0] = &&mm_K_K, L.movMov[0][1] = &&mm_K_L, L.movMov[1][0] = &&mm_L_K, L.movMov[1][1] = &&mm_L_L;
    labelsReady = true;
  }
  if (!vm.decoded || vm.decodedOps != vm.ops.data()) Decode(vm, L);

  const VmOp* const ops = vm.ops.data();
  u8* const mem = VM_Memory(vm);
  const u32 lim = vm.memSize - 4;  // memSize is at least 16
  u32 LP = vm.LP, FL = vm.FL;
  if (vm.PC > vm.codeCount) FaultAt(vm, ops + vm.codeCount, LP, FL, VmFaultKind::BadPC, vm.PC);
  const VmOp* op = ops + vm.PC;
  u32 quitBudget = kQuitCheckJumps;

// Loads and stores by offset into script memory; anything else goes to the
// checked space lookup.
#define LD(off) ((off) <= lim ? Rd32(mem + (off)) : SlowLoad(vm, (off) + vm.GP, op, LP, FL))
#define ST(off, v)                                      \
  do {                                                  \
    u32 o_ = (off), v_ = (v);                           \
    if (o_ <= lim)                                      \
      Wr32(mem + o_, v_);                               \
    else                                                \
      SlowStore(vm, o_ + vm.GP, v_, 4, op, LP, FL);        \
  } while (0)
#define NEXT goto* (++op)->go
// Every jump, call and return counts down the quit budget: a script stuck
// in a loop still sees the program's quit request.
#define JUMP_TO(p)                                        \
  do {                                                    \
    if (--quitBudget == 0) quitBudget = PollQuit(vm, op, LP, FL); \
    goto* (op = (p))->go;                                 \
  } while (0)
#define JUMP(t) JUMP_TO(ops + (t))
#define SYNC() (vm.PC = PcOf(vm, op), vm.LP = LP, vm.FL = FL)

// Generic operand resolution from the modes.
#define GEN_DST(outOff)                                 \
  u32 outOff = OpA(op->m1, op->a, LP);                  \
  if (op->m1 & kModeIndirect) outOff = LD(outOff - vm.GP); \
  outOff -= vm.GP
#define GEN_SRC(out)                                             \
  u32 out = OpA(op->m2, op->b, LP);                              \
  if (op->m2 & kModeLoad)                                        \
    out = LD(out - vm.GP);                                          \
  else if (op->m2 & kModeIndirect) {                             \
    out = LD(out - vm.GP);                                          \
    out = LD(out - vm.GP);                                          \
  }

#define DST_L u32 dOff = op->a + LP
#define DST_A u32 dOff = op->a
#define SRC_K u32 s = op->b
#define SRC_L u32 s = LD(op->b + LP)
#define SRC_A u32 s = LD(op->b)

#define RMW_BODY(expr)    \
  {                       \
    u32 d = LD(dOff);     \
    ST(dOff, (expr));     \
  }                       \
  NEXT;
#define UN_BODY(expr) \
  ST(dOff, (expr));   \
  NEXT;

  goto* op->go;

// Seven handlers per operation: destination local or absolute, source
// constant, local or absolute, and the generic form for every other mode.
#define VARIANTS(pre, name, BODY, expr)          \
  pre##name##_LK : {DST_L; SRC_K; BODY(expr)} \
  pre##name##_LL : {DST_L; SRC_L; BODY(expr)} \
  pre##name##_LA : {DST_L; SRC_A; BODY(expr)} \
  pre##name##_AK : {DST_A; SRC_K; BODY(expr)} \
  pre##name##_AL : {DST_A; SRC_L; BODY(expr)} \
  pre##name##_AA : {DST_A; SRC_A; BODY(expr)} \
  pre##name##_GG : {                           \
    GEN_DST(dOff);                             \
    GEN_SRC(s);                                \
    BODY(expr)                                 \
  }
#define X(name, code, expr) VARIANTS(rmw_, name, RMW_BODY, expr)
  VM_RMW_OPS(X)
#undef X
#define X(name, code, expr) VARIANTS(un_, name, UN_BODY, expr)
  VM_UNARY_OPS(X)
#undef X

// Sequences whose words were all checked by one compare (see WordSpan):
// the words are read and written straight.
#define SEQ_CHECK(fallback) \
  if (u32(LP + u32(i32(op->lo))) > op->room) goto fallback
// A word at a checked offset from LP. Addresses wrap in 32 bits as the plain
// instructions' do: the check saw u32(LP + rel), so that is what is reached.
#define AT(rel) (mem + u32(LP + u32(rel)))
#define SEQ_MOV(o) Wr32(AT((o).a), Rd32(AT((o).b)))

// The superinstructions. Each steps op through the instructions it stands
// for, so that a fault names the right one, and keeps the destination's
// value in a register instead of reading it back.
#define SET_Z(v) FL = (FL & ~1u) | u32((v) == 0)
#define SRC_KX u32 s = op->b
#define SRC_LX u32 s = LD(op->b + LP)
#define BR_jz (FL & 1)
#define BR_jnz (!(FL & 1))
#define FUSED_BRANCH(Z)       \
  ++op;                       \
  SET_Z(d);                   \
  if (BR_##Z) JUMP_TO(op[1].to); \
  op += 2;                    \
  goto* op->go;
#define RB(name, S, Z, expr)        \
  rb_##name##_##S##_##Z : {         \
    DST_L;                          \
    SRC_##S##X;                     \
    u32 d = LD(dOff);               \
    d = (expr);                     \
    ST(dOff, d);                    \
    FUSED_BRANCH(Z)                 \
  }
// mov [t], [u]; op [t], s: every word checked at once (the fallback is the
// move's own handler).
#define MOV_PART              \
  SEQ_CHECK(un_MOV_LL);       \
  u8* const dAt = AT(op->a);  \
  u32 d = Rd32(AT(op->b));    \
  Wr32(dAt, d);               \
  ++op
#define SRC_KC u32 s = op->b
#define SRC_LC u32 s = Rd32(AT(op->b))
#define MOV_OP_PART(S, expr) \
  MOV_PART;                  \
  SRC_##S##C;                \
  d = (expr);                \
  Wr32(dAt, d)
#define MB(name, S, Z, expr) \
  mb_##name##_##S##_##Z : {  \
    MOV_OP_PART(S, expr);    \
    FUSED_BRANCH(Z)          \
  }
#define MP(name, S, expr) \
  mp_##name##_##S : {     \
    MOV_PART;             \
    SRC_##S##C;           \
    Wr32(dAt, (expr));    \
    NEXT;                 \
  }
#define X(name, code, expr)                                                                                 \
  RB(name, K, jz, expr) RB(name, K, jnz, expr) RB(name, L, jz, expr) RB(name, L, jnz, expr)                   \
  MB(name, K, jz, expr) MB(name, K, jnz, expr) MB(name, L, jz, expr) MB(name, L, jnz, expr) MP(name, K, expr) \
  MP(name, L, expr)
  VM_RMW_OPS(X)
#undef X
// The compare shape and, when the branch is not taken, the mov; ret after it
// (the compare and branch from CmpBits in the first op's m1). CMP_HEAD runs
// it from the mov, its words checked, and leaves op at the ret.
#define CMP_SRC_K(h) h[1].b
#define CMP_SRC_L(h) Rd32(AT(h[1].b))
#define CMP_HEAD(S)                                                                 \
  u8* const dAt = AT(op->a);                                                        \
  const u32 d = Rd32(AT(op->b)), bits = op->m1;                                     \
  Wr32(dAt, d);                                                                     \
  const u32 s = CMP_SRC_##S(op);                                                    \
  const u32 at = u32(i32(d) > i32(s)) + u32(i32(d) >= i32(s));                      \
  const u32 r = (bits >> at) & 1;                                                   \
  Wr32(dAt, r);                                                                     \
  op += 2;                                                                          \
  SET_Z(r);                                                                         \
  if ((bits >> (at + 4)) & 1) JUMP_TO(op[1].to);                                    \
  op += 2;                                                                          \
  SEQ_MOV(op[0]);                                                                   \
  ++op
mc_K : {
  SEQ_CHECK(un_MOV_LL);
  CMP_HEAD(K);
  goto ret_checked;
}
mc_L : {
  SEQ_CHECK(un_MOV_LL);
  CMP_HEAD(L);
  goto ret_checked;
}

// The two-instruction loops: the rounds run in LoopRun; an operand outside
// script memory takes the first instruction's own handler instead. When the
// quit budget runs out the poll runs and the loop is entered again (memory
// holds its whole state).
#define LOOP_UO_K ao  // any offset already checked
#define LOOP_UO_L op->b + LP
#define LOOP(name, pre, S, Y, Z)                                                                 \
  lp_##name##_##S##_##Y##_##Z : {                                                                \
    const u32 ao = op->a + LP, to = op[1].a + LP, uo = LOOP_UO_##S;                              \
    if (ao > lim || to > lim || uo > lim) goto pre##name##_L##S;                                 \
    LoopOut r = LoopRun<kLoop##name, LOOP_LOCAL_##S, LOOP_SUB_##Y, LOOP_JNZ_##Z>(mem, ao, uo, to, op->b, \
                                                                                op[1].b, FL, quitBudget); \
    FL = r.fl;                                                                                   \
    quitBudget = r.budget;                                                                       \
    if (quitBudget == 0) {                                                                       \
      quitBudget = PollQuit(vm, op + 3, LP, FL);                                                 \
      goto* op->go;                                                                              \
    }                                                                                            \
    op += 4;                                                                                     \
    goto* op->go;                                                                                \
  }
#define LOOP4(name, pre, S) LOOP(name, pre, S, ADD, jz) LOOP(name, pre, S, ADD, jnz) LOOP(name, pre, S, SUB, jz) \
  LOOP(name, pre, S, SUB, jnz)
#define X(name, pre, expr) LOOP4(name, pre, K) LOOP4(name, pre, L)
  VM_LOOP_OPS(X)
#undef X

// mov [t], s followed by ret, or by another such mov.
mr_K : {
  SEQ_CHECK(un_MOV_LK);
  Wr32(AT(op->a), op->b);
  ++op;
  goto ret_checked;
}
mr_L : {
  SEQ_CHECK(un_MOV_LL);
  SEQ_MOV(op[0]);
  ++op;
  goto ret_checked;
}
#define MM(S1, S2)                 \
  mm_##S1##_##S2 : {               \
    {                              \
      DST_L;                       \
      SRC_##S1;                    \
      ST(dOff, s);                 \
    }                              \
    ++op;                          \
    DST_L;                         \
    SRC_##S2;                      \
    ST(dOff, s);                   \
    NEXT;                          \
  }
MM(K, K) MM(K, L) MM(L, K) MM(L, L)

// Frame sequences (FuseSequences): every word was checked at once; each
// step reads its operands from its own instruction's record.
#define SEQ_PRE_0
#define SEQ_PRE_1 \
  SEQ_MOV(op[0]); \
  ++op
#define SEQ_BODY_MS(e)                             \
  Wr32(AT(e[1].a), Rd32(AT(e[1].b)) - e[2].b); \
  op = e + 3
#define SEQ_BODY_MSMM(e)                           \
  Wr32(AT(e[1].a), Rd32(AT(e[1].b)) - e[2].b); \
  SEQ_MOV(e[3]);                                   \
  SEQ_MOV(e[4]);                                   \
  op = e + 5
#define SEQ_BODY_MMM(e) \
  SEQ_MOV(e[1]);        \
  SEQ_MOV(e[2]);        \
  SEQ_MOV(e[3]);        \
  op = e + 4
#define SEQ_FALLBACK_0 op_enter_K
#define SEQ_FALLBACK_1 un_MOV_LL
#define SEQ_CALL(P, SHAPE)                   \
  sc_##P##_##SHAPE : {                       \
    SEQ_CHECK(SEQ_FALLBACK_##P);             \
    SEQ_PRE_##P;                             \
    const VmOp* const e = op;                \
    const u32 nLP = LP + e->a;               \
    Wr32(mem + nLP, e->b);                   \
    Wr32(mem + nLP + 4, LP);                 \
    Wr32(mem + nLP + 8, FL);                 \
    LP = nLP;                                \
    SEQ_BODY_##SHAPE(e);                     \
    JUMP_TO(op->to);                         \
  }
SEQ_CALL(0, MS) SEQ_CALL(0, MSMM) SEQ_CALL(0, MMM) SEQ_CALL(1, MS) SEQ_CALL(1, MSMM) SEQ_CALL(1, MMM)
// The same with the callee's compare and early return (CMP_HEAD), its words
// checked with the caller's. When the branch is not taken the callee
// returns: the frame head holds what the enter stored, so LP and FL are the
// caller's and the return op is the enter's.
#define SEQ_HEAD(P, SHAPE, S)                                     \
  sh_##P##_##SHAPE##_##S : {                                      \
    SEQ_CHECK(SEQ_FALLBACK_##P);                                  \
    SEQ_PRE_##P;                                                  \
    const VmOp* const e = op;                                     \
    const u32 oLP = LP, oFL = FL, nLP = LP + e->a;                \
    Wr32(mem + nLP, e->b);                                        \
    Wr32(mem + nLP + 4, LP);                                      \
    Wr32(mem + nLP + 8, FL);                                      \
    LP = nLP;                                                     \
    SEQ_BODY_##SHAPE(e);                                          \
    if (--quitBudget == 0) quitBudget = PollQuit(vm, op, LP, FL); \
    op = op->to;                                                  \
    CMP_HEAD(S);                                                  \
    LP = oLP;                                                     \
    FL = oFL;                                                     \
    JUMP_TO(e->to);                                               \
  }
SEQ_HEAD(0, MS, K) SEQ_HEAD(0, MSMM, K) SEQ_HEAD(0, MMM, K) SEQ_HEAD(1, MS, K) SEQ_HEAD(1, MSMM, K) SEQ_HEAD(1, MMM, K)
SEQ_HEAD(0, MS, L) SEQ_HEAD(0, MSMM, L) SEQ_HEAD(0, MMM, L) SEQ_HEAD(1, MS, L) SEQ_HEAD(1, MSMM, L) SEQ_HEAD(1, MMM, L)
sr_add_mov : {
  SEQ_CHECK(rmw_ADD_LL);
  Wr32(AT(op[0].a), Rd32(AT(op[0].a)) + Rd32(AT(op[0].b)));
  SEQ_MOV(op[1]);
  op += 2;
  goto ret_checked;
}

op_movb : {
  GEN_DST(dOff);
  GEN_SRC(s);
  if (dOff < vm.memSize)
    mem[dOff] = u8(s);
  else
    SlowStore(vm, dOff + vm.GP, s, 1, op, LP, FL);
  NEXT;
}
op_lor : {
  GEN_DST(dOff);
  u32 d = LD(dOff);
  if (d) {
    ST(dOff, 1u);
  } else {
    GEN_SRC(s);
    ST(dOff, u32(s != 0));
  }
  NEXT;
}
op_land : {
  GEN_DST(dOff);
  u32 d = LD(dOff);
  if (!d) {
    ST(dOff, 0u);
  } else {
    GEN_SRC(s);
    ST(dOff, u32(s != 0));
  }
  NEXT;
}

op_cmpz_K : { SET_Z(op->b); NEXT; }
op_cmpz_L : { SET_Z(LD(op->b + LP)); NEXT; }
op_cmpz_A : { SET_Z(LD(op->b)); NEXT; }
op_cmpz_G : {
  GEN_SRC(s);
  SET_Z(s);
  NEXT;
}
op_cmpz_L_jz : {
  SET_Z(LD(op->b + LP));
  if (FL & 1) JUMP_TO(op->to);
  op += 2;
  goto* op->go;
}
op_cmpz_L_jnz : {
  SET_Z(LD(op->b + LP));
  if (!(FL & 1)) JUMP_TO(op->to);
  op += 2;
  goto* op->go;
}
op_cmpz_A_jz : {
  SET_Z(LD(op->b));
  if (FL & 1) JUMP_TO(op->to);
  op += 2;
  goto* op->go;
}
op_cmpz_A_jnz : {
  SET_Z(LD(op->b));
  if (!(FL & 1)) JUMP_TO(op->to);
  op += 2;
  goto* op->go;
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
#define CHECKED_JUMP()                                             \
  {                                                                \
    u32 t = OpA(op->m1, op->a, LP);                                \
    if (t >= vm.codeCount) FaultAt(vm, op, LP, FL, VmFaultKind::BadPC, t); \
    JUMP(t);                                                       \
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

#define ENTER_PART(size, retPC)                                    \
  {                                                                \
    u32 nLP = LP + (size);                                         \
    u32 rpc = (retPC);                                             \
    if (nLP <= lim - 8 && lim >= 8) {                              \
      Wr32(mem + nLP, rpc);                                        \
      Wr32(mem + nLP + 4, LP);                                     \
      Wr32(mem + nLP + 8, FL);                                     \
    } else {                                                       \
      SlowStore(vm, nLP + vm.GP, rpc, 4, op, LP, FL);                 \
      SlowStore(vm, nLP + vm.GP + 4, LP, 4, op, LP, FL);              \
      SlowStore(vm, nLP + vm.GP + 8, FL, 4, op, LP, FL);              \
    }                                                              \
    LP = nLP;                                                      \
  }
op_enter_K : {
  ENTER_PART(op->a, op->b);
  NEXT;
}
op_enter_G : {
  ENTER_PART(OpA(op->m1, op->a, LP), u32(op - ops) + OpA(op->m2, op->b, LP));
  NEXT;
}
op_ret : {
  u32 pc, lp, fl;
  if (LP > lim - 8) {  // lim is at least 12
    pc = LD(LP);
    lp = LD(LP + 4);
    fl = LD(LP + 8);
  } else {
  ret_checked:  // the frame head is known to lie in script memory
    pc = Rd32(mem + LP);
    lp = Rd32(mem + LP + 4);
    fl = Rd32(mem + LP + 8);
  }
  LP = lp;
  FL = fl;
  if (pc >= vm.codeCount) FaultAt(vm, op, LP, FL, VmFaultKind::BadPC, pc);
  JUMP(pc);
}

op_xcall : {
  u32 t = OpA(op->m1, op->a, LP);
  SYNC();
  if (t >= vm.bound.size() || !vm.bound[t]) VM_Fatal(vm, VmFaultKind::Unbound, t);
  vm.bound[t](vm, vm.GP + LP + 12);
  // A nested call leaves the registers as they were before it.
  vm.running = 1;
  LP = vm.LP;
  FL = vm.FL;
  if (vm.PC >= vm.codeCount) FaultAt(vm, op, LP, FL, VmFaultKind::BadPC, vm.PC);
  op = ops + vm.PC;
  NEXT;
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
  goto* vm.budgetGo[size_t(op - ops)];
}

op_pc_end:
  FaultAt(vm, op, LP, FL, VmFaultKind::BadPC, PcOf(vm, op));
#undef LD
#undef ST
#undef NEXT
#undef JUMP
#undef JUMP_TO
#undef AT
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
  if (const VmTableHeader* imports = image->imports.get()) vm->bound.assign(VM_TableSymbols(imports).size(), nullptr);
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
