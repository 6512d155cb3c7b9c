// C-library and random-number host functions through assembled scripts.
#include "core/random.h"
#include "core/space.h"
#include "script/vm_api.h"
#include "tests/support/vm_host_cases.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gp yields an address in script memory as assembler text, while Word yields the contents at that
// address. Passing Word of an earlier call's result offset hands that result on to a later call
// when the script runs.
std::string Gp(u32 off) { return "gp+" + std::to_string(off); }
std::string Word(u32 off) { return "[gp+" + std::to_string(off) + "]"; }
// Takes exactly n bytes, zeros included, so the tests can check terminators and the bytes behind
// them.
std::string Text(VmHarness& h, u32 off, u32 n) { return std::string(reinterpret_cast<const char*>(VM_Memory(h.vm()) + off), n); }
// An address with no block behind it gives a marker text, so the comparison fails with a readable
// message instead of reading through null.
std::string BlockText(u32 addr, u32 n) {
  const char* p = static_cast<const char*>(Space_Span(addr, n));
  return p ? std::string(p, n) : std::string("<no block>");
}

TEST(ApiClib, HeapBlocksAndRefusedAddresses) {
  VmHostScript s;
  s.Data(".string 8192 \"abcdefghijklmnop\"");
  // Call only adds to the script and returns the offset where the result will be stored. Nothing
  // runs before s.Run, so the real addresses are known only after that.
  u32 a = s.Call("malloc", {"16"});
  u32 set = s.Call("memcpy", {Word(a), Gp(8192), "16"});
  u32 b = s.Call("realloc", {Word(a), "64"});
  u32 refusedRealloc = s.Call("realloc", {Gp(8192), "8"});
  u32 refusedFree = s.Call("free", {Gp(8192)});
  // Unlike the C function, free answers: 1 for a block it released, 0 for null, for script memory
  // and for a block already freed.
  u32 inside = s.Call("free", {Word(b)});
  u32 freeNull = s.Call("free", {"0"});
  u32 again = s.Call("free", {Word(b)});  // no longer a heap block
  u32 fresh = s.Call("realloc", {"0", "8"});
  VmHarness h;
  s.Run(h);
  u32 blockA = h.Word(a), blockB = h.Word(b);
  ASSERT_NE(blockA, 0u);
  ASSERT_NE(blockB, 0u);
  EXPECT_EQ(h.Word(set), blockA);
  EXPECT_EQ(h.Word(refusedRealloc), 0u);
  EXPECT_EQ(h.Word(refusedFree), 0u);
  EXPECT_EQ(h.Word(inside), 1u);
  EXPECT_EQ(h.Word(freeNull), 0u);
  EXPECT_EQ(h.Word(again), 0u);
  EXPECT_FALSE(Space_Valid(blockB, 1));
  EXPECT_NE(h.Word(fresh), 0u);
  EXPECT_EQ(Text(h, 8192, 4), "abcd");  // the refused calls left script memory alone
}

