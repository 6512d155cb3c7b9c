// Developer keys from synthetic key state: the switch table, the keypad and
// mouse-drag camera, screenshots and frame capture.
#include "game/devkeys.h"

#include "actors/camera.h"
#include "actors/mainactor.h"
#include "core/timer.h"
#include "core/window.h"
#include "frontend/frontend.h"
#include "frontend/spellbook.h"
#include "game/frame.h"
#include "game/game.h"
#include "game/screenshot.h"
#include "render/camera.h"
#include "render/mesh.h"
#include "render/render.h"
#include "render/view.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/actor_fixture.h"
#include "world/landscape.h"
#include "world/level.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Sets the input globals by hand, runs DevKeys_Update and checks the switches, camera moves and
// BMP files that come out. Press stands for one key stroke and one pass; tests of held keys and of
// the mouse fill in the globals themselves and run a pass per expected step. The fixture resets
// this shared input and camera state before each test and puts FakeReadScreen behind R_ReadScreen,
// so the pixels of a written file can be computed from gScreenSeed. Switches the fixture does not
// reset are put back by the tests that flip them.
constexpr u16 kTab = 15, kZ = 44, kX = 45, kC = 46, kM = 50, kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62,
              kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68, kF11 = 87, kF12 = 88;

// One key-down message as the window procedure leaves it, then the pass.
void Press(u16 scan, bool shift = false, bool ctrl = false) {
  // The event flag fires the one-shot switches and is taken by the pass; the keypad camera goes by
  // gKeyHeld instead.
  gKeyDownEvent = 1;
  gKeyHeld = 1;
  gLastScanCode = scan;
  gShiftHeld = shift;
  gCtrlHeld = ctrl;
  DevKeys_Update();
  // Released again, so that a bare DevKeys_Update afterwards is just the next frame. Shift and
  // Ctrl keep their last values.
  gKeyHeld = 0;
}

// A file that cannot be opened gives an empty vector, so a missing file fails the size checks of
// the tests.
std::vector<u8> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A screen of width x height whose pixel i is i + seed (as 5-6-5 bits).
u16 gScreenSeed;
i32 gScreenReads;
i32 FakeReadScreen(i32, i32, i32 width, i32 height, i32 stride, u16* out) {
  ++gScreenReads;
  // The stride is in bytes but out is indexed in 16-bit pixels, hence the half: a stride of 8 puts
  // row 1 at out[4].
  for (i32 y = 0; y < height; ++y)
    for (i32 x = 0; x < width; ++x) out[y * (stride / 2) + x] = u16(gScreenSeed + y * width + x);
  // Nonzero reports a frame that was read; the capture tests count on it for a file to be written.
  return 1;
}

struct DevKeysTest : ::testing::Test {
  void SetUp() override {
    gKeyDownEvent = gKeyHeld = gShiftHeld = gCtrlHeld = 0;
    gLastScanCode = 0;
    gWinMouse = {};
    gCamera = {};
    // While the camera follows, the keypad does not move it, so tests of the free camera must
    // clear this first.
    gCameraFollow = 1;
    gCameraGoal = {};
    gMouseCaptured = 0;
    gLevelLoaded = 0;
    gLevelEndRequest = 0;
    // Twelve pixels are few enough to check one by one, and their BMP has 54 + 36 = 90 bytes.
    gScreenWidth = 4;
    gScreenHeight = 3;
    gScreenWidthF = 4.0f;
    gScreenHeightF = 3.0f;
    gScreenSeed = 0x1234;
    gScreenReads = 0;
    R_ReadScreen = FakeReadScreen;
  }
  void TearDown() override {
    // Shift+F12 is a toggle, so it is pressed only if a test left the capture running. The pass
    // that ends a capture writes no file, which matters here because the test's TempDir is already
    // gone. The sequence is cleared afterwards, since a capture raises it.
    if (gFrameCapture.on) Press(kF12, true);
    gFrameCapture.sequence = 0;
    gSlowMotion = gCaptureMode = 0;
    R_ClearSlots();
  }
};

