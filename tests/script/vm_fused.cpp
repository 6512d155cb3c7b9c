// Superinstructions against the plain path: every program runs twice, once
// as decoded for speed (sequences fused into one handler, two-instruction
// loops kept in registers) and once one instruction at a time (a step budget
// turns fusing off), and must leave the same script memory, registers,
// result and fault.
#include "script/vm.h"
#include "script/vm_api.h"
#include "tests/support/vm_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

struct Outcome {
  std::vector<u8> memory;
  u32 PC = 0, LP = 0, FL = 0;
  std::optional<VmFaultCaught> fault;
  size_t spanCalls = 0;  // host call sequences decoded as calls of span forms
};

u32 gQuitAsks = 0;
bool CountQuitAsk() {
  ++gQuitAsks;
  return false;
}

Outcome RunOnce(const std::string& text, bool plain, u32* quitAsks = nullptr,
                std::span<const ScriptExternalEntry> functions = {}) {
  VM_SetStepBudget(plain ? ~0ull >> 1 : 0);
  gQuitAsks = 0;
  auto* savedPending = gVmQuitPending;
  auto* savedQuit = gVmQuit;
  gVmQuitPending = CountQuitAsk;
  gVmQuit = [] {};
  Outcome o;
  {
    VmHarness h;
    try {
      EXPECT_EQ(h.Start(text, functions), 0);
    } catch (const VmFaultCaught& f) {
      o.fault = f;
    }
    const Vm& vm = h.vm();
    if (vm.memAddr) o.memory.assign(VM_Memory(vm), VM_Memory(vm) + vm.memSize);
    o.PC = vm.PC, o.LP = vm.LP, o.FL = vm.FL;
    o.spanCalls = vm.spanCalls.size();
  }
  gVmQuitPending = savedPending;
  gVmQuit = savedQuit;
  VM_SetStepBudget(0);
  if (quitAsks) *quitAsks = gQuitAsks;
  return o;
}

// Runs both ways and compares; answers the fused outcome.
Outcome Same(const std::string& text, std::span<const ScriptExternalEntry> functions = {}) {
  u32 plainAsks = 0, fusedAsks = 0;
  Outcome plain = RunOnce(text, true, &plainAsks, functions);
  Outcome fused = RunOnce(text, false, &fusedAsks, functions);
  EXPECT_EQ(plain.fault.has_value(), fused.fault.has_value()) << text;
  if (plain.fault && fused.fault) {
    EXPECT_EQ(plain.fault->kind, fused.fault->kind) << text;
    EXPECT_EQ(plain.fault->pc, fused.fault->pc) << text;
    EXPECT_EQ(plain.fault->address, fused.fault->address) << text;
  }
  EXPECT_EQ(plain.PC, fused.PC) << text;
  EXPECT_EQ(plain.LP, fused.LP) << text;
  EXPECT_EQ(plain.FL, fused.FL) << text;
  EXPECT_EQ(plainAsks, fusedAsks) << text;
  EXPECT_TRUE(plain.memory == fused.memory) << text;
  return fused;
}

u32 WordOf(const Outcome& o, u32 off) {
  u32 v = 0;
  if (off + 4 <= o.memory.size()) std::memcpy(&v, o.memory.data() + off, 4);
  return v;
}

// Locals: a at lp+20, t at lp+24, u at lp+28; the answer is stored at gp+0..8.
std::string LoopProgram(const std::string& x, const std::string& y, const std::string& branch, u32 t0) {
  return VmProgram(" mov [lp+20], 7\n mov [lp+24], " + std::to_string(i32(t0)) +
                   "\n mov [lp+28], 5\ntop: " + x + "\n " + y + "\n cmpz [lp+24]\n " + branch +
                   " top\n mov [gp+0], [lp+20]\n mov [gp+4], [lp+24]\n mov [gp+8], [lp+28]");
}

TEST(VmFused, TwoInstructionLoopsOfEveryOperationAndSource) {
  const char* ops[] = {"add", "sub", "mul", "and", "or", "xor", "fadd", "fmul", "mov", "inc", "dec"};
  for (const char* x : ops) {
    for (const char* src : {"3", "[lp+28]"}) {
      SCOPED_TRACE(std::string(x) + " " + src);
      Outcome down = Same(LoopProgram(std::string(x) + " [lp+20], " + src, "sub [lp+24], 1", "jnz", 40));
      EXPECT_FALSE(down.fault);
      EXPECT_EQ(WordOf(down, 4), 0u);
      Same(LoopProgram(std::string(x) + " [lp+20], " + src, "add [lp+24], 1", "jnz", u32(-40)));
    }
  }
}

TEST(VmFused, LoopsWhoseWordsAreTheSame) {
  struct Row {
    const char* name;
    const char* x;
    const char* y;
    const char* branch;
    u32 t0;
  } rows[] = {
      {"source_is_counter", "add [lp+20], [lp+24]", "sub [lp+24], 1", "jnz", 100},
      {"source_is_destination", "add [lp+20], [lp+20]", "sub [lp+24], 1", "jnz", 20},
      {"destination_is_counter", "and [lp+24], 0xFF", "sub [lp+24], 1", "jnz", 300},
      {"all_three_the_same", "xor [lp+24], [lp+24]", "add [lp+24], 0", "jnz", 9},
      {"mov_into_counter", "mov [lp+24], [lp+28]", "sub [lp+24], 5", "jnz", 1},
      {"jz_loop_runs_while_zero", "add [lp+24], 1", "add [lp+24], 0", "jz", u32(-1)},
      // Words overlapping by two bytes are not kept in registers.
      {"partly_overlapping_destination", "add [lp+22], 1", "sub [lp+24], 1", "jnz", 10},
      {"partly_overlapping_source", "add [lp+20], [lp+26]", "sub [lp+24], 1", "jnz", 10},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Outcome o = Same(LoopProgram(r.x, r.y, r.branch, r.t0));
    EXPECT_FALSE(o.fault);
  }
}

TEST(VmFused, TheCountedAdditionLoopSums) {
  Outcome o = Same(VmProgram(" mov [lp+20], 0\n mov [lp+24], 1000\ntop: add [lp+20], [lp+24]\n sub [lp+24], 1\n"
                             " cmpz [lp+24]\n jnz top\n mov [gp+0], [lp+20]"));
  EXPECT_EQ(WordOf(o, 0), 500500u);
}

TEST(VmFused, JumpsIntoTheMiddleOfFusedSequences) {
  const char* programs[] = {
      // Into the loop's second instruction, and to its compare.
      " mov [lp+24], 5\n jmp mid\ntop: add [lp+20], [lp+24]\nmid: sub [lp+24], 1\n cmpz [lp+24]\n jnz top\n"
      " mov [gp+0], [lp+20]",
      " mov [lp+24], 5\n jmp mid\ntop: add [lp+20], [lp+24]\n sub [lp+24], 1\nmid: cmpz [lp+24]\n jnz top\n"
      " mov [gp+0], [lp+20]",
      // Between the two movs of an argument pair, and onto the call after them.
      " jmp mid\n mov [lp+48], 1\nmid: mov [lp+52], 2\n call sum2\n mov [gp+0], [lp+44]",
      " enter 32, 5\n jmp mid\n mov [lp+16], 1\n mov [lp+20], 2\nmid: call sum2\n mov [gp+0], [lp+44]",
      // Past the enter of enter + mov + sub.
      " mov [lp+48], 9\n jmp mid\n enter 32, 5\nmid: mov [lp+16], [lp+16]\n sub [lp+16], 1\n mov [gp+0], [lp+16]",
      // Onto the ret of mov + ret.
      " enter 32, 4\n mov [lp+16], 3\n mov [lp+20], 4\n call early\n mov [gp+0], [lp+44]",
  };
  const std::string extra =
      "sum2:\n mov [lp+12], [lp+16]\n add [lp+12], [lp+20]\n ret\n"
      "early:\n mov [lp+12], 7\n cmpz 0\n jz out\n mov [lp+12], 8\nout: ret\n";
  for (const char* body : programs) {
    Outcome o = Same(VmProgram(body, extra));
    EXPECT_FALSE(o.fault) << body;
  }
}

