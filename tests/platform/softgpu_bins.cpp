// The core's bins: a varied scene queued and shaded by several threads ends
// with exactly the bits (colour and depth) and counts the immediate calls
// draw on one thread.
#include "platform/softgpu.h"
#include "tests/support/softgpu_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

using Canvas = SgpuCanvas;

// Mip chains of every format: 16x16 down to 1x1 of hashed texels.
struct Textures {
  std::vector<u8> bytes[SGPU_TEX_FORMAT_COUNT];
  SgpuTexture tex[SGPU_TEX_FORMAT_COUNT];
  Textures() {
    std::mt19937 rng(3);
    for (int f = 0; f < SGPU_TEX_FORMAT_COUNT; ++f) {
      const int bpp = f == SGPU_TEX_A8 ? 1 : f == SGPU_TEX_8888 ? 4 : 2;
      bytes[f].resize(16 * 16 * 2 * bpp);
      for (u8& b : bytes[f]) b = (u8)rng();
      SgpuTexture& t = tex[f];
      t.format = (SgpuTexFormat)f;
      size_t at = 0;
      for (int l = 0; l < 5; ++l) {
        t.levels[l] = {bytes[f].data() + at, (u8)(4 - l), (u8)(4 - l)};
        at += (size_t)(16 >> l) * (16 >> l) * bpp;
      }
      t.levelCount = 5;
      t.scaleS = t.scaleT = 16;
    }
  }
};

// common: only the states with specialised spans (8888 textures whose
// minification and magnification filters agree, or none).
SgpuState RandomState(std::mt19937& rng, const Textures& textures, bool common) {
  auto pick = [&rng](int n) { return (int)(rng() % (u32)n); };
  SgpuState s;
  s.colourSource = (SgpuSource)pick(5);
  s.alphaSource = (SgpuSource)pick(5);
  s.constant = rng() | 0x40000000u;
  const SgpuBlendFactor factors[] = {SGPU_BF_ZERO, SGPU_BF_ONE, SGPU_BF_SRC_ALPHA, SGPU_BF_ONE_MINUS_SRC_ALPHA,
                                     SGPU_BF_DST_COLOR, SGPU_BF_ONE_MINUS_DST_ALPHA, SGPU_BF_SRC_ALPHA_SATURATE};
  switch (pick(4)) {
    case 0: break;  // replace
    case 1: s.srcColour = SGPU_BF_SRC_ALPHA, s.dstColour = SGPU_BF_ONE_MINUS_SRC_ALPHA; break;
    case 2: s.dstColour = SGPU_BF_ONE; break;
    default:
      s.srcColour = factors[pick(7)], s.dstColour = factors[pick(7)];
      s.srcAlpha = factors[pick(7)], s.dstAlpha = factors[pick(7)];
  }
  s.alphaFunc = pick(3) == 0 ? (SgpuCompare)pick(8) : SGPU_CMP_ALWAYS;
  s.alphaRef = (u8)rng();
  s.depthTest = pick(4) != 0;
  s.depthFunc = (SgpuCompare)pick(8);
  s.depthWrite = pick(3) != 0;
  s.fogMode = (SgpuFogMode)pick(5);
  s.fogApply = (SgpuFogApply)pick(3);
  s.fogColour = rng() & 0xFFFFFF;
  for (u8& e : s.fogTable) e = (u8)rng();
  s.fogStart = 0.5f, s.fogEnd = 4.0f, s.fogDensity = 0.4f;
  s.colourWrite = pick(8) != 0;
  s.texture = textures.tex[pick(SGPU_TEX_FORMAT_COUNT)];
  SgpuTexture& t = s.texture;
  t.levelCount = (u8)(1 + pick(5));
  t.clampS = pick(2), t.clampT = pick(2);
  t.minBilinear = pick(2), t.magBilinear = pick(2);
  t.mipMode = (SgpuMipMode)pick(3);
  t.lodBias = (f32)pick(5) - 2.0f;
  if (common) {
    const SgpuTexture& full = textures.tex[SGPU_TEX_8888];
    std::copy(full.levels, full.levels + 5, t.levels);
    t.format = SGPU_TEX_8888;
    t.minBilinear = t.magBilinear;
  }
  return s;
}