// Rows that name one flag twice, such as F1, F9 and M, show that Shift makes no difference there;
// F4, X and C pick another flag with Shift.
TEST_F(DevKeysTest, KeyTableTogglesBySwitchAndShift) {
  struct Case {
    u16 scan;
    bool shift;
    i32* flag;
  } cases[] = {
      {kF1, false, &gMouseCaptured},     {kF1, true, &gMouseCaptured},
      {kF3, false, &gCameraFollow},      {kF4, false, &gDevOutlineFaces},
      {kF4, true, &gDevNoVertexColours}, {kF7, true, &gDevLandscape},
      {kF9, false, &gShowTextures},      {kF9, true, &gShowTextures},
      {kX, false, &gShowPortals},        {kX, true, &gReverseDepth},
      {kC, false, &gWireframe},          {kC, true, &gDrawTextured},
      {kM, false, &gSlowMotion},         {kM, true, &gSlowMotion},
  };
  // Each row flips its flag, checks that an extra pass leaves it alone, and flips it back, so rows
  // sharing a flag do not disturb each other.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scan " << c.scan << (c.shift ? " with Shift" : ""));
    const i32 before = *c.flag;
    Press(c.scan, c.shift);
    // The comparison with !before holds only for flags kept at 0 or 1.
    EXPECT_EQ(*c.flag, !before);
    EXPECT_EQ(gKeyDownEvent, 0);
    // Without a new key-down the held key does nothing more.
    gShiftHeld = c.shift;
    DevKeys_Update();
    EXPECT_EQ(*c.flag, !before);
    // The second press also restores switches such as gWireframe that SetUp does not reset, so
    // they do not leak into later tests.
    Press(c.scan, c.shift);
    EXPECT_EQ(*c.flag, before);
  }
  // F1 also moved the mouse device; give it back.
  EXPECT_EQ(gMouseCaptured, 0);
}

TEST_F(DevKeysTest, KeysWithoutAnActionForTheirShiftStateDoNothing) {
  // SetUp resets neither of these two, so the test compares with the values it found.
  const i32 landscape = gDevLandscape;
  const u32 invulnerable = gHeroineInvulnerable;
  // F2 and F7 act only with Shift, F10 only without it.
  Press(kF2);
  Press(kF7);
  Press(kF10, true);
  Press(kZ);  // the zone overlay needs the mouse capture
  EXPECT_EQ(gLevelEndRequest, 0);
  EXPECT_EQ(gDevLandscape, landscape);
  EXPECT_EQ(gHeroineInvulnerable, invulnerable);
  EXPECT_EQ(gShowZones, 0);
  gMouseCaptured = 1;
  Press(kZ);
  EXPECT_EQ(gShowZones, 1);
  Press(kZ);
  EXPECT_EQ(gShowZones, 0);
  Press(kF10);
  EXPECT_EQ(gHeroineInvulnerable, !invulnerable);
  // The second F10 puts the invulnerability back as it was for later tests.
  Press(kF10);
  // Shift+F2 asks for the level end even with no level running.
  Press(kF2, true);
  EXPECT_EQ(gLevelEndRequest, 1);
  // Tab counts with and without Shift. The counter is not reset between tests, so only the
  // difference of 2 is checked.
  const i32 steps = gFootstepDevCount;
  Press(kTab);
  Press(kTab, true);
  EXPECT_EQ(gFootstepDevCount, steps + 2);
}

TEST_F(DevKeysTest, ShiftF3CyclesTheCameraModeThroughZeroOneTwo) {
  // SetUp leaves the mode at 0, so four presses give 1, 2, back to 0, and 1.
  const i32 expected[] = {1, 2, 0, 1};
  for (i32 mode : expected) {
    Press(kF3, true);
    EXPECT_EQ(gCameraGoal.mode, mode);
  }
  // Only F3 without Shift switches the following; the mode key must leave it alone.
  EXPECT_EQ(gCameraFollow, 1);
  gCameraGoal.mode = 7;  // a keypad mode set elsewhere comes back to 0
  // A plain step modulo 3 would turn 7 into 2; the expected 0 shows that modes past the cycle
  // start it over.
  Press(kF3, true);
  EXPECT_EQ(gCameraGoal.mode, 0);
}

