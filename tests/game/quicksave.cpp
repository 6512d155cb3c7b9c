// The whole program on the demo level part: F2 (quick save) takes the world
// as it is, she runs off, and F4 (quick load) puts her back where she stood.
#include "actors/mainactor.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/support/program_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Default bindings: F2 "Quick save", F4 "Quick load", W "Move Forward".
constexpr i32 kQuickSaveKey = 60, kQuickLoadKey = 62, kForwardKey = 17;

f32 Distance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

TEST(QuickSave, F2ThenF4PutsTheHeroineBackWhereSheWas) {
  DemoProgram demo;
  Vec3 saved{}, away{}, loaded{};
  u32 savedYaw = 0, loadedYaw = 0;
  PassScript script;
  script.Until(ProgramDriver_Playing)
      .WaitGameMs(300)
      // The key is handled after the pass's world step, so the next pass
      // starts from the world as it was saved.
      .Tap(kQuickSaveKey)
      .Do([&] {
        saved = gMainActor->position;
        savedYaw = u32(gMainActor->rotation.yaw) & 0xFFFF;
      })
      .HoldGameMs(kForwardKey, 800)
      .WaitGameMs(200)
      .Do([&] { away = gMainActor->position; })
      .Tap(kQuickLoadKey)
      .Do([&] {
        loaded = gMainActor->position;
        loadedYaw = u32(gMainActor->rotation.yaw) & 0xFFFF;
      });
  EXPECT_EQ(demo.Run(script), 0);

  EXPECT_GT(Distance(saved, away), 150.0f) << "she ran off after the save";
  EXPECT_LT(Distance(saved, loaded), 1.0f) << "the load put her back";
  EXPECT_EQ(loadedYaw, savedYaw);
  const std::vector<u8> file = Fixture_ReadFile(demo.start / "Save/Quick.sav");
  ASSERT_GE(file.size(), 420u) << "F2 wrote the quick save";
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "SAVE");
}

}  // namespace
