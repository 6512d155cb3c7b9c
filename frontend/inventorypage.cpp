// The inventory page of the in-game menu: a sheet of item icons three to a
// row over a stack of sheet models that scroll with them, the current item
// marked, a click choosing it and a right click opening its information
// panel. Runs in the draw hook of slot 1, once a rendered frame.
#include "actors/group.h"
#include "core/config.h"
#include "core/input.h"
#include "core/str.h"
#include "core/timer.h"
#include "frontend/inventory.h"
#include "frontend/menu.h"
#include "render/font.h"
#include "render/render.h"

#include <algorithm>
#include <cmath>

// Scrolls, draws and handles clicks on the item grid. InventoryPage_Sheet repairs the scroll
// values, takes the keys, moves the position toward its target and then passes that one offset to
// the sheets and the cells, which keeps them aligned. In gInterfaceState the row is the whole-row
// choice, the target is derived from it and the position follows over time; a new step waits until
// the position has arrived. A right click stores the item's position here before opening the
// popup, whose hook reads it every time it draws.
i32 gItemInfoIndex = -1;

namespace {

// One row's height, used both for the cells' spacing and for the camera-space spacing of the sheet
// models, so the two have to change together.
constexpr f32 kRowUnits = 135.0f;
constexpr f32 kCellIcon = 55.0f;
constexpr u32 kCurrentSquare = 0x8F3F0000u, kBlack = 0xFF000000u;

// A scroll word from a save file that is no usable number is taken as the top.
void KeepFinite(f32& v) {
  if (!std::isfinite(v) || std::fabs(v) > 1.0e6f) v = 0.0f;
}

// MoveToward lands exactly on the target, so this becomes true at the end of each scroll; the
// tolerance covers rounding.
bool AtRest(const InterfaceState& s) { return std::fabs(s.inventoryScrollPos - s.inventoryScrollTarget) < 0.001f; }

// The highest top row with four rows in view: 13 items fill 5 rows, giving 1. With few items it is
// negative, and StepRow then does not move down.
i32 LastRow() { return (gPlayerItems.count + 2) / 3 - 4; }

void StepRow(i32 direction) {
  InterfaceState& s = gInterfaceState;
  if (direction < 0) {
    if (s.inventoryScrollRow < f32(LastRow())) s.inventoryScrollRow += 1.0f;
  } else if (s.inventoryScrollRow > 0.0f) {
    s.inventoryScrollRow -= 1.0f;
  }
  // The target is an offset added to each row's height, so it is negative further down the list:
  // row 2 gives -270.
  s.inventoryScrollTarget = s.inventoryScrollRow * -kRowUnits;
}

bool InDeveloperCorner() { return Mouse_InRect(0.0075f, 0.79333f, 0.0825f, 0.895f) != 0; }

void DeveloperGrant() {
  if (!G_Debug_Mode || !InDeveloperCorner() || !Menu_Clicked() || !gMouseButtons.held[1]) return;
  // Items already owned are skipped because adding them again would clear their script and raise a
  // counted item's count.
  for (i32 d = 0; d < gItemDefs.count; ++d)
    if (!Inventory_Find(d)) Inventory_Add(d, 0);
  // Consumes the click so that the cells drawn later in the frame do not act on it too.
  Menu_UseClick();
}

// Limiting each step by the target prevents overshoot, so the position cannot swing around it on a
// long frame.
void MoveToward(f32& pos, f32 target, f32 step) {
  if (pos < target) pos = std::min(pos + step, target);
  else if (pos > target) pos = std::max(pos - step, target);
}

void DrawSheets(f32 offset) {
  const MenuSlot* slot = MenuSlot_At(1);
  const GroupRecord* g = slot ? Group_At(slot->group) : nullptr;
  if (!g || g->kind != GroupKind_Vertex) return;
  const i32 rows = std::max(4, (gPlayerItems.count + 2) / 3);
  for (i32 k = 0; k < rows; ++k) {
    // The first sheet shows entry 0; the following ones alternate between 2 and 1.
    const AnimEntry* e = Group_Entry(g, k == 0 ? 0 : (k % 2 ? 2 : 1));
    const Model* m = e ? Space_Ptr<Model>(e->model) : nullptr;
    if (!m) continue;
    Vec3 position;
    Rot3 rotation;
    // A negative offset raises the sheets: at -135 the second one stands at 268 - 135 + 135 = 268,
    // where the first stood at rest.
    Interface_Place({425.0f, 0.0f, 268.0f - kRowUnits * f32(k) - offset}, &position, &rotation);
    Model_Draw(m, 0, &position, &rotation);
  }
}

// Text lines in fractions of the screen, centred on cx (virtual units) at the
// given height, a black copy one unit right and lower first.
void CentredLine(std::string_view line, f32 cx, f32 y, f32 size) {
  // The line is a view into a longer string with no terminator of its own, so the length goes to
  // every font call.
  const i32 n = i32(line.size());
  if (n == 0) return;
  const f32 left = (cx - Font_TextWidthN(line.data(), n) * size * 0.5f) / 640.0f, scale = size / 640.0f;
  Font_DrawTextN(line.data(), left + 1.0f / 640.0f, y + 1.0f / 640.0f, scale, kBlack, n);
  Font_DrawTextN(line.data(), left, y, scale, kOpaqueWhite, n);
}

void ItemCell(i32 i, f32 offset) {
  const InventoryItem* item = RecordArray_Get<InventoryItem>(&gPlayerItems, i);
  if (!item) return;
  const f32 x = 46.0f + 189.0f * f32(i % 3);
  // x is in virtual units but y is a fraction of the screen height. Item 4 at offset 0 is in
  // column 1, row 1: x = 235 and y = 135 / 640 + 0.0896, about 0.30.
  const f32 y = (kRowUnits * f32(i / 3) + offset) / 640.0f + 0.0895833f;
  // Leaving here keeps cells outside the screen from being hit as well as from being drawn.
  if (y > 1.0f || y + 0.2125f < 0.0f) return;
  if (Mouse_InRect(x / 640.0f, y, (x + kCellIcon) / 640.0f, y + kCellIcon / 480.0f)) {
    if (Menu_Clicked()) {
      Menu_UseClick();
      gInterfaceState.currentItem = i;
    } else if (gMouseButtons.pressed[1]) {
      gMouseButtons.pressed[1] = 0;
      gItemInfoIndex = i;
      Popup_Open(kPopupInfo, ItemInfo_DrawPopup, nullptr);
    }
  }
  const ItemDef* d = Inventory_Def(item);
  const auto lines = Str_SplitBars(d ? ItemDef_Text(d->title) : "");
  for (size_t j = 0; j < lines.size(); ++j) CentredLine(lines[j], x + 114.0f, y + 20.0f * f32(j + 1) / 480.0f, 20.0f);
  const f32 top = y * 480.0f + 15.0f;
  // Compared after the click was handled, so a newly chosen item is marked in the same frame.
  if (i == gInterfaceState.currentItem) {
    R_ColorCombine(kCombineVertex);
    R_AlphaCombine(kCombineVertex);
    Ui_FillRect(x, top, kCellIcon, kCellIcon, kCurrentSquare);
    Ui_GlowFrame(x, top, kCellIcon, kCellIcon, 5.0f, 0, kOpaqueWhite);
  }
  Ui_Icon(x, top, kCellIcon, kCellIcon, d ? d->icon : -1, kOpaqueWhite);
}

}  // namespace