SgpuVertex RandomVertex(std::mt19937& rng, i32 w, i32 h) {
  std::uniform_real_distribution<f32> x(-0.3f * w, 1.3f * w), y(-0.3f * h, 1.3f * h), unit(0, 1);
  const f32 q = 0.25f + unit(rng) * 2;
  return {x(rng), y(rng), (u32)rng(), unit(rng) * 3 * q, unit(rng) * 3 * q, 20 + unit(rng) * 200, q};
}

SgpuCounters Since(const SgpuCounters& before) {
  SgpuCounters delta{};
  delta.triangles = gSgpuCounters.triangles - before.triangles;
  delta.lines = gSgpuCounters.lines - before.lines;
  delta.points = gSgpuCounters.points - before.points;
  delta.clears = gSgpuCounters.clears - before.clears;
  delta.pixelsShaded = gSgpuCounters.pixelsShaded - before.pixelsShaded;
  delta.pixelsWritten = gSgpuCounters.pixelsWritten - before.pixelsWritten;
  return delta;
}

// Draws one scene, immediately or through the bins; answers the counts.
SgpuCounters DrawScene(const SgpuTarget& target, bool queued, bool common = false) {
  static const Textures textures;
  std::mt19937 rng(11);
  const SgpuCounters before = gSgpuCounters;
  const i32 w = target.width, h = target.height;
  if (queued) Sgpu_QueueClear(target, 0, 0, w, h, 0xFF203040, 0x00400000, true, true);
  else Sgpu_Clear(target, 0xFF203040, 0x00400000, true, true);
  SgpuState state = RandomState(rng, textures, common);
  for (int i = 0; i < 600; ++i) {
    if (rng() % 4 == 0) state = RandomState(rng, textures, common);  // a state kept for several commands too
    const SgpuVertex a = RandomVertex(rng, w, h), b = RandomVertex(rng, w, h), c = RandomVertex(rng, w, h);
    switch (rng() % 10) {
      case 0:
        if (queued) Sgpu_QueueLine(target, state, a, b);
        else Sgpu_DrawLine(target, state, a, b);
        break;
      case 1:
        if (queued) Sgpu_QueuePoint(target, state, a);
        else Sgpu_DrawPoint(target, state, a);
        break;
      case 2: {
        // A clear of a rectangle partly off the target, of colour, depth or both.
        const i32 x0 = (i32)(rng() % (u32)w) - 8, y0 = (i32)(rng() % (u32)h) - 8;
        const i32 x1 = x0 + (i32)(rng() % 40), y1 = y0 + (i32)(rng() % 40);
        const bool colour = rng() % 3 != 0, depth = !colour || rng() % 2;
        const u32 argb = (u32)rng(), z = (u32)rng();
        if (queued) {
          Sgpu_QueueClear(target, x0, y0, x1, y1, argb, z, colour, depth);
        } else {
          SgpuTarget part = target;
          const i32 cx0 = std::max(x0, 0), cy0 = std::max(y0, 0);
          part.width = std::min(x1, w) - cx0;
          part.height = std::min(y1, h) - cy0;
          if (part.width <= 0 || part.height <= 0) {
            ++gSgpuCounters.clears;
            break;
          }
          const size_t bytes = target.format == SGPU_BUF_565 ? 2 : 4;
          part.colour = static_cast<u8*>(target.colour) + ((size_t)cy0 * target.colourStride + cx0) * bytes;
          part.depth = target.depth + (size_t)cy0 * target.depthStride + cx0;
          Sgpu_Clear(part, argb, z, colour, depth);
        }
        break;
      }
      default:
        if (queued) Sgpu_QueueTriangle(target, state, a, b, c);
        else Sgpu_DrawTriangle(target, state, a, b, c);
    }
  }
  if (queued) Sgpu_Flush();
  return Since(before);
}

using Scene = SgpuCounters (*)(const SgpuTarget& target, bool queued);

