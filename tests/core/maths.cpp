/*
 * Checks the trigonometry, angle, rotation and vector routines against tables of cases, the C
 * library and each other. Angles are integers with 65536 units to a turn, so 16384 is a quarter
 * turn, and many cases sit on the wrap or on the exact half turn. Sine and cosine are first tied
 * to SinTable; the rotation tests then use them to build expected vectors. Truncation toward zero,
 * saturation and the handling of NaN are part of the expected results.
 */
#include "core/maths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>

TEST(SinTable, EndsAndAccuracy) {
  EXPECT_EQ(SinTable[0], 0.0f);
  EXPECT_EQ(SinTable[16384], 1.0f);
  for (u32 i = 0; i < kSinTableSize; i += 7)
    EXPECT_NEAR(SinTable[i], std::sin(double(i) * M_PI / 32768.0), 1e-6) << i;
}

TEST(Trig, QuadrantsAndWrap) {
  struct Case {
    i32 angle;
    f32 sin, cos;
  } cases[] = {
      {0, 0.0f, 1.0f},      {16384, 1.0f, 0.0f},  {32768, 0.0f, -1.0f},
      {49152, -1.0f, 0.0f}, {8192, 0.70710678f, 0.70710678f},
      {-16384, -1.0f, 0.0f}, {24576, 0.70710678f, -0.70710678f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Math_Sin(c.angle), c.sin, 1e-6) << c.angle;
    EXPECT_NEAR(Math_Cos(c.angle), c.cos, 1e-6) << c.angle;
  }
  EXPECT_EQ(Math_Sin(16384), 1.0f);
  EXPECT_EQ(Math_Sin(49152), -1.0f);
  EXPECT_EQ(Math_Cos(32768), -1.0f);
  for (i32 a = 0; a < 65536; a += 97) {
    EXPECT_EQ(Math_Sin(a + 65536), Math_Sin(a));
    EXPECT_EQ(Math_Cos(a + 65536), Math_Cos(a));
    EXPECT_NEAR(Math_Sin(a), std::sin(a * M_PI / 32768.0), 1e-6);
    EXPECT_NEAR(Math_Cos(a), std::cos(a * M_PI / 32768.0), 1e-6);
  }
}

// The quadrant tests the sine and cosine answer without: every angle of the
// turn, and angles with high bits, read the entries these name.
TEST(Trig, EveryAngleReadsItsQuadrantsEntry) {
  // Folds any angle into the first quarter, which the table covers with both ends included. For
  // 40000 the sine is -SinTable[7232] and the cosine -SinTable[9152]; the two indexes add up to
  // 16384.
  auto sinByQuadrant = [](u32 a) {
    a &= 0xFFFF;
    if (a < 16384) return SinTable[a];
    if (a < 32768) return SinTable[32768 - a];
    if (a < 49152) return -SinTable[a - 32768];
    return -SinTable[65536 - a];
  };
  auto cosByQuadrant = [](u32 a) {
    a &= 0xFFFF;
    if (a < 16384) return SinTable[16384 - a];
    if (a < 32768) return -SinTable[a - 16384];
    if (a < 49152) return -SinTable[49152 - a];
    return SinTable[a - 49152];
  };
  // Comparing bits instead of floats tells -0 from +0. At 32768, for example, the sine must be the
  // negated entry 0.
  auto bits = [](f32 f) { return std::bit_cast<u32>(f); };
  // Bits above the low 16 are whole turns or the sign, and must not change the entry read.
  for (const u32 high : {0u, 0x10000u, 0x7FFF0000u, 0x80000000u, 0xFFFF0000u})
    for (u32 a = 0; a < 65536; ++a) {
      const i32 angle = i32(high | a);
      // ASSERT stops at the first mismatch; EXPECT could report hundreds of thousands.
      ASSERT_EQ(bits(Math_Sin(angle)), bits(sinByQuadrant(a))) << angle;
      ASSERT_EQ(bits(Math_Cos(angle)), bits(cosByQuadrant(a))) << angle;
    }
}

