// The HUD while a level is played: the two strips (items on the left, spells
// on the right) that open on a key or a pick-up and close by themselves, the
// game keys for items, spells and the menus, the boss life bar that scripts
// switch on and the slow-frame icon.
#include "frontend/menu.h"

#include "actors/mainactor.h"
#include "audio/sound.h"
#include "core/input.h"
#include "core/timer.h"
#include "render/primitives.h"
#include "render/render.h"
#include "script/vm.h"
#include "world/level.h"
#include "world/trigger.h"

#include <algorithm>
#include <limits>

// Set afresh by each Hud_Keys call from the smoothed frame time and read by StatusIcons_Draw.
i32 gSlowFrame = 0;

namespace {

constexpr f32 kSlowFrameSeconds = 0.0454545f;

// A short-lived view of one strip: the references bind to gInterfaceState, so StepStrip changes
// the real state even through a const Strip. hide is what is wanted, state is how far the
// animation has come.
struct Strip {
  i32 scroll, jaw;
  i32& state;
  i32& hide;
  i32& timer;
  MenuSlotDrawFn hook;
};

Strip ItemStrip() {
  InterfaceState& s = gInterfaceState;
  return {kSlotItemScroll, kSlotItemJaw, s.itemStripState, s.itemStripHide, s.itemStripTimerMs, gHudSlotHooks[0]};
}

Strip SpellStrip() {
  InterfaceState& s = gInterfaceState;
  return {kSlotSpellScroll, kSlotSpellJaw, s.spellStripState, s.spellStripHide, s.spellStripTimerMs, gHudSlotHooks[1]};
}

// Runs Closed, Opening, Open, Closing and back to Closed. A wish that arrives in the middle of a
// movement waits: hide set while Opening lets the strip reach Open first, and the next call starts
// the closing.
void StepStrip(const Strip& t) {
  // The timer may come from a save file: it saturates instead of wrapping.
  t.timer = i32(std::max<i64>(i64(t.timer) - i64(G_TickPast), std::numeric_limits<i32>::min()));
  if (t.state == Strip_Open && t.timer < 0) t.hide = 1;
  if (t.hide && t.state == Strip_Open) {
    t.state = Strip_Closing;
    MenuSlot_SetState(t.scroll, 2);
    MenuSlot_SetState(t.jaw, 2);
    MenuSlot_SetHook(t.scroll, nullptr);
  } else if (!t.hide && t.state == Strip_Closed) {
    t.state = Strip_Opening;
    MenuSlot_SetState(t.scroll, 1);
    MenuSlot_SetState(t.jaw, 1);
  }
  // A slot that is not assigned, or whose state has no entry, does not count as playing, so such a
  // strip passes through Opening or Closing at once instead of sticking there.
  if ((t.state == Strip_Opening || t.state == Strip_Closing) && !MenuSlot_Playing(t.scroll)) {
    if (t.state == Strip_Opening) {
      t.state = Strip_Open;
      MenuSlot_SetState(t.scroll, 0);
      MenuSlot_SetState(t.jaw, 0);
    } else {
      t.state = Strip_Closed;
      // MenuSlot_SetState made the scroll visible when the closing began, so it has to be hidden
      // by hand here. The jaw stays in view in state 3.
      if (MenuSlot* s = MenuSlot_At(t.scroll)) s->visible = 0;
      MenuSlot_SetState(t.jaw, 3);
    }
  }
  // RenderSlot runs a hook even on a hidden slot, so the hook must be taken off for the icons to
  // stop with the strip.
  MenuSlot_SetHook(t.scroll, t.state == Strip_Open ? t.hook : nullptr);
}

void ShowStrip(i32& hide, i32& timer) {
  hide = 0;
  timer = kStripShowMs;
}

bool Castable(i32 i) {
  const KnownSpell* k = RecordArray_Get<KnownSpell>(&gPlayerSpells, i);
  return k && k->castable;
}

void UseItem() {
  const i32 current = gInterfaceState.currentItem;
  const InventoryItem* item = RecordArray_Get<InventoryItem>(&gPlayerItems, current);
  if (!item) return;
  // The script may change the table: what is needed of the item is read first.
  const i32 definition = item->definition;
  const VmSymbol* script = item->useScript ? VM_ExportAt(item->useScript) : nullptr;
  const u32 args[] = {0, Space_AddrOf(item), u32(current)};
  // The definition goes to gUsedItem when the item has no script or the call returns a negative
  // result; a script that ran leaves gUsedItem alone.
  if (!script || VM_CallFunction(script, args) < 0) gUsedItem = definition;
}

// Steps over hidden items and wraps at both ends: with no visible item beyond the current one, the
// search starts again from the other end of the table. The strip opens even if the selection
// cannot move.
void StepItem(i32 direction) {
  InterfaceState& s = gInterfaceState;
  ShowStrip(s.itemStripHide, s.itemStripTimerMs);
  const i32 last = gPlayerItems.count - 1, current = s.currentItem;
  i32 to;
  if (direction > 0)
    to = Inventory_CountVisible(current + 1, last) > 0 ? Inventory_StepVisible(current + 1, 1)
                                                       : Inventory_StepVisible(0, 1);
  else
    to = Inventory_CountVisible(0, current - 1) > 0 ? Inventory_NearestVisible(current - 1)
                                                    : Inventory_NearestVisible(last);
  s.currentItem = Inventory_NearestVisible(to);
}

void StepSpell(i32 direction) {
  InterfaceState& s = gInterfaceState;
  s.currentSpell = Spell_StepCastable(s.currentSpell, direction);
  ShowStrip(s.spellStripHide, s.spellStripTimerMs);
}

bool Newly(InputActionIndex action) { return Input_Pressed(InputActions[action]); }

// The item is used before the step keys are read, so pressing both in one frame uses the item
// selected until then. Stepping also comes after the strip toggles and overrides a close asked for
// in the same frame.
void GameKeys() {
  InterfaceState& s = gInterfaceState;
  if (Newly(ACTION_USEITEM)) UseItem();
  if (Newly(ACTION_INVENTORY)) {
    s.itemStripTimerMs = kStripShowMs;
    s.itemStripHide = !s.itemStripHide;
  }
  if (Newly(ACTION_SPELLS)) {
    s.spellStripTimerMs = kStripShowMs;
    s.spellStripHide = !s.spellStripHide;
  }
  if (Newly(ACTION_SPELLS_MENU)) {
    Menu_Open(kMenuPageMagic);
    Menu_CenterPointer();
  }
  if (Newly(ACTION_INVENTORY_MENU)) {
    Menu_Open(kMenuPageInventory);
    Menu_CenterPointer();
  }
  if (Newly(ACTION_NEXT_ITEM)) StepItem(1);
  if (Newly(ACTION_PREVIOUS_ITEM)) StepItem(-1);
  if (Newly(ACTION_PREVIOUS_SPELL)) StepSpell(-1);
  if (Newly(ACTION_NEXT_SPELL)) StepSpell(1);
}

// MenuSlot_RestartState shows its slot again, so the fill is hidden after it while the frame stays
// visible to play state 2.
void CloseBossBar() {
  MenuSlot_RestartState(kSlotBossFill, 2);
  if (MenuSlot* fill = MenuSlot_At(kSlotBossFill)) fill->visible = 0;
  MenuSlot_RestartState(kSlotBossFrame, 2);
  gInterfaceState.bossBarShown = 0;
}

// Needs life within 0 to 1, which BossLife_Draw sees to first. Green grows with the square up to
// 0.6, then red falls: 0 is red, 0.3 gives green 63, 0.6 is about yellow, 0.8 gives red 127 and 1
// is green.
u32 BossLifeColour(f32 life) {
  u32 red, green;
  if (life < 0.6f) {
    const f32 t = life / 0.6f;
    red = 0xFF;
    green = u32(255.0f * t * t);
  } else {
    red = u32(637.5f * (1.0f - life));
    green = 0xFF;
  }
  return 0xFE000000u | red << 16 | green << 8;
}

}  // namespace

