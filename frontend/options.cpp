// The options page: the settings it takes when it opens, its drawing (button
// and row art, labels, values and sliders, the hover pass), its input with
// the held arrows' repeat, and what Apply, Default, Cancel and Escape make
// live.
#include "frontend/options.h"

#include "actors/group.h"
#include "audio/sound.h"
#include "core/config.h"
#include "core/timer.h"
#include "frontend/menu.h"
#include "render/font.h"
#include "render/glide/tmu.h"
#include "render/material.h"
#include "render/render.h"
#include "render/view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Edits a copy of the live settings and decides when each value goes back to the globals. The
// first frame after opening fills gOptions and its backup; until then the input does nothing. A
// held rectangle leads through Act to a step, flip or slider call on gOptions. Volumes and
// sensitivity are pushed live by small helpers, and Options_Apply writes the whole set. Drawing
// reads gOptions and the hot rectangles' flags, which the input and hover passes share.
i32 gDynamicLighting = 1;

OptionsSettings gOptions{}, gOptionsBackup{};
const OptionsSettings gOptionsDefaults{100, 80, 0, 100, 1, 50, 0};
InputAction gEditActions[kInputActionCount];
i32 gOptionsGroup = -1;
i32 gOptionsPageLoaded = 0;
i32 gControlsPageShown = 0;

// Rect and OptionsPage_Frame index this table by id, so the entries must stand in the order of the
// kOpt values. The rows lie 41 apart, from 80 to 326, each with arrows at x 355 and 560 and a
// middle part 185 wide.
MenuHotRect gOptionsHotRects[kOptionsHotRectCount] = {
    {kOptSoundDown, 355, 80, 20, 25, 1, 0, 0, 1},
    {kOptSoundUp, 560, 80, 20, 25, 1, 0, 0, 1},
    {kOptMusicDown, 355, 121, 20, 25, 1, 0, 0, 1},
    {kOptMusicUp, 560, 121, 20, 25, 1, 0, 0, 1},
    {kOptQualityDown, 355, 203, 20, 25, 0, 0, 0, 1},
    {kOptQualityUp, 560, 203, 20, 25, 0, 0, 0, 1},
    {kOptLightingL, 355, 244, 20, 25, 0, 0, 0, 1},
    {kOptLightingR, 560, 244, 20, 25, 0, 0, 0, 1},
    {kOptSensitivityDown, 355, 285, 20, 25, 1, 0, 0, 1},
    {kOptSensitivityUp, 560, 285, 20, 25, 1, 0, 0, 1},
    {kOptApply, 108, 396, 130, 45, 0, 0, 0, 1},
    {kOptDefault, 256, 370, 130, 45, 0, 0, 0, 1},
    {kOptCancel, 402, 396, 130, 45, 0, 0, 0, 1},
    {kOptInvertL, 355, 326, 20, 25, 0, 0, 0, 1},
    {kOptInvertR, 560, 326, 20, 25, 0, 0, 0, 1},
    {kOptStereoL, 355, 162, 20, 25, 0, 0, 0, 1},
    {kOptStereoR, 560, 162, 20, 25, 0, 0, 0, 1},
    {kOptSoundSlider, 375, 80, 185, 25, 0, 0, 0, 0},
    {kOptMusicSlider, 375, 121, 185, 25, 0, 0, 0, 0},
    {kOptSensitivitySlider, 375, 285, 185, 25, 0, 0, 0, 0},
    {kOptControls, 256, 425, 130, 45, 0, 0, 0, 1},
    {kOptQualityRow, 375, 203, 185, 25, 0, 0, 0, 0},
    {kOptLightingRow, 375, 244, 185, 25, 0, 0, 0, 0},
    {kOptInvertRow, 375, 326, 185, 25, 0, 0, 0, 0},
    {kOptStereoRow, 375, 162, 185, 25, 0, 0, 0, 0},
};

