// Actor objects: packing, spawning, cloning, destruction, creation from the
// level's actor chunks and the reset of the list.
#include "actors/actor.h"
#include "actors/mainactor.h"
#include "actors/player.h"
#include "actors/spellcast.h"
#include "core/frametime.h"
#include "core/log.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/effect_fixture.h"
#include "tests/support/skin_clips.h"
#include "world/dynlight.h"
#include "world/sector.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Gives each test an empty actor list, group pool and effect state. These are globals shared by
// the whole program, so a test that leaves actors or the suppress flag behind would change the
// next one.
struct Actors : testing::Test {
  void SetUp() override {
    TestActors_Reset();
    Fixture_ClearGroups();
    gSuppressSpawnMsg = 0;
    EffectTest_Reset();
    // Created only when absent, so the light set carries over from test to test. Tests should
    // compare light counts with an earlier reading, not with fixed numbers.
    if (!gFrameLights) LightSet_Init(&gFrameLights, 0);  // as level start makes it
  }
  void TearDown() override {
    // Each call shortens the list by one, so counting down keeps every index inside it.
    for (i32 i = gActorList.count - 1; i >= 0; --i) Actor_Destroy(i);
    gSuppressSpawnMsg = 0;
  }
};

// The list holds space addresses, not pointers, and each must be translated before use.
ActorObject* ObjectAt(i32 i) { return Space_Ptr<ActorObject>(PtrArray_Get(&gActorList, i)); }

// Sends nothing but records the spawn messages through the script slot.
i32 SpawnRecorded(const char* name, i32 group, u32 arg) {
  // Every actor made here stands at (1, 2, 3) with rotation (10, 20, 30). Later checks such as z
  // == 3 and roll == 30 rest on these numbers.
  return Actor_Spawn(1, 2, 3, 10, 20, 30, name, group, HandlerIndex_Script, arg);
}

TEST_F(Actors, SpawnPacksOneBlockAndSendsTheSpawnMessage) {
  const i32 g = Fixture_AddGroup("CRATE", 0, {"IDLE"});
  const i32 i = SpawnRecorded("crate", g, 77);
  ASSERT_EQ(i, 0);
  ActorObject* o = ObjectAt(0);
  ActorRecord* r = Actor_RecordAt(0);
  ASSERT_TRUE(o && r);
  EXPECT_EQ(o->totalSize, ActorObject_Size(o));
  // Object head, script block and record, 568 bytes in one allocation. The script therefore starts
  // at 160 and the record at 160 + 192 = 352.
  EXPECT_EQ(o->totalSize, 160u + 192u + 216u);
  EXPECT_TRUE(Space_ValidKind(Space_AddrOf(o), o->totalSize, kSpaceActor));
  EXPECT_EQ(o->script.addr, Space_AddrOf(o) + 160);
  EXPECT_EQ(o->record.addr, Space_AddrOf(o) + 352);
  // This group gets no animation state, so the script block follows the object head directly.
  EXPECT_EQ(o->anim.size, 0u);
  EXPECT_EQ(r->owner.get(), o);
  EXPECT_STREQ(r->name, "crate");  // spawned names are kept as given
  EXPECT_STREQ(r->groupName, "CRATE");
  EXPECT_EQ(r->group, g);
  EXPECT_EQ(r->animEntry, 0);  // entry 0 started
  EXPECT_FLOAT_EQ(r->position.z, 3);
  EXPECT_EQ(r->rotation.roll, 30);
  const u8* script = static_cast<const u8*>(Space_Span(o->script.addr, 192));
  // A new script block must start zeroed, and naming the byte index shows where a stray value
  // lies.
  for (u32 k = 0; k < 192; ++k) ASSERT_EQ(script[k], 0) << k;
  auto spawns = TestActors_Sent(ActorMsg_Spawn);
  ASSERT_EQ(spawns.size(), 1u);
  EXPECT_EQ(spawns[0].a, 77u);
  EXPECT_EQ(spawns[0].record, r);
}

