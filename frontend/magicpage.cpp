// The magic page: the spell book as a grid of three columns over scrolling
// sheet models, each spell with its icon, name and colour sockets, and the
// Prismet bar along the bottom. The player drags Prismets between the bar and
// the sockets, fills or empties a spell with one click and picks the current
// spell. All of it runs in the page's draw hooks, once a rendered frame.
#include "actors/group.h"
#include "actors/spellcast.h"
#include "core/config.h"
#include "core/input.h"
#include "core/maths.h"
#include "core/str.h"
#include "core/timer.h"
#include "frontend/menu.h"
#include "frontend/spellbook.h"
#include "render/font.h"
#include "render/primitives.h"
#include "render/render.h"
#include "render/view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Draws and drives the spell page in one pass, settling clicks while the things they touch are
// drawn. MagicPage_Sheet moves the scrolls, notes in dropPending that a dragged Prismet was
// released, and lets the cells' sockets claim it before DropElsewhere puts it in the bar or back.
// Prismet_DrawIcon starts a drag from either place, and gDraggedPrismet ties the page, the bar and
// the icon at the pointer together. Scrolling state lives in gInterfaceState: a step changes the
// wanted position, and the drawn offset then moves toward it.
i32 gSpellInfoIndex = -1;
i32 gGrantClickStep = 0;

