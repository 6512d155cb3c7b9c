// The controls page: the bindings of the 24 actions as a list of eleven rows
// (Action, Button 1, Button 2, Joystick), a clicked cell capturing the next
// key, mouse button, wheel turn or joystick bit, the default bindings, and
// Apply, Cancel and Escape as on the options page. It edits gEditActions.
#include "frontend/options.h"

#include "core/timer.h"
#include "core/window.h"
#include "frontend/menu.h"
#include "render/font.h"
#include "render/render.h"
#include "render/view.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <tuple>

constexpr ControlsListLayout gControlsListTemplate{
    80, 105, 440, 231, 11, {185, 83, 83, 83}, 15, 0, 1, 0, 0, 0, 0, 0, 13,
};
ControlsListLayout gControlsList = gControlsListTemplate;
i32 gControlsPageLoaded = 0;

// The list's rectangle is its box, cut to whole units.
MenuHotRect gControlsHotRects[kControlsHotRectCount] = {
    {kCtlApply, 108, 396, 130, 45, 0, 0, 0, 1},
    {kCtlDefault, 256, 370, 130, 45, 0, 0, 0, 1},
    {kCtlCancel, 402, 396, 130, 45, 0, 0, 0, 1},
    {kCtlScrollUp, 527, 100, 25, 48, 1, 0, 0, 1},
    {kCtlScrollDown, 527, 265, 25, 48, 1, 0, 0, 1},
    {kCtlList, i32(gControlsListTemplate.x), i32(gControlsListTemplate.y), i32(gControlsListTemplate.w),
     i32(gControlsListTemplate.h), 0, 0, 0, 0},
    {kCtlOptions, 256, 425, 130, 45, 0, 0, 0, 1},
};

