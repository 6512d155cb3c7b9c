// The spell book and the Prismet stock: learning from the grant tables,
// charges, drains and regrowth, filling and emptying slots in bar order, the
// magic page's indicator, the developer grant, and the snapshot blocks of the
// book, the Prismets, the bar and the spell table.
#include "tests/support/interface_fixture.h"

#include "actors/actor.h"
#include "actors/mainactor.h"
#include "actors/spellcast.h"
#include "frontend/spellbook.h"
#include "script/vm_api.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/vm_host_cases.h"
#include "world/level.h"

#include <cstring>
#include <string>

namespace {

constexpr i32 kTrueSight = 0, kCreateWizard = 14, kHeartOfTheRainbow = 15;

// The index is a place in gPlayerSpells, in the order learned, not a spell number: after learning
// 15 and then 0, Known(1) is spell 0.
KnownSpell* Known(i32 i) { return RecordArray_Get<KnownSpell>(&gPlayerSpells, i); }
// The index is the one that spell slots and the bar store to name a Prismet.
PrismetRecord* Prismet(i32 i) { return RecordArray_Get<PrismetRecord>(&gPrismets, i); }
// The bar holds indices into gPrismets, not colours, so {1, 0, 2} means Prismet 1 comes first,
// whatever its colour.
std::vector<i32> Bar() {
  std::vector<i32> out;
  for (i32 i = 0; i < gPrismetBar.count; ++i) out.push_back(*RecordArray_Get<i32>(&gPrismetBar, i));
  return out;
}
// One count per colour, by colour number: {0, 1, 0, 1, 0} is one Prismet each of colours 1 and 3.
std::vector<i32> Owned() {
  i32 owned[kPrismetColours];
  PrismetStock_Count(owned);
  return {owned, owned + kPrismetColours};
}

// The book, the stock and the level numbers are globals, so each test starts from an emptied book
// and puts the level and part back afterwards.
struct SpellBook : testing::Test {
  i32 level = 0, part = 0;
  void SetUp() override {
    SpellCast_Init();  // as start-up fills the table
    SpellBook_Free();
    gInterfaceState = InterfaceState{};
    // While this is set, neither adding a Prismet nor filling a spell has an effect. Some tests
    // leave it at 1, which would break the next one without this reset.
    gPrismetGrantLock = 0;
    level = G_LevelNum;
    part = G_LevelPartNum;
  }
  void TearDown() override {
    // The book goes before the spell table because each known spell keeps the address of its table
    // record.
    SpellBook_Free();
    SpellCast_Free();
    G_LevelNum = level;
    G_LevelPartNum = part;
  }
  // A known spell and a Prismet of each of its colours set into it.
  i32 LearnFilled(i32 spell) {
    Spell_Learn(spell);
    // A newly learned spell goes to the end of the list. This holds only for a valid spell that is
    // not known yet; otherwise k would name another spell.
    const i32 k = gPlayerSpells.count - 1;
    for (i32 s = 0; s < Known(k)->slotCount; ++s) PrismetStock_Add(Known(k)->slotColour[s]);
    EXPECT_EQ(Spell_Fill(k), 1);
    return k;
  }
};

}  // namespace

TEST_F(SpellBook, ASpellIsLearnedWithItsNameLinesAndColourSlots) {
  Spell_Learn(kHeartOfTheRainbow);
  Spell_Learn(kTrueSight);
  Spell_Learn(kSpellBookCount);  // no such spell in the book
  ASSERT_EQ(gPlayerSpells.count, 2);
  const KnownSpell* heart = Known(0);
  EXPECT_EQ(heart->lineCount, 3);
  // The name is one buffer of zero-terminated lines, and lineStart gives the offset at which each
  // begins.
  EXPECT_STREQ(heart->name + heart->lineStart[0], "Heart");
  EXPECT_STREQ(heart->name + heart->lineStart[1], "Of The");
  EXPECT_STREQ(heart->name + heart->lineStart[2], "Rainbow");
  EXPECT_EQ(heart->slotCount, 6);
  const KnownSpell* sight = Known(1);
  EXPECT_EQ(sight->slotCount, 2);
  EXPECT_EQ(sight->slotColour[0], 3);
  EXPECT_EQ(sight->slotColour[1], 1);
  EXPECT_EQ(sight->slotPrismet[0], -1);
  EXPECT_EQ(sight->castable, 0u);
  EXPECT_EQ(sight->record, Space_AddrOf(SpellCast_Record(kTrueSight)));
}

