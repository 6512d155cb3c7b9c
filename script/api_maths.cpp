// Host functions: arithmetic on vectors (three floats), rotations (three
// angle words: about Z, about Y, about X) and 3 x 3 matrices (nine floats in
// rows), in place on the script data their addresses name. Every input is
// read before any output is written, so an output may alias an input.
// Products are formed in extended precision (long double) from the single-
// precision operands and stored as single precision.
#include "core/maths.h"
#include "script/api_host.h"
#include "script/vm_api.h"

#include <cmath>
#include <cstring>

namespace {

using LD = long double;

constexpr f32 kPi = 3.1415927f;
constexpr f32 kTwoPi = 6.2831855f;
constexpr f32 kRadToUnits = 10430.378f;

struct V3 {
  LD x, y, z;
};
struct M3 {
  LD m[9];
};

// Script addresses need not be aligned: floats are copied out and in, one
// word at a time, straight between registers and script memory (the words
// a call reads are often the ones the call before it stored).
template <u32 N>
void LoadFloats(Vm& vm, u32 addr, f32 (&out)[N]) {
  const u8* p = static_cast<const u8*>(VM_ArgSpan(vm, addr, N * 4, false));
  for (u32 i = 0; i < N; ++i) std::memcpy(&out[i], p + 4 * i, 4);
}
template <u32 N>
void StoreFloats(Vm& vm, u32 addr, const f32 (&in)[N]) {
  u8* p = static_cast<u8*>(VM_ArgSpan(vm, addr, N * 4, true));
  for (u32 i = 0; i < N; ++i) std::memcpy(p + 4 * i, &in[i], 4);
}

V3 LoadVec(Vm& vm, u32 addr) {
  f32 p[3];
  LoadFloats(vm, addr, p);
  return {p[0], p[1], p[2]};
}
void StoreVec(Vm& vm, u32 addr, const V3& v) {
  const f32 p[3] = {f32(v.x), f32(v.y), f32(v.z)};
  StoreFloats(vm, addr, p);
}

void LoadRot(Vm& vm, u32 addr, u32 out[3]) {
  const u8* p = static_cast<const u8*>(VM_ArgSpan(vm, addr, 12, false));
  for (u32 i = 0; i < 3; ++i) std::memcpy(&out[i], p + 4 * i, 4);
}
void StoreRot(Vm& vm, u32 addr, const u32 r[3]) {
  u8* p = static_cast<u8*>(VM_ArgSpan(vm, addr, 12, true));
  for (u32 i = 0; i < 3; ++i) std::memcpy(p + 4 * i, &r[i], 4);
}

M3 LoadMat(Vm& vm, u32 addr) {
  f32 p[9];
  LoadFloats(vm, addr, p);
  M3 m;
  for (int i = 0; i < 9; ++i) m.m[i] = p[i];
  return m;
}
void StoreMat(Vm& vm, u32 addr, const M3& m) {
  f32 p[9];
  for (int i = 0; i < 9; ++i) p[i] = f32(m.m[i]);
  StoreFloats(vm, addr, p);
}

// Copies words between two script blocks as one move (overlap allowed).
void CopyWords(Vm& vm, u32 args, u32 words) {
  const auto a = VM_Args<2>(vm, args);
  const u32 dst = a[1], src = a[2];
  u8 tmp[40];
  std::memcpy(tmp, VM_ArgSpan(vm, src, words * 4, false), words * 4);
  std::memcpy(VM_ArgSpan(vm, dst, words * 4, true), tmp, words * 4);
}

struct SinCos {
  LD s, c;
};
SinCos Angle(u32 a) { return {Math_Sin(i32(a)), Math_Cos(i32(a))}; }

// Elementary rotations; sign -1 is the counter-rotation. Each stores its
// result as single precision, as a rotation in script memory would be.
V3 Round(const V3& v) { return {f32(v.x), f32(v.y), f32(v.z)}; }
V3 TurnZ(const V3& v, u32 a, LD sign) {
  auto [s, c] = Angle(a);
  s *= sign;
  return Round({c * v.x - s * v.y, s * v.x + c * v.y, v.z});
}
V3 TurnY(const V3& v, u32 a, LD sign) {
  auto [s, c] = Angle(a);
  s *= sign;
  return Round({c * v.x + s * v.z, v.y, c * v.z - s * v.x});
}
V3 TurnX(const V3& v, u32 a, LD sign) {
  auto [s, c] = Angle(a);
  s *= sign;
  return Round({v.x, c * v.y - s * v.z, s * v.y + c * v.z});
}
V3 Rotate(V3 v, const u32* r) { return TurnX(TurnY(TurnZ(v, r[0], 1), r[1], 1), r[2], 1); }
V3 CounterRotate(V3 v, const u32* r) { return TurnZ(TurnY(TurnX(v, r[2], -1), r[1], -1), r[0], -1); }

V3 MulMat(const M3& M, const V3& v) {
  const LD* m = M.m;
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
          m[6] * v.x + m[7] * v.y + m[8] * v.z};
}
M3 MulMat(const M3& A, const M3& B) {
  M3 C;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) C.m[3 * i + j] = A.m[3 * i] * B.m[j] + A.m[3 * i + 1] * B.m[3 + j] + A.m[3 * i + 2] * B.m[6 + j];
  return C;
}
M3 Transposed(const M3& A) {
  M3 T;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) T.m[3 * i + j] = A.m[3 * j + i];
  return T;
}