namespace {

constexpr u32 kBlack = 0xFF000000u, kGrey = 0xFF8F8F8Fu, kGreen = 0xFF00BF00u, kRed = 0xFFBF0000u,
              kYellow = 0xFFAFAF00u;

// The truncated value of a float setting kept within lo..hi (a value read
// from "setup.cfg" may lie anywhere).
i32 Whole(f32 v, i32 lo, i32 hi) {
  // The test is negated so that a NaN, which fails every comparison, gives lo. The cast runs just
  // for values between the bounds, since converting a float that i32 cannot hold is undefined.
  if (!(v > f32(lo))) return lo;
  return v < f32(hi) ? i32(v) : hi;
}

// Maps 0 to 0.2, 50 to 1.7 and 100 to 3.2. TakeSettings holds the inverse, so the two must change
// together.
f32 SensitivityOf(i32 value) { return f32(value) * 0.01f * 3.0f + 0.2f; }

// The volume, target and level are set to one value, so none of them holds the old one. The clamp
// comes before the cast because a negative i32 would turn into a huge u32.
void ApplySoundVolume() {
  const i32 v = gOptions.soundVolume;
  VOLUME_SFX = v;
  gEffectsVolume = gEffectsTarget = gEffectsLevel = f32(v);
  SND_SetEffectsVolume(u32(std::clamp(v, 0, 100)));
}

void ApplyMusicVolume() {
  gMusicLevel = gMusicVolume = gMusicTarget = f32(gOptions.musicVolume);
  SND_SetMusicVolume(u32(std::clamp(gOptions.musicVolume, 0, 100)));
}

void ApplyMouse() {
  Mouse_Invert = gMouseInvert = gOptions.invertMouse;
  Mouse_Sensitivity = gMouseSensitivity = SensitivityOf(gOptions.mouseSensitivity);
}

// A stepped value: nothing at the end it steps toward.
bool Step(i32* value, i32 delta) {
  // A false return tells the caller that nothing moved and nothing needs applying. Near an end the
  // step is shortened: 99 with delta 2 becomes 100 and returns true, and the following call
  // returns false.
  if ((delta < 0 && *value <= 0) || (delta > 0 && *value >= 100)) return false;
  *value = std::clamp(*value + delta, 0, 100);
  return true;
}

void StepSound(i32 delta) {
  if (Step(&gOptions.soundVolume, delta)) ApplySoundVolume();
}

void StepSensitivity(i32 delta) {
  if (Step(&gOptions.mouseSensitivity, delta)) ApplyMouse();
}

// The slider's value at the pointer: its track runs from x 375 to 560.
i32 SliderValue() {
  // Dividing by the scale brings the cursor into the units of gOptionsHotRects. With a scale of 2,
  // a cursor at 935 becomes 467.5, half way along the track, and gives 50; a pointer outside the
  // track gives 0 or 100.
  const f32 x = gMouseCursor.x / gScreenScaleX;
  return Whole((x - 375.0f) / 185.0f * 100.0f, 0, 100);
}

void Flip(i32* value) {
  MenuSound_Play(kMenuSoundClick);
  *value = !*value;
}

// Runs once for each opening, from the first OptionsPage_Frame. The live values are brought into
// the page's form first and copied to the backup after that, so Cancel returns to the same
// converted values.
void TakeSettings() {
  OptionsSettings& o = gOptions;
  o.dynamicLighting = gDynamicLighting;
  // The inverse of SensitivityOf, cut to a whole number: a live 1.0 gives 0.8 / 3 x 100 = 26.67,
  // stored as 26.
  o.mouseSensitivity = Whole((Mouse_Sensitivity - 0.2f) * 0.33333334f * 100.0f, 0, 100);
  o.invertMouse = Mouse_Invert;
  o.musicVolume = VOLUME_MUS;
  o.soundVolume = Whole(gEffectsLevel, 0, 100);
  VOLUME_SFX = o.soundVolume;
  gEffectsVolume = gEffectsTarget = gEffectsLevel;
  o.reverseStereo = G_SwapStereo;
  // Quality level 0 is the highest, so the scale is turned round: level 0 gives 100, 1 gives 50
  // and 2 gives 0. Options_Apply turns it back.
  o.textureQuality = (2 - std::clamp(G_Quality, 0, 2)) * 50;
  gOptionsBackup = o;
  std::memcpy(gEditActions, InputActions, sizeof gEditActions);
  gControlsList = gControlsListTemplate;
  gOptionsGroup = Interface_Group("I_COMMON");
  gOptionsPageLoaded = 1;
}

void Act(i32 id) {
  switch (id) {
    case kOptSoundDown: StepSound(-2); break;
    case kOptSoundUp: StepSound(2); break;
    case kOptMusicDown: Options_StepMusicVolume(0); break;
    case kOptMusicUp: Options_StepMusicVolume(1); break;
    case kOptQualityDown:
      MenuSound_Play(kMenuSoundClick);
      // Moves to the next lower of 0, 50 and 100, so a value between them falls into line: 70
      // gives 50, and 30 gives 0.
      if (gOptions.textureQuality > 0) gOptions.textureQuality = gOptions.textureQuality > 50 ? 50 : 0;
      break;
    case kOptQualityUp:
      MenuSound_Play(kMenuSoundClick);
      if (gOptions.textureQuality < 100) gOptions.textureQuality = gOptions.textureQuality < 50 ? 50 : 100;
      break;
    case kOptLightingL:
    case kOptLightingR:
    case kOptLightingRow: Options_ToggleDynamicLighting(0); break;
    case kOptSensitivityDown: StepSensitivity(-2); break;
    case kOptSensitivityUp: StepSensitivity(2); break;
    case kOptApply:
      MenuSound_Play(kMenuSoundClick);
      Options_Apply();
      Options_Close();
      break;
    case kOptDefault: Options_SetDefaults(); break;
    case kOptCancel:
      MenuSound_Play(kMenuSoundClick);
      Options_Restore();
      Options_Close();
      break;
    case kOptInvertL:
    case kOptInvertR:
    case kOptInvertRow: Options_ToggleInvertMouse(0); break;
    case kOptStereoL:
    case kOptStereoR:
    case kOptStereoRow: Options_ToggleReverseStereo(0); break;
    case kOptSoundSlider: Options_SoundVolumeFromSlider(); break;
    case kOptMusicSlider: Options_MusicVolumeFromSlider(); break;
    case kOptSensitivitySlider: Options_SensitivityFromSlider(); break;
    case kOptControls: Flip(&gControlsPageShown); break;
    case kOptQualityRow: Options_CycleTextureQuality(); break;
    default: break;
  }
}

// ---- Drawing ---------------------------------------------------------------------

void TextState() {
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaCombine(kCombineTexture);
  R_BlendMode(kBlendAlpha);
}


const MenuHotRect& Rect(i32 id) { return gOptionsHotRects[id]; }

enum RowKind : i32 { kSlider, kSwitch, kQuality };
struct Row {
  const char* label;
  f32 labelX, labelY;
  RowKind kind;
  f32 valueY;  // the slider's base line, or the value's centre
  i32 OptionsSettings::*value;
  i32 leftArrow, rightArrow;
};
// Stands in screen order from the top: DrawRowArt works out each row's height from its index here,
// while the labels and values carry their own. A row that moves needs both changed, and its hot
// rectangles too.
constexpr Row kRows[7] = {
    {"Sound Volume", 220, 84, kSlider, 99, &OptionsSettings::soundVolume, kOptSoundDown, kOptSoundUp},
    {"Music Volume", 220, 125, kSlider, 140, &OptionsSettings::musicVolume, kOptMusicDown, kOptMusicUp},
    {"Reverse Stereo", 200, 166, kSwitch, 166, &OptionsSettings::reverseStereo, kOptStereoL, kOptStereoR},
    {"Texture Quality", 204, 207, kQuality, 207, &OptionsSettings::textureQuality, kOptQualityDown, kOptQualityUp},
    {"Dynamic Lighting", 201, 248, kSwitch, 248, &OptionsSettings::dynamicLighting, kOptLightingL, kOptLightingR},
    {"Mouse Sensitivity", 194, 289, kSlider, 304, &OptionsSettings::mouseSensitivity, kOptSensitivityDown,
     kOptSensitivityUp},
    {"Invert Mouse", 220, 330, kSwitch, 330, &OptionsSettings::invertMouse, kOptInvertL, kOptInvertR},
};

void DrawSlider(f32 y, i32 value) {
  const i32 v = std::clamp(value, 0, 100);
  Ui_FillShadedRect(371, y, 185, 18, 0x6F6F6F6Fu, 0x6F6F6F6Fu);
  if (v <= 0) return;
  // The fill runs from red to a right end that turns green as the value rises; up to 20 it stays
  // red. At 60, t is 40 x 0.0125 = 0.5, so the right end is 0xFF7F7F00 and the bar is 111 of 185
  // wide.
  const f32 t = v < 20 ? 0.0f : f32(v - 20) * 0.0125f;
  const u32 right = 0xFF000000u | u32(255.0f * (1.0f - t)) << 16 | u32(255.0f * t) << 8;
  Ui_FillShadedRect(371, y, f32(v) * 1.85f, 18, right, 0xFFFF0000u);
}

void DrawValue(const Row& row, i32 value) {
  const char* text;
  u32 colour;
  f32 size = 19.0f;
  if (row.kind == kQuality) {
    text = value < 50 ? "Low" : value == 50 ? "Medium" : "High";
    colour = value < 50 ? kRed : value == 50 ? kYellow : kGreen;
    size = 20.0f;
  } else {
    text = value ? "On" : "Off";
    colour = value ? kGreen : kRed;
  }
  Font_DrawTextShadow(text, 465, row.valueY, size, 1, kBlack, colour);
}

void DrawLabels() {
  // Font 1 serves the labels. The index must go back to 0 afterwards because DrawValues sets none
  // itself and draws with the one left to it.
  gCurrentFontIndex = 1;
  for (const Row& row : kRows) Font_DrawTextShadow(row.label, row.labelX, row.labelY, 25, 3, kBlack, kOpaqueWhite);
  gCurrentFontIndex = 0;
}

// The values in words, then the sliders (whose fills leave no texture on).
void DrawValues() {
  TextState();
  for (const Row& row : kRows)
    if (row.kind != kSlider) DrawValue(row, gOptions.*row.value);
  for (const Row& row : kRows)
    if (row.kind == kSlider) DrawSlider(row.valueY, gOptions.*row.value);
}

void DrawRowArt() {
  for (i32 k = 0; k < 7; ++k) {
    const Row& row = kRows[k];
    const Vec3 at{400, -180, 183.0f - 51.0f * f32(k)};
    i32 frame = 0;
    const Model* base = MenuArt_Model(gOptionsGroup, row.kind == kSlider ? "MORELESS0" : "MORELESSTXT0", &frame);
    MenuArt_Draw(base, frame, at);
    const MenuHotRect &left = Rect(row.leftArrow), &right = Rect(row.rightArrow);
    const char* overlay = nullptr;
    // At most one overlay is drawn on a row, at the same place as the base. The left arrow is
    // looked at first, so it wins when both have flags.
    if (left.flags) overlay = left.flags & kHotPressed ? "MORELESS4" : "MORELESS3";
    else if (right.flags) overlay = right.flags & kHotPressed ? "MORELESS2" : "MORELESS1";
    if (!overlay) continue;
    const Model* arrow = MenuArt_Model(gOptionsGroup, overlay, &frame);
    MenuArt_Draw(arrow, frame, at);
  }
}

}  // namespace