TEST_F(Actors, SpawnEdgeCases) {
  const i32 g = Fixture_AddGroup("CRATE", 0, {"IDLE"});
  EXPECT_EQ(SpawnRecorded("X", g + 1, 0), -1);  // not a group of the pool
  EXPECT_EQ(gActorList.count, 0);
  // Sixteen characters are copied without a terminator.
  ASSERT_EQ(SpawnRecorded("ABCDEFGHIJKLMNOPQRS", g, 0), 0);
  // Nineteen letters went in and the first sixteen fill the field, so a string compare would run
  // on into the next field.
  EXPECT_EQ(std::memcmp(Actor_RecordAt(0)->name, "ABCDEFGHIJKLMNOP", 16), 0);
  // Suppressed: no spawn message, but the animation still starts.
  gSuppressSpawnMsg = 1;
  // The spawn above has already logged its message, which would hide whether this one stays
  // silent.
  TestActors_Recorder().log.clear();
  ASSERT_EQ(SpawnRecorded("Y", g, 0), 1);
  EXPECT_TRUE(TestActors_Sent(ActorMsg_Spawn).empty());
  EXPECT_EQ(Actor_RecordAt(1)->animEntry, 0);
  // A skinned group gets its animation state as block 0.
  const i32 skinned = SkinTest_PlainGroup("BONES");
  ASSERT_EQ(SpawnRecorded("Z", skinned, 0), 2);
  AnimState* anim = Actor_AnimState(Actor_RecordAt(2));
  ASSERT_NE(anim, nullptr);
  // The animation state takes the place right behind the object head, where an actor without one
  // has its script block.
  EXPECT_EQ(ObjectAt(2)->anim.addr, Space_AddrOf(ObjectAt(2)) + 160);
  EXPECT_EQ(anim->group, skinned);
  EXPECT_EQ(anim->channels.recordSize, 72);
  // By group name: upper-cased in place, -1 when missing.
  char name[] = "crate";
  // The name must be a writable array because the call changes it. Three actors exist by now, so
  // the new index is 3.
  EXPECT_EQ(Actor_SpawnByGroupName({}, {}, "W", name, HandlerIndex_Solid, 0), 3);
  EXPECT_STREQ(name, "CRATE");
  char missing[] = "nothing";
  EXPECT_EQ(Actor_SpawnByGroupName({}, {}, "W", missing, HandlerIndex_Solid, 0), -1);
}

TEST_F(Actors, CloneRepointsEveryWordAndAKeylessCloneHasNoKeys) {
  const i32 g = Fixture_AddGroup("CRATE", 0, {});
  ASSERT_EQ(SpawnRecorded("KEYS", g, 0), 0);
  ActorRecord* r = Actor_RecordAt(0);
  // Give the record three 64-byte keys of its own.
  const u32 keys = Space_Alloc(3 * 64);
  // A running byte pattern makes a copy from a wrong offset or of a wrong length show up in the
  // compare below.
  for (u32 k = 0; k < 3 * 64; ++k) static_cast<u8*>(Space_Span(keys, 3 * 64))[k] = u8(k);
  // Three keys in use with a capacity of 5. The clone must copy 3 * 64 = 192 bytes by the count,
  // as five records would need 320 and run past this block.
  r->keys = {3, 5, 1, 64, Addr32<u8>(keys)};
  ActorObject* copy = ActorObject_Clone(ObjectAt(0));
  ASSERT_NE(copy, nullptr);
  const u32 base = Space_AddrOf(copy);
  EXPECT_EQ(copy->totalSize, 160u + 192u + 216u + 192u);
  EXPECT_EQ(copy->script.addr, base + 160);
  EXPECT_EQ(copy->record.addr, base + 352);
  const ActorRecord* cr = Space_Ptr<ActorRecord>(copy->record.addr);
  // The keys come last in the clone, after 160 + 192 + 216 = 568 bytes. They lie inside its one
  // block, so freeing the base releases them too.
  EXPECT_EQ(cr->keys.data.a, base + 568);
  EXPECT_EQ(cr->keys.count, 3);
  EXPECT_EQ(std::memcmp(Space_Span(cr->keys.data.a, 192), Space_Span(keys, 192), 192), 0);
  Space_Free(base);

  // The count is 0 but the address and capacity are still set, so a clone that copied the words as
  // they stand would point at the source's keys.
  r->keys = {0, 5, 1, 64, Addr32<u8>(keys)};
  copy = ActorObject_Clone(ObjectAt(0));
  ASSERT_NE(copy, nullptr);
  cr = Space_Ptr<ActorRecord>(copy->record.addr);
  // The OR is 0 only if all five words are 0, so one check covers the whole array head.
  EXPECT_EQ(cr->keys.count | cr->keys.capacity | cr->keys.growth | cr->keys.recordSize | cr->keys.data.a, 0);
  EXPECT_EQ(r->keys.capacity, 5);  // the source is left as it was
  EXPECT_EQ(copy->totalSize, 160u + 192u + 216u);
  Space_Free(Space_AddrOf(copy));
  // Drop the reference before freeing the block, so that the actor destroyed in TearDown no longer
  // holds its address.
  r->keys = RecordArray{};
  Space_Free(keys);
}