// (v, r): v turned in place; (a, b, r) with fromOther: a = b turned.
template <bool fromOther>
void TurnByRotation(Vm& vm, u32 args, V3 (*turn)(V3, const u32*)) {
  const auto a = VM_Args<fromOther ? 3 : 2>(vm, args);
  u32 out = a[1], r[3];
  V3 v = LoadVec(vm, fromOther ? a[2] : out);
  LoadRot(vm, a[fromOther ? 3 : 2], r);
  StoreVec(vm, out, turn(v, r));
}

// m = the matrix rows() builds from the sines and cosines of rotation r.
void SetFromRotation(Vm& vm, u32 args, M3 (*rows)(const SinCos* a)) {
  const auto w = VM_Args<2>(vm, args);
  u32 out = w[1], r[3];
  LoadRot(vm, w[2], r);
  const SinCos a[3] = {Angle(r[0]), Angle(r[1]), Angle(r[2])};
  StoreMat(vm, out, rows(a));
}

// v = M v + t with the last twelve argument words.
template <u32 N>
void MulAffine(Vm& vm, const VmArgs<N>& a, u32 out, const V3& v) {
  constexpr u32 first = N - 11;
  M3 M;
  for (u32 i = 0; i < 9; ++i) M.m[i] = a.F(first + i);
  V3 r = MulMat(M, v);
  StoreVec(vm, out, {r.x + a.F(first + 9), r.y + a.F(first + 10), r.z + a.F(first + 11)});
}

template <typename F>
void RotWords(Vm& vm, u32 args, F f) {
  const auto w = VM_Args<3>(vm, args);
  u32 a[3], b[3];
  u32 out = w[1];
  LoadRot(vm, w[2], a);
  LoadRot(vm, w[3], b);
  u32 r[3] = {f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2])};
  StoreRot(vm, out, r);
}
template <typename F>
void RotWordsInPlace(Vm& vm, u32 args, F f) {
  const auto w = VM_Args<2>(vm, args);
  u32 a[3], b[3];
  u32 out = w[1];
  LoadRot(vm, out, a);
  LoadRot(vm, w[2], b);
  u32 r[3] = {f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2])};
  StoreRot(vm, out, r);
}
void RotScale(Vm& vm, u32 addr, LD factor) {
  u32 r[3];
  LoadRot(vm, addr, r);
  for (u32& w : r) w = VM_TruncWord(LD(i32(w)) * factor);
  StoreRot(vm, addr, r);
}

