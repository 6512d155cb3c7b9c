// Inner-loop costs of the renderer core: clipping and projection of polygons,
// frustum box tests, and texture preparation at load.
#include "core/space.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/view.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

void SetUpView() {
  gScreenCenterX = 320.0f;
  gScreenCenterY = 240.0f;
  View_SetFov(90.0f);
  Poly_SetScreenBounds(640.0f, 480.0f);
  gBackfaceCull = 0;
}

// Triangles in view space, some crossing the near plane or the screen edges.
std::vector<ScreenVertex> ViewTriangles(int count) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<f32> xy(-400.0f, 400.0f), z(2.0f, 600.0f);
  std::vector<ScreenVertex> v(size_t(count) * 3);
  for (ScreenVertex& s : v) s = ScreenVertex{xy(rng), xy(rng), z(rng), 0, 0xFFFFFFFF, 0.5f, 0.5f, 0, 0, {}};
  return v;
}

void BM_PolyClipProject(benchmark::State& state) {
  SetUpView();
  std::vector<ScreenVertex> tris = ViewTriangles(1024);
  size_t i = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) gVertexBuffer[k] = tris[i * 3 + k];
    gPolyVertCount = 3;
    benchmark::DoNotOptimize(Poly_ClipProject());
    i = (i + 1) & 1023;
  }
}
BENCHMARK(BM_PolyClipProject);

void BM_FrustumTestBox(benchmark::State& state) {
  SetUpView();
  gCamera = CameraBlock{};
  gFarClipOn = 1;
  gFarClip = 2000.0f;
  Frustum f{};
  Frustum_FromCamera(&f);
  std::mt19937 rng(5);
  std::uniform_real_distribution<f32> d(-1000.0f, 1000.0f);
  std::vector<f32> boxes(1024 * 6);
  for (size_t b = 0; b < 1024; ++b) {
    f32 x = d(rng), y = d(rng), z = d(rng);
    const f32 box[6] = {x, y, z, x + 50, y + 50, z + 50};
    std::copy(box, box + 6, &boxes[b * 6]);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Frustum_TestBox(&f, &boxes[i * 6], 1));
    i = (i + 1) & 1023;
  }
}
BENCHMARK(BM_FrustumTestBox);

// Texture preparation of a square image: side, source format word (0 for
// 888), and 1 for the wide conversions or 0 for the plain per-texel ones.
void BM_TexPrepare(benchmark::State& state) {
  const i32 side = i32(state.range(0));
  const u32 word = u32(state.range(1));
  const i32 bytes = word == 0 ? 3 : 4;
  std::vector<u8> px(size_t(side) * size_t(side) * size_t(bytes));
  for (size_t i = 0; i < px.size(); ++i) px[i] = u8(i * 37 + i / 7);
  ImageRecord img{};
  img.width = img.height = side;
  img.formatWord = word;
  img.pixels = Space_Alloc(u32(px.size()));
  Space_Write(img.pixels, px.data(), u32(px.size()));
  Tex_UseWideCopy(state.range(2) != 0);
  for (auto _ : state) {
    Material* m = Tex_Prepare(&img, 7, 0);
    benchmark::DoNotOptimize(m);
    Space_Free(m->pixels.a);
  }
  Tex_UseWideCopy(true);
  Space_Free(img.pixels);
}
BENCHMARK(BM_TexPrepare)
    ->ArgNames({"side", "format", "wide"})
    ->ArgsProduct({{32, 64, 256}, {0, 0x8888, (1 << 26) | (1 << 30) | 0x8888}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
