// The demo as a player starts it under a real X server (Xvfb): the heroine
// stands at the level's start location, and the mouse turns the camera from
// the first frame of play, with no focus change needed first.
#include "actors/camera.h"
#include "actors/mainactor.h"
#include "frontend/frontend.h"
#include "render/camera.h"
#include "render/glide/tmu.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/level_writer.h"
#include "tests/support/program_driver.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An X server of the test's own on a free display; stopped with the test.
struct XServer {
  pid_t pid = -1;
  std::string display;
  XServer() {
    for (int n = 71; n < 99 && pid < 0; ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      struct stat st;
      if (stat(socket.c_str(), &st) == 0) continue;
      const std::string name = ":" + std::to_string(n);
      pid = fork();
      if (pid == 0) {
        execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", (char*)nullptr);
        _exit(127);
      }
      // A busy machine can take seconds to start it.
      for (int i = 0; i < 400 && stat(socket.c_str(), &st) != 0; ++i) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
          pid = -1;
          break;
        }
        usleep(50000);
      }
      if (pid > 0 && stat(socket.c_str(), &st) == 0) display = name;
    }
  }
  ~XServer() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

TEST(DemoUnderX, SheStartsAtTheStartLocationAndTheMouseTurnsTheCameraAtOnce) {
  if (!Have("Xvfb") || !Have("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  XServer x;
  ASSERT_FALSE(x.display.empty()) << "no X server started";
  setenv("DISPLAY", x.display.c_str(), 1);
  ProgramDriver_SetVideoDriver("x11");
  DemoProgram demo;
  // A quality beyond the Glide shifts reaches the texture manager as it is.
  ASSERT_TRUE(Fixture_WriteText(demo.start / "setup.cfg",
                                "set G_Renderer 1\r\nset G_FullScreen 0\r\nset G_ScreenX 320\r\n"
                                "set G_ScreenY 240\r\nset G_Quality 5\r\n"));
  Vec3 start{};
  i32 yaw = 0, orbitBefore = 0, orbitAfter = 0;
  u32 waited = 0;
  std::chrono::steady_clock::time_point moved;
  PassScript script(6000);
  // The program opens on the title menu: Enter on "New Game", as a player does.
  constexpr i32 kEnterKey = 28;
  script.Until([] { return gMenuOpen != 0; })
      .Tap(kEnterKey)
      .Until(ProgramDriver_Playing)
      .Do([&] {
        start = gMainActor->position;
        yaw = gMainActor->rotation.yaw;
        orbitBefore = gCameraOrbitYaw;
        std::system("xdotool mousemove_relative -- 60 0");
        moved = std::chrono::steady_clock::now();
      })
      .Until([&] {
        // The X server delivers the motion in its own time: waited for on
        // the wall clock, not in passes.
        orbitAfter = gCameraOrbitYaw;
        ++waited;
        return orbitAfter != orbitBefore || std::chrono::steady_clock::now() - moved > std::chrono::seconds(10);
      });
  // Held in a window, the pointer is not confined to it: the window's close
  // button stays within reach, and closing the window ends the program.
  bool confined = true, closed = false;
  script.Do([&] {
    confined = SDL_GetRelativeMouseMode() || SDL_GetGrabbedWindow() != nullptr;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = SDL_GetWindowID(SDL_GetKeyboardFocus());
    SDL_PushEvent(&e);
    closed = true;
  });
  script.Wait(100000);  // ended by the close, not by the script
  EXPECT_EQ(ProgramDriver_Run(demo.start.Path(), demo.runtime.Path(), std::ref(script)), 0);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(script.TimedOut());
  EXPECT_FALSE(confined);
  const Vec3 want = DemoData_Start();
  // Her first frames of play settle her by a unit or so (the program's clock
  // is the driver's, a frame's worth a pass, however busy the machine is).
  EXPECT_NEAR(start.x, want.x, 10.0f) << "where her spawn put her (settling since)";
  EXPECT_NEAR(start.y, want.y, 10.0f);
  EXPECT_EQ(yaw, 16384) << "the start location's rotation";
  EXPECT_NE(orbitAfter, orbitBefore) << "the mouse turned the camera within " << waited << " passes";
  EXPECT_EQ(gTexLodBase, 5);
}
