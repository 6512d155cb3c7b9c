// The .NOS sector geometry file read from memory: a refused file must leave
// the level as it was; an accepted one is built into sectors, portal links
// and level objects, walked from a camera in every sector, drawn through the
// recording back end, stepped, saved and restored, and freed.
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"
#include "render/camera.h"
#include "render/material.h"
#include "tests/fixtures/nos_writer.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"
#include "world/object.h"
#include "world/sector.h"

#include <cstdlib>
#include <vector>

namespace {

void Run(const uint8_t* data, size_t size) {
  PlatFs_SetMemoryFile("DATA\\LEVEL01\\L01P1.NOS", data, size);
  u32 bytes = 0;
  u8* image = Nos_Load("DATA\\LEVEL01\\L01P1.NOS", &bytes);
  PlatFs_ClearMemoryFiles();
  if (image && !(bytes >= 4 && data[0] == 'N' && data[1] == 'O' && data[2] == 'S' && data[3] == 'L')) {
    Level_BuildObjects(image);
    for (i32 s = 0; s < gSectors.count; ++s) {
      const Sector* sector = Level_Sector(s);
      if (!sector) std::abort();
      for (i32 i = 0; i < sector->includes.count; ++i)
        if (PtrList_Get(&sector->includes, i) >= u32(gLevelObjects.count)) std::abort();
      gCamera.position = {(sector->worldBox[0] + sector->worldBox[3]) * 0.5f,
                          (sector->worldBox[1] + sector->worldBox[4]) * 0.5f,
                          (sector->worldBox[2] + sector->worldBox[5]) * 0.5f};
      Vis_BuildVisibleSectors();
      Vis_RenderSectors();
      RecBackend_Clear();
    }
    Objects_StepMotion();
    Blob blob{};
    if (Objects_SaveState(&blob)) Objects_RestoreState(&blob);
    BlobFree(&blob);
  }
  Nos_Free(image);
  Level_FreeObjects();
  Materials_Truncate(gBaseTextureCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const bool made = [] {
    RecBackend_Install();
    Materials_Init();
    Sectors_InitContainers();
    // The first drawn sector level makes the lists drawing keeps.
    const std::vector<u8> room = Fixture_NosImage(Fixture_NosBoxRoom());
    Run(room.data(), room.size());
    return true;
  }();
  (void)made;
  FuzzBlockCheck check;
  Run(data, size);
  return 0;
}