TEST_F(SpellBook, LevelPartsGrantPrismetsAndTeachWhatTheStockCovers) {
  G_LevelNum = 1;
  G_LevelPartNum = 1;
  // Nothing comes before level 1, part 1, so the top-up has nothing to give.
  PrismetStock_TopUpForLevel();
  Spells_LearnAvailable();
  EXPECT_EQ(gPrismets.count, 0);
  ASSERT_EQ(gPlayerSpells.count, 1) << "the part's spell grant alone teaches True Sight";
  EXPECT_EQ(Known(0)->spell, kTrueSight);
  // Knowing a spell is not enough to cast it: both of its slots are still empty.
  EXPECT_EQ(Spell_IsCastable(0), 0);

  SpellBook_Free();
  G_LevelNum = 2;
  PrismetStock_TopUpForLevel();
  EXPECT_EQ(Owned(), (std::vector<i32>{0, 1, 0, 1, 0})) << "what level 1 gives";
  EXPECT_EQ(Bar(), (std::vector<i32>{0, 1}));
  // The top-up compares with what is already owned, so a second call for the same part adds
  // nothing.
  PrismetStock_TopUpForLevel();
  EXPECT_EQ(gPrismets.count, 2) << "topped up, never added twice";
  G_LevelNum = 16;
  G_LevelPartNum = 3;
  SpellBook_Free();
  PrismetStock_TopUpForLevel();
  EXPECT_EQ(Owned(), (std::vector<i32>{3, 1, 6, 5, 2})) << "every part's before this one";

  // The stock stands at 3 + 1 + 6 + 5 + 2 = 17, and the refused Prismet must leave it there.
  gPrismetGrantLock = 1;
  PrismetStock_Add(0);
  EXPECT_EQ(gPrismets.count, 17) << "locked while play goes on into the next part";
}

TEST_F(SpellBook, ChargeIsTheLowestOfItsPrismetsAndRegrows) {
  const i32 k = LearnFilled(kHeartOfTheRainbow);
  ASSERT_EQ(Spell_IsCastable(k), 1);
  const f32 charges[] = {0.4f, 1.0f, 0.7f, 1.0f, 1.0f, 1.0f};
  // Reached through the slots, since the order in the stock need not be the order of the slots.
  for (i32 s = 0; s < 6; ++s) Prismet(Known(k)->slotPrismet[s])->charge = charges[s];
  Spell_Update(Known(k));
  EXPECT_FLOAT_EQ(Known(k)->charge, 0.4f);
  // 10/3 seconds at 0.03 give 0.1, so the lowest Prismet rises from 0.4 to 0.5 and the spell's
  // charge follows without a call to Spell_Update.
  Possessions_Update(10.0f / 3.0f);  // 0.03 a second
  EXPECT_FLOAT_EQ(Known(k)->charge, 0.5f);
  Spell_Drain(Known(k), 0.6f);
  EXPECT_EQ(Prismet(Known(k)->slotPrismet[0])->charge, 0.0f) << "never below 0";
  // The drain takes 0.6 from each Prismet, not a share of it. The 0.4 left also shows that
  // regrowth stopped at 1.0: a Prismet grown to 1.1 would have 0.5 left.
  EXPECT_FLOAT_EQ(Prismet(Known(k)->slotPrismet[1])->charge, 0.4f);
  EXPECT_EQ(Known(k)->charge, 0.0f);
  Possessions_Update(1000.0f);
  EXPECT_EQ(Known(k)->charge, gPrismetFullCharge) << "never above full";
}