// The second loop covers the whole table, so a sole castable spell finds itself again; with none,
// from comes back unchanged. The min and max admit an index outside the table. With spells 0 and 2
// of 4 castable, a step forward from 2 gives 0.
i32 Spell_StepCastable(i32 from, i32 direction) {
  const i32 n = gPlayerSpells.count;
  if (direction < 0) {
    for (i32 i = std::min(from - 1, n - 1); i >= 0; --i)
      if (Castable(i)) return i;
    for (i32 i = n - 1; i >= 0; --i)
      if (Castable(i)) return i;
  } else {
    for (i32 i = std::max(from + 1, 0); i < n; ++i)
      if (Castable(i)) return i;
    for (i32 i = 0; i < n; ++i)
      if (Castable(i)) return i;
  }
  return from;
}

void Hud_UpdateStrips() {
  InterfaceState& s = gInterfaceState;
  // Handled before the strips are stepped, so a pick-up starts the opening in this same call. The
  // notice is cleared even when its sound cannot be played.
  if (s.itemNotice) {
    ShowStrip(s.itemStripHide, s.itemStripTimerMs);
    const i32 sample = s.itemNotice == 2 ? 2 : 1;
    if (gSoundBankGame.loaded && sample < gSoundBankGame.count) SND_Play(gSoundBankGame.first + sample, 0);
    s.itemNotice = 0;
  }
  StepStrip(ItemStrip());
  StepStrip(SpellStrip());
}

