// Property texts of the level objects of a small sector level: the input is
// split at NUL bytes into the texts of the doors, the ground and the pillars
// (each cut to its 256 bytes), the property pass runs, and then a few seconds
// of motion and every door and mover message with a snapshot round trip, so
// that words, door partners, SameAs chains, holders and the landscape grid
// all meet bad values.
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"
#include "render/material.h"
#include "tests/fixtures/nos_writer.h"
#include "world/door.h"
#include "world/landscape.h"
#include "world/nos.h"
#include "world/object.h"
#include "world/sector.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

NosFixture Level() {
  NosFixture level = Fixture_NosTwoRooms();
  for (i32 i = 0; i < 3; ++i)
    level.objects.push_back(Fixture_NosSolid("Door0" + std::to_string(i), {1500, 200 + 200.0f * f32(i), 0},
                                             {0, -5, 0}, {100, 5, 200}, 1, {1, 1, 1, 1}));
  NosFixtureObject ground;
  ground.name = "Ground";
  Fixture_NosGround(&ground, 6, 4, 100, 100, 1, {0, 1}, {1, 1, 1, 1});
  level.objects.push_back(ground);
  return level;
}

}  // namespace

namespace {

std::vector<u8>& Image() {
  static std::vector<u8> image = Fixture_NosImage(Level());
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const bool made = [] {
    Materials_Init();
    Sectors_InitContainers();
    MainActor_GetControl();  // the water handler's touch writes into it
    return true;
  }();
  (void)made;
  FuzzBlockCheck check;
  PlatFs_SetMemoryFile("DATA\\LEVEL01\\L01P2.NOS", Image().data(), Image().size());
  u32 nosSize = 0;
  u8* image = Nos_Load("DATA\\LEVEL01\\L01P2.NOS", &nosSize);
  PlatFs_ClearMemoryFiles();
  if (!image) return 0;
  Level_BuildObjects(image);
  Nos_Free(image);
  size_t at = 0;
  for (i32 i = 0; i < gLevelObjects.count && at < size; ++i) {
    LevelObject* o = Level_Object(i);
    const u8* end = static_cast<const u8*>(std::memchr(data + at, 0, size - at));
    const size_t n = (end ? size_t(end - data) : size) - at;
    if (o) {
      std::memset(o->propText, 0, sizeof o->propText);
      std::memcpy(o->propText, data + at, n < sizeof o->propText ? n : sizeof o->propText);
    }
    at += n + 1;
  }
  Objects_ParseProps();
  // No actors: holders are added and removed by an address no actor has.
  const u32 holder = PtrArray_Get(&gLevelObjects, 0);
  for (i32 i = 0; i < gLevelObjects.count; ++i) {
    LevelObject* o = Level_Object(i);
    for (u32 m : {u32(ObjMsg_Touch), u32(ObjMsg_DoorOpen), u32(ObjMsg_DoorLock), u32(ObjMsg_DoorUnlock),
                  u32(ObjMsg_DoorAddHolder), u32(ObjMsg_DoorClose), u32(ObjMsg_MoverStart),
                  u32(ObjMsg_DoorRemoveHolder)})
      Object_Message(o, m, m == ObjMsg_DoorAddHolder || m == ObjMsg_DoorRemoveHolder ? i32(holder) : 0, 0);
  }
  G_TimePast = 0.25f;
  for (i32 f = 0; f < 12; ++f) Objects_StepMotion();
  Blob blob;
  if (Objects_SaveState(&blob)) Objects_RestoreState(&blob);
  BlobFree(&blob);
  LandscapeBatches_Free();
  Level_FreeObjects();
  Materials_Truncate(gBaseTextureCount);
  return 0;
}
