// What the HUD shows of the possessions: the current item's and the current
// spell's icons in the top corners while their strips are closed, and the
// columns of item and spell icons inside the open strips. Positions are in
// the 640 x 480 virtual screen.
#include "actors/spellcast.h"
#include "core/frametime.h"
#include "core/maths.h"
#include "frontend/inventory.h"
#include "frontend/menu.h"
#include "render/font.h"
#include "render/render.h"
#include "render/view.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr u32 kItemSquare = 0x8F7F0000u, kSpellSquare = 0x8F00003Fu;
constexpr u32 kFaded = 0x50FFFFFFu, kLowCharge = 0xFF8F8F8Fu, kBlack = 0xFF000000u;
constexpr f32 kStripIcon = 50.0f;
// The item strip reaches the same six rows through its limit on y.
constexpr i32 kStripShown = 6;

void VertexColour() {
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  R_BlendMode(kBlendAlpha);
}

void TextureColour(i32 mode) {
  R_ColorCombine(mode);
  R_AlphaCombine(mode);
}

// The translucent square behind a selected icon with its two glow frames.
void Selected(f32 x, f32 y, f32 w, u32 square, f32 outward, f32 inward) {
  // Leaves the vertex colour modes set, which is why the strips switch back to texture modes
  // before they draw the icon.
  VertexColour();
  Ui_FillRect(x, y, w, w, square);
  Ui_GlowFrame(x, y, w, w, outward, 0, kOpaqueWhite);
  Ui_GlowFrame(x, y, w, w, inward, 1, kOpaqueWhite);
}

// The strip phase: its scroll slot's frame as a quarter turn per 13.25 frames.
i32 StripPhase(i32 slot) {
  const MenuSlot* s = MenuSlot_At(slot);
  // 65536 is a full turn, so 53 frames make one. The product is taken in 64 bits because a large
  // frame number would overflow 32.
  return s ? i32(i64(s->anim.frame) * 65536 / 53) : 0;
}

const KnownSpell* Spell(i32 i) { return RecordArray_Get<KnownSpell>(&gPlayerSpells, i); }

i32 SpellIcon(const KnownSpell& k) {
  // The spell number indexes the material table directly, so it is checked first; -1 is also what
  // the table holds for a missing icon.
  return k.spell >= 0 && k.spell < kSpellIconMax ? gSpellIconMaterials[k.spell] : -1;
}

// The icon's colour: grey while the spell's charge is below its cost.
u32 SpellColour(const KnownSpell* k) {
  // A spell without a record is grey too, and a charge equal to the cost is enough for white.
  const SpellRecord* r = k ? SpellCast_Record(k->spell) : nullptr;
  return r && !(k->charge < r->chargeCost) ? kOpaqueWhite : kLowCharge;
}

// The corner widget wobbles round its rest place and eases back there from
// the strip, its pulse fading.
void Wobble(f32* x, f32* y, f32* pulse, f32 restX) {
  const i32 a = i32(G_FrameTick * 25u);
  // The exponential makes the easing independent of the frame rate: two steps of 0.05 leave the
  // same remainder as one of 0.1, where k is about 0.39. k stays below 1, so the widget does not
  // overshoot its target.
  const f32 k = 1.0f - std::exp(-5.0f * G_TimePast);
  *x += k * ((restX + 4.0f * Math_Sin(a)) / 640.0f - *x);
  *y += k * ((25.0f + Math_Cos(a)) / 480.0f - *y);
  *pulse -= k * *pulse;
}

// Closing counts as shut, so the corner widget appears as soon as the strip starts to leave;
// during Opening it is already gone.
bool StripShut(i32 state) { return state == Strip_Closing || state == Strip_Closed; }

// The counted-item text: a black copy behind the white one.
void CountText(const InventoryItem& item, f32 blackX, f32 blackY, f32 whiteX, f32 whiteY, f32 scale) {
  char text[32];
  Inventory_CountText(item, text, sizeof text);
  if (!text[0]) return;
  Font_DrawTextBlendAlpha(text, blackX * gScreenScaleX, blackY * gScreenScaleY, scale * gScreenScaleX, kBlack);
  Font_DrawTextBlendAlpha(text, whiteX * gScreenScaleX, whiteY * gScreenScaleY, scale * gScreenScaleX, kOpaqueWhite);
}

}  // namespace

void Hud_DrawCurrentItem() {
  InterfaceState& s = gInterfaceState;
  const InventoryItem* item = RecordArray_Get<InventoryItem>(&gPlayerItems, s.currentItem);
  // Returning before Wobble keeps the stored place and pulse as they are while the widget is not
  // shown.
  if (!item || !StripShut(s.itemStripState) || gMenuOpen) return;
  Wobble(&s.itemWidgetX, &s.itemWidgetY, &s.itemWidgetPulse, 50.0f);
  // At pulse 1 the icon is 50 wide, the size it has in the strip, and it shrinks to 40 as the
  // pulse fades, so there is no jump when the strip hands over.
  const f32 pulse = s.itemWidgetPulse, size = 0.8f + 0.2f * pulse, w = 50.0f * size;
  const f32 x = s.itemWidgetX * 640.0f, y = s.itemWidgetY * 480.0f;
  Selected(x, y, w, kItemSquare, 3.0f * pulse + 2.0f, pulse + 3.0f);
  const ItemDef* d = Inventory_Def(item);
  Ui_Icon(x, y, w, w, d ? d->icon : -1, kOpaqueWhite);
  CountText(*item, x + 3.0f * size, y + 35.0f * size, x + 2.0f * size, y + 35.0f * size, 15.0f * size);
}

