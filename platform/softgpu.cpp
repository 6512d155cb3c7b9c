#include "platform/softgpu.h"

#include "platform/softgpu_pool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

// The eight-lane float helpers are only ever inlined into spans built for
// AVX2, so the note that they would pass vectors differently elsewhere (given
// where templates are made: at the end of the file) does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

SgpuCounters gSgpuCounters;

#define SGPU_INLINE inline __attribute__((always_inline))

namespace {

// Where spans count their pixels: the shared counters on the game's thread,
// a worker's own while it shades bins (added up when the bins are done).
thread_local SgpuCounters* tCounters = &gSgpuCounters;

// ---- small integer helpers ---------------------------------------------------

// round(a x b / 255) for bytes.
SGPU_INLINE u32 Mul8(u32 a, u32 b) {
  u32 t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

inline i64 FloorDiv(i64 n, i64 d) {
  i64 q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
  return q;
}

// floor(v) for |v| below 2^62, without a library call.
SGPU_INLINE i64 FloorToI64(f64 v) {
  const i64 t = (i64)v;
  return t - (v < (f64)t);
}

// floor(n / d) and its remainder 0 <= r < d for d > 0: a quotient from
// doubles (off by one at most while |n| stays below 2^52), put right on
// the integers.
SGPU_INLINE i64 FloorDivPositive(i64 n, i64 d, i64* r) {
  if (n < -(1ll << 52) || n > (1ll << 52)) {
    const i64 q = FloorDiv(n, d);
    *r = n - q * d;
    return q;
  }
  i64 q = FloorToI64((f64)n / (f64)d);
  i64 rest = n - q * d;
  if (rest < 0) --q, rest += d;
  else if (rest >= d) ++q, rest -= d;
  *r = rest;
  return q;
}
inline i64 CeilDiv(i64 n, i64 d) { return -FloorDiv(-n, d); }

// Float to int with the value first held inside a safe range (NaN -> lo).
// max(lo, v) first, so a NaN comes out as lo.
SGPU_INLINE i32 ClampToInt(f32 v, f32 lo, f32 hi) { return (i32)std::min(hi, std::max(lo, v)); }

// A byte weight 0..255 as 0..256, for packed two-lane products.
SGPU_INLINE u32 Weight(u32 f) { return f + (f >> 7); }

// Red, green and blue of c x (256 - w) + d x w, w in 0..256; alpha 0.
SGPU_INLINE u32 MixRGB(u32 c, u32 d, u32 w) {
  const u32 iw = 256 - w;
  const u32 rb = ((c & 0xFF00FF) * iw + (d & 0xFF00FF) * w) >> 8 & 0xFF00FF;
  const u32 g = ((c & 0xFF00) * iw + (d & 0xFF00) * w) >> 8 & 0xFF00;
  return rb | g;
}

// Red, green and blue of c x w / 256; alpha 0.
SGPU_INLINE u32 ScaleRGB(u32 c, u32 w) {
  return (((c & 0xFF00FF) * w) >> 8 & 0xFF00FF) | (((c & 0xFF00) * w) >> 8 & 0xFF00);
}

// Red, green and blue of a + b, each saturated at 255; alpha 0.
SGPU_INLINE u32 AddSatRGB(u32 a, u32 b) {
  u32 rb = (a & 0xFF00FF) + (b & 0xFF00FF);
  const u32 over = rb & 0x1000100;
  rb = (rb | (over - (over >> 8))) & 0xFF00FF;
  const u32 g = std::min<u32>((a & 0xFF00) + (b & 0xFF00), 0xFF00);
  return rb | g;
}

SGPU_INLINE u32 Saturate32(i64 z) { return (u32)std::clamp<i64>(z, 0, 0xFFFFFFFFll); }

// The compare codes are bit sets: 1 less, 2 equal, 4 greater.
SGPU_INLINE bool Compare(u8 func, u32 incoming, u32 stored) {
  const u32 shift = (u32)(incoming == stored) + 2u * (u32)(incoming > stored);
  return (func >> shift) & 1;
}

// ---- texels --------------------------------------------------------------------

inline u32 Widen5(u32 v) { return (v << 3) | (v >> 2); }
inline u32 Widen6(u32 v) { return (v << 2) | (v >> 4); }

SGPU_INLINE u32 Widen565(u32 p) {
  return 0xFF000000u | Widen5(p >> 11) << 16 | Widen6((p >> 5) & 63) << 8 | Widen5(p & 31);
}

template <int F>
SGPU_INLINE u32 Texel(const u8* data, u32 index) {
  if constexpr (F == SGPU_TEX_A8) {
    return (u32)data[index] << 24 | 0xFFFFFF;
  } else if constexpr (F == SGPU_TEX_8888) {
    u32 p;
    std::memcpy(&p, data + index * 4, 4);
    return p;
  } else {
    u16 p16;
    std::memcpy(&p16, data + index * 2, 2);
    u32 p = p16;
    if constexpr (F == SGPU_TEX_565) return Widen565(p);
    if constexpr (F == SGPU_TEX_1555 || F == SGPU_TEX_555) {
      u32 a = F == SGPU_TEX_555 || (p & 0x8000) ? 0xFF000000u : 0;
      return a | Widen5((p >> 10) & 31) << 16 | Widen5((p >> 5) & 31) << 8 | Widen5(p & 31);
    }
    if constexpr (F == SGPU_TEX_4444)
      return ((p >> 12) & 15) * 0x11u << 24 | ((p >> 8) & 15) * 0x11u << 16 |
             ((p >> 4) & 15) * 0x11u << 8 | (p & 15) * 0x11u;
    return 0;
  }
}

// Mix of two ARGB words, f in 0..255 parts of 256 towards c1.
SGPU_INLINE u32 Lerp(u32 c0, u32 c1, u32 f) {
  u32 g = 256 - f;
  u32 rb = ((c0 & 0xFF00FF) * g + (c1 & 0xFF00FF) * f) >> 8 & 0xFF00FF;
  u32 ag = (((c0 >> 8) & 0xFF00FF) * g + ((c1 >> 8) & 0xFF00FF) * f) >> 8 & 0xFF00FF;
  return rb | ag << 8;
}

// Lerp(Lerp(c00, c10, fx), Lerp(c01, c11, fx), fy) with the same
// per-channel products and shifts, on 16-bit lanes where there are any.
SGPU_INLINE u32 Bilerp(u32 c00, u32 c10, u32 c01, u32 c11, u32 fx, u32 fy) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i texels = _mm_setr_epi32((int)c00, (int)c10, (int)c01, (int)c11);
  const __m128i top = _mm_unpacklo_epi8(texels, zero), bottom = _mm_unpackhi_epi8(texels, zero);
  const __m128i weights = _mm_setr_epi16((short)(256 - fx), (short)(256 - fx), (short)(256 - fx),
                                         (short)(256 - fx), (short)fx, (short)fx, (short)fx, (short)fx);
  const __m128i a = _mm_mullo_epi16(top, weights), b = _mm_mullo_epi16(bottom, weights);
  const __m128i rowTop = _mm_srli_epi16(_mm_add_epi16(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2))), 8);
  const __m128i rowBottom = _mm_srli_epi16(_mm_add_epi16(b, _mm_shuffle_epi32(b, _MM_SHUFFLE(1, 0, 3, 2))), 8);
  const __m128i mixed = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(rowTop, _mm_set1_epi16((short)(256 - fy))),
                                                     _mm_mullo_epi16(rowBottom, _mm_set1_epi16((short)fy))),
                                       8);
  return (u32)_mm_cvtsi128_si32(_mm_packus_epi16(mixed, mixed));
#else
  return Lerp(Lerp(c00, c10, fx), Lerp(c01, c11, fx), fy);
#endif
}

SGPU_INLINE i32 Wrap(i32 i, i32 sizeLog2, bool clamp) {
  i32 size = 1 << sizeLog2;
  if (clamp) return i < 0 ? 0 : (i >= size ? size - 1 : i);
  return i & (size - 1);
}

// fs, ft: level texel coordinates with 8 fraction bits.
template <int F>
SGPU_INLINE u32 SampleLevel(const SgpuLevel& level, const SgpuTexture& tex, i32 fs, i32 ft,
                       bool bilinear) {
  const i32 wl = level.widthLog2, hl = level.heightLog2;
  if (!bilinear) {
    i32 x = Wrap(fs >> 8, wl, tex.clampS), y = Wrap(ft >> 8, hl, tex.clampT);
    return Texel<F>(level.data, (u32)(y << wl | x));
  }
  fs -= 128;
  ft -= 128;
  i32 x0 = fs >> 8, y0 = ft >> 8;
  i32 xa = Wrap(x0, wl, tex.clampS), xb = Wrap(x0 + 1, wl, tex.clampS);
  u32 ra = (u32)(Wrap(y0, hl, tex.clampT) << wl), rb = (u32)(Wrap(y0 + 1, hl, tex.clampT) << wl);
  const u32 c00 = Texel<F>(level.data, ra | xa), c10 = Texel<F>(level.data, ra | xb);
  const u32 c01 = Texel<F>(level.data, rb | xa), c11 = Texel<F>(level.data, rb | xb);
  return Bilerp(c00, c10, c01, c11, (u32)fs & 255, (u32)ft & 255);
}

// Ordered 4x4 offsets for dithered level selection, in 1/256 of a level.
constexpr u8 kLodDither[4][4] = {
    {8, 136, 40, 168}, {200, 72, 232, 104}, {56, 184, 24, 152}, {248, 120, 216, 88}};

// ---- the pixel pipeline -----------------------------------------------------------

struct Attr {
  f32 q, s, t, r, g, b, a;
  i64 z;  // depth-buffer value with 16 more fraction bits
};

struct Setup {
  const SgpuTarget* target;
  const SgpuState* state;
  Attr step;                  // per pixel in x
  f32 dSdy, dTdy, dQdy;       // for the level of detail
  bool useTexture, useIterated, perPixelLod, depthTest, depthWrite, alphaTest;
  u8 blendKind;               // 0 replace, 1 alpha, 2 add, 3 alpha-weighted add, 4 general
  i32 lodBias;                // 1/256 of a level
  u32 constant;
};

enum : u8 { kBlendReplace, kBlendAlphaMix, kBlendAdd, kBlendAlphaAdd, kBlendGeneral };

// kBlendAlphaAdd (source x source alpha + destination, the usual glow of
// particles) gives exactly what the general blend gives for those factors;
// its alpha is the source's, so it is taken where the alpha factors keep the
// source's alpha or where the target stores no alpha.
u8 BlendKind(const SgpuState& s, bool dst565) {
  if (s.srcColour == SGPU_BF_ONE && s.dstColour == SGPU_BF_ZERO && s.srcAlpha == SGPU_BF_ONE &&
      s.dstAlpha == SGPU_BF_ZERO)
    return kBlendReplace;
  const bool sourceAlpha = s.srcAlpha == SGPU_BF_ONE && s.dstAlpha == SGPU_BF_ZERO;
  if (sourceAlpha) {
    if (s.srcColour == SGPU_BF_SRC_ALPHA && s.dstColour == SGPU_BF_ONE_MINUS_SRC_ALPHA)
      return kBlendAlphaMix;
    if (s.srcColour == SGPU_BF_ONE && s.dstColour == SGPU_BF_ONE) return kBlendAdd;
  }
  if ((sourceAlpha || dst565) && s.srcColour == SGPU_BF_SRC_ALPHA && s.dstColour == SGPU_BF_ONE)
    return kBlendAlphaAdd;
  return kBlendGeneral;
}

SGPU_INLINE u32 Factor(u8 f, u32 sc, u32 sa, u32 dc, u32 da, bool alphaChannel) {
  switch (f) {
    case SGPU_BF_ZERO: return 0;
    case SGPU_BF_ONE: return 255;
    case SGPU_BF_SRC_COLOR: return sc;
    case SGPU_BF_ONE_MINUS_SRC_COLOR: return 255 - sc;
    case SGPU_BF_SRC_ALPHA: return sa;
    case SGPU_BF_ONE_MINUS_SRC_ALPHA: return 255 - sa;
    case SGPU_BF_DST_ALPHA: return da;
    case SGPU_BF_ONE_MINUS_DST_ALPHA: return 255 - da;
    case SGPU_BF_DST_COLOR: return dc;
    case SGPU_BF_ONE_MINUS_DST_COLOR: return 255 - dc;
    case SGPU_BF_SRC_ALPHA_SATURATE: return alphaChannel ? 255 : std::min(sa, 255 - da);
    default: return 0;
  }
}

u32 BlendGeneral(const SgpuState& st, u32 src, u32 dst) {
  u32 sa = src >> 24, da = dst >> 24, out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    u32 sc = (src >> shift) & 255, dc = (dst >> shift) & 255;
    bool alpha = shift == 24;
    u32 sf = Factor(alpha ? st.srcAlpha : st.srcColour, sc, sa, dc, da, alpha);
    u32 df = Factor(alpha ? st.dstAlpha : st.dstColour, sc, sa, dc, da, alpha);
    out |= std::min(255u, Mul8(sc, sf) + Mul8(dc, df)) << shift;
  }
  return out;
}

// Red, green and blue of c x its own alpha, each round(c x a / 255); alpha 0.
SGPU_INLINE u32 ByOwnAlpha(u32 c) {
  const u32 a = c >> 24;
  return Mul8(c & 255, a) | Mul8((c >> 8) & 255, a) << 8 | Mul8((c >> 16) & 255, a) << 16;
}

SGPU_INLINE u32 Blend(const Setup& su, u8 kind, u32 src, u32 dst) {
  switch (kind) {
    case kBlendReplace: return src;
    case kBlendAlphaMix: return (src & 0xFF000000u) | MixRGB(dst, src, Weight(src >> 24));
    case kBlendAdd: return (src & 0xFF000000u) | AddSatRGB(src, dst);
    case kBlendAlphaAdd: return (src & 0xFF000000u) | AddSatRGB(ByOwnAlpha(src), dst);
    default: return BlendGeneral(*su.state, src, dst);
  }
}

// Fog factor 0..255 at depth w, with q = 1/w.
SGPU_INLINE u32 FogTableFactor(const u8* table, f32 w, f32 q) {
  if (!(w >= 1.0f)) return table[0];
  u32 bits = std::bit_cast<u32>(w);
  i32 e = (i32)(bits >> 23) - 127;
  if (e >= 16) return table[kSgpuFogTableSize - 1];
  // Entry 4e + m stands for w = 2^(e+3) / (8 - m); invert for the fractional m.
  f32 m = 8.0f - q * std::bit_cast<f32>((u32)(e + 3 + 127) << 23);
  i32 fm = ClampToInt(m * 256.0f, 0, 1023);
  i32 index = 4 * e + (fm >> 8), frac = fm & 255;
  if (index >= kSgpuFogTableSize - 1) return table[kSgpuFogTableSize - 1];
  i32 f0 = table[index], f1 = table[index + 1];
  return (u32)(f0 + ((f1 - f0) * frac >> 8));
}

