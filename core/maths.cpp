/*
 * Builds the quarter-wave sine table at compile time and implements the angle and rotation helpers
 * around it. Angle comparisons first reduce their inputs to 16 bits and then choose the shorter
 * way round. Results in radians or floats pass through Math_TruncI32 on their way to angle units,
 * so odd values saturate instead of overflowing.
 */
#include "core/maths.h"

#include <cfloat>
#include <cstring>

namespace {

constexpr f64 kPi = 3.14159265358979323846;
constexpr f64 kTwoPi = 2.0 * kPi;

// Taylor series, plenty for |x| <= pi / 2 in double precision.
constexpr f64 SeriesSin(f64 x) {
  f64 term = x, sum = x;
  for (int k = 1; k < 16; ++k) {
    term *= -x * x / f64((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

constexpr std::array<f32, kSinTableSize> BuildSinTable() {
  std::array<f32, kSinTableSize> t{};
  for (u32 i = 0; i < kSinTableSize; ++i) t[i] = f32(SeriesSin(f64(i) * kPi / 32768.0));
  // Both ends are pinned to exact values; Math_Tan depends on entry 0 comparing equal to zero at a
  // right angle.
  t[0] = 0.0f;
  t[kSinTableSize - 1] = 1.0f;
  return t;
}

f32 FloatFromBits(u32 b) {
  f32 f;
  std::memcpy(&f, &b, 4);
  return f;
}

u32 BitsFromFloat(f32 f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}

i32 RadToUnits(f64 radians) { return Math_TruncI32(radians * f64(kUnitsPerRadian)); }

// Brings p and q within half a turn of each other by lifting the smaller.
void ShortWay(i32* p, i32* q) {
  // For p = 65000 and q = 100, q becomes 65636 and the difference is 636 instead of -64900.
  if (*p - *q >= 32768 || *q - *p >= 32768) {
    if (*p < *q)
      *p += 65536;
    else
      *q += 65536;
  }
}

i32 FoldedDistance(i32 from, i32 to) {
  // The unsigned subtraction wraps: 65000 to 100 gives 636, while 100 to 65000 gives 64900, which
  // folds to 636 as well.
  i32 d = i32((u32(to) - u32(from)) & 0xFFFF);
  return d > 32768 ? 65536 - d : d;
}

// asin(s) computed as atan2(s, sqrt(1 - s^2)); guarded against |s| slightly above 1.
f64 ArcSin(f64 s) {
  f64 c2 = 1.0 - s * s;
  return std::atan2(s, std::sqrt(c2 > 0.0 ? c2 : 0.0));
}

}  // namespace

constinit const std::array<f32, kSinTableSize> SinTable = BuildSinTable();

f32 Math_Tan(i32 angle) {
  f32 c = Math_Cos(angle);
  if (c == 0.0f) return FLT_MAX;
  return Math_Sin(angle) / c;
}

f32 Math_InverseSqrt(f32 x) {
  u32 bits = BitsFromFloat(x);
  // Subtracting the bits from the constant and halving negates and halves the exponent, which
  // gives a rough first guess; the three Newton steps below refine it.
  f64 y = FloatFromBits((0xBE6EB508u - bits) >> 1);
  f64 h = FloatFromBits(bits - 0x800000u);  // x / 2 by the exponent field
  for (int i = 0; i < 3; ++i) y = y * (1.5 - h * y * y);
  return f32(y);
}

i32 Math_TruncI32(f64 v) {
  // NaN and the range limits are tested before the cast, because converting an out-of-range double
  // to an integer is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return i32(v);
}

i32 AngleDiff(i32 a, i32 b) {
  i32 p = i32(u32(a) & 0xFFFF), q = i32(u32(b) & 0xFFFF);
  i32 d = q - p;
  // An exact half turn is flipped too: from 0 to 32768 the result is -32768, the same as RotDiff
  // gives.
  if (d >= 32768 || d <= -32768) d += p > q ? 65536 : -65536;
  return d;
}

i32 AngleNormalize(i32 angle) {
  auto fold = [](u32 w) {
    i32 r = i32(w & 0xFFFF);
    return r > 32768 ? r - 65536 : r;
  };
  if (angle > 0) return fold(u32(angle));
  // Negative angles are folded by magnitude and negated back, so -40000 becomes 25536 and -32768
  // keeps its sign.
  return -fold(0u - u32(angle));
}

void RotDiff(Rot3* out, const Rot3& a, const Rot3& b) {
  const i32 pa[3] = {a.yaw, a.pitch, a.roll}, pb[3] = {b.yaw, b.pitch, b.roll};
  i32 r[3];
  for (int i = 0; i < 3; ++i) {
    i32 p = i32(u32(pa[i]) & 0xFFFF), q = i32(u32(pb[i]) & 0xFFFF);
    ShortWay(&p, &q);
    r[i] = q - p;
  }
  *out = {r[0], r[1], r[2]};
}

void RotLerp(Rot3* out, const Rot3& a, const Rot3& b, f32 t) {
  const i32 pa[3] = {a.yaw, a.pitch, a.roll}, pb[3] = {b.yaw, b.pitch, b.roll};
  i32 r[3];
  for (int i = 0; i < 3; ++i) {
    i32 p = i32(u32(pa[i]) & 0xFFFF), q = i32(u32(pb[i]) & 0xFFFF);
    ShortWay(&p, &q);
    f32 v = f32(p) + f32(q - p) * t;
    // The lifted value can pass a full turn: 65000 to 100 at t = 1 reaches 65636, which the mask
    // brings back to 100.
    r[i] = i32(u32(Math_TruncI32(v)) & 0xFFFF);
  }
  *out = {r[0], r[1], r[2]};
}

i32 RotNear(const Rot3& a, const Rot3& b, i32 yawTolerance, i32 pitchTolerance) {
  if (yawTolerance > 0 && FoldedDistance(a.yaw, b.yaw) > yawTolerance) return 0;
  if (pitchTolerance >= 1 && FoldedDistance(a.pitch, b.pitch) > pitchTolerance) return 0;
  return 1;
}

Rot3* RotFromVector(Rot3* out, const Vec3& dir) {
  f64 yaw = std::atan2(f64(dir.y), f64(dir.x));
  // atan2 answers in -pi..pi; negative results are lifted by a full turn.
  if (dir.y < 0.0f) yaw += kTwoPi;
  f64 pitch = dir.z == 0.0f ? 0.0 : -ArcSin(dir.z);
  *out = {RadToUnits(yaw), RadToUnits(pitch), 0};
  return out;
}

Rot3* RotFromVectorAlt(Rot3* out, const Vec3& dir) {
  f64 yaw = std::atan2(-f64(dir.y), f64(dir.x));
  if (dir.y > 0.0f) yaw += kTwoPi;
  f64 pitch = dir.z == 0.0f ? 0.0 : ArcSin(dir.z);
  *out = {RadToUnits(yaw), RadToUnits(pitch), 0};
  return out;
}

void Rot3_AddFloats(Rot3* rot, f32 a, f32 b, f32 c) {
  // Wrapping 32-bit adds: angle words are never reduced here.
  rot->yaw = i32(u32(rot->yaw) + u32(Math_TruncI32(a)));
  rot->pitch = i32(u32(rot->pitch) + u32(Math_TruncI32(b)));
  rot->roll = i32(u32(rot->roll) + u32(Math_TruncI32(c)));
}

// Each axis works on the previous one's result, so the order matters. A pitch of 16384 takes (1,
// 0, 0) to (0, 0, 1), and a yaw of 16384 takes it to (0, -1, 0).
Vec3* Vec3_Rotate(Vec3* v, const Rot3& rot) {
  f32 x = v->x, y = v->y, z = v->z;
  if (rot.roll != 0) {
    f32 c = Math_Cos(rot.roll), s = Math_Sin(rot.roll);
    f32 ny = s * z + c * y;
    z = c * z - s * y;
    y = ny;
  }
  {
    f32 c = Math_Cos(rot.pitch), s = Math_Sin(rot.pitch);
    // The new x waits in nx because the z line still needs the old one.
    f32 nx = c * x - s * z;
    z = c * z + s * x;
    x = nx;
  }
  {
    f32 c = Math_Cos(rot.yaw), s = Math_Sin(rot.yaw);
    f32 nx = c * x + s * y;
    y = c * y - s * x;
    x = nx;
  }
  *v = {x, y, z};
  return v;
}