TEST(VmFused, FaultsInsideFusedSequencesNameTheirInstruction) {
  const char* programs[] = {
      // The loop's first word lies outside script memory.
      "top: add [lp+0x100000], 1\n sub [lp+24], 1\n cmpz [lp+24]\n jnz top",
      // And its counter.
      " mov [lp+20], 1\ntop: add [lp+20], 1\n sub [lp+0x100000], 1\n cmpz [lp+0x100000]\n jnz top",
      // The second mov of a pair, before a call and before a ret.
      " mov [lp+20], 1\n mov [lp+0x100000], 2",
      " mov [lp+20], 1\n mov [lp+0x100000], 2\n call f\n",
      " mov [lp+0x100000], 3",
      // A division by zero after enter + mov.
      " mov [lp+16], 0\n enter 32, 4\n mov [lp+16], [lp-16]\n div [lp+16], 0\n call f",
      // A return to a PC outside the code after mov + ret.
      " enter 32, 4\n call bad",
  };
  const std::string extra = "f:\n ret\nbad:\n mov [lp+0], 99999\n mov [lp+12], 5\n ret\n";
  for (const char* body : programs) {
    Outcome o = Same(VmProgram(body, extra));
    EXPECT_TRUE(o.fault) << body;
  }
}

TEST(VmFused, RecursiveCallsAgree) {
  const std::string fib =
      "fib:\n mov [lp+20], [lp+16]\n ll [lp+20], 2\n cmpz [lp+20]\n jz rec\n mov [lp+12], [lp+16]\n ret\n"
      "rec:\n enter 28, 4\n mov [lp+16], [lp-12]\n sub [lp+16], 1\n call fib\n mov [lp+24], [lp+40]\n"
      " enter 28, 4\n mov [lp+16], [lp-12]\n sub [lp+16], 2\n call fib\n add [lp+24], [lp+40]\n"
      " mov [lp+12], [lp+24]\n ret\n";
  Outcome o = Same(VmProgram(" enter 32, 3\n mov [lp+16], 15\n call fib\n mov [gp+0], [lp+44]", fib));
  EXPECT_EQ(WordOf(o, 0), 610u);
}

// The call and return shapes done as one handler: [mov;] enter; mov + sub
// (+ two movs) or three movs; call, and add; mov; ret.
const std::string kTak =
    "tak:\n mov [lp+28], [lp+20]\n ll [lp+28], [lp+16]\n cmpz [lp+28]\n jnz takrec\n mov [lp+12], [lp+24]\n ret\n"
    "takrec:\n enter 40, 6\n mov [lp+16], [lp-24]\n sub [lp+16], 1\n mov [lp+20], [lp-20]\n mov [lp+24], [lp-16]\n"
    " call tak\n mov [lp+32], [lp+52]\n enter 40, 6\n mov [lp+16], [lp-20]\n sub [lp+16], 1\n mov [lp+20], [lp-16]\n"
    " mov [lp+24], [lp-24]\n call tak\n mov [lp+36], [lp+52]\n enter 40, 6\n mov [lp+16], [lp-16]\n sub [lp+16], 1\n"
    " mov [lp+20], [lp-24]\n mov [lp+24], [lp-20]\n call tak\n enter 40, 5\n mov [lp+24], [lp+12]\n"
    " mov [lp+16], [lp-8]\n mov [lp+20], [lp-4]\n call tak\n mov [lp+12], [lp+52]\n ret\n";
// sum2(a, b) = a + b through add; mov; ret.
const std::string kSum2 = "sum2:\n add [lp+16], [lp+20]\n mov [lp+12], [lp+16]\n ret\n";

TEST(VmFused, FrameSequencesAgree) {
  {
    Outcome o = Same(VmProgram(" enter 32, 5\n mov [lp+16], 12\n mov [lp+20], 8\n mov [lp+24], 4\n call tak\n"
                               " mov [gp+0], [lp+44]",
                               kTak));
    EXPECT_FALSE(o.fault);
    EXPECT_EQ(WordOf(o, 0), 5u);  // tak(12, 8, 4)
  }
  struct Row {
    const char* name;
    const char* body;
    u32 expect;  // word at gp+0
  } rows[] = {
      // Moves reading the frame head the enter just wrote and words the move
      // before just wrote.
      {"reads_what_it_wrote",
       " mov [lp+40], 5\n enter 32, 6\n mov [lp+16], [lp+4]\n sub [lp+16], 3\n mov [lp+20], [lp+16]\n"
       " mov [lp+24], [lp+20]\n call sum2\n mov [gp+0], [lp+44]",
       0},
      // The mov before the enter writes into the head the enter then writes.
      {"mov_into_the_new_head",
       " mov [lp+20], 77\n mov [lp+32], [lp+20]\n enter 32, 6\n mov [lp+16], [lp+0]\n sub [lp+16], 0\n"
       " mov [lp+20], [lp-12]\n mov [lp+24], [lp+16]\n call sum2\n mov [gp+0], [lp+44]",
       0},
      // Source and destination the same word, a wrapping constant.
      {"source_is_destination",
       " mov [lp+48], 9\n enter 32, 4\n mov [lp+16], [lp+16]\n sub [lp+16], 0xFFFFFFFF\n call sum2\n"
       " mov [gp+0], [lp+44]",
       10},
      {"three_movs",
       " mov [lp+20], 30\n mov [lp+24], 12\n enter 32, 5\n mov [lp+16], [lp-12]\n mov [lp+20], [lp-8]\n"
       " mov [lp+24], [lp+20]\n call sum2\n mov [gp+0], [lp+44]",
       42},
      // The sub names another word than the mov: not the shape.
      {"sub_of_another_word",
       " mov [lp+20], 30\n enter 32, 4\n mov [lp+16], [lp-12]\n sub [lp+20], 1\n call sum2\n mov [gp+0], [lp+44]",
       29},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Outcome o = Same(VmProgram(r.body, kSum2));
    EXPECT_FALSE(o.fault);
    if (r.expect) {
      EXPECT_EQ(WordOf(o, 0), r.expect);
    }
  }
}

TEST(VmFused, JumpsIntoTheMiddleOfFrameSequences) {
  // The sequence: mov [lp+32], [lp+20]; enter 32, 6; mov; sub; mov; mov; call;
  // the outer frame returns to the mov after it.
  const char* const parts[] = {"mov [lp+32], [lp+20]", "enter 32, 6", "mov [lp+16], [lp-12]", "sub [lp+16], 1",
                               "mov [lp+20], [lp-8]",  "mov [lp+24], [lp+16]", "call sum2"};
  for (size_t at = 1; at < std::size(parts); ++at) {
    std::string body = " mov [lp+20], 30\n mov [lp+24], 12\n enter 32, 9\n jmp mid\n";
    for (size_t i = 0; i < std::size(parts); ++i) body += std::string(i == at ? "mid: " : " ") + parts[i] + "\n";
    body += " mov [gp+0], [lp+44]";
    SCOPED_TRACE(at);
    Outcome o = Same(VmProgram(body, kSum2));
    EXPECT_FALSE(o.fault);
  }
  // Onto the mov and the ret of add; mov; ret.
  for (const char* entry : {"mid1", "mid2"}) {
    Outcome o = Same(VmProgram(" enter 32, 5\n mov [lp+16], 3\n mov [lp+20], 4\n call f\n mov [gp+0], [lp+44]",
                               std::string("f:\n mov [lp+12], 1\n jmp ") + entry +
                                   "\n add [lp+16], [lp+20]\nmid1: mov [lp+12], [lp+16]\nmid2: ret\n"));
    EXPECT_FALSE(o.fault) << entry;
  }
}