template <typename F>
void MatElements(Vm& vm, u32 out, const M3& a, const M3& b, F f) {
  M3 r;
  for (int i = 0; i < 9; ++i) r.m[i] = f(a.m[i], b.m[i]);
  StoreMat(vm, out, r);
}

// M = M times an elementary rotation, row by row.
template <typename F>
void MatTurn(Vm& vm, u32 args, F row) {
  const auto a = VM_Args<2>(vm, args);
  const u32 addr = a[1];
  auto [s, c] = Angle(a[2]);
  M3 m = LoadMat(vm, addr);
  for (int i = 0; i < 3; ++i) row(&m.m[3 * i], s, c);
  StoreMat(vm, addr, m);
}

}  // namespace

void VM_DirectionToRotation(const f32 v[3], u32 out[3]) {
  const LD x = v[0], y = v[1], z = v[2];
  LD a = -std::atan2(-y, std::sqrt(1.0L - y * y));
  if (x < 0)
    a = LD(kPi) - a;
  else if (y > 0)
    a += LD(kTwoPi);
  out[0] = VM_TruncWord(a * LD(kRadToUnits));
  out[1] = 0;
  if (z != 0 && !std::isnan(z)) {
    LD b = -std::atan2(z, x);
    if (x < 0)
      b = LD(kPi) - b;
    else if (z < 0)
      b += LD(kTwoPi);
    out[1] = VM_TruncWord(b * LD(kRadToUnits));
  }
  out[2] = 0;
}

// ---- rotations ----

void Host_rot_set_rot(Vm& vm, u32 args) { CopyWords(vm, args, 3); }
void Host_rot_set_int(Vm& vm, u32 args) {
  const auto w = VM_Args<4>(vm, args);
  u32 r[3] = {w[2], w[3], w[4]};
  StoreRot(vm, w[1], r);
}
void Host_rot_set_vec(Vm& vm, u32 args) {
  const auto w = VM_Args<2>(vm, args);
  u32 out = w[1], r[3];
  f32 v[3];
  LoadFloats(vm, w[2], v);
  VM_DirectionToRotation(v, r);
  StoreRot(vm, out, r);
}
void Host_rot_mul_real(Vm& vm, u32 args) {
  const auto w = VM_Args<2>(vm, args);
  RotScale(vm, w[1], w.F(2));
}
void Host_rot_div_real(Vm& vm, u32 args) {
  const auto w = VM_Args<2>(vm, args);
  RotScale(vm, w[1], 1.0L / LD(w.F(2)));
}
void Host_rot_add(Vm& vm, u32 args) { RotWordsInPlace(vm, args, [](u32 a, u32 b) { return a + b; }); }
void Host_rot_add2(Vm& vm, u32 args) { RotWords(vm, args, [](u32 a, u32 b) { return a + b; }); }
void Host_rot_sub(Vm& vm, u32 args) { RotWordsInPlace(vm, args, [](u32 a, u32 b) { return a - b; }); }
void Host_rot_sub2(Vm& vm, u32 args) { RotWords(vm, args, [](u32 a, u32 b) { return a - b; }); }

void Host_InterRot(Vm& vm, u32 args) {
  const auto w = VM_Args<4>(vm, args);
  u32 out = w[1], a[3], b[3];
  LoadRot(vm, w[2], a);
  LoadRot(vm, w[3], b);
  LD t = w.F(4);
  u32 r[3];
  for (int i = 0; i < 3; ++i) {
    i32 p = i32(a[i] & 0xFFFF), q = i32(b[i] & 0xFFFF);
    if (p - q >= 32768 || q - p >= 32768) (p < q ? p : q) += 65536;
    r[i] = VM_TruncWord(LD(q - p) * t + LD(p)) & 0xFFFF;
  }
  StoreRot(vm, out, r);
}

// ---- vectors ----

