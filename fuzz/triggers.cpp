// "LEVEL TRIGGERS": the first byte picks the element size (216, 76 or the
// next word as given), the rest is the chunk body. The triggers are bound
// among a heroine and two actors, tested for a few frames with the heroine
// walking through the triggers' boxes, stored and restored through their
// snapshot block, then freed.
#include "actors/actor.h"
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "fuzz/support/fuzz_support.h"
#include "world/level.h"
#include "world/meshobject.h"
#include "world/trigger.h"

#include <cstring>
#include <vector>

namespace {

void AddActor(const char* name, const Vec3& position) {
  ActorRecord r{};
  std::strncpy(r.name, name, sizeof r.name);
  r.position = position;
  r.group = -1;
  Actor_Pack(&r, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  if (size < 1) return 0;
  static const bool made = [] {
    MainActor_GetControl();
    Fuzz_MakeKeptBlocks();
    PtrArray_Init(&gActorList, 50, 20);
    return true;
  }();
  (void)made;
  FuzzBlockCheck check;
  const u32 elementSize = data[0] == 0 ? 216 : data[0] == 1 ? 76 : Fuzz_Word(data, size, 1);
  const std::vector<u8> body(data + 1, data + size);
  RecordArray_Init(&gTriggers, kTriggerRecordSize, 10, 20, kSpaceTriggers);
  RecordArray_Init(&gMeshObjects, sizeof(MeshObject), 10, 20);
  RecordArray_Init(&gLevelCameras, 68, 30, 20);
  AddActor("MAINACTOR", {0, 0, 0});
  AddActor("GUARD1", {100, 0, 0});
  AddActor("GUARD2", {0, 100, 0});
  gMainActor = Actor_RecordAt(0);
  MainActor_GetControl()->box = {{-15, -15, 0}, {15, 15, 120}};

  Triggers_Read(body.data(), u32(body.size()), elementSize);
  Triggers_ResetAll();
  G_TimePast = 0.25f;
  for (i32 f = 0; f < 8 && gMainActor; ++f) {
    if (const TriggerRecord* t = RecordArray_Get<TriggerRecord>(&gTriggers, f % (gTriggers.count ? gTriggers.count : 1)))
      gMainActor->position = t->position;
    Triggers_Update();
  }
  Blob block;
  Triggers_StoreBlock(&block);
  Triggers_RestoreBlock(&block);
  BlobFree(&block);
  for (i32 i = 0; i < gTriggers.count; ++i)
    Trigger_Call(RecordArray_Get<TriggerRecord>(&gTriggers, i), TrigMsg_Fire, 1, 0);

  Triggers_FreeTargets();
  RecordArray_Free(&gTriggers);
  RecordArray_Free(&gMeshObjects);
  RecordArray_Free(&gLevelCameras);
  for (i32 i = gActorList.count - 1; i >= 0; --i) Actor_Destroy(i);
  gMainActor = nullptr;
  gLevelEndRequest = 0;
  return 0;
}
