// Texture preparation: unpacking, conversion to a device pixel format, mip
// chains, flags from the image's marker bits, and the identity hash.
#include "core/lzss.h"
#include "core/space.h"
#include "render/material.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

Material gStaging;

i32 FloorLog2(u32 v) { return v ? 31 - std::countl_zero(v) : 0; }

u32 RotL16(u32 v) { return std::rotl(v, 16); }

// Source format from what is left of the format word, with its blend flags.
i32 SourceFormat(u32 word, u32* flags) {
  if (word == 0) return kFmt888;
  if (word == u32(kFmt8000)) {
    *flags |= kMatBlended | kMatAlphaOnly;
    return kFmt8000;
  }
  if (word == u32(kFmt888)) {
    *flags |= kMatBlended | kMatAdditive;
    return kFmt888;
  }
  *flags |= kMatBlended;
  return kFmt8888;
}

// Applies the marker bits in their order, removing each that applies.
u32 TakeMarkers(u32 word, u32* flags) {
  if (word & (1u << 28)) {
    *flags |= ((word >> 20) & 0xF) << 8;
    word &= ~((1u << 28) | (0xFu << 20));
  }
  if ((word & (1u << 25)) && (word & (1u << 29))) {
    *flags |= kMatTwoSided;
    word &= ~((1u << 21) | (1u << 25) | (1u << 29));
  }
  if ((word & (1u << 26)) && (word & (1u << 30))) {
    *flags |= kMatCutOut;
    word &= ~((1u << 22) | (1u << 26) | (1u << 30));
  }
  if (word & (1u << 31)) {
    *flags |= kMatClamp;
    word &= ~(1u << 31);
  }
  return word;
}

i32 DeviceFormat(i32 source, u32 flags) {
  if (source == kFmt8000) return kFmt8000;
  if (source == kFmt8888) return (flags & kMatCutOut) ? kFmt1555 : kFmt4444;
  return kFmt565;
}

i32 AspectLog2(i32 w, i32 h) {
  return w >= h ? FloorLog2(u32(w / h)) : -FloorLog2(u32(h / w));
}

// Texels of a full chain: every halving while the smaller side stays above 0.
u64 FullChainTexels(i32 w, i32 h) {
  u64 sum = 0;
  for (; w > 0 && h > 0; w >>= 1, h >>= 1) sum += u64(w) * u64(h);
  return sum;
}

u64 PadUp(u64 v, u64 unit) { return unit > 1 ? (v + unit - 1) / unit * unit : v; }

bool SizeOk(i32 w, i32 h) { return w >= 1 && w <= kTexMaxSide && h >= 1 && h <= kTexMaxHeight; }

u32 IdentityOf(u32 a, u32 b, const char name[16]) {
  return RotL16(a ^ b) | Tex_NameHash(name) | 0xA0000000u;
}

u16 Load16(const u8* p) {
  u16 v;
  std::memcpy(&v, p, 2);
  return v;
}
void Store16(u8* p, u16 v) { std::memcpy(p, &v, 2); }

}  // namespace

u32 Tex_Identity(const Material* m) {
  return IdentityOf(m->flags + u32(m->width) + u32(m->height),
                    u32(m->format) + u32(m->frameCount) + u32(m->frameBytes), m->name);
}

u32 Tex_NameHash(const char name[16]) {
  u32 h = 0;
  for (u32 i = 0; i < 16; ++i) {
    const u32 c = u32(i32(static_cast<signed char>(name[i])));
    h = (c * i + h) ^ c;
  }
  return h;
}

namespace {

// Converts n texels of `step` source bytes each into 16-bit texels.
template <i32 kStep, typename Pack>
void Convert16(u8* d, const u8* s, i32 n, Pack pack) {
  for (i32 i = 0; i < n; ++i) Store16(d + 2 * i, pack(s + kStep * i));
}

// The same conversions eight texels a step, on 32-bit lanes holding a
// texel's bytes from the lowest (blue, green, red, alpha): each field is
// shifted into place and masked, as the plain formulas do. Answer how many
// texels they did (a multiple of eight; the caller converts the rest), and
// never read past the n texels.
#if defined(__SSE2__)
// Eight lanes as eight 16-bit texels (values below 65,536: biased into the
// signed range for the pack, then back).
inline void Store8(u8* d, __m128i lo, __m128i hi) {
  const __m128i bias = _mm_set1_epi32(0x8000);
  const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_xor_si128(packed, _mm_set1_epi16(i16(0x8000))));
}

