// Interface slots: everything the interface shows (menu pages, top bar, HUD
// strips and bars, boss life bar, popups) is made of the 40 slots of
// gMenuSlots. A slot shows one entry of a vertex-animated group as a model
// 400 units in front of the camera, turned to face it, and may carry a draw
// hook that paints 2-D content after its model every frame it is assigned
// (visible or not). Interface_Render advances, draws and runs them in slot
// order once a frame; a hook may change any slot, and later slots see the
// change in the same frame.
//
// Slot states: 0 rest, 1 appearing or highlighted, 2 leaving or pressed,
// 3 a closed pose. Each state shows an entry of the slot's group: the entry
// named exactly like the slot's base name for states 0 and 1 (entry 0 for 2
// and 3), or else "<base>0" to "<base>3". Interface animations run on the
// real-time clock, so they keep moving while the menu freezes the world.
//
// A page plugs in by setting up its slots (MenuSlot_Setup, MenuSlot_SetHook,
// MenuSlot_SetHot), drawing in its hooks (Ui_Fill*, the screen quads and
// fonts of render/) and reading the pointer over its slots' hot rectangles.
#pragma once
#include "actors/group.h"
#include "core/maths.h"
#include "core/types.h"

constexpr i32 kMenuSlotCount = 40;
constexpr u32 kOpaqueWhite = 0xFFFFFFFFu;

using MenuSlotDrawFn = void (*)();

// What a slot does once its current sequence has stopped playing.
enum SlotAction : i32 {
  SlotAction_None = 0,
  SlotAction_State = 1,  // enter the state in actionArg
  SlotAction_Call = 2,   // call the interface function whose SlotFn id is in actionArg
  SlotAction_Clear = 3,  // clear the slot
};

// The interface functions a pending action may call, by id: a slot keeps the
// id, never the function's address.
enum SlotFn : i32 {
  SlotFn_None = 0,
  SlotFn_TopBarOpen,
  SlotFn_JournalBarSetup,
  SlotFn_Count,
};

struct MenuSlot {
  i32 group;          // index in gGroupPool
  i32 stateEntry[4];  // entry shown in each state, -1 none
  i32 assigned;       // only assigned slots are advanced, drawn and run their hook
  i32 visible;        // the model is drawn
  i32 tintOn;
  u32 tintColour;     // ARGB constant colour while tintOn, else opaque white
  MenuSlotDrawFn drawHook;
  i32 placed;         // the offset is used
  Vec3 offset;        // camera space: x forward, y to the left, z up
  i32 pendingAction;  // SlotAction
  i32 actionArg;      // a state or a SlotFn id, by pendingAction
  f32 hotRect[4];     // x0, y0, x1, y1 in fractions of the screen
  i32 clickable;      // the hot rectangle takes part in hover and click tests
  InterfaceAnim anim;
};
extern MenuSlot gMenuSlots[kMenuSlotCount];

// Clears the slot; a negative group leaves it clear. Otherwise the slot shows
// the group's entries for baseName (see above), is assigned, enters the state
// when it is 0..3 and takes the visible flag. The slot's animation, or null
// for a slot number outside 0..39.
InterfaceAnim* MenuSlot_Setup(i32 slot, i32 group, const char* baseName, i32 state, i32 visible);
// State 0..3 with an entry: starts its sequence (a sequence already playing
// only has its clock renewed) and shows the slot. Any other state hides it.
void MenuSlot_SetState(i32 slot, i32 state);
// MenuSlot_SetState, then the pending action (SlotAction) and its argument.
void MenuSlot_SetStateAction(i32 slot, i32 state, i32 action, i32 argument);
// As MenuSlot_SetState, but a sequence already playing starts again.
void MenuSlot_RestartState(i32 slot, i32 state);
// Holds the slot on the frame its sequence shows now.
void MenuSlot_Hold(i32 slot);
void MenuSlot_SetHook(i32 slot, MenuSlotDrawFn hook);
void MenuSlot_SetTint(i32 slot, u32 argb);
// Draws the model at the standard place moved by the offset (camera space).
void MenuSlot_Place(i32 slot, f32 x, f32 y, f32 z);
// Makes the slot clickable over the rectangle (fractions of the screen).
void MenuSlot_SetHot(i32 slot, f32 x0, f32 y0, f32 x1, f32 y1);
// True while the slot's animation shows its entry of that state.
bool MenuSlot_Shows(i32 slot, i32 state);
// True while the slot's sequence is playing.
bool MenuSlot_Playing(i32 slot);
// The model of the entry the slot shows, or null.
const Model* MenuSlot_Model(i32 slot);
// The height of the first vertex of that model at the slot's current frame;
// false when there is none.
bool MenuSlot_FirstVertexZ(i32 slot, f32* z);
// The slot by number, or null outside 0..39.
MenuSlot* MenuSlot_At(i32 slot);