// ---- Shared with the controls page --------------------------------------------------

void OptionsPage_DrawButtonArt() {
  i32 frame = 0;
  const Model* wide = MenuArt_Model(gOptionsGroup, "BUTTON0", &frame);
  MenuArt_Draw(wide, frame, {400, 200, -220});
  MenuArt_Draw(wide, frame, {400, -200, -220});
  const Model* narrow = MenuArt_Model(gOptionsGroup, "BUTTON3", &frame);
  MenuArt_Draw(narrow, frame, {400, 0, -185});
  MenuArt_Draw(narrow, frame, {400, 0, -252});
}

void OptionsPage_DrawCaptions(const char* other, const MenuHotRect& apply, const MenuHotRect& fallback,
                              const MenuHotRect& cancel, const MenuHotRect& switcher) {
  TextState();
  gCurrentFontIndex = 1;
  const struct {
    const char* text;
    f32 x, y, size;
    const MenuHotRect& rect;
  } captions[4] = {{"Apply", 157, 404, 25, apply},
                   {"Cancel", 479, 404, 25, cancel},
                   {"Default", 320, 377, 22, fallback},
                   {other, 320, 432, 22, switcher}};
  for (const auto& c : captions) {
    // Any flag counts as hovered, the pressed one too, so a held caption is also white and two
    // larger. Its shadow distance is what differs, -1 in place of 2.
    const bool hovered = c.rect.flags != 0;
    Font_DrawTextShadow(c.text, c.x, c.y, hovered ? c.size + 2 : c.size, c.rect.flags & kHotPressed ? -1.0f : 2.0f,
                        kBlack, hovered ? kOpaqueWhite : kGrey);
  }
  gCurrentFontIndex = 0;
}