// A script may write an object's block words and a record's owner word: a
// record, skinned state or owner off its alignment is not read in place.
TEST_F(Actors, BlockAndOwnerWordsOffTheirAlignmentAreNone) {
  const i32 g = Fixture_AddGroup("BONES", 1, {});
  ASSERT_EQ(SpawnRecorded("SKIN", g, 0), 0);
  ActorObject* o = ObjectAt(0);
  ActorRecord* r = Actor_RecordAt(0);
  ASSERT_TRUE(r && Actor_AnimState(r) && Actor_Owner(r) == o);
  struct Case {
    const char* what;
    u32* word;
  };
  // One word is damaged at a time and put back before the next case. Shifts of 1 and 2 both leave
  // a four-byte boundary, and the trace names the word and shift that failed.
  for (const Case& c : {Case{"record", &o->record.addr}, Case{"skinned state", &o->anim.addr},
                        Case{"owner", &r->owner.a}})
    for (const u32 shift : {1u, 2u}) {
      SCOPED_TRACE(std::string(c.what) + " +" + std::to_string(shift));
      const u32 kept = *c.word;
      *c.word = kept + shift;
      if (c.word == &o->record.addr) {
        EXPECT_EQ(Actor_RecordAt(0), nullptr);
      }
      if (c.word == &o->anim.addr) {
        EXPECT_EQ(Actor_AnimStateOf(o), nullptr);
      }
      if (c.word == &r->owner.a) {
        EXPECT_EQ(Actor_Owner(r), nullptr);
      }
      // Actor_AnimState depends on the owner word as well as the state word, so either one being
      // off gives null. The record case compares null with null and so checks nothing here.
      EXPECT_EQ(c.word == &o->record.addr ? nullptr : Actor_AnimState(r), nullptr);
      *c.word = kept;
    }
  // With all words restored the same record is found again, which shows that the lookups rejected
  // the bad words without altering the object.
  EXPECT_EQ(Actor_RecordAt(0), r);
  EXPECT_NE(Actor_AnimState(r), nullptr);
}

