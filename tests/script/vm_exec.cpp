// The interpreter: every opcode and operand mode through tiny programs, the
// quirks of the instruction set, and the faults that end a script.
#include "script/vm.h"
#include "tests/support/vm_harness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

u32 Fb(f32 f) { return std::bit_cast<u32>(f); }

struct Case {
  const char* name;
  const char* body;  // leaves its answer in the word at gp+0
  u32 expected;
  // GP is known only once a machine is running, so the row keeps an offset and the test adds GP to
  // it.
  bool plusGP = false;  // the answer is an address: GP + expected
};

const Case kCases[] = {
    {"mov_constant", "mov [gp+0], 5", 5},
    {"mov_data_address", "mov [gp+0], gp+16", 16, true},
    {"mov_data_word", "mov [gp+16], 99\n mov [gp+0], [gp+16]", 99},
    {"mov_local_address", "mov [gp+0], lp+12", 0x1018, true},  // LP = initial 0x1000 + 12
    {"mov_local_word", "mov [lp+20], 31\n mov [gp+0], [lp+20]", 31},
    {"mov_indirect_source", "mov [gp+16], gp+32\n mov [gp+32], 77\n mov [gp+0], [[gp+16]]", 77},
    {"mov_indirect_dest", "mov [gp+16], gp+0\n mov [[gp+16]], 66", 66},
    {"mov_load_wins_over_indirect", "mov [gp+16], 44\n mov [gp+0], {29:16}", 44},  // 1|4|8|16
    {"add", "mov [gp+0], 5\n add [gp+0], 7", 12},
    {"inc_is_add", "mov [gp+0], 5\n inc [gp+0], 3", 8},
    {"sub", "mov [gp+0], 5\n sub [gp+0], 7", u32(-2)},
    {"dec_is_sub", "mov [gp+0], 5\n dec [gp+0], 1", 4},
    {"mul_low_bits", "mov [gp+0], 0x10000\n mul [gp+0], 0x10001", 0x10000},
    {"movb", "mov [gp+0], 0x11223344\n movb [gp+1], 0x1AB", 0x1122AB44},
    {"rem_sign_of_dividend", "mov [gp+0], -7\n rem [gp+0], 2", u32(-1)},
    {"div_truncates", "mov [gp+0], -7\n div [gp+0], 2", u32(-3)},
    {"div_int_min", "mov [gp+0], 0x80000000\n div [gp+0], -1", 0x80000000},
    {"rem_int_min", "mov [gp+0], 0x80000000\n rem [gp+0], -1", 0},
    {"neg", "mov [gp+16], 9\n neg [gp+0], [gp+16]", u32(-9)},
    {"ll_signed", "mov [gp+0], -1\n ll [gp+0], 1", 1},
    {"lle", "mov [gp+0], 2\n lle [gp+0], 2", 1},
    {"lg", "mov [gp+0], 2\n lg [gp+0], 2", 0},
    {"lge", "mov [gp+0], 2\n lge [gp+0], 2", 1},
    {"le", "mov [gp+0], 3\n le [gp+0], 3", 1},
    {"lne", "mov [gp+0], 3\n lne [gp+0], 3", 0},
    {"lor_skips_source", "mov [gp+0], 5\n lor [gp+0], [0x20]", 1},
    {"lor_reads_source", "mov [gp+16], 0\n lor [gp+0], [gp+16]", 0},
    {"land_skips_source", "land [gp+0], [0x20]", 0},
    {"land_reads_source", "mov [gp+0], 4\n land [gp+0], 9", 1},
    {"lnot", "lnot [gp+0], 0", 1},
    {"xor", "mov [gp+0], 0xF0F0\n xor [gp+0], 0xFF00", 0x0FF0},
    {"and", "mov [gp+0], 0xF0F0\n and [gp+0], 0xFF00", 0xF000},
    {"or", "mov [gp+0], 0xF0F0\n or [gp+0], 0xFF00", 0xFFF0},
    {"not", "not [gp+0], 0x0F", 0xFFFFFFF0},
    {"shl_by_33_is_1", "mov [gp+0], 3\n shl [gp+0], 33", 6},
    {"shr_arithmetic", "mov [gp+0], 0x80000000\n shr [gp+0], 4", 0xF8000000},
    {"shr_by_33_is_1", "mov [gp+0], -8\n shr [gp+0], 33", u32(-4)},
    {"fadd", "mov [gp+0], 1.5f\n fadd [gp+0], 2.25f", Fb(3.75f)},
    {"fsub", "mov [gp+0], 1.5f\n fsub [gp+0], 2.0f", Fb(-0.5f)},
    {"fmul", "mov [gp+0], 1.5f\n fmul [gp+0], 4.0f", Fb(6.0f)},
    {"fdiv", "mov [gp+0], 1.0f\n fdiv [gp+0], 4.0f", Fb(0.25f)},
    {"fdiv_by_zero_is_inf", "mov [gp+0], 1.0f\n fdiv [gp+0], 0", Fb(INFINITY)},
    {"f2i_truncates", "f2i [gp+0], -2.7f", u32(-2)},
    {"f2i_wraps_low_bits", "f2i [gp+0], 3.0e9f", u32(-1294967296)},
    {"f2i_nan", "f2i [gp+0], 0x7FC00000", 0},
    {"f2i_beyond_2_63", "f2i [gp+0], 1.0e19f", 0},
    {"i2f", "i2f [gp+0], -3", Fb(-3.0f)},
    {"fneg", "fneg [gp+0], 2.5f", Fb(-2.5f)},
    {"fll_stores_float_one", "mov [gp+0], 1.0f\n fll [gp+0], 2.0f", 0x3F800000},
    {"flle_stores_int_one", "mov [gp+0], 1.0f\n flle [gp+0], 2.0f", 1},
    {"flg", "mov [gp+0], 3.0f\n flg [gp+0], 2.0f", 1},
    {"flge", "mov [gp+0], 2.0f\n flge [gp+0], 2.0f", 1},
    {"fle", "mov [gp+0], 2.0f\n fle [gp+0], 2.0f", 1},
    {"flne", "mov [gp+0], 2.0f\n flne [gp+0], 2.0f", 0},
    {"fll_nan", "mov [gp+0], 0x7FC00000\n fll [gp+0], 1.0f", 0x3F800000},
    {"flle_nan", "mov [gp+0], 0x7FC00000\n flle [gp+0], 1.0f", 1},
    {"fle_nan", "mov [gp+0], 1.0f\n fle [gp+0], 0x7FC00000", 1},
    {"flg_nan", "mov [gp+0], 0x7FC00000\n flg [gp+0], 1.0f", 0},
    {"flge_nan", "mov [gp+0], 0x7FC00000\n flge [gp+0], 1.0f", 0},
    {"flne_nan", "mov [gp+0], 0x7FC00000\n flne [gp+0], 1.0f", 0},
    {"cmpz_jz_taken", "cmpz 0\n jz yes\n mov [gp+0], 1\n ret\nyes: mov [gp+0], 2", 2},
    {"cmpz_jnz_falls_through", "cmpz 0\n jnz no\n mov [gp+0], 3\n ret\nno: mov [gp+0], 4", 3},
    {"cmpz_memory_jnz", "mov [lp+20], 1\n cmpz [lp+20]\n jnz yes\n ret\nyes: mov [gp+0], 5", 5},
    {"cmpz_nonzero", "cmpz 1\n jz no\n mov [gp+0], 6\nno:", 6},
    {"jmp", "jmp over\n mov [gp+0], 1\nover: add [gp+0], 2", 2},
    {"jump_into_fused_jz", "cmpz 1\n jmp j\n cmpz [gp+8]\nj: jz no\n mov [gp+0], 8\nno:", 8},
    {"loop_global_counter",
     "mov [gp+4], 10\nagain: add [gp+0], [gp+4]\n sub [gp+4], 1\n cmpz [gp+4]\n jnz again", 55},
    {"call_and_ret",
     "enter 32, 4\n mov [lp+16], 20\n mov [lp+20], 22\n call sum\n mov [gp+0], [lp+44]",
     42},
    // Sequences run by one handler: op [t], s; cmpz [t]; jz/jnz; with a mov
    // into t before; and mov [t], [u]; op [t], s.
    {"fused_countdown",
     "mov [lp+20], 0\n mov [lp+24], 10\nagain: add [lp+20], [lp+24]\n sub [lp+24], 1\n cmpz [lp+24]\n"
     " jnz again\n mov [gp+0], [lp+20]",
     55},
    {"fused_compare_jz_taken",
     "mov [lp+16], 5\n mov [lp+20], [lp+16]\n ll [lp+20], 2\n cmpz [lp+20]\n jz big\n ret\n"
     "big: mov [gp+0], [lp+20]\n add [gp+0], 7",
     7},
    {"fused_compare_local_source",
     "mov [lp+16], 1\n mov [lp+24], 3\n mov [lp+20], [lp+16]\n ll [lp+20], [lp+24]\n cmpz [lp+20]\n"
     " jnz yes\n ret\nyes: mov [gp+0], [lp+20]\n add [gp+0], 8",
     9},
    {"fused_source_is_destination", "mov [lp+16], 6\n mov [lp+20], [lp+16]\n mul [lp+20], [lp+20]\n mov [gp+0], [lp+20]",
     36},
    {"fused_pair_leaves_flags", "cmpz 0\n mov [lp+16], 4\n mov [lp+20], [lp+16]\n sub [lp+20], 1\n jz yes\n ret\n"
     "yes: mov [gp+0], [lp+20]",
     3},
    {"jump_into_fused_compare",
     "mov [lp+20], 0\n jmp j\n mov [lp+20], 1\n ll [lp+20], 2\nj: cmpz [lp+20]\n jz zero\n ret\n"
     "zero: mov [gp+0], 11",
     11},
    {"data_relative_local_mix", "mov [lp+16], gp+0\n mov [[lp+16]], 12", 12},
    // Edge operands: shifts of 32 and more, the largest and smallest words,
    // unaligned words, the last word and byte of memory, and mode bits that an
    // operand's role does not use.
    {"shl_by_32_is_0", "mov [gp+0], 3\n shl [gp+0], 32", 3},
    {"shl_by_minus_1_is_31", "mov [gp+0], 3\n shl [gp+0], -1", 0x80000000},
    {"shr_by_32_is_0", "mov [gp+0], -8\n shr [gp+0], 32", u32(-8)},
    {"add_wraps", "mov [gp+0], 0x7FFFFFFF\n add [gp+0], 1", 0x80000000},
    {"sub_wraps", "mov [gp+0], 0x80000000\n sub [gp+0], 1", 0x7FFFFFFF},
    {"mul_wraps", "mov [gp+0], 0x7FFFFFFF\n mul [gp+0], 0x7FFFFFFF", 1},
    {"neg_int_min", "neg [gp+0], 0x80000000", 0x80000000},
    {"rem_sign_of_dividend_positive", "mov [gp+0], 7\n rem [gp+0], -2", 1},
    {"i2f_int_min", "i2f [gp+0], 0x80000000", Fb(-2147483648.0f)},
    {"f2i_2_31_wraps", "f2i [gp+0], 2147483648.0f", 0x80000000},
    {"f2i_infinity", "f2i [gp+0], 0xFF800000", 0},
    {"fneg_zero", "fneg [gp+0], 0", 0x80000000},
    {"fle_signed_zeros", "mov [gp+0], 0x80000000\n fle [gp+0], 0", 1},
    {"unaligned_word", "mov [gp+1], 0x11223344\n mov [gp+8], [gp+1]\n mov [gp+0], [gp+8]", 0x11223344},
    {"last_word", "mov [gp+0x1FFFC], 7\n mov [gp+0], [gp+0x1FFFC]", 7},
    {"last_byte", "movb [gp+0x1FFFF], 0x1AB\n mov [gp+0], [gp+0x1FFFC]", 0xAB000000},
    {"source_lp_without_word", "mov [gp+0], {6:8}", 0x100C},  // modes 2|4: the word takes no part
    {"source_mode_0_is_0", "mov [gp+0], 9\n mov [gp+0], {0:77}", 0},
    {"destination_ignores_bit_8", "mov [gp+0], 9\n mov {13:0}, 5", 5},
    {"destination_8_and_16_is_indirect", "mov [gp+16], gp+0\n mov {29:16}, 66", 66},
    {"jump_target_ignores_bit_8", "jmp {9:4}\n mov [gp+0], 1\n ret\n mov [gp+0], 2", 2},
    {"cmpz_indirect", "mov [gp+16], gp+32\n cmpz [[gp+16]]\n jz yes\n ret\nyes: mov [gp+0], 3", 3},
    {"ret_restores_the_callers_flags", "cmpz 0\n enter 32, 2\n call clearz\n jz yes\n ret\nyes: mov [gp+0], 9", 9},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it a failing row would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class VmOpcodes : public ::testing::TestWithParam<Case> {};

TEST_P(VmOpcodes, LeavesItsAnswer) {
  const Case& c = GetParam();
  // Each row gets its own machine. Some rows rely on memory starting at zero: jmp adds 2 to an
  // untouched gp+0 and expects 2.
  VmHarness h;
  // Callees for the call rows. sum finds its arguments at lp+16 and lp+20 and leaves the result at
  // lp+12; after enter 32 the caller reads that word at lp+44, 32 + 12. clearz changes the flags
  // on purpose, so that its row can show ret bringing the caller's flags back.
  std::string sum = "sum:\n mov [lp+12], [lp+16]\n add [lp+12], [lp+20]\n ret\nclearz:\n cmpz 1\n ret\n";
  ASSERT_EQ(h.Start(VmProgram(c.body, sum)), 0);
  ASSERT_TRUE(VM_IsInitialized());
  EXPECT_EQ(h.Word(0), c.expected + (c.plusGP ? h.vm().GP : 0)) << c.body;
}

// Row names become test names, so they must be unique and made of letters, digits and underscores,
// or GoogleTest refuses to register them.
INSTANTIATE_TEST_SUITE_P(Table, VmOpcodes, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VmInterpreter, RecursionThroughFrames) {
  // fib(12) = 144 with a frame per call.
  const char* fib =
      "fib:\n mov [lp+20], [lp+16]\n ll [lp+20], 2\n cmpz [lp+20]\n jz rec\n mov [lp+12], [lp+16]\n ret\n"
      "rec:\n enter 28, 4\n mov [lp+16], [lp-12]\n sub [lp+16], 1\n call fib\n mov [lp+24], [lp+40]\n"
      " enter 28, 4\n mov [lp+16], [lp-12]\n sub [lp+16], 2\n call fib\n add [lp+24], [lp+40]\n"
      " mov [lp+12], [lp+24]\n ret\n";
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram("enter 32, 3\n mov [lp+16], 12\n call fib\n mov [gp+0], [lp+44]", fib)), 0);
  EXPECT_EQ(h.Word(0), 144u);
}

