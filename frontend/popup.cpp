// Popups: a question with OK and X over its text, or an information panel
// with one OK button whose content a hook draws. While one is open it takes
// every key and click of the frame.
#include "frontend/menu.h"

#include "core/input.h"
#include "render/font.h"
#include "render/primitives.h"
#include "render/render.h"

#include <algorithm>
#include <cstring>

// Keeps one popup at a time in a few globals and the menu's popup slots. Popup_Open fills the
// slots and raises gPopupOpen; the panel's slot hook, Popup_Draw, then paints the backdrop and any
// text, and Popup_Input reads keys and buttons by type. OK or Enter on a question closes it and
// runs the callback; every other way out only closes. Popup_Open does not take gPopupText, so its
// owner must set it and keep it alive while the popup is open.
i32 gQuitRequested = 0;
i32 gPopupOpen = 0;
i32 gPopupType = 0;
const char* gPopupText = nullptr;
PopupCallback gPopupCallback = nullptr;

namespace {

constexpr f32 kTextScale = 0.0421875f;

void Confirm() {
  // The callback is saved and the popup closed before the call, so a callback that opens another
  // popup does not have its slots cleared afterwards.
  const PopupCallback callback = gPopupCallback;
  Popup_Close();
  if (callback) callback();
}

void DrawText() {
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaCombine(kCombineTextureVertex);
  gCurrentFontIndex = 0;
  // The text is cut to the lines the panel holds and the characters a line
  // holds.
  const char* p = gPopupText;
  for (i32 line = 0; line < kPopupLineMax && p; ++line) {
    const char* bar = std::strchr(p, '|');
    // A line runs to the next '|', and what passes kPopupLineChars is dropped, not wrapped. An
    // empty line draws nothing but keeps its height: in "A||B", B stands at 168 + 59 = 227 of 480.
    const i32 n = std::min<i32>(i32(bar ? bar - p : std::strlen(p)), kPopupLineChars);
    const f32 w = Font_TextWidthN(p, n);
    const f32 y = (168.0f + 29.5f * f32(line)) / 480.0f;
    if (n > 0) {
      Font_DrawTextN(p, 0.503125f - 0.5f * kTextScale * w, y + 0.003125f, kTextScale, 0xFF000000u, n);
      Font_DrawTextN(p, 0.5f - 0.5f * kTextScale * w, y, kTextScale, kOpaqueWhite, n);
    }
    p = bar ? bar + 1 : nullptr;
  }
}

void InfoInput() {
  if (gEscPressed || gEnterPressed) {
    Popup_Close();
    return;
  }
  MenuSlot_SetState(kSlotPopupOk, 0);
  if (Mouse_InRect(0.4575f, 0.5716667f, 0.5425f, 0.6883333f)) {
    if (Menu_Clicked()) {
      Cursor_SetShape(3);
      Popup_Close();
      // Popup_Close has cleared the slots, so the return must come before the OK slot is set to
      // its lit state.
      return;
    }
    Cursor_SetShape(2);
    MenuSlot_SetState(kSlotPopupOk, 1);
  }
  gCursorLocked = 1;
}

void AskInput() {
  if (gEscPressed) {
    Popup_Close();
    return;
  }
  if (gEnterPressed) {
    Confirm();
    return;
  }
  MenuSlot_SetState(kSlotPopupOk, 0);
  MenuSlot_SetState(kSlotPopupX, 0);
  if (Mouse_InRect(0.2792969f, 0.453125f, 0.3574219f, 0.5625f)) {
    Cursor_SetShape(2);
    MenuSlot_SetState(kSlotPopupOk, 1);
    if (Menu_Clicked()) Confirm();
  } else if (Mouse_InRect(0.6503906f, 0.453125f, 0.7285156f, 0.5625f)) {
    Cursor_SetShape(3);
    MenuSlot_SetState(kSlotPopupX, 1);
    if (Menu_Clicked()) Popup_Close();
  }
}

}  // namespace

void Popup_Open(i32 type, MenuSlotDrawFn contentHook, PopupCallback callback) {
  gPopupType = type;
  gPopupCallback = callback;
  const i32 g = Interface_Group("I_COMMON");
  MenuSlot_Setup(kSlotPopupPanel, g, "POPUP_0", 0, 0);
  MenuSlot_SetHook(kSlotPopupPanel, Popup_Draw);
  if (type == kPopupInfo) {
    MenuSlot_Setup(kSlotPopupFrame, g, "POPUP_3", 0, 1);
    MenuSlot_Place(kSlotPopupFrame, 0.0f, 0.0f, 30.0f);
    MenuSlot_SetHook(kSlotPopupFrame, contentHook);
    MenuSlot_Setup(kSlotPopupOk, g, "BUTTON_OK", 0, 1);
    MenuSlot_Place(kSlotPopupOk, 0.0f, 0.0f, -80.0f);
  } else {
    MenuSlot_Setup(kSlotPopupFrame, g, "POPUP_0", 0, 1);
    MenuSlot_Place(kSlotPopupFrame, 0.0f, 0.0f, 30.0f);
    MenuSlot_SetHook(kSlotPopupFrame, contentHook);
    MenuSlot_Setup(kSlotPopupOk, g, "BUTTON_OK", 0, 1);
    MenuSlot_Place(kSlotPopupOk, 0.0f, 150.0f, -5.0f);
    MenuSlot_Setup(kSlotPopupX, g, "BUTTON_X", 0, 1);
    MenuSlot_Place(kSlotPopupX, 15.0f, -155.0f, -7.0f);
  }
  gPopupOpen = 1;
}

void Popup_Close() {
  gPopupOpen = 0;
  // Clears the whole range whichever type was open, so the popup slots must stay consecutive from
  // the panel to X.
  for (i32 i = kSlotPopupPanel; i <= kSlotPopupX; ++i) Interface_ClearSlot(i);
}

void Popup_Draw() {
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  R_BlendMode(kBlendAlpha);
  if (gPopupType == kPopupInfo) {
    Draw_ScreenQuadFlat(0.2890625f, 0.1770833f, 0.421875f, 0.5416667f, 0xDF302020u);
    return;
  }
  Draw_ScreenQuadFlat(0.25f, 0.3125f, 0.5f, 0.2708333f, 0xDF202020u);
  if (gPopupText) DrawText();
}

void Popup_Input() {
  Cursor_SetShape(0);
  if (gPopupType == kPopupInfo) InfoInput();
  else AskInput();
  // Nothing else sees this frame's keys and clicks.
  Input_Flush();
}

void ExitConfirm_Callback() { gQuitRequested = 1; }
