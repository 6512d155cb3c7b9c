// The script interpreter: a register machine without operand stack.
//
// Registers (32 bits): PC (instruction index), GP (space address of script
// memory), LP (byte offset of the current frame in script memory), FL (flags;
// bit 0 is the zero flag). Each 12-byte instruction names an opcode and two
// operands, each a mode byte and a word.
//
// Operand modes (bits):
//   1  the word takes part          A = (w if 1) + (LP if 2), 32-bit wrap
//   2  LP is added
//   4  data-relative: GP is added to the word once, before anything runs
//   8  source read from memory      S = [A]
//   16 indirect                     D = [A];  S = [[A]]  (8 wins over 16)
// Destination D = A (or [A] with 16); [D] is the word at D. A source
// without 8 or 16 is A itself: a constant, or an address. Targets, sizes and
// import indices are A, never read from memory.
//
// Frame at GP + LP, in words: [0] return PC, [1] caller's LP, [2] caller's
// FL, [3] result, [4...] arguments, then locals. Host functions get the
// space address of word [3].
//
//  op  name   operands   effect
//   0  dbg    w1, w2     PC+1, then service(3, w1, w2) (raw words)
//   1  mov    D, S       [D] = S
//   2  add    D, S       [D] += S             5 inc: same as add
//   3  mul    D, S       [D] *= S (low 32 bits)
//   4  sub    D, S       [D] -= S             6 dec: same as sub
//   7  movb   D, S       byte at D = S & 0xFF
//   8  rem    D, S       [D] = [D] rem S (sign of [D]); S = 0 faults;
//                        INT_MIN rem -1 = 0
//   9  div    D, S       [D] = [D] / S toward zero; S = 0 faults;
//                        INT_MIN / -1 = INT_MIN
//  10  neg    D, S       [D] = -S
//  30  cmpz   S          FL.0 = (S == 0)
//  41  ll     D, S       [D] = [D] <  S (signed) ? 1 : 0
//  42  lle    D, S       [D] = [D] <= S
//  43  lg     D, S       [D] = [D] >  S
//  44  lge    D, S       [D] = [D] >= S
//  45  le     D, S       [D] = [D] == S
//  46  lne    D, S       [D] = [D] != S
//  47  lor    D, S       [D] = [D] || S  (S not evaluated when [D] != 0)
//  48  land   D, S       [D] = [D] && S  (S not evaluated when [D] == 0)
//  49  lnot   D, S       [D] = !S
//  50  xor    D, S       51 and, 52 or: bitwise on [D] and S
//  53  not    D, S       [D] = ~S
//  54  shl    D, S       [D] <<= S & 31
//  55  shr    D, S       [D] >>= S & 31 (arithmetic)
//  70  fadd   D, S       71 fsub, 72 fmul, 73 fdiv: single precision
//  74  f2i    D, S       [D] = S truncated to 64 bits, low 32 kept; NaN and
//                        |S| >= 2^63 give 0
//  75  i2f    D, S       [D] = float(signed S)
//  76  fneg   D, S       [D] = S * -1.0
//  80  fll    D, S       [D] = [D] < S ? 0x3F800000 (1.0f) : 0
//  81  flle   D, S       82 flg, 83 flge, 84 fle, 85 flne: 1 or 0; a NaN
//                        makes fll, flle, fle true and the others 0
// 100  call   T          PC = T (the frame was built by enter)
// 101  ret               PC = [0], LP = [1], FL = [2] of the frame at LP
// 102  enter  T1, T2     frame at LP+T1: [0] = PC+T2, [1] = LP, [2] = FL;
//                        LP += T1; PC+1
// 103  hlt               stop; PC stays
// 104  xcall  T          host function of import T with GP+LP+12; PC+1
// 105  jmp    T          PC = T
// 106  jz     T          PC = T when FL.0 is set, else PC+1
// 107  jnz    T          PC = T when FL.0 is clear, else PC+1
// other  (undefined)     service(1, 0, 0), stop; PC stays
//
// Every memory access is checked: script memory is one block of the space
// and is tested with one compare; other space blocks go through the general
// lookup. A miss, a PC outside the code, a division by zero or a call of an
// unbound import ends in the fatal fault path (VM_Fatal).
#pragma once
#include "core/types.h"
#include "script/vm_image.h"

#include <cstring>
#include <vector>

