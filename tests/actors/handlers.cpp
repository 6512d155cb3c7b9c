// Actor handlers: binding by type code and by script hash, the script
// trampoline, the built-in handlers, projectiles and area damage.
#include "actors/actor.h"
#include "actors/mainactor.h"
#include "actors/spellcast.h"
#include "core/frametime.h"
#include "frontend/frontend.h"
#include "frontend/inventory.h"
#include "render/camera.h"
#include "script/vm_api.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/possessions_data.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/effect_fixture.h"
#include "tests/support/sector_fixture.h"
#include "tests/support/vm_harness.h"
#include "world/dynlight.h"
#include "world/sector.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Sends messages straight to actors and checks what comes back: record fields, effects, lights and
// logged damage. The fixtures build on one another: Handlers empties the actor list and the
// groups, AreaDamage puts a recorder in the script slot of the handler table, and Projectile adds
// a prepared spell, its effects and a ball group. A derived SetUp runs its base first and a
// derived TearDown runs it last, so the script slot is saved before a test replaces it and put
// back at the end. A bound record stores its handler as the table index plus one, hence the "+ 1"
// in the comparisons.
struct Handlers : testing::Test {
  ActorHandler savedScript = nullptr;
  void SetUp() override {
    savedScript = gActorHandlerTable[HandlerIndex_Script];
    TestActors_Reset();
    Fixture_ClearGroups();
    gSuppressSpawnMsg = 0;
    EffectTest_Reset();
    if (!gFrameLights) LightSet_Init(&gFrameLights, 0);  // as level start makes it
  }
  void TearDown() override {
    // Goes from the last index down, so that closing the gap after a removal cannot shift a record
    // that is still to be visited.
    for (i32 i = gActorList.count - 1; i >= 0; --i) Actor_Destroy(i);
    // Comes after the loop, so actors bound to the script slot are destroyed while the entry the
    // test gave them is still in place.
    gActorHandlerTable[HandlerIndex_Script] = savedScript;
    if (gSectorLevel) SectorFixture_Free();
    gSectorLevel = 0;
  }
  // An actor of the group with the built-in handler; index in the list.
  ActorRecord* Spawn(const char* name, i32 group, HandlerIndex handler, Vec3 at = {}, u32 arg = 0) {
    const i32 i = Actor_Spawn(at.x, at.y, at.z, 0, 0, 0, name, group, handler, arg);
    return Actor_RecordAt(i);
  }
};

// ---- Binding ----------------------------------------------------------------------

TEST_F(Handlers, TypeCodesChooseTheBuiltInHandlers) {
  // Codes must match exactly and not by range: 256 is solid, but its neighbour 257 falls to the
  // default handler, as do 0 and the largest value.
  struct Case {
    u32 type;
    HandlerIndex handler;
  } cases[] = {{208, HandlerIndex_HurtOnTouch}, {224, HandlerIndex_NoCollide}, {240, HandlerIndex_Hazard},
               {256, HandlerIndex_Solid},       {4097, HandlerIndex_ShinePickup}, {4098, HandlerIndex_LifePickup},
               {0, HandlerIndex_Default},       {257, HandlerIndex_Default},     {0xFFFFFFFF, HandlerIndex_Default}};
  for (const Case& c : cases) {
    ActorRecord r{};
    r.type = c.type;
    Actor_BindHandler(&r);
    EXPECT_EQ(r.handler, u32(c.handler) + 1) << c.type;
    EXPECT_EQ(r.handlerBound, 1u);
  }
  // An unknown type blocks the heroine.
  ActorRecord r{};
  r.type = 999;
  Actor_BindHandler(&r);
  // The record is a local that never entered the actor list; a bound handler is enough for a
  // message to be answered. Answer 1 to a contact means that the actor blocks.
  EXPECT_EQ(Actor_Message(&r, ActorMsg_Contact, ContactSide_Side, 0), 1u);
}

// The handler field has two meanings: before binding it may hold the hash of a script function,
// afterwards an index plus one. The second bind here finds Solid's number in the field and has to
// go by the new type, not look that number up as a hash.
TEST_F(Handlers, RebindingAfterATypeChangeTakesTheNewBuiltInHandler) {
  ActorRecord r{};
  r.type = ActorType_Solid;
  Actor_BindHandler(&r);
  r.type = ActorType_Hazard;  // the trigger that changes actor types
  // Captures from here on, so the empty text checked below covers the second bind alone.
  VmCapturedConsole console;
  Actor_BindHandler(&r);
  EXPECT_EQ(r.handler, u32(HandlerIndex_Hazard) + 1);
  EXPECT_EQ(console.Text(), "");  // never read as a hash
}