TEST(ApiClib, MemoryAndStrings) {
  VmHostScript s;
  s.Data(".string 8192 \"abcdefgh\"");
  s.Data(".string 8208 \"abcdefgh\"");
  s.Data(".string 8224 \"abcdefgh\"");
  s.Data(".string 8240 \"hello\"");
  s.Data(".string 8256 \"ZZZZZZZZ\"");
  s.Data(".string 8272 \"ZZZZZZZZ\"");
  s.Data(".string 8288 \"foo\"");
  s.Data(".string 8304 \"bar\"");
  s.Data(".string 8320 \"HeLLo 1\\0\"");
  s.Data(".byte 8327 0xC4, 0");
  s.Data(".string 8336 \"HeLLo\"");
  u32 cpy = s.Call("memcpy", {Gp(8400), Gp(8192), "9"});
  // The copy goes upwards byte by byte. The first two bytes written, "ab", are read again as
  // source for the next two, so the eight bytes end as "abababab".
  s.Call("memcpy", {Gp(8210), Gp(8208), "6"});  // forward overlap repeats "ab"
  // Here the source lies above the target, so each byte is read before it is overwritten: "cdefgh"
  // moves down and the old "gh" stays at the end.
  s.Call("memcpy", {Gp(8224), Gp(8226), "6"});  // backward overlap
  u32 zero = s.Call("memcpy", {"0x30", "0x40", "0"});  // nothing to copy, nothing checked
  // Only the low byte of the value counts: 0x141 fills with 0x41, the letter A.
  u32 set = s.Call("memset", {Gp(8420), "0x141", "5"});
  u32 len = s.Call("strlen", {Gp(8240)});
  u32 cpyS = s.Call("strcpy", {Gp(8440), Gp(8240)});
  s.Call("strncpy", {Gp(8256), Gp(8240), "7"});  // "hello" and two zeros
  s.Call("strncpy", {Gp(8272), Gp(8240), "3"});  // "hel", no terminator
  u32 cat = s.Call("strcat", {Gp(8288), Gp(8304)});
  u32 lwr = s.Call("strlwr", {Gp(8320)});
  u32 upr = s.Call("strupr", {Gp(8336)});
  // The smallest integer has no positive counterpart in 32 bits, so negating it first would go
  // wrong. The text takes 12 bytes with its terminator.
  u32 ito = s.Call("itoa", {Gp(8460), "-2147483648"});
  s.Call("itoa", {Gp(8480), "305"});
  VmHarness h;
  s.Run(h);
  EXPECT_EQ(h.Word(cpy), h.vm().GP + 8400);
  EXPECT_EQ(Text(h, 8400, 9), std::string("abcdefgh\0", 9));
  EXPECT_EQ(Text(h, 8208, 8), "abababab");
  EXPECT_EQ(Text(h, 8224, 8), "cdefghgh");
  EXPECT_EQ(h.Word(zero), 0x30u);
  EXPECT_EQ(h.Word(set), h.vm().GP + 8420);
  EXPECT_EQ(Text(h, 8420, 6), std::string("AAAAA\0", 6));
  EXPECT_EQ(h.Word(len), 5u);
  EXPECT_EQ(h.Word(cpyS), h.vm().GP + 8440);
  EXPECT_EQ(Text(h, 8440, 6), std::string("hello\0", 6));
  // The explicit length keeps the zeros inside the expected text. The Z at index 7 shows that the
  // padding stopped after seven bytes.
  EXPECT_EQ(Text(h, 8256, 9), std::string("hello\0\0Z\0", 9));
  EXPECT_EQ(Text(h, 8272, 9), std::string("helZZZZZ\0", 9));
  EXPECT_EQ(h.Word(cat), h.vm().GP + 8288);
  EXPECT_EQ(Text(h, 8288, 7), std::string("foobar\0", 7));
  EXPECT_EQ(h.Word(lwr), h.vm().GP + 8320);
  EXPECT_EQ(Text(h, 8320, 9), std::string("hello 1\xC4\0", 9));  // letters only
  EXPECT_EQ(h.Word(upr), h.vm().GP + 8336);
  EXPECT_EQ(Text(h, 8336, 6), std::string("HELLO\0", 6));
  EXPECT_EQ(h.Word(ito), h.vm().GP + 8460);
  EXPECT_EQ(Text(h, 8460, 12), std::string("-2147483648\0", 12));
  EXPECT_EQ(Text(h, 8480, 4), std::string("305\0", 4));
}

TEST(ApiClib, StringWithoutTerminatorEndsAtItsBlock) {
  VmHostScript s;
  u32 a = s.Call("malloc", {"4"});
  // Fills all four bytes with 'x', leaving no terminator. The length is then 4, and strcpy writes
  // those four bytes plus a zero of its own.
  s.Call("memset", {Word(a), "0x78", "4"});
  u32 len = s.Call("strlen", {Word(a)});
  s.Call("strcpy", {Gp(8192), Word(a)});
  VmHarness h;
  s.Run(h);
  EXPECT_EQ(h.Word(len), 4u);
  EXPECT_EQ(Text(h, 8192, 5), std::string("xxxx\0", 5));
  EXPECT_EQ(BlockText(h.Word(a), 4), "xxxx");
}