namespace {

constexpr f32 kBarStep = 23.0f;        // virtual units between bar positions
constexpr i32 kBarShown = 13;          // positions between the bar's ends
constexpr f32 kIconW = 0.03125f, kIconH = 0.041666668f;
constexpr f32 kSocketW = 0.0390625f, kSocketH = 0.052083332f;
constexpr f32 kRowUnits = 135.0f;
constexpr u32 kGrantSequence = 0x1;     // one step: a click in the right corner
constexpr i32 kGrantSequenceSteps = 1;
constexpr u32 kBlack = 0xFF000000u;

InterfaceState& S() { return gInterfaceState; }
PrismetRecord* Prismet(i32 i) { return RecordArray_Get<PrismetRecord>(&gPrismets, i); }
KnownSpell* Known(i32 i) { return RecordArray_Get<KnownSpell>(&gPlayerSpells, i); }
i32 BarAt(i32 position) {
  const i32* p = RecordArray_Get<i32>(&gPrismetBar, position);
  return p ? *p : -1;
}

// A NaN would never leave by itself, because MoveToward's comparisons hand it back, so it restarts
// from zero like any huge value.
void KeepFinite(f32& v) {
  if (!std::isfinite(v) || std::fabs(v) > 1.0e6f) v = 0.0f;
}

// First position 5 rests at an offset of -115. The tolerance is the distance PrismetBar_Draw
// covers in one frame, 1.6 units at 16 ms, so a held key can ask for the next step without the bar
// stopping between.
bool BarAtRest() {
  return std::fabs(kBarStep * f32(S().prismetBarFirst) + S().prismetBarOffset) <= 0.1f * f32(gRealFrameMs);
}
bool GridAtRest() { return std::fabs(S().spellGridScroll - S().spellGridScrollTarget) < 0.001f; }
// Three spells to a row, four rows in view: 20 spells make 7 rows, so the last top row is 3. With
// 12 spells or fewer there is nowhere to scroll.
i32 LastGridRow() { return (gPlayerSpells.count + 2) / 3 - 4; }

// A positive direction goes back toward the first row. The target grows more negative down the
// list: row 2 gives -270.
void StepGrid(i32 direction) {
  InterfaceState& s = S();
  if (direction >= 0) {
    if (s.spellGridRow > 0.0f) s.spellGridRow -= 1.0f;
  } else if (s.spellGridRow < f32(LastGridRow())) {
    s.spellGridRow += 1.0f;
  }
  s.spellGridScrollTarget = s.spellGridRow * -kRowUnits;
}

void StepBar(i32 step) {
  InterfaceState& s = S();
  if (step >= 0) {
    // Keeps the last 13 positions filled: with 20 Prismets, first at 5 and a step of 5, first
    // becomes 7, not 10.
    if (gPrismetBar.count - s.prismetBarFirst > kBarShown)
      s.prismetBarFirst = std::min(s.prismetBarFirst + step, gPrismetBar.count - kBarShown);
  } else {
    s.prismetBarFirst = std::max(s.prismetBarFirst + step, 0);
  }
}

bool PointerIn(f32 x0, f32 y0, f32 x1, f32 y1) { return Mouse_InRect(x0, y0, x1, y1) != 0; }
f32 PointerX() { return gMouseCursor.nx; }
f32 PointerY() { return gMouseCursor.ny; }

bool InBarArea() { return PointerIn(0.271875f, 0.90625f, 0.740625f, 1.0f); }

void ShapeIfFree(i32 shape) {
  if (gCursorShape == 0) Cursor_SetShape(shape);
}

void MoveToward(f32& v, f32 target, f32 step) {
  v = v < target ? std::min(v + step, target) : std::max(v - step, target);
}

// Needs debug mode and a click made while button 1 is held. Each step uses four bits of
// kGrantSequence, whose lowest bit names the corner, 0 left and 1 right; any other click starts
// over.
void DeveloperGrant() {
  if (!G_Debug_Mode || !Menu_Clicked() || !gMouseButtons.held[1]) return;
  i32 click = -1;
  if (PointerIn(0.0075f, 0.79333335f, 0.0825f, 0.895f)) click = 0;
  else if (PointerIn(0.915f, 0.79333335f, 0.9925f, 0.895f)) click = 1;
  if (click >= 0 && click == i32((kGrantSequence >> (4 * gGrantClickStep)) & 1)) {
    if (++gGrantClickStep >= kGrantSequenceSteps) {
      Spells_GrantAll();
      gGrantClickStep = 0;
    }
  } else {
    gGrantClickStep = 0;
  }
}

void DrawSheets() {
  const MenuSlot* slot = MenuSlot_At(3);
  const GroupRecord* g = slot ? Group_At(slot->group) : nullptr;
  if (!g || g->kind != GroupKind_Vertex) return;
  const i32 rows = std::max(4, (gPlayerSpells.count + 2) / 3);
  for (i32 k = 0; k < rows; ++k) {
    // Entry 0 is the top sheet and entries 2 and 1 alternate below it, so four rows use 0, 2, 1,
    // 2.
    const i32 n = k == 0 ? 0 : (k % 2 ? 2 : 1);
    const AnimEntry* e = n < i32(g->entryCount) ? Group_Entry(g, n) : nullptr;
    const Model* m = e ? Space_Ptr<Model>(e->model) : nullptr;
    if (!m) continue;
    Vec3 position;
    Rot3 rotation;
    // A negative scroll raises the sheets: at -135, sheet 1 stands at 268, where sheet 0 stood
    // before.
    Interface_Place({425.0f, 0.0f, 268.0f - kRowUnits * f32(k) - S().spellGridScroll}, &position, &rotation);
    Model_Draw(m, 0, &position, &rotation);
  }
}

// A line of text in virtual units, a shadow first.
void ShadowedLine(const char* line, f32 x, f32 y, f32 size, u32 shadow, u32 colour) {
  const f32 w = Font_TextWidth(line);
  Font_DrawText(line, (x + 1.0f - w * size * 0.5f) * gScreenScaleX, (y + 1.0f) * gScreenScaleY, size * gScreenScaleX,
                shadow);
  Font_DrawText(line, (x - w * size * 0.5f) * gScreenScaleX, y * gScreenScaleY, size * gScreenScaleX, colour);
}

// Line j of a known spell's name, ended within the name's buffer.
void NameLine(const KnownSpell& k, i32 j, char (&line)[sizeof k.name]) {
  const i32 start = std::clamp(k.lineStart[j], 0, i32(sizeof k.name) - 1);
  std::memcpy(line, k.name + start, sizeof k.name - size_t(start));
  line[sizeof k.name - 1 - size_t(start)] = 0;
}

// Empties a castable spell and fills one that is not, emptying it if Spell_Fill reports failure.
// castable is read again at the end because filling can change it, and only a castable spell
// becomes current.
void RightClickCell(i32 i, KnownSpell& k) {
  gMouseButtons.pressed[1] = 0;
  if (k.castable) Spell_Empty(i);
  else if (!Spell_Fill(i)) Spell_Empty(i);
  if (k.castable) S().currentSpell = i;
}

void SpellCell(i32 i, bool& dropPending) {
  KnownSpell* k = Known(i);
  if (!k) return;
  const f32 x = 189.0f * f32(i % 3) / 640.0f + 0.071875f;
  const f32 y = (kRowUnits * f32(i / 3) + S().spellGridScroll) / 640.0f + 0.08958333f;
  if (y > 1.0f || y + 0.2125f < 0.0f) return;
  // A cell cut by the top or bottom edge is still drawn, but its spell can't be chosen nor its
  // Prismets picked up.
  const bool interactive = y >= 0.0f && y + 0.2125f <= 1.0f;
  if (interactive && PointerIn(x, y, x + 0.09375f, y + 0.125f)) {
    ShapeIfFree(2);
    if (!gMouseButtons.held[0]) {
      if (gMouseButtons.pressed[1]) {
        gMouseButtons.pressed[1] = 0;
        gSpellInfoIndex = i;
        Popup_Open(kPopupInfo, SpellInfo_DrawPopup, nullptr);
      }
    } else {
      ShapeIfFree(3);
      if (gMouseButtons.pressed[1]) RightClickCell(i, *k);
      if (Menu_Clicked() && k->castable) S().currentSpell = i;
    }
  }
  const i32 lines = std::clamp(k->lineCount, 1, 4);
  const f32 off = lines == 3 ? 5.0f : 15.0f;
  for (i32 j = 0; j < lines; ++j) {
    char line[sizeof k->name];
    NameLine(*k, j, line);
    ShadowedLine(line, 640.0f * x + 114.0f, 480.0f * y + off + 20.0f * f32(j), 20.0f,
                 k->castable ? kBlack : 0x8F000000u, k->castable ? kOpaqueWhite : 0xFF3F3F3Fu);
  }
  if (i == S().currentSpell && k->castable) {
    // The tint and frame use vertex colour alone; the combiners must be set back before the
    // textured icon goes over them.
    R_ColorCombine(kCombineVertex);
    R_AlphaCombine(kCombineVertex);
    R_BlendMode(kBlendAlpha);
    Draw_ScreenQuadFlat(x, y, 0.09375f, 0.125f, 0x8F3F0000u);
    Ui_GlowFrame(640.0f * x, 480.0f * y, 60.0f, 60.0f, 5.0f, 0, kOpaqueWhite);
    R_ColorCombine(kCombineTextureVertex);
    R_AlphaCombine(kCombineTextureVertex);
  }
  Draw_ScreenQuad(x, y, 0.09375f, 0.125f, k->spell >= 0 && k->spell < kSpellIconMax ? gSpellIconMaterials[k->spell] : -1,
                  kOpaqueWhite);
  for (i32 s = 0; s < std::clamp(k->slotCount, 0, kSpellSlotMax); ++s) {
    const f32 sx = x + (5.0f + kBarStep * f32(s)) / 640.0f, sy = y + 0.13541667f;
    const i32 colour = k->slotColour[s];
    Draw_ScreenQuad(sx, sy, kSocketW, kSocketH,
                    colour >= 0 && colour < kPrismetColours ? gPrismetSocketMaterials[colour] : -1, kOpaqueWhite);
    const PrismetRecord* dragged = Prismet(gDraggedPrismet);
    // An empty socket of the Prismet's own colour takes the drop. p is copied first so that
    // nothing below relies on gDraggedPrismet surviving PrismetStock_Unassign. dropPending belongs
    // to the caller, and clearing it keeps later sockets and DropElsewhere from handling the same
    // drop.
    if (dropPending && dragged && dragged->colour == colour && k->slotPrismet[s] < 0 &&
        PointerIn(sx, sy - 0.025f, sx + kSocketW, sy + 0.03125f)) {
      const i32 p = gDraggedPrismet;
      PrismetStock_Unassign(p);
      k->slotPrismet[s] = p;
      Prismet(p)->spell = i;
      Spell_Update(k);
      dropPending = false;
    }
    if (k->slotPrismet[s] >= 0) Prismet_DrawIcon(k->slotPrismet[s], sx + 0.003125f, sy + 0.003125f, interactive);
  }
}

// A drop that no socket took: into the bar's gap under the pointer, else
// back to its place.
void DropElsewhere() {
  const i32 p = gDraggedPrismet;
  if (!InBarArea()) {
    Prismet_EndDrag();
    return;
  }
  // The bar position must be found before PrismetStock_Unassign takes the Prismet out and the
  // later positions move down by one. A Prismet from a socket leaves from at -1.
  i32 from = -1;
  if (Prismet(p)->spell == -1)
    for (i32 b = 0; b < gPrismetBar.count && from < 0; ++b)
      if (BarAt(b) == p) from = b;
  PrismetStock_Unassign(p);
  // With the pointer at 0.5 and an offset of -46, 320 - 162.3 + 46 is cut to 203, and 203 / 23
  // gives position 8. If the Prismet came from position 3, its removal makes that 7.
  i32 at = i32(std::trunc(std::trunc(640.0f * PointerX() - 162.3f - S().prismetBarOffset) / kBarStep));
  if (from >= 0 && at > from) --at;
  at = std::clamp(at, 0, gPrismetBar.count);
  RecordArray_Append(&gPrismetBar, &p);  // room for it, then moved into its gap
  // The span is taken after the append so that it covers the new last position, which the entries
  // moving up from at then overwrite.
  i32* bar = reinterpret_cast<i32*>(RecordArray_Span(&gPrismetBar, gPrismetBar.count));
  if (bar) {
    std::memmove(bar + at + 1, bar + at, size_t(gPrismetBar.count - 1 - at) * sizeof(i32));
    bar[at] = p;
  }
}

}  // namespace

