// The HUD on a running fixture level: strips that open on their keys and
// close again or by themselves on the game clock, the item and spell keys,
// "Use Item" calling the item's script with the item's address, the boss
// life bar that scripts show and fill, popups, and the slow-frame icon.
#include "tests/support/interface_fixture.h"

#include "actors/mainactor.h"
#include "core/input.h"
#include "core/timer.h"
#include "render/font.h"
#include "script/vm.h"
#include "script/vm_api.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/vm_asm.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"
#include "world/trigger.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// "UseKey" and "UseFails" keep their three argument words; "ShowBoss" calls
// BossLifeShow with its argument; "SetLife" writes G_BossLife.
constexpr const char* kScript = R"(
.entry main
.export main 0
.export UseKey 3
.export UseFails 3
.export ShowBoss 1
.export SetLife 1
.import BossLifeShow
.var G_BossLife 100
  hlt
main:
  ret
UseKey:
  mov [gp+0], [lp+16]
  mov [gp+4], [lp+20]
  mov [gp+8], [lp+24]
  mov [lp+12], 1
  ret
UseFails:
  mov [gp+12], 1
  mov [lp+12], -1
  ret
ShowBoss:
  mov [gp+16], [lp+16]
  enter 32, 4
  mov [lp+16], [gp+16]
  xcall BossLifeShow
  ret
  ret
SetLife:
  mov [[gp+100]], [lp+16]
  ret
)";

// The order of the steps matters: the script image has to be on disk before VM_Init is given its
// name, and StartLevel comes last so that the level begins with the script machine already
// running. A fatal failure in SetUp keeps the test body from running, so no test works on a
// half-built fixture.
struct Hud : InterfaceTest {
  void SetUp() override {
    InterfaceTest::SetUp();
    std::string error;
    // An empty image means that the assembler refused the script; its message goes into the
    // failure text.
    const std::vector<u8> image = VmAsm_Build(kScript, &error);
    ASSERT_FALSE(image.empty()) << error;
    ASSERT_TRUE(Fixture_WriteFile(dir / "Mirn.pe0", image));
    VmInitParams p;
    // The path is a named string because imageName is only a pointer into it. The c_str() of a
    // temporary would dangle before VM_Init reads it.
    const std::string path = dir / "Mirn.pe0";
    p.imageName = path.c_str();
    p.memSize = 0x20000;
    p.functions = ScriptExternalFunctions();
    p.variables = ScriptExternalVariables();
    ASSERT_EQ(VM_Init(&p), 0);
    StartLevel();
  }
  // The base fixture is torn down while the machine still exists; freeing the machine comes last.
  void TearDown() override {
    InterfaceTest::TearDown();
    VM_Free();
  }
  // Reads one 32-bit word at a byte offset from the start of the machine's memory. The tests take
  // that start to be the script's gp, so what UseKey stores at [gp+8] is read back with Word(8).
  u32 Word(u32 offset) {
    u32 v = 0;
    std::memcpy(&v, VM_Memory(gVmContext) + offset, 4);
    return v;
  }
  // Calls an exported script function by name with exactly one argument word, which fits ShowBoss
  // and SetLife but not the exports that take three. A float has to be passed as its bit pattern.
  void Call(const char* name, u32 arg) {
    const u32 args[] = {arg};
    VM_CallByName(name, args);
  }
  // A key pressed for one frame, then let go; the strips answer it in the
  // next frame (they step before the keys are read).
  void Key(u32 action) {
    Press(action);
    Frames(1);
    // Letting go here makes the next Key with the same action a new press instead of a key still
    // held.
    Release(action);
  }
};

// Adds an item and then overwrites the flags that came from its definition. The record is taken
// from the end of the list, so the definition must be new to the player: an owned item is not
// appended again, and the flags would land on whichever record is last.
void AddItem(i32 definition, u32 flags, u32 script = 0) {
  Inventory_Add(definition, script);
  RecordArray_Get<InventoryItem>(&gPlayerItems, gPlayerItems.count - 1)->flags = flags;
}

// Replaces the known spells with one record per argument, in order. {false, true, false} gives
// three spells of which only position 1 can be cast, each with a charge of 0.5.
void LearnSpells(std::initializer_list<bool> castable) {
  // The array is global and may already have storage from earlier, so it is set up only when it
  // has none; after that, resetting the count is enough to empty it.
  if (!gPlayerSpells.data) RecordArray_Init(&gPlayerSpells, sizeof(KnownSpell), 20, 10);
  gPlayerSpells.count = 0;
  for (bool c : castable) {
    KnownSpell k{};
    k.castable = c;
    k.charge = 0.5f;
    RecordArray_Append(&gPlayerSpells, &k);
  }
}

}  // namespace