inline __m128i Field(__m128i x, int shift, u32 mask) {
  return _mm_and_si128(_mm_srli_epi32(x, shift), _mm_set1_epi32(i32(mask)));
}

inline __m128i To4444(__m128i x) {
  return _mm_or_si128(_mm_or_si128(Field(x, 4, 0xF), Field(x, 8, 0xF0)),
                      _mm_or_si128(Field(x, 12, 0xF00), Field(x, 16, 0xF000)));
}

inline __m128i To1555(__m128i x) {
  return _mm_or_si128(_mm_or_si128(Field(x, 3, 0x1F), Field(x, 6, 0x3E0)),
                      _mm_or_si128(Field(x, 9, 0x7C00), Field(x, 16, 0x8000)));
}

template <typename Pack>
i32 Convert8888Wide(u8* d, const u8* s, i32 n, Pack pack) {
  i32 i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 16));
    Store8(d + 2 * i, pack(lo), pack(hi));
  }
  return i;
}

// 888 to 565 needs the three-byte texels spread into lanes: a byte shuffle.
__attribute__((target("ssse3"))) i32 Convert888Wide(u8* d, const u8* s, i32 n) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  i32 i = 0;
  // Each load takes 16 bytes for four texels' 12: the second ends 28 bytes on.
  for (; 3 * i64(i) + 28 <= 3 * i64(n); i += 8) {
    const __m128i lo = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i)), spread);
    const __m128i hi = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i + 12)), spread);
    auto to565 = [](__m128i x) {
      return _mm_or_si128(_mm_or_si128(Field(x, 8, 0xF800), Field(x, 5, 0x7E0)), Field(x, 3, 0x1F));
    };
    Store8(d + 2 * i, to565(lo), to565(hi));
  }
  return i;
}

bool gTexWideCopy = true;

bool HasByteShuffle() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// The same steps sixteen texels at once where the processor has AVX2,
// picked at run time; the eight-texel forms and the formulas do what is left.
#define TEX_AVX2 __attribute__((target("avx2")))
#define TEX_AVX2_INLINE inline __attribute__((target("avx2"), always_inline))

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

TEX_AVX2_INLINE __m256i Load256(const u8* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Sixteen 32-bit lanes (texels 0-7, then 8-15) as sixteen 16-bit texels: the
// pack works within each 128-bit half, the permute puts the halves in order.
TEX_AVX2_INLINE void Store16Lanes(u8* d, __m256i lo, __m256i hi) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8));
}

TEX_AVX2_INLINE __m256i Field256(__m256i x, int shift, u32 mask) {
  return _mm256_and_si256(_mm256_srli_epi32(x, shift), _mm256_set1_epi32(i32(mask)));
}

template <i32 kDst>
TEX_AVX2_INLINE __m256i From8888(__m256i x) {
  if constexpr (kDst == kFmt4444)
    return _mm256_or_si256(_mm256_or_si256(Field256(x, 4, 0xF), Field256(x, 8, 0xF0)),
                           _mm256_or_si256(Field256(x, 12, 0xF00), Field256(x, 16, 0xF000)));
  else
    return _mm256_or_si256(_mm256_or_si256(Field256(x, 3, 0x1F), Field256(x, 6, 0x3E0)),
                           _mm256_or_si256(Field256(x, 9, 0x7C00), Field256(x, 16, 0x8000)));
}

template <i32 kDst>
TEX_AVX2 i32 Convert8888Avx2(u8* d, const u8* s, i32 n) {
  i32 i = 0;
  for (; i + 16 <= n; i += 16)
    Store16Lanes(d + 2 * i, From8888<kDst>(Load256(s + 4 * i)), From8888<kDst>(Load256(s + 4 * i + 32)));
  return i;
}

// Four three-byte texels of each of two places spread into 32-bit lanes.
TEX_AVX2_INLINE __m256i Spread888(const u8* a, const u8* b) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i both = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
  return _mm256_shuffle_epi8(both, spread);
}

TEX_AVX2_INLINE __m256i To565(__m256i x) {
  return _mm256_or_si256(_mm256_or_si256(Field256(x, 8, 0xF800), Field256(x, 5, 0x7E0)), Field256(x, 3, 0x1F));
}