// The scene drawn at once on one thread, then queued and shaded by each count
// of threads: the same bits (colour and depth) and the same counts.
void ExpectThreadsAgree(Scene scene, i32 w, i32 h, std::initializer_list<i32> threadCounts, u64 leastWritten) {
  for (SgpuBufferFormat format : {SGPU_BUF_565, SGPU_BUF_8888}) {
    Canvas one(w, h, format), many(w, h, format);
    Sgpu_SetThreads(1);
    const SgpuCounters a = scene(one.target, false);
    const u64 wanted = Sgpu_Hash(one.target, true);
    for (i32 threads : threadCounts) {
      Sgpu_SetThreads(threads);
      const SgpuCounters b = scene(many.target, true);
      EXPECT_EQ(Sgpu_Hash(many.target, true), wanted) << threads << " threads, format " << (int)format;
      EXPECT_EQ(b.triangles, a.triangles);
      EXPECT_EQ(b.lines, a.lines);
      EXPECT_EQ(b.points, a.points);
      EXPECT_EQ(b.clears, a.clears);
      EXPECT_EQ(b.pixelsShaded, a.pixelsShaded);
      EXPECT_EQ(b.pixelsWritten, a.pixelsWritten);
    }
    EXPECT_GT(a.pixelsWritten, leastWritten);
  }
  Sgpu_SetThreads(0);
}

}  // namespace

TEST(SgpuBins, ManyThreadsDrawTheBitsOfOneThread) {
  ExpectThreadsAgree([](const SgpuTarget& t, bool queued) { return DrawScene(t, queued); }, 157, 101, {2, 5, 16},
                     10000);
}

// The common states' spans shade 8 pixels at a time on AVX2 machines, else 4,
// with tails of the narrower steps; each width must draw what the plain path
// draws, on spans of every length and alignment.
TEST(SgpuBins, EveryLaneWidthDrawsThePlainPathsBits) {
  Sgpu_SetThreads(1);
  for (bool common : {false, true})
    for (SgpuBufferFormat format : {SGPU_BUF_565, SGPU_BUF_8888}) {
      Canvas plain(157, 101, format), wide(157, 101, format);
      ASSERT_EQ(Sgpu_SetSpanLanes(1), 1);
      const SgpuCounters a = DrawScene(plain.target, false, common);
      const u64 colour = Sgpu_Hash(plain.target, false), both = Sgpu_Hash(plain.target, true);
      for (i32 lanes : {4, 8}) {
        const i32 used = Sgpu_SetSpanLanes(lanes);
        if (used != lanes) {
          std::printf("no AVX2 here: %d lanes shade as %d\n", lanes, used);
          continue;
        }
        const SgpuCounters b = DrawScene(wide.target, false, common);
        EXPECT_EQ(Sgpu_Hash(wide.target, false), colour) << lanes << " lanes, format " << (int)format;
        EXPECT_EQ(Sgpu_Hash(wide.target, true), both) << lanes << " lanes, format " << (int)format;
        EXPECT_EQ(b.pixelsShaded, a.pixelsShaded);
        EXPECT_EQ(b.pixelsWritten, a.pixelsWritten);
      }
      EXPECT_GT(a.pixelsWritten, 10000u);
    }
  Sgpu_SetSpanLanes(0);
  Sgpu_SetThreads(0);
}

