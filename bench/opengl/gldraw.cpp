// Costs of the OpenGL back end on the system driver (Mesa's software
// rasteriser when headless): texture creation and textured fans through the
// clipper, one frame a batch.
#include "core/config.h"
#include "core/space.h"
#include "platform/window.h"
#include "render/material.h"
#include "render/opengl/glbackend.h"
#include "render/opengl/gltexture.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Both benchmarks call this first. Only a successful start is remembered, so later calls return at
// once, while after a failure the next call tries again from the window on.
bool StartGL() {
  static bool started = false;
  if (started) return true;
  // The final 0 keeps a driver already set in the environment.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  PlatWindow* w = PlatWindow_Create("Quorlane", nullptr);
  VideoSettingsBlock s{};
  s.screenX = 640;
  s.screenY = 480;
  s.bitDepth = 32;
  s.renderer = 1;
  gScreenCenterX = 320;
  gScreenCenterY = 240;
  View_SetFov(90.0f);
  Poly_SetScreenBounds(640, 480);
  started = w && GL_Init(w, &s) == 1;
  return started;
}

// The texels take two bytes each and live in a Space allocation that the caller releases through
// pixels.a.
Material MakeMaterial(u32 flags, i32 side) {
  Material m{};
  m.flags = flags;
  m.width = m.height = side;
  m.frameCount = 1;
  m.frameBytes = side * side * 2;
  m.pixels.a = Space_Alloc(u32(m.frameBytes), kSpaceMaterialPixels);
  u16* p = static_cast<u16*>(Space_Span(m.pixels.a, u32(m.frameBytes)));
  // The product wraps at 32 bits and its upper half is kept: i = 1 gives 0x9E37, i = 2 gives
  // 0x3C6E.
  for (i32 i = 0; i < side * side; ++i) p[i] = u16(i * 2654435761u >> 16);
  return m;
}

// The pixels are made once outside the loop, so only the create and delete pair is timed.
void BM_CreateMaterial256(benchmark::State& state) {
  if (!StartGL()) return state.SkipWithError("no OpenGL");
  Material m = MakeMaterial(u32(state.range(0)), 256);
  for (auto _ : state) {
    GL_CreateMaterial(&m);
    GL_DeleteMaterial(&m);
  }
  Space_Free(m.pixels.a);
}
BENCHMARK(BM_CreateMaterial256)->Arg(0)->Arg(0x10)->Arg(0x90);

// 200 textured quads across the screen at growing depth, cleared and
// swapped as one frame.
void BM_Frame200Quads(benchmark::State& state) {
  if (!StartGL()) return state.SkipWithError("no OpenGL");
  Material m = MakeMaterial(0, 64);
  GL_CreateMaterial(&m);
  for (auto _ : state) {
    R_BeginFrame();
    R_DepthFunc(kDepthGreater);
    R_ColorCombine(kCombineTexture);
    R_AlphaCombine(kCombineTexture);
    R_SetMaterial(&m, 0, 0);
    for (i32 i = 0; i < 200; ++i) {
      // Ten rows of 20, stepped by 10 but 30 wide, so neighbours overlap; i = 199 lands at x 90, y
      // 40, z 249.
      const f32 z = 50.0f + f32(i), x = f32(i % 20) * 10.0f - 100.0f, y = f32(i / 20) * 10.0f - 50.0f;
      const f32 xs[4] = {x, x + 30, x + 30, x}, ys[4] = {y, y, y + 30, y + 30};
      for (i32 k = 0; k < 4; ++k) {
        gVertexBuffer[k] = {};
        gVertexBuffer[k].x = xs[k];
        gVertexBuffer[k].y = ys[k];
        gVertexBuffer[k].z = z;
        gVertexBuffer[k].u = f32(k == 1 || k == 2);
        gVertexBuffer[k].v = f32(k >= 2);
        gVertexBuffer[k].colour = 0xFFFFFFFF;
      }
      // Poly_ClipProject takes no arguments: its input is this count and the shared vertex buffer,
      // both set again for each quad.
      gPolyVertCount = 4;
      if (Poly_ClipProject()) R_DrawPoly();
    }
    R_SwapBuffers();
  }
  // The rate is in quads submitted, including those the clipper turns down.
  state.SetItemsProcessed(state.iterations() * 200);
  GL_DeleteMaterial(&m);
}
BENCHMARK(BM_Frame200Quads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
