// The menu pages and the top bar: opening the menu over the frozen world,
// switching, setting up and leaving pages, closing, the top bar with its
// indicator lights, the scroll arrows, and the menu half of the frame's
// interface input.
#include "frontend/menu.h"
#include "frontend/spellbook.h"

#include "actors/cinematic.h"
#include "audio/sound.h"
#include "core/config.h"
#include "core/input.h"
#include "core/timer.h"
#include "core/window.h"
#include "world/level.h"

#include <algorithm>
#include <cmath>

i32 gMenuOpen = 0;
i32 gMenuPage = -1;
i32 gMenuSaveLoadPage = 0, gMenuOptionsPage = 0, gMenuPausedSound = 0;
MenuPageScrollFn gMenuPageScroll = nullptr;
i32 gScrollArrowsShown = 0;
const char* const kJournalTabNames[5] = {"JSECTION1", "JSECTION2", "JSECTION3", "JSECTION4", "JSECTION5"};

namespace {

// Slots 12 to 15 follow the order of kScrollRects and kScrollNames: left up, left down, right up,
// right down. ScrollArrowInput works out direction and column from that order alone.
constexpr i32 kSlotScrollArtL = 10, kSlotScrollArtR = 11, kSlotScrollFirst = 12, kSlotScrollLast = 15;
constexpr i32 kSlotPrismetBarL = 6, kSlotPrismetBarR = 7;
constexpr u32 kScanUp = 0x48, kScanDown = 0x50;
constexpr f32 kTopBarRestZ = 256.807f;
constexpr f32 kLightHeight = 273.0f;

struct HotRect {
  f32 x0, y0, x1, y1;
};
// Corners are fractions of the screen. The index is also the page number, since MenuInput hands a
// clicked button's offset straight to Menu_SetPage; index 4, BRETURN, equals kMenuPageClose.
// kTopBarButtons and kLightOffsets must keep the same order.
constexpr HotRect kTopBarRects[5] = {
    {0.6125f, 0.0116667f, 0.66f, 0.08f},     // BMAIN
    {0.40875f, 0.0116667f, 0.4575f, 0.08f},  // BMAGIC
    {0.47375f, 0.0116667f, 0.525f, 0.08f},   // BINV
    {0.54125f, 0.0116667f, 0.59f, 0.08f},    // BJOURNAL
    {0.34f, 0.0116667f, 0.39125f, 0.08f},    // BRETURN
};
constexpr const char* kTopBarButtons[5] = {"BMAIN", "BMAGIC", "BINV", "BJOURNAL", "BRETURN"};
constexpr f32 kLightOffsets[5] = {-110.0f, 52.0f, 0.0f, -52.0f, 110.0f};

constexpr HotRect kScrollRects[4] = {
    {0.02375f, 0.115f, 0.0725f, 0.24f},      // SCROLLLUP
    {0.03f, 0.3216667f, 0.07875f, 0.445f},   // SCROLLLDOWN
    {0.9275f, 0.115f, 0.97625f, 0.24f},      // SCROLLRUP
    {0.92f, 0.3216667f, 0.96875f, 0.445f},   // SCROLLRDOWN
};
constexpr const char* kScrollNames[4] = {"SCROLLLUP", "SCROLLLDOWN", "SCROLLRUP", "SCROLLRDOWN"};

constexpr HotRect kJournalTabRects[5] = {
    {0.3375f, 0.915f, 0.39125f, 0.9866667f}, {0.405f, 0.915f, 0.45875f, 0.9866667f},
    {0.4725f, 0.915f, 0.52625f, 0.9866667f}, {0.54125f, 0.915f, 0.595f, 0.9866667f},
    {0.61f, 0.915f, 0.66375f, 0.9866667f},
};
constexpr HotRect kJournalHeaderRects[3] = {
    {0.0725f, 0.115f, 0.3425f, 0.1916667f},
    {0.36375f, 0.1216667f, 0.63375f, 0.1983333f},
    {0.65625f, 0.115f, 0.92625f, 0.1916667f},
};

i32 gHoverArrow = -1;  // the scroll hot spot under the pointer, -1 none

void SetHot(i32 slot, const HotRect& r) { MenuSlot_SetHot(slot, r.x0, r.y0, r.x1, r.y1); }

i32 Group(const char* name) { return Interface_Group(name); }

void ClearSlots(i32 first, i32 last) {
  for (i32 i = first; i <= last; ++i) Interface_ClearSlot(i);
}

// Puts the slot into state 2 with a clear as its pending action, where ClearSlots would empty it
// at once.
void LeaveWhenDone(i32 slot) { MenuSlot_SetStateAction(slot, 2, SlotAction_Clear, 0); }

// The range check guards both the shift and the timer array. Page 2, for example, clears mask 4
// and timer 2.
void ClearIndicator(i32 page) {
  if (page < 0 || page > 4) return;
  gInterfaceState.indicatorLights &= ~(1u << page);
  gInterfaceState.indicatorTimersMs[page] = 0;
}

void Background() { MenuSlot_Setup(0, Group("I_BACKGR"), "BACKGROUND1", 0, 1); }

// Also serves a menu without a running level, so it relies on no level state. Arrows left from a
// previous page are hidden here because the menu tree does not use them.
void SetupMainPage() {
  Input_Flush();
  gMenuSaveLoadPage = gMenuOptionsPage = 0;
  MainMenu_Reset();
  ScrollArrows_Hide();
  const i32 g = Group("I_BACKGR");
  MenuSlot_Setup(0, g, "BACKGROUND1", 0, 1);
  if (!gHudVisible) MenuSlot_Setup(1, g, "BACKGROUND2", 0, 1);
  MenuSlot_Setup(2, g, "BACKGROUND3", 0, 1);
  MenuSlot_SetHook(2, MainMenu_Draw);
}

void SetupInventoryPage() {
  Background();
  MenuSlot_Setup(1, Group("I_SHEETS"), "SHEET_", 0, 0);
  MenuSlot_SetHook(1, InventoryPage_Sheet);
  MenuSlot_Setup(3, Group("I_BOTBARS"), "INVENTBAR", 0, 1);
  MenuSlot_SetState(3, 1);
  ScrollArrows_Show();
  gMenuPageScroll = InventoryPage_Scroll;
}

void SetupPage(i32 page) {
  switch (page) {
    case kMenuPageMain: SetupMainPage(); break;
    case kMenuPageMagic: MagicPage_Setup(); break;
    case kMenuPageInventory: SetupInventoryPage(); break;
    case kMenuPageJournal: JournalPage_Setup(); break;
    default: break;
  }
}

// The scroll arrows are not touched here: the next sheet page reuses them, SetupMainPage hides
// them, and Menu_Close clears their slots.
void LeavePage(i32 page) {
  switch (page) {
    case kMenuPageMain:
      if (gMenuSaveLoadPage) {
        SaveLoadPage_Leave();
      } else if (gMenuOptionsPage) {
        OptionsPage_Leave();
        gMenuOptionsPage = 0;
        Cursor_SetShape(0);
        Input_Flush();
      }
      // Resetting both flags keeps Menu_Close, which tests them too, from leaving the same page a
      // second time when the menu is closing.
      gMenuSaveLoadPage = gMenuOptionsPage = 0;
      Input_Flush();
      ClearSlots(0, 3);
      break;
    case kMenuPageMagic:
      Interface_ClearSlot(0);
      Interface_ClearSlot(3);
      LeaveWhenDone(4);
      LeaveWhenDone(5);
      gMenuPageScroll = nullptr;
      Interface_ClearSlot(kSlotPrismetBarL);
      Interface_ClearSlot(kSlotPrismetBarR);
      Interface_ClearSlot(kSlotDraggedPrismet);
      // The current spell may have stopped being castable while this page was up. The search for
      // another starts at -1, ahead of index 0.
      if (!Spell_IsCastable(gInterfaceState.currentSpell)) gInterfaceState.currentSpell = Spell_NextCastable(-1);
      break;
    case kMenuPageInventory:
      ClearSlots(0, 1);
      LeaveWhenDone(3);
      gInterfaceState.currentItem = Inventory_NearestVisible(gInterfaceState.currentItem);
      break;
    case kMenuPageJournal:
      gMenuPageScroll = nullptr;
      ClearSlots(0, 9);
      break;
    default: break;
  }
}

}  // namespace