u32 FogLawFactor(const SgpuState& st, f32 w) {
  f32 f;
  switch (st.fogMode) {
    case SGPU_FOG_LINEAR:
      f = st.fogEnd != st.fogStart ? (w - st.fogStart) / (st.fogEnd - st.fogStart) : 1.0f;
      break;
    case SGPU_FOG_EXP: f = 1.0f - std::exp(-st.fogDensity * w); break;
    default: {
      f32 dw = st.fogDensity * w;
      f = 1.0f - std::exp(-dw * dw);
    }
  }
  return (u32)ClampToInt(f * 255.0f, 0, 255);
}

SGPU_INLINE u32 ApplyFog(const SgpuState& st, u32 c, u32 f) {
  const u32 w = Weight(f);
  switch (st.fogApply) {
    case SGPU_FOGAPPLY_MULT: return (c & 0xFF000000u) | ScaleRGB(c, 256 - w);
    case SGPU_FOGAPPLY_ADD: return (c & 0xFF000000u) | ScaleRGB(st.fogColour, w);
    default: return (c & 0xFF000000u) | MixRGB(c, st.fogColour, w);
  }
}

SGPU_INLINE u32 MulColour(u32 a, u32 b) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i av = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)a), zero);
  const __m128i bv = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)b), zero);
  const __m128i weight = _mm_add_epi16(bv, _mm_srli_epi16(bv, 7));
  const __m128i product = _mm_srli_epi16(_mm_mullo_epi16(av, weight), 8);
  return (u32)_mm_cvtsi128_si32(_mm_packus_epi16(product, product));
#else
  u32 out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= (((a >> shift) & 255) * Weight((b >> shift) & 255) >> 8) << shift;
  return out;
#endif
}

SGPU_INLINE u32 SourceValue(u8 source, u32 tex, u32 iter, u32 constant) {
  switch (source) {
    case SGPU_SRC_CONSTANT: return constant;
    case SGPU_SRC_ITERATED: return iter;
    case SGPU_SRC_TEXTURE: return tex;
    case SGPU_SRC_TEXTURE_X_CONSTANT: return MulColour(tex, constant);
    default: return MulColour(tex, iter);
  }
}

SGPU_INLINE u32 Combine(const SgpuState& st, u32 tex, u32 iter, u32 constant) {
  u32 colour = SourceValue(st.colourSource, tex, iter, constant);
  if (st.alphaSource == st.colourSource) return colour;
  return (colour & 0xFFFFFF) | (SourceValue(st.alphaSource, tex, iter, constant) & 0xFF000000u);
}

SGPU_INLINE u32 IteratedColour(const Attr& at, f32 w) {
  return (u32)ClampToInt(at.a * w, 0, 255) << 24 | (u32)ClampToInt(at.r * w, 0, 255) << 16 |
         (u32)ClampToInt(at.g * w, 0, 255) << 8 | (u32)ClampToInt(at.b * w, 0, 255);
}

inline i32 Log2Fixed8(f32 v) { return (i32)(std::bit_cast<u32>(v) >> 15) - (127 << 8); }

// floor(v) for |v| below 2^30, without a library call.
SGPU_INLINE i32 FloorToInt(f32 v) {
  constexpr f32 kLimit = (f32)(1 << 30);
  if (!(v > -kLimit)) return -(1 << 30);
  if (v > kLimit) return 1 << 30;
  const i32 t = (i32)v;
  return t - (v < (f32)t);
}

// Filter: 0 point, 1 bilinear, 2 chosen per pixel (min and mag differ).
template <int F, int Filter>
SGPU_INLINE u32 SampleTexture(const Setup& su, const Attr& at, f32 w, i32 x, i32 y) {
  const SgpuTexture& tex = su.state->texture;
  const f32 s = at.s * w, t = at.t * w;
  i32 level = 0;
  bool bilinear = Filter == 2 ? tex.magBilinear : Filter == 1;
  if (su.perPixelLod) {
    const f32 dsx = (su.step.s - s * su.step.q) * w, dtx = (su.step.t - t * su.step.q) * w;
    const f32 dsy = (su.dSdy - s * su.dQdy) * w, dty = (su.dTdy - t * su.dQdy) * w;
    const f32 rho2 = std::max(dsx * dsx + dtx * dtx, dsy * dsy + dty * dty);
    const i32 lod = (Log2Fixed8(rho2) >> 1) + su.lodBias;
    if (lod > 0) {
      if constexpr (Filter == 2) bilinear = tex.minBilinear;
      if (tex.mipMode == SGPU_MIP_NEAREST) level = (lod + 128) >> 8;
      else if (tex.mipMode == SGPU_MIP_NEAREST_DITHER) level = (lod + kLodDither[y & 3][x & 3]) >> 8;
      level = std::min(level, tex.levelCount - 1);
    }
  }
  const i32 fs = FloorToInt(s * 256.0f) >> level;
  const i32 ft = FloorToInt(t * 256.0f) >> level;
  return SampleLevel<F>(tex.levels[level], tex, fs, ft, bilinear);
}

SGPU_INLINE u32 ReadDst(const void* row, i32 x, bool is565) {
  if (is565) return Widen565(static_cast<const u16*>(row)[x]);
  return static_cast<const u32*>(row)[x];
}

SGPU_INLINE void WriteDst(void* row, i32 x, u32 c, bool is565) {
  if (is565)
    static_cast<u16*>(row)[x] = (u16)((c >> 8 & 0xF800) | (c >> 5 & 0x07E0) | (c >> 3 & 0x001F));
  else
    static_cast<u32*>(row)[x] = c;
}

constexpr int kBlendAny = 5;  // blend kind read per span
enum : int { kFogNone, kFogTable, kFogLaw, kFogAny };

// One run of pixels on row y from x0. F is the texture format (-1
// untextured). The common states are template arguments so their span loops
// carry no tests for them; the *Any variants read the state instead.
template <int F, bool Dst565, int Filter, int BlendK, int FogK>
void ShadeSpan(const Setup& su, i32 y, i32 x0, i32 count, Attr at) {
  const SgpuTarget& tg = *su.target;
  const SgpuState& st = *su.state;
  void* row = Dst565 ? (void*)(static_cast<u16*>(tg.colour) + (i64)y * tg.colourStride)
                     : (void*)(static_cast<u32*>(tg.colour) + (i64)y * tg.colourStride);
  u32* zrow = tg.depth ? tg.depth + (i64)y * tg.depthStride : nullptr;
  const bool depthTest = su.depthTest && zrow;
  const bool depthWrite = depthTest && su.depthWrite;
  const u8 blend = BlendK == kBlendAny ? su.blendKind : (u8)BlendK;
  const int fog = FogK == kFogAny ? (st.fogMode == SGPU_FOG_OFF     ? kFogNone
                                     : st.fogMode == SGPU_FOG_TABLE ? kFogTable
                                                                    : kFogLaw)
                                  : FogK;
  u64 written = 0;
  for (i32 i = 0; i < count; ++i) {
    const i32 x = x0 + i;
    const u32 z = Saturate32(at.z >> 16);
    if (!depthTest || Compare(st.depthFunc, z, zrow[x])) {
      const f32 w = at.q > 1e-12f ? 1.0f / at.q : 1e12f;
      u32 tex = 0xFFFFFFFFu;
      if constexpr (F >= 0) tex = SampleTexture<F, Filter>(su, at, w, x, y);
      const u32 iter = su.useIterated ? IteratedColour(at, w) : 0;
      u32 c = Combine(st, tex, iter, su.constant);
      if (!su.alphaTest || Compare(st.alphaFunc, c >> 24, st.alphaRef)) {
        if (fog == kFogTable) c = ApplyFog(st, c, FogTableFactor(st.fogTable, w, at.q));
        else if (fog == kFogLaw) c = ApplyFog(st, c, FogLawFactor(st, w));
        if (st.colourWrite) {
          if (blend != kBlendReplace) c = Blend(su, blend, c, ReadDst(row, x, Dst565));
          WriteDst(row, x, c, Dst565);
        }
        if (depthWrite) zrow[x] = z;
        ++written;
      }
    }
    at.q += su.step.q;
    at.s += su.step.s;
    at.t += su.step.t;
    if (su.useIterated) {
      at.r += su.step.r;
      at.g += su.step.g;
      at.b += su.step.b;
      at.a += su.step.a;
    }
    at.z += su.step.z;
  }
  tCounters->pixelsShaded += (u64)count;
  tCounters->pixelsWritten += written;
}

// ---- four or eight pixels at a time -------------------------------------------
//
// The float work of a pixel (the divide, texture coordinates, level of
// detail, colour and the fog index) runs on four or eight lanes with exactly
// the scalar operations, so wide and scalar spans draw the same bits.

using F4 = f32 __attribute__((vector_size(16)));
using I4 = i32 __attribute__((vector_size(16)));
using F8 = f32 __attribute__((vector_size(32)));
using I8 = i32 __attribute__((vector_size(32)));

template <int N>
struct LaneTypes;
template <>
struct LaneTypes<4> {
  using F = F4;
  using I = I4;
};
template <>
struct LaneTypes<8> {
  using F = F8;
  using I = I8;
};

// v on every lane (element by element, so -0 stays -0).
template <class V, class E>
SGPU_INLINE V Splat(E v) {
  V out;
  for (size_t k = 0; k < sizeof(V) / sizeof(E); ++k) out[k] = v;
  return out;
}

// (i32)std::min(hi, std::max(lo, v)) on each lane.
template <class F, class I>
SGPU_INLINE I ClampToIntV(F v, f32 lo, f32 hi) {
  const F l = Splat<F>(lo), h = Splat<F>(hi);
  const F m = l < v ? v : l;
  return __builtin_convertvector(m < h ? m : h, I);
}

// FloorToInt on each lane.
template <class F, class I>
SGPU_INLINE I FloorToIntV(F v) {
  constexpr f32 kLimit = (f32)(1 << 30);
  F c = v > Splat<F>(-kLimit) ? v : Splat<F>(-kLimit);
  c = c > Splat<F>(kLimit) ? Splat<F>(kLimit) : c;
  const I t = __builtin_convertvector(c, I);
  return t + (I)(c < __builtin_convertvector(t, F));
}

template <int N>
struct Lanes {
  alignas(4 * N) f32 w[N];
  alignas(4 * N) i32 fs[N], ft[N], level[N];
  alignas(4 * N) i32 iter[N];
  alignas(4 * N) i32 fogIndex[N], fogFrac[N];  // index -1: entry 0, 63 or more: the last
};

template <bool Textured, int FogK, int N>
SGPU_INLINE void PrepareLanes(const Setup& su, const typename LaneTypes<N>::F (&v)[7], i32 x, i32 y,
                              Lanes<N>* out) {
  using F = typename LaneTypes<N>::F;
  using I = typename LaneTypes<N>::I;
  const F q = v[0], sq = v[1], tq = v[2];
  const F w = q > Splat<F>(1e-12f) ? Splat<F>(1.0f) / q : Splat<F>(1e12f);
  std::memcpy(out->w, &w, sizeof w);
  if constexpr (Textured) {
    const F s = sq * w, t = tq * w;
    I level = Splat<I>(0);
    if (su.perPixelLod) {
      const SgpuTexture& tex = su.state->texture;
      const F dsx = (Splat<F>(su.step.s) - s * Splat<F>(su.step.q)) * w;
      const F dtx = (Splat<F>(su.step.t) - t * Splat<F>(su.step.q)) * w;
      const F dsy = (Splat<F>(su.dSdy) - s * Splat<F>(su.dQdy)) * w;
      const F dty = (Splat<F>(su.dTdy) - t * Splat<F>(su.dQdy)) * w;
      const F ax = dsx * dsx + dtx * dtx, ay = dsy * dsy + dty * dty;
      const F rho2 = ax < ay ? ay : ax;
      const I log2 = (((I)rho2 >> 15) & Splat<I>(0x1FFFF)) - Splat<I>(127 << 8);
      const I lod = (log2 >> 1) + Splat<I>(su.lodBias);
      if (tex.mipMode != SGPU_MIP_NONE) {
        I add = Splat<I>(128);
        if (tex.mipMode == SGPU_MIP_NEAREST_DITHER)
          for (int k = 0; k < N; ++k) add[k] = kLodDither[y & 3][(x + k) & 3];
        level = (lod + add) >> 8;
        const I top = Splat<I>(tex.levelCount - 1);
        level = level < top ? level : top;
        level = lod > Splat<I>(0) ? level : Splat<I>(0);
      }
    }
    const I fs = FloorToIntV<F, I>(s * Splat<F>(256.0f)), ft = FloorToIntV<F, I>(t * Splat<F>(256.0f));
    std::memcpy(out->fs, &fs, sizeof fs);
    std::memcpy(out->ft, &ft, sizeof ft);
    std::memcpy(out->level, &level, sizeof level);
  }
  if (su.useIterated) {
    const F r = v[3], g = v[4], b = v[5], a = v[6];
    const I c = ClampToIntV<F, I>(a * w, 0, 255) << 24 | ClampToIntV<F, I>(r * w, 0, 255) << 16 |
                ClampToIntV<F, I>(g * w, 0, 255) << 8 | ClampToIntV<F, I>(b * w, 0, 255);
    std::memcpy(out->iter, &c, sizeof c);
  } else {
    std::memset(out->iter, 0, sizeof out->iter);
  }
  if constexpr (FogK == kFogTable) {
    const I bits = (I)w;
    const I e = ((bits >> 23) & Splat<I>(0x1FF)) - Splat<I>(127);
    const F scale = (F)((e + Splat<I>(3 + 127)) << 23);
    const I fm = ClampToIntV<F, I>((Splat<F>(8.0f) - q * scale) * Splat<F>(256.0f), 0, 1023);
    I index = Splat<I>(4) * e + (fm >> 8);
    index = e >= Splat<I>(16) ? Splat<I>(kSgpuFogTableSize - 1) : index;
    index = w >= Splat<F>(1.0f) ? index : Splat<I>(-1);
    const I frac = fm & Splat<I>(255);
    std::memcpy(out->fogIndex, &index, sizeof index);
    std::memcpy(out->fogFrac, &frac, sizeof frac);
  }
}

