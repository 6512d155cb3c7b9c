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
void LoadWordsAt(const u8* p, u32 (&out)[N]) {
  for (u32 i = 0; i < N; ++i) std::memcpy(&out[i], p + 4 * i, 4);
}
template <u32 N>
void LoadFloatsAt(const u8* p, f32 (&out)[N]) {
  for (u32 i = 0; i < N; ++i) std::memcpy(&out[i], p + 4 * i, 4);
}
template <u32 N>
void StoreFloatsAt(u8* p, const f32 (&in)[N]) {
  for (u32 i = 0; i < N; ++i) std::memcpy(p + 4 * i, &in[i], 4);
}
V3 VecAt(const u8* p) {
  f32 v[3];
  LoadFloatsAt(p, v);
  return {v[0], v[1], v[2]};
}
void PutVec(u8* p, const V3& v) {
  const f32 o[3] = {f32(v.x), f32(v.y), f32(v.z)};
  StoreFloatsAt(p, o);
}
M3 MatAt(const u8* p) {
  f32 v[9];
  LoadFloatsAt(p, v);
  M3 m;
  for (int i = 0; i < 9; ++i) m.m[i] = v[i];
  return m;
}
void PutMat(u8* p, const M3& m) {
  f32 v[9];
  for (int i = 0; i < 9; ++i) v[i] = f32(m.m[i]);
  StoreFloatsAt(p, v);
}
void PutRot(u8* p, const u32 r[3]) {
  for (u32 i = 0; i < 3; ++i) std::memcpy(p + 4 * i, &r[i], 4);
}

template <u32 N>
void LoadFloats(Vm& vm, u32 addr, f32 (&out)[N]) {
  LoadFloatsAt(static_cast<const u8*>(VM_ArgSpan(vm, addr, N * 4, false)), out);
}
V3 LoadVec(Vm& vm, u32 addr) { return VecAt(static_cast<const u8*>(VM_ArgSpan(vm, addr, 12, false))); }
void StoreVec(Vm& vm, u32 addr, const V3& v) { PutVec(static_cast<u8*>(VM_ArgSpan(vm, addr, 12, true)), v); }
void LoadRot(Vm& vm, u32 addr, u32 (&out)[3]) {
  LoadWordsAt(static_cast<const u8*>(VM_ArgSpan(vm, addr, 12, false)), out);
}
void StoreRot(Vm& vm, u32 addr, const u32 r[3]) { PutRot(static_cast<u8*>(VM_ArgSpan(vm, addr, 12, true)), r); }
M3 LoadMat(Vm& vm, u32 addr) { return MatAt(static_cast<const u8*>(VM_ArgSpan(vm, addr, 36, false))); }
void StoreMat(Vm& vm, u32 addr, const M3& m) { PutMat(static_cast<u8*>(VM_ArgSpan(vm, addr, 36, true)), m); }

// The host function of a span form F (VmSpanForm) whose argument word 1 is
// its output: the form's function straight on script memory when the
// argument block and every block lie there, as nearly always; else each
// address checked as the function uses it (the inputs in order, word 1 too
// when outRead, then word 1 for writing: the first bad one is the fault)
// and the same function on the native pointers.
template <const VmSpanForm& F, bool outRead>
[[gnu::noinline]] void SpanHostChecked(Vm& vm, u32 args) {
  const auto w = VM_Args<F.count>(vm, args);
  u8* p[3] = {};
  for (u32 i = outRead ? 0 : 1; i < F.count; ++i) p[i] = static_cast<u8*>(VM_ArgSpan(vm, w[i + 1], F.len[i], false));
  p[0] = static_cast<u8*>(VM_ArgSpan(vm, w[1], F.len[0], true));
  F.fn(p[0], p[1], p[2]);
}
template <const VmSpanForm& F, bool outRead>
void SpanHost(Vm& vm, u32 args) {
  u8* p[3] = {};
  if (!VM_ArgSpansInMemory(vm, args, F, p)) return SpanHostChecked<F, outRead>(vm, args);
  F.fn(p[0], p[1], p[2]);
}