void Hud_Keys() {
  InterfaceState& s = gInterfaceState;
  gSlowFrame = gSmoothTimePast > kSlowFrameSeconds;
  if (s.newsPending) {
    s.newsPending = 0;
    // With the bar already down the new light just blinks on it.
    if (!s.topBarOpen) TopBar_Drop();
  }
  const MainActorControl* c = MainActor_GetControl();
  // Without a control record the actor counts as alive. Escape is tested apart from this, so the
  // main page opens also when the actor is dead or no level is loaded.
  if (gLevelLoaded && !(c && c->dead)) GameKeys();
  if (gEscPressed) {
    Menu_Open(kMenuPageMain);
    Menu_CenterPointer();
  }
}

void BossLife_Show(i32 show) {
  InterfaceState& s = gInterfaceState;
  if (show && !s.bossBarShown) {
    const i32 g = Interface_Group("I_BORDER");
    // The fill's model stays hidden, but its hook still runs and reads the bar's height from the
    // model's animated first vertex.
    MenuSlot_Setup(kSlotBossFill, g, "BOSSLIFE", 1, 0);
    MenuSlot_SetHook(kSlotBossFill, BossLife_Draw);
    MenuSlot_Setup(kSlotBossFrame, g, "BOSSLIFE", 1, 1);
    s.bossBarShown = 1;
  } else if (!show && s.bossBarShown) {
    CloseBossBar();
  }
}

void BossLife_Draw() {
  f32& life = gInterfaceState.bossLife;
  if (life > 1.0f) life = 1.0f;
  // Written this way the test catches NaN as well as negatives; exactly 0 leaves the bar open. The
  // clamped value goes back into the state that scripts share.
  if (!(life >= 0.0f)) {
    life = 0.0f;
    if (gInterfaceState.bossBarShown) CloseBossBar();
  }
  f32 y = 0.007f, z = 0.0f;
  // The bar rides on the model: a first vertex at z 240 gives 60 / 600 + 0.01 = 0.11 of the screen
  // height. If the vertex cannot be read, y stays 0.007.
  if (MenuSlot_FirstVertexZ(kSlotBossFill, &z)) y = (300.0f - z) * 0.0016666667f + 0.01f;
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  R_BlendMode(kBlendAlpha);
  Draw_ScreenQuadFlat(0.3640625f, y, life * 0.271875f, 0.025f, BossLifeColour(life));
}

void StatusIcons_Draw() {
  if (!gSlowFrame) return;
  const AnimEntry* e = Group_Entry(Group_At(Group_Find("I_ICONS")), 1);
  const Model* m = e ? Space_Ptr<Model>(e->model) : nullptr;
  if (!m) return;
  R_BlendMode(kBlendAlpha);
  Draw_ScreenQuad(0.0078125f, 0.9354166f, 0.0479167f, 0.0638889f, i32(m->material), kOpaqueWhite);
}