namespace {

constexpr i32 kMouse = i32(0xFF000000u), kJoy = 0x00FF0000;
constexpr i32 kEscapeKey = 1;
constexpr u32 kBlack = 0xFF000000u, kOrange = 0xFFBF7F00u, kYellow = 0xFFFFCC00u;

// By action row: Button 1, Button 2, Joystick. The joystick's sixth button
// is "Next Spell"'s alone ("setup.cfg"'s defaults give it to "Spells" too).
constexpr i32 kDefaultBindings[kInputActionCount][3] = {
    {kMouse + 0, 157, kJoy + 3},  // Cast Spell: Mouse L, RCtrl
    {kMouse + 1, 184, kJoy + 2},  // Melee Attack: Mouse R, GR-Alt
    {17, 200, kJoy + 28},         // Move Forward: W, Up, Joy. Up
    {31, 208, kJoy + 29},         // Move Backward: S, Down, Joy. Down
    {57, 0, kJoy + 1},            // Jump: Space
    {0, 203, kJoy + 30},          // Turn Left: Left, Joy. Left
    {0, 205, kJoy + 31},          // Turn Right: Right, Joy. Right
    {30, 51, kJoy + 6},           // Strafe Left: A, comma
    {32, 52, kJoy + 7},           // Strafe Right: D, full stop
    {58, 0, 0},                   // Run/Walk: CpsLock
    {18, 0, kJoy + 0},            // Use: E
    {16, 28, kJoy + 8},           // Use Item: Q, Enter
    {33, 0, kJoy + 9},            // Staff: F
    {64, 0, 0},                   // Spells: F6
    {65, 0, 0},                   // Spells Menu: F7
    {42, kMouse + 2, kJoy + 5},   // Next Spell: LShift, Mouse M
    {0, 0, 0},                    // Previous spell
    {63, 0, 0},                   // Inventory: F5
    {66, 0, 0},                   // Inventory menu: F8
    {29, 27, kJoy + 4},           // Next item: LCtrl, right bracket
    {0, 26, 0},                   // Previous item: left bracket
    {15, 0, 0},                   // Camera lock: Tab
    {60, 0, 0},                   // Quick save: F2
    {62, 0, 0},                   // Quick load: F4
};

ControlsListLayout& List() { return gControlsList; }
f32 RowHeight() { return List().h / f32(std::max(List().rows, 1)); }

// The left edge of a column, and its centre.
f32 ColumnLeft(i32 column) {
  f32 x = List().x;
  for (i32 c = 0; c < column && c < 4; ++c) x += List().columnWidth[c];
  return x;
}
f32 ColumnCentre(i32 column) { return ColumnLeft(column) + List().columnWidth[std::clamp(column, 0, 3)] * 0.5f; }

bool Joystick() { return gJoyId >= 0; }

i32 SelectedAction() { return List().top + List().selRow; }

// Whether a click on the selected cell starts a capture.
bool Bindable() {
  const i32 column = List().selColumn, row = SelectedAction();
  if (column < 1 || column > 3 || row < 0 || row >= i32(kInputActionCount)) return false;
  return column != 3 || (Joystick() && !Controls_JoystickFixed(row));
}

// Moves the code into slot `slot` of action `row`: it leaves every other slot
// that held it, so no code is bound twice.
void Bind(i32 row, i32 slot, i32 code) {
  for (InputAction& a : gEditActions)
    for (i32& b : a.binding)
      if (b == code) b = 0;
  gEditActions[row].binding[slot] = code;
  List().capturing = 0;
  Input_Flush();
}

// The code of the first mouse button (wheel turns count as buttons 4 and 5)
// that went down this frame, or 0.
i32 MouseCode() {
  for (i32 i = 0; i < kMouseButtonCount; ++i)
    if (gMouseButtons.pressed[i]) return kMouse + i;
  return 0;
}

void Capture() {
  const i32 row = SelectedAction(), column = List().selColumn;
  if (row < 0 || row >= i32(kInputActionCount) || column < 1 || column > 3) {
    List().capturing = 0;
    return;
  }
  if (gKeyHeld && gLastKeyCode == kEscapeKey) {
    List().capturing = 0;
    Input_Flush();
    return;
  }
  if (column < 3) {
    const i32 code = gKeyHeld && gLastKeyCode > 0 ? gLastKeyCode : MouseCode();
    if (code) Bind(row, column - 1, code);
    return;
  }
  if (!gJoyChanged || !gJoyState) return;
  // Of several bits at once the highest is bound; the others keep the
  // actions they are bound to.
  u32 bit = kJoyBitCount - 1;
  while (!(gJoyState >> bit & 1)) --bit;
  Bind(row, 2, kJoy + i32(bit));
}

void Scroll(i32 delta) {
  ControlsListLayout& l = List();
  l.capturing = 0;
  if ((delta < 0 && l.top <= 0) || (delta > 0 && l.top + l.rows >= i32(kInputActionCount))) return;
  MenuSound_Play(kMenuSoundClick);
  l.top += delta;
}

void CloseWithoutApplying() {
  gControlsPageLoaded = 0;
  Options_Close();
}

// Acts for a held rectangle; false when the page was left.
bool Act(i32 id) {
  ControlsListLayout& l = List();
  switch (id) {
    case kCtlApply:
    case kCtlCancel:
      MenuSound_Play(kMenuSoundClick);
      if (l.capturing) {
        l.capturing = 0;
        return true;
      }
      if (id == kCtlApply) Options_Apply();
      else Options_Restore();
      CloseWithoutApplying();
      return false;
    case kCtlDefault: Controls_SetDefaultBindings(); break;
    case kCtlScrollUp: Scroll(-1); break;
    case kCtlScrollDown: Scroll(1); break;
    case kCtlList:
      if (l.capturing || !Bindable()) break;
      MenuSound_Play(kMenuSoundClick);
      l.blinkDeadlineMs = gRealTimeMs + kControlsBlinkMs;
      // This click chose the cell; it is not the new binding.
      Menu_UseClick();
      l.blinkOn = 1;
      l.capturing = 1;
      break;
    case kCtlOptions:
      MenuSound_Play(kMenuSoundClick);
      l.capturing = 0;
      gControlsPageLoaded = 0;
      gControlsPageShown = !gControlsPageShown;
      break;
    default: break;
  }
  return true;
}

void DrawCentred(const char* text, f32 x, f32 y, f32 size, u32 colour) {
  Font_DrawTextShadow(text, x, y, size, 2, kBlack, colour);
}

void DrawPanels() {
  const ControlsListLayout& l = List();
  if (l.capturing) {
    if (i32(gRealTimeMs - l.blinkDeadlineMs) > 0) {
      List().blinkOn = !l.blinkOn;
      List().blinkDeadlineMs = gRealTimeMs + kControlsBlinkMs;
    }
    const i32 column = std::clamp(l.selColumn, 0, 3);
    Ui_FillRect(ColumnLeft(column), l.y + f32(l.selRow) * RowHeight() - 3.0f, l.columnWidth[column], RowHeight(),
                l.blinkOn ? 0x7FFFFFFFu : 0x7F7F7F7Fu);
  }
  Ui_FillRect(90, 80, 450, 260, 0x2F7F7F7Fu);
  Ui_FillRect(90, 80, 450, 22, 0x3F7F7F7Fu);
  Ui_FillRect(80, 75, 185, 261, 0x2F7F7F7Fu);
  Ui_FillBar(80, 101, 460, 1, 0x7FFFFFFFu, kBlack);
  for (f32 x : {265.0f, 348.0f, 431.0f}) Ui_FillBar(x, 75, 1, 261, 0x7FFFFFFFu, kBlack);
}

}  // namespace

bool Controls_JoystickFixed(i32 row) {
  return row == ACTION_MOVE_FORWARD || row == ACTION_MOVE_BACKWARD || row == ACTION_TURN_LEFT ||
         row == ACTION_TURN_RIGHT;
}

void Controls_SetDefaultBindings() {
  MenuSound_Play(kMenuSoundClick);
  List().capturing = 0;
  for (u32 a = 0; a < kInputActionCount; ++a) std::copy(std::begin(kDefaultBindings[a]), std::end(kDefaultBindings[a]),
                                                        gEditActions[a].binding);
}

