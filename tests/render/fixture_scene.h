// The fixture scene of the renderer picture tests: a fogged checkerboard
// floor from behind the near plane, blended, additive and cut-out quads (one
// off the left edge), a line and a point, drawn through the real clipper and
// the slots of whichever back end is started. The OpenGL and the Glide back
// ends both draw it against tests/golden/glscene.ppm.
#pragma once
#include "tests/render/gltest.h"

#include "render/render.h"

namespace fixture_scene {

constexpr i32 kW = 320, kH = 240;
constexpr u32 kFogColour = 0x8090A0;

inline u16 Rgb565(u32 r, u32 g, u32 b) { return u16((r << 11) | (g << 5) | b); }

inline std::vector<u16> Checker() {
  std::vector<u16> t(64 * 64);
  for (i32 y = 0; y < 64; ++y)
    for (i32 x = 0; x < 64; ++x)
      t[size_t(y * 64 + x)] = ((x / 32) ^ (y / 32)) ? Rgb565(28, 56, 28) : Rgb565(5, 10, 5);
  return t;
}

inline std::vector<u16> Gradient4444() {  // orange, alpha rising to the right
  std::vector<u16> t(32 * 32);
  for (i32 y = 0; y < 32; ++y)
    for (i32 x = 0; x < 32; ++x) t[size_t(y * 32 + x)] = u16((x / 2) << 12 | 15 << 8 | 8 << 4 | 0);
  return t;
}

inline std::vector<u16> Glow565() {
  std::vector<u16> t(32 * 32);
  for (i32 y = 0; y < 32; ++y)
    for (i32 x = 0; x < 32; ++x) t[size_t(y * 32 + x)] = Rgb565(4, u32(y * 2), u32(x));
  return t;
}

inline std::vector<u16> Ring1555() {
  std::vector<u16> t(32 * 32);
  for (i32 y = 0; y < 32; ++y)
    for (i32 x = 0; x < 32; ++x) {
      const i32 dx = x - 16, dy = y - 16, d2 = dx * dx + dy * dy;
      const bool on = d2 >= 64 && d2 < 225;
      t[size_t(y * 32 + x)] = u16((on ? 0x8000 : 0) | 10 << 10 | 20 << 5 | 31);
    }
  return t;
}

inline void Vertex(i32 i, f32 x, f32 y, f32 z, f32 u, f32 v, u32 colour = 0xFFFFFFFF) {
  ScreenVertex& s = gVertexBuffer[i];
  s = {};
  s.x = x;
  s.y = y;
  s.z = z;
  s.u = u * gTexCoordScale;
  s.v = v * gTexCoordScale;
  s.colour = colour;
}

inline void DrawQuad(f32 x0, f32 y0, f32 x1, f32 y1, f32 z, u32 c0 = 0xFFFFFFFF, u32 c1 = 0xFFFFFFFF) {
  Vertex(0, x0, y0, z, 0, 0, c0);
  Vertex(1, x1, y0, z, 1, 0, c1);
  Vertex(2, x1, y1, z, 1, 1, c1);
  Vertex(3, x0, y1, z, 0, 1, c0);
  gPolyVertCount = 4;
  if (Poly_ClipProject()) R_DrawPoly();
}

inline void DrawScene() {
  Material floor = GLTest_Material(0, 64, 64, Checker().data(), 1);
  Material blended = GLTest_Material(0x10, 32, 32, Gradient4444().data(), 1);
  Material additive = GLTest_Material(0x30, 32, 32, Glow565().data(), 1);
  Material cutout = GLTest_Material(0x90, 32, 32, Ring1555().data(), 1);
  for (Material* m : {&floor, &blended, &additive, &cutout}) R_CreateMaterial(m);

  gClearColor = 0xFF000000 | kFogColour;
  gBackfaceCull = 0;
  R_BeginFrame();
  R_DepthFunc(kDepthGreater);
  R_AlphaCombine(kCombineTexture);
  R_AlphaRef(20);

  // A checkerboard floor from behind the near plane into the fog.
  R_ColorCombine(kCombineTexture);
  R_SetMaterial(&floor, 0, 0);
  const f32 fog[2] = {200.0f, 1500.0f};
  R_FogColor(kFogColour);
  R_FogInit(kFogLinear, fog);
  R_FogEnable(1);
  Vertex(0, -600, 40, 4, -6, 0.04f);
  Vertex(1, 600, 40, 4, 6, 0.04f);
  Vertex(2, 600, 40, 2400, 6, 24);
  Vertex(3, -600, 40, 2400, -6, 24);
  gPolyVertCount = 4;
  if (Poly_ClipProject()) R_DrawPoly();
  R_FogEnable(0);

  R_ColorCombine(kCombineTexture);
  R_SetMaterial(&blended, 1, 0);
  DrawQuad(-60, -50, 20, 10, 100);

  R_ColorCombine(kCombineTextureVertex);
  R_SetMaterial(&additive, 2, 0);
  DrawQuad(-10, -30, 70, 30, 120, 0xFFFFFFFF, 0xFF808080);

  R_ColorCombine(kCombineTextureConstant);
  R_ConstantColor(0xFFFFC080);
  R_SetMaterial(&cutout, 3, 0);
  DrawQuad(-90, -10, -30, 40, 80);  // runs off the left edge

  // A yellow line and a white point over everything.
  R_ColorCombine(kCombineConstant);
  R_AlphaCombine(kCombineConstant);
  R_BlendMode(kBlendOpaque);
  R_DepthFunc(kDepthAlways);
  R_ConstantColor(0xFFFFFF00);
  ScreenVertex a{}, b{};
  a.x = 10;
  a.y = 225;
  b.x = 310;
  b.y = 205;
  R_DrawLine(&a, &b);
  R_ConstantColor(0xFFFFFFFF);
  ScreenVertex p{};
  p.x = 300.25f;  // the one-pixel triangle covers the pixel centre at (300.5, 20.5)
  p.y = 20.75f;
  R_DrawPoint(&p);

  for (Material* m : {&floor, &blended, &additive, &cutout}) {
    R_DeleteMaterial(m);
    Space_Free(m->pixels.a);
  }
}

}  // namespace fixture_scene

inline void FixtureScene_Draw() { fixture_scene::DrawScene(); }