TEST(ApiClib, ComparesAndNumbers) {
  const char* data =
      ".string 8192 \"a\"\n.string 8196 \"b\"\n.string 8200 \"abc\"\n.string 8204 \"ab\"\n"
      ".byte 8208 0xC0, 0\n.string 8212 \"abcX\"\n.string 8220 \"abcY\"\n"
      ".string 8228 \"  -123xyz\"\n.string 8240 \"+42\"\n.string 8248 \"99999999999\"\n"
      ".string 8262 \"-99999999999\"\n.string 8276 \"abc\"\n";
  // Comparisons answer exactly -1, 0 or 1, not a byte difference. The equal pair uses two separate
  // copies of "abc", so the contents decide and not the address. For atoi, leading blanks are
  // skipped, "-123xyz" stops at the x, and numbers too large for 32 bits are held at the nearest
  // limit.
  const std::vector<VmHostCase> cases = {
      WordCase("strcmp", {"gp+8192", "gp+8196"}, u32(-1)),
      WordCase("strcmp", {"gp+8196", "gp+8192"}, 1),
      WordCase("strcmp", {"gp+8200", "gp+8276"}, 0),
      WordCase("strcmp", {"gp+8204", "gp+8200"}, u32(-1)),
      WordCase("strcmp", {"gp+8208", "gp+8192"}, 1),  // bytes above 127 are larger
      WordCase("strncmp", {"gp+8212", "gp+8220", "3"}, 0),
      WordCase("strncmp", {"gp+8212", "gp+8220", "4"}, u32(-1)),
      WordCase("strncmp", {"gp+8220", "gp+8212", "100"}, 1),
      WordCase("strncmp", {"0x30", "0x40", "0"}, 0),
      WordCase("atoi", {"gp+8228"}, u32(-123)),
      WordCase("atoi", {"gp+8240"}, 42),
      WordCase("atoi", {"gp+8248"}, 0x7FFFFFFF),
      WordCase("atoi", {"gp+8262"}, 0x80000000u),
      WordCase("atoi", {"gp+8276"}, 0),
  };
  VmHarness h;
  VmRunHostCases(h, cases, data);
  VmCheckHostCases(h, cases);
}

// A seed whose next draw is the largest value.
u32 SeedBeforeMax() {
  // Repeats the generator's step and tries seeds from 0 upwards. The draw is bits 16 to 30 of the
  // new state: seed 1 gives 2745024, and shifted right by 16 that is 41, the first number expected
  // below. The multiplier is odd, so each state can be reached and the search ends.
  for (u32 seed = 0;; ++seed)
    if ((((seed * 214013u + 2531011u) >> 16) & 0x7FFF) == 32767) return seed;
}

TEST(ApiClib, RandomNumbersShareTheEngineSequence) {
  // The order matters, because each draw moves the shared sequence on. In the last case the range
  // covers nearly all 32-bit values, so its width must be computed unsigned; the draw 41 is then
  // added to the lower bound.
  std::vector<VmHostCase> cases = {
      WordCase("srand", {"1"}, 1),      WordCase("rand", {}, 41),    WordCase("rand", {}, 18467),
      WordCase("rand_max", {}, 32767),  WordCase("Rand2", {"7", "7"}, 7),  // empty range: the bound
      WordCase("srand", {std::to_string(SeedBeforeMax())}, SeedBeforeMax()),
      FloatCase("RandF", {}, 1.0f),  // reached exactly
      WordCase("srand", {"1"}, 1),      WordCase("Rand2", {"-2147483648", "2147483647"}, 41u + 0x80000000u),
  };
  // The bounds are given in reverse and still mean 5 up to but not including 10. The expected 0 is
  // only a filler: these cases are checked as a range below, and just the first nine by exact
  // value.
  for (int i = 0; i < 40; ++i) cases.push_back(WordCase("Rand2", {"10", "5"}, 0));
  VmHarness h;
  VmRunHostCases(h, cases);
  std::vector<VmHostCase> fixed(cases.begin(), cases.begin() + 9);
  VmCheckHostCases(h, fixed);
  std::set<u32> seen;
  for (size_t i = 9; i < cases.size(); ++i) {
    u32 v = h.Word(kVmCaseResults + 4 * u32(i));
    EXPECT_TRUE(v >= 5 && v < 10) << v;
    // The seed is fixed, so the 40 draws are the same in each run and finding all five values does
    // not depend on luck.
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 5u);  // 5 to 9; 10 never comes
  // The engine draws the next value of the same sequence.
  Random_Seed(1);
  Random_Next();
  // Keeps the second number after seed 1. The script then seeds with 1 and draws once, so the
  // engine's next draw must be this same number.
  i32 second = Random_Next();
  VmHostScript s;
  s.Call("srand", {"1"});
  s.Call("rand", {});
  VmHarness h2;
  s.Run(h2);
  EXPECT_EQ(Random_Next(), second);
}

