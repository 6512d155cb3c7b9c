/*
 * Does the rotation arithmetic for bones: quaternions stored x, y, z, w are built, combined and
 * blended, then turned into row-vector matrices that Mat34_Mul chains. Rotating and converting
 * expect unit quaternions and do not normalize them. No state is kept between calls.
 */
#include "actors/skelmath.h"

#include <cmath>

// The product applies b first, then a, as Quat_RotateVec sees it. Both inputs are read before
// writing, so out may be either one.
f32* Quat_Mul(const f32* a, f32* out, const f32* b) {
  const f32 ax = a[0], ay = a[1], az = a[2], aw = a[3];
  const f32 bx = b[0], by = b[1], bz = b[2], bw = b[3];
  out[0] = aw * bx + ax * bw + ay * bz - az * by;
  out[1] = aw * by - ax * bz + ay * bw + az * bx;
  out[2] = aw * bz + ax * by - ay * bx + az * bw;
  out[3] = aw * bw - ax * bx - ay * by - az * bz;
  return out;
}

Vec3* Quat_RotateVec(const Vec3& v, Vec3* out, const f32* q) {
  // q v q* expanded: v + 2w (u x v) + 2 u x (u x v), u the vector part.
  const Vec3 u{q[0], q[1], q[2]};
  const f32 w = q[3];
  const Vec3 c = Vec3_Cross(u, v);
  const Vec3 cc = Vec3_Cross(u, c);
  *out = {v.x + 2.0f * (w * c.x + cc.x), v.y + 2.0f * (w * c.y + cc.y), v.z + 2.0f * (w * c.z + cc.z)};
  return out;
}

void Quat_Normalize(f32* q) {
  const f32 n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (!(n > 0.0f)) return;
  const f32 r = Math_InverseSqrt(n);
  for (int i = 0; i < 4; ++i) q[i] *= r;
}

void Quat_FromAxisAngle(f32* out, f32 ax, f32 ay, f32 az, i32 angle) {
  // A quaternion holds the half angle; the shift drops the lowest bit of an odd angle.
  const i32 h = angle >> 1;
  const f32 s = Math_Sin(h);
  out[0] = ax * s;
  out[1] = ay * s;
  out[2] = az * s;
  out[3] = Math_Cos(h);
  Quat_Normalize(out);
}

void Quat_Slerp(const f32* q0, const f32* q1, f32 t, f32* out) {
  f32 b[4] = {q1[0], q1[1], q1[2], q1[3]};
  f32 c = q0[0] * b[0] + q0[1] * b[1] + q0[2] * b[2] + q0[3] * b[3];
  // b and -b are the same rotation; flipping the sign takes the shorter arc.
  if (c < 0.0f) {
    c = -c;
    for (f32& x : b) x = -x;
  }
  const f32 theta = std::acos(c);
  const f32 s = std::sin(theta);
  // Equal inputs give s = 0, and rounding c above 1 makes acos return NaN; both cases answer q0.
  if (s == 0.0f || std::isnan(theta)) {
    Quat_Copy(out, q0);
    return;
  }
  const f32 k0 = std::sin((1.0f - t) * theta) / s, k1 = std::sin(t * theta) / s;
  for (int i = 0; i < 4; ++i) out[i] = q0[i] * k0 + b[i] * k1;
}

void Quat_ToMat34(Mat34* out, Mat34* copy, const f32* q) {
  const f32 x = q[0], y = q[1], z = q[2], w = q[3];
  f32* m = out->r.m;
  m[0] = 1.0f - 2.0f * (y * y + z * z);
  m[1] = 2.0f * (x * y + w * z);
  m[2] = 2.0f * (x * z - w * y);
  m[3] = 2.0f * (x * y - w * z);
  m[4] = 1.0f - 2.0f * (x * x + z * z);
  m[5] = 2.0f * (y * z + w * x);
  m[6] = 2.0f * (x * z + w * y);
  m[7] = 2.0f * (y * z - w * x);
  m[8] = 1.0f - 2.0f * (x * x + y * y);
  out->t = {0.0f, 0.0f, 0.0f};
  if (copy) *copy = *out;
}

// Points go through a first, then b. The result is built in r because a is still being read.
void Mat34_Mul(Mat34* a, const Mat34& b) {
  Mat34 r;
  const f32* x = a->r.m;
  const f32* y = b.r.m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.r.m[i * 3 + j] = x[i * 3] * y[j] + x[i * 3 + 1] * y[3 + j] + x[i * 3 + 2] * y[6 + j];
  r.t = Mat34_MapPoint(b, a->t);
  *a = r;
}
