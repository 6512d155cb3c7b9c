// The heroine's handlers: jump heights, landing and fall damage, the attack
// table, damage, healing and death with their bounds, casts, placement, and
// the companion part's variant.
#include "actors/anichannel.h"
#include "actors/camera.h"
#include "actors/heroanim.h"
#include "actors/mainactor.h"
#include "actors/spellcast.h"
#include "actors/staff.h"
#include "core/frametime.h"
#include "core/input.h"
#include "frontend/frontend.h"
#include "frontend/spellbook.h"
#include "render/camera.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/effect_fixture.h"
#include "tests/support/skin_clips.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/spell_fixture.h"
#include "world/campath.h"
#include "world/level.h"
#include "world/trigger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <limits>

namespace {

// Sends messages to the heroine's handler and reads the outcome from three places: her actor
// record, the shared control block and the numbers of the samples that play. Heroine sets up a
// figure without animations, so effects on state, life and timers show by themselves;
// SkinnedHeroine adds a skinned group to check which animation each reaction plays. Reading the
// sounds also stops them, so a test drains them before it counts anew. Damage messages come in
// three forms, told apart by their second argument: a hit block, a spell index or a plain amount.
constexpr i32 kSamples = 50;

// The control block, spell table, input states and sound bank are global, so SetUp brings them to
// known values and TearDown puts back or clears what tests change. The pointer c stays good when
// the figure is made anew, but her has to be fetched again.
struct Heroine : testing::Test {
  ActorRecord* her = nullptr;
  MainActorControl* c = nullptr;
  std::vector<SpellRecord> savedSpells;

  void SetUp() override {
    TestActors_Reset();
    Fixture_ClearGroups();
    gSuppressSpawnMsg = 0;
    EffectTest_Reset();
    her = TestActors_AddHeroine({100, 200, 0}, {{-30, -30, 0}, {30, 30, 180}});
    Actor_SetHandler(her, HandlerIndex_MainActor);
    c = MainActor_GetControl();
    c->life = 100.0f;
    // In hundreds of units: a jump without a height of its own rises 80 units. Gravity is scaled
    // the same way, so 10 means 1000 units per second squared.
    c->jumpHeight = 0.8f;
    c->stuffActive = 1;
    c->grounded = 1;
    gGravity = 10.0f;
    gHeroineInvulnerable = 0;
    gSaveAllowed = 1;
    G_TimePast = 0.02f;
    for (InputAction& a : InputActions) a.state = 0;
    SoundTest_Start();
    // Silent samples, one for each number in her list. The bank starts at 0, so the number of a
    // playing sample is its number in the list.
    for (i32 i = 0; i < kSamples; ++i) SoundTest_Add2D(std::vector<u8>(2000, 0));
    gSoundBankHeroine = {0, kSamples, 1};
    // Several tests rewrite spell records in place; the copies let TearDown restore the complete
    // table.
    for (i32 i = 0; i < kSpellCount; ++i) savedSpells.push_back(*SpellCast_Record(i));
  }
  void TearDown() override {
    for (i32 i = 0; i < kSpellCount; ++i) *SpellCast_Record(i) = savedSpells[i];
    SoundTest_Stop();
    gSoundBankHeroine = SoundBank{};
    for (InputAction& a : InputActions) a.state = 0;
    gHeroineInvulnerable = 0;
    SpellBook_Free();
    TestActors_Reset();
  }

  u32 Send(u32 message, u32 a = 0, u32 b = 0) { return Actor_Message(her, message, a, b); }

  // The samples of her list that play now; each is stopped again.
  std::vector<i32> Sounds() { return SoundTest_TakePlaying2D(kSamples); }

  // Her figure again with the bones of her feet (30 and 34), so that her
  // footsteps are placed and sound.
  void GiveFeet() {
    // The reset below wipes the control block too, so it is carried across by value. 35 bones are
    // the fewest that include number 34.
    const MainActorControl saved = *c;
    TestActors_Reset();
    her = TestActors_AddHeroine({100, 200, 0}, {{-30, -30, 0}, {30, 30, 180}}, 35);
    Actor_SetHandler(her, HandlerIndex_MainActor);
    *c = saved;
  }
  // How many footstep samples (8..29 of her list) play now; each is stopped.
  size_t StepSounds() {
    size_t n = 0;
    // Drains the whole list, so other sounds that were playing are stopped and dropped from the
    // count.
    for (i32 s : Sounds()) n += s >= 8 && s <= 29;
    return n;
  }

  // Her vertical speed at the end of a free fall of that many units.
  void FallFrom(f32 units) { her->velocity.z = -std::sqrt(2.0f * gGravity * 100.0f * units); }

