/*
 * Turns mouse and joystick readings into held bits on the action table and derives repeats from
 * them; key events arrive through globals that are only read or cleared here. Input_UpdateFrame
 * runs one pass: joystick, then mouse, then the repeat timers, then the Enter and Esc flags.
 * Input_Roll must run between passes, after the actions were read, because press edges and repeats
 * compare the held byte with the previous one. The flush functions drop pending input and latch
 * held mouse buttons so they do not count as new presses.
 */
#include "core/input.h"

#include "core/window.h"
#include "platform/joystick.h"
#include "platform/mouse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#define ACTION(name) {{0, 0, 0}, 0, 0, name}
// The order must match InputActionIndex, which indexes this table. Every binding starts at 0,
// unbound.
InputAction InputActions[kInputActionCount] = {
    ACTION("Cast Spell"),     ACTION("Melee Attack"),   ACTION("Move Forward"),
    ACTION("Move Backward"),  ACTION("Jump"),           ACTION("Turn Left"),
    ACTION("Turn Right"),     ACTION("Strafe Left"),    ACTION("Strafe Right"),
    ACTION("Run/Walk"),       ACTION("Use"),            ACTION("Use Item"),
    ACTION("Staff"),          ACTION("Spells"),         ACTION("Spells Menu"),
    ACTION("Next Spell"),     ACTION("Previous spell"), ACTION("Inventory"),
    ACTION("Inventory menu"), ACTION("Next item"),      ACTION("Previous item"),
    ACTION("Camera lock"),    ACTION("Quick save"),     ACTION("Quick load"),
};
#undef ACTION

// The codes have gaps (83 is followed by 87), so an entry is found by searching for its code, not
// by index. Names are not unique: 69 and 197 are both "NumLock".
const KeyNameEntry KeyNameTable[kKeyNameCount] = {
    {1, "Esc"},        {2, "1"},          {3, "2"},          {4, "3"},         {5, "4"},
    {6, "5"},          {7, "6"},          {8, "7"},          {9, "8"},         {10, "9"},
    {11, "0"},         {12, "-"},         {13, "="},         {14, "BackSp"},   {15, "Tab"},
    {16, "Q"},         {17, "W"},         {18, "E"},         {19, "R"},        {20, "T"},
    {21, "Y"},         {22, "U"},         {23, "I"},         {24, "O"},        {25, "P"},
    {26, "["},         {27, "]"},         {28, "Enter"},     {29, "LCtrl"},    {30, "A"},
    {31, "S"},         {32, "D"},         {33, "F"},         {34, "G"},        {35, "H"},
    {36, "J"},         {37, "K"},         {38, "L"},         {39, ";"},        {40, "'"},
    {41, "`"},         {42, "LShift"},    {43, "\\"},        {44, "Z"},        {45, "X"},
    {46, "C"},         {47, "V"},         {48, "B"},         {49, "N"},        {50, "M"},
    {51, ","},         {52, "."},         {53, "/"},         {54, "RShift"},   {55, "*"},
    {56, "Alt"},       {57, "Space"},     {58, "CpsLock"},   {59, "F1"},       {60, "F2"},
    {61, "F3"},        {62, "F4"},        {63, "F5"},        {64, "F6"},       {65, "F7"},
    {66, "F8"},        {67, "F9"},        {68, "F10"},       {69, "NumLock"},  {70, ""},
    {71, "KP-Home"},   {72, "KP-Up"},     {73, "KP-PgUp"},   {74, "-"},        {75, "KP-Left"},
    {76, "KP-Middle"}, {77, "KP-Right"},  {78, "+"},         {79, "KP-End"},   {80, "KP-Down"},
    {81, "KP-PgDown"}, {82, "KP-Insert"}, {83, "KP-Del"},    {87, "F11"},      {88, "F12"},
    {156, "KP-Enter"}, {157, "RCtrl"},    {181, "KP-/"},     {184, "GR-Alt"},  {197, "NumLock"},
    {199, "Home"},     {200, "Up"},       {201, "PgUp"},     {203, "Left"},    {205, "Right"},
    {207, "End"},      {208, "Down"},     {209, "PgDown"},   {210, "Insert"},  {211, "Del"},
    {219, "Win"},      {220, "GR-Win"},   {221, "WinCont"},
};

f32 gMouseDelta[3];
MouseCursor gMouseCursor;
MouseButtons gMouseButtons;
f32 gMouseSensitivity = 1.0f;
i32 gMouseInvert;
i32 gMouseDevice;

i32 gJoyId = -1;
u32 gJoyState;
i32 gJoyChanged;
JoyCaps gJoyCaps;

