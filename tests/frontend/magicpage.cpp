// The magic page as the player uses it: Prismets dragged along the bar and
// into sockets, one-click filling and emptying, the current spell, emptying
// every spell over the bar, the scroll ranges, the charge shading, and a drag
// that the menu's closing ends.
#include "tests/support/interface_fixture.h"

#include "actors/spellcast.h"
#include "core/input.h"
#include "frontend/spellbook.h"
#include "tests/support/recording_backend.h"

#include <vector>

namespace {

std::vector<i32> Bar() {
  std::vector<i32> out;
  for (i32 i = 0; i < gPrismetBar.count; ++i) out.push_back(*RecordArray_Get<i32>(&gPrismetBar, i));
  return out;
}
KnownSpell* Known(i32 i) { return RecordArray_Get<KnownSpell>(&gPlayerSpells, i); }

// The place a bar position's icon is picked at (the bar at rest, scrolled to
// its first position). The icons bob a few units about 0.92 of the screen's
// height, so the pointer aims at the middle of their pick area, which holds
// it at every phase of the bob.
f32 BarX(i32 position) {
  return (23.0f * f32(position - gInterfaceState.prismetBarFirst) + 172.3f) / 640.0f + 0.02f;
}
constexpr f32 kBarY = 0.94f;

struct MagicPage : InterfaceTest {
  void SetUp() override {
    InterfaceTest::SetUp();
    SpellCast_Init();  // as start-up fills the table
    StartLevel();      // a new game at level 1 teaches True Sight (colours 3 and 1)
  }
  void TearDown() override {
    InterfaceTest::TearDown();
    SpellCast_Free();
  }
  void Open() {
    Menu_Open(kMenuPageMagic);
    Pointer(0.5f, 0.5f);
    Frames(10);
  }
  // A left press at one place and its release at another.
  void Drag(f32 x0, f32 y0, f32 x1, f32 y1) {
    Pointer(x0, y0, true);
    gMouseButtons.held[0] = 1;
    Frames(1);
    Pointer(x1, y1);
    Frames(1);
    gMouseButtons.held[0] = 0;
    Frames(1);
  }
  // The socket of a slot of the first spell cell.
  static f32 SocketX(i32 s) { return 0.071875f + (5.0f + 23.0f * f32(s)) / 640.0f + 0.02f; }
  static constexpr f32 kSocketY = 0.0895833f + 0.13541667f + 0.01f;
};

}  // namespace

TEST_F(MagicPage, PrismetsMoveAlongTheBarToTheGapUnderThePointer) {
  for (i32 c : {0, 1, 2, 4}) PrismetStock_Add(c);
  Open();
  ASSERT_EQ(Bar(), (std::vector<i32>{0, 1, 2, 3}));
  Drag(BarX(1), kBarY, 240.0f / 640.0f, kBarY);  // the gap between the third and the fourth
  EXPECT_EQ(Bar(), (std::vector<i32>{0, 2, 1, 3}));
  EXPECT_EQ(gDraggedPrismet, -1);
  Drag(BarX(3), kBarY, 0.5f, 0.5f);  // dropped nowhere
  EXPECT_EQ(Bar(), (std::vector<i32>{0, 2, 1, 3})) << "back in its place";
}

TEST_F(MagicPage, APrismetDraggedIntoItsSocketMakesTheSpellCastable) {
  PrismetStock_Add(1);
  PrismetStock_Add(3);
  Open();
  ASSERT_EQ(gPlayerSpells.count, 1);
  Drag(BarX(0), kBarY, SocketX(0), kSocketY);  // colour 1 onto the socket of colour 3
  EXPECT_EQ(Known(0)->slotPrismet[0], -1) << "another colour: no drop";
  EXPECT_EQ(Bar(), (std::vector<i32>{0, 1}));
  Drag(BarX(1), kBarY, SocketX(0), kSocketY);
  EXPECT_EQ(Known(0)->slotPrismet[0], 1);
  EXPECT_EQ(Bar(), (std::vector<i32>{0}));
  EXPECT_EQ(Known(0)->castable, 0u);
  Drag(BarX(0), kBarY, SocketX(1), kSocketY);
  EXPECT_EQ(Known(0)->slotPrismet[1], 0);
  EXPECT_EQ(Known(0)->castable, 1u) << "castable once every socket holds its colour";
  EXPECT_TRUE(Bar().empty());

  // From a socket back to the bar's first gap.
  Drag(SocketX(0), kSocketY, 175.0f / 640.0f, kBarY);
  EXPECT_EQ(Bar(), (std::vector<i32>{1}));
  EXPECT_EQ(Known(0)->castable, 0u);
}

