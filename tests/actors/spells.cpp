// The heroine's spells: a cast through her handler drains the spell and
// starts it; the timelines of Firewalk, Diminish, Spell Shield, Shadow
// Vision and Ring Of Rime; the aimed spells (Prismatic Pulse's damage,
// range and fade, Lightning's drain and minimum run, the curses' look,
// Psychic Blast without targets).
#include "actors/hitblock.h"
#include "actors/camera.h"
#include "actors/mainactor.h"
#include "actors/spellcast.h"
#include "actors/spellfns.h"
#include "core/frametime.h"
#include "core/input.h"
#include "frontend/frontend.h"
#include "frontend/spellbook.h"
#include "actors/group.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/render.h"
#include "tests/support/recording_backend.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/memory_level.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/effect_fixture.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/spell_fixture.h"
#include "world/dynlight.h"
#include "world/level.h"
#include "world/sector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// These are record numbers for SpellCast_Record, and a hit block's spell field carries the same
// number, which is how the tests tell whose hit they are looking at.
constexpr i32 kFirewalk = 4, kDiminish = 2, kPrism = 3, kLightning = 5, kStrengthSap = 6, kShadowVision = 9,
              kAffliction = 12, kMadness = 13, kImpede = 16, kMagnify = 17, kPsychicBlast = 18, kShield = 19,
              kRime = 20;

// Some record fields and state words are plain u32 storage that holds the bits of a float. Copying
// the bytes keeps the bits, where a cast would convert the number: the word 0x3F000000 reads back
// as 0.5, not as about 1.06e9.
f32 WordFloat(u32 w) {
  f32 f;
  std::memcpy(&f, &w, 4);
  return f;
}

// Each test gets a fresh heroine at the origin, a silent sound bank and a rebuilt spell table.
// Most tests start a spell directly through SpellFn_Run and step it with Frames; CastThroughHer is
// for the path through her handler, where the charge is paid.
struct Spells : testing::Test {
  ActorRecord* her = nullptr;
  MainActorControl* c = nullptr;
  u32 staff = 0;

  void SetUp() override {
    TestActors_Reset();
    Fixture_ClearGroups();
    Fixture_AddGroup("FIREBALL", 0, {});
    if (!gFrameLights) LightSet_Init(&gFrameLights, 0);  // as level start makes it
    MemoryLevel_Build({});
    gSectorLevel = 0;
    EffectTest_Reset();
    SoundTest_Start();
    // The samples are silent; what matters is that the bank set on the next line has sounds behind
    // its entries.
    for (i32 i = 0; i < 32; ++i) SoundTest_Add3D(std::vector<u8>(2000, 0), 100.0f, 1000.0f);
    gSoundBankMagic = {0, 32, 1};
    her = TestActors_AddHeroine({0, 0, 0}, {{-30, -30, 0}, {30, 30, 180}});
    Actor_SetHandler(her, HandlerIndex_MainActor);
    c = MainActor_GetControl();
    c->life = 100.0f;
    c->stuffActive = 1;
    // Her staff points are addresses in the shared space, not host pointers, so the two vectors
    // need a block of their own there: the tip comes first and the base one Vec3 later. TearDown
    // frees it after the actors are reset.
    staff = Space_Alloc(2 * sizeof(Vec3), kSpaceHostVariable);
    Vec3* p = Space_Ptr<Vec3>(staff);
    p[0] = {20, 0, 150};
    p[1] = {20, 0, 50};
    c->staffTip = Addr32<Vec3>(staff);
    c->staffBase = Addr32<Vec3>(staff + sizeof(Vec3));
    Aim({20, 0, 150}, {1, 0, 0});
    G_FrameTick = 5000;
    G_TimePast = 0.1f;
    G_LevelNum = 1;
    G_LevelPartNum = 1;
    for (InputAction& a : InputActions) a.state = 0;
    // The table has to be filled before the loop below, which takes the effect names out of its
    // records. Words without a name give null and are skipped.
    SpellCast_Init();  // as game start fills the table
    for (i32 i = 0; i < kSpellCount; ++i)
      for (u32 word : SpellCast_Record(i)->effectNames)
        if (const char* name = SpellCast_Text(word)) EffectTest_Load(name);
  }
  void TearDown() override {
    // Tests write straight into the records (active, locked, timer), so the table is rebuilt here
    // to keep those values from reaching the next test.
    SpellCast_Init();
    SpellBook_Free();
    SoundTest_Stop();
    MemoryLevel_Free();
    TestActors_Reset();
    Space_Free(staff);
    // Diminish changes this global, and a test may stop early while it is still small.
    gEffectScale = 1.0f;
  }