void Host_vec_set_vec(Vm& vm, u32 args) { CopyWords(vm, args, 3); }
void Host_vec_set_real(Vm& vm, u32 args) {
  const auto w = VM_Args<4>(vm, args);
  StoreVec(vm, w[1], {w.F(2), w.F(3), w.F(4)});
}
void Host_vec_add(Vm& vm, u32 args) {
  const auto w = VM_Args<2>(vm, args);
  V3 a = LoadVec(vm, w[1]), b = LoadVec(vm, w[2]);
  StoreVec(vm, w[1], {a.x + b.x, a.y + b.y, a.z + b.z});
}

namespace {

// out = Op(b, c) for the vector arguments (out, b, c): straight on script
// memory when the argument block and the three vectors lie there, as nearly
// always; else through the checked reads and writes, which fault at the
// first miss. The fast path calls nothing, so it saves no registers.
template <V3 (*Op)(const V3&, const V3&)>
[[gnu::noinline]] void Vec3OpChecked(Vm& vm, u32 args) {
  const auto w = VM_Args<3>(vm, args);
  V3 b = LoadVec(vm, w[2]), c = LoadVec(vm, w[3]);
  StoreVec(vm, w[1], Op(b, c));
}
template <V3 (*Op)(const V3&, const V3&)>
void Vec3Op(Vm& vm, u32 args) {
  u8* p[3];
  if (!VM_ArgSpansInMemory(vm, args, 12, p)) return Vec3OpChecked<Op>(vm, args);
  f32 b[3], c[3];
  for (int i = 0; i < 3; ++i) std::memcpy(&b[i], p[1] + 4 * i, 4), std::memcpy(&c[i], p[2] + 4 * i, 4);
  const V3 r = Op({b[0], b[1], b[2]}, {c[0], c[1], c[2]});
  const f32 o[3] = {f32(r.x), f32(r.y), f32(r.z)};
  for (int i = 0; i < 3; ++i) std::memcpy(p[0] + 4 * i, &o[i], 4);
}
V3 Sum(const V3& b, const V3& c) { return {b.x + c.x, b.y + c.y, b.z + c.z}; }
V3 Difference(const V3& b, const V3& c) { return {b.x - c.x, b.y - c.y, b.z - c.z}; }
V3 Cross(const V3& b, const V3& c) { return {b.y * c.z - b.z * c.y, b.z * c.x - b.x * c.z, b.x * c.y - b.y * c.x}; }

}  // namespace

void Host_vec_add2(Vm& vm, u32 args) { Vec3Op<Sum>(vm, args); }
void Host_vec_sub(Vm& vm, u32 args) {
  const auto w = VM_Args<2>(vm, args);
  V3 a = LoadVec(vm, w[1]), b = LoadVec(vm, w[2]);
  StoreVec(vm, w[1], {a.x - b.x, a.y - b.y, a.z - b.z});
}
void Host_vec_sub2(Vm& vm, u32 args) { Vec3Op<Difference>(vm, args); }
void Host_vec_mul_real(Vm& vm, u32 args) {
  const auto w = VM_Args<2>(vm, args);
  V3 a = LoadVec(vm, w[1]);
  LD f = w.F(2);
  StoreVec(vm, w[1], {a.x * f, a.y * f, a.z * f});
}
void Host_vec_div_real(Vm& vm, u32 args) {
  const auto w = VM_Args<2>(vm, args);
  V3 a = LoadVec(vm, w[1]);
  LD f = w.F(2);
  StoreVec(vm, w[1], {a.x / f, a.y / f, a.z / f});
}
void Host_vec_dot(Vm& vm, u32 args) {
  const auto w = VM_Args<2>(vm, args);
  V3 a = LoadVec(vm, w[1]), b = LoadVec(vm, w[2]);
  VM_ReturnF(vm, args, f32(a.x * b.x + a.y * b.y + a.z * b.z));
}
void Host_vec_cross(Vm& vm, u32 args) { Vec3Op<Cross>(vm, args); }

