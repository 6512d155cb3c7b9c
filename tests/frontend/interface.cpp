// Interface slots and the interface pass: how a slot finds its entries, its
// pending actions, hooks of hidden slots, animations on the real clock, the
// standard placement in front of any camera, the HUD bars, the pointer, the
// save line, and the interface state in snapshots.
#include "tests/support/interface_fixture.h"

#include "actors/cinematic.h"
#include "actors/mainactor.h"
#include "core/timer.h"
#include "frontend/frontend.h"
#include "render/camera.h"
#include "render/font.h"
#include "tests/fixtures/group_writer.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"

#include <cmath>

namespace {

// A group of one flat square model centred on the standard place, and
// entries over its frames.
i32 LoadTestGroup(const TempDir& dir) {
  GrpFile f;
  f.withSounds = true;
  f.textures.push_back(GrpTexture("TSLOTTEX", 4, 4, 0x4000000));
  GrpModel m;
  m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Two triangles make up the square, so each drawing of this model counts as two polygons. The
  // polygon counts in the tests below rest on this.
  m.faces = {{{0, 1, 2}, {0, 1, 2}, 0}, {{0, 2, 3}, {0, 2, 3}, 0}};
  // Each frame is larger than the one before, with half sides of 20, 30, 40 and 50 units, so the
  // frame on show can be told from its size.
  for (i32 frame = 0; frame < 4; ++frame) {
    const f32 s = 20.0f + 10.0f * f32(frame);
    m.frames.push_back({{0, -s, -s}, {0, s, -s}, {0, s, s}, {0, -s, s}});
  }
  f.models.push_back(m);
  // The order fixes the entry numbers that the tests expect: FIRST is 0, PANEL 1, NUM0 2, NUM1 3,
  // NUM3 4, then MOVE 5 and LOOP 6. NUM2 is left out on purpose, to have a state without an entry.
  for (const char* name : {"FIRST", "PANEL", "NUM0", "NUM1", "NUM3"}) f.anims.push_back({name, false, 0xFFFF, 0, 0, 0, 10});
  f.anims.push_back({"MOVE", false, 0xFFFF, 0, 0, 3, 10});  // 400 ms to pass its last frame
  // The same four frames as MOVE at the same speed, but starting over at the end.
  f.anims.push_back({"LOOP", true, 0xFFFF, 0, 0, 3, 10});
  // An EXPECT and not an ASSERT, since an ASSERT cannot be used in a function that returns a
  // value. The caller checks the group number instead.
  EXPECT_TRUE(Fixture_WriteFile(dir / "DATA/BASEDATA/T_SLOTS.GRP", Fixture_GrpImage(f)));
  return Group_FindOrLoad("T_SLOTS");
}

// One counter per slot. A hook is a plain function without arguments, so the slot it counts for
// has to be part of its type, as the template argument N.
i32 gHookCalls[kMenuSlotCount];
template <i32 N>
void CountHook() {
  ++gHookCalls[N];
}

struct Slots : InterfaceTest {
  i32 group = -1;
  void SetUp() override {
    InterfaceTest::SetUp();
    // Loaded after the base fixture has made its directory. The counters are global and keep their
    // values between tests, so they are cleared here too.
    group = LoadTestGroup(dir);
    ASSERT_GE(group, 0);
    std::fill(std::begin(gHookCalls), std::end(gHookCalls), 0);
  }
};

// The entry numbers of states 0 to 3, with -1 for a state that has none, in a form that can be
// compared at once.
std::vector<i32> Entries(i32 slot) {
  const MenuSlot& s = gMenuSlots[slot];
  return {s.stateEntry[0], s.stateEntry[1], s.stateEntry[2], s.stateEntry[3]};
}

}  // namespace