// FogLawFactor of each lane's w: the linear law on the lanes, the others (a
// library exp each) pixel by pixel.
template <int N>
SGPU_INLINE void FogLawLanes(const SgpuState& st, const Lanes<N>& L, i32 (&out)[N]) {
  using F = typename LaneTypes<N>::F;
  using I = typename LaneTypes<N>::I;
  if (st.fogMode != SGPU_FOG_LINEAR) {
    for (int k = 0; k < N; ++k) out[k] = (i32)FogLawFactor(st, L.w[k]);
    return;
  }
  F w;
  std::memcpy(&w, L.w, sizeof w);
  const F f = st.fogEnd != st.fogStart ? (w - Splat<F>(st.fogStart)) / Splat<F>(st.fogEnd - st.fogStart)
                                       : Splat<F>(1.0f);
  const I factor = ClampToIntV<F, I>(f * Splat<F>(255.0f), 0, 255);
  std::memcpy(out, &factor, sizeof factor);
}

#if defined(__SSE2__)
// ---- the integer part, four pixels at a time -------------------------------------
//
// Four ARGB words in one register; channel products on 16-bit lanes, two
// pixels to a register, with the scalar helpers' products and shifts (no sum
// exceeds 255 x 256), so these draw the bits ShadeSpan draws.

SGPU_INLINE __m128i Load4(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
SGPU_INLINE __m128i Lo16(__m128i c) { return _mm_unpacklo_epi8(c, _mm_setzero_si128()); }
SGPU_INLINE __m128i Hi16(__m128i c) { return _mm_unpackhi_epi8(c, _mm_setzero_si128()); }
SGPU_INLINE __m128i Weight4(__m128i f) { return _mm_add_epi32(f, _mm_srli_epi32(f, 7)); }
SGPU_INLINE __m128i Alpha4(__m128i c) { return _mm_srli_epi32(c, 24); }
// The colour channels of rgb with the alpha of a.
SGPU_INLINE __m128i WithAlphaOf(__m128i rgb, __m128i a) {
  const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
  return _mm_or_si128(_mm_andnot_si128(alpha, rgb), _mm_and_si128(alpha, a));
}

// (a x (256 - w) + b x w) >> 8 on each channel, w in 0..256 for each pixel,
// computed as (a x 256 + (b - a) x w) >> 8: the sum fits 16 bits, so the
// wrapping 16-bit products and adds give it exactly.
SGPU_INLINE __m128i Mix4(__m128i a, __m128i b, __m128i w) {
  const __m128i w16 = _mm_packs_epi32(w, w);
  const __m128i pairs = _mm_unpacklo_epi16(w16, w16);
  const __m128i wLo = _mm_unpacklo_epi32(pairs, pairs), wHi = _mm_unpackhi_epi32(pairs, pairs);
  auto half = [](__m128i a16, __m128i b16, __m128i w) {
    const __m128i sum = _mm_add_epi16(_mm_slli_epi16(a16, 8), _mm_mullo_epi16(_mm_sub_epi16(b16, a16), w));
    return _mm_srli_epi16(sum, 8);
  };
  return _mm_packus_epi16(half(Lo16(a), Lo16(b), wLo), half(Hi16(a), Hi16(b), wHi));
}

// MulColour on each pixel.
SGPU_INLINE __m128i MulColour4(__m128i a, __m128i b) {
  auto half = [](__m128i a16, __m128i b16) {
    return _mm_srli_epi16(_mm_mullo_epi16(a16, _mm_add_epi16(b16, _mm_srli_epi16(b16, 7))), 8);
  };
  return _mm_packus_epi16(half(Lo16(a), Lo16(b)), half(Hi16(a), Hi16(b)));
}

// A compare code over lane results as a 4-bit mask.
SGPU_INLINE u32 CompareBits(u8 func, __m128i lt, __m128i eq, __m128i gt) {
  __m128i m = _mm_setzero_si128();
  if (func & 1) m = _mm_or_si128(m, lt);
  if (func & 2) m = _mm_or_si128(m, eq);
  if (func & 4) m = _mm_or_si128(m, gt);
  return (u32)_mm_movemask_ps(_mm_castsi128_ps(m));
}

// Signed lanes (alpha 0..255 against its reference).
SGPU_INLINE u32 CompareBitsSigned(u8 func, __m128i a, __m128i b) {
  return CompareBits(func, _mm_cmplt_epi32(a, b), _mm_cmpeq_epi32(a, b), _mm_cmpgt_epi32(a, b));
}

// Unsigned lanes (depth values).
SGPU_INLINE u32 CompareBitsUnsigned(u8 func, __m128i a, __m128i b) {
  const __m128i bias = _mm_set1_epi32((int)0x80000000u);
  return CompareBitsSigned(func, _mm_xor_si128(a, bias), _mm_xor_si128(b, bias));
}

SGPU_INLINE __m128i SourceValue4(u8 source, __m128i tex, __m128i iter, __m128i constant) {
  switch (source) {
    case SGPU_SRC_CONSTANT: return constant;
    case SGPU_SRC_ITERATED: return iter;
    case SGPU_SRC_TEXTURE: return tex;
    case SGPU_SRC_TEXTURE_X_CONSTANT: return MulColour4(tex, constant);
    default: return MulColour4(tex, iter);
  }
}

SGPU_INLINE __m128i Combine4(const SgpuState& st, __m128i tex, __m128i iter, __m128i constant) {
  const __m128i colour = SourceValue4(st.colourSource, tex, iter, constant);
  if (st.alphaSource == st.colourSource) return colour;
  return WithAlphaOf(colour, SourceValue4(st.alphaSource, tex, iter, constant));
}

// ApplyFog on each pixel; w holds Weight(f).
SGPU_INLINE __m128i ApplyFog4(SgpuFogApply apply, __m128i c, __m128i fogColour, __m128i w) {
  const __m128i zero = _mm_setzero_si128();
  switch (apply) {
    case SGPU_FOGAPPLY_MULT: return WithAlphaOf(Mix4(c, zero, w), c);
    case SGPU_FOGAPPLY_ADD: return WithAlphaOf(Mix4(zero, fogColour, w), c);
    default: return WithAlphaOf(Mix4(c, fogColour, w), c);
  }
}

// ByOwnAlpha on each pixel: round(c x a / 255) as (t + (t >> 8)) >> 8 with
// t = c x a + 128, which fits 16 bits.
SGPU_INLINE __m128i ByOwnAlpha4(__m128i c) {
  const __m128i a = Alpha4(c), a16 = _mm_packs_epi32(a, a);
  const __m128i pairs = _mm_unpacklo_epi16(a16, a16);
  const __m128i aLo = _mm_unpacklo_epi32(pairs, pairs), aHi = _mm_unpackhi_epi32(pairs, pairs);
  auto half = [](__m128i c16, __m128i a) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(c16, a), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  return _mm_packus_epi16(half(Lo16(c), aLo), half(Hi16(c), aHi));
}

template <int BlendK>
SGPU_INLINE __m128i Blend4(const SgpuState& st, __m128i src, __m128i dst) {
  if constexpr (BlendK == kBlendReplace) return src;
  if constexpr (BlendK == kBlendAlphaMix) return WithAlphaOf(Mix4(dst, src, Weight4(Alpha4(src))), src);
  if constexpr (BlendK == kBlendAdd) return WithAlphaOf(_mm_adds_epu8(src, dst), src);
  if constexpr (BlendK == kBlendAlphaAdd) return WithAlphaOf(_mm_adds_epu8(ByOwnAlpha4(src), dst), src);
  alignas(16) u32 s[4], d[4];
  _mm_store_si128((__m128i*)s, src);
  _mm_store_si128((__m128i*)d, dst);
  for (int k = 0; k < 4; ++k) s[k] = BlendGeneral(st, s[k], d[k]);
  return Load4(s);
}

// n (1..4) pixels of a row from x as ARGB lanes; missing lanes read 0.
template <bool Dst565>
SGPU_INLINE __m128i ReadDst4(const void* row, i32 x, i32 n) {
  __m128i p;
  if constexpr (Dst565) {
    const u16* src = static_cast<const u16*>(row) + x;
    if (n == 4) {
      p = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)), _mm_setzero_si128());
    } else {
      alignas(16) u32 v[4] = {};
      for (i32 k = 0; k < n; ++k) v[k] = src[k];
      p = Load4(v);
    }
    const __m128i r = _mm_srli_epi32(p, 11), g = _mm_and_si128(_mm_srli_epi32(p, 5), _mm_set1_epi32(63));
    const __m128i b = _mm_and_si128(p, _mm_set1_epi32(31));
    const __m128i r8 = _mm_or_si128(_mm_slli_epi32(r, 3), _mm_srli_epi32(r, 2));
    const __m128i g8 = _mm_or_si128(_mm_slli_epi32(g, 2), _mm_srli_epi32(g, 4));
    const __m128i b8 = _mm_or_si128(_mm_slli_epi32(b, 3), _mm_srli_epi32(b, 2));
    return _mm_or_si128(_mm_or_si128(_mm_set1_epi32((int)0xFF000000u), _mm_slli_epi32(r8, 16)),
                        _mm_or_si128(_mm_slli_epi32(g8, 8), b8));
  } else {
    const u32* src = static_cast<const u32*>(row) + x;
    if (n == 4) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    alignas(16) u32 v[4] = {};
    for (i32 k = 0; k < n; ++k) v[k] = src[k];
    return Load4(v);
  }
}

// Stores the lanes set in mask; all four at once when all are set.
SGPU_INLINE void StoreLanes32(u32* dst, __m128i v, u32 mask) {
  if (mask == 15) return _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
  alignas(16) u32 lanes[4];
  _mm_store_si128((__m128i*)lanes, v);
  for (; mask; mask &= mask - 1) dst[std::countr_zero(mask)] = lanes[std::countr_zero(mask)];
}

template <bool Dst565>
SGPU_INLINE void WriteDst4(void* row, i32 x, __m128i c, u32 mask) {
  if constexpr (Dst565) {
    const __m128i p = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 8), _mm_set1_epi32(0xF800)),
                     _mm_and_si128(_mm_srli_epi32(c, 5), _mm_set1_epi32(0x07E0))),
        _mm_and_si128(_mm_srli_epi32(c, 3), _mm_set1_epi32(0x001F)));
    // Sign-extend so the signed pack keeps every 16-bit value.
    const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(p, 16), 16), p);
    u16* dst = static_cast<u16*>(row) + x;
    if (mask == 15) return _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), packed);
    alignas(16) u16 lanes[8];
    _mm_store_si128((__m128i*)lanes, packed);
    for (; mask; mask &= mask - 1) dst[std::countr_zero(mask)] = lanes[std::countr_zero(mask)];
  } else {
    StoreLanes32(static_cast<u32*>(row) + x, c, mask);
  }
}

// Table fog factors of four pixels from their lanes: index -1 reads entry 0
// and 63 or more the last, alone; the others mix with the next entry by the
// fraction (FogTableFactor's results).
SGPU_INLINE __m128i FogTable4(const u8* table, const Lanes<4>& L) {
  const __m128i index = Load4(L.fogIndex), last = _mm_set1_epi32(kSgpuFogTableSize - 1);
  const __m128i outside = _mm_or_si128(_mm_cmplt_epi32(index, _mm_setzero_si128()),
                                       _mm_cmpgt_epi32(index, _mm_sub_epi32(last, _mm_set1_epi32(1))));
  const __m128i first = _mm_andnot_si128(_mm_srai_epi32(index, 31), index);  // negative: entry 0
  const __m128i over = _mm_cmpgt_epi32(first, last);
  alignas(16) i32 at[4];
  _mm_store_si128((__m128i*)at, _mm_or_si128(_mm_andnot_si128(over, first), _mm_and_si128(over, last)));
  auto entry = [table](i32 i) { return (int)table[i]; };
  const __m128i f0 = _mm_setr_epi32(entry(at[0]), entry(at[1]), entry(at[2]), entry(at[3]));
  const __m128i f1 = _mm_setr_epi32(entry(std::min(at[0] + 1, kSgpuFogTableSize - 1)),
                                    entry(std::min(at[1] + 1, kSgpuFogTableSize - 1)),
                                    entry(std::min(at[2] + 1, kSgpuFogTableSize - 1)),
                                    entry(std::min(at[3] + 1, kSgpuFogTableSize - 1)));
  const __m128i frac = _mm_andnot_si128(outside, Load4(L.fogFrac));
  // (f1 - f0) x frac on the low 16 bits of each lane; frac's high half is 0.
  return _mm_add_epi32(f0, _mm_srai_epi32(_mm_madd_epi16(_mm_sub_epi32(f1, f0), frac), 8));
}

struct Corners {
  u32 c00, c10, c01, c11;
  i32 fx, fy;
};

// The texels under pixel k, as SampleLevel reads them. Every lane's
// coordinates wrap or clamp inside its level, so any lane may be read.
template <int F, int Filter, int N>
SGPU_INLINE Corners FetchCorners(const SgpuTexture& tex, const Lanes<N>& L, int k) {
  const i32 level = L.level[k];
  const SgpuLevel& lv = tex.levels[level];
  const i32 wl = lv.widthLog2, hl = lv.heightLog2;
  i32 fs = L.fs[k] >> level, ft = L.ft[k] >> level;
  if constexpr (Filter == 0) {
    const i32 x = Wrap(fs >> 8, wl, tex.clampS), y = Wrap(ft >> 8, hl, tex.clampT);
    return {Texel<F>(lv.data, (u32)(y << wl | x)), 0, 0, 0, 0, 0};
  }
  fs -= 128;
  ft -= 128;
  const i32 x0 = fs >> 8, y0 = ft >> 8;
  const u32 xa = (u32)Wrap(x0, wl, tex.clampS), xb = (u32)Wrap(x0 + 1, wl, tex.clampS);
  const u32 ra = (u32)(Wrap(y0, hl, tex.clampT) << wl), rb = (u32)(Wrap(y0 + 1, hl, tex.clampT) << wl);
  return {Texel<F>(lv.data, ra | xa), Texel<F>(lv.data, ra | xb), Texel<F>(lv.data, rb | xa),
          Texel<F>(lv.data, rb | xb), fs & 255, ft & 255};
}

// Wrap or clamp of texel indices to 0..2^sizeLog2 - 1, as Wrap.
SGPU_INLINE __m128i Wrap4(__m128i i, i32 sizeLog2, bool clamp) {
  const __m128i top = _mm_set1_epi32((1 << sizeLog2) - 1);
  if (!clamp) return _mm_and_si128(i, top);
  i = _mm_andnot_si128(_mm_srai_epi32(i, 31), i);
  const __m128i over = _mm_cmpgt_epi32(i, top);
  return _mm_or_si128(_mm_andnot_si128(over, i), _mm_and_si128(over, top));
}

// Lanes 0 and 2 of a and of b, and lanes 1 and 3: the left and the right
// texels of two pixels' horizontal pairs each.
SGPU_INLINE __m128i EvenLanes(__m128i a, __m128i b) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
SGPU_INLINE __m128i OddLanes(__m128i a, __m128i b) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

