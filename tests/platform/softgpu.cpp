/*
 * Tests the software rasteriser by drawing into small canvases in memory and reading pixels,
 * depths or hashes back. The first tests check single rules with values that can be worked out by
 * hand: edge coverage, depth and alpha tests, fog and texel decoding. The scene tests then hash
 * whole pictures, so a change of one bit in the result shows up even where no rule is checked by
 * itself. State is passed by value into each draw, but the counters and the span width are global,
 * so a test compares counters by difference and puts the span width back.
 */
#include "platform/softgpu.h"
#include "tests/support/softgpu_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Every test starts from the same cleared colour and depth.
struct Canvas : SgpuCanvas {
  // Depth is cleared to 0, the farthest value, since a greater depth is nearer here.
  Canvas(i32 w, i32 h, SgpuBufferFormat f) : SgpuCanvas(w, h, f) { Sgpu_Clear(target, 0xFF102030, 0, true, true); }
};

// Takes plain texture coordinates and stores them multiplied by q, the form the vertex carries for
// perspective. With q = 0.5, s = 8 is stored as 4.
SgpuVertex V(f32 x, f32 y, u32 argb, f32 s = 0, f32 t = 0, f32 q = 1, f32 depth = 100) {
  return {x, y, argb, s * q, t * q, depth, q};
}

// A 8x8 texture of every format: a checker of two colours with a ramp of alpha.
struct TestTexture {
  // The levels of tex point into this vector, so a copy of tex, as in TexturedState, is good only
  // while this object lives.
  std::vector<u8> bytes;
  SgpuTexture tex;
  TestTexture(SgpuTexFormat f, int levels = 1) {
    int bpp = f == SGPU_TEX_A8 ? 1 : f == SGPU_TEX_8888 ? 4 : 2;
    // Twice the top level is enough for the whole chain: 64 + 16 + 4 + 1 = 85 texels out of 128.
    bytes.resize(8 * 8 * 2 * bpp);
    size_t at = 0;
    tex.format = f;
    tex.levelCount = (u8)levels;
    for (int l = 0; l < levels; ++l) {
      int side = 8 >> l;
      // Sizes are given as powers of two: level 0 has 3 for 8 texels, level 3 has 0 for one.
      tex.levels[l] = {bytes.data() + at, (u8)(3 - l), (u8)(3 - l)};
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          // Adding l swaps the two colours on odd levels, so sampling the wrong level changes the
          // picture. Texel (0,0) of level 0 is an "off" one.
          bool on = ((x + y + l) & 1) != 0;
          // Alpha runs from 16 at x = 0 to 240 at x = 7.
          u32 a = (u32)(x * 32 + 16), v;
          switch (f) {
            case SGPU_TEX_565: v = on ? 0xF800 : 0x07FF; break;
            case SGPU_TEX_1555: v = (on ? 0x7C00 : 0x03FF) | (x >= 4 ? 0x8000 : 0); break;
            case SGPU_TEX_4444: v = (a >> 4) << 12 | (on ? 0x0F00 : 0x00FF); break;
            case SGPU_TEX_A8: v = a; break;
            case SGPU_TEX_555: v = on ? 0x7C00 : 0x03E0; break;
            default: v = a << 24 | (on ? 0xFF8000 : 0x0080FF);
          }
          // Copies the low bpp bytes of v, which come first on a little-endian machine.
          std::memcpy(bytes.data() + at, &v, bpp);
          at += bpp;
        }
    }
    // With a scale of 1 the coordinates count texels, so 0.5 is the middle of the first one.
    tex.scaleS = tex.scaleT = 1;
  }
};

// Draws a rectangle as two triangles that share the diagonal from a to cc. The top edge gets qFar
// and the bottom edge qNear, so unequal values make it recede upwards.
void Quad(const SgpuTarget& t, const SgpuState& s, f32 x0, f32 y0, f32 x1, f32 y1, u32 c, f32 smax,
          f32 tmax, f32 qNear = 1, f32 qFar = 1) {
  SgpuVertex a = V(x0, y0, c, 0, 0, qFar), b = V(x1, y0, c, smax, 0, qFar);
  SgpuVertex cc = V(x1, y1, c, smax, tmax, qNear), d = V(x0, y1, c, 0, tmax, qNear);
  Sgpu_DrawTriangle(t, s, a, b, cc);
  Sgpu_DrawTriangle(t, s, a, cc, d);
}

