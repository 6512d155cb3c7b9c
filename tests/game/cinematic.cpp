// The whole program on the demo level part: walking into the trigger ahead
// of the start plays the demo's cinematic (the game update stands still, the
// camera follows its track, the heroine is hidden and the HUD is off); Esc
// skips it and play goes on; left alone it ends with its tracks; a snapshot
// taken while it runs restores into its end, whose script function runs once.
#include "actors/actor.h"
#include "actors/cinematic.h"
#include "frontend/frontend.h"
#include "render/camera.h"
#include "script/vm.h"
#include "tests/fixtures/cinematic_writer.h"
#include "tests/fixtures/demo_data.h"
#include "tests/support/program_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Default bindings: W "Move Forward"; Esc is key code 1.
constexpr i32 kForwardKey = 17, kEscKey = 1;

// How often the demo script's "CinemaEnd" ran (its count at gp+56).
u32 EndRuns() {
  u32 v = 0;
  if (gVmContext.memAddr && gVmContext.memSize >= 60) std::memcpy(&v, VM_Memory(gVmContext) + 56, 4);
  return v;
}

f32 Distance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

bool Hidden(const ActorRecord* r) { return r && (r->flags & ActorFlag_Hidden); }

// The demo level with the demo's script image and its cinematic.
struct CinematicDemo : DemoProgram {
  CinematicDemo() {
    std::ifstream in(std::string(QUORLANE_SOURCE_DIR) + "/tools/demo/mirn.pasm");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(WriteScript(text.str()));
    EXPECT_TRUE(Fixture_WriteCinematic(start.Path(), DemoData_Cinematic()));
  }
};

// Walks her forward into the trigger; the cinematic is running afterwards.
// *before: none ran until she walked.
PassScript& WalkIntoTheCinematic(PassScript& script, bool* before = nullptr) {
  return script.Until(ProgramDriver_Playing)
      .WaitGameMs(200)
      .Do([before] {
        if (before) *before = gCinematic.active == 0;
      })
      .Press(kForwardKey)
      .Until([] { return gCinematic.active != 0; })
      .Release(kForwardKey);
}

TEST(DemoCinematic, WalkingIntoTheTriggerPlaysItEscSkipsItAndPlayGoesOn) {
  CinematicDemo demo;
  bool before = false, started = false, hidden = false, hud = true, moved = false, stood = false;
  i32 slots = 0, group = -1;
  Vec3 camera{}, her{};
  u32 endsWhileRunning = 99, endsAfter = 0;
  bool shownAfter = false, hudAfter = false, playing = false, walkedOn = false;
  PassScript script(20000);
  WalkIntoTheCinematic(script, &before)
      .WaitGameMs(300)
      .Do([&] {
        started = gCinematic.camera && gCinematic.started;
        slots = gCinematic.slotCount;
        group = gCinematic.slots[0].group;
        hidden = Hidden(gMainActor);
        hud = gHudVisible != 0;
        camera = gCamera.position;
        her = gMainActor->position;
        endsWhileRunning = EndRuns();
      })
      .WaitGameMs(1000)
      .Do([&] {
        moved = Distance(camera, gCamera.position) > 50.0f;
        stood = Distance(her, gMainActor->position) < 1.0f;  // the game update stands still
      })
      .Tap(kEscKey)
      .Until([] { return gCinematic.active == 0; })
      .WaitGameMs(200)
      .Do([&] {
        endsAfter = EndRuns();
        shownAfter = !Hidden(gMainActor);
        hudAfter = gHudVisible != 0;
        playing = ProgramDriver_Playing();
        her = gMainActor->position;
      })
      .HoldGameMs(kForwardKey, 600)
      .Do([&] { walkedOn = Distance(her, gMainActor->position) > 30.0f; });
  EXPECT_EQ(demo.Run(script), 0);
  EXPECT_TRUE(before) << "standing at the start plays nothing";
  EXPECT_TRUE(started) << "a camera track drives the view";
  EXPECT_EQ(slots, 1);
  EXPECT_GE(group, 0) << "the heroine's figure loaded";
  EXPECT_TRUE(hidden);
  EXPECT_FALSE(hud);
  EXPECT_EQ(endsWhileRunning, 0u);
  EXPECT_TRUE(moved) << "the camera follows its track";
  EXPECT_TRUE(stood);
  EXPECT_EQ(endsAfter, 1u) << "Esc ends it and its end function runs once";
  EXPECT_TRUE(shownAfter);
  EXPECT_TRUE(hudAfter);
  EXPECT_TRUE(playing) << "no menu took the Esc";
  EXPECT_TRUE(walkedOn);
}

TEST(DemoCinematic, LeftAloneItEndsWithItsTracks) {
  CinematicDemo demo;
  f32 lastTime = 0.0f;
  u32 ends = 0;
  PassScript script(20000);
  WalkIntoTheCinematic(script)
      .Until([&] {
        if (gCinematic.active) lastTime = gCinematic.time;
        return gCinematic.active == 0;
      })
      .Do([&] { ends = EndRuns(); })
      .WaitGameMs(300);
  EXPECT_EQ(demo.Run(script), 0);
  EXPECT_EQ(ends, 1u);
  // The figure's track lasts four seconds.
  EXPECT_GE(lastTime, 3.8f);
  EXPECT_LE(lastTime, 4.0f);
}

TEST(DemoCinematic, ASnapshotTakenWhileItRunsRestoresIntoItsEndOnce) {
  CinematicDemo demo;
  GameState* slot = nullptr;
  bool saved = false, restored = false, over = false, shown = false;
  u32 ends = 99, endsLater = 99;
  PassScript script(20000);
  WalkIntoTheCinematic(script)
      .WaitGameMs(500)
      .Do([&] {
        saved = GameState_Save(&slot) == 1;
        ends = EndRuns();
        restored = GameState_Restore(slot) == 1;
        over = gCinematic.active == 0;
        shown = !Hidden(gMainActor);
      })
      .WaitGameMs(500)
      .Do([&] { endsLater = EndRuns(); });
  EXPECT_EQ(demo.Run(script), 0);
  GameState_Free(&slot);
  EXPECT_TRUE(saved);
  EXPECT_EQ(ends, 0u);
  EXPECT_TRUE(restored);
  EXPECT_TRUE(over) << "the restored cinematic ends at once";
  EXPECT_TRUE(shown);
  EXPECT_EQ(endsLater, 1u) << "its end function ran once";
}

}  // namespace