TEST(VmFused, FaultsInsideFrameSequencesNameTheirInstruction) {
  // Recursion until the frames run past the end of script memory: with each
  // frame size the first word outside lands in another part of the sequence
  // (the mov before the enter, the head, a mov's source or destination).
  for (u32 size : {28u, 32u, 36u, 40u, 44u, 48u, 52u, 60u, 64u}) {
    const std::string k = std::to_string(size), back = std::to_string(i32(16 - size));
    SCOPED_TRACE(size);
    Outcome ms = Same(VmProgram(" enter 32, 3\n mov [lp+16], 0\n call deep",
                                "deep:\n mov [lp+24], [lp+16]\n enter " + k + ", 4\n mov [lp+16], [lp" + back +
                                    "]\n sub [lp+16], 1\n call deep\n ret\n"));
    EXPECT_TRUE(ms.fault);
    Outcome mmm = Same(VmProgram(" enter 32, 3\n mov [lp+16], 0\n call deep",
                                 "deep:\n enter " + k + ", 5\n mov [lp+16], [lp" + back + "]\n mov [lp+20], [lp+16]\n" +
                                     " mov [lp+24], [lp+" + std::to_string(size + 8) + "]\n call deep\n ret\n"));
    EXPECT_TRUE(mmm.fault);
  }
  const char* programs[] = {
      // A word outside script memory in each part.
      " mov [lp+0x100000], [lp+20]\n enter 32, 4\n mov [lp+16], [lp+16]\n sub [lp+16], 1\n call f",
      " enter 0x100000, 4\n mov [lp+16], [lp+16]\n sub [lp+16], 1\n call f",
      " enter 32, 4\n mov [lp+16], [lp+0x100000]\n sub [lp+16], 1\n call f",
      " enter 32, 4\n mov [lp+16], [lp+16]\n sub [lp+16], 1\n mov [lp+20], [lp+16]\n mov [lp+0x100000], [lp+16]\n"
      " call f",
      " enter 32, 4\n mov [lp+16], [lp+16]\n mov [lp+20], [lp+16]\n mov [lp+24], [lp+0x100000]\n call f",
      // add; mov; ret with a word outside, and returning to a PC outside the code.
      " enter 32, 4\n call g",
      " enter 32, 4\n call bad",
  };
  const std::string extra = "f:\n ret\ng:\n add [lp+16], [lp+20]\n mov [lp+0x100000], [lp+16]\n ret\n"
                            "bad:\n mov [lp+0], 99999\n add [lp+16], [lp+20]\n mov [lp+12], [lp+16]\n ret\n";
  for (const char* body : programs) {
    Outcome o = Same(VmProgram(body, extra));
    EXPECT_TRUE(o.fault) << body;
  }
}

TEST(VmFused, QuitPollsCountTheLoopsRounds) {
  u32 asks = 0;
  RunOnce(VmProgram(" mov [lp+24], 10000\ntop: add [lp+20], 1\n sub [lp+24], 1\n cmpz [lp+24]\n jnz top"), false, &asks);
  EXPECT_EQ(asks, 2u);  // every 4096 jumps
}

TEST(VmFused, AStepBudgetCountsACompareAndItsJumpApart) {
  // main: mov (1), cmpz (2), jz (3): a budget of 2 stops on the jz.
  VM_SetStepBudget(2);
  {
    VmHarness h;
    ASSERT_EQ(h.Start(VmProgram(" mov [lp+20], 0\n cmpz [lp+20]\n jz out\n mov [gp+0], 1\nout:")), 0);
    EXPECT_EQ(h.vm().PC, 3u);
    EXPECT_EQ(h.vm().running, 0u);
  }
  VM_SetStepBudget(0);
}

TEST(VmFused, ScriptsCannotRewriteTheirCode) {
  // The instructions are decoded once; a store into the code block is the
  // fatal fault, so nothing decoded can go stale.
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram(" mov [gp+0], 1", ".export poke 1\npoke: mov [[lp+16]], 0\n ret\n"
                                                ".export two 0\ntwo: mov [lp+12], 2\n ret\n")),
            0);
  u32 code = Space_AddrOf(h.vm().image.code.get());
  ASSERT_NE(code, 0u);
  u32 args[] = {code + 28 + 12 * 4};
  EXPECT_THROW(VM_CallByName("poke", args), VmFaultCaught);
  EXPECT_EQ(VM_CallByName("two", {}), 2);
}

}  // namespace

// Shapes whose words are all checked by one compare fall back to their first
// instruction's own handler when any word lies outside script memory: the
// fault then names the instruction the plain path names.
TEST(VmFused, CheckedShapesFallBackWhereAWordLiesOutside) {
  // mov; ret with the frame head (partly) outside: f returns with LP set to
  // each value, then the caller's mov + ret runs at that LP. (At LP 0x60 the
  // move's words lie just below script memory: read and written through the
  // space, as one by one.)
  for (const char* lp : {"0x1FFF8", "0x1FFFC", "0x1FFFE", "0x20000", "0xFFFFFFF8", "0x60"}) {
    for (const char* mov : {"mov [lp-100], [lp-104]", "mov [lp-100], 7"}) {
      SCOPED_TRACE(std::string(lp) + " " + mov);
      Outcome o = Same(VmProgram(std::string(" enter 32, 4\n call f\n ") + mov + "\n ret",
                                 std::string("f:\n mov [lp+4], ") + lp + "\n ret\n"));
      if (std::string(lp) != "0x60") {
        EXPECT_TRUE(o.fault);
      }
    }
  }
  struct Row {
    const char* body;
    bool fault;
  } rows[] = {
      // mov; op; cmpz; jz/jnz and mov; op with a word outside in each part.
      {" mov [lp+20], [lp+0x100000]\n ll [lp+20], 2\n cmpz [lp+20]\n jz out\nout: mov [gp+0], 1", true},
      {" mov [lp+0x100000], [lp+16]\n ll [lp+0x100000], 2\n cmpz [lp+0x100000]\n jnz out\nout: mov [gp+0], 1", true},
      {" mov [lp+20], [lp+16]\n ll [lp+20], [lp+0x100000]\n cmpz [lp+20]\n jz out\nout: mov [gp+0], 1", true},
      {" mov [lp+20], [lp+16]\n add [lp+20], [lp+0x100000]\n mov [gp+0], 1", true},
      {" mov [lp+20], [lp+0x100000]\n add [lp+20], 3\n mov [gp+0], 1", true},
      // A division by zero in the second part.
      {" mov [lp+20], [lp+16]\n div [lp+20], 0\n cmpz [lp+20]\n jz out\nout: mov [gp+0], 1", true},
      {" mov [lp+20], [lp+16]\n rem [lp+20], [lp+24]", true},
      // Words too far apart for one compare (not fused); the source the
      // destination itself; both branch ways.
      {" mov [lp+8000], 4\n mov [lp+20], [lp+8000]\n ll [lp+20], 5\n cmpz [lp+20]\n jz out\n mov [gp+0], 1\nout: ret", false},
      {" mov [lp+16], 9\n mov [lp+20], [lp+16]\n mul [lp+20], [lp+20]\n cmpz [lp+20]\n jnz out\n mov [gp+0], 1\nout: ret", false},
      {" mov [lp+16], 9\n mov [lp+20], [lp+16]\n sub [lp+20], 9\n cmpz [lp+20]\n jnz out\n mov [gp+0], 1\nout: ret", false},
      {" mov [lp+16], 9\n mov [lp+20], [lp+16]\n sub [lp+20], [lp+20]\n mov [gp+0], [lp+20]", false},
  };
  for (const Row& r : rows) {
    Outcome o = Same(VmProgram(r.body));
    EXPECT_EQ(o.fault.has_value(), r.fault) << r.body;
  }
}