// Bilinear 8888 texels of four pixels on one level: coordinates on lanes,
// and each texel pair of a row read as one 64-bit word where the right
// texel follows the left in memory (no wrap or clamp between them).
SGPU_INLINE bool BilinearQuad8888(const SgpuTexture& tex, const Lanes<4>& L, __m128i* out) {
  const __m128i level = Load4(L.level);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(level, _mm_shuffle_epi32(level, 0))) != 0xFFFF) return false;
  const __m128i shift = _mm_cvtsi32_si128(L.level[0]);
  const SgpuLevel& lv = tex.levels[L.level[0]];
  const i32 wl = lv.widthLog2, hl = lv.heightLog2;
  const __m128i k128 = _mm_set1_epi32(128), k255 = _mm_set1_epi32(255), one = _mm_set1_epi32(1);
  const __m128i fs = _mm_sub_epi32(_mm_sra_epi32(Load4(L.fs), shift), k128);
  const __m128i ft = _mm_sub_epi32(_mm_sra_epi32(Load4(L.ft), shift), k128);
  const __m128i x0 = _mm_srai_epi32(fs, 8), y0 = _mm_srai_epi32(ft, 8);
  const __m128i xa = Wrap4(x0, wl, tex.clampS), xb = Wrap4(_mm_add_epi32(x0, one), wl, tex.clampS);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(xb, _mm_add_epi32(xa, one))) != 0xFFFF) return false;
  const __m128i wlShift = _mm_cvtsi32_si128(wl);
  alignas(16) u32 top[4], bottom[4];
  _mm_store_si128((__m128i*)top, _mm_or_si128(_mm_sll_epi32(Wrap4(y0, hl, tex.clampT), wlShift), xa));
  _mm_store_si128((__m128i*)bottom,
                  _mm_or_si128(_mm_sll_epi32(Wrap4(_mm_add_epi32(y0, one), hl, tex.clampT), wlShift), xa));
  const u8* data = lv.data;
  auto pair = [data](u32 index) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + index * 4)); };
  const __m128i top01 = _mm_unpacklo_epi64(pair(top[0]), pair(top[1]));
  const __m128i top23 = _mm_unpacklo_epi64(pair(top[2]), pair(top[3]));
  const __m128i bottom01 = _mm_unpacklo_epi64(pair(bottom[0]), pair(bottom[1]));
  const __m128i bottom23 = _mm_unpacklo_epi64(pair(bottom[2]), pair(bottom[3]));
  const __m128i wx = _mm_and_si128(fs, k255), wy = _mm_and_si128(ft, k255);
  *out = Mix4(Mix4(EvenLanes(top01, top23), OddLanes(top01, top23), wx),
              Mix4(EvenLanes(bottom01, bottom23), OddLanes(bottom01, bottom23), wx), wy);
  return true;
}

// The four pixels' texels, filtered as SampleLevel.
template <int F, int Filter>
SGPU_INLINE __m128i SampleQuad(const SgpuTexture& tex, const Lanes<4>& L) {
  if constexpr (F == SGPU_TEX_8888 && Filter == 1) {
    __m128i texels;
    if (BilinearQuad8888(tex, L, &texels)) return texels;
  }
  const Corners p[4] = {FetchCorners<F, Filter>(tex, L, 0), FetchCorners<F, Filter>(tex, L, 1),
                        FetchCorners<F, Filter>(tex, L, 2), FetchCorners<F, Filter>(tex, L, 3)};
  auto gather = [&p](u32 Corners::*m) {
    return _mm_setr_epi32((int)(p[0].*m), (int)(p[1].*m), (int)(p[2].*m), (int)(p[3].*m));
  };
  if constexpr (Filter == 0) return gather(&Corners::c00);
  const __m128i wx = _mm_setr_epi32(p[0].fx, p[1].fx, p[2].fx, p[3].fx);
  const __m128i wy = _mm_setr_epi32(p[0].fy, p[1].fy, p[2].fy, p[3].fy);
  return Mix4(Mix4(gather(&Corners::c00), gather(&Corners::c10), wx),
              Mix4(gather(&Corners::c01), gather(&Corners::c11), wx), wy);
}

// Four pixels at a time for the specialised states: F is 8888 or untextured,
// Filter 0 or 1 (min and mag agree), BlendK and FogK fixed. The float lanes
// step exactly as ShadeSpan's, so the two draw the same bits.
template <int F, bool Dst565, int Filter, int BlendK, int FogK>
SGPU_INLINE void ShadeSpanWideBody(const Setup& su, i32 y, i32 x0, i32 count, Attr at) {
  const SgpuTarget& tg = *su.target;
  const SgpuState& st = *su.state;
  void* row = Dst565 ? (void*)(static_cast<u16*>(tg.colour) + (i64)y * tg.colourStride)
                     : (void*)(static_cast<u32*>(tg.colour) + (i64)y * tg.colourStride);
  u32* zrow = tg.depth ? tg.depth + (i64)y * tg.depthStride : nullptr;
  const bool depthTest = su.depthTest && zrow;
  const bool depthWrite = depthTest && su.depthWrite;
  const __m128i constant = _mm_set1_epi32((int)su.constant);
  const __m128i fogColour = _mm_set1_epi32((int)st.fogColour);
  const __m128i alphaRef = _mm_set1_epi32(st.alphaRef);
  // The seven float values of a pixel on the lanes of two registers, each
  // stepped by the same single adds as the scalar span, then turned into
  // four pixels per value.
  __m128 valuesA = _mm_setr_ps(at.q, at.s, at.t, at.r), valuesB = _mm_setr_ps(at.g, at.b, at.a, 0);
  const __m128 stepA = _mm_setr_ps(su.step.q, su.step.s, su.step.t, su.useIterated ? su.step.r : 0);
  const __m128 stepB = su.useIterated ? _mm_setr_ps(su.step.g, su.step.b, su.step.a, 0) : _mm_setzero_ps();
  u64 written = 0;
  for (i32 i = 0; i < count; i += 4) {
    const i32 x = x0 + i, n = std::min(4, count - i);
    __m128 a[4], b[4];
    for (int k = 0; k < 4; ++k) {
      a[k] = valuesA, b[k] = valuesB;
      valuesA = _mm_add_ps(valuesA, stepA);
      valuesB = _mm_add_ps(valuesB, stepB);
    }
    _MM_TRANSPOSE4_PS(a[0], a[1], a[2], a[3]);
    _MM_TRANSPOSE4_PS(b[0], b[1], b[2], b[3]);
    const __m128i zv = _mm_setr_epi32((int)Saturate32(at.z >> 16), (int)Saturate32((at.z + su.step.z) >> 16),
                                      (int)Saturate32((at.z + 2 * su.step.z) >> 16),
                                      (int)Saturate32((at.z + 3 * su.step.z) >> 16));
    at.z += 4 * su.step.z;
    u32 passing = (1u << n) - 1;  // bit k: pixel k still drawn
    if (depthTest) {
      __m128i stored;
      if (n == 4) {
        stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zrow + x));
      } else {
        alignas(16) u32 v[4] = {};
        for (i32 k = 0; k < n; ++k) v[k] = zrow[x + k];
        stored = Load4(v);
      }
      passing &= CompareBitsUnsigned(st.depthFunc, zv, stored);
    }
    if (!passing) continue;
    const F4 v[7] = {(F4)a[0], (F4)a[1], (F4)a[2], (F4)a[3], (F4)b[0], (F4)b[1], (F4)b[2]};
    Lanes<4> L;
    PrepareLanes<(F >= 0), FogK, 4>(su, v, x, y, &L);
    __m128i c = _mm_set1_epi32(-1);
    if constexpr (F >= 0) c = SampleQuad<F, Filter>(st.texture, L);
    c = Combine4(st, c, Load4(L.iter), constant);
    if (su.alphaTest) passing &= CompareBitsSigned(st.alphaFunc, Alpha4(c), alphaRef);
    if (!passing) continue;
    if (st.colourWrite) {
      if constexpr (FogK != kFogNone) {
        __m128i fog;
        if constexpr (FogK == kFogTable) {
          fog = FogTable4(st.fogTable, L);
        } else {
          alignas(16) i32 law[4];
          FogLawLanes(st, L, law);
          fog = Load4(law);
        }
        c = ApplyFog4(st.fogApply, c, fogColour, Weight4(fog));
      }
      if constexpr (BlendK != kBlendReplace) c = Blend4<BlendK>(st, c, ReadDst4<Dst565>(row, x, n));
      WriteDst4<Dst565>(row, x, c, passing);
    }
    if (depthWrite) StoreLanes32(zrow + x, zv, passing);
    written += (u64)std::popcount(passing);
  }
  tCounters->pixelsShaded += (u64)count;
  tCounters->pixelsWritten += written;
}

template <int F, bool Dst565, int Filter, int BlendK, int FogK>
void ShadeSpanWide(const Setup& su, i32 y, i32 x0, i32 count, Attr at) {
  ShadeSpanWideBody<F, Dst565, Filter, BlendK, FogK>(su, y, x0, count, at);
}

#if defined(__x86_64__) || defined(__i386__)
// ---- eight pixels at a time, on AVX2 machines ------------------------------------
//
// The four-lane span's steps on 256-bit registers: each 128-bit half holds
// four of the pixels and meets exactly the four-lane operations (the byte
// unpacks, packs and shuffles work within halves), and the float lanes are
// built without FMA, so the bits match. Chosen at run time.

#define SGPU_AVX2 inline __attribute__((always_inline, target("avx2")))

SGPU_AVX2 __m256i Load8(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
SGPU_AVX2 __m256i Set8(i32 v) { return _mm256_set1_epi32(v); }
SGPU_AVX2 __m256i Lo16(__m256i c) { return _mm256_unpacklo_epi8(c, _mm256_setzero_si256()); }
SGPU_AVX2 __m256i Hi16(__m256i c) { return _mm256_unpackhi_epi8(c, _mm256_setzero_si256()); }
SGPU_AVX2 __m256i Weight8(__m256i f) { return _mm256_add_epi32(f, _mm256_srli_epi32(f, 7)); }
SGPU_AVX2 __m256i Alpha8(__m256i c) { return _mm256_srli_epi32(c, 24); }
SGPU_AVX2 __m256i WithAlphaOf(__m256i rgb, __m256i a) {
  const __m256i alpha = Set8((i32)0xFF000000u);
  return _mm256_or_si256(_mm256_andnot_si256(alpha, rgb), _mm256_and_si256(alpha, a));
}
// a, b: left and right, the two sources of one 128-bit half each.
SGPU_AVX2 __m256i Halves(__m128i a, __m128i b) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// (a x 256 + (b - a) x w) >> 8 on 16-bit lanes.
SGPU_AVX2 __m256i MixHalf8(__m256i a16, __m256i b16, __m256i w) {
  const __m256i sum = _mm256_add_epi16(_mm256_slli_epi16(a16, 8), _mm256_mullo_epi16(_mm256_sub_epi16(b16, a16), w));
  return _mm256_srli_epi16(sum, 8);
}

// Mix4 on each half.
SGPU_AVX2 __m256i Mix8(__m256i a, __m256i b, __m256i w) {
  const __m256i w16 = _mm256_packs_epi32(w, w);
  const __m256i pairs = _mm256_unpacklo_epi16(w16, w16);
  const __m256i wLo = _mm256_unpacklo_epi32(pairs, pairs), wHi = _mm256_unpackhi_epi32(pairs, pairs);
  return _mm256_packus_epi16(MixHalf8(Lo16(a), Lo16(b), wLo), MixHalf8(Hi16(a), Hi16(b), wHi));
}

SGPU_AVX2 __m256i MulHalf8(__m256i a16, __m256i b16) {
  return _mm256_srli_epi16(_mm256_mullo_epi16(a16, _mm256_add_epi16(b16, _mm256_srli_epi16(b16, 7))), 8);
}

SGPU_AVX2 __m256i MulColour8(__m256i a, __m256i b) {
  return _mm256_packus_epi16(MulHalf8(Lo16(a), Lo16(b)), MulHalf8(Hi16(a), Hi16(b)));
}

SGPU_AVX2 u32 CompareBits8(u8 func, __m256i lt, __m256i eq, __m256i gt) {
  __m256i m = _mm256_setzero_si256();
  if (func & 1) m = _mm256_or_si256(m, lt);
  if (func & 2) m = _mm256_or_si256(m, eq);
  if (func & 4) m = _mm256_or_si256(m, gt);
  return (u32)_mm256_movemask_ps(_mm256_castsi256_ps(m));
}
SGPU_AVX2 u32 CompareBitsSigned8(u8 func, __m256i a, __m256i b) {
  return CompareBits8(func, _mm256_cmpgt_epi32(b, a), _mm256_cmpeq_epi32(a, b), _mm256_cmpgt_epi32(a, b));
}
SGPU_AVX2 u32 CompareBitsUnsigned8(u8 func, __m256i a, __m256i b) {
  const __m256i bias = Set8((i32)0x80000000u);
  return CompareBitsSigned8(func, _mm256_xor_si256(a, bias), _mm256_xor_si256(b, bias));
}

SGPU_AVX2 __m256i SourceValue8(u8 source, __m256i tex, __m256i iter, __m256i constant) {
  switch (source) {
    case SGPU_SRC_CONSTANT: return constant;
    case SGPU_SRC_ITERATED: return iter;
    case SGPU_SRC_TEXTURE: return tex;
    case SGPU_SRC_TEXTURE_X_CONSTANT: return MulColour8(tex, constant);
    default: return MulColour8(tex, iter);
  }
}

SGPU_AVX2 __m256i Combine8(const SgpuState& st, __m256i tex, __m256i iter, __m256i constant) {
  const __m256i colour = SourceValue8(st.colourSource, tex, iter, constant);
  if (st.alphaSource == st.colourSource) return colour;
  return WithAlphaOf(colour, SourceValue8(st.alphaSource, tex, iter, constant));
}

SGPU_AVX2 __m256i ApplyFog8(SgpuFogApply apply, __m256i c, __m256i fogColour, __m256i w) {
  const __m256i zero = _mm256_setzero_si256();
  switch (apply) {
    case SGPU_FOGAPPLY_MULT: return WithAlphaOf(Mix8(c, zero, w), c);
    case SGPU_FOGAPPLY_ADD: return WithAlphaOf(Mix8(zero, fogColour, w), c);
    default: return WithAlphaOf(Mix8(c, fogColour, w), c);
  }
}

SGPU_AVX2 __m256i ByAlphaHalf8(__m256i c16, __m256i a) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(c16, a), _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// ByOwnAlpha4 on each half.
SGPU_AVX2 __m256i ByOwnAlpha8(__m256i c) {
  const __m256i a = Alpha8(c), a16 = _mm256_packs_epi32(a, a);
  const __m256i pairs = _mm256_unpacklo_epi16(a16, a16);
  const __m256i aLo = _mm256_unpacklo_epi32(pairs, pairs), aHi = _mm256_unpackhi_epi32(pairs, pairs);
  return _mm256_packus_epi16(ByAlphaHalf8(Lo16(c), aLo), ByAlphaHalf8(Hi16(c), aHi));
}

template <int BlendK>
SGPU_AVX2 __m256i Blend8(const SgpuState& st, __m256i src, __m256i dst) {
  if constexpr (BlendK == kBlendReplace) return src;
  if constexpr (BlendK == kBlendAlphaMix) return WithAlphaOf(Mix8(dst, src, Weight8(Alpha8(src))), src);
  if constexpr (BlendK == kBlendAdd) return WithAlphaOf(_mm256_adds_epu8(src, dst), src);
  if constexpr (BlendK == kBlendAlphaAdd) return WithAlphaOf(_mm256_adds_epu8(ByOwnAlpha8(src), dst), src);
  alignas(32) u32 s[8], d[8];
  _mm256_store_si256((__m256i*)s, src);
  _mm256_store_si256((__m256i*)d, dst);
  for (int k = 0; k < 8; ++k) s[k] = BlendGeneral(st, s[k], d[k]);
  return Load8(s);
}

// Eight pixels of a row from x as ARGB lanes.
template <bool Dst565>
SGPU_AVX2 __m256i ReadDst8(const void* row, i32 x) {
  if constexpr (Dst565) {
    const __m256i p =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const u16*>(row) + x)));
    const __m256i r = _mm256_srli_epi32(p, 11), g = _mm256_and_si256(_mm256_srli_epi32(p, 5), Set8(63));
    const __m256i b = _mm256_and_si256(p, Set8(31));
    const __m256i r8 = _mm256_or_si256(_mm256_slli_epi32(r, 3), _mm256_srli_epi32(r, 2));
    const __m256i g8 = _mm256_or_si256(_mm256_slli_epi32(g, 2), _mm256_srli_epi32(g, 4));
    const __m256i b8 = _mm256_or_si256(_mm256_slli_epi32(b, 3), _mm256_srli_epi32(b, 2));
    return _mm256_or_si256(_mm256_or_si256(Set8((i32)0xFF000000u), _mm256_slli_epi32(r8, 16)),
                           _mm256_or_si256(_mm256_slli_epi32(g8, 8), b8));
  } else {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(static_cast<const u32*>(row) + x));
  }
}