TEST(SgpuBins, ReadsAndImmediateCallsSeeWhatWasQueuedAndATargetSwitchKeepsTheOrder) {
  Sgpu_SetThreads(4);
  Canvas a(64, 64, SGPU_BUF_8888), b(64, 64, SGPU_BUF_8888);
  SgpuState s;
  s.colourSource = s.alphaSource = SGPU_SRC_CONSTANT;
  s.constant = 0xFF00FF00;
  Sgpu_QueueClear(a.target, 0, 0, 64, 64, 0xFF000000, 0, true, true);
  Sgpu_QueueTriangle(a.target, s, {0, 0, 0, 0, 0, 1, 1}, {64, 0, 0, 0, 0, 1, 1}, {0, 64, 0, 0, 0, 1, 1});
  EXPECT_EQ(Sgpu_ReadPixel(a.target, 2, 2), 0xFF00FF00u);  // a read flushes
  // Queued onto b, then an immediate draw on b over it: the immediate one ends on top.
  Sgpu_QueueClear(b.target, 0, 0, 64, 64, 0xFF000000, 0, true, true);
  s.constant = 0xFFFF0000;
  Sgpu_QueueTriangle(b.target, s, {0, 0, 0, 0, 0, 1, 1}, {64, 0, 0, 0, 0, 1, 1}, {0, 64, 0, 0, 0, 1, 1});
  s.constant = 0xFF0000FF;
  Sgpu_DrawTriangle(b.target, s, {0, 0, 0, 0, 0, 1, 1}, {64, 0, 0, 0, 0, 1, 1}, {0, 64, 0, 0, 0, 1, 1});
  EXPECT_EQ(b.c32[2 * 64 + 2], 0xFF0000FFu);
  // Work queued for a, then for b, then for a again: each target's own order holds.
  s.constant = 0xFF111111;
  Sgpu_QueueClear(a.target, 0, 0, 64, 64, 0xFF000000, 0, true, true);
  Sgpu_QueueClear(b.target, 0, 0, 64, 64, 0xFF222222, 0, true, true);
  Sgpu_QueueTriangle(a.target, s, {0, 0, 0, 0, 0, 1, 1}, {64, 0, 0, 0, 0, 1, 1}, {0, 64, 0, 0, 0, 1, 1});
  Sgpu_Flush();
  EXPECT_EQ(a.c32[2 * 64 + 2], 0xFF111111u);
  EXPECT_EQ(b.c32[2 * 64 + 2], 0xFF222222u);
  Sgpu_SetThreads(0);
}

namespace {

// A particle-like stream: thousands of small quads (many inside one band, so
// its list runs over several blocks), one-pixel and degenerate triangles,
// triangles whose edges lie on band edges, and a few large ones, with
// additive and alpha blending over depth.
SgpuCounters DrawParticles(const SgpuTarget& target, bool queued) {
  static const Textures textures;
  std::mt19937 rng(5);
  const SgpuCounters before = gSgpuCounters;
  auto triangle = [&](const SgpuState& s, const SgpuVertex& a, const SgpuVertex& b, const SgpuVertex& c) {
    if (queued) Sgpu_QueueTriangle(target, s, a, b, c);
    else Sgpu_DrawTriangle(target, s, a, b, c);
  };
  if (queued) Sgpu_QueueClear(target, 0, 0, target.width, target.height, 0xFF102030, 0x00800000, true, true);
  else Sgpu_Clear(target, 0xFF102030, 0x00800000, true, true);
  SgpuState glow = RandomState(rng, textures, true);
  glow.colourSource = glow.alphaSource = SGPU_SRC_TEXTURE_X_ITERATED;
  glow.srcColour = SGPU_BF_SRC_ALPHA, glow.dstColour = SGPU_BF_ONE;
  glow.srcAlpha = SGPU_BF_ONE, glow.dstAlpha = SGPU_BF_ZERO;
  glow.depthTest = true, glow.depthFunc = SGPU_CMP_LESS, glow.depthWrite = false;
  glow.alphaFunc = SGPU_CMP_ALWAYS, glow.colourWrite = true, glow.fogMode = SGPU_FOG_OFF;
  SgpuState smoke = glow;
  smoke.dstColour = SGPU_BF_ONE_MINUS_SRC_ALPHA;
  smoke.depthWrite = true;
  std::uniform_real_distribution<f32> unit(0, 1);
  const f32 w = (f32)target.width, h = (f32)target.height;
  auto vertex = [&](f32 x, f32 y, f32 s, f32 t, f32 q) {
    return SgpuVertex{x, y, (u32)rng(), s * q, t * q, 30 + unit(rng) * 100, q};
  };
  for (int i = 0; i < 6000; ++i) {
    const SgpuState& s = i % 3 == 0 ? smoke : glow;
    // Half of them crowd one band's rows.
    const f32 cx = unit(rng) * w, cy = i % 2 ? 20 + unit(rng) * 5 : unit(rng) * h;
    const f32 r = 0.3f + unit(rng) * 6, q = 0.5f + unit(rng);
    const SgpuVertex a = vertex(cx - r, cy - r, 0, 0, q), b = vertex(cx + r, cy - r, 1, 0, q),
                     c = vertex(cx + r, cy + r, 1, 1, q), d = vertex(cx - r, cy + r, 0, 1, q);
    triangle(s, a, b, c);
    triangle(s, a, c, d);
  }
  for (int i = 0; i < 200; ++i) {
    const f32 x = std::floor(unit(rng) * w), y = std::floor(unit(rng) * h);
    // One pixel's centre covered, and a triangle with no area.
    triangle(glow, vertex(x + 0.2f, y + 0.2f, 0, 0, 1), vertex(x + 0.9f, y + 0.3f, 1, 0, 1),
             vertex(x + 0.4f, y + 0.9f, 0, 1, 1));
    triangle(smoke, vertex(x, y, 0, 0, 1), vertex(x + 9, y + 9, 1, 0, 1), vertex(x + 18, y + 18, 1, 1, 1));
    // Edges on the rows where bands of 8 and 16 meet.
    const f32 edge = 16.0f * std::floor(unit(rng) * h / 16);
    triangle(i % 2 ? glow : smoke, vertex(x, edge, 0, 0, 1), vertex(x + 12, edge, 1, 0, 1),
             vertex(x + 5, edge + (i % 4 < 2 ? 8.0f : -8.0f), 0, 1, 1));
  }
  for (int i = 0; i < 8; ++i)
    triangle(smoke, vertex(-20, unit(rng) * h, 0, 0, 1), vertex(w + 20, unit(rng) * h, 3, 0, 2),
             vertex(unit(rng) * w, i % 2 ? h + 30 : -30, 0, 3, 0.5f));
  if (queued) Sgpu_Flush();
  return Since(before);
}

}  // namespace

