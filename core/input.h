// Input actions: 24 named actions, each with three binding slots holding a
// BindingCode, read from the keyboard (window messages), the mouse and the
// joystick. Held bits, press edges and auto-repeat per action.
#pragma once
#include "core/types.h"

struct PlatWindow;

struct InputAction {
  i32 binding[3];  // BindingCode of slots 0..2
  u32 state;       // byte 0: slots held now; byte 1: last frame's byte 0
  u32 repeatDeadline;
  char displayName[32];
};

constexpr u32 kInputActionCount = 24;
extern InputAction InputActions[kInputActionCount];

enum InputActionIndex : u32 {
  ACTION_ATTACK_1, ACTION_ATTACK_2, ACTION_MOVE_FORWARD, ACTION_MOVE_BACKWARD, ACTION_JUMP,
  ACTION_TURN_LEFT, ACTION_TURN_RIGHT, ACTION_STRAFE_LEFT, ACTION_STRAFE_RIGHT, ACTION_RUN_WALK,
  ACTION_USE, ACTION_USEITEM, ACTION_STUFF, ACTION_SPELLS, ACTION_SPELLS_MENU, ACTION_NEXT_SPELL,
  ACTION_PREVIOUS_SPELL, ACTION_INVENTORY, ACTION_INVENTORY_MENU, ACTION_NEXT_ITEM,
  ACTION_PREVIOUS_ITEM, ACTION_CAMERA_LOOK, ACTION_QUICK_SAVE, ACTION_QUICK_LOAD,
};

inline bool Input_Held(const InputAction& a) { return (a.state & 0xFF) != 0; }
inline bool Input_Pressed(const InputAction& a) { return (a.state & 0xFF) && !(a.state & 0xFF00); }

// BindingCode shapes: keys 1..255; 0xFF0000nn mouse button nn (0 left,
// 1 right, 2 middle, 3 fourth, 4 wheel down, 5 wheel up); 0x00FF00nn
// joystick bit nn (0..27 buttons, 28 up, 29 down, 30 left, 31 right, slot 2
// only); 65535 waiting for a key; 0 unbound.
constexpr i32 kBindingWaiting = 65535;
constexpr i32 kMouseButtonCount = 6;
constexpr i32 kJoyBitCount = 32;
inline bool Binding_IsMouse(i32 code) { return (u32(code) & 0xFFFF0000u) == 0xFF000000u; }
inline bool Binding_IsJoy(i32 code) { return (u32(code) & 0xFFFF0000u) == 0x00FF0000u; }
inline u32 Binding_Number(i32 code) { return u32(code) & 0xFFFF; }

struct KeyNameEntry {
  u32 code;
  char name[12];
};
constexpr u32 kKeyNameCount = 103;
extern const KeyNameEntry KeyNameTable[kKeyNameCount];

// Mouse.
extern f32 gMouseDelta[3];  // dx, dy, wheel dz of the last poll, times the sensitivity
struct MouseCursor {
  f32 x, y;
  f32 x0, y0, x1, y1;  // the cursor box
  f32 nx, ny;          // x / x1, y / y1
};
extern MouseCursor gMouseCursor;
struct MouseButtons {
  i32 held[kMouseButtonCount];
  i32 pressed[kMouseButtonCount];
  i32 latch[kMouseButtonCount];
};
extern MouseButtons gMouseButtons;
extern f32 gMouseSensitivity;
extern i32 gMouseInvert;
extern i32 gMouseDevice;  // 1 while the relative-mouse device exists

// Joystick.
extern i32 gJoyId;        // -1 when none answered at start-up
extern u32 gJoyState;     // bits 0..27 buttons, 28 up, 29 down, 30 left, 31 right
extern i32 gJoyChanged;
struct JoyCaps {
  u32 xMin, xMax, yMin, yMax;
  u32 buttonCount;
};
extern JoyCaps gJoyCaps;

// Per-pass results of Input_UpdateFrame.
extern i32 gEnterPressed;
extern i32 gEscPressed;
// The menus' one-frame list movement flags: set by the front end each menu
// frame, cleared with the rest of the input by Input_Flush.
extern i32 gMenuUp;
extern i32 gMenuDown;

// 0, or the failing step's code (the cursor is read instead).
i32 Input_CreateDirectInput(PlatWindow* window, void* instance);
// Acquires the mouse device while the application is active, else lets it go.
void Input_AcquireDevices(i32 active);
i32 Input_Release();
// nowMs is the real clock's reading; held actions repeat against it.
void Input_Update(u32 nowMs);
void Input_UpdateFrame(u32 nowMs);
void Input_Flush();
void Input_FlushActions();
// Rolls every action: byte 1 = byte 0.
void Input_Roll();
void Mouse_Poll();
void Mouse_Update();
i32 Joy_Poll();
// The state word of one reading: directions past 3/8 of the axis range from
// the centre, and the first 28 buttons.
u32 Joy_StateWord(u32 x, u32 y, u32 buttons, const JoyCaps& caps);
// One reading of the mouse device: deltas, buttons 0..3 and the wheel.
void Mouse_ApplyDeviceState(i32 dx, i32 dy, i32 dz, const u8 buttons[4]);
// Finds the first answering joystick and reads its capabilities.
void Joy_Init();
i32 Mouse_InRect(f32 x0, f32 y0, f32 x1, f32 y1);
void Input_BindingName(char* out, u32 outSize, i32 code);
