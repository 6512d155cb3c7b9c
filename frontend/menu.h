// The in-game menu and what runs with it: pages behind the top bar of page
// buttons, scroll arrows, the per-frame interface input (Menu_Update), the
// HUD strips and hot keys, popups, the boss life bar and the main menu tree.
//
// Pages: 0 main (the menu tree, which also hosts the save/load and options
// pages), 1 magic, 2 inventory, 3 journal. Menu_SetPage leaves the old page
// (clearing its slots) and sets up the new one; a page's logic runs in the
// draw hooks of its slots, and its scroll arrows call gMenuPageScroll.
// Without a running level only the main page exists.
#pragma once
#include "frontend/frontend.h"
#include "frontend/interface.h"

// ---- Pages ----------------------------------------------------------------------

enum : i32 { kMenuPageMain = 0, kMenuPageMagic = 1, kMenuPageInventory = 2, kMenuPageJournal = 3, kMenuPageClose = 4 };

// Called every frame a scroll arrow is held: direction +1 for the up arrows,
// -1 for the down arrows; column 1 for the left pair, 0 for the right pair,
// plus kScrollPressBegan on the frame the press began.
using MenuPageScrollFn = void (*)(i32 direction, i32 column);
constexpr i32 kScrollPressBegan = 0x1000000;
extern MenuPageScrollFn gMenuPageScroll;
extern i32 gScrollArrowsShown;

// Switches to page 0..3; any other page closes the menu.
void Menu_SetPage(i32 page);
// The interface input of the frame, run by Interface_Render before the slots
// are drawn: the HUD half, then the popup or the open menu.
void Menu_Update();
void TopBar_Open();
// Drops the top bar down (it builds itself with TopBar_Open once down).
void TopBar_Drop();
void TopBar_DrawLights();
void ScrollArrows_Show();
void ScrollArrows_Hide();
void MagicPage_Setup();
void JournalPage_Setup();
void JournalBar_Setup();
// The pointer to the middle of its box (a menu opened from a key).
void Menu_CenterPointer();
// The left button went down this frame (the press not used up yet).
bool Menu_Clicked();
// Uses up this frame's press of the left button.
void Menu_UseClick();

// ---- Popups ---------------------------------------------------------------------

using PopupCallback = void (*)();
enum : i32 { kPopupAsk = 0, kPopupInfo = 1 };
extern i32 gPopupOpen;
// 1: an information panel with a single OK button drawn by its content hook;
// any other value: a question with OK and X.
extern i32 gPopupType;
// The question's text, lines separated by '|', set before Popup_Open.
extern const char* gPopupText;
extern PopupCallback gPopupCallback;
constexpr i32 kPopupLineMax = 4;       // lines the panel holds
constexpr i32 kPopupLineChars = 63;    // characters of a line
// Shows a popup; OK (or Enter, for a question) runs the callback when set,
// X and Esc only close it. While it is open the menu does nothing else.
void Popup_Open(i32 type, MenuSlotDrawFn contentHook, PopupCallback callback);
void Popup_Close();
// The hook of the popup panel, and the popup's input (Menu_Update runs it
// instead of everything else while a popup is open).
void Popup_Draw();
void Popup_Input();

// ---- HUD and boss life bar ------------------------------------------------------

enum StripState : i32 { Strip_Open = 0, Strip_Opening = 1, Strip_Closing = 2, Strip_Closed = 3 };
constexpr i32 kStripShowMs = 3000;
constexpr i32 kIndicatorBlinkMs = 2000;
// 1 while the smoothed frame time is above 1/22 s (the status icon).
extern i32 gSlowFrame;
// The HUD half of Menu_Update: item notices and the two strips.
void Hud_UpdateStrips();
// The castable known spell after (+1) or before (-1) from, else the first
// (+1) or last (-1) castable one; from when none is castable.
i32 Spell_StepCastable(i32 from, i32 direction);
// The game keys while the menu is closed; Esc opens it.
void Hud_Keys();
// Shows the boss life bar when show is non-zero and it is hidden; hides it
// when show is 0 and it is shown.
void BossLife_Show(i32 show);
void BossLife_Draw();