  // gHitBlock filled as a sender fills it; its space address.
  u32 HitBlockOf(f32 damage, u32 extra, i32 spell, const Vec3* position = nullptr, const Vec3* direction = nullptr) {
    static Vec3* vectors = nullptr;
    // Allocated once and used by each later call, so a hit block filled here holds good only until
    // the next one is built.
    if (!vectors) vectors = Space_Array<Vec3>(Space_Alloc(2 * sizeof(Vec3)), 2);
    HitBlock* h = HitBlock_Get();
    *h = {damage, extra, spell, Addr32<Vec3>(), Addr32<Vec3>()};
    // Without a position or a direction its address stays empty, which is how a sender says that
    // it has none.
    if (position) {
      vectors[0] = *position;
      h->position = Addr32<Vec3>::Of(&vectors[0]);
    }
    if (direction) {
      vectors[1] = *direction;
      h->direction = Addr32<Vec3>::Of(&vectors[1]);
    }
    return Space_AddrOf(h);
  }
  u32 Damage(f32 damage, u32 extra = 1, const Vec3* position = nullptr, const Vec3* direction = nullptr) {
    // The second argument 0xFFFFFFFF marks the first as the address of a hit block; spell -1 means
    // an ordinary blow.
    return Send(ActorMsg_Damage, HitBlockOf(damage, extra, -1, position, direction), 0xFFFFFFFFu);
  }

};

// ---- Jumps and landing --------------------------------------------------------------

TEST_F(Heroine, JumpsRiseByTheirHeightAndARisingJumpIsIgnored) {
  // A height of 0 takes her own jump height. Mode 1 also drops the carried velocity, which mode 0
  // keeps.
  struct Case {
    u32 height, mode;
    f32 rise;
  } cases[] = {{0, 0, 80.0f}, {250, 0, 250.0f}, {100, 1, 100.0f}};
  for (const Case& k : cases) {
    her->state = ActorState_HeroStand;
    her->velocity.z = 0;
    c->carryVelocity = {5, 5, 5};
    Send(ActorMsg_Jump, k.height, k.mode);
    const f32 v = her->velocity.z;
    // Turns the starting speed back into a height, v * v / 2g with g = 1000: a speed of 400 gives
    // 160000 / 2000 = 80 units.
    EXPECT_NEAR(v * v / (2.0f * gGravity * 100.0f), k.rise, 0.01f) << k.height;
    EXPECT_EQ(her->state, ActorState_HeroJump);
    EXPECT_EQ(c->carryVelocity.x, k.mode ? 0.0f : 5.0f);
  }
  EXPECT_NEAR(her->velocity.z, std::sqrt(2.0f * 10.0f * 1.0f) * 100.0f, 0.01f);
  // Still rising: ignored; mode 2 goes ahead in any state.
  GiveFeet();
  her->state = ActorState_HeroJump;
  // An upward speed in the jump state is what makes her count as still rising; the odd value shows
  // that the refused jump leaves it alone.
  her->velocity.z = 123.0f;
  // Throws away what the jumps above played, so that the step counts start at none.
  Sounds();
  Send(ActorMsg_Jump, 0, 0);
  EXPECT_EQ(her->velocity.z, 123.0f);
  EXPECT_EQ(StepSounds(), 0u);
  Send(ActorMsg_Jump, 0, 2);
  EXPECT_NEAR(her->velocity.z, 400.0f, 0.01f);
  EXPECT_EQ(StepSounds(), 2u) << "a step of each foot";
}

TEST_F(Heroine, LandingHurtsFromFourHundredUnitsUpToAHundredDamage) {
  // Damage grows by 1 for each 10 units beyond 400 and stops at 100: 500 units cost 10, 900 cost
  // 50. In the last two rows life falls to exactly 0, and she still lives and gets the hurt
  // landing.
  struct Case {
    f32 units;
    f32 damage;  // -1: a soft landing
  } cases[] = {{100, -1}, {399, -1}, {500, 10}, {900, 50}, {1400, 100}, {3000, 100}};
  for (const Case& k : cases) {
    // The hurt landing leaves locks, push and timer behind, so each case clears them first.
    her->state = ActorState_HeroAir;
    her->flags = 0;
    her->rotation = {16384, 0, 0};  // facing +y
    c->life = 100.0f;
    c->busyTime = 0;
    c->controlLock = c->torsoLock = c->hitRecovery = 0;
    c->pushVelocity = {};
    FallFrom(k.units);
    Send(ActorMsg_Landed);
    EXPECT_EQ(her->state, ActorState_HeroStand) << k.units;
    if (k.damage < 0) {
      EXPECT_EQ(c->life, 100.0f) << k.units;
      EXPECT_EQ(c->controlLock, 0u) << k.units;
      EXPECT_TRUE(Sounds().empty()) << k.units;
      continue;
    }
    EXPECT_NEAR(c->life, 100.0f - k.damage, 0.05f) << k.units;
    EXPECT_EQ(Sounds(), std::vector<i32>{3}) << k.units;
    // The push goes the way she faces, here +y, at the same speed however high the fall was.
    EXPECT_NEAR(c->pushVelocity.y, 750.0f, 0.5f) << k.units;
    EXPECT_NEAR(c->pushVelocity.x, 0.0f, 0.5f) << k.units;
    // The three are flags of 0 or 1, so a sum of 3 means that each is set.
    EXPECT_EQ(c->controlLock + c->torsoLock + c->hitRecovery, 3u) << k.units;
    EXPECT_NEAR(her->timer, 1.8f, 1e-6f);
    EXPECT_TRUE(her->flags & ActorFlag_TimerArmed);
  }
  // The 1.8 s timer ends the locks and nothing is cast.
  Send(ActorMsg_Timer);
  EXPECT_EQ(c->controlLock + c->torsoLock + c->hitRecovery, 0u);
}

TEST_F(Heroine, AHardLandingKillsOnlyWhenLifeIsBelowTheDamage) {
  // 2000 units would cost 160 and are capped at 100, more than the 60 she has.
  c->life = 60.0f;
  her->state = ActorState_HeroAir;
  FallFrom(2000);
  Send(ActorMsg_Landed);
  EXPECT_EQ(c->dead, 1u);
  EXPECT_EQ(her->state, ActorState_HeroStand) << "every landing ends in state 2, a fatal one too";
  // Death writes a fixed -10 and not the remainder, which would be 60 - 100 = -40.
  EXPECT_EQ(c->life, -10.0f);
  EXPECT_EQ(c->controlLock, 0u);
  EXPECT_EQ(Sounds(), std::vector<i32>{3});
}

// ---- Attacks ---------------------------------------------------------------------------

TEST_F(Heroine, TheAttackTableByStateAndHeldActions) {
  // The first matching row wins. In the air the held keys don't matter; on the ground all three
  // make a lunge, and the two strafes without forward make the weak blow of 6. The strafe axis is
  // 0 when both sides are held, as they cancel out.
  struct Case {
    const char* what;
    u32 state;
    bool right, left, forward;
    i32 strafe;
    f32 damage;
    i32 sound;
    bool locks;
  } cases[] = {
      {"in the air", ActorState_HeroJump, true, true, true, 0, 12.0f, 30, false},
      {"lunge", ActorState_HeroMoving, true, true, true, 0, 14.0f, 31, true},
      {"both strafes", ActorState_HeroStand, true, true, false, 0, 6.0f, 32, false},
      {"strafing right", ActorState_HeroMoving, true, false, false, 1, 10.0f, 30, false},
      {"strafing left", ActorState_HeroMoving, false, true, false, -1, 10.0f, 30, false},
      {"plain", ActorState_HeroStand, false, false, false, 0, 10.0f, 30, false},
  };
  for (const Case& k : cases) {
    her->state = k.state;
    her->flags = 0;
    her->timer = 0;
    c->busyTime = 0;
    // The lunge sets both flags, which must not carry over into the rows after it.
    c->controlLock = c->hitRecovery = 0;
    c->meleeDamage = 0;
    c->strafeAxis = k.strafe;
    InputActions[ACTION_STRAFE_RIGHT].state = k.right;
    InputActions[ACTION_STRAFE_LEFT].state = k.left;
    InputActions[ACTION_MOVE_FORWARD].state = k.forward;
    // 0xFFFF asks for a blow with the staff; the cast test sends 0 in its place to cast the
    // current spell.
    EXPECT_EQ(Send(ActorMsg_Attack, 0xFFFF), 1u) << k.what;
    EXPECT_EQ(c->meleeDamage, k.damage) << k.what;
    EXPECT_EQ(Sounds(), std::vector<i32>{k.sound}) << k.what;
    EXPECT_EQ(c->controlLock, k.locks ? 1u : 0u) << k.what;
    EXPECT_EQ(c->hitRecovery, k.locks ? 1u : 0u) << k.what;
    if (k.locks) {
      EXPECT_NEAR(her->timer, 2.0f, 1e-6f) << k.what;
    }
  }
}

TEST_F(Heroine, AttacksWaitForBusyTimeAndDrawTheStaffFirst) {
  c->busyTime = 0.05f;
  EXPECT_EQ(Send(ActorMsg_Attack, 0xFFFF), 0u);
  EXPECT_TRUE(Sounds().empty());
  // Three ticks of 0.02 s are just enough to use up the 0.05 s of busy time.
  for (i32 i = 0; i < 3; ++i) Send(ActorMsg_Tick);  // 0.06 s
  EXPECT_LE(c->busyTime, 0.0f);

  // Staff put away: the request draws it (and answers as the staff does).
  c->stuffActive = 0;
  // The answer 1 is the staff's and no blow is struck: the one sound is that of drawing, number
  // 41.
  EXPECT_EQ(Send(ActorMsg_Attack, 0xFFFF), 1u);
  EXPECT_EQ(c->stuffActive, 1u);
  EXPECT_EQ(Sounds(), std::vector<i32>{41});
  EXPECT_EQ(Send(ActorMsg_Staff), 1u);
  EXPECT_EQ(c->stuffActive, 0u);
  EXPECT_EQ(Sounds(), std::vector<i32>{42});
  // In the air the staff stays as it is, and so does the attack request.
  c->grounded = 0;
  EXPECT_EQ(Send(ActorMsg_Attack, 0xFFFF), 0u);
  EXPECT_EQ(c->stuffActive, 0u);
}

// ---- Damage and healing -----------------------------------------------------------------

TEST_F(Heroine, DamageBandsAndHealingCap) {
  // The bands begin at exactly 10 and 30, as the pairs 9.99 and 10, and 29.9 and 30 show.
  // Knock-back starts with the middle band.
  struct Case {
    f32 damage;
    i32 sound;
    f32 busy;  // after the reaction
    bool knock;
  } cases[] = {{5, 1, 0.1f, false}, {9.99f, 1, 0.1f, false}, {10, 2, 0.2f, true},
               {29.9f, 2, 0.2f, true}, {30, 3, 0.0f, true}, {60, 3, 0.0f, true}};
  // She stands at y 200, so away from the hit is +y. Its different height must not leak into the
  // push.
  const Vec3 from{100, 100, 50};  // straight behind her on -y, above
  for (const Case& k : cases) {
    c->life = 100.0f;
    c->busyTime = 0;
    c->pushVelocity = {};
    Damage(k.damage, 1, &from);
    EXPECT_NEAR(c->life, 100.0f - k.damage, 1e-4f) << k.damage;
    EXPECT_EQ(Sounds(), std::vector<i32>{k.sound}) << k.damage;
    EXPECT_NEAR(c->busyTime, k.busy, 1e-6f) << k.damage;
    if (k.knock) {
      // Away from the hit, flattened, at sqrt(min(damage, 100)) x 200.
      EXPECT_NEAR(c->pushVelocity.y, std::sqrt(k.damage) * 200.0f, 0.5f) << k.damage;
      EXPECT_EQ(c->pushVelocity.z, 0.0f) << k.damage;
    } else {
      EXPECT_EQ(c->pushVelocity.y, 0.0f) << k.damage;
    }
  }
  // A reaction does not restart while busy.
  c->life = 100.0f;
  // A reaction would set 0.2 for this amount, so an unchanged 0.1 shows that none began, while the
  // life is still taken.
  c->busyTime = 0.1f;
  Damage(20);
  EXPECT_EQ(c->busyTime, 0.1f);
  EXPECT_EQ(c->life, 80.0f);
  // Healing never goes above 100.
  c->life = 95.0f;
  // Negative damage heals. 95 + 20 would pass the limit.
  Damage(-20);
  EXPECT_EQ(c->life, 100.0f);
  // Integer form: a = damage, b = extra.
  c->life = 50.0f;
  // Any second argument other than the two markers makes the first a plain amount and the second
  // its hit value.
  Send(ActorMsg_Damage, 7, 1);
  EXPECT_EQ(c->life, 43.0f);
}

// Bad amounts, addresses and indexes must drop the message as a whole, whereas bad vectors inside
// a good hit block cost only the knock-back: its 20 damage still counts, from 50 to 30.
TEST_F(Heroine, DamageThatCannotBeTrustedChangesNothing) {
  c->life = 50.0f;
  // Not a finite amount.
  Damage(std::numeric_limits<f32>::quiet_NaN());
  Damage(std::numeric_limits<f32>::infinity());
  EXPECT_EQ(c->life, 50.0f);
  // A hit block address outside the space, and a spell index outside the table.
  Send(ActorMsg_Damage, 0xFFFFFFF0u, 0xFFFFFFFFu);
  Send(ActorMsg_Damage, 0, 0xFFFFFFFFu);
  // 27 is the first index past the spell table; with 0xFF as second argument the first is an index
  // and not an amount.
  Send(ActorMsg_Damage, 27, 0xFF);
  Send(ActorMsg_Damage, 0xFFFFFFFFu, 0xFF);
  EXPECT_EQ(c->life, 50.0f);
  // Vector pointers that name nothing give no knock-back.
  HitBlock* h = HitBlock_Get();
  // Called to fill the block; the address it returns isn't needed, as h already points to the same
  // block.
  Space_Ptr<HitBlock>(HitBlockOf(20, 1, -1));
  h->position = Addr32<Vec3>(0xFFFFFFF0u);
  h->direction = Addr32<Vec3>(0xFFFFFFF0u);
  Send(ActorMsg_Damage, Space_AddrOf(h), 0xFFFFFFFFu);
  EXPECT_EQ(c->life, 30.0f);
  EXPECT_EQ(c->pushVelocity.x, 0.0f);
  EXPECT_EQ(c->pushVelocity.y, 0.0f);
  // A zero-length direction gives none either.
  const Vec3 zero{0, 0, 0};
  // Lets a reaction start again. 15 damage lies in a band that knocks her back, so the zero
  // direction is the one reason for no push.
  c->busyTime = 0;
  Damage(15, 1, nullptr, &zero);
  EXPECT_EQ(c->pushVelocity.x, 0.0f);
}

TEST_F(Heroine, SpellHitsShieldAndInvulnerability) {
  // For this spell the damage field is a factor on her speed: 1.0 becomes 0.5 and no life is lost.
  SpellRecord* slow = SpellCast_Record(25);
  slow->active = 0;
  slow->damage = 0.5f;
  slow->timer = 3.0f;
  c->speedFactor = 1.0f;
  Send(ActorMsg_Damage, 25, 0xFF);  // b = 0xFF: a is a spell index
  EXPECT_EQ(slow->active, 1u);
  EXPECT_EQ(c->speedFactor, 0.5f);
  EXPECT_EQ(c->life, 100.0f);
  slow->timer = 2.0f;
  // The spell is still active here. A second hit restarts its time but must not slow her again,
  // which would turn 0.7 into 0.35.
  c->speedFactor = 0.7f;
  // The block also carries 5 damage. That it isn't taken shows further down, where the shielded
  // hit brings life from 100 to exactly 90.
  Send(ActorMsg_Damage, HitBlockOf(5, 0, 25), 0xFFFFFFFFu);
  EXPECT_EQ(slow->timer, 0.0f) << "restarts";
  EXPECT_EQ(c->speedFactor, 0.7f);
  SpellRecord* fire = SpellCast_Record(26);
  fire->timer = 3.0f;
  Send(ActorMsg_Damage, 26, 0xFF);
  EXPECT_EQ(fire->timer, 0.0f) << "the light over her starts again";

  SpellRecord* shield = SpellCast_Record(19);
  shield->active = 1;
  const f32 half = 0.5f;
  // The word holds the bits of a float, the share of damage let through, so they are copied and
  // not converted.
  std::memcpy(&shield->spellWord, &half, 4);
  Damage(20, 3);
  EXPECT_EQ(c->life, 90.0f);
  // Hit value 3 was halved to 10, but 7 goes past the shield and costs the full 20.
  Damage(20, 7);  // outside the shielded hit values
  EXPECT_EQ(c->life, 70.0f);
  shield->active = 0;

  gHeroineInvulnerable = 1;
  Damage(50);
  EXPECT_EQ(c->life, 70.0f);
  Damage(-10);
  EXPECT_EQ(c->life, 80.0f) << "healing still works";
  Send(ActorMsg_Hit, 0, 0);
  EXPECT_EQ(c->dead, 0u);
  // Starts from rest, so the upward 100 below comes from the message alone.
  her->velocity.z = 0;
  Send(ActorMsg_Hit, 5, 0);
  EXPECT_EQ(her->velocity.z, 100.0f) << "falling out lifts her instead";
}

// ---- Death --------------------------------------------------------------------------------

TEST_F(Heroine, DeathStopsHerTheTriggersAndSavingOnce) {
  RecordArray_Free(&gTriggers);
  // Replaces the triggers with a table of the test's own; its one record is pending, so that death
  // has something to call off.
  ASSERT_TRUE(RecordArray_Init(&gTriggers, sizeof(TriggerRecord), 2, 2));
  TriggerRecord t{};
  t.pending = 1;
  RecordArray_Append(&gTriggers, &t);
  her->velocity = {1, 2, 3};
  c->castPending = c->hitWindow = 1;
  Damage(150);
  EXPECT_EQ(c->dead, 1u);
  EXPECT_EQ(her->state, ActorState_Dying);
  // Again the fixed -10, although 100 - 150 would be -50.
  EXPECT_EQ(c->life, -10.0f);
  EXPECT_EQ(her->velocity.z, 0.0f);
  EXPECT_EQ(c->castPending + c->hitWindow, 0u);
  EXPECT_EQ(gSaveAllowed, 0);
  EXPECT_EQ(RecordArray_Get<TriggerRecord>(&gTriggers, 0)->pending, 0);
  EXPECT_EQ(Sounds(), std::vector<i32>{7});
  // A dead heroine takes no more damage, healing or deaths.
  Damage(10);
  Damage(-50);
  Send(ActorMsg_Hit, 4, 0);
  EXPECT_EQ(c->life, -10.0f);
  EXPECT_TRUE(Sounds().empty());
  RecordArray_Free(&gTriggers);
}

TEST_F(Heroine, DrowningSwingsTheCameraDownAndKeepsItInPlace) {
  struct Case {
    // The pitch is kept between -0x3f49 and -0x238e. 0xF000 is a small downward angle written as a
    // positive 16-bit number, -0x1000, and so moves to the near limit like 0 does.
    i32 pitch, held;
  } cases[] = {{0, -0x238e}, {-0x3000, -0x3000}, {-0x4000, -0x3f49}, {0xF000, -0x238e}};
  for (const Case& k : cases) {
    // Each round kills her, and a dead heroine ignores further hits, so she is revived by hand.
    c->dead = 0;
    her->state = ActorState_HeroMoving;
    gCameraGoal.mode = 1;
    gCameraOrbitPitch = k.pitch;
    // Clears the splash of the round before, which would spoil the count of one.
    EffectTest_Reset();
    ASSERT_TRUE(EffectTest_Load("SPLASH"));
    Send(ActorMsg_Hit, 4, 0);
    EXPECT_EQ(gCameraOrbitPitch, k.held) << k.pitch;
    EXPECT_EQ(gCameraGoal.mode, 2);
    EXPECT_EQ(gCameraGoal.smoothing, 0.04f);
    EXPECT_EQ(Sounds(), std::vector<i32>{4});
    ASSERT_EQ(EffectTest_Instances("SPLASH").size(), 1u);
    EXPECT_EQ(EffectTest_Instances("SPLASH")[0]->position.x, her->position.x);
    // The splash is tied to no actor, so it stays where she went in.
    EXPECT_FALSE(EffectTest_Instances("SPLASH")[0]->actorPosition);
  }
  c->dead = 0;
  her->state = ActorState_HeroMoving;
  Send(ActorMsg_Hit, 5, 0);
  EXPECT_EQ(Sounds(), std::vector<i32>{6});
}

// ---- Casts, events, placement ---------------------------------------------------------------

TEST_F(Heroine, ACastWaitsForChargeThenDrainsAndCastsAtTheTimer) {
  SpellRecord* s = SpellCast_Record(4);
  s->chargeCost = 0.5f;
  s->castDelay = 0.3f;
  s->busyTime = 0.7f;
  s->castAnim = 20;
  // 0.4 is short of the cost of 0.5. The second try has exactly 0.5, which is enough.
  gInterfaceState.currentSpell = SpellTest_Learn(4, 0.4f);
  Send(ActorMsg_Attack, 0);
  EXPECT_EQ(c->castPending, 0u) << "not enough charge";
  gInterfaceState.currentSpell = 9;  // no such known spell
  Send(ActorMsg_Attack, 0);
  EXPECT_EQ(c->castPending, 0u);

  gInterfaceState.currentSpell = SpellTest_Learn(4, 0.5f);
  EXPECT_EQ(Send(ActorMsg_Attack, 0), 0u);
  EXPECT_EQ(c->castPending, 1u);
  EXPECT_EQ(gCastingSpell, gInterfaceState.currentSpell);
  EXPECT_NEAR(her->timer, 0.3f, 1e-6f);
  // The two times are separate: the spell goes off after 0.3 s, while she stays busy for 0.7 s.
  EXPECT_NEAR(c->busyTime, 0.7f, 1e-6f);
  // Clears the busy time, so that the next request can be refused only because a cast is pending.
  c->busyTime = 0;
  Send(ActorMsg_Attack, 0);  // pending: ignored
  EXPECT_EQ(SpellTest_PrismetCharge(gInterfaceState.currentSpell), 0.5f) << "not drained yet";

  Send(ActorMsg_Timer);
  EXPECT_EQ(c->castPending, 0u);
  EXPECT_EQ(SpellTest_PrismetCharge(gInterfaceState.currentSpell), 0.0f) << "drained by its cost, 0.5";
  // The timer message that casts arms the timer once more; the message after it ends the control
  // lock.
  EXPECT_NEAR(her->timer, 0.2f, 1e-6f);
  // Filled up so that a second drain would show as 0.5.
  SpellTest_SetCharge(gInterfaceState.currentSpell, 1.0f);  // regrown
  c->controlLock = 1;
  Send(ActorMsg_Timer);
  EXPECT_EQ(c->controlLock, 0u);
  EXPECT_EQ(SpellTest_PrismetCharge(gInterfaceState.currentSpell), 1.0f) << "no second drain";

  // The end of the cast animation ends a pending cast as well.
  Send(ActorMsg_Attack, 0);
  her->state = ActorState_HeroMoving;
  Send(ActorMsg_AnimEnd);
  EXPECT_EQ(c->castPending, 0u);
  EXPECT_EQ(her->state, ActorState_HeroStand);
}

TEST_F(Heroine, AnimationEventsOpenTheHitWindowAndStepFeet) {
  u32 event = Space_Alloc(16);
  auto Event = [&](u32 kind, u32 value) {
    // The handler gets the event by address: the second word is its kind and the fourth its value.
    // The others stay 0.
    u32 words[4] = {0, kind, 0, value};
    std::memcpy(Space_Span(event, 16), words, 16);
    Send(ActorMsg_AnimEvent, event, 0);
  };
  // Without the foot bones the step events would sound nothing, and the counts below would fail.
  GiveFeet();
  Event(4, 0);
  EXPECT_EQ(c->hitWindow, 1u);
  // Set by hand to show that closing the window also forgets the last actor hit.
  gStaffLastHit = her;
  Event(8, 0);
  EXPECT_EQ(c->hitWindow, 0u);
  EXPECT_EQ(gStaffLastHit, nullptr);
  Sounds();
  // Values 100 and 101 give one step each; 102 belongs to no foot and stays silent.
  Event(0x400, 100);
  Event(0x400, 101);
  EXPECT_EQ(StepSounds(), 2u);
  Event(0x400, 102);
  EXPECT_EQ(StepSounds(), 0u);
  Send(ActorMsg_AnimEvent, 0xFFFFFFF0u, 0);  // names nothing
  Space_Free(event);
}

TEST_F(Heroine, SpawnPlacesHerAtTheStartAndRevives) {
  c->startPos = {10, 20, 30};
  c->startRot = {0x2000, 0, 0};
  c->life = 5.0f;
  her->velocity = {1, 1, 1};
  // The start position and rotation are read from the control block, so they have to be set before
  // the message.
  Send(ActorMsg_Spawn);
  EXPECT_EQ(her->position.y, 20.0f);
  EXPECT_EQ(her->rotation.yaw, 0x2000);
  EXPECT_EQ(her->state, ActorState_Idle);
  EXPECT_EQ(her->velocity.x, 0.0f);
  EXPECT_EQ(her->colour, 0xFFFFFFFFu);
  EXPECT_EQ(c->life, 100.0f);
  // The camera's yaw runs opposite to hers, so it gets the negated start angle.
  EXPECT_EQ(gCameraOrbitYaw, -0x2000);
  EXPECT_EQ(gCameraGoal.mode, 1);
  EXPECT_EQ(gCameraSector, -1);

  // Placement from a position and a rotation in the space.
  Vec3* p = Space_Array<Vec3>(Space_Alloc(24), 2);
  p[0] = {7, 8, 9};
  c->pushVelocity = {3, 3, 3};
  Send(ActorMsg_Place, Space_AddrOf(&p[0]), 0xFFFFFFF0u);
  EXPECT_EQ(her->position.x, 7.0f);
  EXPECT_EQ(her->rotation.yaw, 0x2000) << "a rotation address naming nothing leaves it";
  EXPECT_EQ(c->pushVelocity.x, 0.0f);
  Space_Free(Space_AddrOf(p));
}

// ---- The companion part ---------------------------------------------------------------------

TEST_F(Heroine, TheCompanionPartOnlySoundsAttacksAndNeverHurtsOnLanding) {
  // The same record now answers as the companion, and both handlers work on the same control
  // block. That is why the checks still read life, damage and death from c.
  Actor_SetHandler(her, HandlerIndex_MainActorPair);
  her->state = ActorState_HeroStand;
  EXPECT_EQ(Send(ActorMsg_Attack, 0xFFFF), 0u);
  EXPECT_EQ(c->meleeDamage, 0.0f);
  EXPECT_EQ(Sounds(), std::vector<i32>{2});
  her->state = ActorState_HeroAir;
  // For the heroine this fall costs the full 100 damage.
  FallFrom(3000);
  Send(ActorMsg_Landed);
  EXPECT_EQ(c->life, 100.0f);
  EXPECT_EQ(her->state, ActorState_HeroStand);
  Send(ActorMsg_Jump);
  EXPECT_EQ(Sounds(), std::vector<i32>{1});
  EXPECT_EQ(her->state, ActorState_HeroJump) << "the jump itself is the heroine's";
  Send(ActorMsg_Hit, 5, 0);
  // Falling out through the companion marks the shared death, but with sample 4 where the
  // heroine's own handler plays 6.
  EXPECT_EQ(c->dead, 1u);
  EXPECT_EQ(Sounds(), std::vector<i32>{4});
}

}  // namespace

