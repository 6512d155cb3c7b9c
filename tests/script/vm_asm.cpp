// The assembler: every operand form maps to its modes; errors name the line.
#include "script/vm_image.h"
#include "tests/fixtures/vm_asm.h"

#include <gtest/gtest.h>

namespace {

// The expected modes show what the bits do: 1 takes the operand's word, 2 adds LP, 4 adds GP, 8
// loads the addressed word and 16 goes through a pointer. The .import line emits no instruction,
// so ten source lines give nine.
TEST(VmAsm, OperandFormsAndTheirModes) {
  VmAsmResult r = VmAsm_Assemble(
      ".import Host\n"
      "top: mov [lp+16], 5\n"
      " mov [gp+8], [lp-4]\n"
      " mov [[gp+8]], [[lp+20]]\n"
      " mov {0x1f:9}, lp+12\n"
      " cmpz [gp+4]\n"
      " jz top\n"
      " xcall Host\n"
      " enter 32, 4\n"
      " mov [0x30], 1.5f\n");
  ASSERT_TRUE(r.ok) << r.error;
  const auto& c = r.image.code;
  ASSERT_EQ(c.size(), 9u);
  EXPECT_EQ(c[0].a.mode, 1 | 2 | 4);
  EXPECT_EQ(c[0].b.mode, 1);
  EXPECT_EQ(c[1].a.mode, 1 | 4);
  // A source in single brackets gains the load bit 8, which the destination [lp+16] above does not
  // have.
  EXPECT_EQ(c[1].b.mode, 1 | 2 | 4 | 8);
  EXPECT_EQ(c[1].b.word, u32(-4));
  EXPECT_EQ(c[2].a.mode, 1 | 4 | 16);
  EXPECT_EQ(c[2].b.mode, 1 | 2 | 4 | 16);
  EXPECT_EQ(c[3].a.mode, 0x1f);
  EXPECT_EQ(c[3].a.word, 9u);
  EXPECT_EQ(c[3].b.mode, 1 | 2 | 4);
  EXPECT_EQ(c[4].opcode, 30);
  EXPECT_EQ(c[4].a.mode, 1 | 4 | 8);  // cmpz reads its operand
  EXPECT_EQ(c[5].a.label, "top");
  EXPECT_EQ(c[6].a.word, 0u);  // import index
  // The import name is already replaced by its index, while jz in c[5] still carries its label.
  EXPECT_TRUE(c[6].a.label.empty());
  // An absolute address has no GP bit, so [0x30] as a destination has the same mode as a constant.
  EXPECT_EQ(c[8].a.mode, 1);
  EXPECT_EQ(c[8].b.word, 0x3FC00000u);
}

TEST(VmAsm, ANumberIsTheWholeOperand) {
  // "f" and "inff" are label names, not the float 0.0 or infinity.
  VmAsmResult r = VmAsm_Assemble("f: jmp f\ninff: jmp inff\n mov [0x30], -2.5f\n mov [0x30], .5f\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.image.code[0].a.label, "f");
  EXPECT_EQ(r.image.code[1].a.label, "inff");
  EXPECT_EQ(r.image.code[2].b.word, 0xC0200000u);
  EXPECT_EQ(r.image.code[3].b.word, 0x3F000000u);
  // Ending in f is not enough: the x stops the number before the end of the operand.
  EXPECT_FALSE(VmAsm_Assemble(" mov [0x30], 1.5xf\n").ok);
}

TEST(VmAsm, DirectivesBuildTheTables) {
  VmAsmResult r = VmAsm_Assemble(
      ".entry go\n.lp 256\n.export go 2\n.export alias go 0\n.var G_TickPast 40\n"
      ".word 16 1, 2\n.byte 24 7\n.string 28 \"a;b\\n\"\n hlt\ngo: ret\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.image.entryHash, VM_HashName("go"));
  EXPECT_EQ(r.image.initialLP, 256u);
  ASSERT_EQ(r.image.exports.size(), 2u);
  EXPECT_EQ(r.image.exports[0].sizeOrOffset, 12u);
  EXPECT_EQ(r.image.exports[1].label, "go");
  ASSERT_EQ(r.image.imports.size(), 1u);
  // A .var goes into the import table too, told apart by flag 1, with its data offset in
  // sizeOrOffset.
  EXPECT_EQ(r.image.imports[0].flags, 1u);
  EXPECT_EQ(r.image.imports[0].sizeOrOffset, 40u);
  ASSERT_EQ(r.image.data.size(), 3u);
  EXPECT_EQ(r.image.data[0].bytes.size(), 8u);
  // A semicolon inside quotes starts no comment, the escape becomes one byte, and a zero byte ends
  // the string.
  EXPECT_EQ(r.image.data[2].bytes, (std::vector<u8>{'a', ';', 'b', '\n', 0}));
}

TEST(VmAsm, ErrorsNameTheirLine) {
  struct Bad {
    const char* text;
    int line;
  };
  const Bad cases[] = {
      {"mov [gp+0], 1\nfrob 1\n", 2},
      {"x: hlt\nx: hlt\n", 2},
      {"jmp [lp+4]\n", 1},
      {"mov [gp+0], 1, 2, 3\n", 1},
      {".export\n", 1},
      {"mov [gp+0], 12abc\n", 1},
      {"jmp nowhere\n", 0},  // found at the end
  };
  for (const Bad& b : cases) {
    VmAsmResult r = VmAsm_Assemble(b.text);
    EXPECT_FALSE(r.ok) << b.text;
    EXPECT_EQ(r.line, b.line) << b.text << ": " << r.error;
  }
  std::string error;
  EXPECT_TRUE(VmAsm_Build("frob\n", &error).empty());
  // Finding the prefix at position 0 means the message starts with it.
  EXPECT_EQ(error.rfind("line 1: ", 0), 0u);
}

}  // namespace