TEST_F(Hud, StripsOpenOnTheirKeyCloseOnItAgainAndByThemselves) {
  InterfaceState& s = gInterfaceState;
  ASSERT_EQ(s.itemStripState, Strip_Closed);
  Key(ACTION_INVENTORY);
  // The key was read in the frame before; this second frame is the one in which the strip steps
  // out of Strip_Closed.
  Frames(1);
  EXPECT_EQ(s.itemStripState, Strip_Opening);
  EXPECT_EQ(EntryName(kSlotItemScroll), "L_SCROLL1");
  EXPECT_EQ(EntryName(kSlotItemJaw), "L_JAW1");
  Frames(10);
  EXPECT_EQ(s.itemStripState, Strip_Open);
  EXPECT_EQ(gMenuSlots[kSlotItemScroll].drawHook, Hud_DrawItemStrip);
  Key(ACTION_INVENTORY);  // again within 3000 ms
  Frames(1);
  // The draw hook has to be gone in the first closing frame, while the scroll itself is still on
  // screen. The scroll is hidden only when the closing sequence has ended, which the next ten
  // frames allow for.
  EXPECT_EQ(s.itemStripState, Strip_Closing);
  EXPECT_EQ(gMenuSlots[kSlotItemScroll].drawHook, nullptr);
  Frames(10);
  EXPECT_EQ(s.itemStripState, Strip_Closed);
  EXPECT_EQ(gMenuSlots[kSlotItemScroll].visible, 0);
  EXPECT_EQ(EntryName(kSlotItemJaw), "L_JAW3");

  // Opened, it closes 3000 ms of game time later; not while the world stands.
  Key(ACTION_SPELLS);
  // Of the strip's 3000 ms these frames use up 2000. The 50 frozen frames below take nothing, the
  // 9 after them leave about 100 ms, and the last 2 run the timer out.
  Frames(20, 100);
  ASSERT_EQ(s.spellStripState, Strip_Open);
  gLevelFrozen = 1;
  Frames(50, 100);
  EXPECT_EQ(s.spellStripState, Strip_Open) << "the strip's timer runs on the game clock";
  gLevelFrozen = 0;
  Frames(9, 100);
  EXPECT_EQ(s.spellStripState, Strip_Open);
  Frames(2, 100);  // 3000 ms after the key
  EXPECT_EQ(s.spellStripState, Strip_Closing);
}

TEST_F(Hud, ItemKeysStepOverHiddenItemsAndWrap) {
  // The same bit that '@' sets in the item list.
  constexpr u32 kHidden = 0x10;
  AddItem(10, 0);
  AddItem(11, kHidden);
  AddItem(12, 0);
  AddItem(13, kHidden);
  InterfaceState& s = gInterfaceState;
  // Only positions 0 and 2 are shown. Starting at 2, the next key has to pass the hidden item at 3
  // and then wrap, so skipping and wrapping are tested in one step.
  s.currentItem = 2;
  Key(ACTION_NEXT_ITEM);
  EXPECT_EQ(s.currentItem, 0) << "after the last shown item, the first";
  EXPECT_EQ(s.itemStripHide, 0);
  // The timer still holds its full value because the strips step before the keys are read: the
  // frame that set it has not counted it down yet.
  EXPECT_EQ(s.itemStripTimerMs, kStripShowMs);
  Key(ACTION_NEXT_ITEM);
  EXPECT_EQ(s.currentItem, 2) << "the hidden one is skipped";
  Key(ACTION_PREVIOUS_ITEM);
  EXPECT_EQ(s.currentItem, 0);
  Key(ACTION_PREVIOUS_ITEM);
  EXPECT_EQ(s.currentItem, 2) << "before the first, the last shown one";
}