// The function leaves a trace of its call in global words. Word 600 gets what its first argument
// points to, 604 to 616 get the four arguments as passed, and 620 and 624 get the words at gp+700
// and gp+704, where the test places the two script actor variables. The 0x55 written to lp+12
// comes back as the answer to the message.
const char* kActorScript =
    ".export crateFn 5\n"
    "crateFn: mov [gp+600], [[lp+16]]\n mov [gp+604], [lp+20]\n mov [gp+608], [lp+24]\n"
    " mov [gp+612], [lp+28]\n mov [gp+616], [lp+32]\n mov [gp+620], [gp+700]\n mov [gp+624], [gp+704]\n"
    " mov [lp+12], 0x55\n ret\n";

TEST_F(Handlers, AHashBindsTheScriptFunctionAndTheTrampolineCallsIt) {
  // Puts the real trampoline in the slot by hand, so the test doesn't depend on what the table
  // held before.
  gActorHandlerTable[HandlerIndex_Script] = ActorHandler_Script;
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 1", kActorScript)), 0);
  // Both are addresses in the machine's global memory, so they can be set only after Start has
  // given GP its value.
  gScriptActorVar = h.vm().GP + 700;
  gScriptActorData = h.vm().GP + 704;
  const i32 g = Fixture_AddGroup("CRATE", 0, {});
  // The group is named in lower case although it was added as "CRATE"; the group check below shows
  // that letter case doesn't matter.
  FixtureActor a{"scripted", "crate"};
  // An unbound record carries the hash of the function's name here. Creating the actor turns it
  // into the script slot's number and puts the function's address in scriptFunction.
  a.handler = VM_HashName("crateFn");
  std::vector<u8> bytes = Fixture_ActorRecord(a);
  ActorRecord record;
  std::memcpy(&record, bytes.data(), 216);
  // The copied bytes include an array header that belongs to no live array, so it is emptied
  // before the actor is created from the record.
  record.keys = RecordArray{};
  Actor_CreateFromRecord(&record, 0);
  ActorRecord* r = Actor_RecordAt(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->group, g);
  EXPECT_EQ(r->handler, u32(HandlerIndex_Script) + 1);
  EXPECT_EQ(r->scriptFunction, Space_AddrOf(VM_FindFunction("crateFn")));

  // 3 and 4 are the message's two arguments; they must reach the script as its third and fourth,
  // in words 612 and 616.
  EXPECT_EQ(Actor_Message(r, ActorMsg_Hit, 3, 4), 0x55u);
  const u32 object = r->owner.a;
  EXPECT_EQ(h.Word(600), object);  // the message record's first word
  EXPECT_EQ(h.Word(604), object);
  EXPECT_EQ(h.Word(608), u32(ActorMsg_Hit));
  EXPECT_EQ(h.Word(612), 3u);
  EXPECT_EQ(h.Word(616), 4u);
  EXPECT_EQ(h.Word(620), Space_AddrOf(r));
  // The data variable points 64 bytes into the owner's script block, not at its start.
  EXPECT_EQ(h.Word(624), r->owner.get()->script.addr + 64);
  // A forged function word answers -1.
  const u32 fn = r->scriptFunction;
  // The record's own address lies inside the space but isn't a function, so a plain range check on
  // the word would not be enough to refuse it.
  r->scriptFunction = Space_AddrOf(r);
  EXPECT_EQ(Actor_Message(r, ActorMsg_Hit, 0, 0), 0xFFFFFFFFu);
  // A type change binds again: the new type's built-in handler, as for any
  // bound actor, and the script function goes.
  r->scriptFunction = fn;
  r->type = ActorType_Hazard;
  Actor_BindHandler(r);
  EXPECT_EQ(r->handler, u32(HandlerIndex_Hazard) + 1);
  EXPECT_EQ(r->scriptFunction, 0u);
  // The addresses point into the harness's machine, which ends with this scope; left set, they
  // would name memory that is gone when the next test runs.
  gScriptActorVar = gScriptActorData = 0;
}