SGPU_AVX2 void StoreLanes32(u32* dst, __m256i v, u32 mask) {
  if (mask == 255) return _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
  alignas(32) u32 lanes[8];
  _mm256_store_si256((__m256i*)lanes, v);
  for (; mask; mask &= mask - 1) dst[std::countr_zero(mask)] = lanes[std::countr_zero(mask)];
}

// All ones on the 32-bit lanes whose bit is set in mask.
SGPU_AVX2 __m256i LaneMask8(u32 mask) {
  const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  return _mm256_cmpeq_epi32(_mm256_and_si256(Set8((i32)mask), bits), bits);
}

// The lanes set in mask stored over eight words, the others written back
// as they were: only for eight words inside a row of the caller's band
// (no other thread touches the row meanwhile).
SGPU_AVX2 void MergeLanes32(u32* dst, __m256i v, u32 mask) {
  __m256i* p = reinterpret_cast<__m256i*>(dst);
  if (mask == 255) return _mm256_storeu_si256(p, v);
  _mm256_storeu_si256(p, _mm256_blendv_epi8(_mm256_loadu_si256(p), v, LaneMask8(mask)));
}

template <bool Dst565>
SGPU_AVX2 void WriteDst8(void* row, i32 x, __m256i c, u32 mask, bool merge = false) {
  if constexpr (Dst565) {
    const __m256i p = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(c, 8), Set8(0xF800)),
                        _mm256_and_si256(_mm256_srli_epi32(c, 5), Set8(0x07E0))),
        _mm256_and_si256(_mm256_srli_epi32(c, 3), Set8(0x001F)));
    // Sign-extended so the signed pack keeps every 16-bit value.
    const __m256i wide = _mm256_srai_epi32(_mm256_slli_epi32(p, 16), 16);
    const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    u16* dst = static_cast<u16*>(row) + x;
    if (mask == 255) return _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), packed);
    if (merge) {
      const __m128i bits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
      const __m128i lanes = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16((short)mask), bits), bits);
      __m128i* p = reinterpret_cast<__m128i*>(dst);
      return _mm_storeu_si128(p, _mm_blendv_epi8(_mm_loadu_si128(p), packed, lanes));
    }
    alignas(16) u16 lanes[8];
    _mm_store_si128((__m128i*)lanes, packed);
    for (; mask; mask &= mask - 1) dst[std::countr_zero(mask)] = lanes[std::countr_zero(mask)];
  } else {
    if (merge) return MergeLanes32(static_cast<u32*>(row) + x, c, mask);
    StoreLanes32(static_cast<u32*>(row) + x, c, mask);
  }
}

// FogTable4 on eight pixels. Each entry and the next come from one 32-bit
// read at the entry: past the last one the read stays inside the state (its
// fog law values follow the table), and there the fraction is 0.
static_assert(offsetof(SgpuState, fogTable) + kSgpuFogTableSize + 3 <= sizeof(SgpuState));
SGPU_AVX2 __m256i FogTable8(const SgpuState& st, const Lanes<8>& L) {
  const __m256i index = Load8(L.fogIndex), last = Set8(kSgpuFogTableSize - 1);
  const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), index),
                                          _mm256_cmpgt_epi32(index, Set8(kSgpuFogTableSize - 2)));
  const __m256i first = _mm256_andnot_si256(_mm256_srai_epi32(index, 31), index);  // negative: entry 0
  const __m256i at = _mm256_min_epi32(first, last);
  const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(st.fogTable), at, 1);
  const __m256i e0 = _mm256_and_si256(words, Set8(255)), e1 = _mm256_and_si256(_mm256_srli_epi32(words, 8), Set8(255));
  const __m256i frac = _mm256_andnot_si256(outside, Load8(L.fogFrac));
  return _mm256_add_epi32(e0, _mm256_srai_epi32(_mm256_madd_epi16(_mm256_sub_epi32(e1, e0), frac), 8));
}

SGPU_AVX2 __m256i Wrap8(__m256i i, i32 sizeLog2, bool clamp) {
  const __m256i top = Set8((1 << sizeLog2) - 1);
  if (!clamp) return _mm256_and_si256(i, top);
  return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), top);
}

// EvenLanes and OddLanes on each half.
SGPU_AVX2 __m256i EvenLanes(__m256i a, __m256i b) {
  return _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
SGPU_AVX2 __m256i OddLanes(__m256i a, __m256i b) {
  return _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

// The texel pairs from at[0..7] on, as pixels 0, 1 | 4, 5 in a and 2, 3 | 6, 7
// in b: the halves' even and odd lanes are then the left and the right texels
// in pixel order.
SGPU_AVX2 void TexelPairs8(const u8* data, const u32* at, __m256i* a, __m256i* b) {
  __m128i pair[8];
  for (int k = 0; k < 8; ++k) pair[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + at[k] * 4));
  *a = Halves(_mm_unpacklo_epi64(pair[0], pair[1]), _mm_unpacklo_epi64(pair[4], pair[5]));
  *b = Halves(_mm_unpacklo_epi64(pair[2], pair[3]), _mm_unpacklo_epi64(pair[6], pair[7]));
}

// BilinearQuad8888 on eight pixels.
SGPU_AVX2 bool BilinearOct8888(const SgpuTexture& tex, const Lanes<8>& L, __m256i* out) {
  const __m256i level = Load8(L.level);
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(level, Set8(L.level[0]))) != -1) return false;
  const __m128i shift = _mm_cvtsi32_si128(L.level[0]);
  const SgpuLevel& lv = tex.levels[L.level[0]];
  const i32 wl = lv.widthLog2, hl = lv.heightLog2;
  const __m256i k128 = Set8(128), k255 = Set8(255), one = Set8(1);
  const __m256i fs = _mm256_sub_epi32(_mm256_sra_epi32(Load8(L.fs), shift), k128);
  const __m256i ft = _mm256_sub_epi32(_mm256_sra_epi32(Load8(L.ft), shift), k128);
  const __m256i x0 = _mm256_srai_epi32(fs, 8), y0 = _mm256_srai_epi32(ft, 8);
  const __m256i xa = Wrap8(x0, wl, tex.clampS), xb = Wrap8(_mm256_add_epi32(x0, one), wl, tex.clampS);
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(xb, _mm256_add_epi32(xa, one))) != -1) return false;
  const __m128i wlShift = _mm_cvtsi32_si128(wl);
  alignas(32) u32 top[8], bottom[8];
  _mm256_store_si256((__m256i*)top, _mm256_or_si256(_mm256_sll_epi32(Wrap8(y0, hl, tex.clampT), wlShift), xa));
  _mm256_store_si256((__m256i*)bottom,
                     _mm256_or_si256(_mm256_sll_epi32(Wrap8(_mm256_add_epi32(y0, one), hl, tex.clampT), wlShift), xa));
  __m256i topA, topB, bottomA, bottomB;
  TexelPairs8(lv.data, top, &topA, &topB);
  TexelPairs8(lv.data, bottom, &bottomA, &bottomB);
  const __m256i wx = _mm256_and_si256(fs, k255), wy = _mm256_and_si256(ft, k255);
  *out = Mix8(Mix8(EvenLanes(topA, topB), OddLanes(topA, topB), wx),
              Mix8(EvenLanes(bottomA, bottomB), OddLanes(bottomA, bottomB), wx), wy);
  return true;
}

// The eight pixels' texels, filtered as SampleLevel.
template <int F, int Filter>
SGPU_AVX2 __m256i SampleOct(const SgpuTexture& tex, const Lanes<8>& L) {
  if constexpr (F == SGPU_TEX_8888 && Filter == 1) {
    __m256i texels;
    if (BilinearOct8888(tex, L, &texels)) return texels;
  }
  alignas(32) u32 c00[8], c10[8], c01[8], c11[8];
  alignas(32) i32 fx[8], fy[8];
  for (int k = 0; k < 8; ++k) {
    const Corners p = FetchCorners<F, Filter>(tex, L, k);
    c00[k] = p.c00, c10[k] = p.c10, c01[k] = p.c01, c11[k] = p.c11, fx[k] = p.fx, fy[k] = p.fy;
  }
  if constexpr (Filter == 0) return Load8(c00);
  const __m256i wx = Load8(fx);
  return Mix8(Mix8(Load8(c00), Load8(c10), wx), Mix8(Load8(c01), Load8(c11), wx), Load8(fy));
}

// Rows of eight floats turned into columns.
SGPU_AVX2 void Transpose8(__m256 (&r)[8]) {
  __m256 t[8], u[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
    t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
  }
  for (int k = 0; k < 8; k += 4) {
    u[k] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(1, 0, 1, 0));
    u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(3, 2, 3, 2));
    u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(1, 0, 1, 0));
    u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  for (int k = 0; k < 4; ++k) {
    r[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
    r[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
  }
}

// ShadeSpanWideBody eight pixels at a time; at the right edge of the target
// the last one to seven pixels take the four-lane steps from where these
// stop, with the values they reached.
template <int F, bool Dst565, int Filter, int BlendK, int FogK>
__attribute__((target("avx2"))) void ShadeSpanWide8(const Setup& su, i32 y, i32 x0, i32 count, Attr at) {
  const SgpuTarget& tg = *su.target;
  const SgpuState& st = *su.state;
  void* row = Dst565 ? (void*)(static_cast<u16*>(tg.colour) + (i64)y * tg.colourStride)
                     : (void*)(static_cast<u32*>(tg.colour) + (i64)y * tg.colourStride);
  u32* zrow = tg.depth ? tg.depth + (i64)y * tg.depthStride : nullptr;
  const bool depthTest = su.depthTest && zrow;
  const bool depthWrite = depthTest && su.depthWrite;
  const __m256i constant = Set8((i32)su.constant);
  const __m256i fogColour = Set8((i32)st.fogColour);
  const __m256i alphaRef = Set8(st.alphaRef);
  // The seven float values of a pixel on the lanes of one register, stepped
  // by the same single adds as the scalar span.
  __m256 values = _mm256_setr_ps(at.q, at.s, at.t, at.r, at.g, at.b, at.a, 0);
  const __m256 step = su.useIterated ? _mm256_setr_ps(su.step.q, su.step.s, su.step.t, su.step.r, su.step.g,
                                                      su.step.b, su.step.a, 0)
                                     : _mm256_setr_ps(su.step.q, su.step.s, su.step.t, 0, 0, 0, 0, 0);
  u64 written = 0;
  i32 i = 0;
  for (; i < count; i += 8) {
    const i32 x = x0 + i, n = count - i;
    // A last one to seven pixels take eight lanes too where the row holds
    // eight pixels from x (pixels past the span are written back as they
    // were); at the right edge, the four-lane steps.
    if (n < 8 && x + 8 > tg.width) break;
    __m256 r[8];
    for (int k = 0; k < 8; ++k) {
      r[k] = values;
      values = _mm256_add_ps(values, step);
    }
    auto z = [&at, &su](int k) { return (i32)Saturate32((at.z + k * su.step.z) >> 16); };
    // Built in registers: eight 4-byte stores read back as one would stall.
    const __m256i zv = _mm256_setr_epi32(z(0), z(1), z(2), z(3), z(4), z(5), z(6), z(7));
    at.z += 8 * su.step.z;
    u32 passing = n < 8 ? (1u << n) - 1 : 255;  // bit k: pixel k still drawn
    if (depthTest)
      passing &= CompareBitsUnsigned8(st.depthFunc, zv,
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zrow + x)));
    if (!passing) continue;
    Transpose8(r);
    const F8 v[7] = {(F8)r[0], (F8)r[1], (F8)r[2], (F8)r[3], (F8)r[4], (F8)r[5], (F8)r[6]};
    Lanes<8> L;
    PrepareLanes<(F >= 0), FogK, 8>(su, v, x, y, &L);
    __m256i c = Set8(-1);
    if constexpr (F >= 0) c = SampleOct<F, Filter>(st.texture, L);
    c = Combine8(st, c, Load8(L.iter), constant);
    if (su.alphaTest) passing &= CompareBitsSigned8(st.alphaFunc, Alpha8(c), alphaRef);
    if (!passing) continue;
    if (st.colourWrite) {
      if constexpr (FogK != kFogNone) {
        __m256i fog;
        if constexpr (FogK == kFogTable) {
          fog = FogTable8(st, L);
        } else {
          alignas(32) i32 law[8];
          FogLawLanes(st, L, law);
          fog = Load8(law);
        }
        c = ApplyFog8(st.fogApply, c, fogColour, Weight8(fog));
      }
      if constexpr (BlendK != kBlendReplace) c = Blend8<BlendK>(st, c, ReadDst8<Dst565>(row, x));
      WriteDst8<Dst565>(row, x, c, passing, true);
    }
    if (depthWrite) MergeLanes32(zrow + x, zv, passing);
    written += (u64)std::popcount(passing);
  }
  i = std::min(i, count);
  tCounters->pixelsShaded += (u64)i;
  tCounters->pixelsWritten += written;
  if (i == count) return;
  alignas(32) f32 rest[8];
  _mm256_store_ps(rest, values);
  ShadeSpanWideBody<F, Dst565, Filter, BlendK, FogK>(
      su, y, x0 + i, count - i, Attr{rest[0], rest[1], rest[2], rest[3], rest[4], rest[5], rest[6], at.z});
}
#define SGPU_HAVE_AVX2_SPAN 1
#endif
#else
// Without SSE2 the specialised states take the scalar span (the same bits).
template <int F, bool Dst565, int Filter, int BlendK, int FogK>
void ShadeSpanWide(const Setup& su, i32 y, i32 x0, i32 count, Attr at) {
  ShadeSpan<F, Dst565, Filter, BlendK, FogK>(su, y, x0, count, at);
}
#endif

