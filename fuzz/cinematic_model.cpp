// Cinematic actor models (.SKX, plain or packed "SKXC") through
// Cinematic_LoadModel: refused with nothing added to any pool, or a skeleton,
// meshes and materials. An accepted model is then posed and drawn as a
// cinematic's actor slot through the recording back end, and everything is
// freed as a level unload frees it.
#include "actors/cinematic.h"
#include "actors/cinematicfile.h"
#include "actors/clip.h"
#include "actors/group.h"
#include "actors/skeleton.h"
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

namespace {

Frustum gOpen;

void DrawAsASlot(SkinAnimEntry entry) {
  entry.clip = -1;
  const i32 group = Group_Add("$FUZZ");
  if (Group_AddAnimEntry(group, &entry) < 0) {
    if (entry.meshCount > 1) Space_Free(entry.meshes);
    return;
  }
  gCinematic = CinematicState{};
  gCinematic.active = 1;
  gCinematic.slotCount = 1;
  CinematicActorSlot& slot = gCinematic.slots[0];
  slot.group = slot.pose.group = group;
  slot.pose.skeleton = slot.pose.entry = -1;
  slot.position = {0, 0, 0};
  slot.rotation[0] = 0x1234;
  CinematicPose_Bind(&slot.pose, 0);
  for (int frame = 0; frame < 2; ++frame) Cinematic_DrawActor(0);
  Space_Free(slot.pose.bones.a);
  gCinematic = CinematicState{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const bool made = [] {
    RecBackend_Install();
    Materials_Init();
    SkelPools_Init();
    RecordArray_Init(&gGroupPool, sizeof(GroupRecord), 32, 16);
    PtrArray_Init(&gMeshList, 50, 20);
    gScreenCenterX = 320.0f;
    gScreenCenterY = 240.0f;
    View_SetFov(90.0f);
    Poly_SetScreenBounds(640.0f, 480.0f);
    gViewMatrix = Mat34{{{1, 0, 0, 0, 0, -1, 0, 1, 0}}, {0, 0, 400}};
    gClipFrustum = &gOpen;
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
  if (loaded) DrawAsASlot(entry);
  Fixture_FreeSkinnedModels();
  Materials_Truncate(materials);
  return 0;
}
