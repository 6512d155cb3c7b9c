#include "core/space.h"
#include "render/material.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

u32 ToSpace(const std::vector<u8>& bytes) {
  u32 a = Space_Alloc(u32(bytes.size()));
  Space_Write(a, bytes.data(), u32(bytes.size()));
  return a;
}

ImageRecord Image(const char* name, i32 w, i32 h, u32 formatWord, const std::vector<u8>& px,
                  i32 frames = 1) {
  ImageRecord r{};
  std::strncpy(r.name, name, sizeof r.name);
  r.width = w;
  r.height = h;
  r.formatWord = formatWord;
  r.frames = frames;
  r.pixels = ToSpace(px);
  return r;
}

std::vector<u8> Fill(size_t n, u8 v) { return std::vector<u8>(n, v); }

const u8* Pixels(const Material* m) { return m->pixels.a ? Space_Base() + m->pixels.a : nullptr; }
u16 Texel16(const Material* m, u32 byteOffset) {
  u16 v;
  std::memcpy(&v, Pixels(m) + byteOffset, 2);
  return v;
}

class Tex : public ::testing::Test {
 protected:
  void SetUp() override { gTexAlign = 0; }
  void TearDown() override { gTexAlign = 0; }
};

}  // namespace

TEST_F(Tex, LevelsAndLogsOfA256x64Image) {
  ImageRecord img = Image("wall", 256, 64, 0, Fill(256 * 64 * 3, 0x80));
  Material* m = Tex_Prepare(&img, 7, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->levelCount, 6);
  EXPECT_EQ(m->aspectLog2, 2);
  EXPECT_EQ(m->largeLog2, 8);
  EXPECT_EQ(m->smallLog2, 3);
  EXPECT_EQ(m->format, kFmt565);
  EXPECT_EQ(m->level0Bytes, 256 * 64 * 2);
  // 16384 + 4096 + 1024 + 256 + 64 + 16 texels of two bytes.
  EXPECT_EQ(m->frameBytes, 21840 * 2);
  EXPECT_EQ(m->frameCount, 1);
  EXPECT_EQ(std::memcmp(m->name, "wall\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
  ImageRecord tall = Image("tall", 16, 64, 0, Fill(16 * 64 * 3, 0));
  EXPECT_EQ(Tex_Prepare(&tall, 7, 0)->aspectLog2, -2);
}

TEST_F(Tex, FormatWordsGiveDeviceFormatsFlagsAndBlend) {
  constexpr u32 kCutOut = (1u << 26) | (1u << 30);
  struct Case {
    const char* name;
    u32 word;
    i32 format;
    u32 flags;
    i32 blend;
  };
  const Case cases[] = {
      {"zero: opaque RGB", 0, kFmt565, 0, kBlendOpaque},
      {"0x888 given: additive", 0x888, kFmt565, kMatBlended | kMatAdditive, kBlendAdditive},
      {"alpha only", 0x8000, kFmt8000, kMatBlended | kMatAlphaOnly, kBlendAlpha},
      {"RGBA: 4444 blended", 0x8888, kFmt4444, kMatBlended, kBlendAlpha},
      {"other codes are RGBA", 0x1234, kFmt4444, kMatBlended, kBlendAlpha},
      {"RGBA cut-out: 1555 alpha-tested", 0x8888 | kCutOut, kFmt1555, kMatBlended | kMatCutOut, kBlendOpaque},
      {"surface class, two-sided, clamp",
       (1u << 28) | (0x5u << 20) | (1u << 25) | (1u << 29) | (1u << 31), kFmt565,
       0x500 | kMatTwoSided | kMatClamp, kBlendOpaque},
      {"two-sided needs both bits", 1u << 25 | 0x8888, kFmt4444, kMatBlended, kBlendAlpha},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageRecord img = Image("t", 4, 4, c.word, Fill(4 * 4 * 4, 0xFF));
    Material* m = Tex_Prepare(&img, 7, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->format, c.format);
    EXPECT_EQ(m->flags, c.flags);
    EXPECT_EQ(Material_BlendPreset(m), c.blend);
  }
}

TEST_F(Tex, TexelConversions) {
  const u8 bgr[3] = {0x12, 0x34, 0x56};
  const u8 bgra[8] = {0x12, 0x34, 0x56, 0x80, 0xFF, 0x00, 0x08, 0x7F};
  u16 out[2] = {0xAAAA, 0xAAAA};
  Tex_Copy(out, bgr, kFmt565, kFmt888, 1);
  EXPECT_EQ(out[0], 0x51A2);
  Tex_Copy(out, bgra, kFmt1555, kFmt8888, 2);
  EXPECT_EQ(out[0], 0x8000 | (0x56 >> 3) << 10 | (0x34 >> 3) << 5 | 0x12 >> 3);
  EXPECT_EQ(out[1], (0x08 >> 3) << 10 | 0x1F);  // alpha 0x7F: no alpha bit
  Tex_Copy(out, bgra, kFmt4444, kFmt8888, 1);
  EXPECT_EQ(out[0], 0x8531);
  out[0] = 0xBEEF;
  Tex_Copy(out, bgr, kFmt4444, kFmt888, 1);  // no such pair: nothing copied
  EXPECT_EQ(out[0], 0xBEEF);
}

TEST_F(Tex, TwoByTwoAverages) {
  const u16 a0[2] = {0x8000 | 0x7C00, 0x8000}, a1[2] = {0x8000, 0x0000};
  EXPECT_EQ(Tex_Average1555(a0, a1), 0x8000 | (31 / 4) << 10);  // three alpha bits of four
  const u16 b0[2] = {0x8000, 0x8000}, b1[2] = {0x0000, 0x0000};
  EXPECT_EQ(Tex_Average1555(b0, b1), 0);  // two of four
  const u16 c0[2] = {0xF000, 0x0F00}, c1[2] = {0x00F0, 0x000F};
  EXPECT_EQ(Tex_Average4444(c0, c1), 0x3333);
}

TEST_F(Tex, MipChainsPerFormat) {
  struct Case {
    const char* name;
    u32 word;
    u8 fill;
    i32 align;
    i32 frameBytes;
    u16 level2;  // first texel of level 2 (16-bit formats)
  };
  // 8x8: levels 8x8, 4x4, 2x2 = 84 texels.
  const Case cases[] = {
      {"565", 0, 0xFF, 0, 168, 0xFFFF},
      {"565 aligned to 16 bytes", 0, 0xFF, 16, 176, 0xFFFF},
      {"4444", 0x8888, 0xFF, 0, 168, 0xFFFF},
      {"1555", 0x8888 | (1u << 26) | (1u << 30), 0xFF, 0, 168, 0xFFFF},
      {"alpha bytes", 0x8000, 0x40, 0, 84, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gTexAlign = c.align;
    const i32 bpp = c.word == 0 ? 3 : c.word == 0x8000 ? 1 : 4;
    ImageRecord img = Image("m", 8, 8, c.word, Fill(size_t(64 * bpp), c.fill));
    Material* m = Tex_Prepare(&img, 7, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->levelCount, 3);
    EXPECT_EQ(m->frameBytes, c.frameBytes);
    SpaceBlockInfo info;
    ASSERT_TRUE(Space_Lookup(m->pixels.a, &info));
    EXPECT_EQ(info.size, u32(c.frameBytes));
    if (c.word == 0x8000) {
      EXPECT_EQ(Pixels(m)[64 + 16], 0x40);  // level 2 of an even fill keeps it
    } else {
      EXPECT_EQ(Texel16(m, 128 + 32), c.level2);  // padding changes no offset here
    }
  }
}

TEST_F(Tex, DownsampleAveragesChannels) {
  // 2x2 565 picture: red, black, black, black -> red / 4 in level 1.
  std::vector<u8> px = {0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ImageRecord img = Image("d", 2, 2, 0, px);
  Material* m = Tex_Prepare(&img, 7, 0);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->levelCount, 1);  // log2(min side 2) = 1 level: 2x2 only
  ImageRecord img4 = Image("d4", 4, 4, 0, Fill(48, 0));
  std::vector<u8> p4(48, 0);
  p4[2] = 0xFF;  // texel (0, 0) red
  img4.pixels = ToSpace(p4);
  m = Tex_Prepare(&img4, 7, 0);
  ASSERT_EQ(m->levelCount, 2);
  EXPECT_EQ(Texel16(m, 32), (31 / 4) << 11);
}

TEST_F(Tex, FramesPackedPixelsAndStoredChains) {
  // Two 2x2 RGB frames, LZSS-packed as literals: flag 0xFF, eight bytes, ...
  std::vector<u8> raw(24);
  for (int i = 0; i < 24; ++i) raw[i] = u8(i < 12 ? 0x00 : 0xFF);
  std::vector<u8> packed;
  for (size_t i = 0; i < raw.size(); i += 8) {
    packed.push_back(0xFF);
    packed.insert(packed.end(), raw.begin() + i, raw.begin() + std::min(raw.size(), i + 8));
  }
  ImageRecord img = Image("anim", 2, 2, 0, packed, 2);
  img.packedSize = i32(packed.size());
  const u32 before = Space_BlockCount();
  Material* m = Tex_Prepare(&img, 7, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Space_BlockCount(), before + 1);  // the unpacked buffer was freed
  EXPECT_EQ(m->frameCount, 2);
  EXPECT_EQ(m->flags, kMatAnimated | 10u << kMatFpsShift);
  EXPECT_EQ(Texel16(m, 0), 0x0000);
  EXPECT_EQ(Texel16(m, u32(m->frameBytes)), 0xFFFF);

  // A 4x4 image carrying its own chain per frame (16 + 4 + 1 texels).
  std::vector<u8> chain(2 * 21 * 3, 0);
  std::fill(chain.begin() + 63, chain.begin() + 63 + 48, 0xFF);
  ImageRecord mipped = Image("chain", 4, 4, 0, chain, 2);
  mipped.framesPerSecond = 25;
  m = Tex_Prepare(&mipped, 7, i32(chain.size()));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Texel16(m, 0), 0x0000);
  EXPECT_EQ(Texel16(m, u32(m->frameBytes)), 0xFFFF);  // frame 1 read from byte 63
  EXPECT_EQ((m->flags & kMatFpsMask) >> kMatFpsShift, 25u);
}

TEST_F(Tex, RejectsWhatTheBackEndsCannotHold) {
  EXPECT_EQ(Tex_Prepare(nullptr, 7, 0), nullptr);
  struct Case {
    i32 w, h;
  };
  for (const Case& c : {Case{0, 4}, Case{4, 0}, Case{257, 4}, Case{4, kTexMaxHeight + 1}, Case{-4, 4}}) {
    ImageRecord img = Image("bad", c.w, c.h, 0, Fill(64, 0));
    EXPECT_EQ(Tex_Prepare(&img, 7, 0), nullptr) << c.w << "x" << c.h;
  }
  ImageRecord shortData = Image("short", 16, 16, 0, Fill(100, 0));  // needs 768 bytes
  EXPECT_EQ(Tex_Prepare(&shortData, 7, 0), nullptr);
  ImageRecord badPacked = Image("packed", 4, 4, 0, Fill(8, 0));
  badPacked.packedSize = 4096;
  EXPECT_EQ(Tex_Prepare(&badPacked, 7, 0), nullptr);
  // A packed body that ends before the pixels are filled: 2048 frames of
  // 256 x 256 from one byte is refused before anything that size is made.
  const u32 blocks = Space_BlockCount(), bytes = Space_BytesInUse();
  for (const i32 frames : {1, 2048}) {
    ImageRecord cut = Image("cut", 256, 256, 0, {0xFF}, frames);
    cut.packedSize = 1;
    EXPECT_EQ(Tex_Prepare(&cut, 7, 0), nullptr) << frames;
    Space_Free(cut.pixels);
  }
  ImageRecord half = Image("half", 4, 4, 0, {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 1);  // 8 of 48 bytes
  half.packedSize = 9;
  EXPECT_EQ(Tex_Prepare(&half, 7, 0), nullptr);
  Space_Free(half.pixels);
  EXPECT_EQ(Space_BlockCount(), blocks);
  EXPECT_EQ(Space_BytesInUse(), bytes);
}

TEST_F(Tex, BuildMipsRefusesFramesThatOverlap) {
  // A filled record whose frames lie less than a frame apart: a few bytes
  // would otherwise claim millions of frames, each converted.
  // A format of no bytes per texel stores nothing at all for its frames.
  struct Case {
    i32 frameBytes, frames;
    bool built;
    i32 format = kFmt888;
  };
  const u32 px = ToSpace(Fill(2 * 4 * 4 * 3, 0x80));
  for (const Case& c : {Case{0, 9000000, false}, Case{47, 2, false}, Case{-48, 2, false}, Case{0, 1, true},
                        Case{48, 2, true}, Case{i32(0x80000000u), 16000, false, i32(0x80000000u)},
                        Case{0, 1, false, 0}}) {
    Material m{};
    m.width = m.height = 4;
    m.format = c.format;
    m.frameBytes = c.frameBytes;
    m.frameCount = c.frames;
    m.pixels = Addr32<u8>(px);
    EXPECT_EQ(Tex_BuildMips(&m, 4), c.built) << c.frameBytes << " x " << c.frames;
    if (c.built) {
      EXPECT_EQ(m.frameCount, c.frames);
      Space_Free(m.pixels.a);
    } else {
      EXPECT_EQ(m.pixels.a, px);  // unchanged
    }
  }
  Space_Free(px);
}

TEST_F(Tex, BuildMipsTakesTheChainsSidesFromTheSizeNotTheRecord) {
  // A filled record (a group file's) may store any large side: the chain's
  // sides follow from the width and height.
  const u32 px = ToSpace(Fill(8 * 4 * 3, 0x80));
  for (const i32 stored : {i32(0x80000000), -5, 0, 3, 99, 0x7FFFFFFF}) {
    Material m{};
    m.width = 8;
    m.height = 4;
    m.format = kFmt888;
    m.frameBytes = 8 * 4 * 3;
    m.largeLog2 = m.smallLog2 = stored;
    m.pixels = Addr32<u8>(px);
    ASSERT_TRUE(Tex_BuildMips(&m, 4)) << stored;
    EXPECT_EQ(m.levelCount, 2) << stored;
    EXPECT_EQ(m.largeLog2, 3) << stored;
    EXPECT_EQ(m.smallLog2, 2) << stored;
    Space_Free(m.pixels.a);
  }
  Space_Free(px);
}

TEST_F(Tex, TallTexturesArePrepared) {
  ImageRecord img = Image("tall", 64, 512, 0, Fill(64 * 512 * 3, 0xFF));
  Material* m = Tex_Prepare(&img, 7, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->width, 64);
  EXPECT_EQ(m->height, 512);
  EXPECT_EQ(m->aspectLog2, -3);
  EXPECT_EQ(m->largeLog2, 9);
  EXPECT_EQ(m->levelCount, 6);
  EXPECT_EQ(Texel16(m, 0), 0xFFFF);
}

TEST_F(Tex, OneTexelSideKeepsLevelZero) {
  ImageRecord img = Image("thin", 1, 8, 0, Fill(24, 0xFF));
  Material* m = Tex_Prepare(&img, 7, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->levelCount, 1);
  EXPECT_EQ(m->frameBytes, 16);
  EXPECT_EQ(Texel16(m, 14), 0xFFFF);
}

// A chain's block is taken where other bytes lay before: every texel the
// chain reserves but no level fills (the quarter of an odd-sided level
// beyond its halving) reads 0, as does a level 0 of a pair with no
// conversion, whatever the block held.
TEST_F(Tex, TexelsNoLevelFillsAreZero) {
  auto dirty = [] {
    const u32 old = Space_Alloc(1 << 16);
    std::memset(Space_Base() + old, 0xAB, 1 << 16);
    const u32 after = Space_Alloc(16);  // keeps the freed range from the top
    Space_Free(old);
    return after;
  };
  struct Case {
    i32 w, h, frames, levels, filledBytes, frameBytes;
  };
  // 13 x 6: 78 + 78 / 4 = 97 texels reserved, 78 + 6 x 3 = 96 filled; 5 x 5:
  // 31 reserved, 29 filled; 1 x 8 and 32 x 32 fill all they reserve.
  for (const Case& c : {Case{13, 6, 2, 2, 192, 194}, Case{5, 5, 1, 2, 58, 62}, Case{1, 8, 3, 1, 16, 16},
                        Case{32, 32, 2, 5, 2728, 2728}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    const u32 guard = dirty();
    ImageRecord img = Image("odd", c.w, c.h, 0, Fill(size_t(c.w * c.h * c.frames * 3), 0xFF), c.frames);
    const Material* m = Tex_Prepare(&img, 7, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->levelCount, c.levels);
    ASSERT_EQ(m->frameBytes, c.frameBytes);
    for (i32 at = 0; at < c.frameBytes * c.frames; ++at)
      ASSERT_EQ(Pixels(m)[at], at % c.frameBytes < c.filledBytes ? 0xFF : 0) << "byte " << at;
    Space_Free(m->pixels.a);
    Space_Free(img.pixels);
    Space_Free(guard);
  }
  // A filled record of 1555 texels: its device format is 565, a pair with no
  // conversion.
  const u32 guard = dirty();
  const u32 px = ToSpace(Fill(8 * 4 * 2, 0xFF));
  Material m{};
  m.width = 8;
  m.height = 4;
  m.format = kFmt1555;
  m.pixels = Addr32<u8>(px);
  ASSERT_TRUE(Tex_BuildMips(&m, 4));
  EXPECT_EQ(m.format, kFmt565);
  ASSERT_EQ(m.frameBytes, (32 + 8) * 2);
  for (i32 at = 0; at < m.frameBytes; ++at) ASSERT_EQ(Pixels(&m)[at], 0) << "byte " << at;
  Space_Free(m.pixels.a);
  Space_Free(px);
  Space_Free(guard);
}

TEST_F(Tex, IdentityHash) {
  ImageRecord a = Image("same", 8, 8, 0, Fill(192, 1));
  const Material first = *Tex_Prepare(&a, 7, 0);
  ImageRecord b = Image("same", 8, 8, 0, Fill(192, 9));  // other pixels, same identity
  const Material second = *Tex_Prepare(&b, 7, 0);
  EXPECT_EQ(first.identity, second.identity);
  const u32 expect = std::rotl(u32(first.frameBytes + first.format + first.frameCount) ^
                                   u32(first.flags + first.height + first.width),
                               16) |
                     Tex_NameHash(first.name) | 0xA0000000u;
  EXPECT_EQ(first.identity, expect);
  char name[16] = {'a', 'b'};
  // h = (c0 * 0 + 0) ^ c0 = 'a'; then (('b' * 1) + 'a') ^ 'b'.
  EXPECT_EQ(Tex_NameHash(name), u32(('b' + 'a') ^ 'b'));
  name[15] = char(-1);  // signed bytes
  u32 h = u32(('b' + 'a') ^ 'b');
  h = (u32(-15) + h) ^ u32(-1);
  EXPECT_EQ(Tex_NameHash(name), h);
}

// Whole chains of random pictures in every device format, with and without
// level padding, two frames, texel for texel against the plain formulas:
// conversion of each source texel, then each level the rounded-down average
// of the four texels above it (1555: the alpha bit of three of four).
TEST_F(Tex, ChainsMatchThePlainFormulas) {
  struct Case {
    const char* name;
    u32 word;
    i32 srcBytes, dstBytes;
  };
  const Case cases[] = {
      {"888 to 565", 0, 3, 2},
      {"8888 to 4444", 0x8888, 4, 2},
      {"8888 to 1555", 0x8888 | (1u << 26) | (1u << 30), 4, 2},
      {"alpha bytes", 0x8000, 1, 1},
  };
  auto convert = [](const Case& c, const u8* p) -> u32 {
    if (c.srcBytes == 1) return p[0];
    if (c.srcBytes == 3) return (p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3;
    if (c.word & (1u << 26)) return (p[3] >= 128) << 15 | (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3;
    return (p[3] >> 4) << 12 | (p[2] >> 4) << 8 | (p[1] >> 4) << 4 | p[0] >> 4;
  };
  auto average = [](const Case& c, const u32 t[4]) -> u32 {
    auto field = [&](int shift, int bits) {
      u32 sum = 0;
      for (int k = 0; k < 4; ++k) sum += (t[k] >> shift) & ((1u << bits) - 1);
      return sum;
    };
    if (c.dstBytes == 1) return field(0, 8) / 4;
    if (c.srcBytes == 3) return field(11, 5) / 4 << 11 | field(5, 6) / 4 << 5 | field(0, 5) / 4;
    if (c.word & (1u << 26))
      return (field(15, 1) >= 3) << 15 | field(10, 5) / 4 << 10 | field(5, 5) / 4 << 5 | field(0, 5) / 4;
    return field(12, 4) / 4 << 12 | field(8, 4) / 4 << 8 | field(4, 4) / 4 << 4 | field(0, 4) / 4;
  };
  constexpr i32 kFrames = 2;
  u32 seed = 99;
  // 32 x 16 .. 4 x 2, and rows halved to widths of 24 and 12 (the last
  // texels after the steps of eight).
  for (const auto& [kW, kH, levels] : {std::tuple{32, 16, 4}, std::tuple{48, 8, 3}})
  for (const i32 align : {0, 64})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (align ? " padded " : " ") + std::to_string(kW) + " wide");
      gTexAlign = align;
      std::vector<u8> px(size_t(kW * kH * kFrames * c.srcBytes));
      for (u8& b : px) b = u8((seed = seed * 1664525u + 1013904223u) >> 24);
      ImageRecord img = Image("chain", kW, kH, c.word, px, kFrames);
      const Material* m = Tex_Prepare(&img, 7, 0);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(m->levelCount, levels);
      const u8* out = Pixels(m);
      for (i32 f = 0; f < kFrames; ++f) {
        std::vector<u32> level(size_t(kW * kH));
        for (i32 i = 0; i < kW * kH; ++i) level[size_t(i)] = convert(c, &px[size_t((f * kW * kH + i) * c.srcBytes)]);
        size_t at = size_t(f) * size_t(m->frameBytes);
        for (i32 k = 0, w = kW, h = kH; k < m->levelCount; ++k, w /= 2, h /= 2) {
          for (i32 i = 0; i < w * h; ++i) {
            u32 got = 0;
            std::memcpy(&got, out + at + size_t(i * c.dstBytes), size_t(c.dstBytes));
            ASSERT_EQ(got, level[size_t(i)]) << "frame " << f << " level " << k << " texel " << i;
          }
          const size_t bytes = size_t(w * h * c.dstBytes);
          at += align ? (bytes + size_t(align) - 1) / size_t(align) * size_t(align) : bytes;
          std::vector<u32> next(size_t(w * h / 4));
          for (i32 y = 0; y < h / 2; ++y)
            for (i32 x = 0; x < w / 2; ++x) {
              const u32 t[4] = {level[size_t(2 * y * w + 2 * x)], level[size_t(2 * y * w + 2 * x + 1)],
                                level[size_t((2 * y + 1) * w + 2 * x)], level[size_t((2 * y + 1) * w + 2 * x + 1)]};
              next[size_t(y * w / 2 + x)] = average(c, t);
            }
          level = next;
        }
      }
      Space_Free(m->pixels.a);
    }
}

// Each conversion, eight texels a step and texel by texel, gives every
// texel the plain formula gives, for counts around the steps' multiples;
// the source ends at a page nobody may read (a read past it would fault), and
// the texel after the last is left as it was.
TEST(TexCopy, WideAndPlainConvertEachTexelAlike) {
  struct Case {
    const char* name;
    i32 src, dst, bytes;
    u32 (*formula)(const u8*);
  };
  const Case cases[] = {
      {"888 to 565", kFmt888, kFmt565, 3,
       [](const u8* p) { return u32((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3); }},
      {"8888 to 4444", kFmt8888, kFmt4444, 4,
       [](const u8* p) { return u32((p[3] >> 4) << 12 | (p[2] >> 4) << 8 | (p[1] >> 4) << 4 | p[0] >> 4); }},
      {"8888 to 1555", kFmt8888, kFmt1555, 4,
       [](const u8* p) { return u32((p[3] >= 128) << 15 | (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3); }},
  };
  const size_t page = size_t(sysconf(_SC_PAGESIZE)), span = 4 * page;
  u8* region = static_cast<u8*>(mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(region, MAP_FAILED);
  ASSERT_EQ(mprotect(region + span, page, PROT_NONE), 0);
  u32 seed = 17;
  for (u8* b = region; b < region + span; ++b) *b = u8((seed = seed * 1664525u + 1013904223u) >> 24);
  std::vector<i32> counts;
  for (i32 n = 0; n <= 40; ++n) counts.push_back(n);
  counts.push_back(1000);
  counts.push_back(1001);
  for (const Case& c : cases)
    for (const bool wide : {true, false})
      for (const i32 n : counts) {
        SCOPED_TRACE(testing::Message() << c.name << (wide ? " wide, " : " plain, ") << n << " texels");
        const u8* src = region + span - size_t(n) * size_t(c.bytes);
        std::vector<u16> out(size_t(n) + 1, 0xBEEF);
        Tex_UseWideCopy(wide);
        Tex_Copy(out.data(), src, c.dst, c.src, n);
        for (i32 i = 0; i < n; ++i) ASSERT_EQ(out[size_t(i)], c.formula(src + size_t(i) * size_t(c.bytes))) << "texel " << i;
        EXPECT_EQ(out[size_t(n)], 0xBEEF);
      }
  Tex_UseWideCopy(true);
  munmap(region, span + page);
}
