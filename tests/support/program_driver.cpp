/*
 * Runs the whole program inside the test process by calling WinMain, and steers it from the
 * window's pump hook. Each pump advances the test clock and asks the test's callback, whose false
 * answer posts a quit. A PassScript is such a callback: its builder methods append steps, which
 * run in order as the passes come. Steps run later, inside WinMain, so anything they capture by
 * reference must still exist then.
 */
#include "tests/support/program_driver.h"

#include "actors/mainactor.h"
#include "core/frametime.h"
#include "core/input.h"
#include "core/timer.h"
#include "frontend/frontend.h"
#include "game/game.h"
#include "platform/mouse.h"
#include "platform/window.h"
#include "script/vm.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/vm_asm.h"
#include "tests/support/test_clock.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

constexpr i32 kEnterKey = 28;
PassFn gOnPass;
u32 gPass = 0;
bool gEnded = false;

// The program runs on the test clock, a frame's worth later each pass.
constexpr u32 kPassMs = 16;

void OnPump(PlatWindow* window) {
  // The clock moves before the check for the end, so time goes on while the program shuts down.
  // gEnded keeps a finished callback from being asked again and the quit from being posted twice.
  TestClock_Advance(kPassMs);
  if (gEnded) return;
  if (gOnPass && !gOnPass(gPass++)) {
    gEnded = true;
    PlatWindow_PostQuit(window);
  }
}

}  // namespace

namespace {
std::string gVideoDriver = "offscreen";
}  // namespace

void ProgramDriver_SetVideoDriver(const char* driver) { gVideoDriver = driver ? driver : "offscreen"; }