void Host_vec_rotate(Vm& vm, u32 args) { TurnByRotation<false>(vm, args, Rotate); }
void Host_vec_rotate2(Vm& vm, u32 args) { TurnByRotation<true>(vm, args, Rotate); }
void Host_vec_crotate(Vm& vm, u32 args) { TurnByRotation<false>(vm, args, CounterRotate); }
void Host_vec_crotate2(Vm& vm, u32 args) { TurnByRotation<true>(vm, args, CounterRotate); }

#define VEC_TURN(name, fn, sign)                            \
  void Host_##name(Vm& vm, u32 args) {                      \
    const auto w = VM_Args<2>(vm, args);                    \
    StoreVec(vm, w[1], fn(LoadVec(vm, w[1]), w[2], sign));  \
  }
VEC_TURN(vec_rotateX, TurnX, 1)
VEC_TURN(vec_rotateY, TurnY, 1)
VEC_TURN(vec_rotateZ, TurnZ, 1)
VEC_TURN(vec_crotateX, TurnX, -1)
VEC_TURN(vec_crotateY, TurnY, -1)
VEC_TURN(vec_crotateZ, TurnZ, -1)
#undef VEC_TURN

void Host_vec_mul_matr(Vm& vm, u32 args) {
  const auto w = VM_Args<2>(vm, args);
  u32 out = w[1];
  V3 v = LoadVec(vm, out);
  StoreVec(vm, out, MulMat(LoadMat(vm, w[2]), v));
}
void Host_vec_mul_matr2(Vm& vm, u32 args) {
  const auto w = VM_Args<3>(vm, args);
  V3 v = LoadVec(vm, w[2]);
  StoreVec(vm, w[1], MulMat(LoadMat(vm, w[3]), v));
}
void Host_vec_mul_mat4(Vm& vm, u32 args) {
  const auto w = VM_Args<13>(vm, args);
  u32 out = w[1];
  MulAffine(vm, w, out, LoadVec(vm, out));
}
void Host_vec_mul_mat42(Vm& vm, u32 args) {
  const auto w = VM_Args<14>(vm, args);
  MulAffine(vm, w, w[1], LoadVec(vm, w[2]));
}

void Host_vec_len(Vm& vm, u32 args) {
  const auto w = VM_Args<1>(vm, args);
  V3 v = LoadVec(vm, w[1]);
  VM_ReturnF(vm, args, f32(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z)));
}

void Host_vec_norm(Vm& vm, u32 args) {
  const auto w = VM_Args<1>(vm, args);
  u32 out = w[1];
  V3 v = LoadVec(vm, out);
  f32 dot = f32(v.x * v.x + v.y * v.y + v.z * v.z);
  // The inverse square root of 0 is infinite: a zero vector stays zero.
  if (dot == 0.0f) return;
  LD k = Math_InverseSqrt(dot);
  StoreVec(vm, out, {v.x * k, v.y * k, v.z * k});
}

// ---- matrices ----

void Host_matr_init(Vm& vm, u32 args) {
  const auto w = VM_Args<1>(vm, args);
  StoreMat(vm, w[1], {{1, 0, 0, 0, 1, 0, 0, 0, 1}});
}
void Host_matr_set_real(Vm& vm, u32 args) {
  const auto w = VM_Args<10>(vm, args);
  M3 m;
  for (u32 i = 0; i < 9; ++i) m.m[i] = w.F(2 + i);
  StoreMat(vm, w[1], m);
}
// Ten words, one more than a matrix: both blocks must hold 40 bytes.
void Host_matr_set_matr(Vm& vm, u32 args) { CopyWords(vm, args, 10); }
void Host_matr_set_arr(Vm& vm, u32 args) { CopyWords(vm, args, 10); }

