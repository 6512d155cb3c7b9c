// The in-game menu over a running fixture level: opening freezes the world,
// pauses the game sounds, takes the thumbnail and loads the menu sounds
// once; the top bar drops down and builds itself, its buttons switch pages,
// pages leave their slots, the scroll arrows call the page's scroll
// function, indicator lights blink; closing undoes it all. Without a level
// only the title menu exists.
#include "tests/support/interface_fixture.h"

#include "audio/sound.h"
#include "core/input.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"

#include <utility>
#include <vector>

namespace {

// The top bar's button slot of a page.
constexpr i32 TopBarButton(i32 page) { return kSlotTopBarButtons + page; }

// The pointer moves onto the slot for a frame, then presses.
void ClickCentre(InterfaceTest* t, i32 slot) {
  // The hot rectangle holds two corners as x, y, x, y, so entries 0 and 2 average to the middle
  // across and 1 and 3 to the middle down.
  const MenuSlot& s = gMenuSlots[slot];
  t->Pointer((s.hotRect[0] + s.hotRect[2]) * 0.5f, (s.hotRect[1] + s.hotRect[3]) * 0.5f);
  t->Frames(1);
  // The press is left for the next frame to consume, so a caller must run Frames before it checks
  // the result; a held button is set by the caller too.
  gMouseButtons.pressed[0] = 1;
}

// gMenuPageScroll is a plain function pointer, so RecordScroll can't carry state of its own and
// the calls land in a global; a test has to clear it before counting.
std::vector<std::pair<i32, i32>> gScrolls;
void RecordScroll(i32 direction, i32 column) { gScrolls.push_back({direction, column}); }

// A sample that is not in the 2D list or holds no channel reads as not paused, since the flag
// lives on the channel.
bool Paused(i32 sample) {
  const SoundSample* s = RecordArray_Get<SoundSample>(&gSoundList2D, sample);
  return s && s->channel >= 0 && (gSoundChannels[s->channel].flags & SoundChannel_Paused);
}

}  // namespace

TEST_F(InterfaceTest, OpeningFreezesAndPausesAndClosingUndoesIt) {
  StartLevel();
  const i32 sample = gSoundBankGame.first;
  ASSERT_EQ(SND_Play(sample, 1), 0);
  const i32 listed = gSoundList2D.count;
  RecBackend_Get().readScreenFill = 0x1234;
  Esc();
  Frames(1);
  ASSERT_EQ(gMenuOpen, 1);
  EXPECT_EQ(gMenuPage, kMenuPageMain);
  EXPECT_EQ(gLevelFrozen, 1);
  EXPECT_EQ(gWorldVisible, 0);
  EXPECT_TRUE(Paused(sample));
  const std::vector<RecCall> reads = RecBackend_CallsOf("R_ReadScreen");
  ASSERT_EQ(reads.size(), 1u);
  // x, y, width, height and bytes per row: 429 pixels of 2 bytes make 858.
  EXPECT_EQ(reads[0].args, (std::vector<double>{106, 129, 429, 322, 858}));
  EXPECT_EQ(gSaveThumbnail[0], 0x1234);
  EXPECT_EQ(gSaveThumbnail[256 * 256 - 1], 0x1234);
  ASSERT_EQ(gSoundBankMenu.loaded, 1);
  EXPECT_EQ(gSoundList2D.count, listed + 2);
  Menu_Open(kMenuPageMain);  // opened again before closing
  EXPECT_EQ(gSoundList2D.count, listed + 2) << "the menu sounds are not loaded twice";

  Esc();
  Frames(1);
  EXPECT_EQ(gMenuOpen, 0);
  EXPECT_EQ(gMenuPage, -1);
  EXPECT_EQ(gLevelFrozen, 0);
  EXPECT_EQ(gWorldVisible, 1);
  EXPECT_EQ(gSkipPresentOnce, 1);
  EXPECT_FALSE(Paused(sample));
  EXPECT_EQ(gSoundBankMenu.loaded, 0);
  EXPECT_EQ(gSoundList2D.count, listed);
  for (i32 i = 0; i < 16; ++i) EXPECT_EQ(gMenuSlots[i].assigned, 0) << i;

  // Sounds paused by someone else stay paused.
  SND_PauseAll();
  gMenuPausedSound = 1;
  Esc();
  Frames(1);
  ASSERT_EQ(gMenuOpen, 1);
  // Clearing the flag by hand stands for an opening that paused nothing; closing then has nothing
  // to resume and the sample stays paused.
  gMenuPausedSound = 0;
  Esc();
  Frames(1);
  EXPECT_EQ(gMenuOpen, 0);
  EXPECT_TRUE(Paused(sample)) << "closing resumes only what opening paused";
}