i32 gEnterPressed;
i32 gMenuUp;
i32 gMenuDown;
i32 gEscPressed;

namespace {

constexpr u32 kRepeatDelayMs = 350;
constexpr u32 kRepeatStepMs = 50;
constexpr i32 kDiErrGeneric = i32(0x80004005u);
constexpr i32 kCursorHome = 100;
constexpr int kMaxReacquire = 4;

// Flips the slot's bit only when it differs from held, so gInputChanged is raised by real changes
// and not by each poll of a steady button.
void SetSlot(InputAction& a, u32 slot, bool held) {
  const u32 bit = 1u << slot;
  if (held == ((a.state & bit) != 0)) return;
  a.state ^= bit;
  gInputChanged = 1;
}

// pressed is set only on the poll where held was still 0, so it lasts one poll. A latched button
// reports nothing until it is seen released, which clears the latch.
void ButtonDown(i32 i, i32 value, bool down) {
  MouseButtons& b = gMouseButtons;
  if (!down) {
    b.latch[i] = b.pressed[i] = b.held[i] = 0;
    return;
  }
  if (b.latch[i]) return;
  b.pressed[i] = b.held[i] == 0;
  b.held[i] = value;
}

// Buttons read from a device without latch follow the device exactly.
void DeviceButton(i32 i, u8 value) {
  MouseButtons& b = gMouseButtons;
  if (b.latch[i]) {
    if (!value) b.latch[i] = b.pressed[i] = b.held[i] = 0;
    return;
  }
  // Must come before held is overwritten: the edge is the new value against the old held.
  b.pressed[i] = value && !b.held[i];
  b.held[i] = value;
}

// Treats a wheel turn as a button: 4 for negative dz, 5 for positive. A wheel has no release of
// its own, so the first poll without a turn releases both.
void Wheel(i32 dz) {
  MouseButtons& b = gMouseButtons;
  if (dz == 0) {
    for (i32 i = 4; i <= 5; ++i) b.held[i] = b.pressed[i] = b.latch[i] = 0;
    return;
  }
  const i32 turned = dz < 0 ? 4 : 5, other = dz < 0 ? 5 : 4;
  // After a flush the latch swallows one more turn in the same direction, then clears, so the
  // following turn counts again.
  if (b.latch[turned]) {
    b.latch[turned] = b.pressed[turned] = b.held[turned] = 0;
    return;
  }
  b.held[other] = b.pressed[other] = 0;
  b.pressed[turned] = b.held[turned] == 0;
  b.held[turned] = 1;
}

void PollDevice() {
  PlatMouseState st;
  PlatMouseRead r = PlatMouse_Read(&st);
  // A lost device is acquired and read again up to four times, stopping early when acquiring
  // fails. Without a good reading the deltas stay at the zeros set by Mouse_Poll and the buttons
  // keep their last state.
  for (int tries = 0; r == PLAT_MOUSE_LOST && tries < kMaxReacquire && PlatMouse_Acquire(); ++tries)
    r = PlatMouse_Read(&st);
  if (r == PLAT_MOUSE_OK) Mouse_ApplyDeviceState(st.dx, st.dy, st.dz, st.buttons);
}

void PollCursor() {
  for (i32 i = 0; i < 3; ++i) ButtonDown(i, 0x80, PlatCursor_ButtonDown(i));
  i32 x, y;
  // A cursor still at home has not moved, so it need not be set again; the deltas are already
  // zero.
  if (!PlatCursor_Get(gMainWindow, &x, &y) || (x == kCursorHome && y == kCursorHome)) return;
  // Movement is the distance from the home point, to which the cursor then returns so that it
  // never runs into a screen edge. At sensitivity 1, a cursor at (112, 95) gives deltas of 12 and
  // -5.
  gMouseDelta[0] = f32(x - kCursorHome) * gMouseSensitivity;
  gMouseDelta[1] = f32(y - kCursorHome) * gMouseSensitivity;
  PlatCursor_Set(gMainWindow, kCursorHome, kCursorHome);
}

// The range test must come first: a binding number can reach 65535, and shifting a 32-bit word by
// 32 or more is undefined.
bool JoyBit(u32 n) { return n < u32(kJoyBitCount) && (gJoyState >> n & 1); }
bool MouseHeld(u32 n) { return n < u32(kMouseButtonCount) && gMouseButtons.held[n]; }

void ClearActions() {
  for (InputAction& a : InputActions) a.state = a.repeatDeadline = 0;
}

void FlushMouseButtons() {
  MouseButtons& b = gMouseButtons;
  for (i32 i = 0; i < kMouseButtonCount; ++i) {
    b.pressed[i] = 0;
    // A button still down is latched, so it has to be released before it can register again. A
    // latch set by an earlier flush is kept.
    if (b.held[i]) b.latch[i] = 1;
    b.held[i] = 0;
  }
}

}  // namespace