enum VmOpcode : i16 {
  kOpDbg = 0, kOpMov = 1, kOpAdd = 2, kOpMul = 3, kOpSub = 4, kOpInc = 5, kOpDec = 6,
  kOpMovb = 7, kOpRem = 8, kOpDiv = 9, kOpNeg = 10, kOpCmpz = 30,
  kOpLl = 41, kOpLle = 42, kOpLg = 43, kOpLge = 44, kOpLe = 45, kOpLne = 46,
  kOpLor = 47, kOpLand = 48, kOpLnot = 49, kOpXor = 50, kOpAnd = 51, kOpOr = 52,
  kOpNot = 53, kOpShl = 54, kOpShr = 55,
  kOpFadd = 70, kOpFsub = 71, kOpFmul = 72, kOpFdiv = 73, kOpF2i = 74, kOpI2f = 75, kOpFneg = 76,
  kOpFll = 80, kOpFlle = 81, kOpFlg = 82, kOpFlge = 83, kOpFle = 84, kOpFlne = 85,
  kOpCall = 100, kOpRet = 101, kOpEnter = 102, kOpHlt = 103, kOpXcall = 104,
  kOpJmp = 105, kOpJz = 106, kOpJnz = 107,
};
constexpr int kVmOpcodeCount = 255;

enum : u8 { kModeWord = 1, kModeLP = 2, kModeData = 4, kModeLoad = 8, kModeIndirect = 16 };

// Mnemonic of an opcode, or null for an undefined one.
const char* VM_OpName(int opcode);
// Opcode of a mnemonic, or -1.
int VM_OpByName(const char* name);

struct Vm;
using VmServiceFn = u32 (*)(Vm& vm, i32 cls, i32 op, u32 value);
// A host function: args is the space address of the frame's result word. It
// leaves PC, LP, FL and running as it found them (a call back into the
// scripts restores them), so the interpreter keeps them in its locals across
// it.
using VmHostFn = void (*)(Vm& vm, u32 args);
// The span form of a host function whose argument words 1..count (at most
// 3) are all addresses of blocks of script data (vectors, rotations,
// matrices): fn does the function's work straight on native pointers to the
// blocks of len[i] bytes, which its caller has checked to lie whole in
// script memory (null past count). It reads every input before it writes,
// neither faults nor calls back into the scripts, and leaves the result word
// alone. The host function stays the path for every other case (it checks
// and faults as ever); the machine takes the form for call sequences.
using VmSpanFn = void (*)(u8* a1, u8* a2, u8* a3);
struct VmSpanForm {
  VmSpanFn fn;
  u32 count;
  u32 len[3];
};

// One argument store of a call sequence whose stores are all constants or
// frame words plus a constant, kept in the op of the k-th instruction after
// its enter (no table to reach first): the word at dst from the new LP gets
// the word at src from the caller's LP (or nothing, for a constant) plus the
// op's c.
struct VmArgWords {
  u32 dst, src;
};

// Decoded instruction: the handler to jump to and the rebased operand words.
struct VmOp {
  const void* go;
  union {
    // A constant jump or call target, resolved once (the op past the code
    // faults); the enter of a call sequence holds its call's target or its
    // xcall.
    const VmOp* to;
    // The host function of an xcall of a constant import, bound before
    // decoding (null: unbound, looked up again when it runs).
    VmHostFn host;
    VmArgWords arg;
  };
  u32 a, b;
  u8 m1, m2;
  // Data of a fused handler: the compare and branch of a compare shape, the
  // distance from the enter of a call sequence to its call; c: the byte
  // offset of the first argument record of a call sequence in
  // Vm::argStores (of one calling a span form: the index of its span call),
  // the import of an xcall (whose b is then its PC), the constant of an
  // argument store kept in the op (VmArgWords).
  u8 bits;
  u32 c;
};

// One argument store of a fused call sequence: the word at dst from the new
// LP gets ((the word at src from the caller's LP) & andMask ^ xorMask) + add,
// which covers a move of a constant or a frame word and a move followed by
// an add, sub, and, or or xor of a constant. A frame address (lp+n, the
// address of a local) reads the caller's LP back from the new frame's head.
struct VmArgStore {
  u32 dst, src, andMask, xorMask, add;
};

// A fused call sequence whose host function has a span form: the form's
// function, the sequence's first argument store (one a block, in order) and
// each block's length. When every store is a constant or a frame address
// (lp+n), block i lies at off[i] + (the caller's LP & lpMask[i]) in script
// memory, checked whole when decoding.
struct VmSpanCall {
  VmSpanFn fn;
  u32 first;
  u32 len[3];
  u32 off[3], lpMask[3];
};

constexpr u32 kVmContextBuilt = 1, kVmBindingVars = 2, kVmBoundVars = 4;
constexpr u32 kVmKindMemory = SpaceTag("VMEM");