TEST_F(Slots, EntriesComeFromTheBaseNameOrItsNumberedStates) {
  // PANEL has no numbered entries, so the entry itself serves states 0 and 1, while 2 and 3 fall
  // back to entry 0 of the group.
  MenuSlot_Setup(0, group, "PANEL", 0, 1);
  EXPECT_EQ(Entries(0), (std::vector<i32>{1, 1, 0, 0})) << "the named entry rests and appears, entry 0 leaves";
  MenuSlot_Setup(1, group, "NUM", 1, 1);
  // There is no entry called plain "NUM", so the digits are tried: NUM0, NUM1 and NUM3 are found
  // as 2, 3 and 4, and the gap at 2 stays -1 instead of falling back to entry 0.
  EXPECT_EQ(Entries(1), (std::vector<i32>{2, 3, -1, 4}));
  EXPECT_EQ(EntryName(1), "NUM1");
  MenuSlot_Setup(2, group, "NONE", 0, 1);
  EXPECT_EQ(Entries(2), (std::vector<i32>{-1, -1, -1, -1}));
  MenuSlot_Setup(3, -1, "PANEL", 0, 1);
  EXPECT_EQ(gMenuSlots[3].assigned, 0) << "a group that did not load leaves the slot clear";

  // A state without an entry shows nothing; one outside 0..3 hides the slot.
  MenuSlot_SetState(1, 2);
  // The slot counts as visible although it has nothing to draw; the two polygons below are the
  // square of slot 0.
  EXPECT_EQ(gMenuSlots[1].visible, 1);
  RecBackend_Clear();
  Frames(1);
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 2) << "only slot 0 draws";
  MenuSlot_SetState(0, 4);
  EXPECT_EQ(gMenuSlots[0].visible, 0);
}

TEST_F(Slots, PendingActionsWaitForTheSequenceToStop) {
  // Four slots play the same 400 ms sequence, each with a different action waiting at its end:
  // clear the slot, change its state, call a known function, call an unknown one.
  MenuSlot_Setup(0, group, "MOVE", -1, 1);
  MenuSlot_SetStateAction(0, 1, SlotAction_Clear, 0);
  MenuSlot_Setup(1, group, "MOVE", -1, 1);
  MenuSlot_SetStateAction(1, 0, SlotAction_State, 2);
  MenuSlot_Setup(2, group, "MOVE", -1, 1);
  MenuSlot_SetStateAction(2, 0, SlotAction_Call, SlotFn_TopBarOpen);
  MenuSlot_Setup(3, group, "MOVE", -1, 1);
  MenuSlot_SetStateAction(3, 0, SlotAction_Call, SlotFn_Count + 7);  // no such function
  gLevelFrozen = 1;  // interface animations run on the real clock
  // After 300 ms the sequence is still running and no action may fire. Two more frames bring it to
  // 500 ms, past the end at 400.
  Frames(3, 100);
  EXPECT_EQ(gMenuSlots[0].assigned, 1) << "still playing";
  EXPECT_EQ(gInterfaceState.topBarOpen, 0);
  Frames(2, 100);
  EXPECT_EQ(gMenuSlots[0].assigned, 0) << "cleared once the sequence ended";
  EXPECT_EQ(EntryName(1), "FIRST") << "state 2 of MOVE is entry 0";
  EXPECT_EQ(gInterfaceState.topBarOpen, 1) << "the function named by its id ran";
  // An unknown function number calls nothing: the slot stays as it is and the action is dropped,
  // so it is not tried again in the next frame.
  EXPECT_EQ(gMenuSlots[3].assigned, 1);
  EXPECT_EQ(gMenuSlots[3].pendingAction, SlotAction_None);
}

TEST_F(Slots, HooksRunForHiddenSlotsAndOnlyTheTitleSlotsRunBeforeALevel) {
  // Slot 1 is set up hidden, slot 10 lies in the range that belongs to a level, and slot 36 lies
  // above that range.
  MenuSlot_Setup(1, group, "PANEL", 0, 0);
  MenuSlot_SetHook(1, CountHook<1>);
  MenuSlot_Setup(10, group, "PANEL", 0, 1);
  MenuSlot_SetHook(10, CountHook<10>);
  MenuSlot_Setup(36, group, "PANEL", 0, 1);
  MenuSlot_SetHook(36, CountHook<36>);
  RecBackend_Clear();
  Frames(2);
  EXPECT_EQ(gHookCalls[1], 2) << "a hidden slot still paints";
  EXPECT_EQ(gHookCalls[10], 0) << "slots 4-34 wait for a level's interface";
  EXPECT_EQ(gHookCalls[36], 2);
  // Two frames of two triangles each. Slot 1 contributes none, as its model is hidden and its hook
  // only counts.
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 4) << "slot 36's model only";
  gHudVisible = 1;
  Frames(1);
  EXPECT_EQ(gHookCalls[10], 1);
}