// The top bar drops down in slot 18 and builds itself once it is down; a
// drop already under way goes on.
void TopBar_Drop() {
  const MenuSlot& s = gMenuSlots[kSlotTopBarBack];
  // All three tests are needed: TopBar_Close uses the same slot with a clear action, and a bar on
  // its way out must be replaced by a new drop.
  if (s.assigned && s.pendingAction == SlotAction_Call && s.actionArg == SlotFn_TopBarOpen) return;
  MenuSlot_Setup(kSlotTopBarBack, Group("I_CONTR"), "TOPBAR", -1, 1);
  MenuSlot_SetHook(kSlotTopBarBack, TopBar_DrawLights);
  MenuSlot_SetStateAction(kSlotTopBarBack, 1, SlotAction_Call, SlotFn_TopBarOpen);
}

namespace {

void PlayMenuMusic() {
  // The channel is loaded once and kept for later openings. A failed load leaves it negative, so
  // the menu stays silent and the next call tries again.
  if (gMenuMusicChannel < 0) gMenuMusicChannel = SoundChannel_LoadFile(File_PreferInstallPath("DATA\\BASEDATA\\MENU.RCS"));
  if (gMenuMusicChannel < 0) return;
  // Clamping comes before the cast because converting a negative float to unsigned is undefined. A
  // level of -5 gives 0 and 130 gives 100.
  SoundChannel_SetVolume(gMenuMusicChannel, u32(std::clamp(gMusicLevel, 0.0f, 100.0f)));
  SoundChannel_Play(gMenuMusicChannel, 1);
}

// The comparisons are strict, so a pointer exactly on an edge is outside and a rectangle of zero
// size matches nothing.
bool Inside(const MenuSlot& s) {
  const f32 x = gMouseCursor.nx, y = gMouseCursor.ny;
  return x > s.hotRect[0] && x < s.hotRect[2] && y > s.hotRect[1] && y < s.hotRect[3];
}

// Searches from the highest slot down, so where hot rectangles overlap the higher slot number
// wins.
i32 HoveredSlot() {
  for (i32 i = kMenuSlotCount - 1; i >= 0; --i)
    if (gMenuSlots[i].assigned && gMenuSlots[i].clickable && Inside(gMenuSlots[i])) return i;
  return -1;
}

// A press restarts state 2, and scrolling goes on each frame while that state shows and the button
// is held. Sliding onto an arrow with the button already down therefore only highlights it.
void ScrollArrowInput(i32 slot) {
  if (gHoverArrow >= 0 && gHoverArrow != slot) MenuSlot_SetState(gHoverArrow, 0);
  gHoverArrow = slot;
  i32 flags = 0;
  if (Menu_Clicked()) {
    MenuSlot_RestartState(slot, 2);
    Menu_UseClick();
    flags = kScrollPressBegan;
  }
  if (MenuSlot_Shows(slot, 2) && gMouseButtons.held[0]) {
    Cursor_SetShape(3);
    const i32 k = slot - kSlotScrollFirst;
    // Even offsets scroll up and the first two belong to the left column. Slot 13 gives k = 1, so
    // direction -1 and column 1; slot 14 gives k = 2, so direction 1 and column 0.
    const i32 direction = (k % 2 == 0) ? 1 : -1, column = k < 2 ? 1 : 0;
    if (gMenuPageScroll) gMenuPageScroll(direction, column + flags);
  } else {
    MenuSlot_SetState(slot, 1);
  }
}

// Works like ScrollArrowInput but remembers no hovered slot: on each frame the pointer is over
// neither end, both are put back to state 0.
void PrismetBarInput(i32 hovered) {
  if (hovered != kSlotPrismetBarL && hovered != kSlotPrismetBarR) {
    MenuSlot_SetState(kSlotPrismetBarL, 0);
    MenuSlot_SetState(kSlotPrismetBarR, 0);
    return;
  }
  if (Menu_Clicked()) {
    MenuSlot_SetState(hovered, 2);
    Menu_UseClick();
  }
  if (MenuSlot_Shows(hovered, 2) && gMouseButtons.held[0]) {
    Cursor_SetShape(3);
    PrismetBar_Scroll(hovered == kSlotPrismetBarL ? -1 : 1);
  } else {
    MenuSlot_SetState(hovered, 1);
  }
}

void MenuInput() {
  Cursor_SetShape(0);
  gMenuUp = (gKeyDownEvent && gLastScanCode == kScanUp) || Input_Pressed(InputActions[ACTION_MOVE_FORWARD]) ||
            gMouseButtons.pressed[5];
  gMenuDown = (gKeyDownEvent && gLastScanCode == kScanDown) ||
              Input_Pressed(InputActions[ACTION_MOVE_BACKWARD]) || gMouseButtons.pressed[4];
  // A 0 from the main page is turned into an Esc press, so both ways of closing go through the one
  // branch below.
  if (gMenuPage == kMenuPageMain && !MainMenu_Input()) gEscPressed = 1;
  // Without a level there is no game to return to: Esc is ignored and no slot is tested for the
  // pointer.
  if (!gLevelLoaded) return;
  if (gEscPressed) {
    Menu_SetPage(kMenuPageClose);
    return;
  }
  const i32 hovered = HoveredSlot();
  if (hovered >= 0) {
    Cursor_SetShape(2);
    if (hovered >= kSlotTopBarButtons && hovered < kSlotTopBar && Menu_Clicked()) {
      Cursor_SetShape(3);
      Menu_SetPage(hovered - kSlotTopBarButtons);
    } else if (hovered >= kSlotScrollFirst && hovered <= kSlotScrollLast && gScrollArrowsShown) {
      ScrollArrowInput(hovered);
    }
  } else if (gHoverArrow >= 0) {
    MenuSlot_SetState(gHoverArrow, 0);
    gHoverArrow = -1;
  }
  // gMenuPage is read again because a top bar click above may have switched it. The new page then
  // gets this frame's input, with hovered still naming the clicked button.
  if (gMenuPage == kMenuPageMagic) PrismetBarInput(hovered);
  else if (gMenuPage == kMenuPageJournal) JournalPage_Input(hovered);
}

}  // namespace