using SpanFn = void (*)(const Setup&, i32, i32, i32, Attr);

// The widest span this machine runs: 8 lanes with AVX2, else 4.
i32 MachineLanes() {
#if defined(SGPU_HAVE_AVX2_SPAN)
  static const i32 lanes = __builtin_cpu_supports("avx2") ? 8 : 4;
  return lanes;
#else
  return 4;
#endif
}

// Pixels the specialised spans shade at a time (1: every state takes the
// plain span); set between flushes only.
i32 gSpanLanes = MachineLanes();

// Specialised spans: [filter][blend][fog] for one format and target.
template <int F, bool Dst565, int Filter>
struct SpanTable {
  template <int B, int G>
  static constexpr SpanFn One = ShadeSpanWide<F, Dst565, Filter, B, G>;
  template <int B>
  static constexpr SpanFn Row[3] = {One<B, kFogNone>, One<B, kFogTable>, One<B, kFogLaw>};
  static constexpr const SpanFn* Table4[5] = {Row<0>, Row<1>, Row<2>, Row<3>, Row<4>};
#if defined(SGPU_HAVE_AVX2_SPAN)
  template <int B, int G>
  static constexpr SpanFn One8 = ShadeSpanWide8<F, Dst565, Filter, B, G>;
  template <int B>
  static constexpr SpanFn Row8[3] = {One8<B, kFogNone>, One8<B, kFogTable>, One8<B, kFogLaw>};
  static constexpr const SpanFn* Table8[5] = {Row8<0>, Row8<1>, Row8<2>, Row8<3>, Row8<4>};
#endif
  static SpanFn Pick(int blend, int fog) {
#if defined(SGPU_HAVE_AVX2_SPAN)
    if (gSpanLanes == 8) return Table8[blend][fog];
#endif
    return Table4[blend][fog];
  }
};

bool UsesTexture(u8 source) {
  return source == SGPU_SRC_TEXTURE || source == SGPU_SRC_TEXTURE_X_CONSTANT ||
         source == SGPU_SRC_TEXTURE_X_ITERATED;
}
bool UsesIterated(u8 source) {
  return source == SGPU_SRC_ITERATED || source == SGPU_SRC_TEXTURE_X_ITERATED;
}

template <int F, bool Dst565>
SpanFn GenericSpan() {
  return ShadeSpan<F, Dst565, 2, kBlendAny, kFogAny>;
}

template <bool Dst565>
SpanFn GenericSpanOf(SgpuTexFormat format) {
  switch (format) {
    case SGPU_TEX_565: return GenericSpan<SGPU_TEX_565, Dst565>();
    case SGPU_TEX_1555: return GenericSpan<SGPU_TEX_1555, Dst565>();
    case SGPU_TEX_4444: return GenericSpan<SGPU_TEX_4444, Dst565>();
    case SGPU_TEX_A8: return GenericSpan<SGPU_TEX_A8, Dst565>();
    case SGPU_TEX_555: return GenericSpan<SGPU_TEX_555, Dst565>();
    default: return GenericSpan<SGPU_TEX_8888, Dst565>();
  }
}

template <bool Dst565>
SpanFn ChooseSpan(const Setup& su, const SgpuState& state) {
  const int fog = state.fogMode == SGPU_FOG_OFF ? 0 : state.fogMode == SGPU_FOG_TABLE ? 1 : 2;
  const SgpuTexture& tex = state.texture;
  if (gSpanLanes == 1) return su.useTexture ? GenericSpanOf<Dst565>(tex.format) : GenericSpan<-1, Dst565>();
  if (!su.useTexture) return SpanTable<-1, Dst565, 0>::Pick(su.blendKind, fog);
  if (tex.format == SGPU_TEX_8888 && tex.minBilinear == tex.magBilinear)
    return tex.magBilinear ? SpanTable<SGPU_TEX_8888, Dst565, 1>::Pick(su.blendKind, fog)
                           : SpanTable<SGPU_TEX_8888, Dst565, 0>::Pick(su.blendKind, fog);
  return GenericSpanOf<Dst565>(tex.format);
}

// The state part of the set-up; gradients are filled by the caller.
Setup MakeSetup(const SgpuTarget& target, const SgpuState& state, SpanFn* span) {
  Setup su{};
  su.target = &target;
  su.state = &state;
  const SgpuTexture& tex = state.texture;
  su.useTexture = (UsesTexture(state.colourSource) || UsesTexture(state.alphaSource)) &&
                  tex.levelCount > 0 && tex.format < SGPU_TEX_FORMAT_COUNT;
  su.useIterated = UsesIterated(state.colourSource) || UsesIterated(state.alphaSource);
  su.perPixelLod = su.useTexture && (tex.minBilinear != tex.magBilinear ||
                                     (tex.mipMode != SGPU_MIP_NONE && tex.levelCount > 1));
  su.depthTest = state.depthTest;
  su.depthWrite = state.depthWrite;
  su.alphaTest = state.alphaFunc != SGPU_CMP_ALWAYS;
  su.blendKind = BlendKind(state, target.format == SGPU_BUF_565);
  su.lodBias = ClampToInt(state.texture.lodBias * 256.0f, -8 * 256, 8 * 256);
  su.constant = state.constant;
  *span = target.format == SGPU_BUF_565 ? ChooseSpan<true>(su, state) : ChooseSpan<false>(su, state);
  return su;
}

// The interpolated values of a vertex (texture in level-0 texels).
struct VertexValues {
  f64 v[8];  // q, s, t, r, g, b, a (each x q), depth-buffer value
};

VertexValues ValuesOf(const SgpuVertex& p, const SgpuTexture& tex) {
  f64 q = p.q;
  return {{q, (f64)p.s * tex.scaleS, (f64)p.t * tex.scaleT, ((p.argb >> 16) & 255) * q,
           ((p.argb >> 8) & 255) * q, (p.argb & 255) * q, (p.argb >> 24) * q,
           (f64)p.depth * 65536.0}};
}

// std::llround (halves away from zero) without a library call: below 2^52
// the fraction left by truncation is exact.
SGPU_INLINE i64 RoundToI64(f64 v) {
  if (!(std::fabs(v) < 0x1p52)) return std::llround(v);
  const i64 t = (i64)v;
  const f64 rest = v - (f64)t;
  return t + (rest >= 0.5) - (rest <= -0.5);
}

SGPU_INLINE Attr AttrOf(const f64 v[8]) {
  return {(f32)v[0], (f32)v[1], (f32)v[2], (f32)v[3], (f32)v[4], (f32)v[5], (f32)v[6],
          RoundToI64(std::clamp(v[7], -1e12, 1e12) * 65536.0)};
}

bool Finite(const SgpuVertex& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.s) && std::isfinite(p.t) &&
         std::isfinite(p.depth) && std::isfinite(p.q);
}

// Positions in 1/16 pixel, held to a million pixels either way.
inline i64 Snap(f32 v) { return FloorToI64((f64)std::clamp(v, -1e6f, 1e6f) * 16.0 + 0.5); }

struct Edge {
  i64 a, b, c;  // E(P) = a Px + b Py + c, P in 1/16 pixel
  i64 threshold;  // E >= threshold covers: 0 on top and left edges, else 1
};

Edge MakeEdge(i64 ax, i64 ay, i64 bx, i64 by) {
  Edge e;
  e.a = -(by - ay);
  e.b = bx - ax;
  e.c = -(e.a * ax + e.b * ay);
  bool topLeft = e.a > 0 || (e.a == 0 && e.b > 0);
  e.threshold = topLeft ? 0 : 1;
  return e;
}

}  // namespace

f32 Sgpu_FogTableW(int i) { return (f32)(std::ldexp(1.0, 3 + (i >> 2)) / (8 - (i & 3))); }

namespace {
template <int F>
void DecodeAll(const u8* src, u32 count, u32* dst) {
  for (u32 i = 0; i < count; ++i) dst[i] = Texel<F>(src, i);
}
}  // namespace

void Sgpu_DecodeTexels(SgpuTexFormat format, const u8* src, u32 count, u32* dst) {
  switch (format) {
    case SGPU_TEX_565: return DecodeAll<SGPU_TEX_565>(src, count, dst);
    case SGPU_TEX_1555: return DecodeAll<SGPU_TEX_1555>(src, count, dst);
    case SGPU_TEX_4444: return DecodeAll<SGPU_TEX_4444>(src, count, dst);
    case SGPU_TEX_A8: return DecodeAll<SGPU_TEX_A8>(src, count, dst);
    case SGPU_TEX_555: return DecodeAll<SGPU_TEX_555>(src, count, dst);
    default: return DecodeAll<SGPU_TEX_8888>(src, count, dst);
  }
}

u32 Sgpu_DepthValue(f32 depth) { return Saturate32(std::llround(std::clamp((f64)depth * 65536.0, -1.0, 5e9))); }

namespace {

// What the public calls draw, limited to rows rowMin..rowMax: the bins shade
// a band of rows at a time with these, and every pixel meets exactly the
// operations it meets when the whole target is drawn at once.

void ClearRect(const SgpuTarget& target, i32 x0, i32 y0, i32 x1, i32 y1, u32 argb, u32 depth, bool clearColour,
               bool clearDepth) {
  const i32 n = x1 - x0;
  if (n <= 0) return;
  if (clearColour && target.colour) {
    if (target.format == SGPU_BUF_565) {
      u16 p = (u16)((argb >> 8 & 0xF800) | (argb >> 5 & 0x07E0) | (argb >> 3 & 0x001F));
      for (i32 y = y0; y < y1; ++y)
        std::fill_n(static_cast<u16*>(target.colour) + (i64)y * target.colourStride + x0, n, p);
    } else {
      for (i32 y = y0; y < y1; ++y)
        std::fill_n(static_cast<u32*>(target.colour) + (i64)y * target.colourStride + x0, n, argb);
    }
  }
  if (clearDepth && target.depth)
    for (i32 y = y0; y < y1; ++y) std::fill_n(target.depth + (i64)y * target.depthStride + x0, n, depth);
}

// The snapped rows a triangle may cover, before clipping to the target. A
// snapped position never falls as y rises, so the least and the greatest y
// snap to the least and the greatest of the three.
void TriangleRowRange(const SgpuVertex& a, const SgpuVertex& b, const SgpuVertex& c, i64* first, i64* last) {
  *first = FloorDiv(Snap(std::min({a.y, b.y, c.y})) - 8, 16);
  *last = FloorDiv(Snap(std::max({a.y, b.y, c.y})) - 8, 16) + 1;
}

// The state part of a set-up, kept by a thread for the next command of the
// same state.
struct StateSetup {
  const SgpuState* state = nullptr;
  Setup su;
  SpanFn span = nullptr;
};

// A triangle set up for its rows: edges, the span and the planes of its values.
struct TriangleSetup {
  Edge edges[3];
  Setup su;
  SpanFn span;
  f64 x0, y0;
  f64 p0[8], dx[8], dy[8];
  i64 rowFirst, rowLast;  // inside the target
};

// False when nothing of the triangle can be drawn.
bool SetUpTriangle(const SgpuTarget& target, const SgpuState& state, const SgpuVertex& va, const SgpuVertex& vb,
                   const SgpuVertex& vc, TriangleSetup* out, const StateSetup* made = nullptr) {
  const SgpuVertex* v[3] = {&va, &vb, &vc};
  i64 X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = Snap(v[i]->x);
    Y[i] = Snap(v[i]->y);
  }
  i64 area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return false;
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }
  TriangleSetup& t = *out;
  const i64 minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  t.rowFirst = std::max<i64>(0, FloorDiv(minY - 8, 16));
  t.rowLast = std::min<i64>(target.height - 1, FloorDiv(maxY - 8, 16) + 1);
  if (t.rowFirst > t.rowLast) return false;
  t.edges[0] = MakeEdge(X[0], Y[0], X[1], Y[1]);
  t.edges[1] = MakeEdge(X[1], Y[1], X[2], Y[2]);
  t.edges[2] = MakeEdge(X[2], Y[2], X[0], Y[0]);

  if (made) {
    t.su = made->su;
    t.span = made->span;
  } else {
    t.su = MakeSetup(target, state, &t.span);
  }

  // Plane of every value over the snapped positions.
  t.x0 = X[0] / 16.0, t.y0 = Y[0] / 16.0;
  const f64 ex1 = X[1] / 16.0 - t.x0, ey1 = Y[1] / 16.0 - t.y0;
  const f64 ex2 = X[2] / 16.0 - t.x0, ey2 = Y[2] / 16.0 - t.y0;
  const f64 det = ex1 * ey2 - ex2 * ey1;
  VertexValues p0 = ValuesOf(*v[0], state.texture), p1 = ValuesOf(*v[1], state.texture),
               p2 = ValuesOf(*v[2], state.texture);
  for (int k = 0; k < 8; ++k) {
    f64 d1 = p1.v[k] - p0.v[k], d2 = p2.v[k] - p0.v[k];
    t.p0[k] = p0.v[k];
    t.dx[k] = (d1 * ey2 - d2 * ey1) / det;
    t.dy[k] = (d2 * ex1 - d1 * ex2) / det;
  }
  t.su.step = AttrOf(t.dx);
  t.su.dSdy = (f32)t.dy[1];
  t.su.dTdy = (f32)t.dy[2];
  t.su.dQdy = (f32)t.dy[0];
  return true;
}

