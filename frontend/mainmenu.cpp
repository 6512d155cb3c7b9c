// The main menu: a tree of text items built once at start-up, the title
// menu before a game and the first page of the in-game menu. Items are
// hidden and shown, never removed; every walk along a list skips the hidden
// ones. Choosing a leaf runs its command.
#include "frontend/menu.h"

#include "actors/fade.h"
#include "actors/mainactor.h"
#include "audio/sound.h"
#include "core/config.h"
#include "core/file.h"
#include "core/input.h"
#include "render/font.h"
#include "render/render.h"
#include "render/view.h"
#include "script/vm.h"
#include "world/level.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Keeps the menu as a tree in one flat record array, linked by indices. MainMenu_Build fills it in
// order, with BuildDown and BuildUp opening and closing a group of children. gMenuStack holds the
// first item and the cursor for each open depth. MainMenu_Draw finds the item under the pointer
// and MainMenu_Input acts on that result; Choose then either goes down a depth or passes the
// leaf's command to MainMenu_Execute, which raises flags, opens a popup or restarts the level.
RecordArray gMenuItems;
i32 gMenuDepth = 0;
MenuLevel gMenuStack[kMenuDepthMax];
i32 gMenuHoverItem = -1;

namespace {

constexpr i32 kLevelsListed = 19, kPartsListed = 7;

// While building: the last item added at each depth, and the first and the
// count of the items added since the depth was entered.
struct BuildLevel {
  i32 last = -1, first = -1, added = 0;
};
BuildLevel gBuild[kMenuDepthMax];
i32 gBuildDepth = 0;

// Ignores case for letters only, so characters such as [ and {, which differ by the same bit, stay
// distinct. Texts that agree over 32 characters count as equal.
bool SameText(const char* a, const char* b) {
  for (i32 i = 0; i < 32; ++i) {
    const char x = a[i], y = b[i];
    const bool letter = (x | 0x20) >= 'a' && (x | 0x20) <= 'z';
    if (letter ? (x | 0x20) != (y | 0x20) : x != y) return false;
    if (!x) return true;
  }
  return true;
}

// Along the chain from i in a direction (+1 next, -1 previous), the first
// shown item, i itself included; -1 when the chain ends first.
i32 ShownFrom(i32 i, i32 direction) {
  // The step limit ends the walk with -1 even if the links form a loop.
  for (i32 steps = 0; steps <= gMenuItems.count; ++steps) {
    const MenuItem* item = MainMenu_Item(i);
    if (!item) return -1;
    if (!item->hidden) return i;
    i = direction > 0 ? item->next : item->prev;
  }
  return -1;
}

i32 NextShown(i32 i) {
  const MenuItem* item = MainMenu_Item(i);
  return item ? ShownFrom(item->next, 1) : -1;
}

i32 PrevShown(i32 i) {
  const MenuItem* item = MainMenu_Item(i);
  return item ? ShownFrom(item->prev, -1) : -1;
}

MenuLevel& Current() { return gMenuStack[std::clamp(gMenuDepth, 0, kMenuDepthMax - 1)]; }

void BuildDown() {
  if (gBuildDepth + 1 >= kMenuDepthMax) return;
  gBuild[++gBuildDepth] = BuildLevel{};
}

void BuildUp() {
  if (gBuildDepth == 0) return;
  const BuildLevel done = gBuild[gBuildDepth--];
  // The parent is the last item added at the outer depth. A group that got no children leaves its
  // firstChild at -1, so it acts as a leaf.
  if (MenuItem* parent = MainMenu_Item(gBuild[gBuildDepth].last)) {
    parent->firstChild = done.first;
    parent->childCount = done.added;
  }
}

bool PartExists(i32 level, i32 part) {
  char path[64];
  for (const char* ext : {"OFF", "NOS"}) {
    std::snprintf(path, sizeof path, "DATA\\LEVEL%02d\\L%02dP%1d.%s", level, level, part, ext);
    if (File_Exists(path)) return true;
  }
  return false;
}

void AddLevelList() {
  char text[32];
  for (i32 level = 1; level <= kLevelsListed; ++level) {
    bool any = false;
    for (i32 part = 1; part <= kPartsListed; ++part) {
      if (!PartExists(level, part)) continue;
      // The level's own item is added only when its first part turns up, so levels without files
      // are not listed.
      if (!any) {
        std::snprintf(text, sizeof text, "Level %d", level);
        MainMenu_AddItem(text, 0);
        BuildDown();
        any = true;
      }
      std::snprintf(text, sizeof text, "Part %d", part);
      // Level 3, part 2 adds 770 to the base command. MainMenu_Execute takes the two bytes apart
      // again, which needs the low 16 bits of the base to be zero.
      MainMenu_AddItem(text, kMenuCmdLevelPart + level * 256 + part);
    }
    if (any) BuildUp();
  }
}

void RestartLevel() {
  if (gMusicEntry >= 0) SND_Stop(gMusicEntry);
  GameState_Restore(gLevelStartState);
  gSaveAllowed = 1;
  const u32 arg = 0;
  VM_CallByName("OnLevelStart", {&arg, 1});
  Fade_Start(3, 1.0f, 0, 0.0f);
  Input_Flush();
}

void RequestJump(i32 level, i32 part) {
  gLevelEndRequest = gLevelJumpRequest = 1;
  G_LevelNum = level;
  G_LevelPartNum = part;
}

// Enter on the cursor item: a parent opens its children, a leaf runs.
void Choose(MenuItem* item) {
  Input_Flush();
  // A parent whose children are all hidden counts as a leaf and runs its own command. Otherwise
  // the new depth keeps the first child, hidden or not, as its start and puts the cursor on the
  // first shown one.
  const i32 child = ShownFrom(item->firstChild, 1);
  if (child < 0) {
    MainMenu_Execute(item->command, item);
  } else if (gMenuDepth + 1 < kMenuDepthMax) {
    gMenuStack[++gMenuDepth] = {item->firstChild, child};
  }
}

}  // namespace