  // Expects a direction of length 1, since the target point is put 5000 times dir away: from {20,
  // 0, 150} along +x it lies at {5020, 0, 150}. The target actor is cleared, so a test that wants
  // one must set it after this call.
  void Aim(const Vec3& from, const Vec3& dir) {
    c->fireLoc = from;
    c->fireDir = dir;
    c->fireTarget = {from.x + 5000 * dir.x, from.y + 5000 * dir.y, from.z + 5000 * dir.z};
    c->fireTargetActor = Addr32<ActorRecord>();
  }
  // A cast as the player makes it: the cast request, then her timer.
  void CastThroughHer(i32 spell) {
    // The spell is learnt with a full charge of 1.0, so what a cast costs can be read off as the
    // difference from 1.
    gInterfaceState.currentSpell = SpellTest_Learn(spell, 1.0f);
    Actor_Message(her, ActorMsg_Attack, 0, 0);
    // A failed ASSERT leaves this helper but not the calling test, which then goes on and fails at
    // its own checks.
    ASSERT_EQ(c->castPending, 1u);
    Actor_Message(her, ActorMsg_Timer, 0, 0);
    // Clears the busy time left by the cast by hand, so the test does not have to wait it out.
    c->busyTime = 0.0f;
  }
  // The per-frame spell pass, frames of dt seconds.
  void Frames(i32 n, f32 dt) {
    // dt stays in G_TimePast after the call. The tick counter moves on before each pass, so the
    // update already sees the new time; 0.125 s adds 125 ms. Tests that check exact ends use 0.125
    // because its sums carry no rounding error.
    G_TimePast = dt;
    for (i32 i = 0; i < n; ++i) {
      G_FrameTick += u32(dt * 1000.0f);
      SpellCast_UpdateActive();
    }
  }
  // Gives null both for no instance and for several, so a non-null result also proves that there
  // is exactly one.
  static EffectInstance* Only(const char* name) {
    std::vector<EffectInstance*> all = EffectTest_Instances(name);
    return all.size() == 1 ? all[0] : nullptr;
  }
  // The box is 40 units wide and 100 high and stands on the given point; the expected effect
  // heights and beam distances follow from it.
  ActorRecord* Target(const char* name, const Vec3& at) { return TestActors_Add(name, at, {{-20, -20, 0}, {20, 20, 100}}); }
  // Picks the damage messages sent to this actor out of the whole log, in the order sent, so
  // back() is the latest. The log keeps growing until a test clears it.
  static std::vector<const HitBlock*> Hits(ActorRecord* who) {
    std::vector<const HitBlock*> out;
    for (const RecordedMessage& m : TestActors_Sent(ActorMsg_Damage))
      if (m.record == who) out.push_back(Space_Ptr<HitBlock>(m.a));
    return out;
  }
};

// ---- The cast and the spells on her --------------------------------------------------

TEST_F(Spells, ACastDrainsTheSpellAndStartsItsEffectUntilItsRunEnds) {
  CastThroughHer(kFirewalk);
  // Going through her handler is what charges the prismet; the test compares with the record's own
  // cost, so a change of the table does not break it.
  EXPECT_FLOAT_EQ(SpellTest_PrismetCharge(gInterfaceState.currentSpell), 1.0f - SpellCast_Record(kFirewalk)->chargeCost);
  SpellRecord* s = SpellCast_Record(kFirewalk);
  EXPECT_EQ(s->active, 1u);
  EffectInstance* e = Only("S_FWALK");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->actorPosition.a, Space_AddrOf(&her->position)) << "attached to her";
  EXPECT_EQ(e->position.z, 15.0f);
  // This life is far longer than the 5 second run, so it is the end of the run and not the
  // effect's own clock that lets go of her below.
  EXPECT_EQ(e->duration, 80000u);
  Frames(39, 0.125f);  // 4.875 of its 5 seconds
  EXPECT_EQ(s->active, 1u);
  // The fortieth frame brings the timer to exactly 40 x 0.125 = 5 seconds, and the run ends in
  // that same pass.
  Frames(1, 0.125f);
  EXPECT_EQ(s->active, 0u);
  ASSERT_EQ(Only("S_FWALK"), e);
  EXPECT_EQ(e->actorPosition.a, 0u) << "let go of her to die out";
}