TEST_F(Hud, SpellKeysStepOverSpellsThatCannotBeCast) {
  InterfaceState& s = gInterfaceState;
  // With one castable spell the search goes round the whole list in either direction and has to
  // end where it began, rather than run on or land on a spell that cannot be cast.
  LearnSpells({false, true, false});
  s.currentSpell = 1;
  Key(ACTION_PREVIOUS_SPELL);
  EXPECT_EQ(s.currentSpell, 1) << "the only castable spell stays";
  Key(ACTION_NEXT_SPELL);
  EXPECT_EQ(s.currentSpell, 1);
  // The key brings the strip out even when the selection did not move.
  EXPECT_EQ(s.spellStripHide, 0);
  // Castable positions are 0, 2 and 3. Next from 0 skips 1 and gives 2, previous returns to 0, and
  // previous again wraps to 3.
  LearnSpells({true, false, true, true});
  s.currentSpell = 0;
  Key(ACTION_NEXT_SPELL);
  EXPECT_EQ(s.currentSpell, 2);
  Key(ACTION_PREVIOUS_SPELL);
  EXPECT_EQ(s.currentSpell, 0);
  Key(ACTION_PREVIOUS_SPELL);
  EXPECT_EQ(s.currentSpell, 3) << "before the first, the last castable one";
  // The spell list is global; emptying it keeps these spells out of the tests that follow.
  gPlayerSpells.count = 0;
}

TEST_F(Hud, UseItemHandsTheScriptTheItemsAddress) {
  const VmSymbol* use = VM_FindFunction("UseKey");
  const VmSymbol* fails = VM_FindFunction("UseFails");
  ASSERT_NE(use, nullptr);
  AddItem(20, 0);
  // An item keeps its script function as the 32-bit address of the symbol. Item 20 has none, 21
  // gets the function that succeeds and 22 the one that fails.
  AddItem(21, 0, Space_AddrOf(use));
  AddItem(22, 0, Space_AddrOf(fails));
  // Here -1 stands for "nothing reported", so a value left from earlier cannot pass for a result.
  gUsedItem = -1;
  gInterfaceState.currentItem = 1;
  Key(ACTION_USEITEM);
  // UseKey copied its three arguments to gp+0, gp+4 and gp+8, so these words show what was passed
  // and in which order: 0, the address of the item's record, and its position in the list.
  EXPECT_EQ(Word(0), 0u);
  EXPECT_EQ(Word(4), Space_AddrOf(RecordArray_Get<InventoryItem>(&gPlayerItems, 1)));
  EXPECT_EQ(Word(8), 1u) << "its position";
  // UseKey puts 1 in [lp+12], which counts as success, so the triggers are told nothing. UseFails
  // puts -1 there.
  EXPECT_EQ(gUsedItem, -1);
  gInterfaceState.currentItem = 2;
  Key(ACTION_USEITEM);
  EXPECT_EQ(Word(12), 1u);
  // The value reported is the definition number, 22, not the position in the list, which is 2.
  EXPECT_EQ(gUsedItem, 22) << "a failed call reports the item to the triggers";
  gInterfaceState.currentItem = 0;
  Key(ACTION_USEITEM);
  EXPECT_EQ(gUsedItem, 20) << "so does an item without a script";
  // Cleared again because it still holds 20 from the use before; without this the check on the
  // dead actor would have nothing to compare with.
  gUsedItem = -1;
  MainActor_GetControl()->dead = 1;
  Key(ACTION_USEITEM);
  EXPECT_EQ(gUsedItem, -1) << "not while she is dead";
  MainActor_GetControl()->dead = 0;
}