void Prismet_DrawIcon(i32 prismet, f32 x, f32 y, u32 allowPick) {
  PrismetRecord* p = Prismet(prismet);
  if (!p) return;
  const f32 charge = std::clamp(p->charge, 0.0f, 1.0f);
  // An empty Prismet gets grey 64 and alpha 208, a full one 255 for both, and half charge gives
  // 159 and 231.
  const u32 grey = 64 + u32(191.0f * charge), alpha = 208 + u32(47.0f * charge);
  const u32 colour = alpha << 24 | grey << 16 | grey << 8 | grey;
  const i32 material = p->colour >= 0 && p->colour < kPrismetColours ? gPrismetIconMaterials[p->colour] : -1;
  if (gDraggedPrismet < 0 && allowPick) {
    Draw_ScreenQuad(x, y, kIconW, kIconH, material, colour);
    // Picking up only marks the Prismet; it keeps its socket or bar position until the drop moves
    // it. With the index set, icons drawn later can't be picked as well.
    if (Menu_Clicked() && PointerIn(x + 0.00625f, y - 0.0125f, x + 0.04375f, y + 0.0375f)) {
      Menu_UseClick();
      gDraggedPrismet = prismet;
      p->dragged = 1;
    }
  } else if (!p->dragged) {
    Draw_ScreenQuad(x, y, kIconW, kIconH, material, colour);
  } else {
    // The dragged icon ignores x and y, which is why PrismetBar_DrawDragged can pass zeros.
    Draw_ScreenQuad(PointerX() - 0.01875f, PointerY() + 0.00625f, kIconW, kIconH, material, colour);
  }
}