TEST_F(Spells, DiminishShrinksHoldsAndGrowsBackOverASecondEach) {
  SpellRecord* s = SpellCast_Record(kDiminish);  // 6 seconds
  SpellFn_Run(SpellFnId::DiminishCast);
  ASSERT_EQ(s->active, 1u);
  ASSERT_NE(Only("S_DIMIN"), nullptr);
  EXPECT_EQ(Only("S_DIMIN")->position.z, 180.0f) << "over her, not attached";
  // The size goes from 1 to 0.3 in the first second, holds, and returns in the last one. Halfway
  // down, at 0.5 s, it is 1 - 0.7 x 0.5 = 0.65, and at 5.5 s it is 0.3 + 0.7 x 0.5 = 0.65 again.
  struct Step {
    f32 until, size;
  } steps[] = {{0.5f, 0.65f}, {1.0f, 0.3f}, {3.0f, 0.3f}, {4.875f, 0.3f}, {5.5f, 0.65f}, {6.0f, 1.0f}};
  f32 t = 0.0f;
  for (const Step& k : steps) {
    // Adding 0.5 rounds to the nearest frame count instead of cutting down: from 3.0 to 4.875
    // there are 1.875 / 0.125 = 15 frames.
    Frames(i32((k.until - t) / 0.125f + 0.5f), 0.125f);
    t = k.until;
    EXPECT_NEAR(c->sizeScale, k.size, 1e-4f) << "at " << t;
    // One size drives her body, the effects, her speed and the camera distance; all four must
    // agree on every step or she would look or move out of scale.
    EXPECT_NEAR(gEffectScale, k.size, 1e-4f);
    EXPECT_NEAR(c->sizeSpeedFactor, k.size, 1e-4f);
    EXPECT_NEAR(gCameraGoal.distanceScale, k.size, 1e-4f);
  }
  EXPECT_EQ(s->active, 0u);
  EXPECT_EQ(s->spellWord, 1u) << "the growing sound played";

  // Recasts: at the small size the run restarts, growing back she shrinks
  // from where she is, in the first second nothing changes.
  struct Recast {
    f32 timer, after;
  } recasts[] = {{3.0f, 1.0f}, {5.5f, 0.5f}, {0.5f, 0.5f}};
  // A recast picks the timer whose size matches her present one. At 5.5 s she is at 0.65 and
  // growing, and the shrinking half has that size at 6 - 5.5 = 0.5 s, so there is no jump. At 3.0
  // s she is fully small, which is where the hold begins, at 1.0 s.
  for (const Recast& r : recasts) {
    s->active = 1;
    s->runDuration = 6.0f;
    s->timer = r.timer;
    SpellFn_Run(SpellFnId::DiminishCast);
    EXPECT_FLOAT_EQ(s->timer, r.after) << r.timer;
  }
  // Locked at the end of its run she stays small.
  s->timer = 5.2f;
  // Unlocked, a timer of 5.2 s would give 0.3 + 0.7 x 0.2 = 0.44. The lock stops the timer and
  // holds the size at 0.3, even though the growing second has already begun.
  s->locked = 1;
  Frames(5, 0.1f);
  EXPECT_FLOAT_EQ(s->timer, 5.2f);
  EXPECT_FLOAT_EQ(c->sizeScale, 0.3f);
  // Level 16 part 2 shows the effect but keeps her size.
  s->active = 0;
  s->locked = 0;
  G_LevelNum = 16;
  G_LevelPartNum = 2;
  SpellFn_Run(SpellFnId::DiminishCast);
  EXPECT_EQ(s->active, 0u);
  EXPECT_EQ(EffectTest_Instances("S_DIMIN").size(), 2u);
}