// Covers three failures with three outcomes: with no machine running the trampoline answers 0, a
// hash that no function has binds the null handler, and a record without an owning object gets -1
// once a machine runs.
TEST_F(Handlers, AMissingHashBindsTheNullHandlerWithAConsoleLine) {
  ActorRecord s{};
  EXPECT_EQ(ActorHandler_Script(&s, ActorMsg_Hit, 0, 0), 0u);  // no machine running: 0
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 1")), 0);
  ActorRecord r{};
  // Six bytes take in the closing zero, which the console line needs in order to print the name.
  std::memcpy(r.name, "GHOST", 6);
  r.handler = 0xABCD1234u;
  VmCapturedConsole console;
  Actor_BindHandler(&r);
  const std::string text = console.Text();
  EXPECT_EQ(r.handler, u32(HandlerIndex_Null) + 1);
  EXPECT_NE(text.find("Script function for actor 'GHOST' hash = 0xABCD1234 not found"), std::string::npos) << text;
  EXPECT_NE(text.find("[FAILED]"), std::string::npos) << text;
  EXPECT_EQ(ActorHandler_Script(&s, ActorMsg_Hit, 0, 0), 0xFFFFFFFFu);  // no owning object
}

// ---- Built-in handlers ------------------------------------------------------------

TEST_F(Handlers, DefaultActorDiesAndFadesOnAHitAndAgainOnASecond) {
  const i32 g = Fixture_AddGroup("MONSTER", 0, {"IDLE", "WALK", "DEATH"});
  ActorRecord* r = Spawn("M", g, HandlerIndex_Default);
  // The second round hits an actor that is already dying. Entry and timer are spoiled first, so
  // the checks pass only if the hit starts the death again: entry 2 is "DEATH" in the group's
  // list, and the timer goes back to 2 seconds.
  for (int hit = 0; hit < 2; ++hit) {
    r->animEntry = 0;
    r->timer = 0.5f;
    EXPECT_EQ(Actor_Message(r, ActorMsg_Hit, 0, 0), 0u);
    EXPECT_EQ(r->animEntry, 2);
    EXPECT_EQ(r->state, u32(ActorState_Dying));
    EXPECT_EQ(r->dying, 1u);
    EXPECT_FLOAT_EQ(r->timer, 2.0f);
    EXPECT_FLOAT_EQ(r->timerLength, 2.0f);
    EXPECT_TRUE(r->flags & ActorFlag_NoCollide);
    EXPECT_TRUE(r->flags & ActorFlag_TimerArmed);
  }
  // Set by hand, because nothing is drawn in the test; otherwise the check that the timer clears
  // the flag would prove nothing.
  r->flags |= ActorFlag_Drawn;
  Actor_Message(r, ActorMsg_Timer, 0, 0);
  EXPECT_EQ(r->state, u32(ActorState_Disabled));
  EXPECT_FALSE(r->flags & ActorFlag_Drawn);
  // A skinned group keeps its animation.
  const i32 s = Fixture_AddGroup("SKIN", 1, {"DEATH"});
  ActorRecord* k = Spawn("K", s, HandlerIndex_Default);
  // 7 is a marker. "DEATH" is entry 0 of this group, so a handler that chose the entry by name
  // would change it.
  k->animEntry = 7;
  Actor_Message(k, ActorMsg_Hit, 0, 0);
  EXPECT_EQ(k->animEntry, 7);
}

TEST_F(Handlers, BlocksHazardsAndTouchToHurtActors) {
  const i32 g = Fixture_AddGroup("THING", 0, {"IDLE", "A", "B", "C"});
  // Hazards and touch-to-hurt actors pass the harm on as a hit message to the heroine, so one has
  // to exist to receive and record it.
  ActorRecord* her = TestActors_AddHeroine({0, 0, 0}, {{-10, -10, 0}, {10, 10, 100}});
  ActorRecord* solid = Spawn("S", g, HandlerIndex_Solid);
  ActorRecord* hazard = Spawn("H", g, HandlerIndex_Hazard);
  ActorRecord* hurt = Spawn("T", g, HandlerIndex_HurtOnTouch);
  ActorRecord* ghost = Spawn("N", g, HandlerIndex_NoCollide);
  EXPECT_EQ(Actor_Message(solid, ActorMsg_Contact, ContactSide_Above, 0), 1u);
  EXPECT_EQ(Actor_Message(solid, ActorMsg_Hit, 0, 0), 0u);
  EXPECT_TRUE(ghost->flags & ActorFlag_NoCollide);  // set by its spawn message
  // Starts the count afresh: the hazard's contact gives the first recorded hit and the
  // touch-to-hurt actor's the second.
  TestActors_Recorder().log.clear();
  EXPECT_EQ(Actor_Message(hazard, ActorMsg_Contact, ContactSide_Side, 0), 1u);
  ASSERT_EQ(TestActors_Sent(ActorMsg_Hit).size(), 1u);
  EXPECT_EQ(TestActors_Sent(ActorMsg_Hit)[0].record, her);
  EXPECT_EQ(Actor_Message(hurt, ActorMsg_Contact, ContactSide_Side, 0), 0u);
  EXPECT_EQ(TestActors_Sent(ActorMsg_Hit).size(), 2u);
  EXPECT_EQ(hurt->state, u32(ActorState_Dying));
  // The death animation may be any entry but the first, so with four entries the test accepts 1 to
  // 3 and no fixed number.
  EXPECT_GE(hurt->animEntry, 1);
  EXPECT_LE(hurt->animEntry, 3);
  EXPECT_TRUE(hurt->flags & ActorFlag_NotifyAnimEnd);
  // 0 is outside the 1 to 3 that a reaction picks, so a repeated reaction would show.
  hurt->animEntry = 0;
  Actor_Message(hurt, ActorMsg_Hit, 0, 0);  // already dying: nothing
  EXPECT_EQ(hurt->animEntry, 0);
}