struct Vm {
  u32 flags = 0;
  VmImage image;  // code, exports, imports (and data) of the running image
  u32 memAddr = 0, memSize = 0;  // script memory: one space block
  u8* memory = nullptr;          // its native address (the space never moves)
  u32 PC = 0, GP = 0, LP = 0, FL = 0;
  u32 running = 0;
  VmServiceFn service = nullptr;
  u32 functionHash = 0;
  i32 line = 0;

  // Native side, never seen by scripts.
  u32 codeCount = 0;
  // Two decoded streams of codeCount + 1 ops each (the last faults): the
  // fast one, run while LP < lpLimit, whose handlers reach the frame words
  // near LP without checks, then the checked one, every instruction through
  // its generic handler.
  std::vector<VmOp> ops;
  std::vector<VmArgStore> argStores;  // of the fused call sequences
  std::vector<VmSpanCall> spanCalls;  // of the fused host calls of span forms
  u32 lpLimit = 0;
  std::vector<VmHostFn> bound;   // per import index; null when unbound
  std::vector<const VmSpanForm*> boundSpans;  // per import index: the span form, or null
  bool decoded = false;
  const VmOp* decodedOps = nullptr;  // ops.data() when decoded (the ops point into it)
  std::vector<const void*> budgetGo;  // with a step budget: each checked op's own handler
};

extern Vm gVmContext;
extern Vm* gVmCurrentContext;
// The program's quit request, asked every few thousand jumps while a script
// runs (a script stuck in a loop must not keep the program from quitting).
// When gVmQuitPending answers true, gVmQuit ends the program and does not
// return; if it does return, the script runs on.
extern bool (*gVmQuitPending)();
extern void (*gVmQuit)();

i32 VM_InitContext(Vm* vm, const VmImage* image, u32 memSize);
// The service routine new contexts get; null restores VM_Service. Fuzz
// targets turn the debugger break, sleep and exit services into no-ops.
void VM_SetDefaultService(VmServiceFn service);
// Instructions every run may still execute, all runs together; when they are
// spent a run stops before its next instruction as if it met hlt. 0 turns the
// budget off (the default). Machines decoded while a budget is on count every
// instruction; those decoded without one pay nothing.
void VM_SetStepBudget(u64 steps);
// Superinstructions (on by default): off, machines decoded afterwards run
// every instruction through its own handler (for measuring the plain path).
void VM_SetFusion(bool on);
// Takes work done outside the loop (argument copies) off the step budget.
void VM_ChargeSteps(u64 steps);
u64 VM_StepsLeft();
i32 VM_GPReduce(Vm* vm);
void VM_FreeContext(Vm* vm);
// Runs from PC until hlt, an undefined opcode or a stopping service answer.
void VM_Run(Vm& vm);
u32 VM_Service(Vm& vm, i32 cls, i32 op, u32 value);
i32 VM_ShowStat(Vm* vm, i32 code);

// Native pointer to script memory.
inline u8* VM_Memory(const Vm& vm) { return vm.memory; }

// True when len bytes at addr may be written for a script: inside one space
// block of a script-writable kind (the image's own blocks, level data, pixels
// and container storage are engine-private).
bool VM_StoreAllowed(const Vm& vm, u32 addr, u32 len);
// Checked word access anywhere the space allows; a miss is fatal. Script
// memory, where nearly every access lies, is one compare.
u32 VM_LoadOutside(Vm& vm, u32 addr);
void VM_StoreOutside(Vm& vm, u32 addr, u32 value);
inline u32 VM_Load(Vm& vm, u32 addr) {
  const u32 off = addr - vm.GP;
  if (u64(off) + 4 <= vm.memSize) {
    u32 v;
    std::memcpy(&v, vm.memory + off, 4);
    return v;
  }
  return VM_LoadOutside(vm, addr);
}
inline void VM_Store(Vm& vm, u32 addr, u32 value) {
  const u32 off = addr - vm.GP;
  if (u64(off) + 4 <= vm.memSize) return (void)std::memcpy(vm.memory + off, &value, 4);
  VM_StoreOutside(vm, addr, value);
}

// The fatal fault path: box and stderr text, log flushed, exit code -7.
enum class VmFaultKind { Read, Write, DivideByZero, BadPC, Unbound, TooDeep };
[[noreturn]] void VM_Fatal(Vm& vm, VmFaultKind kind, u32 address, const char* detail = nullptr);
// Tests may catch faults instead of ending the process; the hook must not
// return (it throws or exits).
using VmFaultHook = void (*)(Vm& vm, VmFaultKind kind, u32 address);
void VM_SetFaultHook(VmFaultHook hook);
