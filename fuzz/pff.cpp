// Particle effect files (.PFF) read from memory as the program reads them.
// An accepted file becomes a template that is spawned (turned, at its own
// scale), advanced and drawn for a few frames through the recording back
// end, recoloured and laid along a segment; then every effect table is
// emptied and the materials it added are dropped.
#include "actors/effect.h"
#include "fuzz/support/fuzz_support.h"
#include "render/camera.h"
#include "platform/fs.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/view.h"
#include "tests/support/recording_backend.h"

namespace {

void Prepare() {
  RecBackend_Install();
  Materials_Init();
  Effects_Init();
  Poly_SetScreenBounds(640.0f, 480.0f);
  gScreenCenterX = 320.0f;
  gScreenCenterY = 240.0f;
  View_SetFov(90.0f);
  gViewMatrix = Mat34{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 500}};
  gCamera.position = {0, 0, -500};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const bool prepared = (Prepare(), true);
  (void)prepared;
  FuzzBlockCheck check;
  const i32 materials = Materials_Count();
  PlatFs_SetMemoryFile("DATA\\EFFECTS\\FUZZ.PFF", data, size);
  if (Effect_LoadFile("DATA\\EFFECTS\\FUZZ.PFF")) {
    const Rot3 turn{0x2000, 0x1000, 0};
    const Vec3 at{10, 20, 30};
    gEffectScale = 0.5f;
    Effect_Spawn("FUZZ", 0x200, &at, &turn, -1, nullptr, 0);
    Effect_Spawn("FUZZ", 0, nullptr, nullptr, 120, nullptr, 0);
    for (u32 t = 0; t <= 240; t += 40)
      for (i32 i = 0; i < gEffectInstances.count; ++i) {
        const EffectInstance e = *Effect_Instance(i);
        const Mat3 M = Effect_Rotation(e.rotation);
        gEffectDrawScale = e.scale;
        Effect_InstanceCallback(t, e.roots, e.rootCount, &e.position, &M);
      }
    const u32 pairs[32] = {0xFF00FF00u, 0x80FFFFFFu};
    Effect_SetTemplateColours(0, 0xFFFFFFFFu, pairs, 16);
    Effect_EmitAlongSegment(0, {1, 0, 0}, 500.0f, 40.0f, 1);
    Effect_EmitAlongSegment(1, {0, 1, 0}, 100.0f, 40.0f, 0);
    RecBackend_Clear();
  }
  gEffectScale = gEffectDrawScale = 1.0f;
  Effects_ResetAll();
  Materials_Truncate(materials);
  PlatFs_ClearMemoryFiles();
  return 0;
}
