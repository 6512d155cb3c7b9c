// Console and scalar-maths host functions through assembled scripts.
#include "script/vm_api.h"
#include "tests/support/vm_host_cases.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

TEST(ApiConsole, PrintsWriteTheirFormatsAndAnswerTheWrite) {
  const std::vector<VmHostCase> cases = {
      WordCase("PrintInt", {"-7"}, 1),
      WordCase("PrintCR", {}, 1),
      WordCase("PrintFloat", {"1.5f"}, 1),
      WordCase("PrintStr", {"gp+8192"}, 1),
      WordCase("PrintStr", {"0"}, 1),
      UnchangedCase("PrintVec", {"gp+8208"}),
      WordCase("PrintVec", {"0"}, u32(-1)),
      UnchangedCase("PrintRot", {"gp+8224"}),
      WordCase("PrintRot", {"0"}, u32(-1)),
      UnchangedCase("PrintRot", {"gp+8238"}),  // script data need not be aligned
  };
  // The second rotation starts at 8238, two bytes after the first one ends at 8236 and off the
  // 4-byte grid. A full turn is 65536 units, so 16384 prints as 90.0, -8192 as -45.0 and 32768 as
  // 180.0.
  const char* data =
      ".string 8192 \"hi there\"\n.word 8208 1.0f, -2.5f, 0.125f\n.word 8224 16384, 0, -8192\n"
      ".word 8238 -16384, 32768, 8192\n";
  VmHarness h;
  // The capture has to be alive before the script runs: with no console the print functions answer
  // 0 instead of 1, as the next test shows.
  VmCapturedConsole console;
  VmRunHostCases(h, cases, data);
  std::string out = console.Text();
  // One search over the joined text checks the order of the prints as well as their formats. The
  // sole line break comes from PrintCR, and a null address has its own text for strings, vectors
  // and rotations.
  EXPECT_NE(out.find("-7\n1.500000hi there(null)(1.000,-2.500,0.125)(NULL)[P90.0 Y0.0 R-45.0][NULL][P-90.0 Y180.0 R45.0]"),
            std::string::npos)
      << out;
  VmCheckHostCases(h, cases);
}

TEST(ApiConsole, WithoutAConsolePrintsAnswerZero) {
  const std::vector<VmHostCase> cases = {
      WordCase("PrintInt", {"5"}, 0), WordCase("PrintCR", {}, 0), WordCase("PrintStr", {"gp+8192"}, 0),
      UnchangedCase("PrintVec", {"gp+8192"})};
  VmHarness h;
  VmRunHostCases(h, cases, ".string 8192 \"x\"\n");
  VmCheckHostCases(h, cases);
}

TEST(ApiConsole, AVectorOutsideTheSpaceIsTheFault) {
  VmHarness h;
  try {
    // 0x30 is an absolute address, not an offset from gp, and it is not zero, so it misses the
    // null case that answers -1 and reaches the read itself. The fault leaves the run as a C++
    // exception.
    VmRunHostCases(h, {UnchangedCase("PrintVec", {"0x30"})});
    FAIL() << "no fault";
  } catch (const VmFaultCaught& f) {
    EXPECT_EQ(f.kind, VmFaultKind::Read);
    EXPECT_EQ(f.address, 0x30u);
  }
}

// Standard input fed from a pipe for the life of the value.
struct FedStdin {
  int saved;
  explicit FedStdin(const std::string& text) : saved(dup(0)) {
    int fd[2];
    EXPECT_EQ(pipe(fd), 0);
    // The whole text is written before anything reads the pipe, so it must fit the pipe's buffer
    // or this call would block. The checks here are EXPECT because a fatal assertion returns a
    // value, which a constructor cannot do.
    EXPECT_EQ(write(fd[1], text.data(), text.size()), ssize_t(text.size()));
    // With the write end closed, a read past the fed text meets end of file instead of waiting.
    close(fd[1]);
    dup2(fd[0], 0);
    close(fd[0]);
    // An end-of-file or error mark left on stdin by earlier reads would make the next read fail at
    // once.
    std::clearerr(stdin);
  }
  ~FedStdin() {
    dup2(saved, 0);
    close(saved);
    std::clearerr(stdin);
  }
};