TEST_F(DevKeysTest, F8RechargesPrismetsUpdatesSpellsAndHeals) {
  ASSERT_TRUE(RecordArray_Init(&gPrismets, sizeof(PrismetRecord), 4, 4));
  ASSERT_TRUE(RecordArray_Init(&gPlayerSpells, 168, 4, 4));
  for (i32 i = 0; i < 2; ++i) {
    const PrismetRecord p{i, 0.25f, 0, -1};
    RecordArray_Append(&gPrismets, &p);
  }
  // A zeroed record starts with castable at 0, so the 1 expected below must come from the pass.
  const std::vector<u8> spell(168, 0);
  for (i32 i = 0; i < 3; ++i) RecordArray_Append(&gPlayerSpells, spell.data());
  MainActor_GetControl()->life = 12.0f;
  Press(kF8, true);
  for (i32 i = 0; i < 2; ++i) EXPECT_EQ(RecordArray_Get<PrismetRecord>(&gPrismets, i)->charge, gPrismetFullCharge);
  for (i32 i = 0; i < 3; ++i) EXPECT_EQ(RecordArray_Get<KnownSpell>(&gPlayerSpells, i)->castable, 1u) << "recomputed: no slot to fill";
  // Healing sets the life to 100 rather than adding a fixed amount to the 12 left.
  EXPECT_EQ(MainActor_GetControl()->life, 100.0f);
  // The test set up these global arrays itself and so must free them.
  RecordArray_Free(&gPrismets);
  RecordArray_Free(&gPlayerSpells);
}

