// Game-state snapshots restored onto a running level part: the first 404
// bytes are the record (its data words ignored), then each block's bytes in
// block order. The demo part is started, the record restored, a frame drawn
// and the part unloaded; whatever the record holds, it is refused or applied
// without a stray access, and nothing is left in the space.
#include "actors/actor.h"
#include "core/space.h"
#include "frontend/frontend.h"
#include "fuzz/support/fuzz_support.h"
#include "game/frame.h"
#include "platform/fs.h"
#include "tests/fixtures/level_writer.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"

#include <cstring>
#include <vector>

namespace {

// Starts the demo part, restores the record onto it, draws a frame and
// unloads the part.
void RestoreOnLevel(GameState* state) {
  static const std::vector<u8> lev = Fixture_DemoLevelContent();
  static const std::vector<u8> off = Fixture_OffImage(Fixture_DemoMesh());
  PlatFs_SetMemoryFile("DATA\\LEVEL01\\L01P1.LEV", lev.data(), lev.size());
  PlatFs_SetMemoryFile("DATA\\LEVEL01\\L01P1.OFF", off.data(), off.size());
  RecBackend_Install();
  G_LevelNum = G_LevelPartNum = 1;
  gLevelLoaded = gContinuePlay = gGameEnding = gPlayIntro = 0;
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  if (gLevelLoaded && GameState_Restore(state)) {
    gPendingSnapshot = nullptr;  // another part: the switch is level start's
    gLevelJumpRequest = gLevelEndRequest = 0;
    gSkipPresentOnce = 1;
    Render_Frame();
    RecBackend_Clear();
  }
  Level_Unload();
  PlatFs_ClearMemoryFiles();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  if (size < sizeof(GameState)) return 0;
  Fuzz_MakeKeptBlocks();
  Fuzz_WarmLevel();
  // The first restore makes what later ones reuse (the script call blocks).
  static const bool warmed = [] {
    GameState empty{};
    empty.valid = 1;
    empty.level = empty.part = 1;
    RestoreOnLevel(&empty);
    return true;
  }();
  (void)warmed;
  FuzzBlockCheck check;
  GameState state;
  std::memcpy(&state, data, sizeof state);
  state.singleAllocation = state.releaseAfterRestore = 0;
  size_t at = sizeof state;
  for (Blob& b : state.blocks) {
    const size_t n = b.byteSize <= size - at ? b.byteSize : size - at;
    b.byteSize = u32(n);
    b.data = Addr32<u8>(n ? Space_Alloc(u32(n), kSpaceBlob) : 0);
    if (void* p = n ? Space_Span(b.data.a, u32(n)) : nullptr) std::memcpy(p, data + at, n);
    at += n;
  }
  RestoreOnLevel(&state);
  for (Blob& b : state.blocks) Space_Free(b.data.a);
  return 0;
}
