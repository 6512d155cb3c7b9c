/*
 * Sets up the global state the interface needs on a 640 by 480 screen, then plays the part of the
 * main loop for it. SetUp writes the data files into the scratch folder before the loaders that
 * read them run, and builds the menu last. A test then sets input through Pointer, Enter, Esc or
 * Press and calls Frames, which steps the clocks, renders and clears the one-frame input. The
 * state is process-wide, so TearDown has to undo what a test leaves behind.
 */
#include "tests/support/interface_fixture.h"

#include "actors/actor.h"
#include "actors/mainactor.h"
#include "core/config.h"
#include "core/frametime.h"
#include "core/input.h"
#include "core/log.h"
#include "core/timer.h"
#include "core/window.h"
#include "frontend/inventory.h"
#include "render/camera.h"
#include "render/font.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/view.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/font_writer.h"
#include "tests/fixtures/interface_art.h"
#include "tests/fixtures/possessions_data.h"
#include "tests/fixtures/sound_writer.h"
#include "tests/support/recording_backend.h"
#include "tests/support/sound_fixture.h"
#include "world/level.h"

#include <cstring>

namespace {

void LoadFonts() {
  Font_FreeAll();
  for (const char* name : {"DATA\\BASEDATA\\BASEFNT1.OFF", "DATA\\BASEDATA\\GotFont.OFF"})
    Font_Load(name, 33, 8, 8, -1.0f, 32.0f, 0.35f);
  gCurrentFontIndex = 0;
}

// Runs in both SetUp and TearDown, because these globals outlive the fixture object.
void ResetInterface() {
  for (i32 i = 0; i < kMenuSlotCount; ++i) Interface_ClearSlot(i);
  gInterfaceState = InterfaceState{};
  // Clearing the struct is not relied on for the strips; their closed state and hide flags are set
  // by name.
  gInterfaceState.itemStripState = gInterfaceState.spellStripState = Strip_Closed;
  gInterfaceState.itemStripHide = gInterfaceState.spellStripHide = 1;
  gMenuOpen = gMenuSaveLoadPage = gMenuOptionsPage = gMenuPausedSound = 0;
  gMenuPage = -1;
  gPopupOpen = 0;
  gPopupText = nullptr;
  gHudVisible = 0;
  gMenuPageScroll = nullptr;
  gScrollArrowsShown = 0;
  gLevelFrozen = 0;
  gWorldVisible = 1;
  gSaveMessageTimer = 0;
  gCursorShape = 0;
  gCursorShapeCount = 4;
  gCursorLocked = 0;
  gQuitRequested = 0;
  Input_Flush();
}

}  // namespace

void InterfaceTest::SetUp() {
  RecBackend_Install();
  SoundTest_Start();
  gScreenWidthF = 640.0f;
  gScreenHeightF = 480.0f;
  gScreenScaleX = gScreenScaleY = 1.0f;
  gScreenCenterX = 320.0f;
  gScreenCenterY = 240.0f;
  View_SetFov(90.0f);
  Poly_SetScreenBounds(640.0f, 480.0f);
  Materials_Init();
  Fixture_ClearGroups();
  ASSERT_TRUE(Fixture_WriteInterfaceGroups(dir.Path()));
  ASSERT_TRUE(Fixture_WriteGameFonts(dir.Path()));
  ASSERT_TRUE(DemoData_WriteSounds(dir.Path()));
  LoadFonts();
  // The lists and their icons are read at start-up, before the first level.
  ASSERT_TRUE(Fixture_WriteItemList(dir.Path()));
  ASSERT_TRUE(Fixture_WriteJournals(dir.Path()));
  Inventory_LoadList();
  Journal_LoadLists();
  // Taken after the fonts and lists have loaded and before any level, so the count covers the
  // start-up materials alone.
  gBaseTextureCount = Materials_Count();
  gMouseCursor = {};
  gMouseCursor.x1 = 640.0f;
  gMouseCursor.y1 = 480.0f;
  // Needs x1 and y1 from the lines above: the middle becomes 320, 240.
  Pointer(0.5f, 0.5f);
  gLevelLoaded = gContinuePlay = gGameEnding = gPlayIntro = 0;
  gLevelEndRequest = gLevelJumpRequest = 0;
  G_Debug_Mode = 0;
  ResetInterface();
  MainMenu_Build();
}

void InterfaceTest::TearDown() {
  Level_Unload();
  ResetInterface();
  Fixture_ClearGroups();
  GameState_Free(&gQuickSaveState);
  SoundTest_Stop();
  Log_Close();
}

void InterfaceTest::StartLevel() {
  ASSERT_TRUE(DemoData_WriteLevel(dir.Path()));
  G_LevelNum = G_LevelPartNum = 1;
  // The level and part numbers are set before the requests are raised, so both are in place when
  // Level_Advance runs.
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  ASSERT_EQ(gLevelLoaded, 1);
  ASSERT_NE(gMainActor, nullptr);
}

void InterfaceTest::Frames(i32 n, u32 ms) {
  for (i32 i = 0; i < n; ++i) {
    gRealTimeMs += ms;
    gRealFrameMs = ms;
    // While the level is frozen the game clock stands still and the real clock goes on: three
    // passes of 50 ms add 150 to gRealTimeMs and nothing to G_FrameTick.
    G_TickPast = gLevelFrozen ? 0 : ms;
    G_FrameTick += G_TickPast;
    Camera_SetupView();
    Interface_Render();
    // Copies the low byte into the second one. A new press, 0x0001, becomes 0x0101 and so reads as
    // held in the next pass, while a released 0 stays 0.
    for (InputAction& a : InputActions) a.state = (a.state & 0xFF) * 0x101;
    // Cleared after rendering, so that one press is seen by one pass.
    gEnterPressed = gEscPressed = 0;
    gKeyDownEvent = 0;
    std::memset(gMouseButtons.pressed, 0, sizeof gMouseButtons.pressed);
  }
}

void InterfaceTest::Pointer(f32 x, f32 y, bool click) {
  gMouseCursor.x = x * gMouseCursor.x1;
  gMouseCursor.y = y * gMouseCursor.y1;
  gMouseCursor.nx = x;
  gMouseCursor.ny = y;
  if (click) gMouseButtons.pressed[0] = 1;
}

void InterfaceTest::Enter() { gEnterPressed = 1; }
void InterfaceTest::Esc() { gEscPressed = 1; }
// Leaves the second byte clear, which marks the press as new; after the next pass the action stays
// held until Release.
void InterfaceTest::Press(u32 action) { InputActions[action].state = 1; }
void InterfaceTest::Release(u32 action) { InputActions[action].state = 0; }

std::string InterfaceTest::EntryName(i32 slot) {
  const MenuSlot* s = MenuSlot_At(slot);
  const AnimEntry* e = s && s->assigned ? Group_Entry(Group_At(s->group), s->anim.entry) : nullptr;
  // The read stops at 16 characters, so a name without a terminator is still taken whole.
  return e ? std::string(e->name, strnlen(e->name, 16)) : std::string();
}