TEST_F(Handlers, LifePickupHealsToTheCapAndComesBack) {
  const i32 g = Fixture_AddGroup("HEART", 0, {});
  TestActors_AddHeroine({0, 0, 0}, {{-10, -10, 0}, {10, 10, 100}});
  // Close enough to the cap that the pickup's healing would pass it: the result must be 100 and
  // not 95 plus the full amount.
  MainActor_GetControl()->life = 95.0f;
  ActorRecord* p = Spawn("LIFE", g, HandlerIndex_LifePickup);
  Actor_Message(p, ActorMsg_Contact, ContactSide_Side, 0);
  EXPECT_FLOAT_EQ(MainActor_GetControl()->life, 100.0f);
  // The complete mask is compared: contact must set each of its bits, and the timer message must
  // clear them all again.
  EXPECT_EQ(p->flags & 0x1000E0u, 0x1000E0u);
  EXPECT_TRUE(p->flags & ActorFlag_TimerArmed);
  EXPECT_FLOAT_EQ(p->timer, 5.0f);
  EXPECT_FLOAT_EQ(p->timerLength, 0.0f);
  // The message is sent directly, so the five seconds don't have to pass.
  Actor_Message(p, ActorMsg_Timer, 0, 0);
  EXPECT_EQ(p->flags & 0x1000E0u, 0u);
}

TEST_F(Handlers, ShinePickupCarriesItsEffectAndIsCounted) {
  const std::string list = Fixture_ItemListText();  // read at start-up
  // The item list must be parsed before the pickup is touched, since the contact both adds and
  // counts an item that is looked up there.
  Inventory_ParseList(reinterpret_cast<const u8*>(list.data()), u32(list.size()));
  gPlayerItems.count = 0;
  // Its effect comes from the base data when neither the level folder nor
  // the effects folder has it.
  TempDir dir;
  PffFile shine = Fixture_PffSimple();
  // An unusual life, so that the duration checked below can be traced to this root node.
  shine.nodes[0].life = 2500;
  ASSERT_TRUE(Fixture_WriteFile(dir / "DATA/BASEDATA/SHINE.PFF", Fixture_PffImage(shine)));
  const i32 g = Fixture_AddGroup("SHINE", 0, {});
  ActorRecord* p = Spawn("SHINE1", g, HandlerIndex_ShinePickup);
  ASSERT_EQ(EffectTest_Instances("SHINE").size(), 1u);
  const EffectInstance* e = EffectTest_Instances("SHINE")[0];
  // The effect holds the address of the actor's position, not a copy, and so follows the actor as
  // it moves.
  EXPECT_EQ(e->actorPosition.get(), &p->position);
  EXPECT_EQ(e->duration, 2500u);  // endless: its root's life
  Actor_Message(p, ActorMsg_Contact, ContactSide_Side, 0);
  EXPECT_EQ(p->state, u32(ActorState_Remove));
  // The pickup lets go of its effect when taken. The instance is still there to be read, but it
  // must no longer point into a record that is about to be removed.
  EXPECT_FALSE(e->actorPosition);
  const InventoryItem* item = Inventory_Find(22);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->flags & 6u, 6u);
  EXPECT_EQ(item->maximum, 50);
  EXPECT_EQ(item->count, 1) << "added at 0, then counted once";
  // The player's items are global and the fixture doesn't reset them, so the test empties them
  // itself.
  gPlayerItems.count = 0;
}

// ---- Area damage ------------------------------------------------------------------

struct Damaged {
  ActorRecord* record;
  f32 damage;
  u32 extra;
  i32 spell;
  // Copies and not addresses, because one shared hit block serves all the damage messages and
  // holds the next actor's values by the time a test looks.
  Vec3 position, direction, location;
};