TEST_F(DevKeysTest, F11RunsTheCallbackOnlyWithoutShiftAndUsesUpTheKey) {
  // Static, because only a lambda without captures converts to the plain function pointer. A
  // static keeps its value if the test is repeated, hence the reset by hand.
  static i32 calls;
  calls = 0;
  u32 (*saved)() = gDevKeyF11;
  gDevKeyF11 = [] { return u32(++calls); };
  gCameraFollow = 0;
  Press(kF11);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(gLastScanCode, 0);
  // With Shift the callback is skipped, yet the scan code is still cleared.
  Press(kF11, true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(gLastScanCode, 0);
  // With no callback set, the key must pass without a call.
  gDevKeyF11 = nullptr;
  Press(kF11);
  gDevKeyF11 = saved;
}

TEST_F(DevKeysTest, HeroineKeysDoNothingWithoutALevel) {
  TestActors_Reset();
  gMainActor = nullptr;
  gDevKeyF11 = DevKeys_HurtMainActor;
  Press(kZ, true);
  Press(kF11);
  // Shift+Z with a level running would have set mode 1.
  EXPECT_EQ(gCameraGoal.mode, 0);
  // A heroine left from an unloaded level is not touched either.
  ActorRecord* her = TestActors_AddHeroine({1, 2, 3}, {-10, -10, 0, 10, 10, 100});
  // Anything the two keys sent her would reach the recorder, which gives the empty log below its
  // meaning. gLevelLoaded is still 0 from SetUp.
  Actor_SetHandler(her, HandlerIndex_Script);
  Press(kZ, true);
  Press(kF11);
  EXPECT_TRUE(TestActors_Recorder().log.empty());
  EXPECT_EQ(her->position.x, 1.0f);
  TestActors_Reset();
}

TEST_F(DevKeysTest, ShiftZDropsTheHeroineInFrontOfTheCameraAndJumps) {
  TestActors_Reset();
  ActorRecord* her = TestActors_AddHeroine({0, 0, 0}, {-10, -10, 0, 10, 10, 100});
  Actor_SetHandler(her, HandlerIndex_Script);  // record what she is sent
  // Motion and a pending cast are set up so that the drop has something to clear.
  her->velocity = {5, 6, 7};
  MainActor_GetControl()->castPending = 1;
  gLevelLoaded = 1;
  gCamera.position = {100, 200, 50};
  gCamera.rotation = {16384, 0, 0};  // a quarter turn: looking along -y
  Press(kZ, true);
  // She lands 300 units along the view direction: y goes from 200 to 200 - 300 = -100, while x and
  // z are the camera's own.
  EXPECT_NEAR(her->position.x, 100.0f, 1e-3);
  EXPECT_NEAR(her->position.y, -100.0f, 1e-3);
  EXPECT_NEAR(her->position.z, 50.0f, 1e-3);
  EXPECT_EQ(her->velocity.x, 0.0f);
  EXPECT_EQ(her->velocity.z, 0.0f);
  EXPECT_EQ(MainActor_GetControl()->castPending, 0u);
  EXPECT_EQ(MainActor_GetControl()->aimHeight, 120.0f);
  EXPECT_EQ(gCameraGoal.mode, 1);
  EXPECT_EQ(gCameraGoal.smoothing, 0.2f);
  const std::vector<RecordedMessage> jumps = TestActors_Sent(ActorMsg_Jump);
  // Exactly one jump, addressed to her, with both arguments zero.
  ASSERT_EQ(jumps.size(), 1u);
  EXPECT_EQ(jumps[0].record, her);
  EXPECT_EQ(jumps[0].a, 0u);
  EXPECT_EQ(jumps[0].b, 0u);
  TestActors_Reset();
}

TEST_F(DevKeysTest, KeypadMovesAndTurnsTheFreeCameraByShiftAndCtrl) {
  // The base steps are 10 units and 100 yaw units. Shift and Ctrl together do not cancel out to 1:
  // the move of 10 becomes 0.1. For turns any Ctrl gives 0, not 10.
  struct Case {
    u16 scan;
    bool shift, ctrl;
    i32 yaw;
    Vec3 move;
    i32 turn;
  } cases[] = {
      {72, false, false, 0, {10, 0, 0}, 0},        // forward
      {72, false, false, 16384, {0, -10, 0}, 0},   // forward along the yaw
      {80, true, false, 0, {-100, 0, 0}, 0},       // back, Shift x10
      {75, false, true, 0, {0, 1, 0}, 0},          // left, Ctrl x0.1
      {77, false, false, 0, {0, -10, 0}, 0},       // right
      {71, false, false, 0, {0, 0, 10}, 0},        // up
      {73, true, true, 0, {0, 0, -0.1f}, 0},       // down, both: a hundredth
      {81, false, false, 0, {0, 0, 0}, 100},       // turn
      {79, true, false, 0, {0, 0, 0}, -1000},      // turn back, Shift
      {81, false, true, 0, {0, 0, 0}, 0},          // Ctrl: the step truncates to 0
      {79, true, true, 0, {0, 0, 0}, 0},
  };
  gCameraFollow = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scan " << c.scan << " shift " << c.shift << " ctrl " << c.ctrl);
    gCamera.position = {1000, 2000, 300};
    gCamera.rotation = {c.yaw, 0, 0};
    // No key-down event is set here: the keypad acts on the held state alone.
    gKeyHeld = 1;
    gLastScanCode = c.scan;
    gShiftHeld = c.shift;
    gCtrlHeld = c.ctrl;
    DevKeys_Update();
    EXPECT_NEAR(gCamera.position.x, 1000 + c.move.x, 1e-3);
    EXPECT_NEAR(gCamera.position.y, 2000 + c.move.y, 1e-3);
    EXPECT_NEAR(gCamera.position.z, 300 + c.move.z, 1e-3);
    EXPECT_EQ(gCamera.rotation.yaw, c.yaw + c.turn);
    // A fixed step each pass while held.
    DevKeys_Update();
    EXPECT_EQ(gCamera.rotation.yaw, c.yaw + 2 * c.turn);
  }
  // Released, or with the camera following, nothing moves.
  gCamera = {};
  gLastScanCode = 72;
  gKeyHeld = 0;
  DevKeys_Update();
  gKeyHeld = 1;
  gCameraFollow = 1;
  DevKeys_Update();
  EXPECT_EQ(gCamera.position.x, 0.0f);
}

