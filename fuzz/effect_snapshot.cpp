// The effect blocks of a game-state snapshot restored onto a running level
// part: the input is the free-list head and the four blocks (file names,
// templates, instances, nodes), each a count, a size and its bytes. The demo
// part with its level effects is started, a snapshot taken, its effect blocks
// replaced by the input's, the snapshot restored and two frames drawn;
// whatever the blocks hold, they are refused or restored without a stray
// access, and nothing is left in the space.
#include "actors/effect.h"
#include "core/frametime.h"
#include "core/space.h"
#include "frontend/frontend.h"
#include "fuzz/support/fuzz_support.h"
#include "render/camera.h"
#include "game/frame.h"
#include "platform/fs.h"
#include "tests/fixtures/chunk_writer.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/pff_writer.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 kBlocks[4] = {GS_BLOCK_EFFECTNAMES, GS_BLOCK_EFFECTTEMPLATES, GS_BLOCK_EFFECTINSTANCES,
                            GS_BLOCK_EFFECTNODES};

std::vector<u8> LevelContent() {
  ChunkWriter lev;
  lev.Add("START LOCATION", Fixture_StartLocation({2000, 2000, 0}, {0, 0, 0}));
  lev.AddRecords("LEVEL CAMERA", Fixture_LevelCamera({2000, 200, 300}, {2000, 2000, 100}), 68);
  ByteWriter effects;
  effects.Bytes(Fixture_EffectsListRecord({2000, 1500, 0}, {}, "FLAME"));
  effects.Bytes(Fixture_EffectsListRecord({2000, 2000, 0}, {}, "AURA", "MAINACTOR"));
  lev.AddRecords("EFFECTS LIST", effects.bytes, kEffectsListRecord);
  return lev.out.bytes;
}

// Starts the part, lets the blocks replace the snapshot's, restores it,
// draws and unloads the part.
void RestoreOnLevel(const uint8_t* data, size_t size) {
  static const std::vector<u8> lev = LevelContent();
  static const std::vector<u8> off = Fixture_OffImage(Fixture_DemoMesh());
  static const std::vector<DemoEffect> files = DemoData_Effects();
  PlatFs_SetMemoryFile("DATA\\LEVEL01\\L01P1.LEV", lev.data(), lev.size());
  PlatFs_SetMemoryFile("DATA\\LEVEL01\\L01P1.OFF", off.data(), off.size());
  for (const DemoEffect& e : files)
    PlatFs_SetMemoryFile((std::string("DATA\\EFFECTS\\") + e.name + ".PFF").c_str(), e.image.data(), e.image.size());
  RecBackend_Install();
  G_LevelNum = G_LevelPartNum = 1;
  gLevelLoaded = gContinuePlay = gGameEnding = gPlayIntro = 0;
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  GameState* state = nullptr;
  if (gLevelLoaded && GameState_Save(&state)) {
    size_t at = 4;
    if (size >= 4) std::memcpy(&state->effectNodeFree, data, 4);
    for (u32 i : kBlocks) {
      Blob& b = state->blocks[i];
      BlobFree(&b);
      b = Blob{};
      b.count = Fuzz_Word(data, size, at);
      const u32 stated = Fuzz_Word(data, size, at + 4);
      at = at + 8 < size ? at + 8 : size;
      const size_t n = stated <= size - at ? stated : size - at;
      b.byteSize = u32(n);
      b.data = Addr32<u8>(n ? Space_Alloc(u32(n), kSpaceBlob) : 0);
      if (void* p = n ? Space_Span(b.data.a, u32(n)) : nullptr) std::memcpy(p, data + at, n);
      at += n;
    }
    G_FrameTick += 500;
    if (GameState_Restore(state)) {
      gCamera.position = {2000, 200, 300};
      gCamera.rotation = {16384, 0, 0};
      for (int k = 0; k < 2; ++k) {
        G_FrameTick += 40;
        gSkipPresentOnce = 1;
        Render_Frame();
      }
    }
    RecBackend_Clear();
  }
  GameState_Free(&state);
  Level_Unload();
  PlatFs_ClearMemoryFiles();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  Fuzz_MakeKeptBlocks();
  Fuzz_WarmLevel();
  // The first restore makes what later ones reuse (the script call blocks).
  static const bool warmed = (RestoreOnLevel(nullptr, 0), true);
  (void)warmed;
  FuzzBlockCheck check;
  RestoreOnLevel(data, size);
  return 0;
}