TEST(ApiConsole, ReadsTakeLinesAndNumbersFromStandardInput) {
  FedStdin in("first line\nabcdefgh\n  -42 rest\nsecond\n");
  VmHarness h;
  // The calls share one input stream, so their order decides what each gets. GetStr(0) consumes
  // nothing, which leaves "abcdefgh" for the heap block. The operand [gp+65544] must stay the
  // place of malloc's result, kVmCaseResults + 8. The first GetNum takes -42, the second fails on
  // "rest" and leaves its result word at the preset.
  std::string text = VmHostCall("GetStr", {"gp+8192"}, kVmCaseResults) + VmHostCall("GetStr", {"0"}, kVmCaseResults + 4) +
                     VmHostCall("malloc", {"4"}, kVmCaseResults + 8) +
                     VmHostCall("GetStr", {"[gp+65544]"}, kVmCaseResults + 12) +
                     VmHostCall("GetNum", {}, kVmCaseResults + 16) + VmHostCall("GetNum", {}, kVmCaseResults + 20) +
                     VmHostCall("GetStr", {"gp+8300"}, kVmCaseResults + 24);
  ASSERT_EQ(h.Start(VmProgram(text, ".import GetStr\n.import GetNum\n.import malloc\n"), ScriptExternalFunctions(),
                    ScriptExternalVariables()),
            0);
  EXPECT_EQ(h.Word(kVmCaseResults), 0u);
  EXPECT_EQ(h.Word(kVmCaseResults + 4), kVmResultPreset);  // a null buffer reads nothing
  u32 block = h.Word(kVmCaseResults + 8);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(h.Word(kVmCaseResults + 12), 0u);
  EXPECT_EQ(h.Word(kVmCaseResults + 16), u32(-42));
  EXPECT_EQ(h.Word(kVmCaseResults + 20), kVmResultPreset);
  u32 len = 0;
  EXPECT_STREQ(reinterpret_cast<const char*>(VM_Memory(h.vm()) + 8192), "first line");
  // The 4-byte heap block took 3 characters; the rest of its line was dropped.
  EXPECT_EQ(std::string(Space_Str(block, 4, &len), 4), std::string("abc\0", 4));
  // The failed number read took the blank; the next line read gets the rest.
  EXPECT_STREQ(reinterpret_cast<const char*>(VM_Memory(h.vm()) + 8300), "rest");
}

TEST(ApiConsole, ScalarMaths) {
  // Conversions to angle units cut toward zero: pi gives 32767 and -pi/2 gives -16383, one short
  // of the round numbers. Negating -2147483648 overflows 32 bits, so abs hands back the same bits.
  const std::vector<VmHostCase> cases = {
      FloatCase("Sin", {"16384"}, 1.0f),
      FloatCase("Sin", {"81920"}, 1.0f),  // a turn and a quarter
      FloatCase("Cos", {"32768"}, -1.0f),
      FloatCase("Tan", {"8192"}, 1.0f, 1e-6f),
      FloatCase("Sqrt", {"4.0f"}, 2.0f),
      FloatCase("Sqrt", {"2.0f"}, std::sqrt(2.0f)),
      FloatCase("InverseSqrt", {"4.0f"}, 0.5f, 1e-6f),
      WordCase("DtoI", {"90.0f"}, 16384),
      WordCase("DtoI", {"-90.0f"}, u32(-16384)),
      WordCase("DtoI", {"720.0f"}, 131072),  // more than a turn keeps its count
      WordCase("DtoI", {"0x7FC00000"}, 0),   // NaN
      WordCase("DtoI", {"1e30f"}, 0),        // beyond 64 bits
      WordCase("DtoI", {"1e15f"}, u32(u64(i64((long double)(1e15f) * 182.04445f)))),  // low 32 bits
      FloatCase("DtoR", {"180.0f"}, 3.1415927f, 1e-6f),
      FloatCase("RtoD", {"3.1415927f"}, 180.0f, 1e-4f),
      WordCase("RtoI", {"3.1415927f"}, 32767),  // pi x 10430.378 lies just below 32768
      WordCase("RtoI", {"-1.5707964f"}, u32(-16383)),
      FloatCase("ItoR", {"65536"}, 6.2831855f, 1e-6f),  // a full turn, not reduced
      FloatCase("ItoD", {"16384"}, 90.0f),
      FloatCase("ItoD", {"-8192"}, -45.0f),
      FloatCase("atan", {"1.0f"}, 0.7853982f, 1e-7f),
      FloatCase("atan2", {"0", "-1.0f"}, 3.1415927f),
      FloatCase("atan2", {"-1.0f", "0"}, -1.5707964f),
      FloatCase("exp", {"1.0f"}, 2.7182817f, 1e-6f),
      FloatCase("log", {"2.7182817f"}, 1.0f, 1e-6f),
      FloatCase("log10", {"1000.0f"}, 3.0f),
      FloatCase("fabs", {"-2.5f"}, 2.5f),
      WordCase("abs", {"-5"}, 5),
      WordCase("abs", {"7"}, 7),
      WordCase("abs", {"-2147483648"}, 0x80000000u),
  };
  VmHarness h;
  VmRunHostCases(h, cases);
  VmCheckHostCases(h, cases);
}

}  // namespace