TEST_F(InterfaceTest, TopBarDropsDownAndItsButtonsSwitchPages) {
  StartLevel();
  Esc();
  Frames(1);
  EXPECT_EQ(EntryName(kSlotTopBarBack), "TOPBAR1") << "dropping down";
  EXPECT_EQ(gMenuSlots[kSlotTopBar].assigned, 0);
  Frames(10);
  ASSERT_EQ(gInterfaceState.topBarOpen, 1);
  EXPECT_EQ(EntryName(kSlotTopBarBack), "TOPBARBACK");
  EXPECT_EQ(EntryName(TopBarButton(kMenuPageMain)), "BMAIN2") << "the page's button is selected";
  EXPECT_EQ(EntryName(kSlotTopBar), "TOPBAR0");

  ClickCentre(this, TopBarButton(kMenuPageMagic));
  Frames(1);
  EXPECT_EQ(gMenuPage, kMenuPageMagic);
  // One frame after the click both buttons are in transition entries, 1 going to selected and 3
  // going back; ten frames later they have settled on 2 and 0.
  EXPECT_EQ(EntryName(TopBarButton(kMenuPageMagic)), "BMAGIC1");
  EXPECT_EQ(EntryName(TopBarButton(kMenuPageMain)), "BMAIN3");
  EXPECT_EQ(gMenuPageScroll, SpellGrid_Scroll);
  EXPECT_EQ(EntryName(4), "PRISBARBACK");
  EXPECT_EQ(gMenuSlots[kSlotDraggedPrismet].drawHook, PrismetBar_DrawDragged);
  Frames(10);
  EXPECT_EQ(EntryName(TopBarButton(kMenuPageMagic)), "BMAGIC2");
  EXPECT_EQ(EntryName(TopBarButton(kMenuPageMain)), "BMAIN0");

  // The old page's bars leave while the new page is built.
  ClickCentre(this, TopBarButton(kMenuPageInventory));
  Frames(1);
  EXPECT_EQ(gMenuPage, kMenuPageInventory);
  // Slots 4 and 5 wait with a clear pending, so a slot in use doesn't mean its page is still
  // current; slot 3 and the dragged prismet's slot change at once.
  EXPECT_EQ(gMenuSlots[4].pendingAction, SlotAction_Clear);
  EXPECT_EQ(gMenuSlots[5].pendingAction, SlotAction_Clear);
  EXPECT_EQ(EntryName(3), "INVENTBAR");
  EXPECT_EQ(gMenuSlots[kSlotDraggedPrismet].assigned, 0);
  Frames(10);
  EXPECT_EQ(gMenuSlots[4].assigned, 0);
  EXPECT_EQ(gMenuSlots[5].assigned, 0);

  ClickCentre(this, TopBarButton(kMenuPageClose));
  Frames(1);
  EXPECT_EQ(gMenuOpen, 0);
  // topBarOpen falls at once while the back slot goes on with its collapse, so the flag doesn't
  // tell whether that slot is free.
  EXPECT_EQ(gInterfaceState.topBarOpen, 0);
  EXPECT_EQ(EntryName(kSlotTopBarBack), "TOPBAR2") << "collapsing";
  Frames(10);
  EXPECT_EQ(gMenuSlots[kSlotTopBarBack].assigned, 0);
}

TEST_F(InterfaceTest, PagesOutsideTheRangeOpenTheMainPageOrClose) {
  StartLevel();
  // The same bad number ends differently by entry point: Menu_Open falls back to the main page,
  // Menu_SetPage closes the menu. Neither needs a frame to act.
  Menu_Open(7);
  EXPECT_EQ(gMenuPage, kMenuPageMain);
  EXPECT_EQ(gMenuSlots[2].drawHook, MainMenu_Draw);
  Menu_SetPage(7);
  EXPECT_EQ(gMenuOpen, 0);
  EXPECT_EQ(gMenuPage, -1);
}