TEX_AVX2 i32 Convert888Avx2(u8* d, const u8* s, i32 n) {
  i32 i = 0;
  // Each load takes 16 bytes for four texels' 12: the last ends 52 bytes on.
  for (; 3 * i64(i) + 52 <= 3 * i64(n); i += 16) {
    const u8* p = s + 3 * i;
    Store16Lanes(d + 2 * i, To565(Spread888(p, p + 12)), To565(Spread888(p + 24, p + 36)));
  }
  return i;
}
#endif

}  // namespace

void Tex_UseWideCopy(bool wide) {
#if defined(__SSE2__)
  gTexWideCopy = wide;
#else
  (void)wide;
#endif
}

namespace {
// The pairs Tex_Copy converts (besides equal formats, which it copies).
bool Converts(i32 dstFormat, i32 srcFormat) {
  return (srcFormat == kFmt888 && dstFormat == kFmt565) ||
         (srcFormat == kFmt8888 && (dstFormat == kFmt1555 || dstFormat == kFmt4444));
}
}  // namespace

void Tex_Copy(void* dst, const void* src, i32 dstFormat, i32 srcFormat, i32 texelCount) {
  if (texelCount <= 0) return;
  const u8* s = static_cast<const u8*>(src);
  u8* d = static_cast<u8*>(dst);
  if (dstFormat == srcFormat) {
    std::memcpy(d, s, size_t(texelCount) * size_t(Tex_BytesPerPixel(srcFormat)));
    return;
  }
  // The wide forms do the first texels (a multiple of eight), the plain
  // formulas the rest.
  i32 done = 0;
  if (srcFormat == kFmt888 && dstFormat == kFmt565) {
#if defined(__SSE2__)
    if (gTexWideCopy && HasAvx2()) done = Convert888Avx2(d, s, texelCount);
    if (gTexWideCopy && HasByteShuffle()) done += Convert888Wide(d + 2 * done, s + 3 * done, texelCount - done);
#endif
    Convert16<3>(d + 2 * done, s + 3 * done, texelCount - done, [](const u8* p) {
      return u16((p[2] & 0xF8) << 8 | (p[1] & 0xFC) << 3 | p[0] >> 3);
    });
  } else if (srcFormat == kFmt8888 && dstFormat == kFmt1555) {
#if defined(__SSE2__)
    if (gTexWideCopy && HasAvx2()) done = Convert8888Avx2<kFmt1555>(d, s, texelCount);
    if (gTexWideCopy) done += Convert8888Wide(d + 2 * done, s + 4 * done, texelCount - done, To1555);
#endif
    Convert16<4>(d + 2 * done, s + 4 * done, texelCount - done, [](const u8* p) {
      return u16((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3 | (p[3] > 127 ? 0x8000 : 0));
    });
  } else if (srcFormat == kFmt8888 && dstFormat == kFmt4444) {
#if defined(__SSE2__)
    if (gTexWideCopy && HasAvx2()) done = Convert8888Avx2<kFmt4444>(d, s, texelCount);
    if (gTexWideCopy) done += Convert8888Wide(d + 2 * done, s + 4 * done, texelCount - done, To4444);
#endif
    Convert16<4>(d + 2 * done, s + 4 * done, texelCount - done, [](const u8* p) {
      return u16((p[3] >> 4) << 12 | (p[2] >> 4) << 8 | (p[1] >> 4) << 4 | p[0] >> 4);
    });
  }
  // Any other pair has no conversion: nothing is copied.
}

u16 Tex_Average1555(const u16* row0, const u16* row1) {
  const u16 p[4] = {row0[0], row0[1], row1[0], row1[1]};
  u32 r = 0, g = 0, b = 0, a = 0;
  for (u16 v : p) r += (v >> 10) & 31, g += (v >> 5) & 31, b += v & 31, a += v >> 15;
  return u16((a >= 3 ? 0x8000 : 0) | (r / 4) << 10 | (g / 4) << 5 | b / 4);
}

u16 Tex_Average4444(const u16* row0, const u16* row1) {
  const u16 p[4] = {row0[0], row0[1], row1[0], row1[1]};
  u32 out = 0;
  for (int shift = 0; shift < 16; shift += 4) {
    u32 sum = 0;
    for (u16 v : p) sum += (v >> shift) & 15;
    out |= (sum / 4) << shift;
  }
  return u16(out);
}

namespace {

u16 Average565(const u16* row0, const u16* row1) {
  const u16 p[4] = {row0[0], row0[1], row1[0], row1[1]};
  u32 r = 0, g = 0, b = 0;
  for (u16 v : p) r += v >> 11, g += (v >> 5) & 63, b += v & 31;
  return u16((r / 4) << 11 | (g / 4) << 5 | b / 4);
}

#if defined(__SSE2__)
// Eight 2 x 2 averages of 16-bit texels a step, the plain formulas' fields
// on lanes: each field of the four texels shifted down and masked, summed
// (the two rows lane by lane, then each lane pair in one multiply-add),
// divided by four and put back in place; for 1555 the alpha bit is set where
// at least three of the four have it.
template <i32 kFormat>
inline __m128i HalveEight(__m128i a0, __m128i a1, __m128i b0, __m128i b1) {
  const __m128i ones = _mm_set1_epi16(1);
  // The sums of one field over each output's four texels, in 16-bit lanes.
  auto sum = [&](int shift, i16 mask) {
    const __m128i m = _mm_set1_epi16(mask);
    auto field = [&](__m128i v) { return _mm_and_si128(_mm_srli_epi16(v, shift), m); };
    const __m128i lo = _mm_madd_epi16(_mm_add_epi16(field(a0), field(b0)), ones);
    const __m128i hi = _mm_madd_epi16(_mm_add_epi16(field(a1), field(b1)), ones);
    return _mm_packs_epi32(lo, hi);
  };
  auto quarter = [&](int shift, i16 mask) { return _mm_slli_epi16(_mm_srli_epi16(sum(shift, mask), 2), shift); };
  if constexpr (kFormat == kFmt565) {
    return _mm_or_si128(_mm_or_si128(quarter(11, 31), quarter(5, 63)), quarter(0, 31));
  } else if constexpr (kFormat == kFmt4444) {
    return _mm_or_si128(_mm_or_si128(quarter(12, 15), quarter(8, 15)), _mm_or_si128(quarter(4, 15), quarter(0, 15)));
  } else {
    const __m128i alpha = _mm_and_si128(_mm_cmpgt_epi16(sum(15, 1), _mm_set1_epi16(2)), _mm_set1_epi16(i16(0x8000)));
    return _mm_or_si128(_mm_or_si128(quarter(10, 31), quarter(5, 31)), _mm_or_si128(quarter(0, 31), alpha));
  }
}

// Sixteen averages a step on AVX2, the same steps as HalveEight's: the pack
// works within each 128-bit half, the permute puts the halves in order.
TEX_AVX2_INLINE __m256i Sum256(__m256i a0, __m256i a1, __m256i b0, __m256i b1, int shift, i16 mask) {
  const __m256i m = _mm256_set1_epi16(mask), ones = _mm256_set1_epi16(1);
  const __m256i lo = _mm256_add_epi16(_mm256_and_si256(_mm256_srli_epi16(a0, shift), m),
                                      _mm256_and_si256(_mm256_srli_epi16(b0, shift), m));
  const __m256i hi = _mm256_add_epi16(_mm256_and_si256(_mm256_srli_epi16(a1, shift), m),
                                      _mm256_and_si256(_mm256_srli_epi16(b1, shift), m));
  return _mm256_packs_epi32(_mm256_madd_epi16(lo, ones), _mm256_madd_epi16(hi, ones));
}

TEX_AVX2_INLINE __m256i Quarter256(__m256i a0, __m256i a1, __m256i b0, __m256i b1, int shift, i16 mask) {
  return _mm256_slli_epi16(_mm256_srli_epi16(Sum256(a0, a1, b0, b1, shift, mask), 2), shift);
}

template <i32 kFormat>
TEX_AVX2 i32 Halve16Avx2(const u8* r0, const u8* r1, u8* out, i32 dw) {
  i32 x = 0;
  for (; x + 16 <= dw; x += 16) {
    const __m256i a0 = Load256(r0 + 4 * x), a1 = Load256(r0 + 4 * x + 32);
    const __m256i b0 = Load256(r1 + 4 * x), b1 = Load256(r1 + 4 * x + 32);
    __m256i v;
    if constexpr (kFormat == kFmt565) {
      v = _mm256_or_si256(_mm256_or_si256(Quarter256(a0, a1, b0, b1, 11, 31), Quarter256(a0, a1, b0, b1, 5, 63)),
                          Quarter256(a0, a1, b0, b1, 0, 31));
    } else if constexpr (kFormat == kFmt4444) {
      v = _mm256_or_si256(
          _mm256_or_si256(Quarter256(a0, a1, b0, b1, 12, 15), Quarter256(a0, a1, b0, b1, 8, 15)),
          _mm256_or_si256(Quarter256(a0, a1, b0, b1, 4, 15), Quarter256(a0, a1, b0, b1, 0, 15)));
    } else {
      const __m256i alpha = _mm256_and_si256(_mm256_cmpgt_epi16(Sum256(a0, a1, b0, b1, 15, 1), _mm256_set1_epi16(2)),
                                             _mm256_set1_epi16(i16(0x8000)));
      v = _mm256_or_si256(
          _mm256_or_si256(Quarter256(a0, a1, b0, b1, 10, 31), Quarter256(a0, a1, b0, b1, 5, 31)),
          _mm256_or_si256(Quarter256(a0, a1, b0, b1, 0, 31), alpha));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x), _mm256_permute4x64_epi64(v, 0xD8));
  }
  return x;
}

// A row's averages eight a step, then four more where they remain (the
// 4 x 4 level of a 32 x 32 chain, the last of a row of twelve) from one
// 16-byte load of each row. Answers how many it did (a multiple of four);
// never reads past 2 x dw texels of a row.
template <i32 kFormat>
i32 Halve16Wide(const u8* r0, const u8* r1, u8* out, i32 dw) {
  auto load = [](const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  i32 x = 0;
  for (; x + 8 <= dw; x += 8) {
    const __m128i v = HalveEight<kFormat>(load(r0 + 4 * x), load(r0 + 4 * x + 16), load(r1 + 4 * x), load(r1 + 4 * x + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), v);
  }
  if (x + 4 <= dw) {
    const __m128i zero = _mm_setzero_si128();
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * x),
                     HalveEight<kFormat>(load(r0 + 4 * x), zero, load(r1 + 4 * x), zero));
    x += 4;
  }
  return x;
}
#endif