void PrismetBar_Scroll(i32 step) {
  if (BarAtRest()) StepBar(step);
}

void SpellGrid_Scroll(i32 direction, i32) {
  if (GridAtRest()) StepGrid(direction);
}

void PrismetBar_Draw() {
  InterfaceState& s = S();
  KeepFinite(s.prismetBarOffset);
  KeepFinite(s.prismetBarBob);
  R_BlendMode(kBlendAlpha);
  MoveToward(s.prismetBarOffset, -kBarStep * f32(s.prismetBarFirst), 0.1f * f32(gRealFrameMs));
  // Starts one position early so that a Prismet sliding out on the left stays drawn: an offset of
  // -46 gives 1, not 2.
  const i32 first = std::max(-i32(std::trunc(s.prismetBarOffset / kBarStep)) - 1, 0);
  i32 n = gPrismetBar.count - first;
  if (n > 15) n = first == 0 && s.prismetBarOffset > -15.0f ? 14 : 15;
  f32 bob = 4.0f;
  if (InBarArea()) {
    bob = 0.5f;
    if (gMouseButtons.held[0] && gMouseButtons.held[1]) {
      gMouseButtons.pressed[0] = gMouseButtons.pressed[1] = 0;
      for (i32 i = 0; i < gPlayerSpells.count; ++i) Spell_Empty(i);
    }
  }
  // Closes a tenth of the gap each frame, so the bobbing calms gradually under the pointer: from 4
  // the first step gives 3.65.
  s.prismetBarBob += 0.1f * (bob - s.prismetBarBob);
  f32 y0 = 0.9375f;
  if (const MenuSlot* slot = MenuSlot_At(4); slot && slot->visible) {
    const AnimEntry* e = Space_Ptr<AnimEntry>(slot->anim.entryRecord);
    const Model* m = e ? Space_Ptr<Model>(e->model) : nullptr;
    const i32 frame = slot->anim.frame;
    // The Prismets ride on the model in slot 4: the first vertex of its current frame sets their
    // height. A z of -250.5 gives 0.9375, the same as the fallback.
    if (m && m->vertexCount && frame >= 0 && frame < m->frameCount)
      if (const Vec3* v = static_cast<const Vec3*>(Space_Span(m->frames + u32(frame) * m->vertexCount * 12u, 12)))
        y0 = (312.0f - v->z) * 0.8f / 480.0f;
  }
  for (i32 i = 0; i < n; ++i) {
    const i32 q = first + i;
    const f32 x = (kBarStep * f32(first) + s.prismetBarOffset + 172.3f) / 640.0f + kBarStep * f32(i) / 640.0f;
    // In unsigned words: the real-time clock passes the signed range of
    // this product after six hours.
    const i32 a = i32(((u32(100 * q) + u32(gRealTimeMs)) * 100u) & 0xFFFFu);
    Prismet_DrawIcon(BarAt(q), x, y0 + Math_Sin(a) * s.prismetBarBob / 480.0f, 1);
  }
}