// The compare shape with the early return after it:
// mov [t], [u]; c [t], s; cmpz [t]; jz/jnz T; mov [r], [q]; ret.
TEST(VmFused, CompareAndEarlyReturnAgree) {
  // f(a, b) = c(a, b) then the branch: one way returns a, the other a + b.
  auto program = [](const std::string& cmp, const std::string& src, const std::string& br, u32 a, u32 b,
                    const std::string& r = "[lp+12]", const std::string& q = "[lp+16]") {
    return VmProgram(" enter 32, 5\n mov [lp+16], " + std::to_string(a) + "\n mov [lp+20], " + std::to_string(b) +
                         "\n call f\n mov [gp+0], [lp+44]",
                     "f:\n mov [lp+24], [lp+16]\n " + cmp + " [lp+24], " + src + "\n cmpz [lp+24]\n " + br +
                         " other\n mov " + r + ", " + q + "\n ret\nother:\n add [lp+16], [lp+20]\n"
                         " mov [lp+12], [lp+16]\n ret\n");
  };
  const u32 values[][2] = {{3, 5}, {5, 3}, {4, 4}, {0xFFFFFFFF, 1}, {1, 0xFFFFFFFF}, {0x80000000, 0x7FFFFFFF}};
  for (const char* cmp : {"ll", "lle", "lg", "lge", "le", "lne"})
    for (const char* br : {"jz", "jnz"})
      for (const auto& v : values) {
        SCOPED_TRACE(std::string(cmp) + " " + br + " " + std::to_string(v[0]) + " " + std::to_string(v[1]));
        EXPECT_FALSE(Same(program(cmp, "[lp+20]", br, v[0], v[1])).fault);
        EXPECT_FALSE(Same(program(cmp, std::to_string(v[1]), br, v[0], v[1])).fault);
      }
  // The return's move reading the compare's word, and writing the compare's
  // source; words too far apart for one compare (not fused).
  EXPECT_FALSE(Same(program("ll", "[lp+20]", "jz", 3, 5, "[lp+12]", "[lp+24]")).fault);
  EXPECT_FALSE(Same(program("ll", "[lp+20]", "jz", 3, 5, "[lp+20]", "[lp+24]")).fault);
  EXPECT_FALSE(Same(program("ll", "[lp+20]", "jz", 3, 5, "[lp+12]", "[lp+9000]")).fault);
  // A word outside script memory in each part: the move, the compare's
  // source, the return's move (source, destination), the frame head (f is
  // entered with LP moved near the end of memory).
  EXPECT_TRUE(Same(program("ll", "[lp+0x100000]", "jz", 3, 5)).fault);
  EXPECT_TRUE(Same(program("lge", "[lp+20]", "jnz", 3, 5, "[lp+12]", "[lp+0x100000]")).fault);
  EXPECT_TRUE(Same(program("lge", "[lp+20]", "jnz", 3, 5, "[lp+0x100000]", "[lp+16]")).fault);
  // (main returns into f, PC 5, with LP set; in memory the head's PC word
  // is 0, the hlt.)
  for (const char* lp : {"0x1FFE8", "0x1FFF4", "0x1FFF8", "0x1FFFC"}) {
    SCOPED_TRACE(lp);
    Outcome o = Same(VmProgram(std::string(" mov [lp+4], ") + lp + "\n mov [lp+0], 5\n ret",
                               "f:\n mov [lp-8], [lp-12]\n ll [lp-8], 9\n cmpz [lp-8]\n jz out\n"
                               " mov [lp-4], [lp-8]\n ret\nout: hlt\n"));
    EXPECT_EQ(o.fault.has_value(), std::string(lp) >= "0x1FFF8");
  }
  // Jumps onto each later instruction of the shape.
  const char* const parts[] = {"mov [lp+24], [lp+16]", "ll [lp+24], [lp+20]", "cmpz [lp+24]", "jnz other",
                               "mov [lp+12], [lp+16]", "ret"};
  for (int at = 1; at < 6; ++at) {
    std::string f = "f:\n jmp in\n";
    for (int i = 0; i < 6; ++i) f += std::string(i == at ? "in: " : " ") + parts[i] + "\n";
    f += "other:\n mov [lp+12], 77\n ret\n";
    SCOPED_TRACE(at);
    EXPECT_FALSE(Same(VmProgram(" enter 32, 5\n mov [lp+16], 3\n mov [lp+20], 5\n call f\n mov [gp+0], [lp+44]", f))
                     .fault);
  }
}

