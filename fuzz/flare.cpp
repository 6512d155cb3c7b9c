// Flare texture groups: FLARE.GRP loaded for a level with a sun and a
// positional flare, both drawn through the recording back end; the textures
// go again with the level's materials.
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"
#include "render/material.h"
#include "tests/support/recording_backend.h"
#include "world/flare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static bool ready = false;
  if (!ready) {
    ready = true;
    RecBackend_Install();
    Materials_Init();
  }
  FuzzBlockCheck check;
  PlatFs_SetMemoryFile("FLARE.GRP", data, size);
  const i32 keep = Materials_Count();
  Flares_Clear();
  Flare_AddSun(Rot3{0, 16384, 0}, 0xFFFFFFFFu, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f);
  Flare_AddPoint({0.0f, 0.0f, 100.0f}, 0xFF8040FFu, 3.0f, 2.0f, 2.0f, 1.0f, 1.0f, 0.5f, 1000.0f);
  if (Flare_LoadTextures("FLARE.GRP"))
    for (FlareRecord& f : gFlares)
      if (f.active) {
        f.fade = 1.0f;
        Flare_Render(&f);
        if (f.onScreen) Flare_DrawRings(&f);
      }
  Materials_Truncate(keep);
  Flares_Clear();
  RecBackend_Clear();
  PlatFs_ClearMemoryFiles();
  return 0;
}