TEST_F(MagicPage, OneClickFillsOrEmptiesASpellAndChoosesIt) {
  PrismetStock_Add(3);
  PrismetStock_Add(1);
  Open();
  auto rightClick = [&] {
    Pointer(0.071875f + 0.03f, 0.0895833f + 0.05f);
    gMouseButtons.held[0] = 1;
    gMouseButtons.pressed[1] = 1;
    Frames(1);
    gMouseButtons.held[0] = 0;
  };
  rightClick();
  EXPECT_EQ(Known(0)->castable, 1u) << "filled from the bar";
  EXPECT_EQ(gInterfaceState.currentSpell, 0);
  rightClick();
  EXPECT_EQ(Known(0)->castable, 0u) << "emptied";
  EXPECT_EQ(Bar().size(), 2u);

  // Both buttons held over the bar empty every spell.
  rightClick();
  ASSERT_EQ(Known(0)->castable, 1u);
  Pointer(0.5f, kBarY);
  gMouseButtons.held[0] = gMouseButtons.held[1] = 1;
  Frames(1);
  gMouseButtons.held[0] = gMouseButtons.held[1] = 0;
  EXPECT_EQ(Known(0)->castable, 0u);
  EXPECT_EQ(Bar().size(), 2u);
}

TEST_F(MagicPage, TheBarAndTheGridScrollOnlyAsFarAsTheyHold) {
  for (i32 i = 0; i < 20; ++i) PrismetStock_Add(i % 5);
  Open();
  for (i32 i = 0; i < 12; ++i) {
    PrismetBar_Scroll(1);
    Frames(5);
  }
  EXPECT_EQ(gInterfaceState.prismetBarFirst, 7) << "20 Prismets, 13 shown";
  PrismetBar_Scroll(-1);
  PrismetBar_Scroll(-1);
  EXPECT_EQ(gInterfaceState.prismetBarFirst, 6) << "the second waits for the bar to come to rest";

  while (gPlayerSpells.count < kSpellBookCount) Spell_Learn(gPlayerSpells.count);
  for (i32 i = 0; i < 6; ++i) {
    SpellGrid_Scroll(-1, 0);
    Frames(8);
  }
  EXPECT_EQ(gInterfaceState.spellGridRow, 4.0f) << "23 spells: eight rows, four shown";
  EXPECT_EQ(gInterfaceState.spellGridScroll, -540.0f);
}

TEST_F(MagicPage, APrismetIsShadedByItsChargeAndADragEndsWithTheMenu) {
  PrismetStock_Add(2);
  RecordArray_Get<PrismetRecord>(&gPrismets, 0)->charge = 0.5f;
  Open();
  RecBackend_Clear();
  Frames(1);
  bool shaded = false;
  for (const RecDraw& d : RecBackend_Draws())
    shaded |= d.material == gPrismetIconMaterials[2] && !d.poly->empty() && (*d.poly)[0].colour == 0xE79F9F9Fu;
  EXPECT_TRUE(shaded) << "grey 159 at alpha 231";

  Pointer(BarX(0), kBarY, true);
  gMouseButtons.held[0] = 1;
  Frames(1);
  ASSERT_EQ(gDraggedPrismet, 0);
  Esc();
  Frames(10);
  gMouseButtons.held[0] = 0;
  EXPECT_EQ(gDraggedPrismet, -1);
  EXPECT_EQ(RecordArray_Get<PrismetRecord>(&gPrismets, 0)->dragged, 0u);
  EXPECT_EQ(Bar(), (std::vector<i32>{0})) << "never lost";
}
