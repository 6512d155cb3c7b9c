// Runs the whole program (WinMain) inside the test process, pass by pass
// under the test's control: the test acts at the start of every main-loop
// pass, before the pass reads the window's events, so it can press and
// release keys as the system delivers them, look at the running game and
// end the run.
//
//   PassScript script;
//   script.Until([] { return gLevelLoaded && gMainActor; })
//       .Do([&] { start = gMainActor->position; })
//       .HoldGameMs(17, 1000)   // W, bound to "Move Forward" by default
//       .Do([&] { ... checks ... });
//   EXPECT_EQ(ProgramDriver_Run(dir.Path(), runtime.Path(), script), 0);
#pragma once
#include "core/types.h"
#include "tests/fixtures/temp_dir.h"

#include <functional>
#include <string>
#include <vector>

// Answers false to end the program (it then shuts down as after a quit).
using PassFn = std::function<bool(u32 pass)>;

// Runs WinMain with startDir as the current directory and runtimeDir as the
// lock directory, on the offscreen video driver; WinMain's answer. The
// program runs on the test clock (tests/support/test_clock.h), started
// afresh and moved on 16 ms each pass and by every sleep, so that what a
// run does hangs neither on the machine's load nor on its uptime. The
// previous directory comes back afterwards. One run per test process: the
// program's state is process-wide.
// commandLine is what a player would type after the program's name.
int ProgramDriver_Run(const std::string& startDir, const std::string& runtimeDir, PassFn onPass,
                      const std::string& commandLine = "");
// The SDL video driver of the next run ("offscreen" unless set: "x11" under a
// test's own X server).
void ProgramDriver_SetVideoDriver(const char* driver);
// Queues a key (a binding's code: set-1 scan code + 0x80 when extended) for
// the pump of this pass.
void ProgramDriver_Key(i32 keyCode, bool down);

// Steps run one after another, each from the pass in which the one before it
// finished. The run ends after the last step, or after maxPasses passes, when
// TimedOut() is set.
class PassScript {
 public:
  explicit PassScript(u32 maxPasses = 3000) : maxPasses_(maxPasses) {}
  // Waits until the condition holds (checked every pass).
  PassScript& Until(std::function<bool()> condition);
  // Runs once.
  PassScript& Do(std::function<void()> action);
  // Lets passes go by.
  PassScript& Wait(u32 passes);
  PassScript& Press(i32 keyCode);
  PassScript& Release(i32 keyCode);
  // Down for the given passes, then up.
  PassScript& Hold(i32 keyCode, u32 passes);
  // Down for one pass, then up.
  PassScript& Tap(i32 keyCode) { return Hold(keyCode, 1); }
  // Game time (G_FrameTick, which stands still while the world is frozen)
  // instead of passes, so that what happens does not hang on the speed of
  // the frames.
  PassScript& WaitGameMs(u32 ms);
  // Real time (the clock of menus and interface animations, which runs on
  // while the world is frozen).
  PassScript& WaitRealMs(u32 ms);
  PassScript& HoldGameMs(i32 keyCode, u32 ms);
  // The pointer moved to a place in fractions of the screen, as a player
  // moves the mouse (the program reads it in the pass that follows).
  PassScript& Point(f32 x, f32 y);
  // The left mouse button down for a pass, then up.
  PassScript& Click();

  bool operator()(u32 pass);
  bool TimedOut() const { return timedOut_; }
  bool Finished() const { return next_ >= steps_.size(); }

 private:
  // A step answers true when it is done.
  std::vector<std::function<bool()>> steps_;
  size_t next_ = 0;
  u32 maxPasses_;
  bool timedOut_ = false;
};

// The demo data's level part in a start folder of its own, windowed at
// 320 x 240 on the first renderer. Run chooses "New Game" on the title menu,
// then drives the program with the script and expects every step to have run
// in time.
struct DemoProgram {
  DemoProgram();
  // Assembles the text as the start folder's script image "Mirn.pe0";
  // false (with a test failure naming the error) when it does not assemble.
  bool WriteScript(const std::string& text);
  int Run(PassScript& script);
  TempDir start{false}, runtime{false};
};
// The level part runs, unfrozen, with the heroine in it.
bool ProgramDriver_Playing();
// The bytes of the running image's export record of a script function;
// empty when there is none.
std::vector<u8> ProgramDriver_ExportRecord(const char* name);
