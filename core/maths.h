// Angles, the sine table, vectors, rotations and small matrices.
//
// An angle is a 32-bit word whose low 16 bits count: 65536 units per turn,
// 16384 per right angle. A rotation is three angle words: yaw (about Z),
// pitch (about Y), roll (about X). Vectors are world units, Z up. These
// records appear inside fixed-layout records in the script space, so their
// sizes are part of those layouts.
#pragma once
#include "core/types.h"

#include <array>
#include <bit>
#include <cmath>

constexpr f32 kUnitsPerRadian = 10430.378f;  // 65536 / 2 pi
constexpr u32 kSinTableSize = 16385;         // a quarter wave, both ends included

// SinTable[i] = sin(i * pi / 32768).
extern const std::array<f32, kSinTableSize> SinTable;

struct Vec3 {
  f32 x, y, z;
};
static_assert(sizeof(Vec3) == 12);

struct Rot3 {
  i32 yaw, pitch, roll;
};
static_assert(sizeof(Rot3) == 12);

// Nine floats in row order.
struct Mat3 {
  f32 m[9];
};
static_assert(sizeof(Mat3) == 36);

// A 3x3 matrix followed by a translation.
struct Mat34 {
  Mat3 r;
  Vec3 t;
};
static_assert(sizeof(Mat34) == 48);

// ---- trigonometry (table look-ups, no interpolation) ----

// The quarter-wave table read in every quadrant without a branch: the
// second and fourth read it backwards, the third and fourth negate. Angles
// are often random (particles' rolls), so quadrant tests would miss often.
inline f32 Math_Sin(i32 angle) {
  const u32 a = u32(angle) & 0xFFFF, odd = (a >> 14) & 1, r = a & 0x3FFF;
  const u32 index = odd ? 16384 - r : r;
  const u32 sign = (a >> 15) << 31;
  return std::bit_cast<f32>(std::bit_cast<u32>(SinTable[index]) ^ sign);
}

// cos a = sin(a + a right angle), read from the same entries.
inline f32 Math_Cos(i32 angle) { return Math_Sin(i32(u32(angle) + 16384)); }

// The largest float (positive) where the cosine entry is exactly zero.
f32 Math_Tan(i32 angle);

// About 1 / sqrt(x) without division or square root; x must be positive.
f32 Math_InverseSqrt(f32 x);

// Float to integer, truncated toward zero; NaN gives 0 and values outside
// the i32 range saturate (values from scripts and files can be anything).
i32 Math_TruncI32(f64 v);

// ---- angles and rotations ----

// Short signed difference b - a of the low 16 bits, in -32768..32768.
i32 AngleDiff(i32 a, i32 b);
// The angle in -32768..32768 (32768 stays positive, -32768 negative).
i32 AngleNormalize(i32 angle);

// out = b - a per component, taken the short way (not masked).
void RotDiff(Rot3* out, const Rot3& a, const Rot3& b);
// out = a + (b - a) * t per component the short way, masked to 16 bits.
// out may be a or b.
void RotLerp(Rot3* out, const Rot3& a, const Rot3& b, f32 t);
// 1 when yaw (and pitch) lie within their tolerances; a tolerance below 1
// skips its axis; roll is never compared.
i32 RotNear(const Rot3& a, const Rot3& b, i32 yawTolerance, i32 pitchTolerance);

// The angles of a unit vector in the actors' sense: yaw = atan2(y, x) in
// 0..2 pi and pitch = -asin(z) (positive pitch looks down), so that the
// actors' forward vector (cos yaw cos pitch, sin yaw cos pitch, -sin pitch)
// is dir again, and the camera's angles (negated sense) are (-yaw, -pitch):
// Vec3_Rotate of (1, 0, 0) by (-yaw, -pitch) gives dir.
Rot3* RotFromVector(Rot3* out, const Vec3& dir);
// The camera's mirrored sense: yaw = atan2(-y, x) in 0..2 pi, pitch = asin(z).
Rot3* RotFromVectorAlt(Rot3* out, const Vec3& dir);

// Adds each float, truncated toward zero, to its angle word (no masking).
void Rot3_AddFloats(Rot3* rot, f32 a, f32 b, f32 c);

// ---- vectors and matrices ----

inline f32 Vec3_Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline void Vec3_Add(Vec3* v, const Vec3& w) {
  v->x += w.x;
  v->y += w.y;
  v->z += w.z;
}
inline void Vec3_Sum(const Vec3& a, Vec3* out, const Vec3& b) { *out = {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline void Vec3_Sub(const Vec3& a, Vec3* out, const Vec3& b) { *out = {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline void Vec3_Scale(const Vec3& v, Vec3* out, f32 s) { *out = {v.x * s, v.y * s, v.z * s}; }
inline void Vec3_Div(Vec3* v, f32 s) {
  v->x /= s;
  v->y /= s;
  v->z /= s;
}
inline f32 Vec3_Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// Unit length by the fast inverse square root; v must not be zero.
inline void Vec3_Normalize(Vec3* v) {
  f32 r = Math_InverseSqrt(v->x * v->x + v->y * v->y + v->z * v->z);
  v->x *= r;
  v->y *= r;
  v->z *= r;
}
inline Vec3 Vec3_Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// out = M v.
inline void Vec3_MulMat3(const Vec3& v, Vec3* out, const Mat3& M) {
  const f32* m = M.m;
  *out = {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
          m[6] * v.x + m[7] * v.y + m[8] * v.z};
}
// Rotates v in place: roll (skipped when 0), then pitch, then yaw.
Vec3* Vec3_Rotate(Vec3* v, const Rot3& rot);

inline Mat3* Mat3_Set(Mat3* out, f32 m0, f32 m1, f32 m2, f32 m3, f32 m4, f32 m5, f32 m6, f32 m7,
                      f32 m8) {
  *out = {{m0, m1, m2, m3, m4, m5, m6, m7, m8}};
  return out;
}
// M.r v + M.t: a point through a placement (the view transform of a vertex).
inline Vec3 Mat34_MulPoint(const Mat34& M, const Vec3& v) {
  const f32* m = M.r.m;
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z + M.t.x, m[3] * v.x + m[4] * v.y + m[5] * v.z + M.t.y,
          m[6] * v.x + m[7] * v.y + m[8] * v.z + M.t.z};
}
inline Mat34* Mat34_Set(Mat34* out, const Mat3& M, const Vec3& t) {
  out->r = M;
  out->t = t;
  return out;
}