TEST_F(Slots, AnimationsRunOnTheRealClockAndLoop) {
  MenuSlot_Setup(0, group, "LOOP", 0, 1);
  // With the game clock stopped, movement can only come from the real clock.
  gLevelFrozen = 1;
  // At 100 ms a frame, 250 ms lie in frame 2. The next 200 make 450, which is 50 ms into the
  // second round and so frame 0.
  Frames(1, 250);
  EXPECT_EQ(gMenuSlots[0].anim.frame, 2);
  Frames(1, 200);
  EXPECT_EQ(gMenuSlots[0].anim.frame, 0) << "past the last frame it starts again";
  EXPECT_EQ(gMenuSlots[0].anim.playing, 1u);
}

TEST_F(Slots, TheStandardPlaceFacesAnyCamera) {
  // Set up once, outside the loop: the slot has to follow the camera by itself when the frame is
  // drawn.
  MenuSlot_Setup(0, group, "PANEL", 0, 1);
  for (const Rot3 r : {Rot3{0, 0, 0}, Rot3{0x4000, 0, 0}, Rot3{0x2345, 0x0800, 0}, Rot3{0xC000, -0x1000, 0x0600}}) {
    // The position is far from the origin, so a model placed in world space would miss the centre
    // of the screen.
    gCamera.position = {1234.0f, -567.0f, 89.0f};
    gCamera.rotation = r;
    RecBackend_Clear();
    Frames(1);
    const auto& polys = RecBackend_Get().polys;
    ASSERT_EQ(polys.size(), 2u);
    // The bounds start inside out, so the first vertex replaces all four.
    f32 x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const auto& p : polys)
      for (const ScreenVertex& v : p) x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
    // The square of frame 0 (40 units a side) is 32 pixels at 400 units.
    EXPECT_NEAR((x0 + x1) * 0.5f, 320.0f, 0.5f) << r.yaw;
    EXPECT_NEAR((y0 + y1) * 0.5f, 240.0f, 0.5f) << r.yaw;
    // The size is compared only without roll, since the bounding box of a tilted square is larger
    // than its side.
    if (r.roll == 0) {
      EXPECT_NEAR(x1 - x0, 32.0f, 0.5f) << r.yaw;
      EXPECT_NEAR(y1 - y0, 32.0f, 0.5f) << r.yaw;
    }
  }
}

TEST_F(Slots, PlacedSlotsMoveByTheirCameraSpaceOffset) {
  MenuSlot_Setup(0, group, "PANEL", 0, 1);
  // At this distance a unit is 0.8 pixels, as the 32-pixel square of 40 units shows. A positive
  // second offset goes left and a negative third goes down, so the centre moves to x = 200 and y =
  // 244.
  MenuSlot_Place(0, 0.0f, 150.0f, -5.0f);  // the question popup's OK button
  RecBackend_Clear();
  Frames(1);
  f32 x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
  for (const auto& p : RecBackend_Get().polys)
    for (const ScreenVertex& v : p) x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
  EXPECT_NEAR((x0 + x1) * 0.5f, 320.0f - 150.0f * 0.8f, 0.5f) << "150 units to the left";
  EXPECT_NEAR((y0 + y1) * 0.5f, 240.0f + 5.0f * 0.8f, 0.5f) << "5 units down";
}