void TriangleRows(const SgpuTarget& target, const TriangleSetup& t, i64 rowMin, i64 rowMax) {
  const i64 rowFirst = std::max(t.rowFirst, rowMin), rowLast = std::min(t.rowLast, rowMax);
  if (rowFirst > rowLast) return;
  // Row py's pixel centres px cover an edge where a (16 px + 8) + k >= threshold,
  // k = b (16 py + 8) + c: for a > 0 from px >= -floor(N / 16a), for a < 0 up
  // to floor(N / -16a), N = k + 8a - threshold. N grows by 16b a row, so each
  // bound is stepped as a quotient and a remainder, without a division.
  struct Bound {
    i64 q, r, dq, dr, d;  // floor(N / d) and N mod d, their steps; d = 16 |a|
    i64 k, dk;  // for a = 0
    i32 side;  // 1 a lower bound, -1 an upper one, 0 the edge is level
  } bounds[3];
  const i64 firstPy = 16 * rowFirst + 8;
  for (int i = 0; i < 3; ++i) {
    const Edge& e = t.edges[i];
    Bound& b = bounds[i];
    b.k = e.b * firstPy + e.c;
    b.dk = 16 * e.b;
    b.side = e.a > 0 ? 1 : e.a < 0 ? -1 : 0;
    if (b.side == 0) {
      b.q = b.r = b.dq = b.dr = 0;
      b.d = 1;
      continue;
    }
    b.d = 16 * (e.a > 0 ? e.a : -e.a);
    b.q = FloorDivPositive(b.k + 8 * e.a - e.threshold, b.d, &b.r);
    b.dq = FloorDivPositive(b.dk, b.d, &b.dr);
  }
  for (i64 py = rowFirst; py <= rowLast; ++py) {
    i64 lo = 0, hi = target.width - 1;
    for (int i = 0; i < 3; ++i) {
      Bound& b = bounds[i];
      if (b.side > 0) lo = std::max(lo, -b.q);
      else if (b.side < 0) hi = std::min(hi, b.q);
      else if (b.k < t.edges[i].threshold) hi = -1;
      b.k += b.dk;
      b.q += b.dq;
      b.r += b.dr;
      if (b.r >= b.d) {
        b.r -= b.d;
        ++b.q;
      }
    }
    if (lo > hi) continue;
    f64 at[8];
    const f64 cx = (f64)lo + 0.5 - t.x0, cy = (f64)py + 0.5 - t.y0;
    for (int k = 0; k < 8; ++k) at[k] = t.p0[k] + t.dx[k] * cx + t.dy[k] * cy;
    t.span(t.su, (i32)py, (i32)lo, (i32)(hi - lo + 1), AttrOf(at));
  }
}

// One pixel at a point along a line or a point, values interpolated in screen space.
void ShadePixel(const SgpuTarget& target, const Setup& su, SpanFn span, f64 px, f64 py, const f64 values[8],
                i64 rowMin, i64 rowMax) {
  f64 fx = std::floor(px), fy = std::floor(py);
  if (fx < 0 || fy < 0 || fx >= target.width || fy >= target.height || fy < (f64)rowMin || fy > (f64)rowMax) return;
  span(su, (i32)fy, (i32)fx, 1, AttrOf(values));
}

struct LinePath {
  f64 ax, ay, dx, dy;
  i64 steps;
};

LinePath PathOf(const SgpuVertex& a, const SgpuVertex& b) {
  LinePath l;
  l.ax = std::clamp(a.x, -1e6f, 1e6f);
  l.ay = std::clamp(a.y, -1e6f, 1e6f);
  l.dx = std::clamp(b.x, -1e6f, 1e6f) - l.ax;
  l.dy = std::clamp(b.y, -1e6f, 1e6f) - l.ay;
  l.steps = std::max<i64>(1, (i64)std::ceil(std::max(std::fabs(l.dx), std::fabs(l.dy))));
  return l;
}

void LineRows(const SgpuTarget& target, const SgpuState& state, const SgpuVertex& a, const SgpuVertex& b,
              i64 rowMin, i64 rowMax) {
  SpanFn span;
  Setup su = MakeSetup(target, state, &span);
  const LinePath l = PathOf(a, b);
  VertexValues va = ValuesOf(a, state.texture), vb = ValuesOf(b, state.texture);
  for (i64 i = 0; i <= l.steps; ++i) {
    const f64 t = (f64)i / (f64)l.steps;
    f64 values[8];
    for (int k = 0; k < 8; ++k) values[k] = va.v[k] + (vb.v[k] - va.v[k]) * t;
    ShadePixel(target, su, span, l.ax + l.dx * t, l.ay + l.dy * t, values, rowMin, rowMax);
  }
}

void PointRows(const SgpuTarget& target, const SgpuState& state, const SgpuVertex& p, i64 rowMin, i64 rowMax) {
  SpanFn span;
  Setup su = MakeSetup(target, state, &span);
  ShadePixel(target, su, span, p.x, p.y, ValuesOf(p, state.texture).v, rowMin, rowMax);
}

constexpr i64 kAllRows = (i64)1 << 40;

}  // namespace

void Sgpu_Clear(const SgpuTarget& target, u32 argb, u32 depth, bool clearColour, bool clearDepth) {
  Sgpu_Flush();
  ++gSgpuCounters.clears;
  ClearRect(target, 0, 0, target.width, target.height, argb, depth, clearColour, clearDepth);
}

void Sgpu_DrawTriangle(const SgpuTarget& target, const SgpuState& state, const SgpuVertex& va,
                       const SgpuVertex& vb, const SgpuVertex& vc) {
  ++gSgpuCounters.triangles;
  Sgpu_Flush();
  if (!target.colour || !Finite(va) || !Finite(vb) || !Finite(vc)) return;
  TriangleSetup t;
  if (SetUpTriangle(target, state, va, vb, vc, &t)) TriangleRows(target, t, -kAllRows, kAllRows);
}

void Sgpu_DrawLine(const SgpuTarget& target, const SgpuState& state, const SgpuVertex& a,
                   const SgpuVertex& b) {
  ++gSgpuCounters.lines;
  Sgpu_Flush();
  if (!target.colour || !Finite(a) || !Finite(b)) return;
  LineRows(target, state, a, b, -kAllRows, kAllRows);
}

void Sgpu_DrawPoint(const SgpuTarget& target, const SgpuState& state, const SgpuVertex& p) {
  Sgpu_Flush();
  ++gSgpuCounters.points;
  if (!target.colour || !Finite(p)) return;
  PointRows(target, state, p, -kAllRows, kAllRows);
}

u32 Sgpu_ReadPixel(const SgpuTarget& target, i32 x, i32 y) {
  Sgpu_Flush();
  if (!target.colour || x < 0 || y < 0 || x >= target.width || y >= target.height) return 0;
  const i64 at = (i64)y * target.colourStride + x;
  if (target.format == SGPU_BUF_565) return Widen565(static_cast<const u16*>(target.colour)[at]);
  return static_cast<const u32*>(target.colour)[at];
}

u64 Sgpu_Hash(const SgpuTarget& target, bool withDepth) {
  Sgpu_Flush();
  u64 h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t bytes) {
    const u8* p = static_cast<const u8*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  const size_t pixelBytes = target.format == SGPU_BUF_565 ? 2 : 4;
  for (i32 y = 0; target.colour && y < target.height; ++y)
    mix(static_cast<const u8*>(target.colour) + (i64)y * target.colourStride * pixelBytes,
        target.width * pixelBytes);
  for (i32 y = 0; withDepth && target.depth && y < target.height; ++y)
    mix(target.depth + (i64)y * target.depthStride, target.width * 4u);
  return h;
}

// ---- the bins ---------------------------------------------------------------------
//
// Queued commands are kept in order with a copy of their state, and each is
// listed in the bin of every band of rows it may touch. The board's workers
// shade the bands while the game goes on queueing: every few hundred
// commands the bins' new entries are published, and a worker takes a band
// no other holds and runs its published commands in order through the
// row-limited calls above. A flush publishes the rest, shades on the caller
// too and returns once every band has run all of its commands, so the target
// ends with the bits the immediate calls draw.

namespace {

enum CommandKind : u8 { kCmdTriangle, kCmdLine, kCmdPoint, kCmdClear };

// A triangle's own set-up: made by each band it meets.
constexpr u32 kOwnSetup = ~0u;

struct Command {
  CommandKind kind;
  bool clearColour, clearDepth;
  u32 setup;  // a triangle over three bands or more: its shared set-up, else kOwnSetup
  const SgpuState* state;  // the bins' copy (not for clears)
  SgpuVertex v[3];
  i32 rect[4];  // a clear's x0, y0, x1, y1
  u32 argb, depth;
};

// Flushed on their own when this many commands are waiting.
constexpr u32 kMaxCommands = 1u << 18;
// The queue's new entries reach the workers in steps of this many commands.
constexpr u32 kPublishStep = 256;

// Storage whose elements keep their addresses while the workers read them:
// a fixed table of blocks, each made when first needed and kept from flush
// to flush.
template <class T, u32 kBlockLog2>
struct Blocks {
  static constexpr u32 kBlockSize = 1u << kBlockLog2;
  std::unique_ptr<T[]> block[kMaxCommands / kBlockSize];
  T& operator[](u32 i) { return block[i >> kBlockLog2][i & (kBlockSize - 1)]; }
  // The queueing thread, before i is published.
  T& Make(u32 i) {
    std::unique_ptr<T[]>& b = block[i >> kBlockLog2];
    if (!b) b = std::make_unique<T[]>(kBlockSize);
    return (*this)[i];
  }
};

// A set-up made by the first band that meets the triangle: 0 not yet, 1
// being made (other bands make their own copy meanwhile), 2 made, 3 nothing
// to draw.
struct SharedSetup {
  TriangleSetup t;
  std::atomic<u8> ready{0};
};

// A band's command indices, in linked blocks kept from flush to flush.
struct ListBlock {
  static constexpr u32 kSize = 2048;
  u32 index[kSize];
  ListBlock* next = nullptr;
};

struct Band {
  // The queueing thread's, on a line of its own: a worker reading it would
  // take the line from the queueing thread at its next entry.
  ListBlock* tail = nullptr;  // being filled
  u32 queued = 0;
  bool dirty = false;  // queued past published
  // Shared: published by the queueing thread; done by the worker holding the
  // band (claimed), read by the others only to find work.
  alignas(64) std::atomic<u32> published{0};
  std::atomic<u32> done{0};
  std::atomic<bool> claimed{false};
  ListBlock* const head;  // made with the band, where the workers start reading

