// Skinned group files through SkinModel_Load: refused with nothing added, or
// every part in its pool with the instance arrays of its meshes in place;
// then everything is freed.
#include "actors/clip.h"
#include "actors/group.h"
#include "actors/skelanim.h"
#include "actors/skeleton.h"
#include "actors/skinmodel.h"
#include "audio/sound.h"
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
    RecordArray_Init(&gAniSoundList, kSoundSampleRecord, 10, 20);
    return true;
  }();
  (void)made;
  FuzzBlockCheck check;
  const i32 materials = Materials_Count();
  PlatFs_SetMemoryFile("FUZZ.SKG", data, size);
  const i32 group = SkinModel_Load("FUZZ.SKG");
  PlatFs_ClearMemoryFiles();
  if (group >= 0) {
    i32 count = 0;
    const i32* meshes = SkinGroup_Meshes(group, &count);
    for (i32 m = 0; m < count; ++m)
      if (Mesh* mesh = Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, meshes[m]))) {
        MeshInstance& in = mesh->instance;
        if (!Space_Array<Vec3>(in.positions.a, u64(mesh->vertexCount))) __builtin_trap();
      }
  }
  RecBackend_Clear();
  Fixture_FreeSkinnedModels();
  Materials_Truncate(materials);
  return 0;
}
