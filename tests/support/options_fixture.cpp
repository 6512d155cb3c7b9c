/*
 * Drives the options pages through real interface frames on top of InterfaceTest. Settings the
 * pages can change are saved in SetUp and put back in TearDown. Mouse actions are built from
 * PointAt and short frames, and Clicked tells whether they made the menu sound.
 */
#include "tests/support/options_fixture.h"

#include "audio/sound.h"
#include "core/config.h"
#include "core/input.h"
#include "render/glide/tmu.h"
#include "render/material.h"
#include "render/render.h"

#include <cstring>

void OptionsTest::SetUp() {
  // The base comes first because it sets gBaseTextureCount, which is saved below.
  InterfaceTest::SetUp();
  savedQuality_ = G_Quality;
  savedRenderer_ = G_Renderer;
  savedBase_ = gBaseTextureCount;
  savedLodBase_ = gTexLodBase;
  savedSensitivity_ = Mouse_Sensitivity;
  savedJoy_ = gJoyId;
  gControlsPageShown = 0;
}

void OptionsTest::TearDown() {
  // The page is left before the settings are restored, so the saved values have the last word.
  OptionsPage_Leave();
  gMouseButtons = {};
  G_Quality = gTextureFilter = savedQuality_;
  G_Renderer = savedRenderer_;
  gBaseTextureCount = savedBase_;
  gTexLodBase = savedLodBase_;
  Mouse_Sensitivity = gMouseSensitivity = savedSensitivity_;
  gJoyId = savedJoy_;
  gJoyState = 0;
  gJoyChanged = 0;
  gControlsPageShown = 0;
  InterfaceTest::TearDown();
}

void OptionsTest::Open() {
  Menu_Open(kMenuPageMain);
  Reopen();
}

void OptionsTest::Reopen() {
  MainMenu_Execute(kMenuCmdOptions, nullptr);
  Frames(1);
  ASSERT_EQ(gOptionsPageLoaded, 1);
  // Uses up a click sound from opening the page, so the test's first Clicked answers for its own
  // actions.
  Clicked();
}

void OptionsTest::PointAt(const MenuHotRect& r, f32 fx, f32 fy) {
  gMouseCursor.x = f32(r.x) + f32(r.w) * fx;
  gMouseCursor.y = f32(r.y) + f32(r.h) * fy;
  gMouseCursor.nx = gMouseCursor.x / gMouseCursor.x1;
  gMouseCursor.ny = gMouseCursor.y / gMouseCursor.y1;
}

void OptionsTest::Down(const MenuHotRect& r, f32 fx, f32 fy) {
  PointAt(r, fx, fy);
  // One frame with the pointer there and no press, then the press itself. Frames clears pressed
  // afterwards but leaves held set.
  Frames(1, 10);
  gMouseButtons.held[0] = 1;
  gMouseButtons.pressed[0] = 1;
  Frames(1, 10);
}

void OptionsTest::Up() {
  gMouseButtons.held[0] = 0;
  Frames(1, 10);
}

void OptionsTest::Click(const MenuHotRect& r, f32 fx, f32 fy) {
  Down(r, fx, fy);
  Up();
}

bool OptionsTest::Clicked() {
  const i32 index = gSoundBankMenu.first + kMenuSoundClick;
  const SoundSample* s = RecordArray_Get<SoundSample>(&gSoundList2D, index);
  if (!s || !s->playing) return false;
  // Stopping the sample is what makes a second call answer false until it plays again.
  SND_Stop(index);
  return true;
}