bool Menu_Clicked() { return gMouseButtons.pressed[0] != 0; }
void Menu_UseClick() { gMouseButtons.pressed[0] = 0; }

void Menu_CenterPointer() {
  MouseCursor& c = gMouseCursor;
  c.x = (c.x0 + c.x1) * 0.5f;
  c.y = (c.y0 + c.y1) * 0.5f;
  // The normalized position divides by the far edge, and an edge of 0 yields 0 instead of a
  // division by zero. A box from 0 to 640 gives x = 320 and nx = 0.5.
  c.nx = c.x1 != 0.0f ? c.x / c.x1 : 0.0f;
  c.ny = c.y1 != 0.0f ? c.y / c.y1 : 0.0f;
}

void Menu_Open(i32 page) {
  // One load per opening: the bank stays until the menu closes.
  if (!gSoundBankMenu.loaded) SoundList_Load(File_PreferInstallPath("DATA\\sound\\menuSND.lst"), &gSoundBankMenu);
  gMenuOpen = 1;
  gHoverArrow = -1;
  // Captured before gWorldVisible is cleared below, while the world still counts as visible.
  SaveThumbnail_Capture(gSaveThumbnail, kSaveThumbnailSize, kSaveThumbnailSize);
  // The flag pairs this pause with a single resume in Menu_Close, even if the menu is opened again
  // while already open.
  if (!gMenuPausedSound) {
    gMenuPausedSound = 1;
    SND_PauseAll();
  }
  gWorldVisible = 0;
  gLevelFrozen = 1;
  if (gLevelLoaded && Interface_Ready()) {
    gInterfaceState.itemStripHide = gInterfaceState.spellStripHide = 1;
    if (page < kMenuPageMain || page > kMenuPageJournal) page = kMenuPageMain;
    gMenuPage = page;
    // Menu_Close empties the arrow slots without resetting this flag. Left at 1, it would make
    // ScrollArrows_Show return early and the page would have no arrows.
    gScrollArrowsShown = 0;
    // The bar can already be down for a blinking light, and then only the button changes.
    // Otherwise it drops, and TopBar_Open later selects the button from gMenuPage.
    if (gInterfaceState.topBarOpen) MenuSlot_SetState(kSlotTopBarButtons + page, 2);
    else TopBar_Drop();
    ClearIndicator(page);
    SetupPage(page);
  } else {
    gMenuPage = kMenuPageMain;
    SetupMainPage();
    PlayMenuMusic();
  }
}

