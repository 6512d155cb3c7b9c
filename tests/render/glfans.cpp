// Fans gathered into client arrays draw what immediate mode draws: the same
// colour and depth bits, and the same current attributes left behind for the
// lines and points that follow, over a scene that changes every kind of state
// between runs of fans.
#include "tests/render/fixture_scene.h"
#include "tests/render/gltest.h"

#include "render/render.h"

#include <cmath>
#include <random>

namespace {

constexpr i32 kW = 160, kH = 120;

struct Picture {
  std::vector<u8> rgba;
  std::vector<f32> depth;
  GLfloat colour[4], texCoord[4], fogCoord;
};

struct Materials {
  std::vector<Material> list;
  Materials() {
    const std::vector<u16> checker = fixture_scene::Checker(), glow = fixture_scene::Glow565(),
                           gradient = fixture_scene::Gradient4444(), ring = fixture_scene::Ring1555();
    std::vector<u8> alpha(32 * 32);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = u8(i * 37);
    list.push_back(GLTest_Material(0, 64, 64, checker.data(), 1));
    list.push_back(GLTest_Material(kMatBlended, 32, 32, gradient.data(), 1));
    list.push_back(GLTest_Material(kMatBlended | kMatAdditive, 32, 32, glow.data(), 1));
    list.push_back(GLTest_Material(kMatBlended | kMatCutOut, 32, 32, ring.data(), 1));
    list.push_back(GLTest_Material(kMatBlended | kMatAlphaOnly, 32, 32, alpha.data(), 1, 1));
    for (Material& m : list) R_CreateMaterial(&m);
  }
  ~Materials() {
    for (Material& m : list) R_DeleteMaterial(&m);
  }
};

// A convex fan of n vertices around (cx, cy), leaning in depth.
void Fan(std::mt19937& rng, i32 n) {
  std::uniform_real_distribution<f32> unit(0.0f, 1.0f);
  const f32 cx = unit(rng) * kW, cy = unit(rng) * kH, r = 8.0f + unit(rng) * 40.0f;
  const f32 q0 = 0.002f + unit(rng) * 0.05f, lean = (unit(rng) - 0.5f) * 0.0005f;
  const f32 turn = unit(rng) * 6.2831853f;
  for (i32 i = 0; i < n; ++i) {
    const f32 a = turn + 6.2831853f * f32(i) / f32(n);
    ScreenVertex& v = gVertexBuffer[i];
    v = {};
    v.x = cx + r * std::cos(a);
    v.y = cy + r * std::sin(a);
    v.q = std::max(0.001f, q0 + lean * (v.x - cx));
    v.depth = kNearDistance * 65536.0f * v.q;
    v.u = (unit(rng) * 3.0f - 1.0f) * v.q;
    v.v = (unit(rng) * 3.0f - 1.0f) * v.q;
    v.colour = u32(rng());
  }
  gPolyVerts = gVertexBuffer;
  gPolyVertCount = n;
  R_DrawPoly();
}

// The scene: 80 runs of 1 to 12 fans, each run after a random state change.
void DrawScene(const Materials& materials, u32 seed) {
  std::mt19937 rng(seed);
  gClearColor = 0xFF203040;
  R_DepthMask(1);  // a clear leaves depth alone while writes are off
  R_BeginFrame();
  const f32 fog[2] = {30.0f, 400.0f};
  R_FogColor(0x8090A0);
  R_FogInit(kFogLinear, fog);
  R_FogEnable(0);
  R_DepthFunc(kDepthGreater);
  R_DepthMask(1);
  // Every state the runs change starts the same in each drawing.
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaCombine(kCombineTexture);
  R_ConstantColor(0xFFFFFFFF);
  R_AlphaRef(20);
  R_SetMaterial(const_cast<Material*>(&materials.list[0]), 0, 0);
  R_BlendMode(kBlendAlpha);
  GL_FlushPolys();
  GLTest_Proc<void(GLfloat, GLfloat)>("glTexCoord2f")(0.0f, 0.0f);
  qglFogCoordf(0.0f);
  static const i32 kCombines[] = {kCombineConstant, kCombineTexture, kCombineTextureConstant, kCombineVertex,
                                  kCombineTextureVertex};
  static const i32 kDepths[] = {kDepthGreater, kDepthGreaterEqual, kDepthAlways, kDepthLess, kDepthNotEqual};
  for (i32 run = 0; run < 80; ++run) {
    switch (rng() % 9) {
      case 0:
      case 1: {
        const u32 m = rng() % u32(materials.list.size());
        R_SetMaterial(const_cast<Material*>(&materials.list[m]), i32(m), 0);
        break;
      }
      case 2: R_ColorCombine(kCombines[rng() % 5]); break;
      case 3: R_AlphaCombine(kCombines[rng() % 5]); break;
      case 4: R_ConstantColor(u32(rng())); break;
      case 5: R_BlendMode(kBlendOpaque + i32(rng() % 3)); break;
      case 6: R_DepthFunc(kDepths[rng() % 5]); break;
      case 7: R_DepthMask(i32(rng() % 2)); break;
      case 8: R_FogEnable(i32(rng() % 2)); break;
    }
    if (rng() % 10 == 0) R_AlphaRef(i32(rng() % 2) * 20);
    const i32 fans = 1 + i32(rng() % 12);
    for (i32 f = 0; f < fans; ++f) Fan(rng, 3 + i32(rng() % 6));
    // Now and then what draws with the current attributes: fewer than three
    // vertices, a line, a point.
    const u32 extra = rng() % 8;
    if (extra == 0) Fan(rng, 1 + i32(rng() % 2));
    if (extra == 1 || extra == 2) {
      ScreenVertex a{}, b{};
      a.x = f32(rng() % kW), a.y = f32(rng() % kH), b.x = f32(rng() % kW), b.y = f32(rng() % kH);
      R_DrawLine(&a, &b);
    }
    if (extra == 3) {
      ScreenVertex p{};
      p.x = f32(rng() % kW), p.y = f32(rng() % kH);
      R_DrawPoint(&p);
    }
  }
}

Picture Draw(bool arrays, const Materials& materials, u32 seed) {
  const i32 saved = gGLFanArrays;
  gGLFanArrays = arrays ? saved : 0;
  DrawScene(materials, seed);
  GL_FlushPolys();
  gGLFanArrays = saved;
  Picture p{};
  p.rgba.resize(size_t(kW * kH * 4));
  p.depth.resize(size_t(kW * kH));
  auto read = GLTest_Proc<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
  read(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
  read(0, 0, kW, kH, GL_DEPTH_COMPONENT, GL_FLOAT, p.depth.data());
  auto get = GLTest_Proc<void(GLenum, GLfloat*)>("glGetFloatv");
  get(GL_CURRENT_COLOR, p.colour);
  get(GL_CURRENT_TEXTURE_COORDS, p.texCoord);
  get(GL_CURRENT_FOG_COORD, &p.fogCoord);
  R_SwapBuffers();
  return p;
}

}  // namespace

TEST(GLFans, ArraysDrawTheBitsOfImmediateMode) {
  GLTestScreen screen;
  ASSERT_TRUE(screen.Start(kW, kH));
  ASSERT_EQ(gGLFanArrays, 1);  // Mesa has fog coordinate arrays
  Materials materials;
  for (u32 seed : {1u, 2u, 3u}) {
    const Picture plain = Draw(false, materials, seed), gathered = Draw(true, materials, seed);
    size_t colourDiffs = 0, depthDiffs = 0;
    for (size_t i = 0; i < plain.rgba.size(); ++i) colourDiffs += plain.rgba[i] != gathered.rgba[i];
    for (size_t i = 0; i < plain.depth.size(); ++i) depthDiffs += plain.depth[i] != gathered.depth[i];
    EXPECT_EQ(colourDiffs, 0u) << "seed " << seed;
    EXPECT_EQ(depthDiffs, 0u) << "seed " << seed;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(plain.colour[k], gathered.colour[k]) << "seed " << seed;
      EXPECT_EQ(plain.texCoord[k], gathered.texCoord[k]) << "seed " << seed;
    }
    EXPECT_EQ(plain.fogCoord, gathered.fogCoord) << "seed " << seed;
    // The scene is not empty: the clear colour does not fill it.
    size_t cleared = 0;
    for (size_t i = 0; i < plain.rgba.size(); i += 4) cleared += plain.rgba[i] == 0x20 && plain.rgba[i + 2] == 0x40;
    EXPECT_LT(cleared, plain.rgba.size() / 8);
  }
}