TEST_F(InterfaceTest, HeldScrollArrowsScrollEveryFrameMarkingTheFirst) {
  StartLevel();
  Menu_Open(kMenuPageInventory);
  ASSERT_EQ(gScrollArrowsShown, 1);
  // Put in after Menu_Open, because a page switch can set this pointer, as the magic page does
  // with SpellGrid_Scroll.
  gMenuPageScroll = RecordScroll;
  gScrolls.clear();
  ClickCentre(this, 12);  // left, up
  gMouseButtons.held[0] = 1;
  Frames(3);
  // Direction 1 is up and -1 down; column 1 is left and 0 right. kScrollPressBegan is added to the
  // column in the press frame alone, so three held frames give 1 plus the mark, then 1 and 1.
  EXPECT_EQ(gScrolls, (std::vector<std::pair<i32, i32>>{{1, 1 + kScrollPressBegan}, {1, 1}, {1, 1}}));
  EXPECT_EQ(EntryName(12), "SCROLLLUP2");
  gMouseButtons.held[0] = 0;
  Frames(1);
  EXPECT_EQ(gScrolls.size(), 3u);
  EXPECT_EQ(EntryName(12), "SCROLLLUP1") << "hovered";
  gScrolls.clear();
  ClickCentre(this, 15);  // right, down
  gMouseButtons.held[0] = 1;
  Frames(1);
  EXPECT_EQ(gScrolls, (std::vector<std::pair<i32, i32>>{{-1, kScrollPressBegan}}));
  EXPECT_EQ(EntryName(12), "SCROLLLUP0") << "the arrow left behind rests";
  gMouseButtons.held[0] = 0;
  Pointer(0.5f, 0.5f);
  Frames(1);
  EXPECT_EQ(EntryName(15), "SCROLLRDOWN0");
  Menu_SetPage(kMenuPageMain);
  EXPECT_EQ(gScrollArrowsShown, 0);
  EXPECT_EQ(gMenuSlots[12].assigned, 0);
  EXPECT_EQ(gMenuSlots[10].pendingAction, SlotAction_Clear) << "the rails slide out";
}

TEST_F(InterfaceTest, NewsDropsTheTopBarAndOpeningTheMenuMeanwhileDoesNotRebuildIt) {
  StartLevel();
  gInterfaceState.newsPending = 1;
  gInterfaceState.indicatorLights = 1u << kMenuPageJournal;
  gInterfaceState.indicatorTimersMs[kMenuPageJournal] = kIndicatorBlinkMs;
  Frames(3);
  ASSERT_EQ(EntryName(kSlotTopBarBack), "TOPBAR1");
  const i32 frame = gMenuSlots[kSlotTopBarBack].anim.frame;
  // The frame must be past 0 here, or a drop started over by Esc would still pass the comparison
  // below.
  EXPECT_GT(frame, 0);
  Esc();
  Frames(1);
  ASSERT_EQ(gMenuOpen, 1);
  EXPECT_GE(gMenuSlots[kSlotTopBarBack].anim.frame, frame) << "the drop goes on";
  Frames(10);
  EXPECT_EQ(EntryName(TopBarButton(kMenuPageMain)), "BMAIN2");
}

TEST_F(InterfaceTest, IndicatorLightsBlinkAndTheBarCollapsesOnceNoneBlinks) {
  StartLevel();
  TopBar_Open();
  gInterfaceState.indicatorLights = 1u << kMenuPageMagic;
  gInterfaceState.indicatorTimersMs[kMenuPageMagic] = 400;
  // The magic light sits 52 units left of the middle, 273 up.
  auto lit = [] {
    for (const auto& p : RecBackend_Get().polys) {
      f32 x = 0, y = 0;
      // Averages the corners into the polygon's centre, so the light is found by its place,
      // whatever its size.
      for (const ScreenVertex& v : p) x += v.x / f32(p.size()), y += v.y / f32(p.size());
      if (x > 270 && x < 287 && y < 16) return true;
    }
    return false;
  };
  std::vector<bool> seen;
  for (i32 i = 0; i < 6; ++i) {
    RecBackend_Clear();
    Frames(1, 50);
    seen.push_back(lit());
  }
  // Timer after each frame: 350, 300, 250, 200, 150, 100: lit while even.
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true, true, false, false}));
  EXPECT_EQ(gInterfaceState.topBarOpen, 1);
  // Two frames of 50 ms run the timer from 100 down to 0, and the third leaves room for the
  // collapse to begin.
  Frames(3, 50);
  EXPECT_EQ(gInterfaceState.topBarOpen, 0) << "no light blinks: the bar collapses";
  EXPECT_EQ(EntryName(kSlotTopBarBack), "TOPBAR2");
}

TEST_F(InterfaceTest, WithoutALevelOnlyTheTitleMenuExists) {
  Menu_Open(kMenuPageInventory);
  EXPECT_EQ(gMenuPage, kMenuPageMain);
  EXPECT_EQ(EntryName(1), "BACKGROUND2") << "the title's own background";
  EXPECT_EQ(gMenuSlots[2].drawHook, MainMenu_Draw);
  EXPECT_EQ(gMenuSlots[kSlotTopBarBack].assigned, 0);
  ASSERT_GE(gMenuMusicChannel, 0);
  EXPECT_TRUE(SoundChannel_IsPlaying(gMenuMusicChannel));
  Esc();
  Frames(2);
  EXPECT_EQ(gMenuOpen, 1) << "Esc is ignored";
  EXPECT_EQ(gMenuPage, kMenuPageMain);
  // The channel index is a global that outlives this test, so the channel is unloaded and the
  // index goes back to -1, no channel.
  SoundChannel_Unload(gMenuMusicChannel);
  gMenuMusicChannel = -1;
}
