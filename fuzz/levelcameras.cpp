// "LEVEL CAMERA" nodes as the level file appends them: after the link check
// every link of every node names a node of the path.
#include "fuzz/support/fuzz_support.h"
#include "world/campath.h"
#include "world/level.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  FuzzBlockCheck check;
  RecordArray_Init(&gLevelCameras, sizeof(LevelCamera), 30, 20);
  for (size_t at = 0; at + sizeof(LevelCamera) <= size; at += sizeof(LevelCamera))
    RecordArray_Append(&gLevelCameras, data + at);
  LevelCameras_CheckLinks(0);
  for (i32 i = 0; i < gLevelCameras.count; ++i) {
    const LevelCamera* c = LevelCamera_At(i);
    for (i32 link : {c->next, c->next2, c->previous, c->previous2})
      if (link < 0 || link >= gLevelCameras.count) std::abort();
  }
  RecordArray_Free(&gLevelCameras);
  return 0;
}