MenuItem* MainMenu_Item(i32 index) { return RecordArray_Get<MenuItem>(&gMenuItems, index); }

void MainMenu_AddItem(const char* text, i32 command) {
  MenuItem item{};
  std::snprintf(item.text, sizeof item.text, "%s", text ? text : "");
  item.next = item.prev = item.firstChild = -1;
  item.command = command;
  item.depth = gBuildDepth;
  BuildLevel& level = gBuild[gBuildDepth];
  const i32 index = gMenuItems.count;
  if (MainMenu_Item(level.last)) item.prev = level.last;
  // The previous item is linked forward only after the append succeeds, so a failure leaves the
  // chain as it was. It is looked up again in case the append moved the records.
  if (RecordArray_Append(&gMenuItems, &item) < 0) return;
  if (MenuItem* last = MainMenu_Item(level.last)) last->next = index;
  level.last = index;
  if (level.first < 0) level.first = index;
  ++level.added;
}

void MainMenu_Build() {
  MainMenu_Free();
  RecordArray_Init(&gMenuItems, sizeof(MenuItem), 10, 5);
  gBuildDepth = 0;
  gBuild[0] = BuildLevel{};
  // MainMenu_Reset finds three of these items by their text, so a changed caption must be changed
  // there too.
  MainMenu_AddItem("Continue", kMenuCmdContinue);
  MainMenu_AddItem("Restart Level", kMenuCmdRestart);
  MainMenu_AddItem("New Game", kMenuCmdNewGame);
  MainMenu_AddItem("Save/Load", kMenuCmdSaveLoad);
  MainMenu_AddItem("Options", kMenuCmdOptions);
  MainMenu_AddItem("Levels", 0);
  BuildDown();
  AddLevelList();
  BuildUp();
  MainMenu_AddItem("Exit Game", kMenuCmdExit);
  gMenuDepth = 0;
  gMenuStack[0] = {0, 0};
}