void OptionsPage_EndFrame() {
  // Left as the menu's list leaves it.
  R_AlphaCombine(kCombineConstant);
  R_BlendMode(kBlendOpaque);
  R_ConstantColor(kBlack);
}

// ---- The page --------------------------------------------------------------------

void OptionsPage_Frame() {
  if (!gOptionsPageLoaded) TakeSettings();
  OptionsPage_DrawButtonArt();
  if (gControlsPageShown) {
    ControlsPage_Frame();
    OptionsPage_EndFrame();
    return;
  }
  TextState();
  DrawLabels();
  const MenuHotRect* r = gOptionsHotRects;
  OptionsPage_DrawCaptions("Controls", r[kOptApply], r[kOptDefault], r[kOptCancel], r[kOptControls]);
  DrawValues();
  DrawRowArt();
  // Comes after the drawing, so what it finds under the pointer shows in the next frame.
  MenuHotRects_Hover(gOptionsHotRects, kOptionsHotRectCount);
  OptionsPage_EndFrame();
}

i32 OptionsPage_Input() {
  // The menu's turn can come before the first frame of an opening. gOptions then still holds old
  // values, and acting on them would push those live.
  if (!gOptionsPageLoaded) return 1;
  if (gControlsPageShown) return ControlsPage_Input();
  if (gMouseButtons.held[0]) {
    if (MenuHotRect* r = MenuHotRects_Held(gOptionsHotRects, kOptionsHotRectCount)) {
      const bool clicked = Menu_Clicked();
      // A repeating rectangle acts again while held, at the interval of kOptionsRepeatMs. The
      // others, sliders included, act at the click alone, so a slider does not follow a drag.
      const bool acts = r->repeat ? MenuHotRect_Acts(r, kOptionsRepeatMs) : clicked;
      r->flags |= kHotPressed;
      if (acts) {
        if (r->repeat && clicked) MenuSound_Play(kMenuSoundClick);
        Act(r->id);
        // Apply and Cancel clear gMenuOptionsPage through Options_Close. The page is gone then, so
        // Enter and Escape are not looked at.
        if (!gMenuOptionsPage) return 1;
      }
    }
  } else {
    MenuHotRects_Release(gOptionsHotRects, kOptionsHotRectCount);
  }
  if (gEnterPressed) gControlsPageShown = !gControlsPageShown;
  if (gEscPressed) {
    Options_Close();
    Input_Flush();
    Input_FlushActions();
  }
  return 1;
}