// A frame sequence whose call goes to the compare with its early return runs
// the callee's head in the same handler and, when the callee returns early,
// goes back to the return op straight.
TEST(VmFused, FrameSequencesIntoACompareHeadAgree) {
  // The caller's arguments a, b, c at lp+16..24; the new frame at lp+40.
  const char* const seqs[] = {
      " enter 40, 4\n mov [lp+16], [lp-24]\n sub [lp+16], 1\n call f\n",
      " enter 40, 6\n mov [lp+16], [lp-24]\n sub [lp+16], 1\n mov [lp+20], [lp-20]\n mov [lp+24], [lp-16]\n call f\n",
      " enter 40, 5\n mov [lp+16], [lp-24]\n mov [lp+20], [lp-20]\n mov [lp+24], [lp-16]\n call f\n",
  };
  // f: t = a c s; then the branch: one way returns b, the other a + b.
  auto callee = [](const std::string& cmp, const std::string& src, const std::string& br,
                   const std::string& t = "[lp+28]", const std::string& r = "[lp+12]") {
    return "f:\n mov " + t + ", [lp+16]\n " + cmp + " " + t + ", " + src + "\n cmpz " + t + "\n " + br +
           " other\n mov " + r + ", [lp+20]\n ret\nother:\n add [lp+16], [lp+20]\n mov [lp+12], [lp+16]\n ret\n";
  };
  // The call's return op is a hlt: after a return through a rewritten frame
  // head the run stops wherever LP is.
  auto program = [&](int seq, bool pre, u32 a, u32 b, const std::string& f, const char* after = " mov [gp+0], [lp+52]") {
    return VmProgram(" mov [lp+16], " + std::to_string(a) + "\n mov [lp+20], " + std::to_string(b) +
                         "\n mov [lp+24], 7\n" + (pre ? " mov [lp+32], [lp+20]\n" : "") + seqs[seq] + after,
                     f);
  };
  // a - 1 less than, greater than, equal to b.
  const u32 values[][2] = {{3, 5}, {7, 5}, {6, 5}};
  for (const char* cmp : {"ll", "lle", "lg", "lge", "le", "lne"})
    for (const char* br : {"jz", "jnz"})
      for (const auto& v : values) {
        SCOPED_TRACE(std::string(cmp) + " " + br + " " + std::to_string(v[0]) + " " + std::to_string(v[1]));
        EXPECT_FALSE(Same(program(1, true, v[0], v[1], callee(cmp, "[lp+20]", br))).fault);
        EXPECT_FALSE(Same(program(1, true, v[0], v[1], callee(cmp, std::to_string(v[1]), br))).fault);
      }
  // Sign edges: a - 1 against b.
  const u32 edges[][2] = {{1, 0xFFFFFFFF}, {0x80000001, 0x7FFFFFFF}, {0x80000000, 0x7FFFFFFF}};
  for (const char* cmp : {"ll", "lle", "lg", "lge", "le", "lne"})
    for (const auto& v : edges) {
      SCOPED_TRACE(std::string(cmp) + " " + std::to_string(v[0]) + " " + std::to_string(v[1]));
      EXPECT_FALSE(Same(program(0, false, v[0], v[1], callee(cmp, "[lp+20]", "jnz"))).fault);
    }
  // Every sequence shape, with and without the move before it, both sources.
  for (int seq = 0; seq < 3; ++seq)
    for (bool pre : {false, true})
      for (const char* src : {"[lp+20]", "4"}) {
        SCOPED_TRACE(std::to_string(seq) + " " + std::to_string(pre) + " " + src);
        EXPECT_FALSE(Same(program(seq, pre, 6, 4, callee("lge", src, "jz"))).fault);
        EXPECT_FALSE(Same(program(seq, pre, 4, 4, callee("ll", src, "jnz"))).fault);
      }
  // The compare's source is its own word; the head's words far from the
  // caller's (one compare cannot check them all).
  EXPECT_FALSE(Same(program(1, true, 3, 5, callee("lle", "[lp+28]", "jz"))).fault);
  EXPECT_FALSE(Same(program(1, false, 3, 5, callee("ll", "[lp+20]", "jnz", "[lp+9000]"))).fault);
  // Words written after the enter into the new frame's head: the callee's
  // return then reads what was written there, not what the enter stored
  // (the return PC, the caller's LP, FL). Each returns early: ll of 8 and 0
  // is false (jnz not taken), lge true (jz not taken).
  EXPECT_EQ(Same(program(1, false, 9, 0, callee("ll", "[lp+20]", "jnz", "[lp+0]"), " hlt")).PC, 0u);
  for (const char* t : {"[lp+4]", "[lp+8]", "[lp+10]"}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(Same(program(1, false, 9, 0, callee("lge", "[lp+20]", "jz", t), " hlt")).fault);
  }
  EXPECT_EQ(Same(program(1, false, 9, 0, callee("ll", "[lp+20]", "jnz", "[lp+28]", "[lp+0]"), " hlt")).PC, 0u);
  for (const char* r : {"[lp+4]", "[lp+8]"}) {
    SCOPED_TRACE(r);
    EXPECT_FALSE(Same(program(1, false, 9, 5, callee("ll", "[lp+20]", "jnz", "[lp+28]", r), " hlt")).fault);
  }
  EXPECT_FALSE(Same(VmProgram(" mov [lp+16], 3\n mov [lp+20], 1\n enter 40, 5\n mov [lp+16], [lp-24]\n"
                              " mov [lp+4], [lp-20]\n mov [lp+24], [lp-16]\n call f\n hlt",
                              callee("ll", "0", "jnz")))
                   .fault);
  EXPECT_FALSE(Same(VmProgram(" mov [lp+16], 3\n enter 40, 4\n mov [lp+8], [lp-24]\n sub [lp+8], 1\n call f\n hlt",
                              callee("ll", "0", "jnz")))
                   .fault);
  // The return PC the enter stores lies past the code: the callee's ret
  // faults.
  EXPECT_TRUE(Same(VmProgram(" mov [lp+16], 3\n jmp go", "go:\n enter 40, 1000\n mov [lp+16], [lp-24]\n sub [lp+16], 1\n"
                                                          " call f\n" + callee("ll", "5", "jz")))
                  .fault);
  // Jumps onto each later instruction of the caller's sequence.
  const char* const parts[] = {"mov [lp+32], [lp+20]", "enter 40, 6",         "mov [lp+16], [lp-24]", "sub [lp+16], 1",
                               "mov [lp+20], [lp-20]", "mov [lp+24], [lp-16]", "call f"};
  for (size_t at = 1; at < std::size(parts); ++at) {
    std::string body = " mov [lp+16], 30\n mov [lp+20], 12\n jmp mid\n";
    for (size_t i = 0; i < std::size(parts); ++i) body += std::string(i == at ? "mid: " : " ") + parts[i] + "\n";
    SCOPED_TRACE(at);
    EXPECT_FALSE(Same(VmProgram(body + " mov [gp+0], [lp+52]", callee("lge", "[lp+20]", "jz"))).fault);
  }
  // Recursion through the head until the frames run past the end of script
  // memory: with each frame size and head word the first word outside lands
  // in another part (the caller's words, the new head, the callee's compare
  // word, its return's words).
  for (u32 size : {28u, 32u, 40u, 44u, 52u, 64u})
    for (const char* t : {"[lp+28]", "[lp+44]", "[lp+200]"}) {
      const std::string k = std::to_string(size), back = std::to_string(i32(16 - size));
      SCOPED_TRACE(k + " " + t);
      EXPECT_TRUE(Same(VmProgram(" enter 32, 3\n mov [lp+16], 0\n call deep",
                                 std::string("deep:\n mov ") + t + ", [lp+16]\n lge " + t + ", 0\n cmpz " + t +
                                     "\n jnz rec\n mov [lp+12], [lp+16]\n ret\nrec:\n mov [lp+20], [lp+16]\n enter " +
                                     k + ", 4\n mov [lp+16], [lp" + back + "]\n sub [lp+16], 0xFFFFFFFF\n call deep\n ret\n"))
                      .fault);
    }
}

// LP is a 32-bit offset: a frame register set just below 2^32 (a callee's
// word for it rewritten) reaches script memory again by wrap-around, in every
// fused shape as in the plain path.
TEST(VmFused, FramesAtAWrappedLPAgree) {
  const char* callees =
      "setlp:\n mov [lp+4], [gp+0x100]\n ret\nsum2:\n mov [lp+12], [lp+16]\n add [lp+12], [lp+20]\n ret\n";
  struct Row {
    const char* body;
    u32 want;  // at gp+0
  } rows[] = {
      {" mov [lp+0x20], 5\n mov [gp+0], [gp+0x10]", 5},
      {" mov [lp+0x20], 5\n mov [lp+0x24], [lp+0x20]\n add [lp+0x24], 2\n mov [gp+0], [gp+0x14]", 7},
      {" mov [lp+0x20], 1\n sub [lp+0x20], 1\n cmpz [lp+0x20]\n jz y\n hlt\ny: mov [gp+0], 4", 4},
      {" mov [lp+0x20], 0\n mov [lp+0x24], 10\nt: add [lp+0x20], [lp+0x24]\n sub [lp+0x24], 1\n cmpz [lp+0x24]\n"
       " jnz t\n mov [gp+0], [gp+0x10]",
       55},
      {" mov [lp+0x20], 20\n mov [lp+0x24], 22\n enter 0x40, 4\n mov [lp+16], [lp-0x20]\n mov [lp+20], [lp-0x1C]\n"
       " call sum2\n mov [gp+0], [lp+0x4C]",
       42},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.body);
    Outcome o = Same(VmProgram(" mov [gp+0x100], 0xFFFFFFF0\n enter 32, 2\n call setlp\n" + std::string(r.body) + "\n hlt",
                               callees));
    EXPECT_FALSE(o.fault);
    EXPECT_EQ(WordOf(o, 0), r.want);
  }
}