void Host_matr_set_rot(Vm& vm, u32 args) {
  SetFromRotation(vm, args, [](const SinCos* a) {
    auto [s0, c0] = a[0];
    auto [s1, c1] = a[1];
    auto [s2, c2] = a[2];
    return M3{{c0 * c1, -s0 * c1, s1, s0 * c2 + s1 * s2 * c0, c0 * c2 - s0 * s1 * s2, -s2 * c1,
               s0 * s2 - s1 * c0 * c2, s0 * s1 * c2 + s2 * c0, c1 * c2}};
  });
}
void Host_matr_set_rotC(Vm& vm, u32 args) {
  SetFromRotation(vm, args, [](const SinCos* a) {
    auto [s0, c0] = a[0];
    auto [s1, c1] = a[1];
    auto [s2, c2] = a[2];
    return M3{{c0 * c1, s1 * s2 * c0 - s0 * c2, s0 * s2 + s1 * c0 * c2, s0 * c1, c0 * c2 + s0 * s1 * s2,
               s0 * s1 * c2 - s2 * c0, -s1, s2 * c1, c1 * c2}};
  });
}

void Host_mart_add(Vm& vm, u32 args) {
  const auto w = VM_Args<2>(vm, args);
  MatElements(vm, w[1], LoadMat(vm, w[1]), LoadMat(vm, w[2]), [](LD a, LD b) { return a + b; });
}
void Host_mart_add2(Vm& vm, u32 args) {
  const auto w = VM_Args<3>(vm, args);
  MatElements(vm, w[1], LoadMat(vm, w[2]), LoadMat(vm, w[3]), [](LD a, LD b) { return a + b; });
}
void Host_mart_sub(Vm& vm, u32 args) {
  const auto w = VM_Args<2>(vm, args);
  MatElements(vm, w[1], LoadMat(vm, w[1]), LoadMat(vm, w[2]), [](LD a, LD b) { return a - b; });
}
void Host_mart_sub2(Vm& vm, u32 args) {
  const auto w = VM_Args<3>(vm, args);
  MatElements(vm, w[1], LoadMat(vm, w[2]), LoadMat(vm, w[3]), [](LD a, LD b) { return a - b; });
}
void Host_mart_mul_vec(Vm& vm, u32 args) {
  const auto w = VM_Args<3>(vm, args);
  M3 m = LoadMat(vm, w[2]);
  StoreVec(vm, w[1], MulMat(m, LoadVec(vm, w[3])));
}
void Host_mart_mul_matr(Vm& vm, u32 args) {
  const auto w = VM_Args<2>(vm, args);
  StoreMat(vm, w[1], MulMat(LoadMat(vm, w[1]), LoadMat(vm, w[2])));
}
void Host_mart_mul_matr2(Vm& vm, u32 args) {
  const auto w = VM_Args<3>(vm, args);
  StoreMat(vm, w[1], MulMat(LoadMat(vm, w[2]), LoadMat(vm, w[3])));
}
void Host_matr_transpose(Vm& vm, u32 args) {
  const auto w = VM_Args<1>(vm, args);
  StoreMat(vm, w[1], Transposed(LoadMat(vm, w[1])));
}
void Host_matr_transpose2(Vm& vm, u32 args) {
  const auto w = VM_Args<2>(vm, args);
  StoreMat(vm, w[1], Transposed(LoadMat(vm, w[2])));
}

void Host_matr_rotateX(Vm& vm, u32 args) {
  MatTurn(vm, args, [](LD* r, LD s, LD c) {
    LD q = r[1], w = r[2];
    r[1] = c * q + s * w, r[2] = c * w - s * q;
  });
}
void Host_matr_rotateY(Vm& vm, u32 args) {
  MatTurn(vm, args, [](LD* r, LD s, LD c) {
    LD p = r[0], w = r[2];
    r[0] = c * p - s * w, r[2] = c * w + s * p;
  });
}
void Host_matr_rotateZ(Vm& vm, u32 args) {
  MatTurn(vm, args, [](LD* r, LD s, LD c) {
    LD p = r[0], q = r[1];
    r[0] = c * p + s * q, r[1] = c * q - s * p;
  });
}