// The old page is left before gMenuPage changes and the new one is set up after. Asking for the
// current page does nothing, so its slots are not restarted.
void Menu_SetPage(i32 page) {
  if (page == gMenuPage) return;
  const i32 old = gMenuPage;
  if (old >= kMenuPageMain && old <= kMenuPageJournal)
    MenuSlot_SetStateAction(kSlotTopBarButtons + old, 3, SlotAction_State, 0);
  LeavePage(old);
  gMenuPage = page;
  if (page >= kMenuPageMain && page <= kMenuPageJournal) {
    MenuSlot_SetStateAction(kSlotTopBarButtons + page, 1, SlotAction_State, 2);
    ClearIndicator(page);
    SetupPage(page);
    return;
  }
  // These slots must be emptied before Menu_Close, because TopBar_Close sets up kSlotTopBarBack
  // again for the departing bar and a later clear would wipe it.
  ClearSlots(kSlotTopBarBack, kSlotTopBar - 1);
  LeaveWhenDone(kSlotTopBar);
  Menu_Close();
}

void Menu_Close() {
  if (gMenuSaveLoadPage) SaveLoadPage_Leave();
  if (gMenuOptionsPage) OptionsPage_Leave();
  SoundList_Unload(&gSoundBankMenu);
  // Covers page art and scroll arrows, and cuts short bottom bars that LeavePage had put into
  // their leaving state. The top bar's slots are left to TopBar_Close.
  ClearSlots(0, 15);
  TopBar_Close();
  gMenuOpen = gMenuSaveLoadPage = gMenuOptionsPage = 0;
  Prismet_EndDrag();  // a Prismet still on the pointer goes back to its place
  if (gMenuPausedSound) {
    SND_ResumeAll();
    gMenuPausedSound = 0;
  }
  gLevelFrozen = 0;
  gWorldVisible = 1;
  Input_Flush();
  gSkipPresentOnce = 1;
  gMenuPage = -1;
  Input_Flush();
}