// Halves level (w x h, rows of b bytes a texel) at src into dst, `average`
// taking two 16-bit texels of each of two rows.
template <i32 kFormat, typename Average>
void Halve16(const u8* src, i32 w, i32 b, u8* dst, i32 dw, i32 dh, Average average) {
  for (i32 y = 0; y < dh; ++y) {
    const u8* r0 = src + size_t(2 * y) * size_t(w) * b;
    const u8* r1 = r0 + size_t(w) * b;
    u8* out = dst + size_t(y) * size_t(dw) * b;
    i32 x = 0;
#if defined(__SSE2__)
    if (gTexWideCopy) {
      if (HasAvx2()) x = Halve16Avx2<kFormat>(r0, r1, out, dw);
      x += Halve16Wide<kFormat>(r0 + 4 * x, r1 + 4 * x, out + 2 * x, dw - x);
    }
#endif
    for (; x < dw; ++x) {
      const u16 top[2] = {Load16(r0 + 4 * x), Load16(r0 + 4 * x + 2)};
      const u16 bottom[2] = {Load16(r1 + 4 * x), Load16(r1 + 4 * x + 2)};
      Store16(out + 2 * x, average(top, bottom));
    }
  }
}

void HalveLevel(i32 format, const u8* src, i32 w, u8* dst, i32 dw, i32 dh) {
  const i32 b = Tex_BytesPerPixel(format);
  if (b == 1) {
    for (i32 y = 0; y < dh; ++y) {
      const u8* r0 = src + size_t(2 * y) * size_t(w);
      const u8* r1 = r0 + size_t(w);
      u8* out = dst + size_t(y) * size_t(dw);
      for (i32 x = 0; x < dw; ++x) out[x] = u8((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]) / 4);
    }
  } else if (format == kFmt1555) {
    Halve16<kFmt1555>(src, w, b, dst, dw, dh, [](const u16* r0, const u16* r1) { return Tex_Average1555(r0, r1); });
  } else if (format == kFmt4444) {
    Halve16<kFmt4444>(src, w, b, dst, dw, dh, [](const u16* r0, const u16* r1) { return Tex_Average4444(r0, r1); });
  } else {
    Halve16<kFmt565>(src, w, b, dst, dw, dh, [](const u16* r0, const u16* r1) { return Average565(r0, r1); });
  }
}

}  // namespace