// ---- With a skinned heroine: the animations played ------------------------------------------

namespace {

// The names list fixes the entry numbers: entries are added in its order, so a name's index here
// is its entry in the group. Set 1 is the one with the staff drawn and set 0 the one without.
struct SkinnedHeroine : Heroine {
  AnimState* state = nullptr;
  std::vector<std::string> names = {"1_Stand",   "1_JUMP_0",  "1_JUMP_3",    "1_Attack_0", "1_Attack_3",
                                    "1_Attack_4", "1_GotHit_0", "1_GotHit_1", "1_GotHit_2", "1_Death_0",
                                    "1_Drown_0", "1_FALL_0",  "1_FALLHIT_0", "1_FDEATH_0", "0_Run_F",
                                    "1_Run_F",   "1_STUFF",   "0_Stuff"};
  void SetUp() override {
    Heroine::SetUp();
    SkinTest_ResetPools();
    const i32 clip = SkinTest_Clip("C", {SkinTest_PositionTrack(0, 0, {{0, 0, 0, 0}, {30, 0, 0, 0}})});
    std::vector<SkinTestEntry> entries;
    // 30 frames at 10 per second make the 3 seconds given as the length.
    for (const std::string& n : names) entries.push_back({n, clip, 3.0f, 10.0f, true, 30});
    const i32 group = SkinTest_Group("HEROINE", 2, entries);
    // Drops the figure made by the base SetUp in favour of one with two bones for the clip. The
    // control values are written again at the end, as the reset clears them.
    TestActors_Reset();
    her = TestActors_AddHeroine({100, 200, 0}, {{-30, -30, 0}, {30, 30, 180}}, 2);
    Actor_SetHandler(her, HandlerIndex_MainActor);
    state = SkinTest_BindActor(her, group);
    ASSERT_TRUE(state);
    MainActor_BindAnims("HEROINE");
    c->life = 100.0f;
    c->stuffActive = 1;
    c->grounded = 1;
  }
  void TearDown() override {
    // The channels have to go while the figure they belong to still exists, so this comes before
    // the base TearDown.
    AniCh_Clear(state);
    SkinTest_ResetPools();
    Heroine::TearDown();
  }
  i32 Entry(const char* name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i32(i);
    return -1;
  }
  AniChannel* Playing(const char* name) {
    for (i32 i = 0; i < AniCh_ChannelCount(state); ++i)
      if (AniChannel* ch = AniCh_Channel(state, i); ch->entry == Entry(name)) return ch;
    return nullptr;
  }
  void Clear() {
    AniCh_StopLayer(state, 0);
    AniCh_StopLayer(state, 1);
  }
};

}  // namespace