TEST_F(Spells, SpellShieldFollowsHerAndTakesItsFactorFromMagnify) {
  SpellRecord* shield = SpellCast_Record(kShield);
  SpellFn_Run(SpellFnId::SpellShieldCast);
  // The factor lies as float bits in the record's general-purpose word, hence the conversion.
  EXPECT_FLOAT_EQ(WordFloat(shield->spellWord), 0.5f);
  EXPECT_EQ(Only("S_RESIST")->flags & 0x100u, 0x100u) << "drawn with the global scale";
  // Only her position changes here, so the shield's place can have moved only because the update
  // pass copied it from her.
  her->position = {30, 40, 0};
  Frames(1, 0.1f);
  EXPECT_EQ(shield->spellPos.x, 30.0f);
  // Recast during Magnify Magic: a third, and its run x 1.5.
  SpellCast_Record(kMagnify)->active = 1;
  SpellFn_Run(SpellFnId::SpellShieldCast);
  EXPECT_FLOAT_EQ(WordFloat(shield->spellWord), 0.33333334f);
  EXPECT_FLOAT_EQ(shield->runDuration, 30.0f);
  // A recast sets the factor anew each time, so casting without Magnify Magic goes back from a
  // third to a half.
  SpellCast_Record(kMagnify)->active = 0;
  SpellFn_Run(SpellFnId::SpellShieldCast);
  EXPECT_FLOAT_EQ(WordFloat(shield->spellWord), 0.5f);
  EXPECT_EQ(EffectTest_Instances("S_RESIST").size(), 1u) << "one look for the whole run";
  // These 20 seconds are enough only if the last recast also took the run back from 30 to its
  // plain 20 seconds.
  Frames(200, 0.1f);
  EXPECT_EQ(shield->active, 0u);
}

TEST_F(Spells, ShadowVisionLightsCircleHerAndEndApart) {
  SpellFn_Run(SpellFnId::ShadowVisionCast);
  G_FrameTick += 10;
  SpellCast_Record(kMagnify)->active = 1;
  SpellFn_Run(SpellFnId::ShadowVisionCast);
  SpellCast_Record(kMagnify)->active = 0;
  // Each cast adds an actor of its own after the heroine, who is number 0. The lights therefore
  // run side by side, and are driven by tick messages rather than by the spell update pass.
  ASSERT_EQ(gActorList.count, 3);
  ActorRecord* plain = Actor_RecordAt(1);
  ActorRecord* magnified = Actor_RecordAt(2);
  EXPECT_EQ(SpellCast_Record(kShadowVision)->active, 0u) << "the record never runs";
  EXPECT_EQ(EffectTest_Instances("S_NIGHTV").size(), 2u);
  RecordArray* lights = DynamicLights();
  ASSERT_NE(lights, nullptr);
  ASSERT_EQ(lights->count, 2);
  // Ticks both light actors by hand in frames of 0.1 s. One that has asked to be removed gets no
  // more ticks, since nothing in this test takes it off the list.
  auto tick = [&](f32 seconds) {
    G_TimePast = 0.1f;
    for (i32 i = 0; i < i32(seconds / 0.1f + 0.5f); ++i) {
      if (plain->state != ActorState_Remove) Actor_Message(plain, ActorMsg_Tick, 0, 0);
      if (magnified->state != ActorState_Remove) Actor_Message(magnified, ActorMsg_Tick, 0, 0);
    }
  };
  tick(0.5f);
  EXPECT_NEAR(RecordArray_Get<DynamicLight>(lights, 0)->intensity, 0.5f, 1e-4f) << "rising over its first second";
  EXPECT_EQ(plain->position.x, 20.0f) << "at the staff tip for 1.4 s";
  // The calls add up: 0.5 + 4.5 is 5 s, well past the wait at the staff tip, and the later ones
  // reach 15 and 22.5 s, which is 15 x 1.5 for the magnified light.
  tick(4.5f);
  EXPECT_EQ(RecordArray_Get<DynamicLight>(lights, 0)->intensity, 1.0f);
  // She stands at the origin, so the light's own x and y give its distance from her.
  const f32 r = std::hypot(plain->position.x, plain->position.y);
  EXPECT_NEAR(r, 50.0f, 10.0f) << "circling her at radius 50";
  tick(10.0f);  // 15 s: the plain light ends, the magnified one runs to 22.5 s
  EXPECT_EQ(plain->state, ActorState_Remove);
  EXPECT_NE(magnified->state, ActorState_Remove);
  // An ending light must take its entry out of the shared light array and leave the other one's
  // alone.
  EXPECT_EQ(lights->count, 1);
  tick(7.5f);
  EXPECT_EQ(magnified->state, ActorState_Remove);
  EXPECT_EQ(lights->count, 0);
}

