// The .CMR camera path file read from memory and its nodes appended to the
// level's cameras, whose links are then walked from the first node.
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"
#include "world/campath.h"
#include "world/level.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  FuzzBlockCheck check;
  RecordArray_Init(&gLevelCameras, sizeof(LevelCamera), 30, 20);
  PlatFs_SetMemoryFile("DATA\\LEVEL01\\L01P1.CMR", data, size);
  CamPath_LoadInto("DATA\\LEVEL01\\L01P1.CMR");
  PlatFs_ClearMemoryFiles();
  i32 at = 0;
  for (i32 step = 0; step < gLevelCameras.count; ++step) {
    const LevelCamera* c = LevelCamera_At(at);
    if (!c || c->next < 0 || c->next >= gLevelCameras.count || c->previous < 0 ||
        c->previous >= gLevelCameras.count)
      std::abort();
    at = c->next;
  }
  RecordArray_Free(&gLevelCameras);
  return 0;
}