TEST_F(SkinnedHeroine, EachReactionPlaysItsAnimation) {
  // Each case sets up what its reaction needs and sends one message. Falls of 600 units cost 20
  // and hurt; 1000 units cost 60, which kills her with the 10 life that the case leaves.
  struct Case {
    const char* what;
    std::function<void(SkinnedHeroine*)> act;
    const char* anim;
  } cases[] = {
      {"jump", [](SkinnedHeroine* t) { t->Send(ActorMsg_Jump); }, "1_JUMP_0"},
      {"soft landing", [](SkinnedHeroine* t) { t->FallFrom(100); t->Send(ActorMsg_Landed); }, "1_JUMP_3"},
      {"hard landing", [](SkinnedHeroine* t) { t->FallFrom(600); t->Send(ActorMsg_Landed); }, "1_FALLHIT_0"},
      {"lunge", [](SkinnedHeroine* t) {
         for (i32 a : {ACTION_STRAFE_LEFT, ACTION_STRAFE_RIGHT, ACTION_MOVE_FORWARD}) InputActions[a].state = 1;
         t->Send(ActorMsg_Attack, 0xFFFF);
       }, "1_Attack_3"},
      {"light hurt", [](SkinnedHeroine* t) { t->Damage(5); }, "1_GotHit_0"},
      {"medium hurt", [](SkinnedHeroine* t) { t->Damage(10); }, "1_GotHit_1"},
      {"heavy hurt", [](SkinnedHeroine* t) { t->Damage(30); }, "1_GotHit_2"},
      {"death", [](SkinnedHeroine* t) { t->Damage(500); }, "1_Death_0"},
      {"fall death", [](SkinnedHeroine* t) { t->c->life = 10; t->FallFrom(1000); t->Send(ActorMsg_Landed); },
       "1_FDEATH_0"},
      {"drowning", [](SkinnedHeroine* t) { t->Send(ActorMsg_Hit, 4, 0); }, "1_Drown_0"},
      {"falling out", [](SkinnedHeroine* t) { t->Send(ActorMsg_Hit, 5, 0); }, "1_FALL_0"},
      {"anim end", [](SkinnedHeroine* t) { t->Send(ActorMsg_AnimEnd); }, "1_Stand"},
  };
  for (const Case& k : cases) {
    // Empties both layers, so an animation left from the case before can't be taken for this
    // one's.
    Clear();
    for (InputAction& a : InputActions) a.state = 0;
    c->dead = 0;
    c->life = 100.0f;
    c->busyTime = 0;
    her->state = ActorState_HeroStand;
    k.act(this);
    EXPECT_TRUE(Playing(k.anim)) << k.what;
  }
  EXPECT_EQ(gAniPlayParams.ms, 200) << "falling out makes the others end after 200 ms";
}