TEST(SgpuBins, AStreamOfSmallTrianglesShadedWhileQueuedDrawsTheBitsOfOneThread) {
  ExpectThreadsAgree(DrawParticles, 203, 150, {2, 3, 8, 16}, 50000);
}

namespace {

// Batches of triangles of one state over shared vertices: fans, strips and
// lists, batches with a corner that is not finite, wholly above or below the
// target, of one triangle and of none; queued as batches, drawn at once one
// triangle at a time.
SgpuCounters DrawBatches(const SgpuTarget& target, bool queued) {
  static const Textures textures;
  std::mt19937 rng(7);
  const SgpuCounters before = gSgpuCounters;
  const i32 w = target.width, h = target.height;
  if (queued) Sgpu_QueueClear(target, 0, 0, w, h, 0xFF304050, 0x00600000, true, true);
  else Sgpu_Clear(target, 0xFF304050, 0x00600000, true, true);
  std::vector<SgpuVertex> v;
  std::vector<u32> corners;
  for (int batch = 0; batch < 300; ++batch) {
    const SgpuState state = RandomState(rng, textures, batch % 2 == 0);
    const u32 count = 3 + rng() % 12;
    v.resize(count);
    for (SgpuVertex& p : v) p = RandomVertex(rng, w, h);
    switch (batch % 7) {
      case 3: v[rng() % count].q = std::nanf(""); break;
      case 4: v[rng() % count].x = INFINITY; break;
      case 5:
        for (SgpuVertex& p : v) p.y -= 2.0f * h;
        break;
      case 6:
        for (SgpuVertex& p : v) p.y += 2.0f * h;
        break;
    }
    corners.clear();
    const u32 shape = rng() % 4;
    for (u32 i = 2; i < count; ++i) {
      if (shape == 0) corners.insert(corners.end(), {0, i - 1, i});        // a fan
      else if (shape == 1) corners.insert(corners.end(), {i - 2, i - 1, i});  // a strip
      else if (shape == 2 && i % 3 == 2) corners.insert(corners.end(), {i - 2, i - 1, i});  // a list
      else if (shape == 3) corners.insert(corners.end(), {(u32)rng() % count, (u32)rng() % count, (u32)rng() % count});
    }
    if (batch % 50 == 0) corners.resize(3);
    if (batch % 60 == 1) corners.clear();
    const u32 n = (u32)corners.size() / 3;
    if (queued) {
      Sgpu_QueueTriangles(target, state, v.data(), corners.data(), n);
    } else {
      for (u32 k = 0; k < n; ++k)
        Sgpu_DrawTriangle(target, state, v[corners[3 * k]], v[corners[3 * k + 1]], v[corners[3 * k + 2]]);
    }
  }
  if (queued) Sgpu_Flush();
  return Since(before);
}

}  // namespace