TEST(VmInterpreter, EnterBuildsTheFrameAboveLP) {
  // enter 32, 3 at PC 10 with LP 100: frame at 132 holding return PC 13.
  std::string body;
  // Nine fillers take PC 1 to 9, which puts the enter at PC 10.
  for (int i = 0; i < 9; ++i) body += " mov [gp+0], 0\n";
  // The undefined opcode halts the machine before any ret can drop the new frame, so its registers
  // and head can still be read.
  body += " enter 32, 3\n .raw 20\n";
  VmHarness h;
  // The starting LP is the .lp value plus 12, so 88 gives the LP of 100 this test needs.
  ASSERT_EQ(h.Start(".lp 88\n" + VmProgram(body)), 0);
  EXPECT_EQ(h.vm().PC, 11u);  // stopped on the undefined opcode, PC left on it
  EXPECT_EQ(h.vm().LP, 132u);
  EXPECT_EQ(h.Word(132), 13u);
  EXPECT_EQ(h.Word(136), 100u);
}

TEST(VmInterpreter, UndefinedOpcodesStopWithPCOnThem) {
  // 300 and -1 do not fit in a byte. Cut to eight bits, 300 would become 44, so the whole opcode
  // has to be checked.
  for (const char* raw : {".raw 20", ".raw 254", ".raw 300", ".raw -1"}) {
    VmHarness h;
    // Start still answers 0, because an undefined opcode ends the run without counting as a load
    // error or a fault.
    ASSERT_EQ(h.Start(VmProgram(std::string(" mov [gp+0], 1\n ") + raw + "\n mov [gp+0], 2")), 0) << raw;
    EXPECT_EQ(h.vm().PC, 2u) << raw;
    EXPECT_EQ(h.Word(0), 1u) << raw;
    EXPECT_EQ(h.vm().running, 0u);
  }
}

