// The whole program on the demo's logo video: it plays after start-up,
// before the main menu, and a key skips it.
#include "frontend/frontend.h"
#include "platform/clock.h"
#include "render/videoframe.h"
#include "tests/fixtures/video_writer.h"
#include "tests/support/program_driver.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(LogoVideo, PlaysBeforeTheMenuAndAKeySkipsIt) {
  DemoProgram demo;
  ASSERT_TRUE(Fixture_WriteVideoClip(demo.start / "DATA/VIDEO/LOGO0.BIK", DemoData_LogoClip()));
  bool playing = false;
  u32 pressed = 0, ended = 0;  // the program's clock
  PassScript script;
  // Presented through the OpenGL back end's tiles while it plays.
  script.Until([] { return gVideoTiles != nullptr; })
      .Do([&] {
        playing = !gMenuOpen;
        pressed = Plat_TimeMs();
      })
      .Tap(0x39)
      .Until([&] {
        ended = Plat_TimeMs();
        return gVideoTiles == nullptr;
      })
      .Until([] { return gMenuOpen != 0; });
  // Driven from the first pass (DemoProgram::Run starts its script on the
  // title menu, after the logo).
  EXPECT_EQ(ProgramDriver_Run(demo.start.Path(), demo.runtime.Path(), std::ref(script)), 0);
  EXPECT_FALSE(script.TimedOut());
  EXPECT_TRUE(playing);
  // The clip lasts two seconds; the key ended it well before.
  EXPECT_LT(ended - pressed, 1500u);
}

}  // namespace