// Every damage message an actor gets, with the hit block as it was sent.
std::vector<Damaged>& DamageLog() {
  static std::vector<Damaged> log;
  return log;
}
// Stands in the script slot in place of the trampoline. It reads the block while the message is
// being handled, the only moment at which block and damage location surely belong to this actor.
// The answer 0 asks for no bounce and no passing through.
u32 DamageRecorder(ActorRecord* r, u32 message, u32 a, u32) {
  if (message != ActorMsg_Damage) return 0;
  const HitBlock* h = Space_Ptr<HitBlock>(a);
  EXPECT_EQ(h, HitBlock_Get());
  EXPECT_EQ(h->replacedSpell, -1);
  DamageLog().push_back({r, h->damage, h->extra, h->spell, *h->position.get(), *h->direction.get(),
                         *Damage_Location()});
  return 0;
}

struct AreaDamage : Handlers {
  i32 group = -1;
  void SetUp() override {
    Handlers::SetUp();
    // Must follow the base SetUp, which saves the slot; the other way round the recorder would be
    // saved and then left behind for other tests.
    gActorHandlerTable[HandlerIndex_Script] = DamageRecorder;
    DamageLog().clear();
    group = Fixture_AddGroup("TARGET", 0, {});
  }
  ActorRecord* Target(const char* name, Vec3 at) {
    ActorRecord* r = Spawn(name, group, HandlerIndex_Script, at);
    // Set after the spawn. The box is 20 units wide and reaches from the actor's position to 100
    // units above it, which the blast distances below rest on.
    r->box = {{-10, -10, 0}, {10, 10, 100}};
    return r;
  }
};

TEST_F(AreaDamage, RadiusDamageReachesEveryActorInsideTheRadius) {
  ActorRecord* her = Target("HER", {0, 0, 0});
  // Exactly on the radius and still hit, while 101 is out. Dying and disabled actors are passed
  // over although they stand well inside.
  Target("EDGE", {100, 0, 0});
  Target("FAR", {101, 0, 0});
  ActorRecord* dying = Target("DYING", {10, 0, 0});
  dying->state = ActorState_Dying;
  Target("OFF", {20, 0, 0})->state = ActorState_Disabled;
  const Vec3 centre{0, 0, 0};
  Actors_RadiusDamage(&centre, 100.0f, 25.0f, 3);
  ASSERT_EQ(DamageLog().size(), 2u);
  EXPECT_EQ(DamageLog()[0].record, her);  // the heroine included
  const Damaged& edge = DamageLog()[1];
  EXPECT_FLOAT_EQ(edge.damage, 25.0f);
  EXPECT_EQ(edge.extra, 3u);
  EXPECT_EQ(edge.spell, -1);
  EXPECT_FLOAT_EQ(edge.position.x, 100.0f);
  EXPECT_FLOAT_EQ(edge.direction.x, 100.0f);  // not unit length
  EXPECT_FLOAT_EQ(edge.location.x, 100.0f);
}

// Damage is 40 up to the inner radius and falls in a straight line to 10 at the outer one: at 75,
// halfway, it is 40 - 30 * 25 / 50 = 25. The outer radius itself still counts, 100.5 doesn't.
TEST_F(AreaDamage, FalloffDamageTable) {
  struct Case {
    f32 x, damage;
  } cases[] = {{0, 40}, {50, 40}, {75, 25}, {100, 10}};
  for (const Case& c : cases) Target("T", {c.x, 0, 0});
  Target("OUT", {100.5f, 0, 0});
  const Vec3 centre{0, 0, 0};
  const f32 radii[2] = {50, 100}, damages[2] = {40, 10};
  Actors_RadiusDamage2(&centre, radii, damages, 0);
  ASSERT_EQ(DamageLog().size(), std::size(cases));
  // Targets are reached in the order of the actor list, so log entry i belongs to case i.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_FLOAT_EQ(DamageLog()[i].damage, cases[i].damage) << cases[i].x;
  // Equal radii never divide by zero.
  DamageLog().clear();
  const f32 same[2] = {100, 100};
  Actors_RadiusDamage2(&centre, same, damages, 0);
  for (const Damaged& d : DamageLog()) EXPECT_TRUE(std::isfinite(d.damage));
}