TEST_F(Hud, TheBossBarShowsClampsAndClosesBelowZero) {
  Call("ShowBoss", 1);
  ASSERT_EQ(gInterfaceState.bossBarShown, 1);
  EXPECT_EQ(EntryName(kSlotBossFill), "BOSSLIFE1");
  // The fill slot has its entry but stays invisible; what fills the bar is the flat quad looked
  // for below.
  EXPECT_EQ(gMenuSlots[kSlotBossFill].visible, 0);
  EXPECT_EQ(gMenuSlots[kSlotBossFrame].visible, 1);
  Frames(10);
  f32 over = 1.4f;
  u32 bits;
  // Script arguments are plain words, so the bits of 1.4 are copied. A cast to u32 would turn the
  // value into the integer 1.
  std::memcpy(&bits, &over, 4);
  Call("SetLife", bits);
  // The recorder is emptied right before the frame, so the search below sees the quads of this one
  // frame.
  RecBackend_Clear();
  Frames(1);
  EXPECT_EQ(G_BossLife, 1.0f) << "stored as 1.0";
  // The fill: a flat quad at 0.3640625, 0.271875 of the screen wide, green,
  // its top 0.01 below the bar's first vertex.
  bool drawn = false;
  // In pixels the fill starts at x = 233 and is 174 wide. With the life held at 1.0 this is the
  // full width; unclamped, 1.4 would give a wider quad.
  for (const auto& p : RecBackend_Get().polys)
    if (p.size() == 4 && std::fabs(p[0].x - 0.3640625f * 640.0f) < 0.01f && p[0].colour == 0xFE00FF00u) {
      EXPECT_NEAR(p[2].x - p[0].x, 0.271875f * 640.0f, 0.01f);
      EXPECT_NEAR(p[0].y, 40.0f, 0.05f);
      drawn = true;
    }
  EXPECT_TRUE(drawn);

  G_BossLife = 0.3f;  // below 0.6: red toward yellow
  RecBackend_Clear();
  Frames(1);
  // At 0.3, half of 0.6, a quarter of full green is expected: 255 * 0.25 is cut to 63, or 0x3F,
  // which makes the colour 0xFEFF3F00.
  bool red = false;
  for (const auto& p : RecBackend_Get().polys)
    red |= p.size() == 4 && p[0].colour == (0xFEFF0000u | u32(255.0f * 0.25f) << 8);
  EXPECT_TRUE(red);

  // One frame sees the negative life, stores 0.0 in its place and sends the bar off through
  // BOSSLIFE2, the same entry that ShowBoss with 0 uses further down.
  G_BossLife = -0.1f;
  Frames(1);
  EXPECT_EQ(G_BossLife, 0.0f);
  EXPECT_EQ(gInterfaceState.bossBarShown, 0);
  EXPECT_EQ(EntryName(kSlotBossFrame), "BOSSLIFE2") << "the bar leaves";
  Call("ShowBoss", 1);
  EXPECT_EQ(gInterfaceState.bossBarShown, 1) << "shown again";
  Call("ShowBoss", 0);
  EXPECT_EQ(gInterfaceState.bossBarShown, 0);
  EXPECT_EQ(EntryName(kSlotBossFill), "BOSSLIFE2");

  // A bar shown when the part ends does not stay "shown" in the next one.
  Call("ShowBoss", 1);
  StartLevel();
  EXPECT_EQ(gInterfaceState.bossBarShown, 0);
  Call("ShowBoss", 1);
  // The flag alone would not prove much; BOSSLIFE1 shows that the call really started the bar's
  // entrance in the new level.
  EXPECT_EQ(EntryName(kSlotBossFrame), "BOSSLIFE1");
}

TEST_F(Hud, QuestionPopupsAnswerToEscEnterOkAndX) {
  // Static because a lambda without captures is what converts to a plain function pointer, and
  // such a lambda can still reach a static variable. It outlives the test body, hence the reset
  // before the first question.
  static i32 answered = 0;
  auto ask = [] {
    // A '|' in the popup text starts a new line.
    gPopupText = "Are You Sure|You Want to|Exit Game?";
    Popup_Open(kPopupAsk, nullptr, [] { ++answered; });
  };
  answered = 0;
  ask();
  Esc();
  Frames(1);
  EXPECT_EQ(gPopupOpen, 0);
  EXPECT_EQ(answered, 0) << "Esc only closes";
  ask();
  Enter();
  Frames(1);
  EXPECT_EQ(gPopupOpen, 0);
  EXPECT_EQ(answered, 1);
  // Closing has to clear the whole run of popup slots from the panel to the X button, or parts of
  // the box would stay on screen.
  for (i32 i = kSlotPopupPanel; i <= kSlotPopupX; ++i) EXPECT_EQ(gMenuSlots[i].assigned, 0) << i;

  ask();
  Pointer(0.7f, 0.5f);  // over X
  Frames(1);
  EXPECT_EQ(gCursorShape, 3);
  EXPECT_EQ(EntryName(kSlotPopupX), "BUTTON_X1");
  // The third argument turns the move into a click. X closes the popup without calling the
  // function, so the count stays at 1; OK, on the left, raises it to 2.
  Pointer(0.7f, 0.5f, true);
  Frames(1);
  EXPECT_EQ(gPopupOpen, 0);
  EXPECT_EQ(answered, 1);
  ask();
  Pointer(0.3f, 0.5f, true);  // OK
  Frames(1);
  EXPECT_EQ(gPopupOpen, 0);
  EXPECT_EQ(answered, 2);

  // While open nothing else sees the keys.
  ask();
  Press(ACTION_INVENTORY);
  Frames(1);
  Release(ACTION_INVENTORY);
  // Still hidden: the popup kept the key from the item strip, and the key did not close the popup
  // either, so the test has to close it itself.
  EXPECT_EQ(gInterfaceState.itemStripHide, 1);
  EXPECT_EQ(gPopupOpen, 1);
  Popup_Close();
}