TEST(Trig, Tangent) {
  EXPECT_EQ(Math_Tan(16384), FLT_MAX);
  EXPECT_EQ(Math_Tan(49152), FLT_MAX);  // positive in every quadrant
  EXPECT_NEAR(Math_Tan(8192), 1.0f, 1e-6);
  EXPECT_NEAR(Math_Tan(-8192), -1.0f, 1e-6);
}

TEST(Trig, InverseSqrt) {
  EXPECT_NEAR(Math_InverseSqrt(4.0f), 0.5f, 1e-6);
  EXPECT_NEAR(Math_InverseSqrt(1e-6f), 1000.0f, 1e-3);
  // The product with the real square root measures relative error, so one tolerance suits both
  // tiny and huge inputs.
  for (f32 x : {0.01f, 1.0f, 2.0f, 3.0f, 1234.5f, 1e10f})
    EXPECT_NEAR(Math_InverseSqrt(x) * std::sqrt(x), 1.0f, 1e-6) << x;
}

TEST(Angles, DiffAndNormalize) {
  struct Case {
    // diff is the short turn from a to b: 100 - 65000 = -64900, plus 65536, is 636. At exactly
    // half a turn the sign comes out opposite to b - a.
    i32 a, b, diff;
  } diffs[] = {
      {65000, 100, 636}, {100, 65000, -636}, {0, 32768, -32768}, {32768, 0, 32768},
      {10, 20, 10},      {65536 + 10, 5, -5}, {-1, 1, 2},
  };
  for (const Case& c : diffs) EXPECT_EQ(AngleDiff(c.a, c.b), c.diff) << c.a << " " << c.b;

  struct Norm {
    // Results lie from -32768 to 32768, and both ends can occur: a half turn keeps its sign
    // instead of folding onto one of them.
    i32 in, out;
  } norms[] = {
      {40000, -25536}, {-40000, 25536}, {32768, 32768}, {-32768, -32768}, {0, 0},
      {65536 + 5, 5},  {-5, -5},        {INT32_MIN, 0}, {INT32_MAX, -1},  {98304, 32768},
  };
  for (const Norm& n : norms) EXPECT_EQ(AngleNormalize(n.in), n.out) << n.in;
}

TEST(Rotations, DiffLerpNear) {
  Rot3 d;
  RotDiff(&d, {65000, 100, 5}, {100, 65000, 65536 + 10});
  EXPECT_EQ(d.yaw, 636);
  EXPECT_EQ(d.pitch, -636);
  EXPECT_EQ(d.roll, 5);

  Rot3 r = {65000, 0, 1000};
  RotLerp(&r, r, {100, 0, 3000}, 0.5f);  // out may be a
  EXPECT_EQ(r.yaw, 65318);               // the short way across 65536, not 32550
  EXPECT_EQ(r.roll, 2000);
  // Going the short way from 100 by -636 gives -536, which must come back wrapped as 65000.
  RotLerp(&r, {100, 0, 0}, {65000, 0, 0}, 1.0f);
  EXPECT_EQ(r.yaw, 65000);

  // The last two arguments are the yaw and pitch tolerances. They are inclusive, and zero leaves
  // that axis out of the comparison.
  EXPECT_EQ(RotNear({65000, 0, 0}, {100, 0, 0}, 636, 0), 1);
  EXPECT_EQ(RotNear({65000, 0, 0}, {100, 0, 0}, 635, 0), 0);
  EXPECT_EQ(RotNear({0, 0, 0}, {30000, 20000, 0}, 0, 0), 1);  // both axes skipped
  EXPECT_EQ(RotNear({0, 0, 0}, {0, 20000, 0}, 0, 19999), 0);
  EXPECT_EQ(RotNear({0, 0, 0}, {0, 0, 20000}, 1, 1), 1);  // roll is not compared
}