void InventoryPage_Scroll(i32 direction, i32) {
  if (AtRest(gInterfaceState)) StepRow(direction);
}

void InventoryPage_Sheet() {
  InterfaceState& s = gInterfaceState;
  // These come before any AtRest test: a comparison with NaN is false, so the page would never
  // count as at rest and could not scroll.
  KeepFinite(s.inventoryScrollPos);
  KeepFinite(s.inventoryScrollTarget);
  KeepFinite(s.inventoryScrollRow);
  if (AtRest(s) && gMenuUp) StepRow(1);
  // A step up that changed the target makes AtRest false here, so up wins when both keys are down,
  // except at the top row, where up changes nothing.
  if (AtRest(s) && gMenuDown) StepRow(-1);
  DeveloperGrant();
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaCombine(kCombineTextureVertex);
  R_BlendMode(kBlendAlpha);
  // At 0.4 units per millisecond, a row of 135 units takes about 338 ms whatever the frame rate.
  MoveToward(s.inventoryScrollPos, s.inventoryScrollTarget, 0.4f * f32(gRealFrameMs));
  DrawSheets(s.inventoryScrollPos);
  gCurrentFontIndex = 1;
  for (i32 i = 0; i < gPlayerItems.count; ++i) ItemCell(i, s.inventoryScrollPos);
  gCurrentFontIndex = 0;
}

void ItemInfo_DrawPopup() {
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  Ui_FillRect(200.0f, 100.0f, 240.0f, 80.0f, 0x7F000000u);
  Ui_FillRect(200.0f, 185.0f, 240.0f, 147.0f, 0x4F808080u);
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaCombine(kCombineTextureVertex);
  // Looked up on each draw, so if the position no longer holds an item the panel shows its two
  // backgrounds and nothing else.
  const InventoryItem* item = RecordArray_Get<InventoryItem>(&gPlayerItems, gItemInfoIndex);
  const ItemDef* d = Inventory_Def(item);
  if (!d) return;
  Ui_Icon(220.0f, 105.0f, 70.0f, 70.0f, d->icon, kOpaqueWhite);
  gCurrentFontIndex = 1;
  const auto title = Str_SplitBars(ItemDef_Text(d->title));
  const bool tall = title.size() > 2;
  // Three or more title lines start higher and closer together to fit the upper box: three lines
  // stand at 107, 130 and 153, two at 115 and 139.
  const f32 height = tall ? 23.0f : 24.0f, top = tall ? 107.0f : 115.0f;
  for (size_t j = 0; j < title.size(); ++j) CentredLine(title[j], 365.0f, (top + height * f32(j)) / 480.0f, height);
  gCurrentFontIndex = 0;
  const auto text = Str_SplitBars(ItemDef_Text(d->description));
  const f32 first = text.size() > 3 ? 192.0f : 195.0f;
  for (size_t j = 0; j < text.size(); ++j) CentredLine(text[j], 320.0f, (first + 22.0f * f32(j)) / 480.0f, 22.0f);
}