void ControlsPage_DrawList() {
  DrawPanels();
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaCombine(kCombineTexture);
  R_BlendMode(kBlendAlpha);
  const ControlsListLayout& l = List();
  gCurrentFontIndex = 1;
  const f32 captionY = l.y - RowHeight() + 1.0f;
  const char* const captions[4] = {"Action", "Button 1", "Button 2", "Joystick"};
  for (i32 c = 0; c < 4; ++c) DrawCentred(captions[c], ColumnCentre(c), captionY, l.captionSize + 1.0f, kOpaqueWhite);
  gCurrentFontIndex = 0;
  const bool hovered = gControlsHotRects[kCtlList].flags & kHotHovered;
  char name[sizeof(InputAction::displayName) + 1];
  for (i32 i = std::max(l.top, 0), n = 0; n < l.rows && i < i32(kInputActionCount); ++i, ++n) {
    const InputAction& a = gEditActions[i];
    const f32 y = l.y + f32(n) * RowHeight();
    std::snprintf(name, sizeof name, "%.*s", i32(sizeof a.displayName), a.displayName);
    DrawCentred(name, ColumnCentre(0), y, l.captionSize + 1.0f, kOrange);
    const bool selected = n == l.selRow;
    for (i32 slot = 0; slot < 3; ++slot) {
      const i32 column = slot + 1;
      const bool selectedCell = selected && column == l.selColumn;
      if (l.capturing && selectedCell && (column < 3 || Joystick())) continue;
      u32 colour = kYellow;
      if (!l.capturing && hovered && selectedCell && (column < 3 || (Joystick() && !Controls_JoystickFixed(i))))
        colour = kOpaqueWhite;
      Input_BindingName(name, sizeof name, a.binding[slot]);
      DrawCentred(name, ColumnCentre(column), y, l.cellSize, colour);
    }
  }
}

void ControlsPage_Frame() {
  if (!gControlsPageLoaded) {
    List().capturing = 0;
    gOptionsGroup = Interface_Group("I_COMMON");
    gControlsPageLoaded = 1;
  }
  ControlsPage_DrawList();
  const MenuHotRect* r = gControlsHotRects;
  i32 frame = 0;
  const Vec3 at{400, 0, 40};
  MenuArt_Draw(MenuArt_Model(gOptionsGroup, "CONTROLSBORDER0", &frame), frame, at);
  for (const auto& [id, pressed, lit] : {std::tuple{kCtlScrollUp, "CONTROLSBORDER2", "CONTROLSBORDER1"},
                                         std::tuple{kCtlScrollDown, "CONTROLSBORDER4", "CONTROLSBORDER3"}}) {
    if (!r[id].flags) continue;
    MenuArt_Draw(MenuArt_Model(gOptionsGroup, r[id].flags & kHotPressed ? pressed : lit, &frame), frame, at);
  }
  OptionsPage_DrawCaptions("Options", r[kCtlApply], r[kCtlDefault], r[kCtlCancel], r[kCtlOptions]);
  MenuHotRects_Hover(gControlsHotRects, kControlsHotRectCount);
  ControlsListLayout& l = List();
  if ((gControlsHotRects[kCtlList].flags & kHotHovered) && !l.capturing) {
    const f32 cx = gMouseCursor.x / gScreenScaleX, cy = gMouseCursor.y / gScreenScaleY;
    const f32 rows = f32(std::max(l.rows, 1));
    l.selRow = i32(std::clamp((cy - l.y) * rows / l.h, 0.0f, rows - 1.0f));
    const f32 x = cx - l.x;
    l.selColumn = x < l.columnWidth[0] ? 0 : x < l.columnWidth[0] + l.columnWidth[1] ? 1
                : x >= l.columnWidth[0] + l.columnWidth[1] + l.columnWidth[2] ? 3 : 2;
  }
}

i32 ControlsPage_Input() {
  if (!gControlsPageLoaded) return 1;
  ControlsListLayout& l = List();
  if (gMouseButtons.held[0]) {
    if (MenuHotRect* r = MenuHotRects_Held(gControlsHotRects, kControlsHotRectCount)) {
      const bool acts = r->repeat ? MenuHotRect_Acts(r, kControlsRepeatMs) : Menu_Clicked();
      r->flags |= kHotPressed;
      if (acts && !Act(r->id)) return 1;
    }
  } else {
    MenuHotRects_Release(gControlsHotRects, kControlsHotRectCount);
  }
  if (l.capturing) {
    Capture();
    return 1;
  }
  if (gEnterPressed) {
    gControlsPageLoaded = 0;
    gControlsPageShown = !gControlsPageShown;
  }
  if (gMenuUp && l.top > 0) --l.top;
  if (gMenuDown && l.top + l.rows < i32(kInputActionCount)) ++l.top;
  if (gEscPressed) {
    CloseWithoutApplying();
    Input_FlushActions();
  }
  return 1;
}