namespace {

// Expressions evaluated in place on one word: two operations in a row, each
// source a constant, another word or the word itself. Each program runs
// every pair after one first operation, storing each answer apart.
TEST(VmFused, OperationChainsAgree) {
  const char* firsts[] = {"add", "sub", "mul", "shl", "and", "or", "xor", "shr", "div", "ll", "lge", "mov"};
  const char* seconds[] = {"add", "sub", "mul", "shl", "and", "or", "xor", "lne"};
  const char* srcs[] = {"3", "[lp+28]", "[lp+24]", "[lp-8]", "[gp+64]", "[[lp+32]]"};
  for (const char* a : firsts) {
    // The word starts from a constant, a near word or one below LP.
    std::string body = " mov [gp+64], 11\n mov [lp+32], gp+64\n mov [lp+28], 6\n mov [lp-8], 0xFFFFFFF7\n"
                       " mov [lp+44], 0x12345\n mov [lp-20], 0xFEDC\n";
    u32 slot = 0x100;
    for (const char* b : seconds)
      for (const char* s1 : srcs)
        for (const char* s2 : {"5", "[lp+24]", "[lp+28]"})
          for (const char* start : {"0x12345", "[lp+44]", "[lp-20]"}) {
            body += " mov [lp+24], " + std::string(start) + "\n " + a + " [lp+24], " + s1 + "\n " + b + " [lp+24], " +
                    s2 + "\n mov [gp+" + std::to_string(slot) + "], [lp+24]\n";
            slot += 4;
          }
    SCOPED_TRACE(a);
    EXPECT_FALSE(Same(VmProgram(body)).fault);
  }
  std::string body = " mov [lp+28], -0.75f\n mov [lp+44], 3.0f\n";
  u32 slot = 0x100;
  for (const char* a : {"fadd", "fsub", "fmul", "fdiv"})
    for (const char* b : {"fadd", "fsub", "fmul", "add"})
      for (const char* s2 : {"2.5f", "[lp+24]", "0x7FC00000"})
        for (const char* start : {"1.5f", "[lp+44]"}) {
          body += " mov [lp+24], " + std::string(start) + "\n " + a + " [lp+24], [lp+28]\n " + b + " [lp+24], " + s2 +
                  "\n mov [gp+" + std::to_string(slot) + "], [lp+24]\n";
          slot += 4;
        }
  EXPECT_FALSE(Same(VmProgram(body)).fault);
  // A zero divisor in the second: the fault names it.
  EXPECT_TRUE(Same(VmProgram(" mov [lp+24], 7\n add [lp+24], 1\n div [lp+24], [lp+28]")).fault);
  // The start word outside script memory: the fault names the move.
  EXPECT_TRUE(Same(VmProgram(" mov [lp+24], [lp-0x100000]\n add [lp+24], 1\n shl [lp+24], 2")).fault);
}

// mov [t], x; c [t], y; cmpz [t]; jz/jnz for every compare, the float ones
// with NaN, from every source shape; and cmpz x; jz/jnz alone. One program
// per compare, each outcome stored apart.
TEST(VmFused, CompareAndBranchShapesAgree) {
  const char* cmps[] = {"ll", "lle", "lg", "lge", "le", "lne", "fll", "flle", "flg", "flge", "fle", "flne"};
  const char* values[][2] = {{"3", "5"}, {"5", "3"}, {"4", "4"}, {"-1", "1"}, {"0x80000000", "0x7FFFFFFF"},
                             {"1.5f", "-2.0f"}, {"-0.0f", "0.0f"}, {"0x7FC00000", "1.0f"}, {"1.0f", "0x7FC00000"}};
  // x from a near word, a word below LP, an absolute word, through a pointer.
  const char* xs[] = {"[lp+16]", "[lp-12]", "[gp+80]", "[[lp+36]]"};
  const char* ys[] = {"[lp+20]", "[gp+84]", "[[lp+40]]"};
  int label = 0;
  for (const char* c : cmps) {
    std::string body = " mov [lp+36], gp+80\n mov [lp+40], gp+84\n";
    u32 slot = 0x100;
    for (const auto& v : values)
      for (const char* br : {"jz", "jnz"})
        for (int k = 0; k < 4; ++k) {
          const std::string y = k == 3 ? v[1] : ys[k], out = "out" + std::to_string(label++);
          body += " mov [lp+16], " + std::string(v[0]) + "\n mov [lp-12], [lp+16]\n mov [gp+80], [lp+16]\n" +
                  " mov [lp+20], " + v[1] + "\n mov [gp+84], [lp+20]\n mov [lp+24], " + xs[k] + "\n " + c +
                  " [lp+24], " + y + "\n cmpz [lp+24]\n " + br + " " + out + "\n mov [gp+" + std::to_string(slot) +
                  "], 1\n" + out + ": mov [gp+" + std::to_string(slot + 4) + "], [lp+24]\n";
          slot += 8;
        }
    SCOPED_TRACE(c);
    EXPECT_FALSE(Same(VmProgram(body)).fault);
  }
  std::string body = " mov [lp+36], gp+80\n";
  u32 slot = 0x100;
  for (const char* x : {"[lp+16]", "[lp-12]", "[gp+80]", "[[lp+36]]"})
    for (const char* v : {"0", "7"})
      for (const char* br : {"jz", "jnz"}) {
        const std::string out = "out" + std::to_string(label++);
        body += " mov [lp+16], " + std::string(v) + "\n mov [lp-12], [lp+16]\n mov [gp+80], [lp+16]\n cmpz " + x +
                "\n " + br + " " + out + "\n mov [gp+" + std::to_string(slot) + "], 1\n" + out + ":\n";
        slot += 4;
      }
  EXPECT_FALSE(Same(VmProgram(body)).fault);
  // An integer compare whose source is the word it compares into: it reads
  // the moved value, not the word's old one.
  for (const char* c : {"ll", "lle", "lg", "lge", "le", "lne"})
    for (const char* br : {"jz", "jnz"}) {
      const std::string b = std::string(" mov [lp+24], 100\n mov [lp+16], 3\n mov [lp+24], [lp+16]\n ") + c +
                            " [lp+24], [lp+24]\n cmpz [lp+24]\n " + br + " out\n mov [gp+0], 1\nout: mov [gp+4], [lp+24]";
      SCOPED_TRACE(b);
      EXPECT_FALSE(Same(VmProgram(b)).fault);
    }
  // A source outside script memory in each part.
  for (const char* body : {" mov [lp+24], [lp+0x100000]\n ll [lp+24], 1\n cmpz [lp+24]\n jz out\nout: hlt",
                           " mov [lp+24], 1\n mov [lp+24], [lp+24]\n fll [lp+24], [0x20]\n cmpz [lp+24]\n jz out\nout: hlt",
                           " mov [lp+36], 0x20\n mov [lp+24], [[lp+36]]\n lg [lp+24], 1\n cmpz [lp+24]\n jnz out\nout: hlt",
                           " cmpz [lp-0x100000]\n jz out\nout: hlt"}) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(Same(VmProgram(body)).fault);
  }
}

// An operation or move followed by a jump or a call, moves in pairs, a move
// after an enter, a move before a return.
TEST(VmFused, MovesAndOperationsBeforeJumpsAgree) {
  const std::string callees = "f:\n mov [lp+12], [lp+16]\n ret\n";
  const char* bodies[] = {
      " mov [lp+20], 4\nt: add [lp+20], 3\n jmp u\n hlt\nu: sub [lp+20], 1\n mov [gp+0], [lp+20]",
      " mov [lp+20], 4\n mul [lp+20], [lp+20]\n jmp u\n hlt\nu: mov [gp+0], [lp+20]",
      " mov [lp-4], 9\n shl [lp+20], [lp-4]\n jmp u\n hlt\nu: mov [gp+0], [lp+20]",
      " mov [lp+20], [lp-4]\n jmp u\n hlt\nu: neg [lp+20], [lp+20]\n jmp v\nv: mov [gp+0], [lp+20]",
      " enter 32, 4\n mov [lp+16], 5\n call f\n mov [gp+0], [lp+44]",
      " mov [lp+16], 8\n enter 32, 4\n mov [lp+16], [lp-16]\n call f\n mov [gp+0], [lp+44]",
      " mov [gp+16], 8\n enter 32, 4\n mov [lp+16], [gp+16]\n call f\n mov [gp+0], [lp+44]",
      " mov [lp+20], 8\n enter 32, 4\n mov [lp+16], [lp-64]\n call f\n mov [gp+0], [lp+44]",
      " mov [lp+20], 1\n mov [lp+24], [lp+20]\n mov [lp+28], [lp-8]\n mov [gp+0], [lp+24]",
      " mov [lp+20], [lp-16]\n mov [lp-16], 3\n mov [gp+0], [lp+20]",
      " enter 32, 4\n mov [lp+16], 0x4000\n call g\n mov [gp+0], [lp+44]",
  };
  const std::string g = "g:\n mov [lp+12], [[lp+16]]\n ret\n";
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    Same(VmProgram(body, callees + g));
  }
  // The move after the enter faults, and the one before a return.
  EXPECT_TRUE(Same(VmProgram(" enter 32, 4\n mov [lp+16], [gp-0x100000]\n call f", callees)).fault);
  EXPECT_TRUE(Same(VmProgram(" enter 32, 4\n mov [lp+16], 0x4000\n call g", callees + g)).fault);
}

// Call sequences: enter, argument stores (moves of constants and frame
// words, some followed by add, sub, and, or or xor of a constant), then a
// call or a host call and its return.
void HostSum(Vm& vm, u32 args) {
  u32 s = 0;
  for (u32 i = 1; i <= 6; ++i) s = s * 31 + VM_Arg(vm, args, i);
  VM_Return(vm, args, s);
}
const ScriptExternalEntry kSeqHost[] = {{"Sum", HostSum}, {"NotBuilt", nullptr}};