i32 Input_CreateDirectInput(PlatWindow* window, void*) {
  gMouseDevice = PlatMouse_Create(window) ? 1 : 0;
  return gMouseDevice ? 0 : kDiErrGeneric;
}

void Input_AcquireDevices(i32 active) {
  if (!gMouseDevice) return;
  if (active) PlatMouse_Acquire();
  else PlatMouse_Unacquire();
}

i32 Input_Release() {
  if (gMouseDevice) PlatMouse_Release();
  // Later polls then read the cursor instead of the released device.
  gMouseDevice = 0;
  PlatJoy_Close();
  return 1;
}

void Mouse_ApplyDeviceState(i32 dx, i32 dy, i32 dz, const u8 buttons[4]) {
  gMouseDelta[0] = f32(dx) * gMouseSensitivity;
  gMouseDelta[1] = f32(dy) * gMouseSensitivity;
  gMouseDelta[2] = f32(dz) * gMouseSensitivity;
  for (i32 i = 0; i < 4; ++i) DeviceButton(i, buttons[i]);
  // Takes the raw dz, not the scaled delta, so the sensitivity has no effect on whether a turn
  // registers.
  Wheel(dz);
}

void Mouse_Poll() {
  gMouseDelta[0] = gMouseDelta[1] = gMouseDelta[2] = 0.0f;
  if (gMouseDevice) PollDevice();
  else PollCursor();
}

void Mouse_Update() {
  Mouse_Poll();
  MouseCursor& c = gMouseCursor;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow; an inverted box pins the cursor to x0.
  c.x = std::clamp(c.x + gMouseDelta[0], c.x0, std::max(c.x0, c.x1));
  c.y = std::clamp(c.y + gMouseDelta[1], c.y0, std::max(c.y0, c.y1));
  c.nx = c.x1 != 0.0f ? c.x / c.x1 : 0.0f;
  c.ny = c.y1 != 0.0f ? c.y / c.y1 : 0.0f;
  // Comes after the cursor has moved, so inversion affects only readers of gMouseDelta and not the
  // cursor itself.
  if (gMouseInvert) gMouseDelta[1] = -gMouseDelta[1];
  for (InputAction& a : InputActions)
    for (u32 slot = 0; slot < 3; ++slot)
      if (Binding_IsMouse(a.binding[slot])) SetSlot(a, slot, MouseHeld(Binding_Number(a.binding[slot])));
}

u32 Joy_StateWord(u32 x, u32 y, u32 buttons, const JoyCaps& caps) {
  auto axis = [](u32 v, u32 lo, u32 hi, u32* below, u32* above) {
    // A reversed range counts as 0 wide, avoiding unsigned wrap-around.
    const u32 r = hi >= lo ? hi - lo : 0;
    // Dividing before multiplying keeps a large range from overflowing. For 0..65535 the centre is
    // 32767 and dead is 24573, so a direction is on below 8194 or above 57340.
    const u32 centre = lo + r / 2, dead = (r / 8) * 3;
    *below = v < centre - dead;
    *above = v > centre + dead;
  };
  u32 left, right, up, down;
  axis(x, caps.xMin, caps.xMax, &left, &right);
  axis(y, caps.yMin, caps.yMax, &up, &down);
  // The mask keeps buttons past the 28th out of the four direction bits.
  return right << 31 | left << 30 | down << 29 | up << 28 | (buttons & 0x0FFFFFFF);
}

i32 Joy_Poll() {
  PlatJoyPos pos;
  if (gJoyId < 0 || !PlatJoy_Read(u32(gJoyId), &pos)) {
    // With no reading the word drops to 0, so the slots bound to the joystick are released in the
    // same Input_Update instead of sticking.
    gJoyState = 0;
    gJoyChanged = 0;
    return 0;
  }
  const u32 word = Joy_StateWord(pos.x, pos.y, pos.buttons, gJoyCaps);
  gJoyChanged = word != gJoyState;
  gJoyState = word;
  return 1;
}

void Joy_Init() {
  gJoyId = -1;
  const u32 count = PlatJoy_Count();
  PlatJoyPos pos;
  // Takes the lowest id that answers a read, since an id within the count may have no joystick
  // behind it.
  for (u32 id = 0; id < count; ++id)
    if (PlatJoy_Read(id, &pos)) {
      gJoyId = i32(id);
      break;
    }
  gJoyState = 0;
  gJoyChanged = 0;
  PlatJoyCaps caps{};
  if (gJoyId >= 0 && PlatJoy_Caps(u32(gJoyId), &caps))
    gJoyCaps = {caps.xMin, caps.xMax, caps.yMin, caps.yMax, caps.buttonCount};
}