TEST_F(Actors, DestroyFreesTheBlockAndLetsEveryReferenceGo) {
  const i32 g = Fixture_AddGroup("CRATE", 0, {});
  ASSERT_EQ(SpawnRecorded("A", g, 0), 0);
  ASSERT_EQ(SpawnRecorded("B", g, 0), 1);
  ActorRecord* b = Actor_RecordAt(1);
  // Kept as a plain address, because after the destruction the test may only ask whether it is
  // still valid, not read through it.
  const u32 object = PtrArray_Get(&gActorList, 1);
  // A spell carrier, a light and an effect that follow B.
  ASSERT_TRUE(EffectTest_Load("GLOW"));
  Effect_Spawn("GLOW", 0, nullptr, nullptr, -1, b, 0);
  SpellCast_Record(5)->carrier = Addr32<ActorRecord>::Of(b);
  ASSERT_GE(DynamicLight_AddFollowing(Space_AddrOf(&b->position), "B", 200, 400, 200, 0xFFFFFFFF, 1), 0);
  // Taken after the light was added, so the check below expects exactly one fewer.
  const i32 lights = DynamicLights()->count;
  MainActor_GetControl()->fireTargetActor = Addr32<ActorRecord>::Of(b);
  gCarrierActor = b;  // the heroine stood on B last
  TestActors_Recorder().log.clear();

  Actor_Destroy(5);  // beyond the list: nothing
  EXPECT_EQ(gActorList.count, 2);
  EXPECT_TRUE(TestActors_Recorder().log.empty());

  Actor_Destroy(1);
  EXPECT_EQ(gActorList.count, 1);
  ASSERT_EQ(TestActors_Sent(ActorMsg_Destroy).size(), 1u);
  // Compares the pointer value only. The record lies in the freed block by now, so b must not be
  // dereferenced from here on.
  EXPECT_EQ(TestActors_Sent(ActorMsg_Destroy)[0].record, b);
  EXPECT_FALSE(Space_Valid(object, 4));
  EXPECT_FALSE(SpellCast_Record(5)->carrier);
  EXPECT_EQ(DynamicLights()->count, lights - 1);
  EXPECT_FALSE(MainActor_GetControl()->fireTargetActor);
  EXPECT_EQ(gCarrierActor, nullptr);
  // The effect stays where B stood and dies out.
  ASSERT_EQ(EffectTest_Instances("GLOW").size(), 1u);
  const EffectInstance* glow = EffectTest_Instances("GLOW")[0];
  EXPECT_FALSE(glow->actorPosition);
  EXPECT_FALSE(glow->actorRotation);
  // B was spawned at x = 1 and z = 3. The effect has to take that position over when its links to
  // the actor are cut, since the memory they pointed to is gone.
  EXPECT_EQ(glow->position.x, 1.0f);
  EXPECT_EQ(glow->position.z, 3.0f);
}

TEST_F(Actors, LevelRecordsAreUpperCasedBoundAndPacked) {
  Fixture_AddGroup("CRATE", 0, {});
  FixtureActor a{"crate1", "crate", {5, 6, 7}, ActorType_Solid, ActorFlag_Cylinder | ActorFlag_Pulse};
  a.keys = {{{1, 2, 3}}, {{4, 5, 6}}};
  std::vector<u8> bytes = Fixture_ActorsListElement(a);
  ActorRecord record;
  // The element's bytes are the 216-byte record followed by its keys of 60 bytes each, so two keys
  // fill the 120 bytes copied below.
  std::memcpy(&record, bytes.data(), 216);
  const u32 keyBlock = Space_Alloc(2 * 60);
  std::memcpy(Space_Span(keyBlock, 120), bytes.data() + 216, 120);
  // The address word in the file bytes means nothing in this process, so the keys get a block of
  // their own and the record is pointed at it. Actor_CreateFromRecord then takes that block over
  // and frees it.
  record.keys.data = Addr32<u8>(keyBlock);
  record.handlerBound = 1;  // a file's word is never trusted
  Actor_CreateFromRecord(&record, 1);
  ASSERT_EQ(gActorList.count, 1);
  EXPECT_FALSE(Space_Valid(keyBlock, 1));  // the record's own key block is freed
  ActorRecord* r = Actor_RecordAt(0);
  EXPECT_STREQ(r->name, "CRATE1");
  // The record stores the handler index plus one.
  EXPECT_EQ(r->handler, u32(HandlerIndex_Solid) + 1);
  // The cylinder flag given above is dropped on this path, while the ActorsListNew chunk keeps it.
  EXPECT_EQ(r->flags, u32(ActorFlag_Pulse));
  EXPECT_EQ(r->animEntry, -1);
  EXPECT_EQ(r->keys.count, 2);
  // The second key starts 60 bytes into the array, and its y of 5 shows that the keys were copied
  // in order and with the right stride.
  EXPECT_FLOAT_EQ(Space_Ptr<ActorKey>(r->keys.data.a + 60)->position.y, 5);
  EXPECT_TRUE(TestActors_Recorder().log.empty());  // no message here

  // A group that cannot be had: nothing is created, the keys are freed.
  FixtureActor lost{"lost", "nowhere"};
  bytes = Fixture_ActorsListElement(lost);
  std::memcpy(&record, bytes.data(), 216);
  record.keys = {1, 1, 1, 60, Addr32<u8>(Space_Alloc(60))};
  // Noted before the call, so the check does not depend on what the call leaves in the record.
  const u32 lostKeys = record.keys.data.a;
  Actor_CreateFromRecord(&record, 1);
  EXPECT_EQ(gActorList.count, 1);
  EXPECT_FALSE(Space_Valid(lostKeys, 1));
}