SgpuState TexturedState(const SgpuTexture& tex) {
  SgpuState s;
  s.texture = tex;
  s.colourSource = SGPU_SRC_TEXTURE;
  s.alphaSource = SGPU_SRC_TEXTURE;
  return s;
}

// One scene: how to draw it, the format of its target, and the hash that the result must have.
struct HashCase {
  const char* name;
  SgpuBufferFormat format;
  std::function<void(const SgpuTarget&)> draw;
  u64 expected;
};

}  // namespace

TEST(SoftGpu, EdgeRuleCoversSharedEdgesOnce) {
  // Additive quads split along a diagonal: any pixel drawn twice would double.
  Canvas cv(32, 32, SGPU_BUF_8888);
  // Starts from black, so that with additive blending a pixel's value tells how often it was
  // drawn.
  Sgpu_Clear(cv.target, 0, 0, true, true);
  SgpuState s;
  s.srcColour = s.dstColour = SGPU_BF_ONE;
  Quad(cv.target, s, 3.3f, 2.7f, 29.1f, 30.2f, 0xFF404040, 0, 0);
  // Meets the first quad at x 3.3, a seam inside a pixel: column 3 must go to exactly one of the
  // two.
  Quad(cv.target, s, 0, 0, 3.3f, 30.2f, 0xFF404040, 0, 0);
  for (i32 y = 0; y < 32; ++y)
    for (i32 x = 0; x < 32; ++x) {
      u32 p = Sgpu_ReadPixel(cv.target, x, y) & 0xFFFFFF;
      ASSERT_TRUE(p == 0 || p == 0x404040) << x << "," << y << " " << std::hex << p;
    }
  // Coverage goes by pixel centres. 3.5 lies right of 3.3, so the first quad alone draws column 3;
  // likewise row 2, centre 2.5, is above its top at 2.7 and row 3 is inside.
  EXPECT_EQ(Sgpu_ReadPixel(cv.target, 3, 10) & 0xFFFFFF, 0x404040u);  // the seam at x 3.3
  EXPECT_EQ(Sgpu_ReadPixel(cv.target, 10, 2) & 0xFFFFFF, 0u);         // above y 2.7
  EXPECT_EQ(Sgpu_ReadPixel(cv.target, 10, 3) & 0xFFFFFF, 0x404040u);
}

TEST(SoftGpu, DepthFunctionsCompareIncomingWithStored) {
  struct Row { SgpuCompare func; bool writeNearer, writeEqual, writeFarther; };
  const Row rows[] = {
      {SGPU_CMP_NEVER, false, false, false},   {SGPU_CMP_LESS, false, false, true},
      {SGPU_CMP_EQUAL, false, true, false},    {SGPU_CMP_LEQUAL, false, true, true},
      {SGPU_CMP_GREATER, true, false, false},  {SGPU_CMP_NOTEQUAL, true, false, true},
      {SGPU_CMP_GEQUAL, true, true, false},    {SGPU_CMP_ALWAYS, true, true, true},
  };
  for (const Row& r : rows) {
    bool expect[3] = {r.writeNearer, r.writeEqual, r.writeFarther};
    // Nearer than, equal to and farther than the 100 that V gives the first triangle.
    f32 depths[3] = {200, 100, 50};
    for (int k = 0; k < 3; ++k) {
      Canvas cv(8, 8, SGPU_BUF_565);
      SgpuState s;
      s.depthTest = true;
      // The blue base must land whatever is stored, so the function under test is set only after
      // it.
      s.depthFunc = SGPU_CMP_ALWAYS;
      Sgpu_DrawTriangle(cv.target, s, V(0, 0, 0xFF0000FF), V(8, 0, 0xFF0000FF), V(0, 8, 0xFF0000FF));
      s.depthFunc = r.func;
      auto a = V(0, 0, 0xFFFF0000, 0, 0, 1, depths[k]);
      auto b = V(8, 0, 0xFFFF0000, 0, 0, 1, depths[k]);
      auto c = V(0, 8, 0xFFFF0000, 0, 0, 1, depths[k]);
      Sgpu_DrawTriangle(cv.target, s, a, b, c);
      bool red = Sgpu_ReadPixel(cv.target, 1, 1) == 0xFFFF0000u;
      EXPECT_EQ(red, expect[k]) << "func " << (int)r.func << " case " << k;
      // Index 9 is pixel (1,1), at 1 x 8 + 1. A refused pixel must leave the stored depth alone as
      // well as the colour.
      EXPECT_EQ(cv.depth[9], red ? Sgpu_DepthValue(depths[k]) : Sgpu_DepthValue(100));
    }
  }
}