void Tex_Downsample(const Material* m, u8* framePixels) {
  const i32 b = Tex_BytesPerPixel(m->format);
  u64 at = 0;
  for (i32 k = 1; k < m->levelCount; ++k) {
    const i32 pw = m->width >> (k - 1), ph = m->height >> (k - 1);
    const i32 w = m->width >> k, h = m->height >> k;
    const u64 prev = at;
    at += PadUp(u64(pw) * u64(ph) * u64(b), u64(gTexAlign));
    // Never past the frame's chain, whatever the record claims.
    if (w < 1 || h < 1 || at + u64(w) * u64(h) * u64(b) > u64(u32(m->frameBytes))) return;
    HalveLevel(m->format, framePixels + prev, pw, framePixels + at, w, h);
  }
}

bool Tex_BuildMips(Material* m, i32 maxLevels) {
  if (!SizeOk(m->width, m->height)) return false;
  const i32 w = m->width, h = m->height;
  // A side of one texel still needs its level 0.
  const i32 levels = std::max(1, std::min(maxLevels, FloorLog2(u32(std::min(w, h)))));
  const i32 srcFormat = m->format;
  const i32 format = DeviceFormat(srcFormat, m->flags);
  const i32 b = Tex_BytesPerPixel(format);
  const u64 padUnit = gTexAlign > 0 ? std::max<u64>(u64(gTexAlign) / u64(b), 1) : 1;
  u64 texels = 0;
  for (u64 level = u64(w) * u64(h), k = 0; k < u64(levels); ++k, level /= 4)
    texels += PadUp(level, padUnit);
  const i32 frames = std::max(1, m->frameCount);
  const u64 frameBytes = texels * u64(b);
  const u64 total = frameBytes * u64(frames);

  // The source frames lie the old frameBytes apart.
  const u64 srcStride = u64(u32(std::max(0, m->frameBytes)));
  const u64 srcFrame = u64(w) * u64(h) * u64(Tex_BytesPerPixel(srcFormat));
  const u64 srcSpan = srcStride * u64(frames - 1) + srcFrame;
  // Frames that overlap would let a few stored bytes claim millions of
  // frames, each converted and downsampled.
  if (frames > 1 && srcStride < srcFrame) return false;
  // A format of no bytes (none we know) has frames made of nothing, so any
  // count of them would cost their whole chains for no stored byte.
  if (srcFrame == 0) return false;
  if (total > 0x40000000u || srcSpan > 0xFFFFFFFFu) return false;
  const u8* src = static_cast<const u8*>(Space_Span(m->pixels.a, u32(srcSpan)));
  if (!src) return false;
  // The conversion and the halvings write each level whole; only what they
  // leave of a frame is zeroed: the texels a quarter of an odd-sided level
  // reserves beyond its halving. Padded levels and a pair with no
  // conversion take a zeroed block.
  u64 written = 0;
  if (gTexAlign == 0 && (format == srcFormat || Converts(format, srcFormat)))
    for (i32 k = 0; k < levels; ++k) written += u64(w >> k) * u64(h >> k) * u64(b);
  const u32 dstAddr = written ? Space_AllocUninit(u32(total), kSpaceMaterialPixels)
                              : Space_Alloc(u32(total), kSpaceMaterialPixels);
  u8* dst = static_cast<u8*>(Space_Span(dstAddr, u32(total)));
  if (!dst) return false;

  m->frameCount = frames;
  m->levelCount = levels;
  // The chain's sides follow from the size: a filled record (a group file's)
  // may store any large side.
  m->largeLog2 = FloorLog2(u32(std::max(w, h)));
  m->smallLog2 = m->largeLog2 - levels + 1;
  m->format = format;
  m->level0Bytes = w * h * b;
  m->frameBytes = i32(frameBytes);
  m->pixels = Addr32<u8>(dstAddr);
  for (i32 f = 0; f < frames; ++f) {
    u8* frame = dst + u64(f) * frameBytes;
    Tex_Copy(frame, src + u64(f) * srcStride, format, srcFormat, w * h);
    Tex_Downsample(m, frame);
    if (written) std::memset(frame + written, 0, size_t(frameBytes - written));
  }
  m->identity = Tex_Identity(m);
  m->currentFrame = 0;
  return true;
}

