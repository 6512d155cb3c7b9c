// The interface slots and the interface pass of the frame: slot setters,
// the drawing of the slots' models in front of the camera, their hooks and
// pending actions, the mouse pointer and the save line; the interface state
// and its set-up at level start and after a restore; the flat 2-D fills the
// pages share.
#include "frontend/interface.h"

#include "actors/actor.h"
#include "actors/cinematic.h"
#include "actors/mainactor.h"
#include "core/input.h"
#include "core/space.h"
#include "core/timer.h"
#include "frontend/menu.h"
#include "render/camera.h"
#include "render/font.h"
#include "render/poly.h"
#include "render/primitives.h"
#include "render/render.h"
#include "render/view.h"
#include "world/level.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

MenuSlot gMenuSlots[kMenuSlotCount];
// The icon tables are filled by Interface_Init and hold -1 where a group has no model for an icon.
i32 gPrismetIconMaterials[kPrismetColours];
i32 gPrismetSocketMaterials[kPrismetColours];
i32 gSpellIconMaterials[kSpellIconMax];
i32 gSpellIconCount = 0;
i32 gItemIconMaterials[2];
// Items first, then spells. Null until Interface_Init fills them; the strips take their draw hooks
// from here.
MenuSlotDrawFn gHudSlotHooks[2];
// Set as the last step of Interface_Init and cleared by Interface_ResetForLevel; while it is 0,
// Interface_Render passes over the HUD slots.
i32 gHudVisible = 0;

namespace {

InterfaceState& MakeState() {
  InterfaceState& s = Space_Forever<InterfaceState>(kSpaceHostVariable, "the interface state");
  s.itemStripState = s.spellStripState = Strip_Closed;
  s.itemStripHide = s.spellStripHide = 1;
  s.currentItem = -1;
  s.prismetBarBob = 4.0f;
  return s;
}

}  // namespace

// Scripts hold the boss life's address for the life of the process.
InterfaceState& gInterfaceState = MakeState();
// Must stay below gInterfaceState: initialisers in one file run in the order of definition, and
// this one binds to a field of it.
f32& G_BossLife = gInterfaceState.bossLife;
u32 Interface_BossLifeAddress() { return Space_AddrOf(&G_BossLife); }