TEST_F(Spells, RingOfRimeHitsEachActorOnceAsItPasses) {
  // Different distances and directions show that the ring reaches all around and meets the actors
  // at different times.
  ActorRecord* nearer = Target("NEAR", {100, 0, 0});
  ActorRecord* farther = Target("FAR", {0, 300, 0});
  SpellFn_Run(SpellFnId::RingOfRimeCast);
  SpellRecord* s = SpellCast_Record(kRime);
  ASSERT_EQ(s->active, 1u);
  EffectInstance* ring = Only("S_RINGRM");
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(EffectTest_Particles(ring) > 0, true);
  const f32 timer = s->timer;
  SpellFn_Run(SpellFnId::RingOfRimeCast);  // while it runs: nothing
  EXPECT_EQ(s->timer, timer);
  // The ring is updated over many frames, so one hit each means that actors already passed are not
  // hit again.
  Frames(15, 0.1f);
  EXPECT_EQ(s->active, 0u);
  EXPECT_EQ(Hits(nearer).size(), 1u);
  EXPECT_EQ(Hits(farther).size(), 1u);
  EXPECT_EQ(Hits(nearer)[0]->spell, kRime);
}

// ---- Aimed spells ---------------------------------------------------------------------

TEST_F(Spells, PrismaticPulseHitsForItsColourAndFades) {
  ActorRecord* target = Target("FOE", {1000, 0, 100});
  for (bool magnify : {false, true}) {
    SpellCast_Record(kMagnify)->active = magnify;
    // Without this the second round would also find the first round's hit and count two.
    TestActors_Recorder().log.clear();
    SpellFn_Run(SpellFnId::PrismaticPulseCast);
    const std::vector<const HitBlock*> hits = Hits(target);
    ASSERT_EQ(hits.size(), 1u) << magnify;
    // Magnify Magic multiplies the damage by 1.5, so dividing by it must give back a whole number
    // from 3 to 7: a base of 5 arrives as 7.5 and becomes 5 again.
    const f32 base = hits[0]->damage / (magnify ? 1.5f : 1.0f);
    EXPECT_TRUE(base >= 3.0f && base <= 7.0f && base == std::floor(base)) << hits[0]->damage;
    EXPECT_EQ(hits[0]->extra, 4u);
    EXPECT_EQ(hits[0]->spell, kPrism);
  }
  SpellCast_Record(kMagnify)->active = 0;
  EXPECT_EQ(EffectTest_Instances("S_PRSEXP").size(), 2u) << "an impact at each hit";
  // The beam fades: its width grows over 0.2 s, then falls with its colour.
  SpellRecord* s = SpellCast_Record(kPrism);
  // The 48 bytes are 12 words. This points at the live state, so later reads see what Frames
  // changed; the starting colour is copied out before any frame runs.
  const u32* state = static_cast<const u32*>(Space_Span(s->state, 48));
  ASSERT_NE(state, nullptr);
  const u32 beamColour = state[10];
  Frames(1, 0.1f);
  EXPECT_NEAR(WordFloat(state[9]), 2.5f, 1e-4f);
  Frames(2, 0.1f);  // 0.3 s: a third of the fade
  const u32 red = (state[11] >> 16) & 0xFF;
  // The fade runs from 0.2 to 0.5 s, so at 0.3 s two thirds of the colour are left, cut to a whole
  // number: a red of 143 becomes 95.
  EXPECT_EQ(red, u32(f32((beamColour >> 16) & 0xFF) * (1.0f - 1.0f / 3.0f)));
  EXPECT_EQ(s->active, 1u);
  Frames(2, 0.1f);
  EXPECT_EQ(s->active, 0u);
}