  Band() : head(new ListBlock) { tail = head; }
  ~Band() {
    for (ListBlock* b = head; b;) {
      ListBlock* next = b->next;
      delete b;
      b = next;
    }
  }
  Band(const Band&) = delete;
  Band& operator=(const Band&) = delete;
};

struct Bins {
  SgpuTarget target;
  bool bound = false;
  i32 bandRows = 8, bandCount = 0, bandCapacity = 0;
  std::unique_ptr<Band[]> bands;
  Blocks<Command, 10> commands;
  Blocks<SgpuState, 6> states;
  Blocks<SharedSetup, 8> setups;
  // Written by the queueing thread at every command: kept off the lines the
  // workers write and read.
  alignas(64) u32 commandCount = 0, publishedCount = 0, stateCount = 0, setupCount = 0;
  std::vector<u32> dirtyBands;
  // A line each: every span counts its pixels.
  struct alignas(64) WorkerCounters {
    SgpuCounters c;
  };
  std::vector<WorkerCounters> workerCounters;
  bool streaming = false;  // the workers are on the queue
  // Sleeping workers wake on a new generation (at the end too). A futex
  // word rather than a condition variable: waking one never waits for the
  // threads woken before to run.
  alignas(64) std::atomic<i32> sleepers{0};
  std::atomic<u32> generation{0};
  std::atomic<bool> ending{false};
};

Bins& TheBins() {
  static Bins* bins = new Bins;
  return *bins;
}

bool SameTarget(const SgpuTarget& a, const SgpuTarget& b) {
  return a.colour == b.colour && a.depth == b.depth && a.width == b.width && a.height == b.height &&
         a.colourStride == b.colourStride && a.depthStride == b.depthStride && a.format == b.format;
}

// The last state a thread set up for; its copy in the bins keeps its
// address and bits until the flush, and every thread forgets it when it
// starts on a queue.
thread_local StateSetup tStateSetup;

const StateSetup* StateSetupOf(const SgpuTarget& target, const SgpuState* state) {
  StateSetup& made = tStateSetup;
  if (made.state != state) {
    made.su = MakeSetup(target, *state, &made.span);
    made.state = state;
  }
  return &made;
}

void RunCommand(Bins& bins, const Command& c, i64 first, i64 last) {
  const SgpuTarget& t = bins.target;
  switch (c.kind) {
    case kCmdTriangle: {
      if (c.setup == kOwnSetup) {
        TriangleSetup own;
        if (SetUpTriangle(t, *c.state, c.v[0], c.v[1], c.v[2], &own, StateSetupOf(t, c.state)))
          TriangleRows(t, own, first, last);
        break;
      }
      SharedSetup& shared = bins.setups[c.setup];
      u8 seen = shared.ready.load(std::memory_order_acquire);
      if (seen == 0 && shared.ready.compare_exchange_strong(seen, 1, std::memory_order_acquire)) {
        const bool drawn = SetUpTriangle(t, *c.state, c.v[0], c.v[1], c.v[2], &shared.t, StateSetupOf(t, c.state));
        seen = drawn ? 2 : 3;
        shared.ready.store(seen, std::memory_order_release);
      }
      if (seen == 2) {
        TriangleRows(t, shared.t, first, last);
      } else if (seen == 1) {
        TriangleSetup own;
        if (SetUpTriangle(t, *c.state, c.v[0], c.v[1], c.v[2], &own, StateSetupOf(t, c.state)))
          TriangleRows(t, own, first, last);
      }
      break;
    }
    case kCmdLine: LineRows(t, *c.state, c.v[0], c.v[1], first, last); break;
    case kCmdPoint: PointRows(t, *c.state, c.v[0], first, last); break;
    case kCmdClear:
      ClearRect(t, c.rect[0], std::max<i32>(c.rect[1], (i32)first), c.rect[2], std::min<i32>(c.rect[3], (i32)last + 1),
                c.argb, c.depth, c.clearColour, c.clearDepth);
      break;
  }
}

// Runs band b's published commands not yet run; the caller holds the band.
void RunBand(Bins& bins, Band& band, i32 b) {
  const i64 first = (i64)b * bins.bandRows;
  const i64 last = std::min<i64>(first + bins.bandRows, bins.target.height) - 1;
  u32 done = band.done.load(std::memory_order_relaxed);
  ListBlock* block = band.head;
  u32 blockNumber = 0;
  for (;;) {
    const u32 published = band.published.load(std::memory_order_acquire);
    if (done == published) return;
    for (; done < published; ++done) {
      for (; blockNumber < done / ListBlock::kSize; ++blockNumber) block = block->next;
      const u32 at = done % ListBlock::kSize;
      // The game's thread wrote the commands and another band's thread may
      // have made a shared set-up: asked for a few commands ahead.
      if (at + 4 < ListBlock::kSize && done + 4 < published) {
        const Command* ahead = &bins.commands[block->index[at + 4]];
        __builtin_prefetch(ahead);
        __builtin_prefetch(reinterpret_cast<const u8*>(ahead) + 64);
      }
      if (at + 2 < ListBlock::kSize && done + 2 < published) {
        const Command& next = bins.commands[block->index[at + 2]];
        if (next.kind == kCmdTriangle && next.setup != kOwnSetup) {
          const u8* shared = reinterpret_cast<const u8*>(&bins.setups[next.setup]);
          for (size_t line = 0; line < sizeof(SharedSetup); line += 64) __builtin_prefetch(shared + line);
        }
      }
      RunCommand(bins, bins.commands[block->index[at]], first, last);
    }
    band.done.store(done, std::memory_order_release);
  }
}

// Runs the published work of every band no other thread holds, starting at
// the worker's own share of the bands; false when there was none.
bool ShadeSome(Bins& bins, i32 worker) {
  bool any = false;
  const i32 n = bins.bandCount;
  const i32 start = (i32)((i64)worker * n / SgpuPool_Threads()) % n;
  for (i32 k = 0; k < n; ++k) {
    const i32 b = (start + k) % n;
    Band& band = bins.bands[b];
    // Again after letting it go: work published meanwhile is this thread's.
    while (band.published.load(std::memory_order_acquire) != band.done.load(std::memory_order_relaxed) &&
           !band.claimed.load(std::memory_order_relaxed) &&
           !band.claimed.exchange(true, std::memory_order_acquire)) {
      RunBand(bins, band, b);
      band.claimed.store(false, std::memory_order_release);
      any = true;
    }
  }
  return any;
}

// A worker's part of a stream: shade what is published, sleep while there
// is nothing, leave at the end.
void StreamJob(void* context, i32, i32 worker) {
  Bins& bins = *static_cast<Bins*>(context);
  SgpuCounters* const saved = tCounters;
  tCounters = &bins.workerCounters[(size_t)worker].c;
  tStateSetup.state = nullptr;
  for (;;) {
    if (ShadeSome(bins, worker)) continue;
    const u32 seen = bins.generation.load(std::memory_order_acquire);
    if (bins.ending.load(std::memory_order_acquire)) break;
    // Counted asleep before looking once more, so a publication either is
    // seen here or wakes this thread.
    bins.sleepers.fetch_add(1, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!ShadeSome(bins, worker)) bins.generation.wait(seen, std::memory_order_acquire);
    bins.sleepers.fetch_sub(1, std::memory_order_relaxed);
  }
  tCounters = saved;
}

// Hands the queue's new entries to the workers, waking as many sleeping ones
// as bands got work.
void Publish(Bins& bins) {
  u32 entries = 0;
  for (u32 b : bins.dirtyBands) {
    Band& band = bins.bands[b];
    entries += band.queued - band.published.load(std::memory_order_relaxed);
    band.published.store(band.queued, std::memory_order_release);
    band.dirty = false;
  }
  const i32 fresh = (i32)bins.dirtyBands.size();
  bins.dirtyBands.clear();
  bins.publishedCount = bins.commandCount;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const i32 sleeping = bins.sleepers.load(std::memory_order_relaxed);
  if (fresh == 0 || sleeping == 0) return;
  bins.generation.fetch_add(1, std::memory_order_release);
  // A sleeping worker for every kEntriesAWorker new entries (one at least,
  // no more than bands got work): a wake costs the queueing thread about as
  // much as queueing a few dozen small triangles, and the workers awake take
  // any band's work.
  constexpr u32 kEntriesAWorker = 256;
  const i32 wanted = std::min(fresh, std::max(1, (i32)(entries / kEntriesAWorker)));
  // Every sleeper in one call where each is wanted (one system call, not one a thread).
  if (wanted >= sleeping) return bins.generation.notify_all();
  for (i32 k = wanted; k > 0; --k) bins.generation.notify_one();
}

// Puts the workers on an empty queue.
void StartStream(Bins& bins) {
  for (i32 b = 0; b < bins.bandCount; ++b) {
    Band& band = bins.bands[b];
    band.tail = band.head;
    band.queued = 0;
    band.dirty = false;
    band.published.store(0, std::memory_order_relaxed);
    band.done.store(0, std::memory_order_relaxed);
  }
  const i32 threads = SgpuPool_Threads();
  bins.workerCounters.assign((size_t)threads, {});
  bins.ending.store(false, std::memory_order_relaxed);
  bins.streaming = true;
  SgpuPool_Start(threads - 1, StreamJob, &bins);
}

void Bind(Bins& bins, const SgpuTarget& target) {
  if (bins.bound && SameTarget(bins.target, target)) return;
  Sgpu_Flush();
  bins.target = target;
  bins.bound = true;
  // About eight bands a thread, of 4 rows at least: a band runs on one
  // thread at a time, so where the drawing crowds (smoke over part of the
  // screen) more bands share it out, while a small triangle still meets few
  // (each band it meets sets it up); and one thread the system takes away
  // holds up little.
  const i32 threads = SgpuPool_Threads();
  bins.bandRows = std::clamp((target.height + threads * 8 - 1) / (threads * 8), 4, 64);
  bins.bandCount = std::max(1, (target.height + bins.bandRows - 1) / bins.bandRows);
  if (bins.bandCapacity < bins.bandCount) {
    bins.bands = std::make_unique<Band[]>((size_t)bins.bandCount);
    bins.bandCapacity = bins.bandCount;
  }
}

const SgpuState* StateCopy(Bins& bins, const SgpuState& state) {
  if (bins.stateCount > 0 && std::memcmp(&bins.states[bins.stateCount - 1], &state, sizeof state) == 0)
    return &bins.states[bins.stateCount - 1];
  // Commands that met no band keep their states until a flush.
  if (bins.stateCount == kMaxCommands) Sgpu_Flush();
  SgpuState& copy = bins.states.Make(bins.stateCount++);
  std::memcpy(&copy, &state, sizeof state);
  return &copy;
}

void Append(Bins& bins, u32 b, u32 index) {
  Band& band = bins.bands[b];
  const u32 at = band.queued % ListBlock::kSize;
  if (at == 0 && band.queued != 0) {
    if (!band.tail->next) band.tail->next = new ListBlock;
    band.tail = band.tail->next;
  }
  band.tail->index[at] = index;
  ++band.queued;
  if (!band.dirty) {
    band.dirty = true;
    bins.dirtyBands.push_back(b);
  }
}

// Takes the next command and lists it in the bins of rows first..last (inside
// the target); the caller fills it in place, then calls Listed.
Command& ListCommand(Bins& bins, CommandKind kind, i64 first, i64 last) {
  if (!bins.streaming) StartStream(bins);
  const u32 rows = (u32)bins.bandRows, b0 = (u32)first / rows, b1 = (u32)last / rows;
  const u32 index = bins.commandCount++;
  Command& c = bins.commands.Make(index);
  c.kind = kind;
  c.setup = kOwnSetup;
  if (kind == kCmdTriangle && b1 - b0 >= 2) {
    c.setup = bins.setupCount++;
    bins.setups.Make(c.setup).ready.store(0, std::memory_order_relaxed);
  }
  for (u32 b = b0; b <= b1; ++b) Append(bins, b, index);
  return c;
}

// After a listed command is filled: its new entries reach the workers every
// few hundred commands, and a full queue is flushed (true then).
bool Listed(Bins& bins) {
  if (bins.commandCount - bins.publishedCount >= kPublishStep) Publish(bins);
  if (bins.commandCount < kMaxCommands) return false;
  Sgpu_Flush();
  return true;
}

// Lists the command in the bins of rows first..last (clipped to the target).
void Queue(Bins& bins, const Command& c, i64 first, i64 last) {
  first = std::max<i64>(first, 0);
  last = std::min<i64>(last, bins.target.height - 1);
  if (first > last) return;
  Command& listed = ListCommand(bins, c.kind, first, last);
  const u32 setup = listed.setup;
  listed = c;
  listed.setup = setup;
  Listed(bins);
}

bool Threaded() { return SgpuPool_Threads() > 1; }

Command MakeCommand(CommandKind kind, Bins& bins, const SgpuState& state) {
  Command c{};
  c.kind = kind;
  c.state = StateCopy(bins, state);
  return c;
}

i64 FloorRow(f32 y) { return (i64)std::floor((f64)std::clamp(y, -1e6f, 1e6f)); }

// Queues one triangle onto the bound target. *copy is the bins' copy of the
// state, made at the first triangle that meets a row and made again after a
// flush.
void QueueBoundTriangle(Bins& bins, const SgpuState& state, const SgpuState** copy, const SgpuVertex& a,
                        const SgpuVertex& b, const SgpuVertex& c) {
  if (!Finite(a) || !Finite(b) || !Finite(c)) return;
  i64 first, last;
  TriangleRowRange(a, b, c, &first, &last);
  first = std::max<i64>(first, 0);
  last = std::min<i64>(last, bins.target.height - 1);
  if (first > last) return;
  if (!*copy) *copy = StateCopy(bins, state);
  Command& cmd = ListCommand(bins, kCmdTriangle, first, last);
  cmd.state = *copy;
  cmd.v[0] = a;
  cmd.v[1] = b;
  cmd.v[2] = c;
  if (Listed(bins)) *copy = nullptr;
}

}  // namespace

void Sgpu_QueueTriangle(const SgpuTarget& target, const SgpuState& state, const SgpuVertex& a, const SgpuVertex& b,
                        const SgpuVertex& c) {
  if (!Threaded()) return Sgpu_DrawTriangle(target, state, a, b, c);
  ++gSgpuCounters.triangles;
  if (!target.colour || !Finite(a) || !Finite(b) || !Finite(c)) return;
  Bins& bins = TheBins();
  Bind(bins, target);
  const SgpuState* copy = nullptr;
  QueueBoundTriangle(bins, state, &copy, a, b, c);
}

void Sgpu_QueueTriangles(const SgpuTarget& target, const SgpuState& state, const SgpuVertex* v, const u32* corners,
                         u32 count) {
  if (!Threaded()) {
    for (u32 i = 0; i < count; ++i, corners += 3)
      Sgpu_DrawTriangle(target, state, v[corners[0]], v[corners[1]], v[corners[2]]);
    return;
  }
  gSgpuCounters.triangles += count;
  if (!target.colour || count == 0) return;
  Bins& bins = TheBins();
  Bind(bins, target);
  const SgpuState* copy = nullptr;
  for (u32 i = 0; i < count; ++i, corners += 3)
    QueueBoundTriangle(bins, state, &copy, v[corners[0]], v[corners[1]], v[corners[2]]);
}

void Sgpu_QueueLine(const SgpuTarget& target, const SgpuState& state, const SgpuVertex& a, const SgpuVertex& b) {
  if (!Threaded()) return Sgpu_DrawLine(target, state, a, b);
  ++gSgpuCounters.lines;
  if (!target.colour || !Finite(a) || !Finite(b)) return;
  Bins& bins = TheBins();
  Bind(bins, target);
  Command cmd = MakeCommand(kCmdLine, bins, state);
  cmd.v[0] = a;
  cmd.v[1] = b;
  Queue(bins, cmd, std::min(FloorRow(a.y), FloorRow(b.y)), std::max(FloorRow(a.y), FloorRow(b.y)));
}

void Sgpu_QueuePoint(const SgpuTarget& target, const SgpuState& state, const SgpuVertex& p) {
  if (!Threaded()) return Sgpu_DrawPoint(target, state, p);
  ++gSgpuCounters.points;
  if (!target.colour || !Finite(p)) return;
  Bins& bins = TheBins();
  Bind(bins, target);
  Command cmd = MakeCommand(kCmdPoint, bins, state);
  cmd.v[0] = p;
  Queue(bins, cmd, FloorRow(p.y), FloorRow(p.y));
}

void Sgpu_QueueClear(const SgpuTarget& target, i32 x0, i32 y0, i32 x1, i32 y1, u32 argb, u32 depth,
                     bool clearColour, bool clearDepth) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, target.width);
  y1 = std::min(y1, target.height);
  if (!Threaded()) {
    ++gSgpuCounters.clears;
    if (x0 < x1 && y0 < y1) ClearRect(target, x0, y0, x1, y1, argb, depth, clearColour, clearDepth);
    return;
  }
  ++gSgpuCounters.clears;
  if (x0 >= x1 || y0 >= y1 || (!clearColour && !clearDepth)) return;
  Bins& bins = TheBins();
  Bind(bins, target);
  Command cmd{};
  cmd.kind = kCmdClear;
  cmd.clearColour = clearColour;
  cmd.clearDepth = clearDepth;
  cmd.rect[0] = x0;
  cmd.rect[1] = y0;
  cmd.rect[2] = x1;
  cmd.rect[3] = y1;
  cmd.argb = argb;
  cmd.depth = depth;
  Queue(bins, cmd, y0, y1 - 1);
}

void Sgpu_Flush() {
  Bins& bins = TheBins();
  if (!bins.streaming) {
    bins.stateCount = 0;
    return;
  }
  ++gSgpuCounters.flushes;
  Publish(bins);
  bins.ending.store(true, std::memory_order_release);
  bins.generation.fetch_add(1, std::memory_order_release);
  bins.generation.notify_all();
  // The caller shades beside the workers until nothing is left to take;
  // what the workers hold they finish before they leave.
  SgpuCounters* const saved = tCounters;
  tCounters = &bins.workerCounters[0].c;
  tStateSetup.state = nullptr;
  while (ShadeSome(bins, 0)) {
  }
  SgpuPool_Wait();
  tCounters = saved;
  for (const Bins::WorkerCounters& w : bins.workerCounters) {
    gSgpuCounters.pixelsShaded += w.c.pixelsShaded;
    gSgpuCounters.pixelsWritten += w.c.pixelsWritten;
  }
  bins.streaming = false;
  bins.commandCount = bins.publishedCount = bins.stateCount = bins.setupCount = 0;
}

i32 Sgpu_Threads() { return SgpuPool_Threads(); }

i32 Sgpu_SetSpanLanes(i32 lanes) {
  Sgpu_Flush();
  gSpanLanes = lanes == 1 ? 1 : lanes == 4 || MachineLanes() < 8 ? 4 : 8;
  return gSpanLanes;
}

void Sgpu_SetThreads(i32 n) {
  Sgpu_Flush();
  SgpuPool_SetThreads(n);
  TheBins().bound = false;
}