namespace {

// Slots keep an index into this table as their action argument, so its order has to match the
// SlotFn values.
constexpr MenuSlotDrawFn kSlotFns[SlotFn_Count] = {nullptr, TopBar_Open, JournalBar_Setup};
// Slot models stand this far along the camera's x axis; a placed slot adds its own offset to it.
constexpr f32 kArtDistance = 400.0f;
constexpr i32 kSaveLineFadeMs = 1000;

i32 gBorderGroup = -1;

// Looks the entry up anew at each call and gives null for an unassigned slot, so callers test the
// result.
const AnimEntry* EntryOf(const MenuSlot& s) {
  return s.assigned ? Group_Entry(Group_At(s.group), s.anim.entry) : nullptr;
}

// The animation's entry record is found from the slot's group each frame: a
// group emptied with its level leaves no stale record behind.
void CheckAnimEntry(MenuSlot& s) {
  const AnimEntry* e = EntryOf(s);
  const u32 addr = e ? Space_AddrOf(e) : 0;
  if (s.anim.entryRecord == addr) return;
  s.anim.entryRecord = addr;
  // An animation whose entry is gone is stopped, so a pending action does not wait for an end that
  // cannot come.
  if (!e) s.anim.playing = 0;
}

void DrawSlotModel(MenuSlot& s) {
  const AnimEntry* e = EntryOf(s);
  const Model* m = e ? Space_Ptr<Model>(e->model) : nullptr;
  if (!m) return;
  const Vec3 at = s.placed ? Vec3{kArtDistance + s.offset.x, s.offset.y, s.offset.z} : Vec3{kArtDistance, 0, 0};
  Vec3 position;
  Rot3 rotation;
  Interface_Place(at, &position, &rotation);
  Model_Draw(m, s.anim.frame, &position, &rotation);
}

void RunPendingAction(i32 i) {
  MenuSlot& s = gMenuSlots[i];
  const i32 action = s.pendingAction, arg = s.actionArg;
  // Cleared before the action runs, because the action may give this same slot a new one, and
  // clearing afterwards would lose it.
  s.pendingAction = SlotAction_None;
  switch (action) {
    case SlotAction_State: MenuSlot_SetState(i, arg); break;
    case SlotAction_Call:
      if (arg > SlotFn_None && arg < SlotFn_Count) kSlotFns[arg]();
      break;
    case SlotAction_Clear: Interface_ClearSlot(i); break;
    default: break;
  }
}

// The order is: check the entry, advance, run an action whose animation has ended, draw, then call
// the hook. An action waits as long as its slot is hidden.
void RenderSlot(i32 i) {
  MenuSlot& s = gMenuSlots[i];
  if (!s.assigned) return;
  CheckAnimEntry(s);
  Anim_Advance(&s.anim);
  if (s.visible) {
    R_ConstantColor(s.tintOn ? s.tintColour : kOpaqueWhite);
    if (s.pendingAction != SlotAction_None && !s.anim.playing) RunPendingAction(i);
    // Tested again because the pending action may just have cleared the slot.
    if (s.assigned) DrawSlotModel(s);
  }
  // Outside the visibility test on purpose of use: the boss bar's fill is a hidden slot that draws
  // through its hook.
  if (s.assigned && s.drawHook) s.drawHook();
  // Hooks change the combine modes, so the ones the next slot's model relies on are put back.
  R_ColorCombine(kCombineTextureConstant);
  R_AlphaCombine(kCombineTextureConstant);
}

// A bar's frame from the full (0) to the empty (50) end of its entry.
void SetBarFrame(i32 slot, i32 percent) {
  MenuSlot& s = gMenuSlots[slot];
  const AnimEntry* e = EntryOf(s);
  if (!e) return;
  // One frame stands for two percent: 100 gives the first frame, 75 gives 12 frames on, 0 gives 50
  // on, capped at the entry's last frame. Interface_Init holds both bar slots, so the frame is set
  // from here instead of being played.
  s.anim.frame = std::min(e->firstFrame + (100 - std::clamp(percent, 0, 100)) / 2, e->lastFrame);
}

i32 CurrentSpellCharge() {
  const KnownSpell* k = RecordArray_Get<KnownSpell>(&gPlayerSpells, gInterfaceState.currentSpell);
  if (!k) return 0;
  const f32 c = k->charge * 100.0f;
  // A charge of 1 is a full bar. The cap comes before the conversion to an integer, which a huge
  // value would not fit, and negatives or NaN give 0.
  return c >= 0.0f ? i32(std::min(c, 100.0f)) : 0;
}

void SetBars() {
  const MainActorControl* c = MainActor_GetControl();
  // Life is already in percent, unlike the spell charge. Without a main actor the bar is empty.
  const f32 life = c ? c->life : 0.0f;
  SetBarFrame(kSlotLifeBar, life >= 0.0f ? i32(std::min(life, 100.0f)) : 0);
  SetBarFrame(kSlotChargeBar, CurrentSpellCharge());
}

void DrawPointer() {
  const i32 material = gCursorQuads[std::clamp(gCursorShape, 0, kCursorShapeMax - 1)].material;
  // In the 640 x 480 screen this is a 50 x 50 quad whose top edge is at the cursor and whose left
  // edge is 19 to the left of it.
  Draw_ScreenQuad(gMouseCursor.nx - 0.0296875f, gMouseCursor.ny, 0.078125f, 0.1041667f, material, kOpaqueWhite);
}

void DrawSaveLine() {
  // The time runs down only when this is called, so the line waits while a menu is open or a
  // cinematic plays.
  gSaveMessageTimer -= i32(G_TickPast);
  if (gSaveMessageTimer <= 0) return;
  // Opaque until the last second, then fading: 500 ms left gives alpha 127.
  const u32 alpha = gSaveMessageTimer >= kSaveLineFadeMs ? 255u : u32(gSaveMessageTimer * 255 / kSaveLineFadeMs);
  const u32 a = alpha << 24;
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineTextureVertex);
  R_BlendMode(kBlendAlpha);
  const char* text = gSaveFailed ? "SAVE  ERROR" : "GAME  SAVED";
  const f32 w = Font_TextWidth(text);
  // The black copy goes first, 2 units right and down. At size 20 the text is w * 20 wide, so w *
  // 10 to the left of the centre is its start.
  Font_DrawText(text, (322.0f - w * 10.0f) * gScreenScaleX, 82.0f * gScreenScaleY, 20.0f * gScreenScaleX, a);
  if (gSaveFailed)
    Font_DrawText(text, (320.0f - w * 10.0f) * gScreenScaleX, 80.0f * gScreenScaleY, 20.0f * gScreenScaleX,
                  a | 0xFF0F0Fu);
  else
    Font_DrawTextCentered(text, 320.0f, 80.0f, 20.0f, a | 0xFFFFFFu);
}