TEST(Rotations, FromVector) {
  struct Case {
    Vec3 dir;
    i32 yaw, pitch;
  } cases[] = {
      {{0, -1, 0}, 49151, 0},  // just below three quarter turns, truncated
      {{1, 0, 0}, 0, 0},
      {{0, 1, 0}, 16383, 0},
      {{0, 0, 1}, 0, -16383},  // up is negative pitch
      {{0, 0, -1}, 0, 16383},
  };
  for (const Case& c : cases) {
    // Nonzero start values prove that roll is written as 0 too.
    Rot3 r{1, 2, 3};
    EXPECT_EQ(RotFromVector(&r, c.dir), &r);
    EXPECT_EQ(r.yaw, c.yaw);
    EXPECT_EQ(r.pitch, c.pitch);
    EXPECT_EQ(r.roll, 0);
  }
  Rot3 alt;
  // The Alt form has both signs reversed: it gives the camera's own angles, where positive pitch
  // looks up.
  RotFromVectorAlt(&alt, {0, -1, 0});
  EXPECT_EQ(alt.yaw, 16383);
  RotFromVectorAlt(&alt, {0, 0, 1});
  EXPECT_EQ(alt.pitch, 16383);
  Rot3 bad;
  // Rounding can leave a unit vector slightly too long, and an arcsine above 1 would be NaN. The
  // pitch must stay at its limit instead.
  RotFromVector(&bad, {0, 0, 1.0000001f});  // a little over unit length
  EXPECT_EQ(bad.pitch, -16383);
  RotFromVector(&bad, {NAN, NAN, NAN});
  EXPECT_EQ(bad.pitch, 0);
}

// The camera's forward vector for its angles (Y, P) is (cos P cos Y, -cos P sin Y, sin P);
// RotFromVector must give (-Y, -P) back, and the actors' forward vector of that result
// must point the same way.
TEST(Rotations, FromVectorRoundTripsCameraAngles) {
  for (i32 Y : {0, 3000, 20000, 40000, 60000})
    for (i32 P : {-12000, -3000, 0, 4000, 15000}) {
      f32 cp = Math_Cos(P), sp = Math_Sin(P), cy = Math_Cos(Y), sy = Math_Sin(Y);
      Vec3 fwd = {cp * cy, -cp * sy, sp};
      Vec3 viaRotate = {1, 0, 0};
      Vec3_Rotate(&viaRotate, {Y, P, 0});
      EXPECT_NEAR(viaRotate.x, fwd.x, 1e-6);
      EXPECT_NEAR(viaRotate.y, fwd.y, 1e-6);
      EXPECT_NEAR(viaRotate.z, fwd.z, 1e-6);
      Rot3 r;
      RotFromVector(&r, fwd);
      // The yaw may come back as about 62536 where -Y is -3000, so the two are compared as angles.
      // One unit of slack covers truncation.
      EXPECT_LE(std::abs(AngleDiff(r.yaw, -Y)), 1) << Y << " " << P;
      EXPECT_LE(std::abs(AngleDiff(r.pitch, -P)), 1) << Y << " " << P;
      Vec3 actorFwd = {Math_Cos(r.yaw) * Math_Cos(r.pitch), Math_Sin(r.yaw) * Math_Cos(r.pitch),
                       -Math_Sin(r.pitch)};
      EXPECT_NEAR(Vec3_Dot(actorFwd, fwd), 1.0f, 1e-6);
    }
}

TEST(Rotations, AddFloatsTruncatesWithoutMasking) {
  Rot3 r = {65530, 0, INT32_MAX};
  Rot3_AddFloats(&r, 10.9f, -3.7f, 1.0f);
  EXPECT_EQ(r.yaw, 65540);
  EXPECT_EQ(r.pitch, -3);
  EXPECT_EQ(r.roll, INT32_MIN);  // wraps like the 32-bit word it is
  // NaN must add nothing, so the yaw keeps its value.
  Rot3_AddFloats(&r, NAN, 1e30f, 0.0f);
  EXPECT_EQ(r.yaw, 65540);
}

