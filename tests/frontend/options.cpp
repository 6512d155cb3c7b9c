// The options page opened from the title menu's "Options": the settings it
// reads when it opens, the held arrows' repeat every 70 ms, the sliders,
// what Apply, Default, Cancel and Escape leave live, the texture quality on
// the board and the other back ends, and Enter switching to the controls
// page and back.
#include "tests/support/options_fixture.h"

#include "audio/sound.h"
#include "core/config.h"
#include "core/input.h"
#include "core/timer.h"
#include "frontend/options.h"
#include "render/glide/tmu.h"
#include "render/material.h"
#include "tests/support/recording_backend.h"

#include <vector>

namespace {

struct Options : OptionsTest {
  static const MenuHotRect& R(i32 id) { return gOptionsHotRects[id]; }
  // A channel's volume as the volume curve gives it back.
  static u32 Curve(u32 volume) { return Sound_AttenuationToVolume(Sound_VolumeToAttenuation(volume)); }
  // Compares the first corner's colour alone, so a shaded polygon is found by the colour it starts
  // with.
  static bool Drawn(u32 colour) {
    for (const auto& p : RecBackend_Get().polys)
      if (!p.empty() && p[0].colour == colour) return true;
    return false;
  }
};

TEST_F(Options, OpeningReadsTheSettingsAndTheirValuesShow) {
  Mouse_Sensitivity = 1.7f;
  // Quality runs the other way in the settings: G_Quality 0, 1 and 2 show as 100, 50 and 0.
  G_Quality = 1;
  gEffectsLevel = 64.0f;
  VOLUME_MUS = 30;
  Open();
  EXPECT_EQ(gOptions.mouseSensitivity, 50);
  EXPECT_EQ(gOptions.textureQuality, 50);
  EXPECT_EQ(gOptions.soundVolume, 64);
  // The sound volume comes from the live effects level, and opening brings the setting into line
  // with it; the music volume is read from VOLUME_MUS.
  EXPECT_EQ(VOLUME_SFX, 64);
  EXPECT_EQ(gOptions.musicVolume, 30);
  EXPECT_EQ(gOptions.dynamicLighting, 1);
  RecBackend_Clear();
  Frames(1);
  EXPECT_TRUE(Drawn(0xFFAFAF00u)) << "\"Medium\" in its yellow";
  EXPECT_TRUE(Drawn(0xFFBF0000u)) << "\"Off\" for reverse stereo and invert mouse";
  EXPECT_TRUE(Drawn(0xFF00BF00u)) << "\"On\" for dynamic lighting";
}

TEST_F(Options, AHeldArrowStepsEvery70MsAndClicksOnlyAtThePress) {
  gEffectsLevel = 90.0f;
  Open();
  ASSERT_EQ(gOptions.soundVolume, 90);
  Down(R(kOptSoundUp));
  EXPECT_EQ(gOptions.soundVolume, 92);
  EXPECT_TRUE(Clicked());
  EXPECT_EQ(VOLUME_SFX, 92);
  EXPECT_EQ(gEffectsLevel, 92.0f);
  EXPECT_EQ(gEffectsTarget, 92.0f);
  // The press itself made a step, and the repeat counts from there: 60 ms falls short of 70, and
  // the next 10 ms bring the second step.
  Frames(6, 10);
  EXPECT_EQ(gOptions.soundVolume, 92) << "60 ms held";
  Frames(1, 10);
  EXPECT_EQ(gOptions.soundVolume, 94) << "70 ms held";
  EXPECT_FALSE(Clicked());
  Frames(7, 10);
  EXPECT_EQ(gOptions.soundVolume, 96);
  // 700 ms hold ten repeats, which would take 96 to 116 without the limit.
  Frames(70, 10);
  EXPECT_EQ(gOptions.soundVolume, 100) << "it stops at 100";
  EXPECT_FALSE(Clicked());
  Up();
  Down(R(kOptSoundUp));
  EXPECT_EQ(gOptions.soundVolume, 100);
  EXPECT_TRUE(Clicked()) << "a press clicks even when there is nothing left to step";
  Up();
}

TEST_F(Options, SlidersTakeTheValueAtTheClickOnly) {
  VOLUME_MUS = 80;
  Mouse_Sensitivity = 1.7f;
  Open();
  // Just right of the "-" arrow, whose rectangle ends where the slider's begins.
  Down(R(kOptSoundSlider), 0.002f);
  EXPECT_EQ(gOptions.soundVolume, 0) << "the left end";
  EXPECT_EQ(VOLUME_SFX, 0);
  EXPECT_TRUE(Clicked());
  PointAt(R(kOptSoundSlider), 0.5f);
  Frames(3, 10);
  EXPECT_EQ(gOptions.soundVolume, 0) << "moving with the button held does not drag it";
  Up();
  RecBackend_Clear();
  Frames(1);
  // The bars rise 18 units from their base lines (99, 140 and 304) from red
  // at their left ends.
  std::vector<f32> bars;
  for (const auto& p : RecBackend_Get().polys)
    if (p.size() == 4 && p[0].colour == 0xFFFF0000u) bars.push_back(p[0].y);
  // 122 is 140 - 18 and 286 is 304 - 18; the sound bar would start at 81, which is 99 - 18, but at
  // value 0 no bar is drawn.
  EXPECT_EQ(bars, (std::vector<f32>{122, 286})) << "none for the sound volume at 0";
  Click(R(kOptSensitivitySlider), 0.25f);
  EXPECT_EQ(gOptions.mouseSensitivity, 25);
  // The slider's value maps to 0.2 plus 0.03 a unit: 25 gives 0.2 + 0.75 = 0.95, and 50 gives 1.7.
  EXPECT_FLOAT_EQ(Mouse_Sensitivity, 0.95f);
  EXPECT_FLOAT_EQ(gMouseSensitivity, 0.95f);
  Click(R(kOptMusicSlider), 0.5f);
  EXPECT_EQ(gOptions.musicVolume, 50);
  EXPECT_EQ(gMusicLevel, 50.0f);
}

TEST_F(Options, ApplyCancelAndEscapeLeaveTheVolumesAsTheyShould) {
  gEffectsLevel = 90.0f;
  VOLUME_MUS = 80;
  gMusicLevel = 80.0f;
  Open();
  ASSERT_GE(gMenuMusicChannel, 0) << "the title menu plays its music";
  // Cancel after moving both: both back at once, the menu music too.
  Click(R(kOptSoundDown));
  Click(R(kOptMusicDown));
  Click(R(kOptMusicDown));
  EXPECT_EQ(gOptions.soundVolume, 88);
  EXPECT_EQ(gMusicLevel, 76.0f);
  // The channel's volume comes back through the attenuation curve, which can round, so the
  // expected 76 goes through the same two conversions.
  EXPECT_EQ(SoundChannel_GetVolume(gMenuMusicChannel), Curve(76)) << "the music moves at once";
  EXPECT_EQ(VOLUME_MUS, 80) << "but not in the settings";
  Click(R(kOptCancel));
  EXPECT_EQ(gMenuOptionsPage, 0);
  // The arrows write VOLUME_SFX at once, so Cancel has to put back the setting as well as the
  // level.
  EXPECT_EQ(VOLUME_SFX, 90);
  EXPECT_EQ(gEffectsLevel, 90.0f);
  EXPECT_EQ(gMusicLevel, 80.0f);
  EXPECT_EQ(SoundChannel_GetVolume(gMenuMusicChannel), Curve(80));

  // Escape keeps what was moved, and VOLUME_MUS as it was.
  Reopen();
  Click(R(kOptSoundDown));
  Click(R(kOptMusicUp));
  Esc();
  Frames(1);
  EXPECT_EQ(gMenuOptionsPage, 0);
  EXPECT_EQ(gOptionsPageLoaded, 0);
  EXPECT_EQ(gMenuOpen, 1) << "Escape closes the options, not the menu";
  EXPECT_EQ(VOLUME_SFX, 88);
  EXPECT_EQ(gMusicLevel, 82.0f);
  // The two volumes differ here: a sound step reaches its setting at once, a music step moves just
  // the live level until Apply. Escape therefore leaves the sound setting at 88, but the music
  // playing at 82 against a setting of 80.
  EXPECT_EQ(VOLUME_MUS, 80);

  // Apply makes the music volume a setting.
  Reopen();
  EXPECT_EQ(gOptions.musicVolume, 80) << "the page reads VOLUME_MUS again";
  // One step up from the 80 just read gives 82; counted from the live level of 82 it would be 84.
  Click(R(kOptMusicUp));
  Click(R(kOptApply));
  EXPECT_EQ(gMenuOptionsPage, 0);
  EXPECT_EQ(VOLUME_MUS, 82);
  EXPECT_EQ(gMusicLevel, 82.0f);
}

TEST_F(Options, CancelTakesBackTheSensitivityMovedWhileThePageWasOpen) {
  Mouse_Sensitivity = gMouseSensitivity = 1.7f;
  Open();
  Click(R(kOptSensitivityUp));
  // One step is 2 units: 50 goes to 52, and 0.2 + 0.03 * 52 = 1.76.
  EXPECT_FLOAT_EQ(Mouse_Sensitivity, 1.76f) << "live at once";
  Click(R(kOptCancel));
  EXPECT_FLOAT_EQ(Mouse_Sensitivity, 1.7f);
  EXPECT_FLOAT_EQ(gMouseSensitivity, 1.7f);
}

TEST_F(Options, SwitchesAndDefaultsWaitForApply) {
  VOLUME_MUS = 40;
  gEffectsLevel = 30.0f;
  Open();
  Click(R(kOptLightingRow));
  Click(R(kOptStereoL));
  Click(R(kOptInvertR));
  EXPECT_TRUE(Clicked());
  EXPECT_EQ(gDynamicLighting, 1) << "not before Apply";
  EXPECT_EQ(G_SwapStereo, 0);
  Click(R(kOptDefault));
  EXPECT_EQ(gOptions.soundVolume, 100);
  EXPECT_EQ(gOptions.musicVolume, 80);
  EXPECT_EQ(gOptions.reverseStereo, 0);
  EXPECT_EQ(gOptions.textureQuality, 100);
  EXPECT_EQ(gOptions.dynamicLighting, 1);
  EXPECT_EQ(gOptions.mouseSensitivity, 50);
  EXPECT_EQ(gOptions.invertMouse, 0);
  EXPECT_EQ(VOLUME_SFX, 100) << "the volumes at once";
  EXPECT_EQ(gMusicLevel, 80.0f);
  // Default left lighting on and the other two off, so these clicks end at 0, 1 and 1: the left
  // arrow and the row both flip a switch.
  Click(R(kOptLightingL));
  Click(R(kOptStereoRow));
  Click(R(kOptInvertL));
  Click(R(kOptApply));
  EXPECT_EQ(gDynamicLighting, 0);
  EXPECT_EQ(G_SwapStereo, 1);
  EXPECT_EQ(Mouse_Invert, 1);
  EXPECT_EQ(gMouseInvert, 1);
  EXPECT_FLOAT_EQ(Mouse_Sensitivity, 1.7f);
  EXPECT_EQ(VOLUME_MUS, 80);
  // These settings are globals that outlive the test, so they go back to the default values for
  // the tests after it.
  gDynamicLighting = 1;
  G_SwapStereo = Mouse_Invert = gMouseInvert = 0;
}

TEST_F(Options, TextureQualityRebuildsTheLevelsTexturesOrMovesTheBoardsDetailFloor) {
  G_Quality = gTextureFilter = 0;
  G_Renderer = 1;
  // Material 0 counts as the base texture, so a rebuild starts at index 1 and leaves it alone.
  gBaseTextureCount = 1;
  Open();
  ASSERT_GE(Materials_Count(), 3);
  Click(R(kOptQualityDown));
  EXPECT_EQ(gOptions.textureQuality, 50);
  Click(R(kOptQualityRow));
  EXPECT_EQ(gOptions.textureQuality, 100) << "the row cycles on from 50";
  // The row steps upward by 50 and wraps: 50, 100, then 0.
  Click(R(kOptQualityRow));
  EXPECT_EQ(gOptions.textureQuality, 0);
  // Cleared after the quality clicks, so the counts below belong to Apply.
  RecBackend_Clear();
  Click(R(kOptApply));
  EXPECT_EQ(G_Quality, 2);
  EXPECT_EQ(gTextureFilter, 2);
  EXPECT_EQ(RecBackend_Count("R_ApplyTextureFilter"), 1);
  ASSERT_EQ(RecBackend_Get().reloaded.size(), size_t(Materials_Count() - 1)) << "all but the base materials";
  EXPECT_EQ(RecBackend_Get().reloaded[0], Materials_Get(1));

  // The quality unchanged: nothing is rebuilt.
  Reopen();
  EXPECT_EQ(gOptions.textureQuality, 0);
  RecBackend_Clear();
  Click(R(kOptApply));
  EXPECT_TRUE(RecBackend_Get().reloaded.empty());
  EXPECT_EQ(RecBackend_Count("R_ApplyTextureFilter"), 0);

  // On the board the detail floor moves and no texture is rebuilt.
  G_Renderer = 0;
  gTexLodBase = 0;
  gTexAutoLod = 0;
  Reopen();
  Click(R(kOptQualityUp));
  RecBackend_Clear();
  Click(R(kOptApply));
  EXPECT_EQ(G_Quality, 1);
  // Quality 50 is G_Quality 1, and the detail floor takes the same number.
  EXPECT_EQ(gTexLodBase, 1);
  EXPECT_EQ(gTexAutoLod, 1);
  EXPECT_TRUE(RecBackend_Get().reloaded.empty());
}

TEST_F(Options, EnterSwitchesBetweenThePagesAndTheyReopenOnTheLastOne) {
  Open();
  Enter();
  Frames(1);
  EXPECT_EQ(gControlsPageShown, 1);
  // The shown flag is checked after one frame and the loaded flag after a second, so the page may
  // load on the frame after the switch.
  Frames(1);
  EXPECT_EQ(gControlsPageLoaded, 1);
  Enter();
  Frames(1);
  EXPECT_EQ(gControlsPageShown, 0);
  Click(R(kOptControls));
  EXPECT_EQ(gControlsPageShown, 1);
  Frames(1);
  // Escape closes the options but leaves gControlsPageShown set, and that flag brings the controls
  // page back on reopening.
  Esc();
  Frames(1);
  EXPECT_EQ(gMenuOptionsPage, 0);
  Reopen();
  EXPECT_EQ(gControlsPageShown, 1) << "the options reopen on the controls page";
}

}  // namespace