i32 MaterialOfEntry(const GroupRecord* g, i32 n) {
  const AnimEntry* e = Group_Entry(g, n);
  const Model* m = e ? Space_Ptr<Model>(e->model) : nullptr;
  return m ? i32(m->material) : -1;
}

// Copies count materials starting at entry first, so one group can fill several tables.
void CacheIcons(const char* group, i32* out, i32 count, i32 first) {
  const GroupRecord* g = Group_At(Interface_Group(group));
  for (i32 i = 0; i < count; ++i) out[i] = MaterialOfEntry(g, first + i);
}

// A screen-pixel quad with its own corner colours, in the polygon buffer.
void DrawPixelQuad(const f32 x[4], const f32 y[4], const u32 colour[4]) {
  // Overwrites the start of the shared vertex buffer, then points the polygon globals at it for
  // R_DrawPoly.
  for (i32 i = 0; i < 4; ++i) {
    ScreenVertex& v = gVertexBuffer[i];
    v.x = x[i];
    v.y = y[i];
    v.colour = colour[i];
    v.q = 1.0f;
  }
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  R_BlendMode(kBlendAlpha);
  gPolyVerts = gVertexBuffer;
  gPolyVertCount = 4;
  R_DrawPoly();
}

void StripClosed(i32 scroll, i32 jaw) {
  gMenuSlots[scroll].visible = 0;
  // The state is set before the hold: setting it starts the animation, and the hold then freezes
  // it, so a restored closed strip does not play its jaw.
  MenuSlot_SetState(jaw, 1);
  MenuSlot_Hold(jaw);
}

void RestoreStrip(i32 scroll, i32 jaw, i32 state, MenuSlotDrawFn hook) {
  if (state == Strip_Closed) {
    StripClosed(scroll, jaw);
  } else {
    // The strip's state number is used directly as the slot state, so the Strip values must agree
    // with the slot states that StepStrip sets.
    MenuSlot_SetState(scroll, state);
    MenuSlot_SetState(jaw, state);
  }
  MenuSlot_SetHook(scroll, state == Strip_Open ? hook : nullptr);
}

}  // namespace

// The setters below all go through this check, so a slot number out of range is ignored.
MenuSlot* MenuSlot_At(i32 slot) { return slot >= 0 && slot < kMenuSlotCount ? &gMenuSlots[slot] : nullptr; }

void Interface_ClearSlot(i32 slot) {
  if (MenuSlot* s = MenuSlot_At(slot)) *s = MenuSlot{};
}

