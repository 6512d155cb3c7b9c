// The controls page reached from the options page: a clicked cell captures
// a key, a mouse button, a wheel turn or a joystick bit, a code moves from
// wherever it was bound, Escape gives up a capture and then leaves, the
// cells that cannot be bound, the list's scrolling every 100 ms, the
// default bindings, and Apply and Cancel.
#include "tests/support/options_fixture.h"

#include "core/input.h"
#include "core/window.h"

#include <cstring>
#include <string>

namespace {

// Binding codes share one i32: mouse codes add the index in gMouseButtons.pressed to kMouseL, so
// wheel up is index 5, and joystick codes add a bit number to kJoy. Plain key codes are small
// numbers, and 0 is an empty slot.
constexpr i32 kMouseL = i32(0xFF000000u), kWheelUp = i32(0xFF000005u), kJoy = 0x00FF0000;
constexpr i32 kW = 17, kSpace = 57, kEnterKey = 28, kEscKey = 1;

// Opens the controls page on known bindings for each test. Edits go to gEditActions and reach the
// live InputActions only through Apply, so the tests read both to tell a pending change from an
// applied one. The live table is saved first and restored afterwards.
struct Controls : OptionsTest {
  void SetUp() override {
    OptionsTest::SetUp();
    std::memcpy(saved_, InputActions, sizeof saved_);
    // Copies three 4-byte codes per action. It must come before the page opens, since the page
    // takes its editing copy from the live table.
    for (u32 a = 0; a < kInputActionCount; ++a) std::memcpy(InputActions[a].binding, kConfigDefaults[a], 12);
    gJoyId = -1;
    Open();
    Enter();
    Frames(1);
    Frames(1);
    ASSERT_EQ(gControlsPageLoaded, 1);
  }
  void TearDown() override {
    std::memcpy(InputActions, saved_, sizeof saved_);
    OptionsTest::TearDown();
  }
  static const MenuHotRect& R(i32 id) { return gControlsHotRects[id]; }
  // The cell of an action row shown on the list and a column (1..3: the
  // binding slots), the pointer over it for a frame.
  void PointAtCell(i32 row, i32 column) {
    static constexpr f32 kColumnCentres[4] = {172.5f, 306.5f, 389.5f, 472.5f};
    const ControlsListLayout& l = gControlsList;
    gMouseCursor.x = kColumnCentres[column];
    // Rows are 21 units high and the half aims at the centre: with top = 0, row 4 lies 94.5 below
    // the list's y. The row must be scrolled into view for the click to hit it.
    gMouseCursor.y = l.y + (f32(row - l.top) + 0.5f) * 21.0f;
    gMouseCursor.nx = gMouseCursor.x / gMouseCursor.x1;
    gMouseCursor.ny = gMouseCursor.y / gMouseCursor.y1;
    Frames(1, 10);
  }
  // A click on the cell.
  void ClickCell(i32 row, i32 column) {
    PointAtCell(row, column);
    gMouseButtons.held[0] = 1;
    gMouseButtons.pressed[0] = 1;
    Frames(1, 10);
    gMouseButtons.held[0] = 0;
    Frames(1, 10);
  }
  // A key as the window reports it: down for one frame, then up.
  void Key(i32 code) {
    gKeyHeld = 1;
    gKeyDownEvent = 1;
    gLastKeyCode = code;
    // The scan code drops the high bit that extended keys carry in the key code: 200 becomes 72.
    gLastScanCode = u16(code & 0x7F);
    gEnterPressed = code == kEnterKey;
    gEscPressed = code == kEscKey;
    Frames(1, 10);
    gKeyHeld = 0;
    Frames(1, 10);
  }
  // Reads the page's editing copy, so a change shows here before it is applied.
  static i32 Slot(i32 row, i32 slot) { return gEditActions[row].binding[slot]; }
  static std::string Name(i32 row, i32 slot) {
    char text[32];
    Input_BindingName(text, sizeof text, Slot(row, slot));
    return text;
  }
  // "setup.cfg"'s defaults, by action row.
  static constexpr i32 kConfigDefaults[24][3] = {
      {kMouseL, 157, kJoy + 3}, {kMouseL + 1, 184, kJoy + 2}, {17, 200, kJoy + 28}, {31, 208, kJoy + 29},
      {57, 0, kJoy + 1},        {0, 203, kJoy + 30},          {0, 205, kJoy + 31},  {30, 51, kJoy + 6},
      {32, 52, kJoy + 7},       {58, 0, 0},                   {18, 0, kJoy + 0},    {16, 28, kJoy + 8},
      {33, 0, kJoy + 9},        {64, 0, kJoy + 5},            {65, 0, 0},           {42, kMouseL + 2, kJoy + 5},
      {0, 0, 0},                {63, 0, 0},                   {66, 0, 0},           {29, 27, kJoy + 4},
      {0, 26, 0},               {15, 0, 0},                   {60, 0, 0},           {62, 0, 0},
  };
  InputAction saved_[kInputActionCount];
};

TEST_F(Controls, AKeyMovesToTheClickedCellAndLeavesItsOldPlace) {
  ClickCell(ACTION_JUMP, 1);
  EXPECT_TRUE(Clicked());
  ASSERT_EQ(gControlsList.capturing, 1);
  EXPECT_EQ(Slot(ACTION_JUMP, 0), kSpace) << "the click that chose the cell binds nothing";
  Key(kW);
  EXPECT_EQ(gControlsList.capturing, 0);
  EXPECT_EQ(Slot(ACTION_JUMP, 0), kW);
  EXPECT_EQ(Name(ACTION_MOVE_FORWARD, 0), "-----") << "W left \"Move Forward\"";
  EXPECT_EQ(Name(ACTION_MOVE_FORWARD, 1), "Up") << "its other keys stay";
  EXPECT_EQ(Slot(ACTION_MOVE_FORWARD, 2), kJoy + 28);
  EXPECT_EQ(InputActions[ACTION_MOVE_FORWARD].binding[0], kW) << "nothing is live before Apply";

  // Into the empty "Button 2" of "Jump": Space stays beside it, and only
  // the action W came from loses it.
  ClickCell(ACTION_JUMP, 2);
  Key(kSpace);
  EXPECT_EQ(Slot(ACTION_JUMP, 1), kSpace);
  EXPECT_EQ(Slot(ACTION_JUMP, 0), kW);
  // The two actions involved were checked above; the others must still match the defaults, so a
  // move may clear only the slot that held the code.
  for (u32 a = 0; a < kInputActionCount; ++a) {
    if (a == ACTION_JUMP || a == ACTION_MOVE_FORWARD) continue;
    for (i32 s = 0; s < 3; ++s) EXPECT_EQ(Slot(a, s), kConfigDefaults[a][s]) << a << " " << s;
  }

  // Enter is a key like any other while a cell waits.
  ClickCell(ACTION_RUN_WALK, 2);
  // Enter was the second key of ACTION_USEITEM, so that slot must end up empty.
  Key(kEnterKey);
  EXPECT_EQ(Slot(ACTION_RUN_WALK, 1), kEnterKey);
  EXPECT_EQ(Slot(ACTION_USEITEM, 1), 0);
  EXPECT_EQ(gControlsPageShown, 1) << "it did not leave the page";
}

TEST_F(Controls, MouseButtonsAndTheWheelAreBoundInTheButtonColumns) {
  ClickCell(ACTION_STRAFE_LEFT, 2);
  // The first click only starts the capture; this second one is itself captured as the left mouse
  // button, taking it from ACTION_ATTACK_1.
  ClickCell(ACTION_STRAFE_LEFT, 2);
  EXPECT_EQ(Name(ACTION_STRAFE_LEFT, 1), "Mouse L") << "the next click over the list";
  EXPECT_EQ(Slot(ACTION_ATTACK_1, 0), 0) << "and \"Cast Spell\" lost it";
  ClickCell(ACTION_RUN_WALK, 1);
  gMouseButtons.pressed[5] = 1;
  Frames(1, 10);
  EXPECT_EQ(Name(ACTION_RUN_WALK, 0), "Wheel Up");
  EXPECT_EQ(Slot(ACTION_RUN_WALK, 0), kWheelUp);
}

TEST_F(Controls, EscapeGivesUpACaptureThenClosesWithoutApplying) {
  ClickCell(ACTION_USE, 1);
  Key(kEscKey);
  EXPECT_EQ(gControlsList.capturing, 0);
  EXPECT_EQ(Slot(ACTION_USE, 0), 18) << "E stays";
  EXPECT_EQ(gMenuOptionsPage, 1) << "the page stays open";
  ClickCell(ACTION_USE, 1);
  Key(kW);
  // With no capture waiting, Escape now closes the page and drops the W just assigned.
  Key(kEscKey);
  EXPECT_EQ(gMenuOptionsPage, 0);
  EXPECT_EQ(gOptionsPageLoaded, 0);
  EXPECT_EQ(gControlsPageLoaded, 0);
  EXPECT_EQ(gMenuOpen, 1);
  EXPECT_EQ(InputActions[ACTION_USE].binding[0], 18) << "nothing applied";
  EXPECT_EQ(InputActions[ACTION_MOVE_FORWARD].binding[0], kW);
}

TEST_F(Controls, JoystickCellsTakeTheHighestBitAndLeaveTheOthersBound) {
  ClickCell(ACTION_RUN_WALK, 3);
  EXPECT_EQ(gControlsList.capturing, 0) << "no joystick: no joystick cell";
  EXPECT_FALSE(Clicked());
  gJoyId = 0;
  // These four hold kJoy + 28 to kJoy + 31 by default, and their joystick cells refuse a capture
  // even with a joystick present.
  for (i32 row : {ACTION_MOVE_FORWARD, ACTION_MOVE_BACKWARD, ACTION_TURN_LEFT, ACTION_TURN_RIGHT}) {
    ClickCell(row, 3);
    EXPECT_EQ(gControlsList.capturing, 0) << row << ": the stick's own directions";
  }
  ClickCell(ACTION_RUN_WALK, 3);
  ASSERT_EQ(gControlsList.capturing, 1);
  gKeyHeld = 1;
  gLastKeyCode = kW;
  Frames(1, 10);
  gKeyHeld = 0;
  EXPECT_EQ(gControlsList.capturing, 1) << "keys are not taken here";
  EXPECT_EQ(Slot(ACTION_RUN_WALK, 2), 0);
  // Buttons 4 and 9 at once ("Cast Spell"'s and "Use Item"'s): the highest
  // moves, "Cast Spell" keeps its own.
  gJoyState = 1u << 3 | 1u << 8;
  gJoyChanged = 1;
  Frames(1, 10);
  EXPECT_EQ(gControlsList.capturing, 0);
  // The state has bits 3 and 8 set. Bit 8 wins and leaves ACTION_USEITEM, while bit 3 is ignored,
  // so kJoy + 3 remains with ACTION_ATTACK_1. The name shows the bit number, counted from 0.
  EXPECT_EQ(Name(ACTION_RUN_WALK, 2), "Joystick 8");
  EXPECT_EQ(Slot(ACTION_USEITEM, 2), 0);
  EXPECT_EQ(Slot(ACTION_ATTACK_1, 2), kJoy + 3);
}

TEST_F(Controls, TheListScrollsFrom0To13AndHeldArrowsRepeatEvery100Ms) {
  Down(R(kCtlScrollUp));
  EXPECT_EQ(gControlsList.top, 0);
  EXPECT_FALSE(Clicked()) << "no click when the list does not move";
  Up();
  Down(R(kCtlScrollDown));
  EXPECT_EQ(gControlsList.top, 1);
  EXPECT_TRUE(Clicked());
  // Nine frames of 10 ms stop just short of the repeat, and the next one reaches it.
  Frames(9, 10);
  EXPECT_EQ(gControlsList.top, 1) << "90 ms held";
  Frames(1, 10);
  EXPECT_EQ(gControlsList.top, 2) << "100 ms held";
  // Two seconds would allow 20 more steps, but the list has 24 rows and shows 11, so top stops at
  // 24 - 11 = 13.
  Frames(200, 10);
  EXPECT_EQ(gControlsList.top, 13) << "rows 13 to 23 shown last";
  // Called only to use up the click left by the scrolling, so that the next check hears just what
  // the blocked list does.
  Clicked();
  Frames(20, 10);
  EXPECT_FALSE(Clicked());
  Up();
  Press(ACTION_MOVE_FORWARD);  // W: the menus' Up
  Frames(1, 10);
  Release(ACTION_MOVE_FORWARD);
  EXPECT_EQ(gControlsList.top, 12);
  ClickCell(ACTION_QUICK_SAVE, 1);
  ASSERT_EQ(gControlsList.capturing, 1);
  Click(R(kCtlScrollUp));
  EXPECT_EQ(gControlsList.capturing, 0) << "a scroll arrow ends the capture";
  EXPECT_EQ(gControlsList.top, 11);
}

TEST_F(Controls, DefaultThenApplyGivesThePagesTableWithoutTheSpellsJoystickButton) {
  // Emptied first, so a binding that Default failed to write would show up as 0.
  for (InputAction& a : gEditActions) a.binding[0] = a.binding[1] = a.binding[2] = 0;
  Click(R(kCtlDefault));
  EXPECT_TRUE(Clicked());
  Click(R(kCtlApply));
  EXPECT_EQ(gMenuOptionsPage, 0);
  for (u32 a = 0; a < kInputActionCount; ++a)
    for (i32 s = 0; s < 3; ++s) {
      // The page's own table is expected to differ from the configuration defaults in this one
      // slot.
      const i32 expected = a == ACTION_SPELLS && s == 2 ? 0 : kConfigDefaults[a][s];
      EXPECT_EQ(InputActions[a].binding[s], expected) << a << " " << s;
    }
  EXPECT_STREQ(InputActions[ACTION_SPELLS].displayName, "Spells");
}

TEST_F(Controls, CancelDropsTheEditedBindingsAndApplyWhileCapturingOnlyEndsTheCapture) {
  ClickCell(ACTION_JUMP, 1);
  Click(R(kCtlApply));
  EXPECT_EQ(gControlsList.capturing, 0);
  EXPECT_EQ(gMenuOptionsPage, 1) << "the first Apply only ended the capture";
  ClickCell(ACTION_JUMP, 1);
  Key(kW);
  Click(R(kCtlCancel));
  EXPECT_EQ(gMenuOptionsPage, 0);
  EXPECT_EQ(InputActions[ACTION_JUMP].binding[0], kSpace);
  // Opening again must rebuild the editing copy from the live table, or the cancelled W would
  // still be shown.
  Reopen();
  Frames(1);
  EXPECT_EQ(gControlsPageShown, 1);
  EXPECT_EQ(Slot(ACTION_JUMP, 0), kSpace) << "the copy is taken again";
  ClickCell(ACTION_JUMP, 1);
  Key(kW);
  Click(R(kCtlApply));
  EXPECT_EQ(InputActions[ACTION_JUMP].binding[0], kW);
  // Apply writes both sides of the move: the action that gained W and the slot that lost it.
  EXPECT_EQ(InputActions[ACTION_MOVE_FORWARD].binding[0], 0);
}

}  // namespace