TEST_F(SpellBook, FillingTakesTheBarInOrderAndEmptyingSendsThemBack) {
  Spell_Learn(kCreateWizard);  // six slots of colour 2
  for (i32 c : {2, 3, 2}) PrismetStock_Add(c);
  // The result is 1 as soon as something was placed, even with four of the six slots still empty.
  // Prismet 1 has the wrong colour, so it is passed over and stays in the bar.
  EXPECT_EQ(Spell_Fill(0), 1);
  EXPECT_EQ(Known(0)->slotPrismet[0], 0);
  EXPECT_EQ(Known(0)->slotPrismet[1], 2);
  EXPECT_EQ(Known(0)->slotPrismet[2], -1);
  EXPECT_EQ(Bar(), (std::vector<i32>{1}));
  // A Prismet's spell is the place in gPlayerSpells, here 0, not the spell number 14.
  EXPECT_EQ(Prismet(2)->spell, 0);
  EXPECT_EQ(Spell_IsCastable(0), 0);
  EXPECT_EQ(Spell_Fill(0), 0) << "no Prismet of its colour left";

  PrismetStock_Unassign(2);
  EXPECT_EQ(Known(0)->slotPrismet[1], -1);
  EXPECT_EQ(Prismet(2)->spell, -1);
  EXPECT_EQ(Bar(), (std::vector<i32>{1})) << "in neither place until put somewhere";
  // The link is kept on both sides, slot to Prismet and Prismet to spell, so setting it by hand
  // needs both writes.
  Known(0)->slotPrismet[1] = 2;
  Prismet(2)->spell = 0;
  Spell_Empty(0);
  // Emptied Prismets are appended in slot order behind what the bar already held: 1, then 0 and 2.
  EXPECT_EQ(Bar(), (std::vector<i32>{1, 0, 2}));
  EXPECT_EQ(Known(0)->slotPrismet[0], -1);
  gPrismetGrantLock = 1;
  // Prismets 0 and 2 in the bar would fit, so only the lock can cause this 0.
  EXPECT_EQ(Spell_Fill(0), 0) << "locked";
}

TEST_F(SpellBook, APrismetThatCompletesAKnownSpellLightsTheMagicPage) {
  Spell_Learn(kCreateWizard);
  for (i32 i = 0; i < 5; ++i) PrismetStock_Add(2);
  EXPECT_EQ(gInterfaceState.indicatorLights, 0u);
  PrismetStock_Add(2);
  // The value 2 is bit 1, which goes with timer 1 below. The Prismets are still in the bar: owning
  // enough for all six slots lights it, without a fill.
  EXPECT_EQ(gInterfaceState.indicatorLights, 2u);
  EXPECT_EQ(gInterfaceState.indicatorTimersMs[1], 2000);
  EXPECT_EQ(gInterfaceState.newsPending, 1);
  gInterfaceState = InterfaceState{};
  PrismetStock_Add(2);
  EXPECT_EQ(gInterfaceState.indicatorLights, 0u) << "completes no further spell";
  PrismetStock_Add(5);
  PrismetStock_Add(-1);
  EXPECT_EQ(gPrismets.count, 7) << "no such colour";
}

TEST_F(SpellBook, TheDeveloperGrantFillsTheStockAndEverySpell) {
  G_LevelNum = 1;
  G_LevelPartNum = 1;
  // More of colour 4 than the grant asks for: the count stays at 30, so a surplus is neither cut
  // nor added to.
  for (i32 i = 0; i < 30; ++i) PrismetStock_Add(4);
  Spells_GrantAll();
  EXPECT_EQ(Owned(), (std::vector<i32>{12, 12, 23, 19, 30}));
  EXPECT_EQ(gPlayerSpells.count, kSpellBookCount);
  for (i32 i = 0; i < gPlayerSpells.count; ++i) EXPECT_EQ(Spell_IsCastable(i), 1) << "spell " << Known(i)->spell;
  EXPECT_EQ(Known(0)->spell, 0);
  EXPECT_EQ(Known(1)->spell, 6) << "learned in the grant order";
}