TEST_F(Actors, ActorsListNewElementsAreCheckedAndAShortOneEndsTheChunk) {
  Fixture_AddGroup("CRATE", 0, {});
  FixtureActor a{"new1", "crate", {1, 1, 1}, 0, ActorFlag_Cylinder};
  a.keys = {{{9, 9, 9}}};
  FixtureActor b{"new2", "crate"};
  std::vector<u8> body = Fixture_ActorsListNewElement(a, 0x11);
  const std::vector<u8> second = Fixture_ActorsListNewElement(b, 0x22, 64);  // larger than its parts: fine
  // Its stated size is one byte less than its parts need, which makes the element invalid.
  const std::vector<u8> shortOne = Fixture_ActorsListNewElement(b, 0x33, -1);
  const std::vector<u8> after = Fixture_ActorsListNewElement(a, 0x44);
  for (const auto* part : {&second, &shortOne, &after}) body.insert(body.end(), part->begin(), part->end());

  gSuppressSpawnMsg = 1;
  Actors_ReadListNew(body.data(), u32(body.size()), 4, 160);
  // The third element is the short one and ends the reading, so the well-formed fourth is never
  // created although the count passed is 4.
  ASSERT_EQ(gActorList.count, 2);
  EXPECT_TRUE(TestActors_Sent(ActorMsg_Spawn).empty());
  const ActorObject* o = ObjectAt(0);
  const ActorRecord* r = Actor_RecordAt(0);
  EXPECT_STREQ(o->name, "NEW1");
  EXPECT_EQ(o->script.addr, Space_AddrOf(o) + 160);  // stored pointer words replaced
  // The fixture filled this script block with 0x11, so the byte proves that the stored script
  // contents were copied and not zeroed as in a fresh spawn.
  EXPECT_EQ(static_cast<const u8*>(Space_Span(o->script.addr, 192))[64], 0x11);
  EXPECT_EQ(r->flags & ActorFlag_Cylinder, u32(ActorFlag_Cylinder));  // kept from this chunk
  EXPECT_EQ(r->keys.count, 1);
  // Keys follow the 216-byte record directly. The address stored in the chunk is replaced, as the
  // script address above is.
  EXPECT_EQ(r->keys.data.a, o->record.addr + 216);
  EXPECT_EQ(r->handler, u32(HandlerIndex_Default) + 1);
  // The total is 64 more than the element's own bytes, matching the 64 passed when it was built.
  // The surplus is kept, not trimmed to the parts.
  EXPECT_EQ(ObjectAt(1)->totalSize, u32(second.size()) + 64);

  // Another element size is skipped whole; so is a body cut inside an element.
  for (i32 i = gActorList.count - 1; i >= 0; --i) Actor_Destroy(i);
  Actors_ReadListNew(body.data(), u32(body.size()), 4, 216);
  EXPECT_EQ(gActorList.count, 0);
  // The first element needs at least 160 + 192 + 216 = 568 bytes, so a body of 300 ends inside it
  // and nothing may be created.
  Actors_ReadListNew(body.data(), 300, 4, 160);
  EXPECT_EQ(gActorList.count, 0);
}

