// Taking and restoring a game-state snapshot of a level part with 500
// actors, 200 level objects and 100 triggers, against copying the same
// bytes once; prints microseconds of each, the snapshot's bytes and the
// ratios.
#include "actors/actor.h"
#include "core/space.h"
#include "frontend/frontend.h"
#include "render/render.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"
#include "world/object.h"
#include "world/trigger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Odd, so that Median below returns a real middle sample: of 21 sorted times it takes index 10,
// with ten on either side.
constexpr int kRuns = 21;

double Us(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }
// Takes its vector by value, so sorting leaves the caller's samples in run order. The vector must
// not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  RecBackend_Install();
  TempDir dir;
  if (!DemoData_WriteLevel(dir.Path())) {
    std::fprintf(stderr, "cannot write the level\n");
    return 1;
  }
  G_LevelNum = G_LevelPartNum = 1;
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  // At least one trigger is required because the first one serves as the template for the rest
  // further down.
  if (!gLevelLoaded || gTriggers.count < 1) {
    std::fprintf(stderr, "the level did not load\n");
    return 1;
  }
  const i32 group = Fixture_AddGroup("BENCHCRATE", 0, {"IDLE"});
  // Actors the level already spawned count towards the 500. The loop ends only if each spawn adds
  // to the list, and x follows the count: the actor spawned at count 37 stands at x = 370.
  while (gActorList.count < 500)
    Actor_Spawn(f32(gActorList.count * 10), 0, 0, 0, 0, 0, "CRATE", group, HandlerIndex_Solid, 0);
  while (gLevelObjects.count < 200)
    PtrArray_Append(&gLevelObjects, Space_Alloc(sizeof(LevelObject), kSpaceLevelObject));
  // The record is copied out first, so the source of each append stays valid even if the array's
  // storage moves as it grows.
  std::vector<u8> trigger(kTriggerRecordSize);
  std::memcpy(trigger.data(), RecordArray_At(&gTriggers, 0), trigger.size());
  while (gTriggers.count < 100) RecordArray_Append(&gTriggers, trigger.data());

  // Kept across runs: the first save gets a null pointer, each later one the snapshot of the run
  // before. It is freed once, after the last run.
  GameState* state = nullptr;
  std::vector<double> take, restore, copy;
  u64 bytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    GameState_Save(&state);
    take.push_back(Us(std::chrono::steady_clock::now() - t0));
    // Restarted each run, so the printed size is that of one snapshot and not the sum of 21.
    bytes = 0;
    for (const Blob& b : state->blocks) bytes += b.byteSize;
    t0 = std::chrono::steady_clock::now();
    if (!GameState_Restore(state)) {
      std::fprintf(stderr, "the snapshot did not restore\n");
      return 1;
    }
    restore.push_back(Us(std::chrono::steady_clock::now() - t0));
    // The peer: the same bytes copied once, block by block.
    t0 = std::chrono::steady_clock::now();
    for (const Blob& b : state->blocks) {
      if (!b.byteSize) continue;
      // Allocating and freeing each block is part of the copy's time.
      const u32 to = Space_AllocUninit(b.byteSize, kSpaceBlob);
      std::memcpy(Space_Span(to, b.byteSize), Space_Span(b.data.a, b.byteSize), b.byteSize);
      Space_Free(to);
    }
    copy.push_back(Us(std::chrono::steady_clock::now() - t0));
  }
  // The ratios printed below divide these medians; they are not medians of per-run ratios.
  const double t = Median(take), r = Median(restore), c = Median(copy);
  std::printf("level: %d actors, %d level objects, %d triggers; snapshot %llu bytes\n", gActorList.count,
              gLevelObjects.count, gTriggers.count, static_cast<unsigned long long>(bytes));
  std::printf("copy the bytes once:  %9.1f us (median of %d)\n", c, kRuns);
  std::printf("take the snapshot:    %9.1f us (ratio %.1f)\n", t, t / c);
  std::printf("restore it:           %9.1f us (ratio %.1f)\n", r, r / c);
  GameState_Free(&state);
  Level_Unload();
  return 0;
}
