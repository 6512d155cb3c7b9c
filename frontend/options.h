// The options pages, shown on the main page in place of the menu tree while
// gMenuOptionsPage is set: the options page (volumes, reverse stereo,
// texture quality, dynamic lighting, mouse sensitivity and invert) and the
// controls page (the 24 actions' bindings), one at a time. Both edit copies
// while they are open: gOptions, and gEditActions taken from InputActions.
// The volumes and the sensitivity take effect at once; everything else only
// through Apply. Cancel and Escape drop the copies (Cancel puts the volumes
// and the sensitivity back; Escape keeps them as they were moved).
//
// A page draws itself from the main page's hook (OptionsPage_Frame, which
// also finds the hovered buttons) and reads the input in the menu's turn
// before the frame is drawn (OptionsPage_Input).
#pragma once
#include "core/input.h"
#include "frontend/menupage.h"

struct OptionsSettings {
  i32 soundVolume;       // 0..100
  i32 musicVolume;       // 0..100
  i32 reverseStereo;     // 0 or 1
  i32 textureQuality;    // 0, 50 or 100: quality level 2, 1 or 0
  i32 dynamicLighting;   // 0 or 1
  i32 mouseSensitivity;  // 0..100: 0.2 + 3 x value / 100
  i32 invertMouse;       // 0 or 1
};
extern OptionsSettings gOptions, gOptionsBackup;
extern const OptionsSettings gOptionsDefaults;
extern InputAction gEditActions[kInputActionCount];
extern i32 gOptionsGroup;       // "I_COMMON", -1 when it cannot be loaded
extern i32 gOptionsPageLoaded;  // the settings were taken for this opening
extern i32 gControlsPageShown;  // kept when the pages close: they reopen on it

constexpr u32 kOptionsRepeatMs = 70;
constexpr i32 kOptionsHotRectCount = 25;
extern MenuHotRect gOptionsHotRects[kOptionsHotRectCount];
enum : i32 {
  kOptSoundDown = 0, kOptSoundUp = 1, kOptMusicDown = 2, kOptMusicUp = 3,
  kOptQualityDown = 4, kOptQualityUp = 5, kOptLightingL = 6, kOptLightingR = 7,
  kOptSensitivityDown = 8, kOptSensitivityUp = 9, kOptApply = 10, kOptDefault = 11, kOptCancel = 12,
  kOptInvertL = 13, kOptInvertR = 14, kOptStereoL = 15, kOptStereoR = 16,
  kOptSoundSlider = 17, kOptMusicSlider = 18, kOptSensitivitySlider = 19, kOptControls = 20,
  kOptQualityRow = 21, kOptLightingRow = 22, kOptInvertRow = 23, kOptStereoRow = 24,
};

// Makes gOptions and gEditActions live.
void Options_Apply();
// gOptions = the defaults (the bindings stay); the volumes at once.
void Options_SetDefaults();
// The music volume two steps down (up 0) or up, at once on the playing
// music and the menu music; "setup.cfg" keeps it only after Apply.
void Options_StepMusicVolume(i32 up);
void Options_CycleTextureQuality();
void Options_ToggleDynamicLighting(i32);
void Options_ToggleInvertMouse(i32);
void Options_ToggleReverseStereo(i32);
// The slider under the pointer sets its value at the click.
void Options_SoundVolumeFromSlider();
void Options_MusicVolumeFromSlider();
void Options_SensitivityFromSlider();
// gOptions = gOptionsBackup, the volumes and the sensitivity at once.
void Options_Restore();
// Closes the options pages (the menu tree shows again).
void Options_Close();
// What both pages draw: the plates of their four buttons, and the buttons'
// captions ("Apply", "Default", "Cancel" and the other page's name), lit
// while their rectangles are hovered and pressed in while held.
void OptionsPage_DrawButtonArt();
void OptionsPage_DrawCaptions(const char* other, const MenuHotRect& apply, const MenuHotRect& fallback,
                              const MenuHotRect& cancel, const MenuHotRect& switcher);
// The render state the menu's list leaves behind, for what draws next.
void OptionsPage_EndFrame();

// ---- Controls page ---------------------------------------------------------------

// The list of bindings: its box in 640 x 480 units and its state.
struct ControlsListLayout {
  f32 x, y, w, h;
  i32 rows;             // shown at once; row height h / rows
  f32 columnWidth[4];   // Action, Button 1, Button 2, Joystick
  f32 captionSize;      // captions and action names are one larger
  i32 selColumn;        // column under the pointer: 0 Action, 1..3 the binding slots + 1
  i32 selRow;           // row under the pointer, from the first shown
  i32 spare;
  i32 top;              // the action shown in the first row, 0..24 - rows
  i32 capturing;        // the selected cell waits for a new binding
  u32 blinkDeadlineMs;
  i32 blinkOn;
  f32 cellSize;
};
// The layout in use, and the one it is reset from whenever the options open.
extern ControlsListLayout gControlsList;
extern const ControlsListLayout gControlsListTemplate;
extern i32 gControlsPageLoaded;

constexpr u32 kControlsRepeatMs = 100;
constexpr u32 kControlsBlinkMs = 400;
constexpr i32 kControlsHotRectCount = 7;
extern MenuHotRect gControlsHotRects[kControlsHotRectCount];
enum : i32 {
  kCtlApply = 0, kCtlDefault = 1, kCtlCancel = 2, kCtlScrollUp = 3, kCtlScrollDown = 4, kCtlList = 5,
  kCtlOptions = 6,
};

void ControlsPage_Frame();
void ControlsPage_DrawList();
i32 ControlsPage_Input();
// The page's default bindings into all 72 slots of gEditActions (names,
// states and repeat times stay); capturing stops.
void Controls_SetDefaultBindings();
// The rows whose joystick cell cannot be bound (the stick's own directions).
bool Controls_JoystickFixed(i32 row);