TEST_F(InterfaceTest, BarsShowLifeAndTheCurrentSpellsCharge) {
  // The bars are built directly here, without starting a level.
  Interface_Init();
  ASSERT_TRUE(Interface_Ready());
  MainActor_GetControl()->life = 37.9f;
  gInterfaceState.currentSpell = -1;
  Frames(1);
  const AnimEntry* life = Group_Entry(Group_At(gMenuSlots[kSlotLifeBar].group), gMenuSlots[kSlotLifeBar].anim.entry);
  ASSERT_NE(life, nullptr);
  // The slot's frame number counts from the start of the model, so the first frame of the entry is
  // taken off. The bar runs backwards: more life means a lower frame, and a life far above the
  // range stays at frame 0.
  EXPECT_EQ(gMenuSlots[kSlotLifeBar].anim.frame - life->firstFrame, 31);
  EXPECT_EQ(gMenuSlots[kSlotChargeBar].anim.frame, 50) << "no current spell: empty";
  MainActor_GetControl()->life = 250.0f;
  Frames(1);
  EXPECT_EQ(gMenuSlots[kSlotLifeBar].anim.frame, 0);
  gHudVisible = 0;
}

TEST_F(InterfaceTest, PointerShowsWhileTheMenuIsOpen) {
  gCursorShapeCount = 0;
  EXPECT_EQ(Cursor_SetShape(0), -1) << "no pointer group: no pointer";
  gCursorShapeCount = 4;
  // Made-up materials 100 to 103, so that the material bound last tells which shape was drawn.
  for (i32 i = 0; i < 4; ++i) gCursorQuads[i].material = 100 + i;
  EXPECT_EQ(Cursor_SetShape(9), 3) << "clamped to the shapes there are";
  gCursorLocked = 1;
  // A refused request does not return the shape that was asked for, so a caller can tell that it
  // failed.
  EXPECT_NE(Cursor_SetShape(0), 0);
  EXPECT_EQ(gCursorShape, 3) << "locked: unchanged";
  gCursorLocked = 0;
  Pointer(0.25f, 0.5f);
  gMenuOpen = 1;
  RecBackend_Clear();
  Interface_Render();
  // The pointer is drawn on top of everything else, so its material is the last one bound. Shape 3
  // was left from above; material 100 shows that rendering went back to shape 0.
  const std::vector<RecCall> binds = RecBackend_CallsOf("R_SetMaterial");
  ASSERT_FALSE(binds.empty());
  EXPECT_EQ(binds.back().materialIndex, 100) << "the normal shape: nothing under the pointer";
  const auto& quad = RecBackend_LastPoly();
  ASSERT_EQ(quad.size(), 4u);
  // The quad begins 19 pixels left of the pointer's position, at x = 141, with its top edge
  // exactly on it, and measures 50 by 50 pixels.
  EXPECT_NEAR(quad[0].x, (0.25f - 0.0296875f) * 640.0f, 0.01f);
  EXPECT_NEAR(quad[0].y, 240.0f, 0.01f);
  EXPECT_NEAR(quad[2].x - quad[0].x, 50.0f, 0.01f);
  EXPECT_NEAR(quad[2].y - quad[0].y, 0.1041667f * 480.0f, 0.01f);
  gMenuOpen = 0;
  RecBackend_Clear();
  Interface_Render();
  EXPECT_EQ(RecBackend_Count("R_SetMaterial"), 0) << "no pointer with the menu closed";
}