// Full damage of 60 up to 80 units, falling to 0 at 200. An actor whose box spans the centre's
// height is measured horizontally; for the others the farther end of the box counts as the height.
// "ABOVE" at 170 thus takes 60 * 30 / 120 = 15, and "BESIDE" at about 161 takes about 19.4.
TEST_F(AreaDamage, BlastDamageMeasuresFromTheActorsBox) {
  ActorRecord* skip = Target("SKIP", {0, 0, 0});
  Target("LEVEL", {60, 0, -50});   // centre within its box height: horizontal distance 60
  Target("ABOVE", {0, 0, 70});     // box from 70 to 170: distance 170 (its far end)
  Target("BESIDE", {80, 0, 40});   // zLow 40, zHigh 140: sqrt(80^2 + 140^2) > 100
  const Vec3 centre{0, 0, 0};
  const f32 radii[2] = {80, 200}, damages[2] = {60, 0};
  Projectile_BlastDamage(&centre, skip, radii, damages, 9);
  ASSERT_EQ(DamageLog().size(), 3u);
  EXPECT_STREQ(DamageLog()[0].record->name, "LEVEL");
  EXPECT_FLOAT_EQ(DamageLog()[0].damage, 60.0f);
  // The direction is of unit length and uses the full offset to the actor's position, height
  // included, although the distance for the damage was horizontal only.
  EXPECT_NEAR(DamageLog()[0].direction.x, 60.0f / std::sqrt(60.0f * 60 + 50 * 50), 1e-4);
  EXPECT_NEAR(DamageLog()[1].damage, 60.0f * (200 - 170) / 120.0f, 1e-3);
  EXPECT_NEAR(DamageLog()[2].damage, 60.0f * (200 - std::sqrt(80.0f * 80 + 140 * 140)) / 120.0f, 1e-3);
}

// The ring runs from 100 to 200. "INSIDE" is short of it, "OUT" at exactly 200 is already beyond
// it, and "HIGH" is too far above for the height limit of 20. "NEAR", a fifth of the way in, takes
// 50 - 0.2 * 40 = 42.
TEST_F(AreaDamage, RingDamageSkipsTheHeroineAndKeepsTheFarthest) {
  Target("HER", {150, 0, 0});  // index 0 is never hit
  Target("INSIDE", {50, 0, 0});
  ActorRecord* near = Target("NEAR", {120, 0, 0});
  ActorRecord* far = Target("FAR", {0, 190, 0});
  Target("HIGH", {150, 0, 300});
  Target("OUT", {200, 0, 0});
  const Vec3 centre{0, 0, 0};
  const f32 radii[2] = {100, 200}, damages[2] = {50, 10};
  ActorRecord* farthest = nullptr;
  Actors_AreaDamage(&centre, radii, 20.0f, damages, &farthest, 2, 20);
  ASSERT_EQ(DamageLog().size(), 2u);
  EXPECT_EQ(DamageLog()[0].record, near);
  EXPECT_FLOAT_EQ(DamageLog()[0].damage, 50.0f - 0.2f * 40.0f);
  EXPECT_EQ(DamageLog()[0].spell, 20);
  EXPECT_FLOAT_EQ(DamageLog()[1].direction.y, 1.0f);
  EXPECT_EQ(farthest, far);
  // The farthest is skipped next time; with nobody in the ring it stays.
  DamageLog().clear();
  // The last argument but two is read as well as written: the actor it names on entry is left out,
  // and the farthest of those hit replaces it.
  Actors_AreaDamage(&centre, radii, 20.0f, damages, &farthest, 2, 20);
  EXPECT_EQ(DamageLog().size(), 1u);
  EXPECT_EQ(farthest, near);
  const f32 empty[2] = {500, 600};
  Actors_AreaDamage(&centre, empty, 20.0f, damages, &farthest, 2, 20);
  EXPECT_EQ(farthest, near);
}

TEST_F(AreaDamage, AnActorAtTheCentreGetsNoDirectionRatherThanNaN) {
  // Takes index 0, which ring damage leaves out, and stands too far off for the blast, so each of
  // the two calls logs "HERE" alone.
  Target("HER", {500, 500, 0});
  Target("HERE", {0, 0, 0});
  const Vec3 centre{0, 0, 50};
  const f32 radii[2] = {0, 100}, damages[2] = {10, 0};
  ActorRecord* farthest = nullptr;
  Projectile_BlastDamage(&centre, nullptr, radii, damages, 0);
  // The second centre is exactly the actor's position, so the offset has length 0 and can't be
  // scaled to unit length.
  const Vec3 flat{0, 0, 0};
  Actors_AreaDamage(&flat, radii, 20.0f, damages, &farthest, 0, -1);
  ASSERT_EQ(DamageLog().size(), 2u);
  for (const Damaged& d : DamageLog()) {
    EXPECT_FALSE(std::isnan(d.direction.x) || std::isnan(d.direction.y) || std::isnan(d.direction.z));
    EXPECT_FLOAT_EQ(d.damage, 10.0f);
  }
}

// ---- Projectiles ------------------------------------------------------------------

