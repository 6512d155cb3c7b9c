// One animated face group of "LEVEL OBJECTS" against a small mesh level: the
// group is read with its lists checked against the level, then played for a
// few seconds of keys (each tick may write level vertices), then freed.
#include "core/frametime.h"
#include "fuzz/support/fuzz_support.h"
#include "tests/fixtures/memory_level.h"
#include "world/level.h"
#include "world/meshobject.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const bool made = [] {
    std::vector<MemoryTri> tris;
    MemoryLevel_Floor(&tris, 0, 0, 1000, 1000, 0);
    MemoryLevel_WallX(&tris, 500, 0, 1000, 0, 300, true);
    return MemoryLevel_Build(tris);
  }();
  (void)made;
  FuzzBlockCheck check;
  const std::vector<u8> group(data, data + size);
  RecordArray_Init(&gMeshObjects, sizeof(MeshObject), 10, 20);
  G_FrameTick = 1000;
  MeshObject_ReadRegister(group.data(), u32(group.size()));
  for (u32 ms = 0; ms < 20000; ms += 137) {
    G_FrameTick = 1000 + ms;
    MeshObjects_TickPlaying();
  }
  MeshObjects_FreeBlocks();
  RecordArray_Free(&gMeshObjects);
  return 0;
}
