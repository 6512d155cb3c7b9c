// Quaternion and 3 x 4 matrix operations of the skinned code.
//
// Quaternions are f32[4] (x, y, z, w) with the Hamilton product; a vector v
// is rotated as q v q*. A Mat34 maps row vectors: p' = p R + t, and A B
// applies A first. Angles are 16-bit units.
#pragma once
#include "core/maths.h"

inline void Quat_Copy(f32* dst, const f32* src) {
  dst[0] = src[0];
  dst[1] = src[1];
  dst[2] = src[2];
  dst[3] = src[3];
}
// out = a b; out may be a or b.
f32* Quat_Mul(const f32* a, f32* out, const f32* b);
// out = q v q*; out may be v.
Vec3* Quat_RotateVec(const Vec3& v, Vec3* out, const f32* q);
// Unit length by the fast inverse square root; a zero quaternion stays zero.
void Quat_Normalize(f32* q);
// The quaternion of a rotation by angle about the axis (ax, ay, az).
void Quat_FromAxisAngle(f32* out, f32 ax, f32 ay, f32 az, i32 angle);
// Spherical interpolation from q0 to q1 the short way, not normalised; out
// may be q0 or q1.
void Quat_Slerp(const f32* q0, const f32* q1, f32 t, f32* out);
// The quaternion's rotation with translation 0, also copied to copy when given.
void Quat_ToMat34(Mat34* out, Mat34* copy, const f32* q);

inline void Mat34_Copy(Mat34* dst, const Mat34& src) { *dst = src; }
inline void Mat34_SetTranslation(Mat34* m, const Vec3& v) { m->t = v; }
inline Vec3* Mat34_GetTranslation(const Mat34& m, Vec3* out) {
  *out = m.t;
  return out;
}
// a = a b.
void Mat34_Mul(Mat34* a, const Mat34& b);
// p R + t, and v R without the translation.
inline Vec3 Mat34_MapPoint(const Mat34& m, const Vec3& p) {
  const f32* r = m.r.m;
  return {p.x * r[0] + p.y * r[3] + p.z * r[6] + m.t.x, p.x * r[1] + p.y * r[4] + p.z * r[7] + m.t.y,
          p.x * r[2] + p.y * r[5] + p.z * r[8] + m.t.z};
}
inline Vec3 Mat34_MapVector(const Mat34& m, const Vec3& v) {
  const f32* r = m.r.m;
  return {v.x * r[0] + v.y * r[3] + v.z * r[6], v.x * r[1] + v.y * r[4] + v.z * r[7],
          v.x * r[2] + v.y * r[5] + v.z * r[8]};
}
