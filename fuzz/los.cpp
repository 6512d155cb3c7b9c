// The .LOS light file read from memory against a small built level: every
// light's object list names live level objects, and the level light set is
// made and freed.
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"
#include "tests/fixtures/nos_writer.h"
#include "world/light.h"
#include "world/object.h"
#include "world/sector.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  // The objects the lights name: the two-room fixture, built once (its
  // textures are not needed).
  static const bool made = [] {
    Sectors_InitContainers();
    const std::vector<u8> level = Fixture_NosImage(Fixture_NosTwoRooms());
    const u32 block = Space_Alloc(u32(level.size()), kSpaceNosImage);
    if (u8* image = static_cast<u8*>(Space_Span(block, u32(level.size())))) {
      std::memcpy(image, level.data(), level.size());
      Nos_Relocate(image);
      Level_BuildObjects(image);
    }
    Space_Free(block);
    return true;
  }();
  (void)made;
  FuzzBlockCheck check;
  PlatFs_SetMemoryFile("DATA\\LEVEL01\\L01P1.LOS", data, size);
  u32 bytes = 0;
  u8* image = Los_Load("DATA\\LEVEL01\\L01P1.LOS", &bytes);
  PlatFs_ClearMemoryFiles();
  if (image) {
    if (LightSet_InitFromLos(image, bytes) != 1 || !gLevelLights) std::abort();
    for (i32 i = 0; const PtrArray* objects = Los_LightObjects(i); ++i)
      for (i32 k = 0; k < objects->count; ++k)
        if (!Space_Ptr<LevelObject>(PtrArray_Get(objects, k))) std::abort();
    for (i32 i = 0; i < gLevelObjects.count; ++i)
      if (LevelObject* o = Level_Object(i)) Light_ApplyToObject(gLevelLights, o);
  }
  Los_Free();
  return 0;
}