// Copies N words between two blocks as one move (overlap allowed).
template <u32 N>
void CopyWords(u8* dst, u8* src, u8*) {
  u8 tmp[4 * N];
  std::memcpy(tmp, src, sizeof tmp);
  std::memcpy(dst, tmp, sizeof tmp);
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

// Span forms (SpanHost). (out, v, r): out = v turned by rotation r.
template <V3 (*Turn)(V3, const u32*)>
void TurnVec(u8* out, u8* v, u8* r) {
  const V3 a = VecAt(v);
  u32 w[3];
  LoadWordsAt(r, w);
  PutVec(out, Turn(a, w));
}
// (v, r): v turned in place.
template <V3 (*Turn)(V3, const u32*)>
void TurnVecInPlace(u8* v, u8* r, u8*) {
  TurnVec<Turn>(v, v, r);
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

// (out, a, b): out = F(a, b) word by word; (a, b): in place.
template <u32 (*F)(u32, u32)>
void RotWords(u8* out, u8* a, u8* b) {
  u32 x[3], y[3];
  LoadWordsAt(a, x);
  LoadWordsAt(b, y);
  const u32 r[3] = {F(x[0], y[0]), F(x[1], y[1]), F(x[2], y[2])};
  PutRot(out, r);
}
template <u32 (*F)(u32, u32)>
void RotWordsInPlace(u8* a, u8* b, u8*) {
  RotWords<F>(a, a, b);
}
u32 WordSum(u32 a, u32 b) { return a + b; }
u32 WordDifference(u32 a, u32 b) { return a - b; }
void RotScale(Vm& vm, u32 addr, LD factor) {
  u32 r[3];
  LoadRot(vm, addr, r);
  for (u32& w : r) w = VM_TruncWord(LD(i32(w)) * factor);
  StoreRot(vm, addr, r);
}

// (out, a, b): out = F(a, b) element by element, or the product; (a, b): in place.
template <LD (*F)(LD, LD)>
void MatElements(u8* out, u8* a, u8* b) {
  const M3 x = MatAt(a), y = MatAt(b);
  M3 r;
  for (int i = 0; i < 9; ++i) r.m[i] = F(x.m[i], y.m[i]);
  PutMat(out, r);
}
void MatProduct(u8* out, u8* a, u8* b) { PutMat(out, MulMat(MatAt(a), MatAt(b))); }
template <void (*Op)(u8*, u8*, u8*)>
void InPlace(u8* a, u8* b, u8*) {
  Op(a, a, b);
}
LD Plus(LD a, LD b) { return a + b; }
LD Minus(LD a, LD b) { return a - b; }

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

// A host function with a span form: HostSpans_<name>, count blocks of the
// given lengths for fn, and Host_<name> through SpanHost.
#define SPAN_HOST(name, outRead, fn, count, ...)                    \
  constexpr VmSpanForm HostSpans_##name{fn, count, {__VA_ARGS__}};  \
  void Host_##name(Vm& vm, u32 args) { SpanHost<HostSpans_##name, outRead>(vm, args); }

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

SPAN_HOST(rot_set_rot, false, CopyWords<3>, 2, 12, 12)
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
SPAN_HOST(rot_add, true, RotWordsInPlace<WordSum>, 2, 12, 12)
SPAN_HOST(rot_add2, false, RotWords<WordSum>, 3, 12, 12, 12)
SPAN_HOST(rot_sub, true, RotWordsInPlace<WordDifference>, 2, 12, 12)
SPAN_HOST(rot_sub2, false, RotWords<WordDifference>, 3, 12, 12, 12)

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

SPAN_HOST(vec_set_vec, false, CopyWords<3>, 2, 12, 12)
void Host_vec_set_real(Vm& vm, u32 args) {
  const auto w = VM_Args<4>(vm, args);
  StoreVec(vm, w[1], {w.F(2), w.F(3), w.F(4)});
}
namespace {

// (out, b, c): out = Op(b, c) of vectors; (a, b): a = Op(a, b).
template <V3 (*Op)(const V3&, const V3&)>
void Vec3Op(u8* out, u8* b, u8* c) {
  PutVec(out, Op(VecAt(b), VecAt(c)));
}
template <V3 (*Op)(const V3&, const V3&)>
void Vec3OpInPlace(u8* a, u8* b, u8*) {
  Vec3Op<Op>(a, a, b);
}
V3 Sum(const V3& b, const V3& c) { return {b.x + c.x, b.y + c.y, b.z + c.z}; }
V3 Difference(const V3& b, const V3& c) { return {b.x - c.x, b.y - c.y, b.z - c.z}; }
V3 Cross(const V3& b, const V3& c) { return {b.y * c.z - b.z * c.y, b.z * c.x - b.x * c.z, b.x * c.y - b.y * c.x}; }
// (out, v, M) and (v, M): out = M v; (out, M, v) likewise.
void VecTimesMat(u8* out, u8* v, u8* m) { PutVec(out, MulMat(MatAt(m), VecAt(v))); }
void VecTimesMatInPlace(u8* v, u8* m, u8*) { VecTimesMat(v, v, m); }
void MatTimesVec(u8* out, u8* m, u8* v) { VecTimesMat(out, v, m); }

}  // namespace

SPAN_HOST(vec_add, true, Vec3OpInPlace<Sum>, 2, 12, 12)
SPAN_HOST(vec_add2, false, Vec3Op<Sum>, 3, 12, 12, 12)
SPAN_HOST(vec_sub, true, Vec3OpInPlace<Difference>, 2, 12, 12)
SPAN_HOST(vec_sub2, false, Vec3Op<Difference>, 3, 12, 12, 12)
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
SPAN_HOST(vec_cross, false, Vec3Op<Cross>, 3, 12, 12, 12)

SPAN_HOST(vec_rotate, true, TurnVecInPlace<Rotate>, 2, 12, 12)
SPAN_HOST(vec_rotate2, false, TurnVec<Rotate>, 3, 12, 12, 12)
SPAN_HOST(vec_crotate, true, TurnVecInPlace<CounterRotate>, 2, 12, 12)
SPAN_HOST(vec_crotate2, false, TurnVec<CounterRotate>, 3, 12, 12, 12)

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

SPAN_HOST(vec_mul_matr, true, VecTimesMatInPlace, 2, 12, 36)
SPAN_HOST(vec_mul_matr2, false, VecTimesMat, 3, 12, 12, 36)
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

namespace {
void Identity(u8* out, u8*, u8*) { PutMat(out, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}); }
void Transpose(u8* out, u8* a, u8*) { PutMat(out, Transposed(MatAt(a))); }
void TransposeInPlace(u8* a, u8*, u8*) { Transpose(a, a, nullptr); }
}  // namespace

SPAN_HOST(matr_init, false, Identity, 1, 36)
void Host_matr_set_real(Vm& vm, u32 args) {
  const auto w = VM_Args<10>(vm, args);
  M3 m;
  for (u32 i = 0; i < 9; ++i) m.m[i] = w.F(2 + i);
  StoreMat(vm, w[1], m);
}
// Ten words, one more than a matrix: both blocks must hold 40 bytes.
SPAN_HOST(matr_set_matr, false, CopyWords<10>, 2, 40, 40)
SPAN_HOST(matr_set_arr, false, CopyWords<10>, 2, 40, 40)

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

SPAN_HOST(mart_add, true, InPlace<MatElements<Plus>>, 2, 36, 36)
SPAN_HOST(mart_add2, false, MatElements<Plus>, 3, 36, 36, 36)
SPAN_HOST(mart_sub, true, InPlace<MatElements<Minus>>, 2, 36, 36)
SPAN_HOST(mart_sub2, false, MatElements<Minus>, 3, 36, 36, 36)
SPAN_HOST(mart_mul_vec, false, MatTimesVec, 3, 12, 36, 12)
SPAN_HOST(mart_mul_matr, true, InPlace<MatProduct>, 2, 36, 36)
SPAN_HOST(mart_mul_matr2, false, MatProduct, 3, 36, 36, 36)
SPAN_HOST(matr_transpose, true, TransposeInPlace, 1, 36)
SPAN_HOST(matr_transpose2, false, Transpose, 2, 36, 36)
#undef SPAN_HOST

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
