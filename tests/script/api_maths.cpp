// Vector, rotation and matrix host functions through assembled scripts: in-
// place results in script memory, checked after the script ran.
#include "core/maths.h"
#include "script/vm_api.h"
#include "tests/support/vm_host_cases.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>

namespace {

// Data and results at gp+8192 and up, each case in its own slot.
constexpr u32 kData = 8192;
// A slot is 64 bytes, enough for the largest value used here, a matrix of ten words or 40 bytes.
// Slot 3 starts at 8192 + 192 = 8384.
u32 Slot(u32 i) { return kData + 64 * i; }
// Gives the operand for an address, not for the word stored there: At(3, 2) is "gp+8392".
std::string At(u32 i, u32 word = 0) { return "gp+" + std::to_string(Slot(i) + 4 * word); }

// The host-call script with words placed in slots.
struct Script : VmHostScript {
  void Words(u32 slot, const std::string& list) { Data(".word " + std::to_string(Slot(slot)) + " " + list); }
};

// Script memory is read as 32-bit words; the bits are reinterpreted, not converted.
f32 F(VmHarness& h, u32 off) { return std::bit_cast<f32>(h.Word(off)); }
std::array<f32, 3> Vec(VmHarness& h, u32 slot) { return {F(h, Slot(slot)), F(h, Slot(slot) + 4), F(h, Slot(slot) + 8)}; }
std::array<i32, 3> Rot(VmHarness& h, u32 slot) {
  return {i32(h.Word(Slot(slot))), i32(h.Word(Slot(slot) + 4)), i32(h.Word(Slot(slot) + 8))};
}
void ExpectVec(VmHarness& h, u32 slot, std::array<f32, 3> want, f32 tol, const char* what) {
  auto v = Vec(h, slot);
  // A tolerance of 0 asks for equal values, though -0 still passes for 0. A NaN component fails at
  // any tolerance.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], want[i], tol) << what << " component " << i;
}

TEST(ApiMaths, RotationWords) {
  // The calls are only collected here and run later in the order written. In-place functions
  // overwrite their first slot, so such slots get data of their own, while slots 1, 6, 10 and 11
  // serve as inputs to several calls and must keep their words.
  Script s;
  s.Call("rot_set_int", {At(0), "1", "-2", "3"});
  s.Words(1, "7, 8, 9");
  s.Call("rot_set_rot", {At(2), At(1)});
  s.Words(3, "1000, -1000, 3");
  // Fractions are cut toward zero: 3 x 0.5 = 1.5 is stored as 1.
  s.Call("rot_mul_real", {At(3), "0.5f"});
  s.Words(4, "1000, -1000, 3");
  s.Call("rot_div_real", {At(4), "2.0f"});
  s.Words(5, "1, 2, 0x7FFFFFFF");
  s.Words(6, "10, 20, 1");
  s.Call("rot_add", {At(5), At(6)});  // wraps
  s.Call("rot_add2", {At(7), At(6), At(6)});
  s.Words(8, "0, 5, 5");
  s.Call("rot_sub", {At(8), At(6)});
  s.Call("rot_sub2", {At(9), At(6), At(1)});
  s.Words(10, "65000, 0, 70000");
  s.Words(11, "100, 32768, 70000");
  // From 65000 to 100 the short way is +636, so halfway lies 65000 + 318 = 65318. From 0 to 32768
  // the step is -32768, and half of it, -16384, is 49152 in 16 bits. The last word, 70000, reduces
  // to 70000 - 65536 = 4464.
  s.Call("InterRot", {At(12), At(10), At(11), "0.5f"});
  s.Call("InterRot", {At(13), At(10), At(11), "0.0f"});
  s.Call("InterRot", {At(14), At(10), At(11), "1.0f"});
  VmHarness h;
  s.Run(h);
  EXPECT_EQ(Rot(h, 0), (std::array<i32, 3>{1, -2, 3}));
  EXPECT_EQ(Rot(h, 2), (std::array<i32, 3>{7, 8, 9}));
  EXPECT_EQ(Rot(h, 3), (std::array<i32, 3>{500, -500, 1}));
  EXPECT_EQ(Rot(h, 4), (std::array<i32, 3>{500, -500, 1}));
  EXPECT_EQ(Rot(h, 5), (std::array<i32, 3>{11, 22, i32(0x80000000u)}));
  EXPECT_EQ(Rot(h, 7), (std::array<i32, 3>{20, 40, 2}));
  EXPECT_EQ(Rot(h, 8), (std::array<i32, 3>{-10, -15, 4}));
  EXPECT_EQ(Rot(h, 9), (std::array<i32, 3>{3, 12, -8}));
  // The shorter way across 0; a difference of exactly half a turn goes the
  // negative way; words are reduced to 16 bits.
  EXPECT_EQ(Rot(h, 12), (std::array<i32, 3>{65318, 49152, 4464}));
  EXPECT_EQ(Rot(h, 13), (std::array<i32, 3>{65000, 0, 4464}));
  EXPECT_EQ(Rot(h, 14), (std::array<i32, 3>{100, 32768, 4464}));
}

TEST(ApiMaths, DirectionRule) {
  struct Case {
    const char* v;
    std::array<i32, 3> want;
  };
  // The expected words are not reduced to one turn: 81919 is 65536 + 16383. A quarter turn comes
  // out as 16383 and a half as 32767 because the conversion from radians cuts toward zero.
  const Case cases[] = {
      {"1.0f, 0, 0", {0, 0, 0}},          {"-1.0f, 0, 0", {32767, 0, 0}}, {"0, 1.0f, 0", {81919, 0, 0}},
      {"0, 0, 1.0f", {0, -16383, 0}},     {"0, 0, -1.0f", {0, 81919, 0}},
      {"0, -1.0f, 0", {-16383, 0, 0}},     {"0x7FC00000, 0, 0x7FC00000", {0, 0, 0}},  // NaN: defined words
  };
  Script s;
  u32 n = 0;
  for (const Case& c : cases) {
    s.Words(2 * n, c.v);
    // Even slots hold inputs and odd slots results. The result is preset to 5s, so a call that
    // wrote nothing would fail, also where zeros are expected.
    s.Words(2 * n + 1, "5, 5, 5");
    s.Call("rot_set_vec", {At(2 * n + 1), At(2 * n)});
    ++n;
  }
  VmHarness h;
  s.Run(h);
  for (u32 i = 0; i < n; ++i) EXPECT_EQ(Rot(h, 2 * i + 1), cases[i].want) << cases[i].v;
}

TEST(ApiMaths, VectorArithmetic) {
  Script s;
  // Slots 0 and 1 stay unchanged as the operands of the test. The in-place functions each get a
  // fresh copy of (1, 2, 3) in another slot, because they destroy their first operand.
  s.Words(0, "1.0f, 2.0f, 3.0f");
  s.Words(1, "0.5f, -1.0f, 4.0f");
  s.Call("vec_set_vec", {At(2), At(0)});
  s.Call("vec_set_real", {At(3), "1.5f", "-2.5f", "8.0f"});
  s.Words(4, "1.0f, 2.0f, 3.0f");
  s.Call("vec_add", {At(4), At(1)});
  s.Call("vec_add2", {At(5), At(0), At(1)});
  s.Words(6, "1.0f, 2.0f, 3.0f");
  s.Call("vec_sub", {At(6), At(1)});
  s.Call("vec_sub2", {At(7), At(0), At(1)});
  s.Words(8, "1.0f, 2.0f, 3.0f");
  s.Call("vec_mul_real", {At(8), "-2.0f"});
  s.Words(9, "1.0f, 2.0f, 3.0f");
  s.Call("vec_div_real", {At(9), "4.0f"});
  // Call returns the gp offset of the word that will receive the result; the value is there after
  // the run. Here it is 1 x 0.5 - 2 x 1 + 3 x 4 = 10.5.
  u32 dot = s.Call("vec_dot", {At(0), At(1)});
  s.Call("vec_cross", {At(10), At(0), At(1)});
  s.Words(11, "3.0f, 4.0f, 0");
  // The length has to be taken before vec_norm replaces the (3, 4, 0) in this slot.
  u32 len = s.Call("vec_len", {At(11)});
  s.Call("vec_norm", {At(11)});
  s.Words(12, "0, 0, 0");
  s.Call("vec_norm", {At(12)});  // the zero vector stays zero
  s.Words(13, "1.0f, 2.0f, 3.0f");
  s.Call("vec_add", {At(13), At(13)});  // output aliasing an input
  VmHarness h;
  s.Run(h);
  ExpectVec(h, 2, {1, 2, 3}, 0, "vec_set_vec");
  ExpectVec(h, 3, {1.5f, -2.5f, 8}, 0, "vec_set_real");
  ExpectVec(h, 4, {1.5f, 1, 7}, 0, "vec_add");
  ExpectVec(h, 5, {1.5f, 1, 7}, 0, "vec_add2");
  ExpectVec(h, 6, {0.5f, 3, -1}, 0, "vec_sub");
  ExpectVec(h, 7, {0.5f, 3, -1}, 0, "vec_sub2");
  ExpectVec(h, 8, {-2, -4, -6}, 0, "vec_mul_real");
  ExpectVec(h, 9, {0.25f, 0.5f, 0.75f}, 0, "vec_div_real");
  EXPECT_EQ(F(h, dot), 10.5f);
  ExpectVec(h, 10, {11, -2.5f, -2}, 0, "vec_cross");  // (2*4 - 3*-1, 3*0.5 - 1*4, 1*-1 - 2*0.5)
  EXPECT_EQ(F(h, len), 5.0f);
  ExpectVec(h, 11, {0.6f, 0.8f, 0}, 1e-5f, "vec_norm");
  ExpectVec(h, 12, {0, 0, 0}, 0, "vec_norm of zero");
  ExpectVec(h, 13, {2, 4, 6}, 0, "vec_add aliased");
}

TEST(ApiMaths, RotationsOfVectors) {
  Script s;
  s.Words(0, "1.0f, 0, 0");
  // Quarter turns have a sine of 1 and a cosine of 0, so these six cases are compared with no
  // tolerance. The plain forms take X to Y about Z, Y to Z about X and X to -Z about Y; the "c"
  // forms go the other way.
  s.Call("vec_rotateZ", {At(0), "16384"});
  s.Words(1, "0, 1.0f, 0");
  s.Call("vec_crotateZ", {At(1), "16384"});
  s.Words(2, "0, 1.0f, 0");
  s.Call("vec_rotateX", {At(2), "16384"});
  s.Words(3, "1.0f, 0, 0");
  s.Call("vec_rotateY", {At(3), "16384"});
  s.Words(4, "0, 0, 1.0f");
  s.Call("vec_crotateX", {At(4), "16384"});
  s.Words(5, "0, 0, -1.0f");
  s.Call("vec_crotateY", {At(5), "16384"});
  // vec_crotate undoes vec_rotate.
  s.Words(6, "1000, 20000, -7000");
  s.Words(7, "0.3f, -0.7f, 2.0f");
  // The output comes first, then the vector, then the rotation. The next call reads slot 8, so the
  // pair must run in this order.
  s.Call("vec_rotate2", {At(8), At(7), At(6)});
  s.Call("vec_crotate2", {At(9), At(8), At(6)});
  s.Words(10, "0.3f, -0.7f, 2.0f");
  s.Call("vec_rotate", {At(10), At(6)});
  s.Call("vec_crotate", {At(10), At(6)});
  // vec_rotate turns about Z, then Y, then X.
  s.Words(11, "0.3f, -0.7f, 2.0f");
  // The same three words as in slot 6, one per axis: the first turns about Z, the second about Y,
  // the third about X.
  s.Call("vec_rotateZ", {At(11), "1000"});
  s.Call("vec_rotateY", {At(11), "20000"});
  s.Call("vec_rotateX", {At(11), "-7000"});
  // The matrix of a rotation turns a vector as vec_rotate does; the matrix
  // of matr_set_rotC turns about X, then Y, then Z.
  s.Call("matr_set_rot", {At(12), At(6)});
  s.Call("mart_mul_vec", {At(13), At(12), At(7)});
  s.Call("matr_set_rotC", {At(14), At(6)});
  s.Call("mart_mul_vec", {At(15), At(14), At(7)});
  s.Words(16, "0.3f, -0.7f, 2.0f");
  // The same three turns in the reverse order, the reference for matr_set_rotC.
  s.Call("vec_rotateX", {At(16), "-7000"});
  s.Call("vec_rotateY", {At(16), "20000"});
  s.Call("vec_rotateZ", {At(16), "1000"});
  VmHarness h;
  s.Run(h);
  ExpectVec(h, 0, {0, 1, 0}, 0, "vec_rotateZ");
  ExpectVec(h, 1, {1, 0, 0}, 0, "vec_crotateZ");
  ExpectVec(h, 2, {0, 0, 1}, 0, "vec_rotateX");
  ExpectVec(h, 3, {0, 0, -1}, 0, "vec_rotateY");
  ExpectVec(h, 4, {0, 1, 0}, 0, "vec_crotateX");
  ExpectVec(h, 5, {1, 0, 0}, 0, "vec_crotateY");
  ExpectVec(h, 9, {0.3f, -0.7f, 2.0f}, 1e-5f, "crotate2 of rotate2");
  ExpectVec(h, 10, {0.3f, -0.7f, 2.0f}, 1e-5f, "crotate of rotate");
  auto r = Vec(h, 11);
  // Slot 8 must match the three single turns bit for bit in value, while the routes through a
  // matrix are allowed a rounding difference of 1e-5.
  ExpectVec(h, 8, r, 0, "rotate2 is Z, Y, X");
  ExpectVec(h, 13, r, 1e-5f, "matr_set_rot");
  ExpectVec(h, 15, Vec(h, 16), 1e-5f, "matr_set_rotC");
}

TEST(ApiMaths, Matrices) {
  Script s;
  s.Call("matr_init", {At(0)});
  s.Call("matr_set_real", {At(1), "1.0f", "2.0f", "3.0f", "4.0f", "5.0f", "6.0f", "7.0f", "8.0f", "10.0f"});
  // The tenth word is the integer 99, outside the nine matrix elements, and shows how far the two
  // copying functions reach.
  s.Words(2, "1.0f, 0, 2.0f, 0, 1.0f, 0, 3.0f, 0, 1.0f, 99");
  s.Call("matr_set_matr", {At(3), At(2)});  // ten words, the tenth too
  s.Call("matr_set_arr", {At(4), At(2)});
  s.Call("mart_add2", {At(5), At(1), At(2)});
  // Each in-place function works on a fresh copy of slot 1 and is later compared with the slot
  // filled by its form with a separate output.
  s.Call("matr_set_matr", {At(6), At(1)});
  s.Call("mart_add", {At(6), At(2)});
  s.Call("mart_sub2", {At(7), At(1), At(2)});
  s.Call("matr_set_matr", {At(8), At(1)});
  s.Call("mart_sub", {At(8), At(2)});
  // Rows of the first matrix meet columns of the second. The top left element is 1 x 1 + 2 x 0 + 3
  // x 3 = 10; with the operands swapped it would be 1 x 1 + 0 x 4 + 2 x 7 = 15.
  s.Call("mart_mul_matr2", {At(9), At(1), At(2)});
  s.Call("matr_set_matr", {At(10), At(1)});
  s.Call("mart_mul_matr", {At(10), At(2)});
  s.Call("matr_transpose2", {At(11), At(1)});
  s.Call("matr_set_matr", {At(12), At(1)});
  s.Call("matr_transpose", {At(12)});
  // M = I x Z(90 degrees), then M (1, 0, 0) = (0, 1, 0); likewise X and Y.
  s.Call("matr_init", {At(13)});
  // The turn is multiplied into what the slot already holds, so the matrix must be initialised
  // first.
  s.Call("matr_rotateZ", {At(13), "16384"});
  s.Words(14, "1.0f, 0, 0");
  s.Call("vec_mul_matr", {At(14), At(13)});
  s.Call("matr_init", {At(15)});
  s.Call("matr_rotateX", {At(15), "16384"});
  s.Words(16, "0, 1.0f, 0");
  s.Call("vec_mul_matr2", {At(17), At(16), At(15)});
  s.Call("matr_init", {At(18)});
  s.Call("matr_rotateY", {At(18), "16384"});
  s.Words(19, "1.0f, 0, 0");
  s.Call("vec_mul_matr", {At(19), At(18)});
  s.Words(20, "1.0f, 2.0f, 3.0f");
  // Nine matrix elements by rows, then the translation t. The result replaces (1, 2, 3) in slot 20
  // and is the input of the next call, which adds 0.5 to each component through an identity
  // matrix.
  s.Call("vec_mul_mat4", {At(20), "0", "-1.0f", "0", "1.0f", "0", "0", "0", "0", "2.0f", "10.0f", "20.0f", "30.0f"});
  s.Call("vec_mul_mat42",
         {At(21), At(20), "1.0f", "0", "0", "0", "1.0f", "0", "0", "0", "1.0f", "0.5f", "0.5f", "0.5f"});
  VmHarness h;
  s.Run(h);
  auto mat = [&](u32 slot) {
    std::array<f32, 9> m;
    for (u32 i = 0; i < 9; ++i) m[i] = F(h, Slot(slot) + 4 * i);
    return m;
  };
  using M = std::array<f32, 9>;
  EXPECT_EQ(mat(0), (M{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(mat(1), (M{1, 2, 3, 4, 5, 6, 7, 8, 10}));
  EXPECT_EQ(mat(3), (M{1, 0, 2, 0, 1, 0, 3, 0, 1}));
  // Word ten lies 36 bytes into the slot, after nine floats.
  EXPECT_EQ(h.Word(Slot(3) + 36), 99u);
  EXPECT_EQ(h.Word(Slot(4) + 36), 99u);
  EXPECT_EQ(mat(5), (M{2, 2, 5, 4, 6, 6, 10, 8, 11}));
  EXPECT_EQ(mat(6), mat(5));
  EXPECT_EQ(mat(7), (M{0, 2, 1, 4, 4, 6, 4, 8, 9}));
  EXPECT_EQ(mat(8), mat(7));
  EXPECT_EQ(mat(9), (M{10, 2, 5, 22, 5, 14, 37, 8, 24}));
  EXPECT_EQ(mat(10), mat(9));
  EXPECT_EQ(mat(11), (M{1, 4, 7, 2, 5, 8, 3, 6, 10}));
  EXPECT_EQ(mat(12), mat(11));
  ExpectVec(h, 14, {0, 1, 0}, 0, "matr_rotateZ");
  ExpectVec(h, 17, {0, 0, 1}, 0, "matr_rotateX");
  ExpectVec(h, 19, {0, 0, -1}, 0, "matr_rotateY");
  ExpectVec(h, 20, {8, 21, 36}, 0, "vec_mul_mat4");  // (-2, 1, 6) + t
  ExpectVec(h, 21, {8.5f, 21.5f, 36.5f}, 0, "vec_mul_mat42");
}

// Every address is a span of the size the function uses.
TEST(ApiMaths, AddressesOutsideTheirBlocksAreTheFault) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    VmFaultKind kind;
    u32 address;  // 0: gp + the offset named below
    // Needed because gp is known only once a harness exists, so the table cannot hold the final
    // address.
    u32 gpOffset;
  };
  // Memory ends at gp+131072, so gp+131064 leaves 8 bytes, too few for a vector or rotation of 12.
  // Where two operands are bad, the address expected in the fault tells which one is checked
  // first.
  const Case cases[] = {
      {"vec_add", {At(0), "0x30"}, VmFaultKind::Read, 0x30, 0},
      {"vec_set_real", {"0x30", "0", "0", "0"}, VmFaultKind::Write, 0x30, 0},
      {"vec_len", {"gp+131068"}, VmFaultKind::Read, 0, 131068},         // 4 of its 12 bytes in memory
      {"matr_set_matr", {At(0), "gp+131036"}, VmFaultKind::Read, 0, 131036},  // 36 bytes left, 40 used
      {"rot_set_int", {"gp+131064", "1", "2", "3"}, VmFaultKind::Write, 0, 131064},
      // Functions of three vectors: the inputs are read before the output is written.
      {"vec_add2", {At(0), At(1), "gp+131064"}, VmFaultKind::Read, 0, 131064},
      {"vec_sub2", {"0x30", "0x40", At(1)}, VmFaultKind::Read, 0x40, 0},
      {"vec_cross", {"0x30", At(0), At(1)}, VmFaultKind::Write, 0x30, 0},
      {"vec_rotate2", {At(0), At(1), "0x30"}, VmFaultKind::Read, 0x30, 0},
      {"rot_add2", {"0x30", At(0), At(1)}, VmFaultKind::Write, 0x30, 0},
      {"mart_mul_vec", {At(0), "gp+131040", At(1)}, VmFaultKind::Read, 0, 131040},  // 32 of its 36 bytes
      {"mart_mul_matr2", {At(0), "0x30", "0x40"}, VmFaultKind::Read, 0x30, 0},     // the first input first
      // In place: the output is read first.
      {"mart_mul_matr", {"0x30", "0x40"}, VmFaultKind::Read, 0x30, 0},
      {"matr_transpose", {"gp+131040"}, VmFaultKind::Read, 0, 131040},
      {"matr_init", {"0x30"}, VmFaultKind::Write, 0x30, 0},
  };
  for (const Case& c : cases) {
    // A fault ends the script at the failing call, so each case has its own script and harness.
    Script s;
    s.Call(c.name, c.args);
    VmHarness h;
    try {
      s.Run(h);
      // A nonfatal failure lets the remaining cases run.
      ADD_FAILURE() << c.name << ": no fault";
    } catch (const VmFaultCaught& f) {
      EXPECT_EQ(f.kind, c.kind) << c.name;
      // The harness is declared outside the try block, so gp can still be read after the fault.
      EXPECT_EQ(f.address, c.address ? c.address : h.vm().GP + c.gpOffset) << c.name;
    }
  }
}

}  // namespace