namespace {
// Bytes from one stored frame to the next: a frame's own texels, or a whole
// chain's where the data holds a chain per frame.
u64 SourceStride(i32 bpp, i32 w, i32 h, i32 frames, i32 dataSize) {
  const u64 chain = FullChainTexels(w, h);
  if (dataSize != 0 && u64(u32(dataSize)) == u64(bpp) * u64(frames) * chain) return u64(bpp) * chain;
  return u64(bpp) * u64(w) * u64(h);
}
}  // namespace

u64 Tex_SourceBytes(const ImageRecord* image, i32 dataSize) {
  if (!image || !SizeOk(image->width, image->height)) return 0;
  if (image->packedSize != 0) return image->packedSize > 0 ? u64(image->packedSize) : 0;
  u32 flags = 0;
  const i32 bpp = Tex_BytesPerPixel(SourceFormat(TakeMarkers(image->formatWord, &flags), &flags));
  const i32 w = image->width, h = image->height, frames = std::max(1, image->frames);
  // As Tex_BuildMips takes the stride: through the material's 32-bit field.
  const u64 stride = u64(u32(std::max(0, i32(SourceStride(bpp, w, h, frames, dataSize)))));
  return stride * u64(frames - 1) + u64(w) * u64(h) * u64(bpp);
}