TEST_F(SpellBook, SnapshotBlocksComeBackWholeOrNotAtAll) {
  // True Sight's slots take Prismets 0 and 1, which leaves Prismet 2, added next, alone in the
  // bar.
  LearnFilled(kTrueSight);
  PrismetStock_Add(4);
  Prismet(2)->charge = 0.25f;
  Blob spells, prismets, bar;
  SpellBook_SaveState(&spells, &prismets, &bar);
  EXPECT_EQ(spells.count, 1u);
  EXPECT_EQ(spells.byteSize, 168u);
  EXPECT_EQ(prismets.count, 3u);
  EXPECT_EQ(bar.count, 1u);
  SpellBook_Free();
  ASSERT_EQ(SpellBook_RestoreState(spells, prismets, bar), 1);
  ASSERT_EQ(gPlayerSpells.count, 1);
  EXPECT_EQ(Spell_IsCastable(0), 1);
  EXPECT_EQ(Known(0)->record, Space_AddrOf(SpellCast_Record(kTrueSight)));
  EXPECT_EQ(Prismet(2)->charge, 0.25f);
  EXPECT_EQ(Bar(), (std::vector<i32>{2}));

  // Each case spoils one field of a good snapshot with three Prismets, so valid indices are 0 to 2
  // and 3 is the first one outside.
  struct Case {
    const char* what;
    void (*spoil)(KnownSpell&, PrismetRecord*, i32*);
  } cases[] = {
      {"a spell index outside the book", [](KnownSpell& k, PrismetRecord*, i32*) { k.spell = kSpellBookCount; }},
      {"nine slots", [](KnownSpell& k, PrismetRecord*, i32*) { k.slotCount = 9; }},
      {"a slot naming no Prismet", [](KnownSpell& k, PrismetRecord*, i32*) { k.slotPrismet[0] = 3; }},
      {"a Prismet in two places", [](KnownSpell&, PrismetRecord*, i32* b) { b[0] = 0; }},
      {"a bar index past the Prismets", [](KnownSpell&, PrismetRecord*, i32* b) { b[0] = 7; }},
      {"a colour outside 0..4", [](KnownSpell&, PrismetRecord* p, i32*) { p[2].colour = 5; }},
      {"a name without its end", [](KnownSpell& k, PrismetRecord*, i32*) { std::memset(k.name, 'x', 64); }},
  };
  for (const Case& c : cases) {
    // Copying a Blob copies only its address, so each case needs its own memory; otherwise the
    // damage would reach the good snapshot and the cases after it.
    Blob s2 = spells, p2 = prismets, b2 = bar;
    s2.data.a = Space_Alloc(spells.byteSize);
    p2.data.a = Space_Alloc(prismets.byteSize);
    b2.data.a = Space_Alloc(bar.byteSize);
    std::memcpy(Space_Span(s2.data.a, s2.byteSize), Space_Span(spells.data.a, spells.byteSize), spells.byteSize);
    std::memcpy(Space_Span(p2.data.a, p2.byteSize), Space_Span(prismets.data.a, prismets.byteSize), prismets.byteSize);
    std::memcpy(Space_Span(b2.data.a, b2.byteSize), Space_Span(bar.data.a, bar.byteSize), bar.byteSize);
    c.spoil(*Space_Ptr<KnownSpell>(s2.data.a), Space_Ptr<PrismetRecord>(p2.data.a), Space_Ptr<i32>(b2.data.a));
    EXPECT_FALSE(SpellBook_CheckState(s2, p2, b2)) << c.what;
    EXPECT_EQ(SpellBook_RestoreState(s2, p2, b2), 0) << c.what;
    // A refused restore must change nothing. Checking the bar catches a restore that copies first
    // and checks later, such as one that leaves 0 or 7 here.
    EXPECT_EQ(Bar(), (std::vector<i32>{2})) << c.what << ": the book as it was";
    BlobFree(&s2);
    BlobFree(&p2);
    BlobFree(&b2);
  }
  // This shares its memory with spells, so it is not freed itself. A count of 2 would need 336
  // bytes where the block has 168.
  Blob shortBlock = spells;
  shortBlock.count = 2;
  EXPECT_EQ(SpellBook_RestoreState(shortBlock, prismets, bar), 0) << "count past the block";
  BlobFree(&spells);
  BlobFree(&prismets);
  BlobFree(&bar);
}