TEST_F(SkinnedHeroine, TheHeavyLandingFreezesTheOthersAndLetsThemExpire) {
  Clear();
  FallFrom(600);
  Send(ActorMsg_Landed);
  const AniChannel* landing = Playing("1_FALLHIT_0");
  ASSERT_TRUE(landing);
  EXPECT_EQ(landing->flags & 0x21000001u, 0x21000001u);
}

TEST_F(SkinnedHeroine, DrawingTheStaffMidRunKeepsTheRunsPhase) {
  c->stuffActive = 0;
  MainActor_PlayAnim(5, 1);  // run, staff put away
  AniChannel* run = Playing("0_Run_F");
  ASSERT_TRUE(run);
  // Odd values, unlike those of a freshly started animation, so finding them on the new channel
  // proves that they were handed over.
  run->time = 1.37f;
  run->weight = 0.6f;
  c->busyTime = 0;
  EXPECT_EQ(Send(ActorMsg_Staff), 1u);
  EXPECT_EQ(c->stuffActive, 1u);
  // The old channel is replaced and not blended out, so the two runs never play side by side.
  EXPECT_FALSE(Playing("0_Run_F"));
  const AniChannel* now = Playing("1_Run_F");
  ASSERT_TRUE(now);
  EXPECT_FLOAT_EQ(now->time, 1.37f);
  EXPECT_FLOAT_EQ(now->weight, 0.6f);
  const AniChannel* stuff = Playing("0_Stuff");  // set 1's number 19
  ASSERT_TRUE(stuff);
  EXPECT_EQ(stuff->flags, 0u);
  EXPECT_EQ(stuff->weight, 1.0f);
}