void MainMenu_Free() {
  RecordArray_Free(&gMenuItems);
  gMenuDepth = 0;
  gMenuStack[0] = {0, 0};
}

// Also rewrites childCount on the way, for hidden items too, so that it counts shown children
// instead of all those built. MainMenu_Draw takes the size of a deeper page from it.
i32 MainMenu_CountVisible(i32 first) {
  i32 shown = 0;
  for (i32 i = first, steps = 0; steps < gMenuItems.count; ++steps) {
    MenuItem* item = MainMenu_Item(i);
    if (!item) break;
    // Children lie after their parent: the walk down always ends.
    item->childCount = item->firstChild > i ? MainMenu_CountVisible(item->firstChild) : 0;
    if (!item->hidden) ++shown;
    i = item->next;
  }
  return shown;
}

void MainMenu_ShowItem(const char* text, i32 show) {
  if (!text) return;
  for (i32 i = 0; i < gMenuItems.count; ++i)
    if (MenuItem* item = MainMenu_Item(i); item && SameText(item->text, text)) {
      item->hidden = show ? 0 : 1;
      return;
    }
}

i32 MainMenu_FirstVisible() { return gMenuItems.count == 0 ? 0 : ShownFrom(0, 1); }

void MainMenu_Reset() {
  Input_Flush();
  gMenuSaveLoadPage = gMenuOptionsPage = 0;
  gMenuDepth = 0;
  gMenuStack[0] = {0, 0};
  gMenuHoverItem = -1;
  // Items are shown or hidden before the cursor is placed: without a loaded level the first two
  // are hidden, and the cursor starts on New Game, index 2.
  MainMenu_ShowItem("Continue", gLevelLoaded);
  MainMenu_ShowItem("Restart Level", gLevelLoaded);
  MainMenu_ShowItem("Levels", G_Debug_Mode);
  gMenuStack[0].cursor = MainMenu_FirstVisible();
}

void MainMenu_Draw() {
  if (gMenuSaveLoadPage) {
    SaveLoadPage_Frame();
    return;
  }
  if (gMenuOptionsPage) {
    OptionsPage_Frame();
    return;
  }
  const MenuLevel& level = Current();
  i32 n = 0;
  if (gMenuDepth == 0) {
    n = MainMenu_CountVisible(0);
  } else if (const MenuItem* parent = MainMenu_Item(gMenuStack[gMenuDepth - 1].cursor)) {
    n = parent->childCount;
  }
  // Up to 8 items keep the full height of 35; more have to share 300 units. Ten give a height of
  // 30, a step of 37.5 and, centred on 260, a first y of 76.25.
  const f32 h = n > 5 ? std::min(35.0f, 300.0f / f32(n)) : 35.0f;
  const f32 step = 1.25f * h;
  f32 y = 260.0f - (f32(n) * step - 0.25f * h) * 0.5f;
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaCombine(kCombineTexture);
  R_BlendMode(kBlendAlpha);
  gCurrentFontIndex = 1;
  gMenuHoverItem = -1;
  for (i32 i = ShownFrom(level.first, 1), drawn = 0; i >= 0 && drawn < gMenuItems.count; i = NextShown(i), ++drawn) {
    const MenuItem* item = MainMenu_Item(i);
    char text[sizeof item->text + 1] = {};
    std::memcpy(text, item->text, sizeof item->text);
    f32 s = h + 0.6f;
    u32 colour = 0xFF7F7F7Fu;
    if (!gPopupOpen && Mouse_InRect(0.25f, y / 480.0f, 0.75f, (y + s) / 480.0f)) {
      gMenuHoverItem = i;
      colour = 0xFFB8B8B8u;
      s += 0.5f;
    }
    const bool cursor = i == level.cursor;
    if (cursor) {
      s += 1.0f;
      colour = kOpaqueWhite;
    }
    const f32 half = Font_TextWidth(text) * s * 0.5f;
    Font_DrawText(text, (323.0f - half) * gScreenScaleX, (y + 3.0f) * gScreenScaleY, s * gScreenScaleX, 0xFF000000u);
    Font_DrawText(text, (320.0f - half) * gScreenScaleX, y * gScreenScaleY, s * gScreenScaleX, colour);
    if (cursor) {
      R_BlendMode(kBlendAdditive);
      Font_DrawText(text, (320.0f - half) * gScreenScaleX, y * gScreenScaleY, s * gScreenScaleX, 0xFF1F1F1Fu);
      R_BlendMode(kBlendAlpha);
    }
    y += step;
  }
  gCurrentFontIndex = 0;
  R_AlphaCombine(kCombineConstant);
  R_BlendMode(kBlendOpaque);
  R_ConstantColor(0xFF000000u);
}

