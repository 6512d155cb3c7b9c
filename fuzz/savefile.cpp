// A numbered save as the save/load page meets it: the list's read of its
// head and thumbnail, the page's preview of an accepted entry (the thumbnail
// unpacked into a texture) and the load, whose record meets the restore's
// check and, with no level running, is handed to level start and freed.
#include "core/config.h"
#include "core/space.h"
#include "frontend/menu.h"
#include "frontend/saveload.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"
#include "render/material.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const bool ready = [] {
    Fuzz_MakeKeptBlocks();
    RecBackend_Install();
    return Materials_Init();
  }();
  (void)ready;
  FuzzBlockCheck check;
  G_InstallPath[0] = 0;
  PlatFs_SetMemoryFile("Save\\Save0001.sav", data, size);
  SaveDir_Build();
  RecordArray_Init(&gSaveList, sizeof(SaveListEntry), 8, 2);
  const SaveTime time{};
  SaveList_AddFile("Save0001.sav", &time);
  if (gSaveList.count == 1) {
    gSavePageReady = 1;
    gSaveListSelected = 0;
    SaveLoadPage_Frame();
    if (SaveGame_LoadSelected() && gPendingSnapshot) GameState_Free(&gPendingSnapshot);
    // A snapshot of no level (level 0) restores in place: the possessions
    // it brought are the game's until it ends.
    Possessions_Free();
    gLevelEndRequest = gLevelJumpRequest = 0;
  }
  SaveLoadPage_Leave();
  RecBackend_Clear();
  PlatFs_ClearMemoryFiles();
  return 0;
}