TEST(SgpuBins, BatchesOfTrianglesDrawTheBitsOfTheirTrianglesOneByOne) {
  ExpectThreadsAgree(DrawBatches, 161, 97, {1, 3, 16}, 10000);
}

namespace {

// The states particles and sprites are drawn with, each with a
// specialised span: glows (added by their alpha, or added), smoke (mixed by
// alpha), opaque sprites, alpha-tested cut-outs, fogged and masked ones.
struct SpriteState {
  const char* name;
  SgpuSource source;
  SgpuBlendFactor src, dst;
  bool depthTest, depthWrite, bilinear, textured;
  SgpuCompare alphaFunc;
  SgpuFogMode fog;
  bool colourWrite;
};

constexpr SpriteState kSpriteStates[] = {
    {"glow", SGPU_SRC_TEXTURE_X_ITERATED, SGPU_BF_SRC_ALPHA, SGPU_BF_ONE, true, false, true, true, SGPU_CMP_ALWAYS,
     SGPU_FOG_OFF, true},
    {"added", SGPU_SRC_TEXTURE_X_ITERATED, SGPU_BF_ONE, SGPU_BF_ONE, true, false, true, true, SGPU_CMP_ALWAYS,
     SGPU_FOG_OFF, true},
    {"smoke", SGPU_SRC_TEXTURE_X_ITERATED, SGPU_BF_SRC_ALPHA, SGPU_BF_ONE_MINUS_SRC_ALPHA, true, true, true, true,
     SGPU_CMP_ALWAYS, SGPU_FOG_OFF, true},
    {"opaque point-sampled", SGPU_SRC_TEXTURE, SGPU_BF_ONE, SGPU_BF_ZERO, true, true, false, true, SGPU_CMP_ALWAYS,
     SGPU_FOG_OFF, true},
    {"cut-out", SGPU_SRC_TEXTURE_X_CONSTANT, SGPU_BF_ONE, SGPU_BF_ZERO, true, true, true, true, SGPU_CMP_GREATER,
     SGPU_FOG_OFF, true},
    {"fogged glow", SGPU_SRC_TEXTURE_X_ITERATED, SGPU_BF_SRC_ALPHA, SGPU_BF_ONE, true, false, true, true,
     SGPU_CMP_ALWAYS, SGPU_FOG_TABLE, true},
    {"untextured", SGPU_SRC_ITERATED, SGPU_BF_SRC_ALPHA, SGPU_BF_ONE_MINUS_SRC_ALPHA, false, false, false, false,
     SGPU_CMP_ALWAYS, SGPU_FOG_LINEAR, true},
    {"depth only", SGPU_SRC_TEXTURE_X_ITERATED, SGPU_BF_ONE, SGPU_BF_ZERO, true, true, true, true, SGPU_CMP_ALWAYS,
     SGPU_FOG_OFF, false},
};

SgpuState SpriteStateOf(const SpriteState& row, const SgpuTexture& texture) {
  SgpuState s;
  s.colourSource = s.alphaSource = row.source;
  s.constant = 0xA0C08040;
  s.srcColour = row.src, s.dstColour = row.dst;
  s.depthTest = row.depthTest, s.depthFunc = SGPU_CMP_LESS, s.depthWrite = row.depthWrite;
  s.alphaFunc = row.alphaFunc, s.alphaRef = 0x60;
  s.fogMode = row.fog, s.fogColour = 0x405060, s.fogStart = 0.5f, s.fogEnd = 4.0f;
  for (int i = 0; i < kSgpuFogTableSize; ++i) s.fogTable[i] = (u8)(i * 4);
  s.colourWrite = row.colourWrite;
  if (row.textured) {
    s.texture = texture;
    s.texture.levelCount = 1;
    s.texture.minBilinear = s.texture.magBilinear = row.bilinear;
  }
  return s;
}

// Screen-facing quads of 0.3 to 12 pixels on every column, the last ones
// against the right edge, over a depth ramp, drawn at once.
void DrawSprites(const SgpuTarget& target, const SgpuState& state, u32 seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<f32> unit(0, 1);
  Sgpu_Clear(target, 0xFF102030, 0x00800000, true, true);
  for (i32 y = 0; y < target.height; ++y) {
    SgpuVertex a{0, (f32)y, 0xFF000000u | (u32)(y * 2), 0, 0, 60 + (f32)y, 1};
    SgpuVertex b{(f32)target.width, (f32)y + 1, 0xFF000000u, 0, 0, 200 - (f32)y, 1};
    SgpuVertex c{0, (f32)y + 1, 0xFF000000u, 0, 0, 60 + (f32)y, 1};
    SgpuState depthOnly;
    depthOnly.colourWrite = false;
    depthOnly.depthTest = true, depthOnly.depthFunc = SGPU_CMP_ALWAYS;
    if (y % 3 == 0) Sgpu_DrawTriangle(target, depthOnly, a, b, c);
  }
  for (int i = 0; i < 1500; ++i) {
    const f32 r = 0.3f + unit(rng) * 6, q = 0.5f + unit(rng);
    const f32 cx = i % 5 == 0 ? (f32)target.width - unit(rng) * 9 : unit(rng) * (f32)target.width;
    const f32 cy = unit(rng) * (f32)target.height;
    auto vertex = [&](f32 x, f32 y, f32 s, f32 t) {
      return SgpuVertex{x, y, (u32)rng() | 0x20000000u, s * q, t * q, 30 + unit(rng) * 150, q};
    };
    const SgpuVertex a = vertex(cx - r, cy - r, 0, 0), b = vertex(cx + r, cy - r, 1, 0),
                     c = vertex(cx + r, cy + r, 1, 1), d = vertex(cx - r, cy + r, 0, 1);
    Sgpu_DrawTriangle(target, state, a, b, c);
    Sgpu_DrawTriangle(target, state, a, c, d);
  }
}

}  // namespace