// The placement of interface art: the camera-space point turned by the
// camera's roll, pitch and yaw and moved to its position, and the rotation
// that makes a model face the camera.
void Interface_Place(const Vec3& cameraSpace, Vec3* position, Rot3* rotation);
// The group of that name, loaded when missing (-1 when there is none).
i32 Interface_Group(const char* name);
// 1 once this level's "I_BORDER" group is loaded: the in-game pages may open.
bool Interface_Ready();

// Flat fills in the 640 x 480 virtual screen, vertex colour and alpha,
// alpha blended. A rectangle from its top-left corner; a bevelled line, h
// (horizontal, w > h) or w (vertical) screen pixels thick, drawn in colour A
// and again one pixel lower or to the right in colour B; a rectangle from
// its bottom-left corner up and right, shaded from the left colour to the
// right colour.
void Ui_FillRect(f32 x, f32 y, f32 w, f32 h, u32 argb);
void Ui_FillBar(f32 x, f32 y, f32 w, f32 h, u32 argbA, u32 argbB);
void Ui_FillShadedRect(f32 x, f32 y, f32 w, f32 h, u32 argbRight, u32 argbLeft);
// An icon (a textured square) in 640 x 480 units, its top-left corner at (x,
// y); and a glow frame around (inside clear) or inside (set) a rectangle, a
// band of the given width in 640 x 480 units times the horizontal screen
// scale. The combines are the caller's.
void Ui_Icon(f32 x, f32 y, f32 w, f32 h, i32 material, u32 argb);
void Ui_GlowFrame(f32 x, f32 y, f32 w, f32 h, f32 band, i32 inside, u32 argb);

// Icon materials that Interface_Init caches for the pages (-1 when missing):
// the Prismet icons and their sockets by colour, the spell icons by spell
// index and the first two item icons.
constexpr i32 kPrismetColours = 5;
constexpr i32 kSpellIconMax = 24;
extern i32 gPrismetIconMaterials[kPrismetColours];
extern i32 gPrismetSocketMaterials[kPrismetColours];
extern i32 gSpellIconMaterials[kSpellIconMax];
extern i32 gSpellIconCount;
extern i32 gItemIconMaterials[2];
// The hooks of the item strip and the spell strip while they are open.
extern MenuSlotDrawFn gHudSlotHooks[2];

// HUD slots (see the slot map in docs/ARCHITECTURE.md).
enum : i32 {
  kSlotBossFill = 16,
  kSlotBossFrame = 17,
  kSlotTopBarBack = 18,
  kSlotTopBarButtons = 19,  // 19..23: pages 0..3 and "return"
  kSlotTopBar = 24,
  kSlotItemScroll = 25,
  kSlotSpellScroll = 26,
  kSlotItemJaw = 27,
  kSlotSpellJaw = 28,
  kSlotLifeBar = 31,
  kSlotChargeBar = 32,
  kSlotPopupPanel = 35,
  kSlotPopupFrame = 36,
  kSlotPopupOk = 37,
  kSlotPopupX = 38,
  kSlotDraggedPrismet = 39,
};