void Hud_DrawCurrentSpell() {
  InterfaceState& s = gInterfaceState;
  const KnownSpell* k = Spell(s.currentSpell);
  if (!k || !StripShut(s.spellStripState) || gMenuOpen) return;
  Wobble(&s.spellWidgetX, &s.spellWidgetY, &s.spellWidgetPulse, 550.0f);
  const f32 pulse = s.spellWidgetPulse, w = 40.0f + 10.0f * pulse;
  const f32 x = s.spellWidgetX * 640.0f, y = s.spellWidgetY * 480.0f;
  Selected(x, y, w, kSpellSquare, 3.0f * pulse + 2.0f, pulse + 3.0f);
  Ui_Icon(x, y, w, w, SpellIcon(*k), SpellColour(k));
}

// Besides drawing, this rewrites the current item and the first row in the interface state. rank
// counts the visible items up to and including the current one, and c is its place from 0.
void Hud_DrawItemStrip() {
  InterfaceState& s = gInterfaceState;
  const i32 count = gPlayerItems.count;
  const i32 total = Inventory_CountVisible(0, count - 1);
  const i32 rank = s.currentItem >= 0 ? Inventory_CountVisible(0, s.currentItem) : 0;
  const i32 c = rank - 1;
  i32 first = 0;
  // Keeps the current item in the fourth row until the list's end is near, then shows the last
  // six. Of 10 visible items, c = 5 starts at 2 and c = 8 starts at 4; a short list gives a
  // negative start, which is raised to 0.
  if (c >= 3) first = std::max(total - c < 3 ? total - 6 : c - 3, 0);
  s.currentItem = count > 0 ? Inventory_StepVisible(0, c + 1) : 0;
  s.itemStripFirst = count > 0 ? Inventory_StepVisible(0, first + 1) : 0;
  // Every item's flash runs down here, also those outside the six rows, but just while the strip
  // is drawn.
  for (i32 i = 0; i < count; ++i)
    if (InventoryItem* item = RecordArray_Get<InventoryItem>(&gPlayerItems, i); item && item->flashMs > 0)
      item->flashMs = i32(std::max<i64>(i64(item->flashMs) - i64(G_TickPast), 0));
  const i32 phase = StripPhase(kSlotItemScroll);
  R_BlendMode(kBlendAlpha);
  i32 n = 0;
  for (i32 i = std::max(s.itemStripFirst, 0); i < count; ++i) {
    const InventoryItem* item = RecordArray_Get<InventoryItem>(&gPlayerItems, i);
    if (!item || (item->flags & kItemHidden)) continue;
    // n counts drawn rows and not table places, so hidden items leave no gap. The rows run from 66
    // to 366; a seventh would be at 426 and ends the loop.
    const f32 y = 66.0f + 60.0f * f32(n);
    if (y >= 426.0f) break;
    const f32 x = 37.0f + 2.0f * Math_Cos(phase - 16384 * n), top = y - 36.0f;
    if (i == s.currentItem) {
      Selected(x, top, kStripIcon, kItemSquare, 5.0f, 3.0f);
      // Leaves the row's place and a full pulse for Hud_DrawCurrentItem, which starts from here
      // when the strip closes.
      s.itemWidgetX = x / 640.0f;
      s.itemWidgetY = top / 480.0f;
      s.itemWidgetPulse = 1.0f;
    }
    TextureColour(kCombineTextureVertex);
    const ItemDef* d = Inventory_Def(item);
    // Colours alternate every 100 ms: 150 left gives 1 and a faded icon, 250 gives 2 and a white
    // one.
    Ui_Icon(x, top, kStripIcon, kStripIcon, d ? d->icon : -1, (item->flashMs / 100) % 2 ? kFaded : kOpaqueWhite);
    CountText(*item, x + 3.0f, y, x + 2.0f, y - 1.0f, 15.0f);
    ++n;
  }
  TextureColour(kCombineTexture);
}

void Hud_DrawSpellStrip() {
  InterfaceState& s = gInterfaceState;
  i32 castable = 0, rank = 0;
  for (i32 i = 0; i < gPlayerSpells.count; ++i) {
    const KnownSpell* k = Spell(i);
    if (!k || !k->castable) continue;
    ++castable;
    if (i == s.currentSpell) rank = castable;
  }
  s.spellStripFirst = 0;
  // spellStripFirst is a number of castable spells to pass over, whereas itemStripFirst is a table
  // index. The current spell keeps to the third row until near the end: of 10, rank 5 skips 2 and
  // rank 8 skips 4. A current spell that is not castable has rank 0 and skips none.
  if (rank > 2) s.spellStripFirst = std::max(castable - rank < 3 ? castable - kStripShown : rank - 3, 0);
  const i32 phase = StripPhase(kSlotSpellScroll);
  R_BlendMode(kBlendAlpha);
  i32 skipped = 0, n = 0;
  for (i32 i = 0; i < gPlayerSpells.count && n < kStripShown; ++i) {
    const KnownSpell* k = Spell(i);
    // The order of the tests matters: skipped goes up only for castable spells, since the earlier
    // tests end the expression for the others.
    if (!k || !k->castable || skipped++ < s.spellStripFirst) continue;
    const f32 x = 553.0f + 2.0f * Math_Cos(phase - 16384 * n + 28945), y = 30.0f + 60.0f * f32(n);
    if (i == s.currentSpell) {
      Selected(x, y, kStripIcon, kSpellSquare, 5.0f, 3.0f);
      // As in the item strip, the corner widget later starts from this place.
      s.spellWidgetX = x / 640.0f;
      s.spellWidgetY = y / 480.0f;
      s.spellWidgetPulse = 1.0f;
    }
    TextureColour(kCombineTextureVertex);
    Ui_Icon(x, y, kStripIcon, kStripIcon, SpellIcon(*k), SpellColour(k));
    ++n;
  }
  TextureColour(kCombineTexture);
}