Material* Tex_Prepare(const ImageRecord* image, i32 maxLevels, i32 dataSize) {
  if (!image || !SizeOk(image->width, image->height)) return nullptr;
  const i32 w = image->width, h = image->height;
  gStaging = Material{};
  std::memcpy(gStaging.name, image->name, sizeof gStaging.name);
  Material& m = gStaging;

  u32 flags = 0;
  const u32 word = TakeMarkers(image->formatWord, &flags);
  const i32 srcFormat = SourceFormat(word, &flags);
  const i32 bpp = Tex_BytesPerPixel(srcFormat);
  const i32 frames = std::max(1, image->frames);

  u32 pixels = image->pixels;
  u32 unpacked = 0;
  if (image->packedSize != 0) {
    const u64 size = u64(w) * u64(h) * u64(frames) * u64(bpp);
    const u8* packed = image->packedSize > 0
                           ? static_cast<const u8*>(Space_Span(image->pixels, u32(image->packedSize)))
                           : nullptr;
    if (!packed || size > 0x40000000u || size > u64(image->packedSize) * kLzssMaxExpansion) return nullptr;
    unpacked = Space_AllocUninit(u32(size), kSpaceMaterialPixels);
    u8* out = static_cast<u8*>(Space_Span(unpacked, u32(size)));
    if (!out) return nullptr;
    u32 srcLen = u32(image->packedSize), dstLen = u32(size);
    LZSS_DecodeMem(packed, out, &srcLen, &dstLen);
    // A packed body that ends before the pixels are filled is broken; this
    // also keeps the work in proportion to the file.
    if (dstLen != u32(size)) {
      Space_Free(unpacked);
      return nullptr;
    }
    pixels = unpacked;
  }

  m.width = w;
  m.height = h;
  m.aspectLog2 = AspectLog2(w, h);
  m.largeLog2 = FloorLog2(u32(std::max(w, h)));
  m.smallLog2 = m.largeLog2;
  m.levelCount = 1;
  m.frameCount = frames;
  m.pixels = Addr32<u8>(pixels);
  if (frames > 1) {
    // Rates outside a byte would wrap to a rate of 0 in the flags.
    const i32 fps = image->framesPerSecond == 0 ? 10 : std::clamp(image->framesPerSecond, 1, 255);
    flags |= u32(fps) << kMatFpsShift | kMatAnimated;
  }
  m.flags = flags;
  m.format = srcFormat;
  m.level0Bytes = bpp * w * h;

  m.frameBytes = i32(SourceStride(bpp, w, h, frames, dataSize));

  const bool built = Tex_BuildMips(&m, std::min(maxLevels, m.largeLog2 + 1));
  Space_Free(unpacked);
  if (!built) return nullptr;
  m.identity = Tex_Identity(&m);
  return &m;
}