struct Projectile : AreaDamage {
  SpellRecord saved{};
  i32 ballGroup = -1;
  void SetUp() override {
    AreaDamage::SetUp();
    // Saved before the changes below, because the spell table outlives the test.
    saved = *SpellCast_Record(7);
    SpellRecord* s = SpellCast_Record(7);
    // Range over speed gives a flight of 3 seconds, and one tick of 0.01 s moves the ball 10
    // units.
    s->speed = 1000.0f;
    s->range = 3000.0f;
    s->damage = 20.0f;
    s->hitValue = 4;
    s->duration = 150.0f;  // blast radius
    s->lightColour = 0xFF804020u;
    s->effectNames[2] = TestActors_Text("FLIGHT");
    s->effectNames[3] = TestActors_Text("BOOM");
    ASSERT_TRUE(EffectTest_Load("FLIGHT"));
    ASSERT_TRUE(EffectTest_Load("BOOM"));
    MainActor_GetControl()->fireDir = {1, 0, 0};
    gCameraOrbitYaw = 100;
    gCameraOrbitPitch = 50;
    ballGroup = Fixture_AddGroup("FIREBALL", 0, {"FLY", "REMNANT"});
    G_TimePast = 0.01f;
  }
  void TearDown() override {
    *SpellCast_Record(7) = saved;
    AreaDamage::TearDown();
  }
  // The low part of the argument is the spell's index. Height 50 lies within the 0 to 100 of the
  // target boxes, so a level flight can meet them.
  ActorRecord* Fire(u32 arg = 7) { return Spawn("BALL", ballGroup, HandlerIndex_Projectile, {0, 0, 50}, arg); }
};

TEST_F(Projectile, SpawnSetsItsFlightFromTheSpell) {
  // The light list may already hold lights, so the new one is looked for at this index and not at
  // 0.
  const i32 lights = DynamicLights()->count;
  // The extra high bit must survive in handlerData without disturbing the choice of spell 7.
  ActorRecord* p = Fire(7 | 0x10000);
  EXPECT_EQ(p->state, u32(ActorState_Flying));
  EXPECT_EQ(p->rotation.yaw, -100);
  EXPECT_EQ(p->rotation.pitch, -50);
  EXPECT_FLOAT_EQ(p->velocity.x, 1.0f);
  EXPECT_EQ(p->handlerData, 0x10007u);
  EXPECT_FLOAT_EQ(p->timer, 3.0f);
  EXPECT_TRUE(p->flags & ActorFlag_TimerArmed);
  EXPECT_EQ(p->flags & (ActorFlag_NoCollide | ActorFlag_Transient), u32(ActorFlag_NoCollide | ActorFlag_Transient));
  ASSERT_EQ(EffectTest_Instances("FLIGHT").size(), 1u);
  EXPECT_EQ(EffectTest_Instances("FLIGHT")[0]->actorPosition.get(), &p->position);
  // The flight effect lasts as long as the timer: 3 seconds, given in milliseconds.
  EXPECT_EQ(EffectTest_Instances("FLIGHT")[0]->duration, 3000u);
  ASSERT_EQ(DynamicLights()->count, lights + 1);
  const DynamicLight* l = RecordArray_Get<DynamicLight>(DynamicLights(), lights);
  EXPECT_EQ(l->followed.a, Space_AddrOf(&p->position));
  // The second byte from the top of 0xFF804020 is 0x80, which becomes 128 / 255.
  EXPECT_NEAR(l->colour[1], 128 / 255.0f, 1e-6);
  EXPECT_STREQ(l->owner, "BALL");
  // A speed the script set to zero gives no flight time (no division), and a
  // spell index past the table ends the projectile at once.
  SpellCast_Record(7)->speed = 0.0f;
  ActorRecord* still = Fire();
  EXPECT_FLOAT_EQ(still->timer, 0.0f);
  ActorRecord* bad = Fire(27);
  EXPECT_EQ(bad->state, u32(ActorState_Remove));
  // Nothing is compared here. A projectile without a valid spell may still get messages before it
  // is removed, and they must not reach past the spell table.
  Actor_Message(bad, ActorMsg_Tick, 0, 0);
  Actor_Message(bad, ActorMsg_Hit, 0, 0);
}