// Wipes the slot first, so hook, tint, place and hold must be set after this call. Null comes back
// just for a bad slot number; a missing group leaves the slot unassigned but still returns its
// animation.
InterfaceAnim* MenuSlot_Setup(i32 slot, i32 group, const char* baseName, i32 state, i32 visible) {
  MenuSlot* s = MenuSlot_At(slot);
  if (!s) return nullptr;
  *s = MenuSlot{};
  if (group < 0 || !Group_At(group)) return &s->anim;
  s->group = group;
  const i32 exact = baseName ? Group_FindAnim(group, baseName) : -1;
  for (i32 k = 0; k < 4; ++k) {
    if (exact >= 0) {
      // When the plain name exists, states 0 and 1 share it and states 2 and 3 take the group's
      // entry 0. Otherwise each state looks for the name with its digit, such as L_JAW0 to L_JAW3.
      s->stateEntry[k] = k < 2 ? exact : 0;
      continue;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%.15s%01d", baseName ? baseName : "", k);
    s->stateEntry[k] = Group_FindAnim(group, name);
  }
  s->assigned = 1;
  if (state >= 0 && state <= 3) MenuSlot_SetState(slot, state);
  // Comes after MenuSlot_SetState, which makes the slot visible whatever was asked for.
  s->visible = visible;
  return &s->anim;
}

// A number outside 0 to 3 hides the slot and leaves its animation alone. An entry that is already
// playing is not restarted, so repeating the call is harmless to the movement; a finished one
// starts again.
void MenuSlot_SetState(i32 slot, i32 state) {
  MenuSlot* s = MenuSlot_At(slot);
  if (!s) return;
  if (state < 0 || state > 3) {
    s->visible = 0;
    return;
  }
  const i32 entry = s->stateEntry[state];
  if (entry < 0) {
    // A state without an entry shows nothing.
    s->anim.entry = -1;
    s->anim.playing = 0;
    s->anim.entryRecord = 0;
  } else if (s->anim.entry != entry || !s->anim.playing) {
    Anim_Start(&s->anim, s->group, entry);
  }
  s->anim.clock = gRealTimeMs;
  // Also for a state without an entry: nothing is drawn, but a pending action still needs a
  // visible slot to run.
  s->visible = 1;
}

// The action runs from RenderSlot once the state's animation has ended, and replaces one still
// waiting. A plain MenuSlot_SetState leaves a waiting action in place.
void MenuSlot_SetStateAction(i32 slot, i32 state, i32 action, i32 argument) {
  MenuSlot_SetState(slot, state);
  if (MenuSlot* s = MenuSlot_At(slot)) {
    s->pendingAction = action;
    s->actionArg = argument;
  }
}

void MenuSlot_RestartState(i32 slot, i32 state) {
  // With playing cleared, MenuSlot_SetState starts the entry from the beginning even if it is the
  // current one.
  if (MenuSlot* s = MenuSlot_At(slot)) s->anim.playing = 0;
  MenuSlot_SetState(slot, state);
}

// Freezes the slot on its present frame. This also counts as the animation's end, so a pending
// action becomes due.
void MenuSlot_Hold(i32 slot) {
  if (MenuSlot* s = MenuSlot_At(slot)) s->anim.playing = 0;
}

void MenuSlot_SetHook(i32 slot, MenuSlotDrawFn hook) {
  if (MenuSlot* s = MenuSlot_At(slot)) s->drawHook = hook;
}

void MenuSlot_SetTint(i32 slot, u32 argb) {
  if (MenuSlot* s = MenuSlot_At(slot)) {
    s->tintOn = 1;
    s->tintColour = argb;
  }
}

void MenuSlot_Place(i32 slot, f32 x, f32 y, f32 z) {
  if (MenuSlot* s = MenuSlot_At(slot)) {
    s->placed = 1;
    s->offset = {x, y, z};
  }
}

void MenuSlot_SetHot(i32 slot, f32 x0, f32 y0, f32 x1, f32 y1) {
  if (MenuSlot* s = MenuSlot_At(slot)) {
    s->clickable = 1;
    s->hotRect[0] = x0;
    s->hotRect[1] = y0;
    s->hotRect[2] = x1;
    s->hotRect[3] = y1;
  }
}

bool MenuSlot_Shows(i32 slot, i32 state) {
  const MenuSlot* s = MenuSlot_At(slot);
  // The test for a found entry matters: a state without one sets anim.entry to -1, which would
  // otherwise match any other missing state. Two states that share an entry both count as shown.
  return s && s->assigned && state >= 0 && state <= 3 && s->stateEntry[state] >= 0 &&
         s->anim.entry == s->stateEntry[state];
}

bool MenuSlot_Playing(i32 slot) {
  const MenuSlot* s = MenuSlot_At(slot);
  return s && s->assigned && s->anim.playing;
}

const Model* MenuSlot_Model(i32 slot) {
  const MenuSlot* s = MenuSlot_At(slot);
  const AnimEntry* e = s ? EntryOf(*s) : nullptr;
  return e ? Space_Ptr<Model>(e->model) : nullptr;
}

bool MenuSlot_FirstVertexZ(i32 slot, f32* z) {
  const Model* m = MenuSlot_Model(slot);
  // The frame count must be checked before the clamp, whose upper bound would be -1 for an empty
  // model. On failure *z is left untouched.
  if (!m || m->kind != 0 || m->frameCount == 0 || m->vertexCount == 0) return false;
  const i32 frame = std::clamp(gMenuSlots[slot].anim.frame, 0, i32(m->frameCount) - 1);
  // Vertices are 12 bytes and stored frame after frame: with 10 vertices, frame 2 starts 240 bytes
  // in.
  const Vec3* v = Space_Array<Vec3>(m->frames + u32(frame) * m->vertexCount * 12, 1);
  if (!v) return false;
  *z = v->z;
  return true;
}

// Turns a point given relative to the camera into a world place, with a rotation that keeps the
// model fixed on the screen. The yaw is half a turn less the camera's, worked out unsigned so that
// it wraps instead of overflowing.
void Interface_Place(const Vec3& cameraSpace, Vec3* position, Rot3* rotation) {
  Vec3 p = cameraSpace;
  Vec3_Rotate(&p, gCamera.rotation);
  *position = {p.x + gCamera.position.x, p.y + gCamera.position.y, p.z + gCamera.position.z};
  *rotation = {i32(0x8000 - u32(gCamera.rotation.yaw)), gCamera.rotation.pitch, gCamera.rotation.roll};
}

i32 Interface_Group(const char* name) { return Group_FindOrLoad(name); }

bool Interface_Ready() {
  const GroupRecord* g = Group_At(gBorderGroup);
  // The name is compared too, as the group index alone does not prove that the border art is still
  // what it holds.
  return g && std::strncmp(g->name, "I_BORDER", 16) == 0;
}

void Interface_Render() {
  R_AlphaRef(0);
  Menu_Update();
  R_ColorCombine(kCombineTextureConstant);
  R_AlphaCombine(kCombineTextureConstant);
  SetBars();
  for (i32 i = 0; i < kMenuSlotCount; ++i) {
    // Before a level's interface is ready only the page and popup slots run.
    if (!gHudVisible && i == 4) i = kSlotPopupPanel;
    RenderSlot(i);
  }
  if (gMenuOpen) {
    if (gCursorShape >= 0) DrawPointer();
    return;
  }
  if (!gCinematic.active) DrawSaveLine();
}

// Resets selection and scrolling but not whether the strips are open, which
// Interface_ResetForLevel does. The current item becomes 0 here, not the -1 of a fresh state.
void Interface_ResetState() {
  InterfaceState& s = gInterfaceState;
  s.currentItem = s.currentSpell = 0;
  s.itemStripFirst = s.spellStripFirst = 0;
  s.itemWidgetX = s.itemWidgetY = s.itemWidgetPulse = 0.0f;
  s.spellWidgetX = s.spellWidgetY = s.spellWidgetPulse = 0.0f;
  s.inventoryScrollPos = s.inventoryScrollTarget = s.inventoryScrollRow = 0.0f;
  s.spellGridScroll = s.spellGridScrollTarget = s.spellGridRow = 0.0f;
  s.prismetBarFirst = 0;
  s.prismetBarOffset = 0.0f;
  s.prismetBarBob = 4.0f;
}

void Interface_ResetForLevel() {
  InterfaceState& s = gInterfaceState;
  s.itemStripState = s.spellStripState = Strip_Closed;
  s.itemStripHide = s.spellStripHide = 1;
  s.itemStripTimerMs = s.spellStripTimerMs = 0;
  // Needs the strip slots to have consecutive numbers from the item scroll to the spell jaw.
  for (i32 i = kSlotItemScroll; i <= kSlotSpellJaw; ++i) Interface_ClearSlot(i);
  // The widgets start near their rest places: 50 and 25 in virtual units for the item, 550 and 25
  // for the spell.
  s.itemWidgetX = 0.078125f;
  s.itemWidgetY = 0.0520833f;
  s.itemWidgetPulse = 0.0f;
  s.spellWidgetX = 0.859375f;
  s.spellWidgetY = 0.0520833f;
  s.spellWidgetPulse = 0.0f;
  s.journalSection = Journal_SectionOfLevel(G_LevelNum);
  s.journalType = 0;
  s.journalHoverTab = -1;
  std::fill(std::begin(s.journalWords), std::end(s.journalWords), 0);
  gMenuPage = -1;
  s.topBarOpen = s.newsPending = 0;
  s.indicatorLights = 0;
  // The level's end took the boss bar's slots with it.
  s.bossBarShown = 0;
  // Until Interface_Init the HUD slots hold the last level's groups.
  gHudVisible = 0;
  gBorderGroup = -1;
}

// Run after Interface_ResetForLevel has turned the HUD off. Groups are loaded and icons cached
// first, then the slots are built, each with its hook, tint or hold after its set-up.
void Interface_Init() {
  for (i32 i = 0; i < kMenuSlotCount; ++i) Interface_ClearSlot(i);
  gMenuPageScroll = nullptr;
  Interface_Group("I_CONTR");
  CacheIcons("I_PRISMETS", gPrismetIconMaterials, kPrismetColours, 0);
  // The sockets follow the icons in the same group, so their entries start at kPrismetColours.
  CacheIcons("I_PRISMETS", gPrismetSocketMaterials, kPrismetColours, kPrismetColours);
  const GroupRecord* spells = Group_At(Interface_Group("I_SPELLS"));
  gSpellIconCount = spells ? i32(spells->entryCount) : 0;
  if (gSpellIconCount < 0 || gSpellIconCount > kSpellIconMax) gSpellIconCount = kSpellIconMax;
  // Places beyond the group's icons get -1, so none from an earlier group remains.
  for (i32 i = 0; i < kSpellIconMax; ++i) gSpellIconMaterials[i] = i < gSpellIconCount ? MaterialOfEntry(spells, i) : -1;
  CacheIcons("INVENTORY", gItemIconMaterials, 2, 0);
  gHudSlotHooks[0] = Hud_DrawItemStrip;
  gHudSlotHooks[1] = Hud_DrawSpellStrip;

  gBorderGroup = Interface_Group("I_BORDER");
  const i32 g = gBorderGroup;
  MenuSlot_Setup(kSlotItemScroll, g, "L_SCROLL", 0, 1);
  gMenuSlots[kSlotItemScroll].visible = 0;
  MenuSlot_SetTint(kSlotItemScroll, 0xFFFF3030u);
  MenuSlot_Setup(kSlotSpellScroll, g, "R_SCROLL", 0, 1);
  gMenuSlots[kSlotSpellScroll].visible = 0;
  MenuSlot_SetTint(kSlotSpellScroll, 0xFF5040FFu);
  MenuSlot_Setup(kSlotItemJaw, g, "L_JAW", 1, 1);
  MenuSlot_Hold(kSlotItemJaw);
  MenuSlot_Setup(kSlotSpellJaw, g, "R_JAW", 1, 1);
  MenuSlot_Hold(kSlotSpellJaw);
  MenuSlot_Setup(29, g, "L_BARBLANK", 0, 1);
  MenuSlot_Setup(30, g, "R_BARBLANK", 0, 1);
  MenuSlot_Setup(kSlotLifeBar, g, "L_BAR", 0, 1);
  MenuSlot_Hold(kSlotLifeBar);
  MenuSlot_Setup(kSlotChargeBar, g, "R_BAR", 0, 1);
  MenuSlot_Hold(kSlotChargeBar);
  MenuSlot_Setup(33, g, "L_BORDER", 0, 1);
  MenuSlot_SetHook(33, Hud_DrawCurrentItem);
  MenuSlot_Setup(34, g, "R_BORDER", 0, 1);
  MenuSlot_SetHook(34, Hud_DrawCurrentSpell);
  Interface_Group("I_COMMON");
  gHudVisible = 1;
}

// Brings the slots into line with the interface state. The strip hooks come from gHudSlotHooks, so
// Interface_Init has to have run before.
void Interface_Restore() {
  const InterfaceState& s = gInterfaceState;
  RestoreStrip(kSlotItemScroll, kSlotItemJaw, s.itemStripState, gHudSlotHooks[0]);
  RestoreStrip(kSlotSpellScroll, kSlotSpellJaw, s.spellStripState, gHudSlotHooks[1]);
  if (!s.bossBarShown) {
    Interface_ClearSlot(kSlotBossFill);
    Interface_ClearSlot(kSlotBossFrame);
  } else {
    const i32 g = Interface_Group("I_BORDER");
    MenuSlot_Setup(kSlotBossFill, g, "BOSSLIFE", 2, 0);
    MenuSlot_SetHook(kSlotBossFill, BossLife_Draw);
    // Held at once, so a restored boss bar does not play its animation again.
    MenuSlot_Hold(kSlotBossFill);
    MenuSlot_Setup(kSlotBossFrame, g, "BOSSLIFE", 2, 1);
    MenuSlot_Hold(kSlotBossFrame);
  }
  if (s.topBarOpen) TopBar_Open();
}

void Frontend_Shutdown() {
  MainMenu_Free();
  Possessions_Free();
}

void Ui_FillRect(f32 x, f32 y, f32 w, f32 h, u32 argb) {
  R_BlendMode(kBlendAlpha);
  Draw_ScreenQuadFlat(x / 640.0f, y / 480.0f, w / 640.0f, h / 480.0f, argb);
}

void Ui_FillBar(f32 x, f32 y, f32 w, f32 h, u32 argbA, u32 argbB) {
  R_BlendMode(kBlendAlpha);
  const f32 px = x / 640.0f, py = y / 480.0f;
  // The length is in virtual units but the thickness in real pixels, so the line stays thin at
  // high resolutions. The second colour lies one pixel further on: with h = 2 the middle row is
  // covered by both. A square is treated as vertical.
  if (w > h) {
    const f32 length = w / 640.0f, thick = h / gScreenHeightF, down = 1.0f / gScreenHeightF;
    Draw_ScreenQuadFlat(px, py, length, thick, argbA);
    Draw_ScreenQuadFlat(px, py + down, length, thick, argbB);
  } else {
    const f32 length = h / 480.0f, thick = w / gScreenWidthF, right = 1.0f / gScreenWidthF;
    Draw_ScreenQuadFlat(px, py, thick, length, argbA);
    Draw_ScreenQuadFlat(px + right, py, thick, length, argbB);
  }
}

void Ui_FillShadedRect(f32 x, f32 y, f32 w, f32 h, u32 argbRight, u32 argbLeft) {
  const f32 x0 = x * gScreenScaleX, x1 = (x + w) * gScreenScaleX;
  // y is the bottom edge here, unlike in Ui_FillRect: y = 100 with h = 20 covers 80 to 100. The
  // corners go top left, bottom left, bottom right, top right, and the colours follow that order.
  const f32 y0 = (y - h) * gScreenScaleY, y1 = y * gScreenScaleY;
  const f32 xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y1, y0};
  const u32 colours[4] = {argbLeft, argbLeft, argbRight, argbRight};
  DrawPixelQuad(xs, ys, colours);
}

void Ui_Icon(f32 x, f32 y, f32 w, f32 h, i32 material, u32 argb) {
  // Sets no blend or combine mode itself; those in force when it is called apply.
  Draw_ScreenQuad(x / 640.0f, y / 480.0f, w / 640.0f, h / 480.0f, material, argb);
}

void Ui_GlowFrame(f32 x, f32 y, f32 w, f32 h, f32 band, i32 inside, u32 argb) {
  ScreenRect r;
  // The rectangle is built around the origin and then moved to the middle of the box: x = 37 with
  // w = 50 puts its centre at 62.
  ScreenRect_Centered(&r, 0.0f, 0.0f, w * gScreenScaleX, h * gScreenScaleY, -1);
  Draw_ScreenRect(&r, (x + 0.5f * w) * gScreenScaleX, (y + 0.5f * h) * gScreenScaleY, 1.0f, band * gScreenScaleX,
                  inside, argb);
}