void OptionsPage_Leave() {
  gOptionsPageLoaded = 0;
  gControlsPageLoaded = 0;
  gMenuOptionsPage = 0;
}

void Options_Close() {
  OptionsPage_Leave();
  Cursor_SetShape(0);
  Input_Flush();
}

void Options_Apply() {
  const OptionsSettings& o = gOptions;
  gDynamicLighting = o.dynamicLighting;
  i32 level = 2 - o.textureQuality / 50;
  // An unchanged level skips the texture work below. Quality 100, 50 and 0 give levels 0, 1 and 2.
  if (level != G_Quality) {
    level = std::clamp(level, 0, 2);
    G_Quality = gTextureFilter = level;
    if (R_ApplyTextureFilter) R_ApplyTextureFilter();
    if (G_Renderer == 0) {
      // The board's texture memory fits textures from this detail shift on.
      gTexLodBase = level;
      gTexAutoLod = 1;
    } else {
      // Fonts and interface art below the base count keep their textures.
      for (i32 i = gBaseTextureCount; i < Materials_Count(); ++i) {
        // Reloading many textures can take long enough to starve a sound stream, so it is refilled
        // before each one.
        SND_StreamRefill();
        if (Material* m = Materials_Get(i); m && R_ReloadMaterial) R_ReloadMaterial(m);
      }
    }
  }
  VOLUME_SFX = o.soundVolume;
  gEffectsVolume = gEffectsTarget = gEffectsLevel = f32(o.soundVolume);
  SND_SetEffectsVolume(u32(std::clamp(o.soundVolume, 0, 100)));
  gMusicLevel = gMusicTarget = f32(o.musicVolume);
  VOLUME_MUS = o.musicVolume;
  SoundChannel_SetVolume(gMenuMusicChannel, u32(std::clamp(o.musicVolume, 0, 100)));
  G_SwapStereo = o.reverseStereo;
  std::memcpy(InputActions, gEditActions, sizeof gEditActions);
  ApplyMouse();
}