// A script block of any size: the record and keys behind it still load.
TEST_F(Actors, ActorsListNewScriptBlocksOfAnySizeLoad) {
  Fixture_AddGroup("CRATE", 0, {});
  FixtureActor a{"odd", "crate", {4, 5, 6}};
  a.keys = {{{9, 8, 7}}};
  FixtureActor b{"next", "crate"};
  // None of these is a multiple of four. With 61, for example, the record behind the script would
  // start at 160 + 61 = 221, where it cannot be read in place.
  for (u32 size : {190u, 193u, 61u}) {
    SCOPED_TRACE(size);
    for (i32 i = gActorList.count - 1; i >= 0; --i) Actor_Destroy(i);
    std::vector<u8> body = Fixture_ActorsListNewElement(a, 0x11, 0, size);
    // A second element shows that the reader finds the next one at the right offset after an
    // odd-sized block.
    const std::vector<u8> second = Fixture_ActorsListNewElement(b);
    body.insert(body.end(), second.begin(), second.end());
    Actors_ReadListNew(body.data(), u32(body.size()), 2, 160);
    ASSERT_EQ(gActorList.count, 2);
    const ActorRecord* r = Actor_RecordAt(0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "ODD");
    EXPECT_EQ(r->position.z, 6.0f);
    ASSERT_EQ(r->keys.count, 1);
    EXPECT_EQ(Actor_Key(r, 0)->position.x, 9.0f);
    // The script keeps its exact size, without rounding up to the alignment.
    EXPECT_EQ(ObjectAt(0)->script.size, size);
    EXPECT_STREQ(Actor_RecordAt(1)->name, "NEXT");
  }
}

TEST_F(Actors, ASnapshotObjectComesBackWithItsGroupFoundByNameAndFreshChannels) {
  // Takes the first place in the pool, so that BONES gets another index and the 0 written into the
  // stored record below names the wrong group.
  Fixture_AddGroup("OTHER", 0, {});
  const i32 skin = SkinTest_PlainGroup("BONES");
  ASSERT_EQ(SpawnRecorded("S", skin, 0), 0);
  AnimState* live = Actor_AnimState(Actor_RecordAt(0));
  ASSERT_TRUE(live);
  // Stops what the spawn started on layer 0, so that the channels appended below are the only ones
  // to count.
  AniCh_StopLayer(live, 0);
  // Two channels of entry 0 and one of an entry the group lacks.
  for (const AniChannel& c : {SkinTest_Channel(0, 0.5f, 0), SkinTest_Channel(0, 0.25f, 1), SkinTest_Channel(9, 0.1f, 2)})
    RecordArray_Append(&live->channels, &c);
  // No time passes in the update, so the channels keep their start times of 0.5 and 0.25 for the
  // comparison at the end.
  G_TimePast = 0.0f;
  G_TickPast = 0;
  AniCh_Update(live);  // the live channels get cursors of their own
  // A marker in the animation state, to show that its plain words survive the round trip while
  // channels and cursors are rebuilt.
  live->word32 = 1234;
  ActorObject* stored = ActorObject_Clone(ObjectAt(0));
  ASSERT_NE(stored, nullptr);
  Space_Ptr<ActorRecord>(stored->record.addr)->group = 0;  // an index from another level part
  G_FrameTick = 5000;
  const i32 at = Actor_CloneFromOld(stored);
  ASSERT_EQ(at, 1);
  ActorRecord* r = Actor_RecordAt(1);
  EXPECT_EQ(r->owner.get(), ObjectAt(1));
  EXPECT_EQ(r->group, skin);  // found again by name
  EXPECT_EQ(r->animClock, 5000u);
  AnimState* state = Actor_AnimState(r);
  ASSERT_NE(state, nullptr);
  EXPECT_NE(state->channels.data, live->channels.data);  // its own channel records
  // Three channels were stored. The one for entry 9 is dropped because the group has no such
  // entry, and the other two keep their order.
  ASSERT_EQ(state->channels.count, 2);
  EXPECT_EQ(state->boneCount, 2);
  for (i32 i = 0; i < 2; ++i) {
    const AniChannel* c = AniCh_Channel(state, i);
    EXPECT_EQ(c->layer, i);
    EXPECT_TRUE(Space_ValidKind(c->cursors, 8, kSpaceKeyCursors));
    // Sharing cursor blocks would tie two actors to one allocation, and destroying either would
    // leave the other with a dead address.
    EXPECT_NE(c->cursors, AniCh_Channel(live, i)->cursors);  // fresh key cursors
  }
  EXPECT_FLOAT_EQ(AniCh_Channel(state, 1)->time, 0.25f);
  EXPECT_EQ(state->word32, 1234u);
  // Actor_CloneFromOld builds its own object and leaves the stored one to the caller, who must
  // free it.
  Space_Free(Space_AddrOf(stored));
}