void MagicPage_Setup() {
  Background();
  MenuSlot_Setup(3, Group("I_SHEETS"), "SHEET_", 0, 0);
  MenuSlot_SetHook(3, MagicPage_Sheet);
  const i32 bars = Group("I_BOTBARS");
  MenuSlot_Setup(4, bars, "PRISBARBACK", 1, 1);
  MenuSlot_SetHook(4, PrismetBar_Draw);
  MenuSlot_Setup(5, bars, "PRISBAR", 1, 1);
  MenuSlot_Setup(kSlotPrismetBarL, bars, "PRISBARL", 0, 1);
  MenuSlot_SetHot(kSlotPrismetBarL, 0.21f, 0.9116667f, 0.2675f, 0.995f);
  MenuSlot_Setup(kSlotPrismetBarR, bars, "PRISBARR", 0, 1);
  MenuSlot_SetHot(kSlotPrismetBarR, 0.74f, 0.9116667f, 0.7925f, 0.995f);
  // Built by hand since it has no art of its own: group and entry are -1 and only the hook draws.
  // Assigning a fresh MenuSlot first drops anything left in the slot.
  MenuSlot& dragged = gMenuSlots[kSlotDraggedPrismet];
  dragged = MenuSlot{};
  dragged.assigned = 1;
  dragged.group = -1;
  dragged.anim.entry = -1;
  dragged.drawHook = PrismetBar_DrawDragged;
  ScrollArrows_Show();
  gMenuPageScroll = SpellGrid_Scroll;
}