void PrismetBar_DrawDragged() {
  if (gDraggedPrismet >= 0) Prismet_DrawIcon(gDraggedPrismet, 0.0f, 0.0f, 0);
}

void MagicPage_Sheet() {
  InterfaceState& s = S();
  KeepFinite(s.spellGridScroll);
  KeepFinite(s.spellGridScrollTarget);
  KeepFinite(s.spellGridRow);
  if (BarAtRest()) {
    if (Input_Held(InputActions[ACTION_STRAFE_LEFT]) && gPrismetBar.count - s.prismetBarFirst > kBarShown)
      ++s.prismetBarFirst;
    if (Input_Held(InputActions[ACTION_STRAFE_RIGHT])) s.prismetBarFirst = std::max(s.prismetBarFirst - 1, 0);
  }
  if (GridAtRest()) {
    if (gMenuUp && s.spellGridRow > 0.0f) StepGrid(1);
    else if (gMenuDown && s.spellGridRow < f32(LastGridRow())) StepGrid(-1);
  }
  DeveloperGrant();
  bool dropPending = false;
  // Letting go of button 0 leaves the drop for the cells below to claim, while pressing button 1
  // during a drag sends the Prismet to the end of the bar. An index without a record goes back to
  // -1, which allows picking again.
  if (Prismet(gDraggedPrismet)) {
    if (!gMouseButtons.held[0]) {
      dropPending = true;
    } else if (gMouseButtons.pressed[1]) {
      gMouseButtons.pressed[1] = 0;
      const i32 p = gDraggedPrismet;
      PrismetStock_Unassign(p);
      RecordArray_Append(&gPrismetBar, &p);
    } else {
      Cursor_SetShape(1);
    }
  } else {
    gDraggedPrismet = -1;
  }
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaCombine(kCombineTextureVertex);
  R_BlendMode(kBlendAlpha);
  MoveToward(s.spellGridScroll, s.spellGridScrollTarget, 0.4f * f32(gRealFrameMs));
  DrawSheets();
  gCurrentFontIndex = 1;
  if (gPrismets.count > 0)
    for (i32 i = 0; i < gPlayerSpells.count; ++i) SpellCell(i, dropPending);
  gCurrentFontIndex = 0;
  // Must follow the cells, because a socket under the pointer has first claim on the drop.
  if (dropPending && gDraggedPrismet >= 0) DropElsewhere();
}

