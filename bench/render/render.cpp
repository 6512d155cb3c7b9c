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

void BM_TexPrepare256(benchmark::State& state) {
  std::vector<u8> px(256 * 256 * 4, 0x7F);
  ImageRecord img{};
  img.width = img.height = 256;
  img.formatWord = 0x8888;
  img.pixels = Space_Alloc(u32(px.size()));
  Space_Write(img.pixels, px.data(), u32(px.size()));
  for (auto _ : state) {
    Material* m = Tex_Prepare(&img, 7, 0);
    benchmark::DoNotOptimize(m);
    Space_Free(m->pixels.a);
  }
}
BENCHMARK(BM_TexPrepare256);

}  // namespace

BENCHMARK_MAIN();
