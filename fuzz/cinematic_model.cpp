// Cinematic actor models (.SKX, plain or packed "SKXC") through
// Cinematic_LoadModel: refused with nothing added to any pool, or a skeleton,
// meshes and materials that are then freed as a level unload frees them.
#include "actors/cinematicfile.h"
#include "actors/clip.h"
#include "actors/group.h"
#include "actors/skeleton.h"
#include "core/space.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"
#include "render/material.h"
#include "render/mesh.h"
#include "tests/fixtures/skin_writer.h"
#include "tests/support/recording_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const bool made = [] {
    RecBackend_Install();
    Materials_Init();
    SkelPools_Init();
    RecordArray_Init(&gGroupPool, sizeof(GroupRecord), 32, 16);
    PtrArray_Init(&gMeshList, 50, 20);
    return true;
  }();
  (void)made;
  FuzzBlockCheck check;
  const i32 materials = Materials_Count();
  PlatFs_SetMemoryFile("FUZZ.SKX", data, size);
  SkinAnimEntry entry{};
  const i32 loaded = Cinematic_LoadModel("FUZZ.SKX", &entry);
  PlatFs_ClearMemoryFiles();
  if (!loaded && (gMeshList.count || gSkeletonPool.count || Materials_Count() != materials)) __builtin_trap();
  if (loaded && entry.meshCount > 1) Space_Free(entry.meshes);
  Fixture_FreeSkinnedModels();
  Materials_Truncate(materials);
  return 0;
}
