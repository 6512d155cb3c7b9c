// Skinned group files through SkinModel_Load: refused with nothing added, or
// every part in its pool. An accepted group is then played as a skinned
// actor would play it: a state bound to it runs its first entry for a few
// frames, its bones are built and every mesh is skinned and drawn through
// the recording back end; then everything is freed.
#include "actors/clip.h"
#include "actors/group.h"
#include "actors/skelanim.h"
#include "actors/skeleton.h"
#include "actors/skindraw.h"
#include "actors/skinmodel.h"
#include "audio/sound.h"
#include "core/frametime.h"
#include "core/space.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/poly.h"
#include "render/view.h"
#include "tests/fixtures/skin_writer.h"
#include "tests/support/recording_backend.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const bool made = [] {
    RecBackend_Install();
    Materials_Init();
    SkelPools_Init();
    RecordArray_Init(&gGroupPool, sizeof(GroupRecord), 32, 16);
    PtrArray_Init(&gMeshList, 50, 20);
    RecordArray_Init(&gAniSoundList, kSoundSampleRecord, 10, 20);
    gScreenCenterX = 320.0f;
    gScreenCenterY = 240.0f;
    View_SetFov(90.0f);
    Poly_SetScreenBounds(640.0f, 480.0f);
    gViewMatrix = Mat34{{{1, 0, 0, 0, 0, -1, 0, 1, 0}}, {0, 60, 300}};
    return true;
  }();
  (void)made;
  FuzzBlockCheck check;
  const i32 materials = Materials_Count();
  PlatFs_SetMemoryFile("FUZZ.SKG", data, size);
  const i32 group = SkinModel_Load("FUZZ.SKG");
  PlatFs_ClearMemoryFiles();
  if (group >= 0) {
    AnimState state{};
    state.group = state.skeleton = -1;
    RecordArray_Init(&state.channels, kAnimChannelRecord, 2, 1);
    AniCh_BindModel(&state, group);
    AniCh_Set(&state, 0, nullptr);
    ActorRecord actor{};
    actor.rotation = {0x1234, 0x300, 0};
    for (int frame = 0; frame < 3; ++frame) {
      G_TickPast = 70;
      G_TimePast = 0.07f;
      AniCh_Update(&state);
      Skel_BuildBoneMatrices(&state, &actor);
      i32 count = 0;
      const i32* meshes = SkinGroup_Meshes(group, &count);
      for (i32 m = 0; m < count; ++m) {
        Mesh* mesh = Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, meshes[m]));
        if (!mesh) continue;
        mesh->instance.position = {0, 0, 0};
        Skin_Mesh(&state, &mesh->instance);
        MeshPart* parts = Space_Array<MeshPart>(mesh->parts.a, u64(std::max(mesh->partCount, 0)));
        for (i32 p = 0; parts && p < mesh->partCount; ++p) {
          mesh->instance.part = Addr32<MeshPart>::Of(&parts[p]);
          Mesh_DrawPartVertexLit(&mesh->instance);
        }
      }
    }
    AniCh_Clear(&state);
  }
  RecBackend_Clear();
  Fixture_FreeSkinnedModels();
  Materials_Truncate(materials);
  return 0;
}