TEST(SoftGpu, DepthMaskKeepsStoredDepth) {
  Canvas cv(8, 8, SGPU_BUF_565);
  SgpuState s;
  s.depthTest = true;
  // The depth 100 passes against the cleared 0, so the colour is drawn while the mask holds the
  // depth at 0.
  s.depthFunc = SGPU_CMP_GREATER;
  s.depthWrite = false;
  Sgpu_DrawTriangle(cv.target, s, V(0, 0, 0xFFFFFFFF), V(8, 0, 0xFFFFFFFF), V(0, 8, 0xFFFFFFFF));
  EXPECT_EQ(Sgpu_ReadPixel(cv.target, 1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(cv.depth[9], 0u);
}

TEST(SoftGpu, AlphaTestDiscardsBeforeDepthWrite) {
  Canvas cv(8, 8, SGPU_BUF_8888);
  SgpuState s;
  s.depthTest = true;
  s.depthFunc = SGPU_CMP_ALWAYS;
  s.alphaFunc = SGPU_CMP_GREATER;
  // 20 is 0x14, so alpha 0x14 fails "greater" and 0x15 passes. The failed pixel must leave no
  // depth behind, or it would hide what is drawn there later.
  s.alphaRef = 20;
  Sgpu_DrawTriangle(cv.target, s, V(0, 0, 0x14FFFFFF), V(8, 0, 0x14FFFFFF), V(0, 8, 0x14FFFFFF));
  EXPECT_EQ(Sgpu_ReadPixel(cv.target, 1, 1), 0xFF102030u);
  EXPECT_EQ(cv.depth[9], 0u);
  Sgpu_DrawTriangle(cv.target, s, V(0, 0, 0x15FFFFFF), V(8, 0, 0x15FFFFFF), V(0, 8, 0x15FFFFFF));
  EXPECT_EQ(Sgpu_ReadPixel(cv.target, 1, 1), 0x15FFFFFFu);
}

TEST(SoftGpu, FogTableSpacingAndLookup) {
  // The three values fit 2^(3 + i / 4) / (8 - i % 4) in whole-number division: entry 4 is 16 / 8 =
  // 2, and entry 63 is 2^18 / 5.
  EXPECT_FLOAT_EQ(Sgpu_FogTableW(0), 1.0f);
  EXPECT_FLOAT_EQ(Sgpu_FogTableW(4), 2.0f);
  EXPECT_FLOAT_EQ(Sgpu_FogTableW(63), 262144.0f / 5.0f);
  // A table equal to its index x 4: the factor at an entry's own w is that entry.
  Canvas cv(4, 4, SGPU_BUF_8888);
  SgpuState s;
  s.colourSource = s.alphaSource = SGPU_SRC_CONSTANT;
  s.constant = 0xFF000000;
  s.fogMode = SGPU_FOG_TABLE;
  s.fogColour = 0xFFFFFF;
  // The last entry is 63 x 4 = 252, which still fits a byte.
  for (int i = 0; i < kSgpuFogTableSize; ++i) s.fogTable[i] = (u8)(i * 4);
  for (int i : {0, 5, 17, 40, 62}) {
    // The fog looks up w as 1 / q, so this places the point on the entry itself.
    f32 q = 1.0f / Sgpu_FogTableW(i);
    Sgpu_DrawPoint(cv.target, s, V(1, 1, 0, 0, 0, q));
    // White fog over black makes the blue channel equal to the fog factor: entry 17 should read
    // about 68.
    EXPECT_NEAR((int)(Sgpu_ReadPixel(cv.target, 1, 1) & 255), i * 4, 1) << i;
  }
  Sgpu_DrawPoint(cv.target, s, V(1, 1, 0, 0, 0, 1e-7f));  // beyond the table: last entry
  EXPECT_EQ(Sgpu_ReadPixel(cv.target, 1, 1) & 255, 252u);
}

TEST(SoftGpu, TextureFormatsDecode) {
  struct Row { SgpuTexFormat f; u32 texel00; };
  // Texel (0,0) of each test texture ("off" colour, alpha 16 where it has alpha).
  const Row rows[] = {{SGPU_TEX_565, 0xFF00FFFF}, {SGPU_TEX_1555, 0x0000FFFF},
                      {SGPU_TEX_4444, 0x1100FFFF}, {SGPU_TEX_A8, 0x10FFFFFF},
                      {SGPU_TEX_555, 0xFF00FF00}, {SGPU_TEX_8888, 0x100080FF}};
  // Expected texels are widened to eight bits a channel. 565 and 555 have no alpha and read as
  // opaque; 1555 has its alpha bit clear for x below 4; in 4444 alpha 16 becomes the nibble 1,
  // which widens to 0x11; A8 gives white with its alpha.
  for (const Row& r : rows) {
    TestTexture tt(r.f);
    Canvas cv(4, 4, SGPU_BUF_8888);
    SgpuState s = TexturedState(tt.tex);
    // Coordinates (0.5, 0.5) are the centre of texel (0,0), and with no filter set the point takes
    // that texel unmixed.
    Sgpu_DrawPoint(cv.target, s, V(1.5f, 1.5f, 0, 0.5f, 0.5f));
    EXPECT_EQ(Sgpu_ReadPixel(cv.target, 1, 1), r.texel00) << (int)r.f;
  }
}

// Each scene is drawn on its own canvas and its hash, depth included, is compared with a stored
// one. A change in rounding, coverage or blending alters the hash, even if the picture looks the
// same.
TEST(SoftGpu, ScenesAreBitExact) {
  const HashCase cases[] = {
      {"gouraud 565", SGPU_BUF_565,
       [](const SgpuTarget& t) {
         SgpuState s;
         Sgpu_DrawTriangle(t, s, V(2, 1, 0xFFFF0000), V(30, 6, 0xFF00FF00), V(9, 31, 0xFF0000FF));
       },
       0x5a426fe99c5efe4aull},
      {"perspective colour 8888", SGPU_BUF_8888,
       [](const SgpuTarget& t) {
         SgpuState s;
         // q falls from 1 at the bottom to 0.1 at the top, so w grows from 1 to 10 up the quad.
         Quad(t, s, 1, 1, 31, 31, 0xFFFFFFFF, 0, 0, 1.0f, 0.1f);
         SgpuVertex a = V(0, 0, 0xFF000000, 0, 0, 0.1f), b = V(32, 0, 0xFFFFFFFF, 0, 0, 0.1f),
                    c = V(16, 32, 0x80FF00FF, 0, 0, 1);
         Sgpu_DrawTriangle(t, s, a, b, c);
       },
       0xd1f0ab107f575131ull},
      {"depth interpenetration", SGPU_BUF_565,
       [](const SgpuTarget& t) {
         SgpuState s;
         s.depthTest = true;
         s.depthFunc = SGPU_CMP_GREATER;
         SgpuVertex a = V(0, 0, 0xFFFF0000, 0, 0, 1, 10), b = V(32, 0, 0xFFFF0000, 0, 0, 1, 10),
                    c = V(16, 32, 0xFFFF0000, 0, 0, 1, 300);
         Sgpu_DrawTriangle(t, s, a, b, c);
         // The green triangle is the red one upside down: near where red is far. Their depths are
         // equal at y 16, so each should show on its own side of that row.
         a = V(0, 32, 0xFF00FF00, 0, 0, 1, 10);
         b = V(32, 32, 0xFF00FF00, 0, 0, 1, 10);
         c = V(16, 0, 0xFF00FF00, 0, 0, 1, 300);
         Sgpu_DrawTriangle(t, s, a, b, c);
       },
       0x12297f62c15d58e3ull},
      {"blend factors", SGPU_BUF_8888,
       [](const SgpuTarget& t) {
         const SgpuBlendFactor pairs[][2] = {
             {SGPU_BF_SRC_ALPHA, SGPU_BF_ONE_MINUS_SRC_ALPHA}, {SGPU_BF_ONE, SGPU_BF_ONE},
             {SGPU_BF_DST_COLOR, SGPU_BF_ZERO}, {SGPU_BF_ZERO, SGPU_BF_SRC_COLOR},
             {SGPU_BF_ONE_MINUS_DST_COLOR, SGPU_BF_ONE_MINUS_SRC_COLOR},
             {SGPU_BF_SRC_ALPHA_SATURATE, SGPU_BF_DST_ALPHA},
             {SGPU_BF_ONE_MINUS_DST_ALPHA, SGPU_BF_ONE}};
         SgpuState s;
         int i = 0;
         for (auto& p : pairs) {
           s.srcColour = p[0];
           s.dstColour = p[1];
           // Each triangle is 12 rows high but starts 4 below the last, so the later factors also
           // blend over earlier results and not just the cleared colour.
           f32 y = (f32)(i++ * 4);
           Sgpu_DrawTriangle(t, s, V(0, y, 0x80FF8040), V(32, y, 0x2000C0FF), V(16, y + 12, 0xC0808080));
         }
       },
       0x8555c04c32b6135cull},
      {"table fog 565", SGPU_BUF_565,
       [](const SgpuTarget& t) {
         SgpuState s;
         s.fogMode = SGPU_FOG_TABLE;
         s.fogColour = 0x8090A0;
         // i x 5 passes 255 after entry 51; without the limit the byte would wrap and the fog thin
         // out again.
         for (int i = 0; i < kSgpuFogTableSize; ++i) s.fogTable[i] = (u8)std::min(255, i * 5);
         Quad(t, s, 0, 0, 32, 32, 0xFF20FF20, 0, 0, 1.0f / 4, 1.0f / 3000);
       },
       0x8b910fca900232c3ull},
      {"fogged alpha blend 565", SGPU_BUF_565,
       [](const SgpuTarget& t) {
         SgpuState s;
         s.fogMode = SGPU_FOG_TABLE;
         s.fogColour = 0x8090A0;
         for (int i = 0; i < kSgpuFogTableSize; ++i) s.fogTable[i] = (u8)(i * 4);
         s.srcColour = SGPU_BF_SRC_ALPHA;
         s.dstColour = SGPU_BF_ONE_MINUS_SRC_ALPHA;
         // The corners differ in alpha and in w, from 3 to 300, so fog and blending both vary
         // along a span.
         Sgpu_DrawTriangle(t, s, V(0, 0, 0x20FF0000, 0, 0, 1.0f / 300), V(32, 0, 0xC000FF00, 0, 0, 1.0f / 300),
                           V(10, 32, 0x800000FF, 0, 0, 1.0f / 3));
       },
       0x111da32ec97f0af5ull},
      {"law fog linear exp exp2", SGPU_BUF_8888,
       [](const SgpuTarget& t) {
         SgpuState s;
         s.fogColour = 0xFFFFFF;
         s.fogStart = 20;
         s.fogEnd = 400;
         s.fogDensity = 0.01f;
         const SgpuFogMode modes[] = {SGPU_FOG_LINEAR, SGPU_FOG_EXP, SGPU_FOG_EXP2};
         // One band of ten rows for each law. Within a band w runs from 500 at the top to 10 at
         // the bottom, crossing both fogEnd at 400 and fogStart at 20.
         for (int i = 0; i < 3; ++i) {
           s.fogMode = modes[i];
           Quad(t, s, 0, (f32)i * 10, 32, (f32)i * 10 + 10, 0xFF000000, 0, 0, 1.0f / 10, 1.0f / 500);
         }
       },
       0x7b542fd5500f2e83ull},
  };
  bool failed = false;
  for (const HashCase& hc : cases) {
    Canvas cv(32, 32, hc.format);
    hc.draw(cv.target);
    u64 h = Sgpu_Hash(cv.target, true);
    if (h != hc.expected) {
      failed = true;
      // Prints the name and new hash in the form of the table's entries. The loop goes on after a
      // mismatch, so one run lists every scene that changed.
      std::printf("  {\"%s\", 0x%016llxull},\n", hc.name, (unsigned long long)h);
    }
  }
  EXPECT_FALSE(failed);
}

TEST(SoftGpu, TexturedScenesAreBitExact) {
  struct Filter { bool bilinear; SgpuMipMode mip; bool clamp; };
  const Filter filters[] = {{false, SGPU_MIP_NONE, false}, {true, SGPU_MIP_NONE, true},
                            {true, SGPU_MIP_NEAREST, false}, {false, SGPU_MIP_NEAREST_DITHER, true}};
  // A row for each texture format and a column for each entry of filters.
  const u64 expected[SGPU_TEX_FORMAT_COUNT][4] = {
      {0x69f3ed6b7d657919ull, 0x05752a118810d62cull, 0xbc1b018ede5cec84ull, 0xe8549aa80675ac71ull},
      {0x12fde6dff8322f02ull, 0x3e786ad3454154e5ull, 0x4de3f6f925e94c50ull, 0x19bbc1904a1bfac1ull},
      {0x01d4e77d7e89607aull, 0x94745e77c2f6eee6ull, 0x5ef2931303883580ull, 0x414368a2541820d0ull},
      {0x0f75aec2f10617b8ull, 0xd7ae85c3d9ab81cbull, 0x2788970d68678a0dull, 0x30c96ed67e2578baull},
      {0xb48aea61c9e80b23ull, 0x29168f6ad2271d0full, 0xa2aecd5055e74ff9ull, 0x484b137e31081576ull},
      {0xc5ae839a98334680ull, 0x4c4e2690f7f08e59ull, 0x541c7bd07fe9c933ull, 0xb7d36b1ff290b85aull}};
  bool failed = false;
  for (int f = 0; f < SGPU_TEX_FORMAT_COUNT; ++f)
    for (int k = 0; k < 4; ++k) {
      TestTexture tt((SgpuTexFormat)f, 4);
      tt.tex.minBilinear = tt.tex.magBilinear = filters[k].bilinear;
      tt.tex.mipMode = filters[k].mip;
      tt.tex.clampS = tt.tex.clampT = filters[k].clamp;
      tt.tex.lodBias = -0.5f;
      // Odd filter columns draw to 8888 and even ones to 565, so a stored hash belongs to that
      // pairing too.
      Canvas cv(32, 32, k & 1 ? SGPU_BUF_8888 : SGPU_BUF_565);
      SgpuState s = TexturedState(tt.tex);
      s.colourSource = SGPU_SRC_TEXTURE_X_ITERATED;
      s.srcColour = SGPU_BF_SRC_ALPHA;
      s.dstColour = SGPU_BF_ONE_MINUS_SRC_ALPHA;
      // A floor receding in depth: magnified near, minified far.
      SgpuVertex a = V(13, 0, 0xFFFFFFFF, -3, 0, 1.0f / 8), b = V(19, 0, 0xFFFFFFFF, 11, 0, 1.0f / 8);
      // The near edge is 48 pixels wide at w 1 and the far edge 6 at w 8, as 48 / 8 = 6. s runs
      // from -3 to 11 over a texture of 8 texels, so repeating and clamping both come into play.
      SgpuVertex c = V(40, 32, 0xFF80FF80, 11, 20, 1), d = V(-8, 32, 0xFF80FF80, -3, 20, 1);
      Sgpu_DrawTriangle(cv.target, s, a, b, c);
      Sgpu_DrawTriangle(cv.target, s, a, c, d);
      // Leaves depth out of the hash; these scenes never turn the depth test on.
      u64 h = Sgpu_Hash(cv.target, false);
      if (h != expected[f][k]) {
        failed = true;
        std::printf("  format %d filter %d: 0x%016llxull\n", f, k, (unsigned long long)h);
      }
    }
  EXPECT_FALSE(failed);
}

TEST(SoftGpu, LinesAndPointsStayInside) {
  Canvas cv(16, 16, SGPU_BUF_565);
  SgpuState s;
  // The counters run on across tests, so only the difference from here tells anything.
  const u64 before = gSgpuCounters.lines;
  Sgpu_DrawLine(cv.target, s, V(-100, -50, 0xFFFFFFFF), V(200, 300, 0xFFFFFFFF));
  Sgpu_DrawLine(cv.target, s, V(0, 3, 0xFFFFFFFF), V(15, 3, 0xFFFFFFFF));
  // 1e30 does not fit an i32, and NaN answers false to every ordered comparison, so a check of the
  // form x < 0 || x >= width would let it through. Neither may lead to a write outside the canvas.
  Sgpu_DrawPoint(cv.target, s, V(1e30f, 5, 0xFFFFFFFF));
  Sgpu_DrawPoint(cv.target, s, V(NAN, 5, 0xFFFFFFFF));
  Sgpu_DrawTriangle(cv.target, s, V(NAN, 5, 0xFFFFFFFF), V(1, 1, 0), V(3, 9, 0));
  Sgpu_DrawTriangle(cv.target, s, V(-1e30f, -1e30f, 0xFFFFFFFF), V(1e30f, 0, 0xFFFFFFFF),
                    V(0, 1e30f, 0xFFFFFFFF));
  // Only the two lines count here; the points and triangles must leave this counter alone.
  EXPECT_EQ(gSgpuCounters.lines - before, 2u);
  for (i32 x = 0; x < 16; ++x) EXPECT_EQ(Sgpu_ReadPixel(cv.target, x, 3), 0xFFFFFFFFu);
}

// Source x source alpha added to the destination (the glow of particles):
// each colour channel is the destination plus round(source x alpha / 255),
// saturated; alpha follows the alpha factors. Every span width gives it, on
// 565 and on 8888 targets.
TEST(SoftGpu, AlphaWeightedAddBlend) {
  struct Case {
    SgpuBlendFactor srcAlpha, dstAlpha;
    u32 source, expected8888;
  };
  // Over 0xFF102030: red 0x10 + 255 x 128 / 255, green 0x20 + round(128 x
  // 128 / 255) = 0x20 + 64, blue 0x30 + round(64 x 128 / 255) = 0x30 + 32.
  const Case cases[] = {
      {SGPU_BF_ONE, SGPU_BF_ZERO, 0x80FF8040, 0x80906050},
      {SGPU_BF_SRC_ALPHA, SGPU_BF_ONE, 0x80FF8040, 0xFF906050},  // alpha: 64 + 255, saturated
      {SGPU_BF_ONE, SGPU_BF_ZERO, 0xFFFFFFFF, 0xFFFFFFFF},       // every channel saturates
      {SGPU_BF_ONE, SGPU_BF_ZERO, 0x00FFFFFF, 0x00102030},       // no alpha adds nothing
  };
  for (i32 lanes : {1, 4, 8})
    for (const Case& c : cases)
      for (SgpuBufferFormat format : {SGPU_BUF_8888, SGPU_BUF_565}) {
        // The call answers the width really in use. A width this machine lacks is skipped rather
        // than tested under another's name.
        if (Sgpu_SetSpanLanes(lanes) != lanes) continue;
        Canvas cv(24, 8, format);
        SgpuState s;
        s.colourSource = s.alphaSource = SGPU_SRC_CONSTANT;
        s.constant = c.source;
        s.srcColour = SGPU_BF_SRC_ALPHA;
        s.dstColour = SGPU_BF_ONE;
        s.srcAlpha = c.srcAlpha;
        s.dstAlpha = c.dstAlpha;
        // 24 pixels are three steps of 8 or six of 4, so each width gets full steps.
        Quad(cv.target, s, 0, 0, 24, 8, 0xFFFFFFFF, 0, 0);
        if (format == SGPU_BUF_8888) {
          for (i32 x = 0; x < 24; ++x) EXPECT_EQ(Sgpu_ReadPixel(cv.target, x, 4), c.expected8888) << lanes << " " << x;
        } else {
          // 565 keeps the top bits of the sum of the 565 background's channels.
          Canvas bg(24, 8, format);
          // Reads the background from a canvas of the same format, because 565 has already rounded
          // 0x102030 before the sum is made.
          const u32 b = Sgpu_ReadPixel(bg.target, 0, 0), got = Sgpu_ReadPixel(cv.target, 11, 4);
          const u32 a = c.source >> 24;
          for (int shift : {0, 8, 16}) {
            // Adding 127 before dividing rounds to nearest: 128 x 128 = 16384, plus 127 is 16511,
            // and 16511 / 255 = 64.
            const u32 add = ((c.source >> shift & 255) * a + 127) / 255;
            const u32 want = std::min(255u, (b >> shift & 255) + add);
            // Green, at shift 8, keeps six bits and red and blue five. Only those bits are
            // compared, since the lower ones are lost in storing.
            const int bits = shift == 8 ? 6 : 5;
            EXPECT_EQ((got >> shift & 255) >> (8 - bits), want >> (8 - bits)) << lanes << " " << shift;
          }
        }
      }
  // The width outlives this test, so the last one tried must not stay in force for the tests after
  // it.
  Sgpu_SetSpanLanes(0);
}