TEST(VmFused, CallSequencesAgree) {
  const std::string sum =
      "sum:\n mov [lp+12], [lp+16]\n mul [lp+12], 31\n add [lp+12], [lp+20]\n mul [lp+12], 31\n add [lp+12], [lp+24]\n"
      " mul [lp+12], 31\n add [lp+12], [lp+28]\n mul [lp+12], 31\n add [lp+12], [lp+32]\n mul [lp+12], 31\n"
      " add [lp+12], [lp+36]\n ret\n"
      ".import Sum\n.import NotBuilt\n";
  const char* stores[] = {"mov [lp+16], 7",           "mov [lp+20], [lp-44]\n and [lp+20], 1023",
                          "mov [lp+24], [lp-40]\n or [lp+24], 0x30",  "mov [lp+28], [lp-36]\n xor [lp+28], 0xFF",
                          "mov [lp+32], [lp-44]\n sub [lp+32], 9",   "mov [lp+36], 5\n add [lp+36], 0xFFFFFFFF",
                          "mov [lp+40], [lp+20]",                   "mov [lp+16], [lp+4]\n and [lp+16], 0xFFFF"};
  // Every store a frame word or a frame address, some moved by add or sub
  // of a constant (arguments passed on or counted down).
  const char* copies[] = {"mov [lp+16], [lp-44]",          "mov [lp+20], [lp-40]\n sub [lp+20], 1",
                          "mov [lp+24], [lp-36]\n add [lp+24], 0xFFFFFFF0", "mov [lp+28], lp-44",
                          "mov [lp+32], [lp-44]\n dec [lp+32], 2",  "mov [lp+36], lp+8\n sub [lp+36], 4"};
  const std::string setup = " mov [lp+20], 0x12345\n mov [lp+24], 0xF0F0\n mov [lp+28], 77\n";
  for (std::span<const char* const> list :
       {std::span<const char* const>(stores), std::span<const char* const>(copies)})
    for (size_t n = 0; n <= list.size(); ++n)
      for (const char* call : {" call sum\n", " xcall Sum\n ret\n"})
        for (bool pre : {false, true}) {
          std::string seq;
          for (size_t i = 0; i < n; ++i) seq += std::string(" ") + list[i] + "\n";
          seq += call;
          // The enter returns to the instruction after the sequence.
          const auto back = std::count(seq.begin(), seq.end(), '\n') + 1;
          std::string body = setup + (pre ? " mov [lp+60], [lp+28]\n" : "") + " enter 64, " + std::to_string(back) +
                             "\n" + seq + " mov [gp+0], [lp+76]\n mov [gp+4], [lp+60]";
          SCOPED_TRACE(body);
          EXPECT_FALSE(Same(VmProgram(body, sum), kSeqHost).fault);
        }
  // An unbound host function; a call sequence whose frame runs past the end
  // of script memory (recursion).
  EXPECT_TRUE(Same(VmProgram(" enter 64, 4\n mov [lp+16], 1\n xcall NotBuilt\n ret", sum), kSeqHost).fault);
  EXPECT_TRUE(Same(VmProgram(" enter 32, 3\n mov [lp+16], 0\n call deep",
                             "deep:\n enter 64, 5\n mov [lp+16], [lp-48]\n add [lp+16], 1\n mov [lp+20], 3\n"
                             " call deep\n ret\n"))
                  .fault);
}

// Arguments that are frame addresses (the address of a local, lp+n, maybe
// moved by add or sub), for script and host callees that read and write
// through them; stores a call sequence leaves to the plain handlers: into the
// new frame's head, and an and, or or xor of a frame address; a jump onto
// the host call of a sequence.
void HostDeref(Vm& vm, u32 args) {
  const auto w = VM_Args<3>(vm, args);
  const u32 s = VM_Load(vm, w[1]) * 3 + VM_Load(vm, w[2]) * 5 + VM_Load(vm, w[3]);
  VM_Store(vm, w[1], s);
  VM_Return(vm, args, s);
}
const ScriptExternalEntry kDerefHost[] = {{"Deref", HostDeref}};

TEST(VmFused, CallSequencesWithFrameAddressesAgree) {
  const std::string deref =
      "deref:\n mov [lp+12], [[lp+16]]\n mul [lp+12], 3\n mov [lp+28], [[lp+20]]\n mul [lp+28], 5\n"
      " add [lp+12], [lp+28]\n add [lp+12], [[lp+24]]\n mov [[lp+16]], [lp+12]\n ret\n.import Deref\n";
  const std::string setup =
      " mov [lp+20], 11\n mov [lp+24], 13\n mov [lp+28], 17\n mov [lp+96], 19\n mov [lp+48], lp+16\n mov [gp+68], 23\n";
  const char* seqs[] = {
      " mov [lp+16], lp-44\n mov [lp+20], lp-40\n mov [lp+24], lp-36\n",
      " mov [lp+16], lp-48\n add [lp+16], 4\n mov [lp+20], lp+32\n mov [lp+24], lp-32\n sub [lp+24], 8\n",
      " mov [lp+16], lp+32\n mov [lp+20], [lp-44]\n sub [lp+20], 9\n add [lp+20], lp\n mov [lp+24], lp-36\n",
      " mov [lp+16], lp-40\n mov [lp+20], lp-44\n mov [lp+24], lp-44\n mov [lp+8], 0\n",
      " mov [lp+16], lp-40\n and [lp+16], 0xFFFFFFFF\n mov [lp+20], lp-36\n mov [lp+24], lp-40\n",
      // Constants among frame words and addresses.
      " mov [lp+16], lp-44\n mov [lp+20], gp+64\n add [lp+20], 4\n mov [lp+24], [lp-16]\n add [lp+24], 0x10\n",
  };
  for (const char* seq : seqs)
    for (const char* call : {" call deref\n", " xcall Deref\n ret\n"}) {
      const std::string s = std::string(seq) + call;
      const auto back = std::count(s.begin(), s.end(), '\n') + 1;
      const std::string body = setup + " enter 64, " + std::to_string(back) + "\n" + s +
                               " mov [gp+0], [lp+76]\n mov [gp+4], [lp+20]\n mov [gp+8], [lp+24]\n"
                               " mov [gp+12], [lp+28]\n mov [gp+16], [lp+96]";
      SCOPED_TRACE(body);
      EXPECT_FALSE(Same(VmProgram(body, deref), kDerefHost).fault);
    }
  // Onto the host call of a sequence, and a frame address outside memory.
  EXPECT_FALSE(Same(VmProgram(setup + " enter 64, 8\n mov [lp+16], lp-44\n mov [lp+20], lp-40\n jmp mid\n hlt\n"
                                      "mid: mov [lp+24], lp-36\n xcall Deref\n ret\n mov [gp+0], [lp+76]",
                              deref),
                    kDerefHost)
                   .fault);
  EXPECT_TRUE(Same(VmProgram(" enter 64, 6\n mov [lp+16], lp+0x100000\n mov [lp+20], lp\n mov [lp+24], lp\n"
                             " xcall Deref\n ret",
                             deref),
                   kDerefHost)
                  .fault);
}