TEST_F(Heroine, TheCompanionPartStartsFromTheNearestCamerasPreviousNode) {
  Actor_SetHandler(her, HandlerIndex_MainActorPair);
  // Keeps the level's array header by value and works on an empty one, so the real cameras are
  // neither changed nor freed.
  const RecordArray saved = gLevelCameras;
  gLevelCameras = RecordArray{};
  Send(ActorMsg_Spawn);  // no level camera: nothing changes
  EXPECT_EQ(gCurLevelCamera, 0);
  ASSERT_TRUE(RecordArray_Init(&gLevelCameras, sizeof(LevelCamera), 4, 4));
  // Nodes 1 and 2 are both 40 units from the first start position, and the lower index wins the
  // tie.
  const Vec3 at[] = {{5000, 0, 0}, {40, 0, 0}, {0, 40, 0}, {-3000, 0, 0}};
  for (i32 i = 0; i < 4; ++i) {
    LevelCamera cam{};
    cam.position = at[i];
    // The nodes form a ring, so the first one's previous is the last.
    cam.previous = i == 0 ? 3 : i - 1;
    cam.next = cam.next2 = (i + 1) % 4;
    RecordArray_Append(&gLevelCameras, &cam);
  }
  c->startPos = {0, 0, 0};
  Send(ActorMsg_Spawn);
  EXPECT_EQ(gCurLevelCamera, 0) << "node 1 is the first of the two nearest; its previous is node 0";
  EXPECT_EQ(c->startCamera, 0);
  // Node 3 is now nearest, 100 units away, which makes node 2 the start camera.
  c->startPos = {-2900, 0, 0};
  Send(ActorMsg_Spawn);
  EXPECT_EQ(gCurLevelCamera, 2);
  EXPECT_EQ(c->startCamera, 2);
  EXPECT_EQ(c->life, 100.0f);
  RecordArray_Free(&gLevelCameras);
  gLevelCameras = saved;
}