i32 MainMenu_Input() {
  if (gMenuSaveLoadPage) return SaveLoadPage_Input();
  if (gMenuOptionsPage) return OptionsPage_Input();
  Cursor_SetShape(0);
  MenuLevel& level = Current();
  MenuItem* item = MainMenu_Item(level.cursor);
  if (!item) return 0;
  bool enter = gEnterPressed;
  // The hover item comes from the last MainMenu_Draw, which leaves it at -1 while a popup is open,
  // so a click then chooses nothing.
  if (MainMenu_Item(gMenuHoverItem)) {
    if (Menu_Clicked()) {
      level.cursor = gMenuHoverItem;
      item = MainMenu_Item(level.cursor);
      enter = true;
      Cursor_SetShape(3);
    } else {
      Cursor_SetShape(2);
    }
  }
  // Choose flushes the input before it runs the command, so a gEscPressed raised by Continue or
  // Restart Level still reaches the test below and closes the menu as the key would.
  if (enter) Choose(item);
  if (gEscPressed) {
    Input_Flush();
    if (gMenuDepth == 0) return 0;
    --gMenuDepth;
  }
  // Fetched again because choosing an item or going back may have changed the depth. At either end
  // of the list the cursor stays where it is.
  MenuLevel& now = Current();
  if (gMenuUp) {
    if (const i32 prev = PrevShown(now.cursor); prev >= 0) now.cursor = prev;
    Input_Flush();
  }
  if (gMenuDown) {
    if (const i32 next = NextShown(now.cursor); next >= 0) now.cursor = next;
    Input_Flush();
  }
  return gLevelEndRequest ? 0 : 1;
}

i32 MainMenu_Execute(i32 command, MenuItem*) {
  if (command >= kMenuCmdLevelPart && command < 2 * kMenuCmdLevelPart) {
    RequestJump((command >> 8) & 0xFF, command & 0xFF);
    return 1;
  }
  switch (command) {
    // Commands 20 to 22 carry the difficulty, so 21 stores 1. The jump to level 1, part 1 is
    // requested even when there is nowhere to store it.
    case 20:
    case 21:
    case 22:
      if (i32* difficulty = MainActor_Difficulty()) *difficulty = command - 20;
      RequestJump(1, 1);
      gPlayIntro = 1;
      break;
    case kMenuCmdExit:
      gPopupText = "Are You Sure|You Want to|Exit Game?";
      Popup_Open(kPopupAsk, nullptr, ExitConfirm_Callback);
      break;
    case kMenuCmdContinue: gEscPressed = 1; break;
    case kMenuCmdRestart:
      if (!gLevelLoaded) break;
      RestartLevel();
      // Set after RestartLevel so that its Input_Flush comes before the flag and not after it.
      gEscPressed = 1;
      break;
    case kMenuCmdSaveLoad: gMenuSaveLoadPage = 1; break;
    case kMenuCmdOptions: gMenuOptionsPage = 1; break;
    default: break;
  }
  return 1;
}