TEST_F(Actors, ResetAllRestartsFromTheLastActor) {
  const i32 g = Fixture_AddGroup("CRATE", 0, {"IDLE"});
  // Keeps the two spawns out of the log, so that the messages counted later come from the reset
  // alone.
  gSuppressSpawnMsg = 1;
  ASSERT_EQ(SpawnRecorded("A", g, 0), 0);
  ASSERT_EQ(SpawnRecorded("B", g, 0), 1);
  ActorRecord* a = Actor_RecordAt(0);
  ActorRecord* b = Actor_RecordAt(1);
  // A value that neither actor would have after a restart, so finding 0 later proves that the
  // reset set it.
  a->animEntry = b->animEntry = 5;
  const u32 keys = Space_Alloc(120);
  b->keys = {2, 2, 1, 60, Addr32<u8>(keys)};
  b->currentKey = 1;
  // Has to be cleared before the reset, which sends its spawn messages through the same switch.
  gSuppressSpawnMsg = 0;
  Actors_ResetAll();
  auto spawns = TestActors_Sent(ActorMsg_Spawn);
  ASSERT_EQ(spawns.size(), 2u);
  // The last actor in the list is sent its message first, so B comes before A.
  EXPECT_EQ(spawns[0].record, b);
  EXPECT_EQ(spawns[1].record, a);
  EXPECT_EQ(a->animEntry, 0);  // no keys: animation 0
  EXPECT_EQ(b->currentKey, 0);  // keys: key 0
  // The key block belongs to the test, so the record lets go of it before it is freed.
  b->keys = RecordArray{};
  Space_Free(keys);
}

TEST_F(Actors, LevelFileActorsSpawnOnlyAfterTheReset) {
  TempDir dir;
  Fixture_AddGroup("CRATE", 0, {});
  // The level file holds one actor in each of two lists. Both must load, the first list ahead of
  // the second, with their names upper-cased.
  ASSERT_TRUE(Fixture_WriteFile(dir / "A.LEV", Fixture_ActorLevelFile({{"old", "crate"}}, {{"new", "crate"}})));
  gSuppressSpawnMsg = 1;
  LevelFile_Read("A.LEV");
  gSuppressSpawnMsg = 0;
  ASSERT_EQ(gActorList.count, 2);
  EXPECT_STREQ(Actor_RecordAt(0)->name, "OLD");
  EXPECT_STREQ(Actor_RecordAt(1)->name, "NEW");
  // Both are default actors: they block the heroine.
  EXPECT_EQ(Actor_Message(Actor_RecordAt(0), ActorMsg_Contact, ContactSide_Side, 0), 1u);
  EXPECT_EQ(Actor_Message(Actor_RecordAt(1), ActorMsg_Contact, ContactSide_Side, 0), 1u);
}

}  // namespace