void Input_Update(u32 now) {
  if (gJoyId != -1) {
    Joy_Poll();
    for (InputAction& a : InputActions)
      if (Binding_IsJoy(a.binding[2])) SetSlot(a, 2, JoyBit(Binding_Number(a.binding[2])));
  }
  Mouse_Update();
  for (InputAction& a : InputActions) {
    if (!(a.state & 0xFF)) continue;
    // The previous byte is empty, so this is a fresh press and the first repeat is due 350 ms
    // later. The signed difference in the next test stays correct when the 32-bit clock wraps.
    if (!(a.state & 0xFF00)) {
      a.repeatDeadline = now + kRepeatDelayMs;
    } else if (i32(now - a.repeatDeadline) >= 0) {
      // Clearing the previous byte makes Input_Pressed true again for this pass. A press at 1000
      // repeats from 1350 and then every 50 ms, as far as passes fall on those times.
      a.state &= 0xFF;
      a.repeatDeadline = now + kRepeatStepMs;
      gInputChanged = 1;
    }
  }
}

void Input_UpdateFrame(u32 nowMs) {
  Input_Update(nowMs);
  // 28 and 1 are the codes of Enter and Esc in KeyNameTable.
  gEnterPressed = gKeyDownEvent && gLastScanCode == 28;
  gEscPressed = gKeyDownEvent && gLastScanCode == 1;
}

void Input_Roll() {
  // Multiplying by 0x101 copies the low byte into the next one: 0x05 becomes 0x0505. The mask
  // first drops the older byte.
  for (InputAction& a : InputActions) a.state = (a.state & 0xFF) * 0x101;
}

void Input_Flush() {
  ClearActions();
  gInputChanged = gKeyDownEvent = gKeyFirstPress = gKeyUpEvent = 0;
  gJoyChanged = 0;
  gShiftHeld = gCtrlHeld = gKeyHeld = 0;
  gLastVirtualKey = gLastScanCode = gLastChar = 0;
  gLastKeyCode = 0;
  gEnterPressed = gEscPressed = 0;
  gMenuUp = gMenuDown = 0;
  FlushMouseButtons();
}

// Narrower than Input_Flush: the key event flags, last key codes, joystick change flag and menu
// flags keep their values.
void Input_FlushActions() {
  ClearActions();
  FlushMouseButtons();
  gEnterPressed = gEscPressed = 0;
}

i32 Mouse_InRect(f32 x0, f32 y0, f32 x1, f32 y1) {
  const MouseCursor& c = gMouseCursor;
  // Compares the cursor's normalised position, so the corners are fractions of x1 and y1. Edges
  // are inclusive, and a point on a shared edge lies in both rectangles.
  return c.nx >= x0 && c.nx <= x1 && c.ny >= y0 && c.ny <= y1;
}

void Input_BindingName(char* out, u32 outSize, i32 code) {
  static const char* const kMouse[kMouseButtonCount] = {"Mouse L", "Mouse R",    "Mouse M",
                                                         "Mouse 3", "Wheel Down", "Wheel Up"};
  static const char* const kJoyDirs[4] = {"Joy. Up", "Joy. Down", "Joy. Left", "Joy. Right"};
  if (!out || outSize == 0) return;
  const u32 n = Binding_Number(code);
  // Joystick codes and the waiting code are positive too, so these shapes must be tested before
  // the plain key branch. For example 0x00FF001C is joystick bit 28 and yields "Joy. Up".
  if (Binding_IsMouse(code)) {
    std::snprintf(out, outSize, "%s", n < u32(kMouseButtonCount) ? kMouse[n] : " ");
  } else if (Binding_IsJoy(code)) {
    if (n >= 28 && n <= 31) std::snprintf(out, outSize, "%s", kJoyDirs[n - 28]);
    else std::snprintf(out, outSize, "Joystick %d", i32(n));
  } else if (code == kBindingWaiting) {
    std::snprintf(out, outSize, "? ? ?");
  } else if (code > 0) {
    // A key code without an entry is shown in hexadecimal, so 86 appears as "56".
    const KeyNameEntry* e = std::find_if(std::begin(KeyNameTable), std::end(KeyNameTable),
                                         [&](const KeyNameEntry& k) { return k.code == u32(code); });
    if (e != std::end(KeyNameTable)) std::snprintf(out, outSize, "%s", e->name);
    else std::snprintf(out, outSize, "%X", u32(code));
  } else {
    std::snprintf(out, outSize, "-----");
  }
}
