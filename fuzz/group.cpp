// Group files through Group_LoadGRP (GRP0, GRP1, packed): textures merged
// into the materials, models copied, sounds registered and the entries
// appended; every entry is then started and advanced as an interface
// animation and its model drawn through the recording back end.
#include "actors/group.h"
#include "audio/sound.h"
#include "core/space.h"
#include "core/timer.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/view.h"
#include "tests/support/recording_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const bool made = [] {
    RecBackend_Install();
    gScreenCenterX = 320.0f;
    gScreenCenterY = 240.0f;
    View_SetFov(90.0f);
    Poly_SetScreenBounds(640.0f, 480.0f);
    Materials_Init();
    RecordArray_Init(&gGroupPool, sizeof(GroupRecord), 32, 16);
    PtrList_Init(&gModelList, 10, 5);
    RecordArray_Init(&gAniSoundList, kSoundSampleRecord, 10, 20);
    gViewMatrix = Mat34{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 500}};
    return true;
  }();
  (void)made;
  FuzzBlockCheck check;
  const i32 materials = Materials_Count();
  PlatFs_SetMemoryFile("FUZZ.GRP", data, size);
  const i32 group = Group_LoadGRP("FUZZ.GRP");
  PlatFs_ClearMemoryFiles();
  if (GroupRecord* g = Group_At(group)) {
    for (u32 i = 0; i < g->entryCount; ++i) {
      InterfaceAnim a{};
      a.entry = -1;
      Anim_Start(&a, group, i32(i));
      gRealTimeMs += 250;
      Anim_Advance(&a);
      const Vec3 at{0, 0, 0};
      const Rot3 turn{0x1234, 0x300, 0};
      Model_Draw(Space_Ptr<Model>(Group_Entry(g, i32(i))->model), a.frame, &at, &turn);
    }
    Group_FindAnim(group, "IDLE");
  }
  RecBackend_Clear();
  for (i32 i = 0; i < gGroupPool.count; ++i) Group_FreeAnims(Group_At(i));
  gGroupPool.count = 0;
  for (i32 i = 0; i < gModelList.count; ++i) Model_Free(PtrList_Get(&gModelList, i));
  gModelList.count = 0;
  for (i32 i = 0; i < gAniSoundList.count; ++i)
    Space_Free(RecordArray_Get<SoundSample3D>(&gAniSoundList, i)->data.a);
  gAniSoundList.count = 0;
  Materials_Truncate(materials);
  return 0;
}