// The short spans of small sprites: each width draws the plain path's bits
// (colour and depth) and counts for every sprite state, spans of one to
// twelve pixels at every column, the right edge's included.
TEST(SgpuBins, SpriteStatesDrawThePlainPathsBitsAtEveryLaneWidth) {
  static const Textures textures;
  Sgpu_SetThreads(1);
  for (const SpriteState& row : kSpriteStates) {
    const SgpuState state = SpriteStateOf(row, textures.tex[SGPU_TEX_8888]);
    for (SgpuBufferFormat format : {SGPU_BUF_565, SGPU_BUF_8888}) {
      Canvas plain(133, 61, format), wide(133, 61, format);
      ASSERT_EQ(Sgpu_SetSpanLanes(1), 1);
      SgpuCounters before = gSgpuCounters;
      DrawSprites(plain.target, state, 9);
      const SgpuCounters a = Since(before);
      const u64 wanted = Sgpu_Hash(plain.target, true);
      for (i32 lanes : {4, 8}) {
        if (Sgpu_SetSpanLanes(lanes) != lanes) continue;
        before = gSgpuCounters;
        DrawSprites(wide.target, state, 9);
        const SgpuCounters b = Since(before);
        EXPECT_EQ(Sgpu_Hash(wide.target, true), wanted) << row.name << ", " << lanes << " lanes, format " << (int)format;
        EXPECT_EQ(b.pixelsShaded, a.pixelsShaded) << row.name;
        EXPECT_EQ(b.pixelsWritten, a.pixelsWritten) << row.name;
      }
      EXPECT_GT(a.pixelsWritten, 2000u) << row.name;
    }
  }
  Sgpu_SetSpanLanes(0);
  Sgpu_SetThreads(0);
}