TEST_F(Spells, PrismaticPulseIntoOpenSpaceRunsItsWholeRange) {
  SpellFn_Run(SpellFnId::PrismaticPulseCast);
  const u32* state = static_cast<const u32*>(Space_Span(SpellCast_Record(kPrism)->state, 48));
  // The beam length, about 5070, is the only trace of the range when nothing stops it; with
  // nothing hit there is no impact effect either.
  EXPECT_NEAR(WordFloat(state[7]), 5000.0f + 50.0f + 20.0f, 0.1f);
  EXPECT_TRUE(EffectTest_Instances("S_PRSEXP").empty());
  EXPECT_EQ(EffectTest_Instances("S_PRSR").size(), 1u);
}

TEST_F(Spells, LightningDrainsWhileHeldAndRunsAtLeastHalfASecond) {
  ActorRecord* target = Target("FOE", {500, 0, 100});
  // Set after SetUp's Aim, which clears it; the damage checks below need an actor being aimed at.
  c->fireTargetActor = Addr32<ActorRecord>::Of(target);
  SpellTest_Learn(kLightning, 1.0f);
  SpellFn_Run(SpellFnId::LightningCast);
  SpellRecord* s = SpellCast_Record(kLightning);
  ASSERT_EQ(s->active, 1u);
  Frames(4, 0.1f);  // released at once, it still runs its first half second
  EXPECT_EQ(s->active, 1u);
  // Damage is given per second and sent per frame, so 0.1 s of 30 makes 3.
  EXPECT_NEAR(Hits(target).back()->damage, 3.0f, 1e-4f) << "30 a second";
  EXPECT_EQ(Hits(target).back()->spell, kLightning);
  // For this spell runDuration holds a length, not seconds. From the staff tip at x 20 to the near
  // side of the box at x 480 it is 460 units.
  EXPECT_GT(s->runDuration, 400.0f) << "the beam reaches the target";
  const f32 before = SpellTest_PrismetCharge(0);
  InputActions[ACTION_ATTACK_1].state = 1;
  Frames(3, 0.1f);  // held beyond 0.5 s: paid 0.18 a second
  EXPECT_EQ(s->active, 1u);
  // A frame's time near 0.5 s may fall on either side of the limit, so the test does not fix how
  // many of the three were paid; it asks for a whole number and at least one.
  const f32 frames = (before - SpellTest_PrismetCharge(0)) / 0.018f;  // 0.018 a frame of 0.1 s
  EXPECT_GE(frames, 0.999f) << "paid while held";
  EXPECT_NEAR(frames, std::round(frames), 1e-3f);
  EXPECT_EQ(c->busyTime, 1.0f);
  InputActions[ACTION_ATTACK_1].state = 0;
  Frames(1, 0.1f);
  // With the first half second over, letting go ends the run in the next pass and frees her at
  // once.
  EXPECT_EQ(s->active, 0u);
  EXPECT_EQ(c->busyTime, 0.0f);
}

TEST_F(Spells, CursesLeaveTheirLookOnlyOnATargetThatTakesThem) {
  ActorRecord* target = Target("FOE", {400, 0, 0});  // within the shortest range (500)
  Aim({20, 0, 50}, {1, 0, 0});
  // The target's reply decides everything here: answer is what it returns to the damage message,
  // and height is what it writes into the hit block, with -1 leaving the height to its box. The
  // effect sits a quarter of that height up per spell level, so level 2 of 90 gives 45.
  struct Case {
    i32 spell;
    u32 answer;
    i32 height;  // the target's effect height answer
    bool look;
    f32 z;
  } cases[] = {
      {kAffliction, 0, -1, false, 0.0f},
      {kAffliction, HitAnswer_Reflected, -1, true, 75.0f},  // level 3: 0.75 of its box
      {kMadness, HitAnswer_Reflected, -1, true, 100.0f},    // level 4: its full height
      {kImpede, HitAnswer_Reflected, 90, true, 45.0f},      // level 2 of 90
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.spell);
    // Clears the previous case's effects so that Only sees just this one, which also means the
    // look has to be loaded again.
    EffectTest_Reset();
    const char* look = SpellCast_Text(SpellCast_Record(k.spell)->effectNames[2]);
    ASSERT_TRUE(EffectTest_Load(look));
    TestActors_Recorder().answer = [&](ActorRecord*, u32 m, u32) -> u32 {
      if (m != ActorMsg_Damage) return 0;
      // The reply goes back through the shared hit block, so it is written while the damage
      // message is being answered, before the caster reads it.
      HitBlock_Get()->effectHeight = k.height;
      return k.answer;
    };
    // CastAtTarget serves several spells and learns from this global which one is being cast.
    gCastingSpell = SpellTest_Learn(k.spell, 1.0f);
    SpellFn_Run(SpellFnId::CastAtTarget);
    ASSERT_FALSE(Hits(target).empty());
    EXPECT_EQ(Hits(target).back()->spell, k.spell);
    EffectInstance* e = Only(look);
    ASSERT_EQ(e != nullptr, k.look);
    if (!e) continue;
    EXPECT_EQ(e->actorPosition.a, Space_AddrOf(&target->position));
    EXPECT_NEAR(e->position.z, k.z, 1e-3f);
    EXPECT_EQ(e->duration, u32(SpellCast_Record(k.spell)->duration * 1000.0f));
  }
  // The answer function refers to this test's local cases and must not be called after they are
  // gone.
  TestActors_Recorder().answer = nullptr;
}