TEST(VmInterpreter, DebugServicesRecordLineAndFunction) {
  VmHarness h;
  // Service 0 stores the line and service 1 the function hash. The closing mov shows that the
  // machine is still running after the unknown service 9.
  ASSERT_EQ(h.Start(VmProgram(" dbg 0, 42\n dbg 1, 0x1234\n dbg 3, 0\n dbg 9, 9\n mov [gp+0], 1")), 0);
  EXPECT_EQ(h.vm().line, 42);
  EXPECT_EQ(h.vm().functionHash, 0x1234u);
  EXPECT_EQ(h.Word(0), 1u);  // no service stops the machine; 3 without a debugger is nothing
}

TEST(VmInterpreter, StatServiceShowsTheRegisters) {
  VmHarness h;
  // The script runs inside Start, so the capture has to begin before it.
  testing::internal::CaptureStderr();
  ASSERT_EQ(h.Start(VmProgram(" dbg 0, 9\n dbg 5, 7")), 0);
  std::string err = testing::internal::GetCapturedStderr();
  // The two dbg instructions sit at PC 1 and 2, and the PC shown is already the next one, 3. The
  // match stops before GP's digits, which depend on where the memory lies.
  EXPECT_NE(err.find("Stat (7):\n\nContext flags = 0x00000001, PC = 0x00000003\n\nGP = 0x"), std::string::npos) << err;
  EXPECT_NE(err.find("LP = 0x0000100C(4108)"), std::string::npos) << err;
  EXPECT_NE(err.find("Fun= '?Unknown(0x00000000)', Line = 9 ?"), std::string::npos) << err;
  // A machine that was never loaded and a null pointer both answer -1.
  Vm empty;
  EXPECT_EQ(VM_ShowStat(&empty, 1), -1);
  EXPECT_EQ(VM_ShowStat(nullptr, 1), -1);
}

