// 500 vertex-animated actors of 300 triangles, updated and drawn every frame
// (Actors_Update, then Actors_Draw: frame advance, visibility, placement of
// every vertex, view transform, clipping and the polygon slot), first through
// the recording back end with its log cleared each frame, then through the Glide back end on the software pixel core. Prints
// frames per second and the actors a frame each can carry at 60 frames per
// second; the empty polygon slot between them shows the engine's own share.
#include "actors/actor.h"
#include "core/config.h"
#include "core/frametime.h"
#include "core/space.h"
#include "render/camera.h"
#include "render/glide/glide.h"
#include "render/glide/tmu.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/view.h"
#include "tests/fixtures/group_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"
#include "world/sector.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr i32 kActors = 500, kTriangles = 300, kFrames = 16;
constexpr i32 kWidth = 640, kHeight = 480;

void SetUpView() {
  gScreenCenterX = kWidth / 2.0f;
  gScreenCenterY = kHeight / 2.0f;
  View_SetFov(90.0f);
  Poly_SetScreenBounds(f32(kWidth), f32(kHeight));
  // The camera looks down +y from behind the crowd: view x = world x,
  // view y = -world z, depth = world y.
  gViewMatrix = Mat34{{{1, 0, 0, 0, 0, -1, 0, 1, 0}}, {0, 150, 400}};
  gCamera.position = {0, -400, 150};
  gSectorLevel = 1;  // the visible-sector test with one sector around the crowd
}

i32 LoadGroup() {
  TempDir dir;
  GrpFile f;
  f.textures.push_back({"BENCHSKIN", 16, 16, 0, 160, 120, 90});
  f.models.push_back(Fixture_GrpStripModel(kTriangles, kFrames, 120.0f));
  f.anims.push_back({"WAVE", true, 0xFFFF, 0, 0, kFrames - 1, 15.0f});
  Fixture_WriteFile(dir / "CROWD.GRP", Fixture_GrpImage(f));
  return Group_LoadGRP("CROWD.GRP");
}

void SpawnCrowd(i32 group) {
  for (i32 i = 0; i < kActors; ++i) {
    const f32 x = f32(i % 25) * 60.0f - 720.0f, y = f32(i / 25) * 80.0f;
    ActorRecord* r = TestActors_Add("CROWD", {x, y, 0}, {{-60, -10, 0}, {60, 10, 120}});
    r->group = group;
    r->animEntry = -1;
    r->rotation.yaw = i * 977;
    Actor_SetAni(r, 0);
  }
}

// One sector around the whole crowd, seen through a frustum without planes:
// every actor passes the visibility test and the clipper does the culling.
void OneVisibleSector() {
  Sectors_InitContainers();
  Sector s{};
  const f32 world[6] = {-1e6f, -1e6f, -1e6f, 1e6f, 1e6f, 1e6f};
  std::memcpy(s.worldBox, world, sizeof world);
  RecordArray_Append(&gSectors, &s);
  Frustum f{};
  gFrustums.count = 0;
  RecordArray_Append(&gFrustums, &f);
  const VisSector e{0, 0, -1, {}};
  RecordArray_Append(&gVisSectors, &e);
}

struct Figures {
  f64 fps, polysPerFrame;
};

template <typename Frame>
Figures Measure(Frame&& frame, bool clearLog) {
  using Clock = std::chrono::steady_clock;
  i32 frames = 0;
  u64 polys = 0;
  const auto start = Clock::now();
  f64 seconds = 0;
  while (seconds < 2.0 || frames < 10) {
    G_FrameTick += 16;
    G_TimePast = 0.016f;
    if (clearLog) RecBackend_Clear();
    Actors_Update();
    frame();
    if (clearLog) polys += RecBackend_Get().polys.size();
    ++frames;
    seconds = std::chrono::duration<f64>(Clock::now() - start).count();
  }
  return {frames / seconds, f64(polys) / frames};
}

}  // namespace

int main() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  Materials_Init();
  RecBackend_Install();
  SetUpView();
  OneVisibleSector();
  TestActors_Reset();
  gActorHandlerTable[HandlerIndex_Script] = Handler_Null;
  const i32 group = LoadGroup();
  if (group < 0) {
    std::printf("actors: the crowd's group did not load\n");
    return 1;
  }
  SpawnCrowd(group);

  const Figures rec = Measure([] { Actors_Draw(); }, true);
  std::printf("%d actors of %d triangles, %.0f polygons drawn a frame\n", kActors, kTriangles, rec.polysPerFrame);
  std::printf("recording back end: %8.1f frames/s  %8.0f actors a frame at 60 frames/s\n", rec.fps,
              rec.fps * kActors / 60.0);

  // The engine alone: the polygon slot does nothing.
  R_DrawPoly = R_Null;
  R_SetMaterial = R_Null;
  R_ColorCombine = R_Null;
  R_AlphaCombine = R_Null;
  const Figures none = Measure([] { Actors_Draw(); }, false);
  std::printf("empty polygon slot: %8.1f frames/s  %8.0f actors a frame at 60 frames/s\n", none.fps,
              none.fps * kActors / 60.0);

  VideoSettingsBlock settings{};
  settings.screenX = kWidth;
  settings.screenY = kHeight;
  settings.bitDepth = 32;
  settings.refresh = 60;
  if (!Glide_Init(nullptr, &settings)) {
    std::printf("actors: the Glide back end did not start\n");
    return 1;
  }
  for (i32 i = 0; i < Materials_Count(); ++i) R_CreateMaterial(Materials_Get(i));
  SetUpView();
  const Figures soft = Measure(
      [] {
        R_BeginFrame();
        gBoundMaterial = -1;
        Actors_Draw();
        R_SwapBuffers();
      },
      false);
  std::printf("software core (Glide back end): %8.1f frames/s  %8.0f actors a frame at 60 frames/s\n", soft.fps,
              soft.fps * kActors / 60.0);
  std::printf("software core / recording: %.2f\n", soft.fps / rec.fps);
  Tmu_ReleaseAll();
  Glide_Shutdown();
  return 0;
}