TEST(ApiClib, AddressesOutsideTheirBlocksAreTheFault) {
  struct Case {
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;  // [malloc result] is "B"
    VmFaultKind kind;
    bool atBlock;  // the fault is at the heap block, else at 0x30
  };
  // Most blocks here are just too small: "hello" and "-1000" each need six bytes with the
  // terminator but get four. The reported address is the start of the block, not the first byte
  // past its end. The last case uses a block that has already been freed.
  const Case cases[] = {
      {{{"strlen", {"0x30"}}}, VmFaultKind::Read, false},
      {{{"strlen", {"0"}}}, VmFaultKind::Read, false},
      {{{"malloc", {"4"}}, {"strcpy", {"B", "gp+8192"}}}, VmFaultKind::Write, true},
      {{{"malloc", {"4"}}, {"itoa", {"B", "-1000"}}}, VmFaultKind::Write, true},
      {{{"malloc", {"4"}}, {"memcpy", {"gp+8192", "B", "5"}}}, VmFaultKind::Read, true},
      {{{"malloc", {"4"}}, {"memset", {"B", "0", "5"}}}, VmFaultKind::Write, true},
      {{{"malloc", {"4"}}, {"strncpy", {"B", "gp+8192", "5"}}}, VmFaultKind::Write, true},
      {{{"malloc", {"8"}}, {"free", {"B"}}, {"memset", {"B", "0", "1"}}}, VmFaultKind::Write, true},
  };
  for (const Case& c : cases) {
    VmHostScript s;
    s.Data(".string 8192 \"hello\"");
    u32 block = 0;
    for (const auto& [name, args] : c.calls) {
      std::vector<std::string> a = args;
      // The block's address is unknown while the script is being built, so "B" becomes a read of
      // the word where malloc leaves its result.
      for (std::string& x : a)
        if (x == "B") x = Word(block);
      u32 at = s.Call(name, a);
      if (name == "malloc") block = at;
    }
    // A fault ends the run, so each case gets a new machine. It is declared outside the try so
    // that its memory can still be read in the handler.
    VmHarness h;
    try {
      s.Run(h);
      ADD_FAILURE() << c.calls.back().first << ": no fault";
    } catch (const VmFaultCaught& f) {
      EXPECT_EQ(f.kind, c.kind) << c.calls.back().first;
      // Without a block, the expected address is the one passed to the first call, either 0 or
      // 0x30.
      EXPECT_EQ(f.address, c.atBlock ? h.Word(block) : (c.calls[0].second[0] == "0" ? 0u : 0x30u))
          << c.calls.back().first;
    }
  }
}

// Host functions write only where scripts may store: an engine-private
// block can be read but not written.
TEST(ApiClib, WritesIntoEnginePrivateBlocksAreTheFault) {
  const u32 privateBlock = Space_Alloc(64, SpaceTag("CELF"));
  ASSERT_NE(privateBlock, 0u);
  Space_Write(privateBlock, "cell", 5);
  // The block exists before the script is built, so its address can go into the source as a plain
  // number.
  const std::string at = std::to_string(privateBlock);
  const std::vector<std::pair<std::string, std::vector<std::string>>> writes = {
      {"memset", {at, "0", "4"}}, {"strcpy", {at, "gp+8192"}}, {"memcpy", {at, "gp+8192", "4"}},
      {"vec_set_real", {at, "0", "0", "0"}}, {"itoa", {at, "5"}}, {"strupr", {at}}};
  for (const auto& [name, args] : writes) {
    VmHostScript s;
    s.Data(".string 8192 \"hello\"");
    s.Call(name, args);
    VmHarness h;
    try {
      s.Run(h);
      ADD_FAILURE() << name << ": no fault";
    } catch (const VmFaultCaught& f) {
      EXPECT_EQ(f.kind, VmFaultKind::Write) << name;
      EXPECT_EQ(f.address, privateBlock) << name;
    }
  }
  // The reading half also shows that the failed writes changed nothing: a partial memset would
  // have shortened "cell", and strupr would have made it "CELL".
  VmHostScript s;
  u32 len = s.Call("strlen", {at});
  s.Call("strcpy", {"gp+8192", at});
  VmHarness h;
  s.Run(h);
  EXPECT_EQ(h.Word(len), 4u);
  EXPECT_EQ(Text(h, 8192, 5), std::string("cell\0", 5));
  Space_Free(privateBlock);
}

}  // namespace