void SpellInfo_DrawPopup() {
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  R_BlendMode(kBlendAlpha);
  Draw_ScreenQuadFlat(0.3125f, 0.20833333f, 0.375f, 0.16666667f, 0x7F000000u);
  Draw_ScreenQuadFlat(0.3125f, 0.38541666f, 0.375f, 0.30625f, 0x4F808080u);
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaCombine(kCombineTextureVertex);
  const KnownSpell* k = Known(gSpellInfoIndex);
  // The panels are drawn by now, so an index without a spell gives an empty popup.
  if (!k) return;
  Draw_ScreenQuad(0.34375f, 0.21875f, 0.109375f, 0.14583333f,
                  k->spell >= 0 && k->spell < kSpellIconMax ? gSpellIconMaterials[k->spell] : -1, kOpaqueWhite);
  gCurrentFontIndex = 1;
  const i32 lines = std::clamp(k->lineCount, 1, 4);
  const f32 size = lines == 3 ? 23.0f : 24.0f, top = lines == 3 ? 107.0f : 115.0f;
  for (i32 j = 0; j < lines; ++j) {
    char line[sizeof k->name];
    NameLine(*k, j, line);
    ShadowedLine(line, 365.0f, top + size * f32(j), size, kBlack, kOpaqueWhite);
  }
  gCurrentFontIndex = 0;
  const SpellRecord* r = SpellCast_Record(k->spell);
  const char* description = r ? SpellCast_Text(r->description) : nullptr;
  if (!description) return;
  const auto text = Str_SplitBars(description);
  const f32 y0 = text.size() > 3 ? 0.4f : 0.40625f;
  for (size_t j = 0; j < text.size(); ++j) {
    // Each piece is drawn by its length rather than up to a zero, and 0.0171875, half the text
    // size, centres it.
    const i32 n = i32(text[j].size());
    const f32 w = Font_TextWidthN(text[j].data(), n);
    const f32 y = y0 + 0.045833334f * f32(j);
    Font_DrawTextN(text[j].data(), 0.5015625f - 0.0171875f * w, y + 0.0015625f, 0.034375f, kBlack, n);
    Font_DrawTextN(text[j].data(), 0.5f - 0.0171875f * w, y, 0.034375f, kOpaqueWhite, n);
  }
}