TEST(Vectors, Operations) {
  Vec3 a = {1, 2, 3}, b = {4, -5, 6}, out;
  EXPECT_EQ(Vec3_Dot(a, b), 12.0f);
  // The output is the middle argument in Vec3_Sum, Vec3_Sub and Vec3_Scale, and Vec3_Sub takes the
  // third from the first: 2 - (-5) = 7.
  Vec3_Sum(a, &out, b);
  EXPECT_EQ(out.x, 5.0f);
  Vec3_Sub(a, &out, b);
  EXPECT_EQ(out.y, 7.0f);
  Vec3_Scale(a, &out, 2.0f);
  EXPECT_EQ(out.z, 6.0f);
  Vec3_Div(&out, 2.0f);
  EXPECT_EQ(out.z, 3.0f);
  Vec3_Add(&out, a);
  EXPECT_EQ(out.x, 2.0f);
  EXPECT_FLOAT_EQ(Vec3_Length({3, 4, 12}), 13.0f);
  Vec3 n = {3, 4, 12};
  Vec3_Normalize(&n);
  EXPECT_NEAR(n.x, 3.0f / 13.0f, 1e-6);
  EXPECT_NEAR(Vec3_Length(n), 1.0f, 1e-6);

  Mat3 M;
  EXPECT_EQ(Mat3_Set(&M, 1, 2, 3, 4, 5, 6, 7, 8, 9), &M);
  Vec3_MulMat3(a, &out, M);
  // Each output is a matrix row times the vector: the first is 1*1 + 2*2 + 3*3 = 14. A transposed
  // matrix would give 30.
  EXPECT_EQ(out.x, 14.0f);
  EXPECT_EQ(out.y, 32.0f);
  EXPECT_EQ(out.z, 50.0f);
  Mat34 T;
  Mat34_Set(&T, M, {7, 8, 9});
  EXPECT_EQ(T.r.m[8], 9.0f);
  EXPECT_EQ(T.t.y, 8.0f);
}

TEST(Vectors, RotateOrderRollPitchYaw) {
  struct Case {
    Vec3 v;
    Rot3 r;
    // The last two cases fix the order. With yaw and roll both a quarter turn, roll first sends y
    // to -z and yaw leaves it there; yaw first would end on x.
    Vec3 want;
  } cases[] = {
      {{1, 0, 0}, {16384, 0, 0}, {0, -1, 0}},  // yaw: y' = c y - s x
      {{1, 0, 0}, {0, 16384, 0}, {0, 0, 1}},   // pitch: z' = c z + s x
      {{0, 1, 0}, {0, 0, 16384}, {0, 0, -1}},  // roll: z' = c z - s y
      {{0, 1, 0}, {16384, 0, 16384}, {0, 0, -1}},
      {{0, 0, 1}, {16384, 16384, 0}, {0, 1, 0}},  // pitch first, then yaw
  };
  for (const Case& c : cases) {
    Vec3 v = c.v;
    EXPECT_EQ(Vec3_Rotate(&v, c.r), &v);
    EXPECT_NEAR(v.x, c.want.x, 1e-6);
    EXPECT_NEAR(v.y, c.want.y, 1e-6);
    EXPECT_NEAR(v.z, c.want.z, 1e-6);
  }
}

TEST(Maths, TruncI32Saturates) {
  // Converting an out-of-range or NaN double to an integer is undefined in C++, so these results
  // must come from explicit checks.
  EXPECT_EQ(Math_TruncI32(-2.9), -2);
  EXPECT_EQ(Math_TruncI32(2.9), 2);
  EXPECT_EQ(Math_TruncI32(NAN), 0);
  EXPECT_EQ(Math_TruncI32(1e20), INT32_MAX);
  EXPECT_EQ(Math_TruncI32(-1e20), INT32_MIN);
}