void JournalPage_Setup() {
  Background();
  const i32 journal = Group("I_JOURNAL");
  MenuSlot_Setup(1, journal, "BACKGROUND", 0, 0);
  MenuSlot_SetHook(1, JournalPage_Draw);
  MenuSlot_Setup(2, journal, "HEADERS", 0, 1);
  MenuSlot_SetHook(2, JournalPage_DrawTabs);
  MenuSlot_Setup(3, Group("I_BOTBARS"), "JOURNALBAR", -1, 1);
  // The bar arrives alone in slot 3; its pending call then runs JournalBar_Setup, which replaces
  // it and adds the tabs.
  MenuSlot_SetStateAction(3, 1, SlotAction_Call, SlotFn_JournalBarSetup);
  ScrollArrows_Show();
  gMenuPageScroll = JournalPage_Scroll;
}

void JournalBar_Setup() {
  const i32 bars = Group("I_BOTBARS");
  MenuSlot_Setup(3, bars, "JOURNALBARBACK", 0, 1);
  for (i32 t = 0; t < 5; ++t) {
    MenuSlot_Setup(4 + t, bars, kJournalTabNames[t], 0, 1);
    SetHot(4 + t, kJournalTabRects[t]);
  }
  const i32 section = gInterfaceState.journalSection;
  // Tabs fill slots 4 to 8, so section 2 lights slot 6. A section outside 0 to 4 leaves every tab
  // unlit.
  if (section >= 0 && section < 5) MenuSlot_SetState(4 + section, 1);
  MenuSlot_Setup(9, bars, "JOURNALBAR", 0, 1);
  // Slots 1 to 3 already hold the page, the headers and the bar's back; they also lend their hot
  // rectangles to the three headers. Slot 3 must be set up first, as above.
  for (i32 h = 0; h < 3; ++h) SetHot(1 + h, kJournalHeaderRects[h]);
}

void ScrollArrows_Show() {
  if (gScrollArrowsShown) return;
  const i32 g = Group("I_CONTR");
  MenuSlot_Setup(kSlotScrollArtL, g, "SCROLLL", 1, 1);
  MenuSlot_Setup(kSlotScrollArtR, g, "SCROLLR", 1, 1);
  for (i32 k = 0; k < 4; ++k) {
    MenuSlot_Setup(kSlotScrollFirst + k, g, kScrollNames[k], 0, 1);
    SetHot(kSlotScrollFirst + k, kScrollRects[k]);
  }
  gScrollArrowsShown = 1;
}

// The side art leaves through its state 2, while the four arrows are cleared at once and can no
// longer be pressed.
void ScrollArrows_Hide() {
  if (!gScrollArrowsShown) return;
  LeaveWhenDone(kSlotScrollArtL);
  LeaveWhenDone(kSlotScrollArtR);
  ClearSlots(kSlotScrollFirst, kSlotScrollLast);
  gScrollArrowsShown = 0;
}

