// The whole program on the demo level part, steered by synthetic key
// presses delivered through the window's event queue: she runs where the
// camera looks, the turn keys swing the camera and her with it, the camera
// follows her, and she jumps and lands. One run of the program per process,
// so the whole walk is one test.
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "core/input.h"
#include "render/camera.h"
#include "tests/support/program_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Default bindings: W "Move Forward", the right arrow "Turn Right", Space
// "Jump".
constexpr i32 kForwardKey = 17, kTurnRightKey = 205, kJumpKey = 57;

f32 Flat(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }
f32 Heading(const Vec3& from, const Vec3& to) { return std::atan2(to.y - from.y, to.x - from.x); }
// The direction the camera orbit looks along the ground (its yaw is the
// negated sense of actor yaw).
f32 CameraHeading() { return -f32(gCameraOrbitYaw & 0xFFFF) * 6.2831853f / 65536.0f; }
f32 AngleBetween(f32 a, f32 b) { return std::fabs(std::remainder(a - b, 6.2831853f)); }

TEST(Steering, SheRunsTurnsAndJumpsUnderTheKeys) {
  DemoProgram demo;
  Vec3 start{}, afterRun{}, afterTurn{};
  f32 lookBefore = 0.0f, lookAfter = 0.0f;
  f32 cameraGap = 0.0f;
  f32 ground = 0.0f, top = 0.0f, landed = 0.0f;
  u32 since = 0;
  PassScript script(100000);
  script.Until(ProgramDriver_Playing)
      .WaitGameMs(300)
      .Do([&] {
        start = gMainActor->position;
        lookBefore = CameraHeading();
      })
      .HoldGameMs(kForwardKey, 800)
      .WaitGameMs(200)
      .Do([&] {
        afterRun = gMainActor->position;
        cameraGap = Flat(gCamera.position, afterRun);
      })
      .HoldGameMs(kTurnRightKey, 400)
      .Do([&] { lookAfter = CameraHeading(); })
      .HoldGameMs(kForwardKey, 600)
      .WaitGameMs(200)
      .Do([&] {
        afterTurn = gMainActor->position;
        ground = top = gMainActor->position.z;
      })
      .Tap(kJumpKey)
      .Do([&] { since = G_FrameTick; })
      .Until([&] {
        top = std::max(top, gMainActor->position.z);
        return G_FrameTick - since >= 1500;
      })
      .Do([&] { landed = gMainActor->position.z; });
  EXPECT_EQ(demo.Run(script), 0);

  EXPECT_GT(Flat(start, afterRun), 150.0f) << "she runs while the key is held";
  EXPECT_LT(AngleBetween(Heading(start, afterRun), lookBefore), 0.1f) << "along the camera's view";
  EXPECT_LT(cameraGap, 400.0f) << "the camera follows her";
  EXPECT_GT(AngleBetween(lookAfter, lookBefore), 0.3f) << "the turn key swings the camera";
  EXPECT_GT(Flat(afterRun, afterTurn), 100.0f);
  EXPECT_LT(AngleBetween(Heading(afterRun, afterTurn), lookAfter), 0.15f) << "and she runs the new way";
  EXPECT_GT(top - ground, 40.0f) << "the jump key lifts her";
  EXPECT_NEAR(landed, ground, 1.0f) << "and she lands again";
}

}  // namespace
