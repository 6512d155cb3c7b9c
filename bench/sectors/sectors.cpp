// The visible-sector walk and the drawing of what it finds, per frame, on
// generated grid levels of 100, 1,000 and 10,000 rooms joined by portals,
// through the recording back end, from 100 camera places; against its peer,
// drawing every room's objects against the camera frustum alone. Prints
// microseconds per frame, the walk's growth with the level size and the
// ratio to the peer.
#include "render/camera.h"
#include "render/material.h"
#include "render/view.h"
#include "tests/fixtures/nos_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"
#include "world/object.h"
#include "world/sector.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr f32 kRoom = kGridRoom;
constexpr i32 kPlaces = 100;

struct Place {
  Vec3 position;
  i32 yaw;
};

std::vector<Place> Places(i32 side) {
  std::vector<Place> out;
  u32 seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  for (i32 k = 0; k < kPlaces; ++k) {
    const i32 i = i32(next() % u32(side)), j = i32(next() % u32(side));
    out.push_back({{f32(i) * kRoom + 100 + f32(next() % 800), f32(j) * kRoom + 100 + f32(next() % 800), 250},
                   i32(next() & 0xFFFF)});
  }
  return out;
}

void Aim(const Place& p) {
  gCamera.position = p.position;
  gCamera.rotation = {p.yaw, 0, 0};
  Camera_SetupView();
}

// Every room and its objects against the camera frustum.
void DrawAll() {
  gVisSectors.count = gFrustums.count = 0;
  Frustum* camera = RecordArray_Get<Frustum>(&gFrustums, RecordArray_Append(&gFrustums, nullptr));
  Frustum_FromCamera(camera);
  for (i32 i = 0; i < gSectors.count; ++i) {
    const VisSector e{i, 0, -1, {0, 0}};
    RecordArray_Append(&gVisSectors, &e);
  }
  Vis_RenderSectors();
}

template <typename Fn>
double MicrosPerFrame(const std::vector<Place>& places, Fn frame, i32 rounds, double* visible) {
  double entries = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (i32 r = 0; r < rounds; ++r)
    for (const Place& p : places) {
      Aim(p);
      frame();
      entries += gVisSectors.count;
      RecBackend_Clear();
    }
  const auto t1 = std::chrono::steady_clock::now();
  const double frames = double(rounds) * double(places.size());
  if (visible) *visible = entries / frames;
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / frames;
}

}  // namespace

int main() {
  TempDir dir;
  RecBackend_Install();
  Materials_Init();
  Sectors_InitContainers();
  gScreenCenterX = 320.0f;
  gScreenCenterY = 240.0f;
  View_SetFov(90.0f);
  if (!gDeferredWater.data) RecordArray_Init(&gDeferredWater, sizeof(DeferredWater), 10, 10);
  double base = 0;
  std::printf("%8s %10s %14s %10s %14s %8s\n", "sectors", "visible", "walk us/frame", "growth",
              "peer us/frame", "ratio");
  for (i32 side : {10, 32, 100}) {
    const i32 n = side * side;
    const std::string path = dir / ("G" + std::to_string(side) + ".NOS");
    Fixture_WriteFile(path, Fixture_NosImage(Fixture_NosGridLevel(side)));
    u32 size = 0;
    u8* image = Nos_Load(path.c_str(), &size);
    if (!image) {
      std::fprintf(stderr, "level of %d sectors refused\n", n);
      return 1;
    }
    Level_BuildObjects(image);
    Nos_Free(image);
    const std::vector<Place> places = Places(side);
    const i32 rounds = side >= 100 ? 3 : 10;
    double visible = 0;
    const double walk = MicrosPerFrame(places, [] {
      Vis_BuildVisibleSectors();
      Vis_RenderSectors();
    }, rounds, &visible);
    // The peer draws every room: on the largest level only a few frames.
    const double peer = MicrosPerFrame(places, DrawAll, side >= 100 ? 1 : rounds, nullptr);
    if (base == 0) base = walk;
    std::printf("%8d %10.1f %14.1f %9.2fx %14.1f %7.2fx\n", n, visible, walk, walk / base, peer, peer / walk);
    Level_FreeObjects();
    Materials_Truncate(gBaseTextureCount);
  }
  return 0;
}