TEST_F(Spells, PsychicBlastWithoutTargetsOnlySoundsAndDrawsItsTrailUp) {
  Target("FAR", {2500, 0, 0});  // beyond 2000 units
  SpellFn_Run(SpellFnId::PsychicBlastCast);
  EXPECT_TRUE(TestActors_Sent(ActorMsg_Damage).empty());
  // Psychic Blast draws with the trail named in Strength Sap's record, not one from its own.
  const char* trail = SpellCast_Text(SpellCast_Record(kStrengthSap)->effectNames[3]);
  EffectInstance* up = Only(trail);
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->position.x, 20.0f) << "from the staff tip";
  EXPECT_EQ(up->position.z, 150.0f);
  EXPECT_GT(EffectTest_Particles(up), 0);
  (void)kPsychicBlast;
}

TEST_F(Spells, BeamsAreDrawnFromTheFrameQueueWhenTheEffectsGroupIsThere) {
  RecBackend_Install();
  gCamera = {};
  gCamera.position = {-500.0f, 0.0f, 150.0f};
  Camera_SetupView();  // looking along +x
  // Starts from an empty queue of known size, so the counts below come from this test's two
  // spells.
  PtrArray_Free(&gDrawCallbacks);
  PtrArray_Init(&gDrawCallbacks, 10, 5);  // as level start makes the queue
  Aim({20, 0, 150}, {0.70710677f, 0.70710677f, 0.0f});  // the beams cross the view
  // The update pass queues the beams and DrawCallbacks_Run draws them. The backend is cleared in
  // between, so the count holds only polygons from the queue. Two frames of 0.05 s stay well
  // inside both spells' half second.
  auto frame = [&] {
    Frames(1, 0.05f);
    RecBackend_Clear();
    DrawCallbacks_Run();
    return RecBackend_Get().polys.size();
  };
  SpellFn_Run(SpellFnId::LightningCast);
  SpellFn_Run(SpellFnId::PrismaticPulseCast);
  EXPECT_EQ(frame(), 0u) << "no \"EFFECTS\" group: nothing drawn, the spells run on";
  EXPECT_EQ(SpellCast_Record(kLightning)->active, 1u);
  EXPECT_EQ(gDrawCallbacks.count, 0) << "the queue is emptied by the pass";

  Material m{};
  std::memcpy(m.name, "BEAM", 4);
  m.width = m.height = 1;
  const i32 material = Materials_Add(&m);
  ASSERT_GE(material, 0);
  const i32 g = Fixture_AddGroup("EFFECTS", 0, {"LIGHTNING", "VEIL", "MARKER", "PULSE"});
  std::vector<u32> models;
  // The group's entries need models before a beam can be drawn with them; here each carries just
  // the one material added above.
  for (u32 e = 0; e < 4; ++e) {
    models.push_back(Space_Alloc(sizeof(Model)));
    Space_Ptr<Model>(models.back())->material = u16(material);
    Group_Entry(Group_At(g), e)->model = models.back();
  }
  EXPECT_GT(frame(), 0u);
  // Beams are seen from both sides, so drawing them switches the test off; left off, it would
  // affect everything drawn afterwards.
  EXPECT_EQ(gBackfaceCull, 1) << "the back-face test is on again";
  for (u32 model : models) Space_Free(model);
  R_ClearSlots();
}

}  // namespace
