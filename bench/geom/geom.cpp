// Inner-loop costs of the collision geometry and the sort.
#include "core/maths.h"
#include "core/sort.h"
#include "world/geom.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Triangle i is the three points from v[i * 3], each coordinate drawn from -spread up to spread.
// The fixed seed repeats the same triangles on every run, so timings stay comparable.
std::vector<Vec3> RandomTriangles(int count, f32 spread) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<f32> d(-spread, spread);
  std::vector<Vec3> v(size_t(count) * 3);
  for (Vec3& p : v) p = {d(rng), d(rng), d(rng)};
  return v;
}

void BM_ClipTriangleToBox(benchmark::State& state) {
  CollisionPlane planes[6];
  Geom_BoxPlanes({{-1, -1, -1}, {1, 1, 1}}, planes);
  Geom_SetPlaneOffsets(planes, 6);
  // Coordinates reach twice as far as the box's faces at 1, so corners fall on both sides of the
  // planes and the clipper gets varied work.
  std::vector<Vec3> tris = RandomTriangles(1024, 2.0f);
  Vec3 out[kGeomTriBoxClipMax];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Geom_ClipPolyToPlanes(planes, 6, &tris[i * 3], out, kGeomTriBoxClipMax));
    // The mask wraps 1023 back to 0, which works because the triangle count, 1024, is a power of
    // two.
    i = (i + 1) & 1023;
  }
}
BENCHMARK(BM_ClipTriangleToBox);

void BM_PointInTriangle(benchmark::State& state) {
  std::vector<Vec3> tris = RandomTriangles(1024, 1.0f);
  const Vec3 normal = {0.1f, 0.2f, 0.9f}, point = {0, 0, 0};
  size_t i = 0;
  for (auto _ : state) {
    const Vec3* t = &tris[i * 3];
    benchmark::DoNotOptimize(Geom_PointInTriangle(t[0], t[1], t[2], normal, point));
    i = (i + 1) & 1023;
  }
}
BENCHMARK(BM_PointInTriangle);

void BM_SinCosRotate(benchmark::State& state) {
  Vec3 v = {1, 2, 3};
  i32 a = 0;
  for (auto _ : state) {
    Vec3_Rotate(&v, {a, a * 3, a * 7});
    benchmark::DoNotOptimize(v);
    a += 977;
  }
}
BENCHMARK(BM_SinCosRotate);

std::vector<i32> RandomInts(size_t n) {
  std::mt19937 rng(3);
  std::vector<i32> v(n);
  for (i32& x : v) x = i32(rng());
  return v;
}

// Compares rather than returning x - y, which would overflow for values far apart, such as
// 2000000000 and -2000000000.
i32 CompareInts(const void* a, const void* b) {
  i32 x = *static_cast<const i32*>(a), y = *static_cast<const i32*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

void BM_SortWithSwap(benchmark::State& state) {
  const std::vector<i32> src = RandomInts(size_t(state.range(0)));
  for (auto _ : state) {
    // The sort works in place, so each pass needs a fresh unsorted copy. The copy is timed too, as
    // in BM_StdSort.
    std::vector<i32> v = src;
    SortWithSwap(v.data(), v.size(), sizeof(i32), CompareInts, nullptr);
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_SortWithSwap)->Arg(1000)->Arg(100000);

void BM_StdSort(benchmark::State& state) {
  // RandomInts reseeds on each call, so this sorts the same values as BM_SortWithSwap.
  const std::vector<i32> src = RandomInts(size_t(state.range(0)));
  for (auto _ : state) {
    std::vector<i32> v = src;
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_StdSort)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