void Options_SetDefaults() {
  MenuSound_Play(kMenuSoundClick);
  // gOptionsBackup is left alone, so Cancel after Default still returns to the settings the page
  // opened with.
  gOptions = gOptionsDefaults;
  ApplySoundVolume();
  ApplyMusicVolume();
}

void Options_Restore() {
  gOptions = gOptionsBackup;
  ApplySoundVolume();
  ApplyMusicVolume();
  // The sensitivity was live while it moved: Cancel takes it back too.
  ApplyMouse();
}

void Options_StepMusicVolume(i32 up) {
  if (Step(&gOptions.musicVolume, up ? 2 : -2)) ApplyMusicVolume();
}

void Options_CycleTextureQuality() {
  MenuSound_Play(kMenuSoundClick);
  i32& q = gOptions.textureQuality;
  q = q > 50 ? 0 : q == 0 ? 50 : 100;
}

void Options_ToggleDynamicLighting(i32) { Flip(&gOptions.dynamicLighting); }
void Options_ToggleInvertMouse(i32) { Flip(&gOptions.invertMouse); }
void Options_ToggleReverseStereo(i32) { Flip(&gOptions.reverseStereo); }

void Options_SoundVolumeFromSlider() {
  gOptions.soundVolume = SliderValue();
  ApplySoundVolume();
  MenuSound_Play(kMenuSoundClick);
}

void Options_MusicVolumeFromSlider() {
  gOptions.musicVolume = SliderValue();
  ApplyMusicVolume();
}

void Options_SensitivityFromSlider() {
  gOptions.mouseSensitivity = SliderValue();
  ApplyMouse();
}