// ---- Main menu --------------------------------------------------------------------

// One record of gMenuItems (80 bytes).
struct MenuItem {
  char text[32];
  i32 next, prev;  // siblings, -1 none
  i32 command;     // 0 for a submenu's parent
  i32 depth;
  i32 firstChild;  // -1 for a leaf
  i32 childCount;  // shown children, recomputed when the top level is drawn
  i32 hidden;
  u32 reserved[5];
};
static_assert(sizeof(MenuItem) == 80);

enum : i32 {
  kMenuCmdExit = 1,
  kMenuCmdContinue = 2,
  kMenuCmdRestart = 4,
  kMenuCmdSaveLoad = 10,
  kMenuCmdOptions = 11,
  kMenuCmdNewGame = 21,  // 20..22: difficulty 0..2
  kMenuCmdLevelPart = 0x10000,  // + level x 256 + part
};

extern RecordArray gMenuItems;
constexpr i32 kMenuDepthMax = 8;
struct MenuLevel {
  i32 first, cursor;
};
extern i32 gMenuDepth;
extern MenuLevel gMenuStack[kMenuDepthMax];
extern i32 gMenuHoverItem;

void MainMenu_AddItem(const char* text, i32 command);
i32 MainMenu_CountVisible(i32 firstItem);
void MainMenu_ShowItem(const char* text, i32 show);
i32 MainMenu_FirstVisible();
void MainMenu_Reset();
void MainMenu_Draw();
// 0 asks the menu to close.
i32 MainMenu_Input();
i32 MainMenu_Execute(i32 command, MenuItem* item);
void ExitConfirm_Callback();
MenuItem* MainMenu_Item(i32 index);
void MainMenu_Free();

// ---- Pages of other modules ---------------------------------------------------------

// The save/load page and the options pages replace the menu tree while
// gMenuSaveLoadPage or gMenuOptionsPage is set: a frame function drawn by the
// main page's hook and an input function whose 0 asks the menu to close.
void SaveLoadPage_Frame();
i32 SaveLoadPage_Input();
void SaveLoadPage_Leave();
void OptionsPage_Frame();
i32 OptionsPage_Input();
void OptionsPage_Leave();

// The magic, inventory and journal pages' hooks and scroll functions, and the
// HUD's item and spell icons.
void MagicPage_Sheet();
void PrismetBar_Draw();
void PrismetBar_DrawDragged();
void PrismetBar_Scroll(i32 direction);
void SpellGrid_Scroll(i32 direction, i32 column);
// One Prismet's icon at (x, y) in screen fractions, shaded by its charge; a
// left press on it picks it up when allowed and none hangs on the pointer.
void Prismet_DrawIcon(i32 prismet, f32 x, f32 y, u32 allowPick);
// The spell information popup's content, on the known spell gSpellInfoIndex.
extern i32 gSpellInfoIndex;
void SpellInfo_DrawPopup();
void InventoryPage_Sheet();
void InventoryPage_Scroll(i32 direction, i32 column);
void JournalPage_Draw();
void JournalPage_DrawTabs();
void JournalPage_Scroll(i32 direction, i32 column);
void JournalPage_Input(i32 slot);
void Hud_DrawItemStrip();
void Hud_DrawSpellStrip();
void Hud_DrawCurrentItem();
void Hud_DrawCurrentSpell();
// The entry names of the journal's five section tabs in "I_BOTBARS".
extern const char* const kJournalTabNames[5];
// The section (0..4) of a level, the level clamped to 1..16.
i32 Journal_SectionOfLevel(i32 level);
// Counting and stepping over the items not hidden from the HUD: the shown
// items of positions first..last; the position of the n-th shown item from
// start (start counts when shown; the last position looked at when the table
// ends first; start - 1 for n < 1; start itself out of range).
i32 Inventory_CountVisible(i32 first, i32 last);
i32 Inventory_StepVisible(i32 start, i32 n);