TEST_F(Projectile, ATargetThatBouncesTwiceTurnsItThenIsBlown) {
  // Its flight this tick runs from x -10 to 10 and meets the target's face
  // at x 5: the hit is reported 20 units back, at x -15.
  Target("HER", {-1000, 0, 0});  // actor 0 is never traced
  ActorRecord* target = Target("WALL", {5, 0, 0});
  target->box = {{0, -10, 0}, {10, 10, 100}};
  ActorRecord* p = Fire();
  // The target was bound earlier, yet the new function takes effect, since a message looks the
  // handler up in the table each time.
  gActorHandlerTable[HandlerIndex_Script] = [](ActorRecord* r, u32 m, u32 a, u32 b) -> u32 {
    DamageRecorder(r, m, a, b);
    return m == ActorMsg_Damage ? u32(HitAnswer_Bounce) : 0u;
  };
  EXPECT_EQ(Actor_Message(p, ActorMsg_Tick, 0, 0), 1u);
  ASSERT_EQ(DamageLog().size(), 1u);
  EXPECT_FLOAT_EQ(DamageLog()[0].damage, 20.0f);
  EXPECT_EQ(DamageLog()[0].spell, 7);
  EXPECT_EQ(DamageLog()[0].extra, 4u);
  EXPECT_FLOAT_EQ(DamageLog()[0].location.x, -15.0f);
  EXPECT_EQ(p->state, u32(ActorState_Still));
  EXPECT_FLOAT_EQ(p->velocity.x, -1.0f);
  // A full turn is 65536 units, so half a turn is 32768. The mask brings a negative yaw into that
  // range.
  EXPECT_NEAR(f64(u32(p->rotation.yaw) & 0xFFFF), 32768.0, 1.0);  // facing back along -x
  EXPECT_FLOAT_EQ(p->position.x, -15.0f);

  // Sends it along the same path once more while its state is still that of the first bounce, so
  // the same answer now counts as the second.
  p->position = {0, 0, 50};
  p->velocity = {1, 0, 0};
  Actor_Message(p, ActorMsg_Tick, 0, 0);  // the second bounce: it explodes
  EXPECT_EQ(p->state, u32(ActorState_Remove));
  ASSERT_EQ(EffectTest_Instances("BOOM").size(), 1u);
  EXPECT_EQ(EffectTest_Instances("BOOM")[0]->position.x, p->position.x);
  EXPECT_FALSE(EffectTest_Instances("FLIGHT")[0]->actorPosition);
  // Its blast reached the target (at 20 units: full half damage); the
  // remnant was spawned from its group.
  ASSERT_GE(DamageLog().size(), 3u);
  // Entry 0 is the first direct hit, entry 1 the second, and entry 2 the blast, which deals half
  // the spell's 20.
  EXPECT_EQ(DamageLog()[2].record, target);
  EXPECT_FLOAT_EQ(DamageLog()[2].damage, 10.0f);
  ActorRecord* remnant = Actor_RecordAt(gActorList.count - 1);
  EXPECT_EQ(remnant->handler, u32(HandlerIndex_Remnant) + 1);
  EXPECT_EQ(remnant->animEntry, 1);
  EXPECT_TRUE(remnant->flags & ActorFlag_TimerArmed);
}

TEST_F(Projectile, PassesThroughOrHitsTheLevel) {
  // A room from x 0; the ball flies toward its wall at x 0 from x 15 to -5.
  ASSERT_TRUE(SectorFixture_Load(Fixture_NosBoxRoom()));
  Target("HER", {-1000, 0, 0});
  ActorRecord* target = Target("GLASS", {10, 500, 0});
  // The near face is at x 11, and the traced path starts at x 15: hence the 4 units named below.
  target->box = {{-1, -10, 0}, {1, 10, 100}};
  ActorRecord* p = Fire();
  gActorHandlerTable[HandlerIndex_Script] = [](ActorRecord*, u32 m, u32, u32) -> u32 {
    return m == ActorMsg_Damage ? u32(HitAnswer_PassThrough) : 0u;
  };
  auto launch = [&] {
    p->position = {5, 500, 50};
    p->velocity = {-1, 0, 0};
    Actor_Message(p, ActorMsg_Tick, 0, 0);
  };
  launch();  // the glass at 4 units is nearer than the wall at 15 and lets it pass
  // One step of 10 from x 5, which is beyond the wall at 0: the nearest hit alone decides the
  // tick, and the wall behind the glass isn't tried.
  EXPECT_FLOAT_EQ(p->position.x, -5.0f);
  EXPECT_EQ(p->state, u32(ActorState_Flying));
  // A disabled actor is no longer traced, which leaves the wall as the nearest hit.
  target->state = ActorState_Disabled;
  launch();  // the wall alone: it explodes 20 units back from the wall
  EXPECT_FLOAT_EQ(p->position.x, 20.0f);
  EXPECT_EQ(p->state, u32(ActorState_Remove));
}

}  // namespace
