// The whole program with a "Quick.sav" of the file format already in the
// save folder: start-up reads it into the quick slot (which the new game then
// empties). A save written from the format alone may hold no actors at all:
// put into the quick slot while the part runs, F4 loads it, the part goes on
// without a heroine and the program runs until it is closed.
#include "actors/actor.h"
#include "frontend/frontend.h"
#include "frontend/savefile.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/save_writer.h"
#include "tests/support/program_driver.h"

#include <gtest/gtest.h>

namespace {

constexpr i32 kQuickLoadKey = 62, kForwardKey = 17, kJumpKey = 57;

TEST(QuickLoad, AQuickSaveWithoutActorsLoadsAndTheGameGoesOn) {
  DemoProgram demo;
  SaveFixture save;
  save.playTimeSeconds = 3600;
  save.blocks[12].bytes.assign(364, 0);  // a camera block of zeros
  ASSERT_TRUE(Fixture_WriteFile(demo.start / "Save/Quick.sav", Fixture_SaveFile(save)));
  bool read = false;
  i32 actors = -1;
  u32 playMs = 0;
  PassScript script;
  script.Do([&] { read = GameState_IsValid(gQuickSaveState) && gQuickSaveState->playTimeSeconds == 3600; })
      .Until(ProgramDriver_Playing)
      .WaitGameMs(200)
      .Do([&] { SaveFile_Read("Save\\Quick.sav", &gQuickSaveState); })
      .Tap(kQuickLoadKey)
      .WaitGameMs(100)
      .Do([&] {
        actors = gActorList.count;
        playMs = gPlayTimeMs;
      })
      .HoldGameMs(kForwardKey, 300)
      .Tap(kJumpKey)
      .WaitGameMs(500);
  EXPECT_EQ(demo.Run(script), 0);
  EXPECT_TRUE(read) << "start-up read the quick save";
  EXPECT_GE(playMs, 3600000u) << "the load took the file's play time";
  EXPECT_EQ(actors, 0) << "the load replaced the actors by the file's none";
}

}  // namespace