TEST_F(Hud, InformationPopupsCloseOnEscEnterOrTheirButton) {
  Popup_Open(kPopupInfo, nullptr, nullptr);
  EXPECT_EQ(EntryName(kSlotPopupFrame), "POPUP_3");
  // An information popup has a single button, so the slot that a question uses for X stays
  // unassigned.
  EXPECT_EQ(gMenuSlots[kSlotPopupX].assigned, 0);
  Pointer(0.5f, 0.6f);
  Frames(1);
  EXPECT_EQ(gCursorShape, 2);
  // Hovering over the button locks the shape, so a later request in the same frame cannot take the
  // hand back from it.
  EXPECT_EQ(gCursorLocked, 1);
  EXPECT_EQ(Cursor_SetShape(0), 1) << "locked for the rest of the frame";
  Pointer(0.5f, 0.6f, true);
  Frames(1);
  EXPECT_EQ(gPopupOpen, 0);
  Popup_Open(kPopupInfo, nullptr, nullptr);
  Enter();
  Frames(1);
  EXPECT_EQ(gPopupOpen, 0);
}

TEST_F(Hud, PopupLinesAreCentredAndCutToThePanel) {
  // The quads of a line's glyphs: their top edge and their count.
  auto lines = [] {
    std::vector<std::pair<i32, i32>> out;  // y in 480ths, glyphs
    for (const auto& p : RecBackend_Get().polys) {
      // Glyphs are told from the rest of the picture by being opaque white quads; other polygons
      // are passed over.
      if (p.size() != 4 || p[0].colour != 0xFFFFFFFFu) continue;
      // Doubling before rounding keeps half pixels exact as integers: 197.5 becomes 395.
      const i32 y = i32(std::lround(p[0].y * 2.0f));  // half-units of 480ths
      // Only the last pair is compared, so this relies on the glyphs of one line being drawn one
      // after another.
      if (out.empty() || out.back().first != y) out.push_back({y, 0});
      ++out.back().second;
    }
    return out;
  };
  gPopupText = "Are You Sure|You Want to|Exit Game?";
  Popup_Open(kPopupAsk, nullptr, nullptr);
  RecBackend_Clear();
  Frames(1);
  // "Are You Sure" has 12 characters with 2 spaces, which leaves 10 glyphs; the other two lines
  // leave 9 each. The lines are 29.5 apart.
  EXPECT_EQ(lines(), (std::vector<std::pair<i32, i32>>{{336, 10}, {395, 9}, {454, 9}}))
      << "168, 197.5 and 227, the spaces drawn as nothing";
  const std::string longLine(100, 'W');
  // Six lines, the last of them very long. The string is a named local because gPopupText is a
  // bare pointer and must stay valid while the frame draws.
  const std::string text = "1|2|3|4|5|" + longLine;
  gPopupText = text.c_str();
  RecBackend_Clear();
  Frames(1);
  EXPECT_EQ(lines().size(), size_t(kPopupLineMax)) << "lines past the panel are not drawn";
  // A first line of 100 letters without a space, so its number of glyphs equals the number of
  // characters that were kept.
  const std::string wide = longLine + "|x";
  gPopupText = wide.c_str();
  RecBackend_Clear();
  Frames(1);
  ASSERT_FALSE(lines().empty());
  EXPECT_EQ(lines()[0].second, kPopupLineChars) << "a long line is cut";
  Popup_Close();
}

TEST_F(Hud, TheSlowFrameIconShowsWhileFramesAreSlow) {
  Group_FindOrLoad("I_ICONS");
  // 0.05 has to count as slow and 0.04 not, which pins the limit between the two. The flag is
  // worked out during the frame, so each new value needs a frame before it is checked.
  gSmoothTimePast = 0.05f;
  Frames(1);
  EXPECT_EQ(gSlowFrame, 1);
  RecBackend_Clear();
  // Drawn directly on an emptied recorder, so the icon's single quad is the whole picture; its
  // left edge lies 5 pixels in.
  StatusIcons_Draw();
  ASSERT_EQ(RecBackend_Get().polys.size(), 1u);
  EXPECT_NEAR(RecBackend_LastPoly()[0].x, 0.0078125f * 640.0f, 0.01f);
  gSmoothTimePast = 0.04f;
  Frames(1);
  RecBackend_Clear();
  StatusIcons_Draw();
  EXPECT_EQ(RecBackend_Get().polys.size(), 0u);
}