TEST_F(InterfaceTest, SaveLineFadesOverItsLastSecondAndWaitsWhileTheMenuIsOpen) {
  // The save line is drawn last, so its alpha is read from the last polygon. With nothing drawn
  // the result is -1, which no alpha can equal.
  auto lastAlpha = [] {
    const auto& polys = RecBackend_Get().polys;
    return polys.empty() ? -1 : i32(polys.back()[0].colour >> 24);
  };
  gSaveMessageTimer = 3000;
  gMenuOpen = 1;
  RecBackend_Clear();
  Frames(4, 100);
  EXPECT_EQ(gSaveMessageTimer, 3000) << "the countdown waits while the menu is open";
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 4) << "the pointer only";
  gMenuOpen = 0;
  // With the menu closed, 25 frames bring the timer from 3000 to 500 ms, and the recorded one
  // after them to 400. That is inside the last second, so the alpha is 400 * 255 / 1000 = 102.
  Frames(25, 100);
  RecBackend_Clear();
  Frames(1, 100);
  EXPECT_EQ(gSaveMessageTimer, 400);
  EXPECT_EQ(lastAlpha(), 400 * 255 / 1000);
  gCinematic.active = 1;
  RecBackend_Clear();
  Frames(1, 100);
  gCinematic.active = 0;
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 0) << "not while a cinematic runs";
  gSaveFailed = 1;
  RecBackend_Clear();
  Frames(1, 100);
  // The cinematic frame took nothing off the countdown: this frame goes from 400 to 300 ms, which
  // gives an alpha of 76. The three frames after it bring the timer to 0.
  EXPECT_EQ(RecBackend_Get().polys.back()[0].colour, (u32(300 * 255 / 1000) << 24) | 0xFF0F0Fu) << "SAVE  ERROR";
  Frames(3, 100);
  RecBackend_Clear();
  Frames(1, 100);
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 0) << "gone";
  gSaveFailed = 0;
}

TEST_F(InterfaceTest, SnapshotsKeepTheInterfaceStateAndARestoreRebuildsTheHud) {
  StartLevel();
  InterfaceState& s = gInterfaceState;
  // The two strips are saved in opposite states, so one restore covers both ways of rebuilding a
  // strip.
  s.itemStripState = Strip_Open;
  s.spellStripState = Strip_Closed;
  s.bossBarShown = 1;
  s.bossLife = 0.25f;
  s.topBarOpen = 1;
  s.currentItem = 3;
  ASSERT_EQ(GameState_Save(&gQuickSaveState), 1);
  EXPECT_EQ(gQuickSaveState->blocks[GS_BLOCK_INTERFACE].byteSize, 168u);
  // s is a reference to the global state, so this wipes the live values. The slots are emptied and
  // built afresh as well; what is found after the restore must therefore come from the snapshot.
  s = InterfaceState{};
  s.itemStripState = s.spellStripState = Strip_Closed;
  for (i32 i = 16; i < kMenuSlotCount; ++i) Interface_ClearSlot(i);
  Interface_Init();

  ASSERT_EQ(GameState_Restore(gQuickSaveState), 1);
  EXPECT_EQ(s.currentItem, 3);
  EXPECT_EQ(s.bossLife, 0.25f);
  EXPECT_EQ(gMenuSlots[kSlotItemScroll].drawHook, gHudSlotHooks[0]) << "an open strip gets its hook";
  // The entry at rest and not L_SCROLL1: a strip that was open when saved does not play its
  // opening again.
  EXPECT_EQ(EntryName(kSlotItemScroll), "L_SCROLL0");
  EXPECT_EQ(gMenuSlots[kSlotSpellScroll].visible, 0) << "a closed strip's scroll is hidden";
  EXPECT_EQ(EntryName(kSlotSpellJaw), "R_JAW1");
  EXPECT_EQ(gMenuSlots[kSlotSpellJaw].anim.playing, 0u) << "held on its opening's first frame";
  EXPECT_EQ(EntryName(kSlotBossFill), "BOSSLIFE2");
  EXPECT_EQ(gMenuSlots[kSlotBossFill].visible, 0);
  // A bar that was shown comes back on the entry it leaves by, stopped rather than playing.
  EXPECT_EQ(EntryName(kSlotBossFrame), "BOSSLIFE2");
  EXPECT_EQ(gMenuSlots[kSlotBossFrame].anim.playing, 0u);
  EXPECT_EQ(EntryName(kSlotTopBar), "TOPBAR0") << "the top bar was down: built again";

  // A block of another size leaves the live state.
  gQuickSaveState->blocks[GS_BLOCK_INTERFACE].byteSize = 164;
  // A value different from the saved 3, so a restore that wrongly copied the block would show. The
  // call as a whole still succeeds.
  s.currentItem = 9;
  ASSERT_EQ(GameState_Restore(gQuickSaveState), 1);
  EXPECT_EQ(s.currentItem, 9);
  gQuickSaveState->blocks[GS_BLOCK_INTERFACE].byteSize = 168;
}