int ProgramDriver_Run(const std::string& startDir, const std::string& runtimeDir, PassFn onPass,
                      const std::string& commandLine) {
  // The program's state is process-wide and made for one run.
  static bool ran = false;
  if (ran) {
    ADD_FAILURE() << "one program run per test process (run the tests one by one, as ctest does)";
    return -1;
  }
  ran = true;
  char previous[4096];
  if (!getcwd(previous, sizeof previous)) previous[0] = 0;
  if (chdir(startDir.c_str()) != 0) return -1;
  setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
  setenv("SDL_VIDEODRIVER", gVideoDriver.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  gOnPass = std::move(onPass);
  gPass = 0;
  gEnded = false;
  TestClock_Use();
  PlatWindow_SetPumpHook(OnPump);
  const int answer = WinMain(nullptr, nullptr, commandLine.c_str(), 1);
  PlatWindow_SetPumpHook(nullptr);
  gOnPass = nullptr;
  // An empty previous means getcwd failed, and there is no directory to go back to.
  if (previous[0] && chdir(previous) != 0) return -1;
  return answer;
}

void ProgramDriver_Key(i32 keyCode, bool down) { PlatWindow_PushKey(keyCode, down); }

PassScript& PassScript::Until(std::function<bool()> condition) {
  steps_.push_back(std::move(condition));
  return *this;
}

PassScript& PassScript::Do(std::function<void()> action) {
  steps_.push_back([action = std::move(action)] {
    action();
    return true;
  });
  return *this;
}

PassScript& PassScript::Wait(u32 passes) {
  // The count is shared so that copies of the step count down together. Wait(2) answers false,
  // false, true; Wait(0) is done at once.
  auto left = std::make_shared<u32>(passes);
  steps_.push_back([left] { return (*left)-- == 0; });
  return *this;
}

PassScript& PassScript::WaitGameMs(u32 ms) {
  auto since = std::make_shared<i64>(-1);
  // The start is taken when the step is first asked, not when the script is put together; -1 means
  // not yet started. On a clock moving 16 ms a pass, 40 ms sees 0, 16, 32 and 48 and ends on the
  // fourth asking.
  steps_.push_back([since, ms] {
    if (*since < 0) *since = G_FrameTick;
    return u32(G_FrameTick - u32(*since)) >= ms;
  });
  return *this;
}

PassScript& PassScript::WaitRealMs(u32 ms) {
  auto since = std::make_shared<i64>(-1);
  steps_.push_back([since, ms] {
    if (*since < 0) *since = gRealTimeMs;
    return u32(gRealTimeMs - u32(*since)) >= ms;
  });
  return *this;
}

PassScript& PassScript::HoldGameMs(i32 keyCode, u32 ms) {
  Press(keyCode);
  WaitGameMs(ms);
  return Release(keyCode);
}

namespace {
// Kept between calls because the test pointer takes its position and buttons together, so a move
// made during a press keeps the button down.
u32 gButtons = 0;
bool gPointerOn = false;

// The test's pointer stands in for the system's; the program reads how far
// it moved and puts it back after each read.
void MovePointer(f32 dx, f32 dy) {
  i32 x = 0, y = 0;
  PlatCursor_Get(nullptr, &x, &y);
  // Turns a cursor distance into a pointer distance: 100 at sensitivity 2 moves the pointer by 50.
  // A sensitivity of 0 or less counts as 1, which also avoids a division by zero.
  const f32 s = gMouseSensitivity > 0.0f ? gMouseSensitivity : 1.0f;
  PlatCursor_SetTestPointer(true, x + i32(std::lround(dx / s)), y + i32(std::lround(dy / s)), gButtons);
}
}  // namespace

PassScript& PassScript::Point(f32 x, f32 y) {
  // Taken over in the pass before: the program's first read puts the
  // pointer where it keeps it between reads.
  return Do([] {
           if (!gPointerOn) PlatCursor_SetTestPointer(true, 0, 0, 0);
           gPointerOn = true;
         })
      .Wait(1)
      .Do([x, y] {
        // The distance is worked out when the step runs, from wherever the cursor is by then.
        const MouseCursor& c = gMouseCursor;
        MovePointer(x * c.x1 - c.x, y * c.y1 - c.y);
      });
}

PassScript& PassScript::Click() {
  return Do([] {
    gButtons = 1;
    // A move by nothing, made to hand over the new button state. The wait that follows gives the
    // program a pass with the button down before it is let go.
    MovePointer(0, 0);
  })
      .Wait(1)
      .Do([] {
        gButtons = 0;
        MovePointer(0, 0);
      });
}

PassScript& PassScript::Press(i32 keyCode) {
  return Do([keyCode] { ProgramDriver_Key(keyCode, true); });
}

PassScript& PassScript::Release(i32 keyCode) {
  return Do([keyCode] { ProgramDriver_Key(keyCode, false); });
}

PassScript& PassScript::Hold(i32 keyCode, u32 passes) {
  Press(keyCode);
  // With 0 passes the press and the release fall into the same pass.
  Wait(passes);
  return Release(keyCode);
}

bool PassScript::operator()(u32 pass) {
  // Bounds a script whose condition never comes true; the false answer ends the program, and
  // TimedOut tells this apart from a finished script.
  if (pass >= maxPasses_) {
    timedOut_ = true;
    return false;
  }
  // A step that finishes lets the next one start in the same pass.
  while (next_ < steps_.size() && steps_[next_]()) ++next_;
  return next_ < steps_.size();
}

DemoProgram::DemoProgram() {
  Fixture_WriteText(start / "setup.cfg",
                    "set G_Renderer 1\r\nset G_FullScreen 0\r\nset G_ScreenX 320\r\nset G_ScreenY 240\r\n");
  EXPECT_TRUE(DemoData_WriteLevel(start.Path()));
}

bool DemoProgram::WriteScript(const std::string& text) {
  std::string error;
  const std::vector<u8> image = VmAsm_Build(text, &error);
  EXPECT_FALSE(image.empty()) << error;
  return !image.empty() && Fixture_WriteFile(start / "Mirn.pe0", image);
}

// Copies the symbol's bytes, so the result does not depend on the symbol table afterwards; an
// unknown name gives an empty vector.
std::vector<u8> ProgramDriver_ExportRecord(const char* name) {
  const VmSymbol* s = VM_FindFunction(name);
  if (!s) return {};
  const u8* p = reinterpret_cast<const u8*>(s);
  return {p, p + sizeof *s};
}

int DemoProgram::Run(PassScript& script) {
  // The program opens on the title menu: Enter on its first item, "New Game".
  PassScript title;
  title.Until([] { return gMenuOpen != 0; }).Tap(kEnterKey);
  const int answer = ProgramDriver_Run(start.Path(), runtime.Path(), [&](u32 pass) {
    // In the pass where the title script finishes it answers false, and the test's script starts
    // in that same pass. The pass number counts from the program's start, so passes spent on the
    // title count towards the script's limit too.
    if (!title.Finished() && title(pass)) return true;
    return script(pass);
  });
  EXPECT_FALSE(script.TimedOut());
  EXPECT_TRUE(script.Finished());
  return answer;
}


// All three are needed: a level can be loaded and yet frozen, and the heroine has to exist before
// a step may use her.
bool ProgramDriver_Playing() { return gLevelLoaded && !gLevelFrozen && gMainActor; }