TEST_F(SpellBook, TheSpellTableBlockFindsItsCarriersByName) {
  TestActors_Reset();
  ActorRecord* carrier = TestActors_Add("CARRIER", {0, 0, 0}, {{-1, -1, -1}, {1, 1, 1}});
  SpellRecord* lightning = SpellCast_Record(kSpellLightning);
  lightning->active = 1;
  lightning->carrier = Addr32<ActorRecord>::Of(carrier);
  std::strcpy(lightning->carrierName, "CARRIER");
  SpellRecord* sight = SpellCast_Record(kTrueSight);
  sight->active = 1;
  sight->timer = 2.5f;
  Blob block;
  ASSERT_EQ(SpellTable_SaveState(&block), 1);
  EXPECT_EQ(block.count, 27u);
  // Cleared so that the values checked below can only come from the block.
  sight->active = 0;
  sight->timer = 0;
  ASSERT_EQ(SpellTable_RestoreState(block), 1);
  EXPECT_EQ(sight->active, 1u);
  EXPECT_EQ(sight->timer, 2.5f);
  EXPECT_EQ(lightning->carrier.get(), carrier);
  EXPECT_EQ(lightning->active, 1u);
  // The actor stays at the same address under another name, which shows that the restore looks for
  // the name and does not reuse the saved address. Without a match the spell is switched off.
  std::strcpy(carrier->name, "SOMEONE");
  ASSERT_EQ(SpellTable_RestoreState(block), 1);
  EXPECT_EQ(lightning->active, 0u) << "its carrier no longer exists";
  EXPECT_FALSE(lightning->carrier);
  Blob wrong = block;
  // The data still holds 27 records; a count that differs from the table's is enough to refuse it.
  wrong.count = 26;
  EXPECT_EQ(SpellTable_RestoreState(wrong), 0);
  BlobFree(&block);
  SpellCast_Reset();
  TestActors_Reset();
}

TEST_F(SpellBook, ScriptsAddPrismets) {
  const std::vector<VmHostCase> cases = {UnchangedCase("Prismet_Add", {"3"}), UnchangedCase("Prismet_Add", {"9"})};
  VmHarness h;
  VmRunHostCases(h, cases);
  VmCheckHostCases(h, cases);
  // Colour 3 was added once, and 9, outside the colours 0 to 4, was ignored.
  EXPECT_EQ(Owned(), (std::vector<i32>{0, 0, 0, 1, 0}));
}

TEST_F(InterfaceTest, ANewGameStartsWithTrueSightAndNoPrismet) {
  SpellCast_Init();  // as start-up fills the table
  // A leftover from before the game, which starting the level must clear.
  PrismetStock_Add(2);
  StartLevel();
  EXPECT_EQ(gPrismets.count, 0);
  ASSERT_EQ(gPlayerSpells.count, 1);
  EXPECT_EQ(RecordArray_Get<KnownSpell>(&gPlayerSpells, 0)->spell, kTrueSight);
  EXPECT_EQ(gInterfaceState.currentSpell, -1) << "nothing castable";
  SpellCast_Free();
}