// Host functions with span forms: blocks of three words at argument words
// 1..n, out = a + 2 * b (Mix), out = a (Copy), out = ~out (Flip). The host
// functions check each address as they use it; the span forms take native
// pointers to blocks the machine has checked.
void MixSpans(u8* o, u8* a, u8* b) {
  u32 x[3], y[3];
  std::memcpy(x, a, 12);
  std::memcpy(y, b, 12);
  for (int i = 0; i < 3; ++i) x[i] += 2 * y[i];
  std::memcpy(o, x, 12);
}
void CopySpans(u8* o, u8* a, u8*) {
  u32 x[3];
  std::memcpy(x, a, 12);
  std::memcpy(o, x, 12);
}
void FlipSpans(u8* o, u8*, u8*) {
  for (int i = 0; i < 12; ++i) o[i] = u8(~o[i]);
}
u8* Block(Vm& vm, u32 addr, bool forWrite) { return static_cast<u8*>(VM_ArgSpan(vm, addr, 12, forWrite)); }
void HostMix(Vm& vm, u32 args) {
  const auto w = VM_Args<3>(vm, args);
  u8* a = Block(vm, w[2], false);
  u8* b = Block(vm, w[3], false);
  MixSpans(Block(vm, w[1], true), a, b);
}
void HostCopy(Vm& vm, u32 args) {
  const auto w = VM_Args<2>(vm, args);
  u8* a = Block(vm, w[2], false);
  CopySpans(Block(vm, w[1], true), a, nullptr);
}
void HostFlip(Vm& vm, u32 args) {
  const auto w = VM_Args<1>(vm, args);
  Block(vm, w[1], false);
  FlipSpans(Block(vm, w[1], true), nullptr, nullptr);
}
constexpr VmSpanForm kMixSpans{MixSpans, 3, {12, 12, 12}}, kCopySpans{CopySpans, 2, {12, 12}},
    kFlipSpans{FlipSpans, 1, {12}};
const ScriptExternalEntry kSpanHost[] = {
    {"Mix", HostMix, &kMixSpans}, {"Copy", HostCopy, &kCopySpans}, {"Flip", HostFlip, &kFlipSpans}};

// Host call sequences of span forms agree with the host functions: blocks
// named by constants, frame addresses and frame words, stores in any order,
// stores reading what another writes, a move before the enter, a block over
// the new frame's head (the ret reads it back: here it returns elsewhere),
// a jump onto the xcall, and blocks outside script memory, which fault.
TEST(VmFused, HostCallsOfSpanFormsAgree) {
  const std::string data =
      ".import Mix\n.import Copy\n.import Flip\n.word 256 1, 2, 3, 10, 20, 30\n";
  // Caller locals: a block at lp+96, its address at lp+20, gp+268 at lp+24;
  // a frame head at lp+112 that returns to "away" with the caller's LP.
  const std::string setup =
      " mov [lp+96], 5\n mov [lp+100], 6\n mov [lp+104], 7\n mov [lp+20], lp+96\n mov [lp+24], gp+268\n"
      " mov [lp+112], away\n mov [lp+116], lp\n sub [lp+116], gp\n mov [lp+120], 0\n";
  const char* seqs[] = {
      " mov [lp+16], gp+512\n mov [lp+20], gp+256\n mov [lp+24], gp+268\n xcall Mix\n",
      " mov [lp+24], gp+268\n mov [lp+16], gp+512\n mov [lp+20], gp+256\n xcall Mix\n",
      " mov [lp+16], lp+48\n mov [lp+20], lp+32\n mov [lp+24], gp+256\n xcall Mix\n",
      " mov [lp+16], [lp-44]\n mov [lp+20], [lp-40]\n mov [lp+24], lp+32\n xcall Mix\n",
      " mov [lp+16], [lp-44]\n add [lp+16], 4\n mov [lp+20], gp+256\n mov [lp+24], [lp-44]\n xcall Mix\n",
      " mov [lp+16], lp+0\n mov [lp+20], lp+48\n xcall Copy\n",
      " mov [lp+16], lp+4\n mov [lp+20], lp+48\n xcall Copy\n",
      " mov [lp+16], [lp-44]\n xcall Flip\n",
      " mov [lp+16], lp+4080\n xcall Flip\n",
      // Outside script memory: a constant, a frame word, a frame address.
      " mov [lp+16], gp+131068\n mov [lp+20], gp+256\n mov [lp+24], gp+256\n xcall Mix\n",
      " mov [lp+16], gp+512\n mov [lp+20], 0x30\n mov [lp+24], gp+256\n xcall Mix\n",
      " mov [lp+16], [lp-40]\n sub [lp+16], 0x20000\n mov [lp+20], gp+256\n mov [lp+24], gp+256\n xcall Mix\n",
      " mov [lp+16], lp+0x100000\n xcall Flip\n",
  };
  // Left to the plain host call: a store reading a word another writes, and
  // fewer words than the form's blocks.
  const char* plain[] = {
      " mov [lp+20], [lp+16]\n mov [lp+16], gp+512\n mov [lp+24], gp+256\n xcall Mix\n",
      " mov [lp+16], gp+512\n mov [lp+20], gp+256\n xcall Mix\n",
  };
  for (const char* seq : seqs)
    for (bool pre : {false, true}) {
      const std::string s = std::string(seq) + " ret\n";
      const auto back = std::count(s.begin(), s.end(), '\n') + 1;
      const std::string body = setup + (pre ? " mov [lp+60], [lp+28]\n" : "") + " enter 64, " +
                               std::to_string(back) + "\n" + s + " mov [gp+0], 1\n hlt\naway: mov [gp+4], 2\n hlt";
      SCOPED_TRACE(body);
      EXPECT_EQ(Same(VmProgram(body, data), kSpanHost).spanCalls, 1u);
    }
  for (const char* seq : plain) {
    const std::string body = setup + " enter 64, 6\n" + seq + " ret\n mov [gp+0], 1\n hlt\naway: hlt";
    SCOPED_TRACE(body);
    EXPECT_EQ(Same(VmProgram(body, data), kSpanHost).spanCalls, 0u);
  }
  // Onto the xcall of a sequence, and sequences near the end of memory.
  EXPECT_FALSE(Same(VmProgram(" enter 64, 7\n mov [lp+16], gp+512\n mov [lp+20], gp+256\n jmp mid\n hlt\n"
                              "mid: mov [lp+24], gp+268\n xcall Mix\n ret\n mov [gp+0], 1",
                              data),
                    kSpanHost)
                   .fault);
  for (u32 lp : {0x1EFC0u, 0x1F000u, 0x1FFC0u}) {
    SCOPED_TRACE(lp);
    Same(VmProgram(" mov [gp+0x100], " + std::to_string(lp) +
                       "\n enter 32, 2\n call setlp\n enter 64, 6\n mov [lp+16], lp+32\n mov [lp+20], gp+256\n"
                       " mov [lp+24], lp-16\n xcall Mix\n ret\n hlt",
                   data + "setlp:\n mov [lp+4], [gp+0x100]\n ret\n"),
         kSpanHost);
  }
}

// Near the end of script memory the machine leaves its fast handlers: shapes
// whose words reach 4 KiB past LP agree with the plain path at every LP
// around there (the harness gives 128 KiB), faulting where the plain path does.
TEST(VmFused, FramesNearTheEndOfMemoryAgree) {
  const std::string callees = "setlp:\n mov [lp+4], [gp+0x100]\n ret\nf:\n mov [lp+12], [lp+16]\n ret\n";
  const char* bodies[] = {
      " mov [lp+4088], 5\n add [lp+4088], 1\n mov [lp+12], [lp+4088]\n hlt",
      " mov [lp+40], 5\n mov [lp+4000], [lp+40]\n ll [lp+4000], 9\n cmpz [lp+4000]\n jz out\n mov [lp+12], 1\nout: hlt",
      " mov [lp+20], 5\n enter 4000, 4\n mov [lp+16], [lp-3980]\n call f\n mov [lp+12], [lp+4012]\n hlt",
      " mov [lp+20], 5\n enter 64, 4\n mov [lp+16], [lp-44]\n call f\n mov [lp+12], [lp+76]\n hlt",
  };
  for (u32 lp : {0x1E000u, 0x1EFFCu, 0x1F000u, 0x1F004u, 0x1F010u, 0x1FF00u, 0x1FFF0u, 0x1FFFCu}) {
    for (const char* body : bodies) {
      SCOPED_TRACE(std::to_string(lp) + "\n" + body);
      Same(VmProgram(" mov [gp+0x100], " + std::to_string(lp) + "\n enter 32, 2\n call setlp\n" + body, callees));
    }
  }
}

}  // namespace