TEST_F(DevKeysTest, MouseDragSlidesTurnsAndLiftsTheCamera) {
  // The pointer moved by (-3, +2). Left slides by -10 per pixel: x = 30, y = -20. Right turns the
  // yaw by 40 per pixel, -3 x 40 = -120, and the pitch by -10, giving -20. Both buttons use only
  // the vertical part, z = -20.
  struct Case {
    bool left, right;
    Vec3 move;
    i32 yaw, pitch;
  } cases[] = {
      {true, false, {30, -20, 0}, 0, 0},
      {false, true, {0, 0, 0}, -120, -20},
      {true, true, {0, 0, -20}, 0, 0},
      {false, false, {0, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "left " << c.left << " right " << c.right);
    gCamera = {};
    // The pointer went from (100, 50) to (97, 52).
    gWinMouse = {97, 52, 100, 50, c.left, c.right, 1};
    DevKeys_Update();
    // The pass takes the flag, so one mouse move is not applied again in the next pass.
    EXPECT_EQ(gWinMouse.moved, 0);
    EXPECT_EQ(gCamera.position.x, c.move.x);
    EXPECT_EQ(gCamera.position.y, c.move.y);
    EXPECT_EQ(gCamera.position.z, c.move.z);
    EXPECT_EQ(gCamera.rotation.yaw, c.yaw);
    EXPECT_EQ(gCamera.rotation.pitch, c.pitch);
  }
  EXPECT_EQ(gWinMouse.prevX, 97);  // no button: the drag starts from here
  EXPECT_EQ(gWinMouse.prevY, 52);
}

TEST_F(DevKeysTest, F12WritesTheFrameAsMirn000) {
  TempDir dir;
  // The number in the file name comes from this counter, which SetUp does not reset.
  gScreenshotCounter = 0;
  Press(kF12);
  EXPECT_EQ(gLastScanCode, 0);
  const std::vector<u8> bmp = ReadFile(dir / "Mirn_000.BMP");
  ASSERT_EQ(bmp.size(), 54u + 3 * 12);  // rows of 4 x 3 bytes, already a multiple of 4
  // Bottom-up rows: the first stored row is the screen's last (pixels 8..11).
  for (i32 y = 0; y < 3; ++y)
    for (i32 x = 0; x < 4; ++x) {
      // For y = 0 and x = 0 the pixel is 0x1234 + 8 = 0x123C. BMP stores blue, green, red: 28 x 8
      // + 7 = 231, 17 x 4 + 3 = 71 and 2 x 8 + 7 = 23. The added 7 and 3 fill the low bits, so a
      // full channel becomes 255.
      const u16 p = u16(0x1234 + (2 - y) * 4 + x);
      const u8* px = &bmp[54 + y * 12 + x * 3];
      EXPECT_EQ(px[0], (p & 0x1F) * 8 + 7);
      EXPECT_EQ(px[1], ((p >> 5) & 0x3F) * 4 + 3);
      EXPECT_EQ(px[2], (p >> 11) * 8 + 7);
    }
  Press(kF12);
  EXPECT_TRUE(std::filesystem::exists(dir / "Mirn_001.BMP"));
  EXPECT_FALSE(gFrameCapture.on);
}

// The road from the window's key messages: F12 takes a screenshot, a held
// keypad 8 moves the free camera each pass until its key-up.
TEST_F(DevKeysTest, KeyMessagesOfTheWindowDriveTheKeys) {
  TempDir dir;
  gScreenshotCounter = 0;
  constexpr u64 kVkF12 = PLAT_VK_F1 + 11, kVkNumpad8 = 0x68;
  // In a key message's lParam, bit 30 says the key was down before and bit 31 that it is being
  // released. The scan code sits from bit 16 up, and the low bits hold the repeat count.
  constexpr i64 kKeyUpBits = i64(1) << 30 | i64(1) << 31;
  Game_WndProc(nullptr, PLAT_WM_KEYDOWN, kVkF12, i64(kF12) << 16 | 1);
  DevKeys_Update();
  Game_WndProc(nullptr, PLAT_WM_KEYUP, kVkF12, i64(kF12) << 16 | 1 | kKeyUpBits);
  DevKeys_Update();
  EXPECT_TRUE(std::filesystem::exists(dir / "Mirn_000.BMP"));
  // A second file would mean that the key-up, or the pass after it, took another screenshot.
  EXPECT_FALSE(std::filesystem::exists(dir / "Mirn_001.BMP"));
  Press(kF3);  // the camera stops following
  Game_WndProc(nullptr, PLAT_WM_KEYDOWN, kVkNumpad8, i64(72) << 16 | 1);
  DevKeys_Update();
  DevKeys_Update();
  // Two passes with the key held, 10 units each.
  EXPECT_NEAR(gCamera.position.x, 20.0f, 1e-3);
  Game_WndProc(nullptr, PLAT_WM_KEYUP, kVkNumpad8, i64(72) << 16 | 1 | kKeyUpBits);
  DevKeys_Update();
  EXPECT_NEAR(gCamera.position.x, 20.0f, 1e-3);
}

TEST_F(DevKeysTest, CaptureStopsAtATakenFirstNameAndTheNextUsesSequenceOne) {
  TempDir dir;
  std::ofstream(dir / "M_00_000.BMP") << "taken";
  // The starting press already tries to write frame 000. That name is taken, so the capture stops
  // at once and moves on to sequence 1.
  Press(kF12, true);
  EXPECT_EQ(gFrameCapture.on, 0);
  EXPECT_EQ(gCaptureMode, 0);
  EXPECT_EQ(gFrameCapture.sequence, 1);
  EXPECT_EQ(ReadFile(dir / "M_00_000.BMP").size(), 5u);  // never written over
  EXPECT_FALSE(std::filesystem::exists(dir / "M_00_001.BMP"));

  Press(kF12, true);
  EXPECT_EQ(gCaptureMode, 1);
  // Changed after frame 000 is written, so that the later frames have other pixels.
  gScreenSeed = 0x0F0F;
  DevKeys_Update();
  DevKeys_Update();
  Press(kF12, true);  // the pass that ends the capture writes nothing
  EXPECT_EQ(gCaptureMode, 0);
  EXPECT_EQ(gFrameCapture.sequence, 2);
  EXPECT_TRUE(gFrameCapture.buffer.empty());
  // The starting press wrote 000 and the two passes wrote 001 and 002.
  for (const char* name : {"M_01_000.BMP", "M_01_001.BMP", "M_01_002.BMP"})
    EXPECT_EQ(ReadFile(dir / name).size(), 54u + 3 * 12) << name;
  EXPECT_FALSE(std::filesystem::exists(dir / "M_01_003.BMP"));
  const std::vector<u8> first = ReadFile(dir / "M_01_000.BMP"), second = ReadFile(dir / "M_01_001.BMP");
  EXPECT_NE(first, second);  // each file holds its own frame
}

TEST_F(DevKeysTest, CaptureWaitsOutAFrameThatCannotBeRead) {
  TempDir dir;
  R_ReadScreen = R_Null;
  Press(kF12, true);
  DevKeys_Update();
  // A failed read neither ends the capture nor uses up a number, so the first frame that can be
  // read still becomes 000.
  EXPECT_EQ(gFrameCapture.on, 1);
  EXPECT_EQ(gFrameCapture.frame, 0);
  R_ReadScreen = FakeReadScreen;
  DevKeys_Update();
  EXPECT_TRUE(std::filesystem::exists(dir / "M_00_000.BMP"));
  EXPECT_EQ(gFrameCapture.frame, 1);
}

}  // namespace