void TopBar_Open() {
  const i32 g = Group("I_CONTR");
  MenuSlot_Setup(kSlotTopBarBack, g, "TOPBARBACK", 0, 1);
  for (i32 b = 0; b < 5; ++b) {
    MenuSlot_Setup(kSlotTopBarButtons + b, g, kTopBarButtons[b], 0, 1);
    SetHot(kSlotTopBarButtons + b, kTopBarRects[b]);
  }
  MenuSlot_Setup(kSlotTopBar, g, "TOPBAR", 0, 1);
  MenuSlot_SetHook(kSlotTopBar, TopBar_DrawLights);
  // gMenuPage is -1 when the bar came down with the menu closed, and then no button is selected.
  if (gMenuPage >= 0 && gMenuPage <= 4) MenuSlot_SetState(kSlotTopBarButtons + gMenuPage, 2);
  gInterfaceState.topBarOpen = 1;
}

void TopBar_Close() {
  if (!gInterfaceState.topBarOpen) return;
  gInterfaceState.topBarOpen = 0;
  MenuSlot_Setup(kSlotTopBarBack, Group("I_CONTR"), "TOPBAR", -1, 1);
  // With the front bar's slot cleared, the lights are drawn from the back slot so that they travel
  // with the leaving bar.
  MenuSlot_SetHook(kSlotTopBarBack, TopBar_DrawLights);
  MenuSlot_SetStateAction(kSlotTopBarBack, 2, SlotAction_Clear, 0);
  ClearSlots(kSlotTopBarButtons, kSlotTopBar);
}

void TopBar_DrawLights() {
  const i32 g = Group_Find("I_CONTR");
  const AnimEntry* light = Group_Entry(Group_At(g), Group_FindAnim(g, "BLIGHT"));
  const Model* model = light ? Space_Ptr<Model>(light->model) : nullptr;
  if (!model) return;
  f32 height = kLightHeight;
  f32 z = 0.0f;
  // While the front slot is empty the bar is moving, and the lights shift by its distance from
  // rest. A vertex at 300 gives 273 + 300 - 256.807 = 316.193.
  if (!gMenuSlots[kSlotTopBar].assigned && MenuSlot_FirstVertexZ(kSlotTopBarBack, &z)) height += z - kTopBarRestZ;
  InterfaceState& s = gInterfaceState;
  bool blinking = false;
  for (i32 p = 0; p < 5; ++p) {
    if (!(s.indicatorLights & (1u << p))) continue;
    i32& timer = s.indicatorTimersMs[p];
    if (timer > 0) {
      blinking = true;
      // The 64-bit subtraction keeps a long frame from wrapping, and the floor of -1 ends the
      // blinking. From then on the light stays steady until ClearIndicator turns it off.
      timer = i32(std::max<i64>(i64(timer) - i64(gRealFrameMs), -1));
      // Alternates every 100 ms: 250 left gives 2 and is drawn, 150 gives 1 and is skipped.
      if ((timer / 100) % 2 != 0) continue;
    }
    Vec3 position;
    Rot3 rotation;
    Interface_Place({400.0f, kLightOffsets[p], height}, &position, &rotation);
    Model_Draw(model, light->firstFrame, &position, &rotation);
  }
  // A bar that is down while the menu is closed goes away by itself once no light is blinking.
  if (!gMenuOpen && !blinking && s.topBarOpen) TopBar_Close();
}

void Menu_Update() {
  if (gCinematic.active) {
    gSlowFrame = 0;
    return;
  }
  gCursorLocked = 0;
  Hud_UpdateStrips();
  if (gPopupOpen) {
    Popup_Input();
    return;
  }
  if (!gMenuOpen) {
    Hud_Keys();
    // Hud_Keys may have just opened the menu, in which case MenuInput runs in this same frame.
    if (!gMenuOpen) return;
  }
  MenuInput();
}