struct FaultCase {
  const char* name;
  const char* body;
  VmFaultKind kind;
  // The meaning depends on the kind: the byte address for Read and Write, the target PC for BadPC,
  // the import index for Unbound, and 0 for DivideByZero.
  u32 address;
  bool addressPlusGP = false;
};

// Script memory is 0x20000 bytes here, so a four-byte store at 0x1FFFE crosses the end and is
// reported by its first byte. In indirect_through_null the word at gp+4 is a readable 0, and it is
// the second read, through that 0, that faults. In ret_to_bad_pc the store itself succeeds: it
// replaces the return PC, and the fault comes at the ret that follows the body.
const FaultCase kFaults[] = {
    {"div_by_zero", "mov [gp+0], 1\n div [gp+0], 0", VmFaultKind::DivideByZero, 0},
    {"rem_by_zero", "mov [gp+16], 0\n rem [gp+0], [gp+16]", VmFaultKind::DivideByZero, 0},
    {"store_low_guard", "mov [0x20], 1", VmFaultKind::Write, 0x20},
    {"load_past_memory", "mov [gp+0], [gp+0x20000]", VmFaultKind::Read, 0x20000, true},
    {"store_straddles_end", "mov [gp+0x1FFFE], 1", VmFaultKind::Write, 0x1FFFE, true},
    {"indirect_through_null", "mov [gp+0], [[gp+4]]", VmFaultKind::Read, 0},
    {"jump_past_code", "jmp 9999", VmFaultKind::BadPC, 9999},
    {"ret_to_bad_pc", "mov [lp+0], 5000", VmFaultKind::BadPC, 5000},
    {"unbound_import", "xcall Missing", VmFaultKind::Unbound, 0},
    {"import_index_out_of_range", "xcall 7", VmFaultKind::Unbound, 7},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class VmFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(VmFaults, EndInTheFatalPath) {
  const FaultCase& c = GetParam();
  // Declared outside the try block because the handler still needs this machine's GP to work out
  // the expected address.
  VmHarness h;
  // Every row declares this one import, so Missing has index 0 and index 7 is out of range.
  std::string extra = ".import Missing\n";
  try {
    h.Start(VmProgram(c.body, extra));
    FAIL() << "no fault";
  } catch (const VmFaultCaught& f) {
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.address, c.address + (c.addressPlusGP ? h.vm().GP : 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, VmFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VmInterpreter, RunningOffTheEndOfTheCodeFaults) {
  VmHarness h;
  try {
    // Written without VmProgram, whose closing ret would keep the PC inside the code. With hlt at
    // 0 and the mov at 1, the next PC is 2, one past the last instruction.
    h.Start(".entry main\n.export main 0\n hlt\nmain: mov [gp+0], 1\n");
    FAIL() << "no fault";
  } catch (const VmFaultCaught& f) {
    EXPECT_EQ(f.kind, VmFaultKind::BadPC);
    EXPECT_EQ(f.pc, 2u);
  }
}

TEST(VmInterpreter, AFaultInsideAFusedSequenceNamesItsInstruction) {
  // mov + div run as one handler; the division by zero is at PC 3, not 2.
  for (const char* tail : {"", " cmpz [lp+20]\n jz main\n"}) {
    VmHarness h;
    try {
      h.Start(std::string(".entry main\n.export main 0\n hlt\nmain: mov [lp+16], 0\n mov [lp+20], [lp+16]\n"
                          " div [lp+20], [lp+16]\n") +
              tail + " ret\n");
      FAIL() << "no fault";
    } catch (const VmFaultCaught& f) {
      EXPECT_EQ(f.kind, VmFaultKind::DivideByZero);
      EXPECT_EQ(f.pc, 3u);
    }
  }
}

TEST(VmInterpreter, ScriptsCannotWriteTheMachineBlocks) {
  VmHarness h;
  // poke stores 0 through its first argument, so the test can aim a script write at any address it
  // passes in.
  ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 1", ".export poke 1\npoke: mov [[lp+16]], 0\n ret\n")), 0);
  const VmSymbol* poke = VM_FindFunction("poke");
  ASSERT_NE(poke, nullptr);
  // The record has an address that a script can name, yet it lies outside script memory, so the
  // store must fault instead of changing the export table.
  u32 target = Space_AddrOf(poke);  // an export record
  u32 args[] = {target};
  EXPECT_THROW(VM_CallFunction(poke, args), VmFaultCaught);
}

}  // namespace

TEST(VmInterpreter, AStepBudgetStopsAnEndlessLoopAndEveryLaterRun) {
  // The budget is global and shared by all later runs, so it is set before the harness starts and
  // must be cleared again for the tests that follow.
  VM_SetStepBudget(1000);
  {
    VmHarness h;
    ASSERT_EQ(h.Start(VmProgram(" mov [gp+0], 0\nagain:\n add [gp+0], 1\n jmp again", ".export other 0\nother:\n mov [gp+4], 1\n ret\n")), 0);
    EXPECT_EQ(VM_StepsLeft(), 0u);
    EXPECT_EQ(h.vm().running, 0u);
    // The first mov takes one step and the remaining 999 alternate between add and jmp, starting
    // with add, which gives 500 rounds. The bounds leave room below that but none above.
    EXPECT_GT(h.Word(0), 400u);  // two instructions a round
    EXPECT_LT(h.Word(0), 501u);
    VM_CallByName("other", {});
    EXPECT_EQ(h.Word(4), 0u);  // spent: stops before its first instruction
  }
  VM_SetStepBudget(0);
  VmHarness h;
  // Three instructions a round for 5000 rounds, far past the earlier budget of 1000, so a budget
  // left in force would leave gp+0 above zero.
  ASSERT_EQ(h.Start(VmProgram(" mov [gp+0], 5000\nagain:\n sub [gp+0], 1\n cmpz [gp+0]\n jnz again")), 0);
  EXPECT_EQ(h.Word(0), 0u);  // without a budget all 15000 steps run
}

TEST(VmInterpreter, TheDefaultServiceGoesToNewMachines) {
  static i32 calls;
  // A static keeps its value when the tests are repeated in one process, so it starts again from 0
  // here. Being static also lets the lambda below use it without a capture.
  calls = 0;
  // Must be set before the harness creates its machine, since the default is handed to new
  // machines.
  VM_SetDefaultService([](Vm&, i32 cls, i32 op, u32) -> u32 {
    // Adds 1 for the exit request, class 3 with operation 6, and 0 for other service calls.
    calls += cls == 3 && op == 6;
    return 0;
  });
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram(" dbg 6, 3\n mov [gp+0], 1")), 0);  // exit, here a no-op
  // Cleared so that machines made by later tests do not get this service.
  VM_SetDefaultService(nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(h.Word(0), 1u);
}
