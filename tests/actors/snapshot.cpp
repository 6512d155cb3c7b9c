// The actor block of game-state snapshots: relocatable objects, handlers as
// indices, script functions as name hashes, channels behind their object,
// and malformed blocks refused before anything is destroyed.
#include "actors/actor.h"
#include "core/frametime.h"
#include "core/space.h"
#include "script/vm.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/skin_clips.h"
#include "tests/support/vm_harness.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

namespace {

struct ActorSnapshot : testing::Test {
  std::deque<Blob> blobs;  // references stay valid as it grows
  void SetUp() override {
    TestActors_Reset();
    Fixture_ClearGroups();
    gSuppressSpawnMsg = 1;  // spawned test actors get no spawn message
  }
  void TearDown() override {
    for (i32 i = gActorList.count - 1; i >= 0; --i) Actor_Destroy(i);
    for (Blob& b : blobs) BlobFree(&b);
    gSuppressSpawnMsg = 0;
  }
  Blob& Take() {
    blobs.push_back({});
    EXPECT_EQ(Actors_Snapshot(&blobs.back()), 1);
    return blobs.back();
  }
};

std::vector<u8> Bytes(const Blob& b) {
  const u8* p = static_cast<const u8*>(Space_Span(b.data.a, b.byteSize));
  return p ? std::vector<u8>(p, p + b.byteSize) : std::vector<u8>{};
}

i32 SpawnCrate(const char* name, i32 group, f32 x) {
  return Actor_Spawn(x, 2, 3, 10, 20, 30, name, group, HandlerIndex_Solid, 0);
}

TEST_F(ActorSnapshot, TakenTwiceEqualAndRestoredTwiceTheSameWithTheBlobUntouched) {
  const i32 g = Fixture_AddGroup("CRATE", 0, {"IDLE"});
  ASSERT_EQ(SpawnCrate("A", g, 1), 0);
  ASSERT_EQ(SpawnCrate("B", g, 2), 1);
  ActorRecord* b = Actor_RecordAt(1);
  const u32 keys = Space_Alloc(3 * 60);
  b->keys = {3, 3, 1, 60, Addr32<u8>(keys)};
  ASSERT_EQ(Actor_Pack(b, 1), 1);  // packed again with its keys inside the object
  Actor_Destroy(2);
  Space_Free(keys);
  Actor_RecordAt(1)->position.x = 77;
  Blob& first = Take();
  Blob& second = Take();
  EXPECT_EQ(first.count, 2u);
  EXPECT_EQ(Bytes(first), Bytes(second));
  const std::vector<u8> stored = Bytes(first);
  // No live address in the block: every block word is an offset inside it.
  ActorObject o;
  std::memcpy(&o, stored.data(), sizeof o);
  EXPECT_EQ(o.script.addr, 160u);
  EXPECT_EQ(o.record.addr, 352u);

  Actor_RecordAt(1)->position.x = -5;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Actors_Restore(&first), 1);
    EXPECT_EQ(Bytes(first), stored) << "the blob is never written";
    ASSERT_EQ(gActorList.count, 2);
    ActorRecord* r = Actor_RecordAt(1);
    EXPECT_EQ(r->position.x, 77.0f);
    EXPECT_EQ(r->handler, u32(HandlerIndex_Solid) + 1);
    EXPECT_EQ(r->keys.count, 3);
    EXPECT_EQ(r->owner.get(), Space_Ptr<ActorObject>(PtrArray_Get(&gActorList, 1)));
    EXPECT_TRUE(Space_Span(r->keys.data.a, 180)) << "keys point into the live object";
    EXPECT_EQ(gMainActor.get(), Actor_RecordAt(0));
  }
  Blob& again = Take();
  EXPECT_EQ(Bytes(again), stored) << "a restored list snapshots to the same bytes";
}

TEST_F(ActorSnapshot, AnEmptyListStoresNothingAndRestoringItDestroysEveryActor) {
  Blob& empty = Take();
  EXPECT_EQ(empty.count, 0u);
  EXPECT_EQ(empty.byteSize, 0u);
  const i32 g = Fixture_AddGroup("CRATE", 0, {});
  SpawnCrate("A", g, 0);
  SpawnCrate("B", g, 0);
  ASSERT_EQ(Actors_Restore(&empty), 1);
  EXPECT_EQ(gActorList.count, 0);
  EXPECT_EQ(gMainActor.get(), nullptr);
}

TEST_F(ActorSnapshot, SkinnedChannelsComeBackAsTheActorsOwnCopies) {
  const i32 skin = SkinTest_PlainGroup("BONES");
  ASSERT_EQ(SpawnCrate("S", skin, 0), 0);
  AnimState* live = Actor_AnimState(Actor_RecordAt(0));
  ASSERT_TRUE(live);
  AniCh_StopLayer(live, 0);
  for (int i = 0; i < 3; ++i) {
    const AniChannel c = SkinTest_Channel(0, 0.1f * f32(i + 1), i);
    RecordArray_Append(&live->channels, &c);
  }
  G_TimePast = 0.0f;
  G_TickPast = 0;
  AniCh_Update(live);  // the live channels get cursors of their own
  Blob& blob = Take();
  EXPECT_EQ(blob.byteSize, Space_Ptr<ActorObject>(PtrArray_Get(&gActorList, 0))->totalSize + 3 * 72);
  // No live address is stored with the channels.
  const std::vector<u8> bytes = Bytes(blob);
  for (int i = 0; i < 3; ++i) {
    AniChannel stored;
    std::memcpy(&stored, bytes.data() + bytes.size() - (3 - i) * 72, 72);
    EXPECT_EQ(stored.cursors, 0u);
    EXPECT_EQ(stored.entryRecord, 0u);
    EXPECT_EQ(stored.layer, i);
  }
  const u32 oldData = live->channels.data.a;
  ASSERT_EQ(Actors_Restore(&blob), 1);
  AnimState* state = Actor_AnimState(Actor_RecordAt(0));
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->channels.count, 3);
  EXPECT_NE(state->channels.data.a, oldData);
  for (int i = 0; i < 3; ++i) {
    const AniChannel* c = AniCh_Channel(state, i);
    EXPECT_FLOAT_EQ(c->time, 0.1f * f32(i + 1));
    EXPECT_EQ(c->layer, i);
    EXPECT_TRUE(Space_ValidKind(c->cursors, 8, kSpaceKeyCursors));
  }
  EXPECT_EQ(Actor_RecordAt(0)->group, skin);
  // Restored twice from the same block, each gets its own cursors.
  ASSERT_EQ(Actors_Restore(&blob), 1);
  EXPECT_TRUE(Space_ValidKind(AniCh_Channel(Actor_AnimState(Actor_RecordAt(0)), 2)->cursors, 8, kSpaceKeyCursors));
}

const char* kFns =
    ".export spare 5\n spare: mov [lp+12], 0x11\n ret\n"
    ".export crateFn 5\n crateFn: mov [lp+12], 0x55\n ret\n";

TEST_F(ActorSnapshot, AScriptActorIsFoundAgainByItsNameHashAfterTheImageChanged) {
  const i32 g = Fixture_AddGroup("CRATE", 0, {});
  Blob* blob = nullptr;
  {
    VmHarness h;
    ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 1", ".export crateFn 5\n crateFn: mov [lp+12], 0x55\n ret\n")), 0);
    gActorHandlerTable[HandlerIndex_Script] = ActorHandler_Script;
    const Vec3 at{};
    const Rot3 turn{};
    Actor_SpawnScripted(&at, &turn, "S", g, Space_AddrOf(VM_FindFunction("crateFn")), 0);
    ASSERT_EQ(gActorList.count, 1);
    blob = &Take();
    ActorObject o;
    std::memcpy(&o, Bytes(*blob).data(), sizeof o);
    ActorRecord stored;
    std::memcpy(&stored, Bytes(*blob).data() + o.record.addr, sizeof stored);
    EXPECT_EQ(stored.handler, u32(HandlerIndex_Script));
    EXPECT_EQ(stored.scriptFunction, VM_HashName("crateFn"));
  }
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 1", kFns)), 0);
  ASSERT_EQ(Actors_Restore(blob), 1);
  ActorRecord* r = Actor_RecordAt(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->scriptFunction, Space_AddrOf(VM_FindFunction("crateFn")));
  EXPECT_EQ(Actor_Message(r, ActorMsg_Hit, 0, 0), 0x55u);
}

TEST_F(ActorSnapshot, MalformedBlocksAreRefusedAndTheLiveActorsStay) {
  const i32 skin = Fixture_AddGroup("BONES", 1, {});
  const i32 g = Fixture_AddGroup("CRATE", 0, {});
  SpawnCrate("A", g, 0);
  SpawnCrate("S", skin, 0);
  AnimState* live = Actor_AnimState(Actor_RecordAt(1));
  ASSERT_TRUE(live && RecordArray_Reserve(&live->channels, 1));
  live->channels.count = 1;
  Blob& good = Take();
  const std::vector<u8> bytes = Bytes(good);
  ActorObject first;
  std::memcpy(&first, bytes.data(), sizeof first);
  const u32 rec = first.record.addr, second = first.totalSize;
  ActorObject two;
  std::memcpy(&two, bytes.data() + second, sizeof two);
  auto put = [](std::vector<u8>& b, u64 at, u32 v) { std::memcpy(b.data() + at, &v, 4); };
  struct Case {
    const char* what;
    std::function<void(std::vector<u8>&, Blob&)> spoil;
  };
  const Case cases[] = {
      {"count past the data", [](std::vector<u8>&, Blob& b) { b.count = 3; }},
      {"trailing bytes", [](std::vector<u8>&, Blob& b) { b.count = 1; }},
      {"total size past the block", [&](std::vector<u8>& b, Blob&) { put(b, 0, 0x7FFFFFF0); }},
      {"total size below a header and record", [&](std::vector<u8>& b, Blob&) { put(b, 0, 200); }},
      {"record offset outside", [&](std::vector<u8>& b, Blob&) { put(b, offsetof(ActorObject, record) + 4, 0xFFFFFF00); }},
      {"no record", [&](std::vector<u8>& b, Blob&) { put(b, offsetof(ActorObject, record), 0); }},
      {"script offset inside the header", [&](std::vector<u8>& b, Blob&) { put(b, offsetof(ActorObject, script) + 4, 8); }},
      {"negative key count", [&](std::vector<u8>& b, Blob&) { put(b, rec + offsetof(ActorRecord, keys), 0xFFFFFFFF); }},
      {"keys past the object",
       [&](std::vector<u8>& b, Blob&) {
         put(b, rec + offsetof(ActorRecord, keys), 1000);
         put(b, rec + offsetof(ActorRecord, keys) + 12, 60);
         put(b, rec + offsetof(ActorRecord, keys) + 16, 160);
       }},
      {"short key records",
       [&](std::vector<u8>& b, Blob&) {
         put(b, rec + offsetof(ActorRecord, keys), 1);
         put(b, rec + offsetof(ActorRecord, keys) + 12, 4);
         put(b, rec + offsetof(ActorRecord, keys) + 16, 160);
       }},
      {"key records not whole words",
       [&](std::vector<u8>& b, Blob&) {
         put(b, rec + offsetof(ActorRecord, keys), 1);
         put(b, rec + offsetof(ActorRecord, keys) + 12, 62);
         put(b, rec + offsetof(ActorRecord, keys) + 16, rec);
       }},
      {"channel count past the block",
       [&](std::vector<u8>& b, Blob&) { put(b, second + two.anim.addr + offsetof(AnimState, channels), 5000); }},
      {"channel records of another size",
       [&](std::vector<u8>& b, Blob&) { put(b, second + two.anim.addr + offsetof(AnimState, channels) + 12, 8); }},
      {"skinned block shorter than its state", [&](std::vector<u8>& b, Blob&) { put(b, second + offsetof(ActorObject, anim), 8); }},
      {"data word outside the space", [](std::vector<u8>&, Blob& b) { b.data = Addr32<u8>(0xFFFFFFF0); }},
  };
  for (const Case& c : cases) {
    std::vector<u8> spoiled = bytes;
    Blob blob = good;
    c.spoil(spoiled, blob);
    const u32 copy = Space_Alloc(u32(spoiled.size()), kSpaceBlob);
    std::memcpy(Space_Span(copy, u32(spoiled.size())), spoiled.data(), spoiled.size());
    if (blob.data.a == good.data.a) blob.data = Addr32<u8>(copy);
    const u32 before = PtrArray_Get(&gActorList, 0);
    EXPECT_EQ(Actors_Restore(&blob), 0) << c.what;
    EXPECT_EQ(gActorList.count, 2) << c.what;
    EXPECT_EQ(PtrArray_Get(&gActorList, 0), before) << c.what << ": live actors untouched";
    Space_Free(copy);
  }
}

// Stored blocks may have any size and lie at any offset inside their object:
// the restore lays each out afresh.
TEST_F(ActorSnapshot, BlocksOfAnySizeAtAnyOffsetRestore) {
  const i32 g = Fixture_AddGroup("CRATE", 0, {});
  SpawnCrate("A", g, 0);
  SpawnCrate("B", g, 0);
  Actor_RecordAt(0)->position = {1, 2, 3};
  Blob& good = Take();
  const std::vector<u8> bytes = Bytes(good);
  ActorObject first;
  std::memcpy(&first, bytes.data(), sizeof first);
  const u32 rec = first.record.addr;
  auto put = [](std::vector<u8>& b, u64 at, u32 v) { std::memcpy(b.data() + at, &v, 4); };
  struct Case {
    const char* what;
    std::function<void(std::vector<u8>&)> shape;
  } cases[] = {
      {"script block not whole words", [&](std::vector<u8>& b) { put(b, offsetof(ActorObject, script), 190); }},
      {"record off a word",
       [&](std::vector<u8>& b) {
         std::memmove(b.data() + rec - 2, b.data() + rec, sizeof(ActorRecord));
         put(b, offsetof(ActorObject, record) + 4, rec - 2);
         put(b, offsetof(ActorObject, script), first.script.size - 2);
       }},
  };
  for (const Case& c : cases) {
    std::vector<u8> shaped = bytes;
    c.shape(shaped);
    Blob blob = good;
    const u32 copy = Space_Alloc(u32(shaped.size()), kSpaceBlob);
    std::memcpy(Space_Span(copy, u32(shaped.size())), shaped.data(), shaped.size());
    blob.data = Addr32<u8>(copy);
    ASSERT_EQ(Actors_Restore(&blob), 1) << c.what;
    ASSERT_EQ(gActorList.count, 2) << c.what;
    const ActorRecord* a = Actor_RecordAt(0);
    ASSERT_NE(a, nullptr) << c.what;
    EXPECT_STREQ(a->name, "A") << c.what;
    EXPECT_EQ(a->position.z, 3.0f) << c.what;
    EXPECT_STREQ(Actor_RecordAt(1)->name, "B") << c.what;
    Space_Free(copy);
  }
}

// A level file's actor may state a total size that is not whole words: the
// snapshot packs objects back to back, so every object behind it (its record,
// skinned state and channels) lies off a word boundary in the blob.
TEST_F(ActorSnapshot, ObjectsBehindOneOfASizeNotInWholeWordsStoreAndRestore) {
  Fixture_AddGroup("CRATE", 0, {});
  SkinTest_PlainGroup("BONES");
  FixtureActor odd{"odd", "crate"};
  FixtureActor keyed{"keyed", "crate", {5, 6, 7}};
  keyed.keys = {{{9, 9, 9}}, {{1, 2, 3}}};
  FixtureActor skinned{"skinned", "bones", {1, 1, 1}};
  for (const i32 extra : {1, 2, 3}) {
    SCOPED_TRACE(extra);
    for (i32 i = gActorList.count - 1; i >= 0; --i) Actor_Destroy(i);
    std::vector<u8> body = Fixture_ActorsListNewElement(odd, 0, extra);
    for (const FixtureActor* a : {&keyed, &skinned}) {
      const std::vector<u8> e = Fixture_ActorsListNewElement(*a);
      body.insert(body.end(), e.begin(), e.end());
    }
    Actors_ReadListNew(body.data(), u32(body.size()), 3, 160);
    ASSERT_EQ(gActorList.count, 3);
    AnimState* live = Actor_AnimState(Actor_RecordAt(2));
    ASSERT_TRUE(live);
    AniCh_StopLayer(live, 0);
    const AniChannel c = SkinTest_Channel(0, 0.25f, 1);
    RecordArray_Append(&live->channels, &c);
    Blob& blob = Take();
    ASSERT_EQ(blob.count, 3u);
    ASSERT_EQ(Actors_Restore(&blob), 1);
    ASSERT_EQ(gActorList.count, 3);
    EXPECT_STREQ(Actor_RecordAt(0)->name, "ODD");
    const ActorRecord* k = Actor_RecordAt(1);
    EXPECT_STREQ(k->name, "KEYED");
    EXPECT_EQ(k->position.x, 5.0f);
    ASSERT_EQ(k->keys.count, 2);
    EXPECT_EQ(Actor_Key(k, 1)->position.z, 3.0f);
    EXPECT_STREQ(Actor_RecordAt(2)->name, "SKINNED");
    AnimState* restored = Actor_AnimState(Actor_RecordAt(2));
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(restored->channels.count, 1);
    EXPECT_FLOAT_EQ(AniCh_Channel(restored, 0)->time, 0.25f);
    EXPECT_EQ(AniCh_Channel(restored, 0)->layer, 1);
  }
}

TEST_F(ActorSnapshot, AHandlerIndexOutsideTheTableOrEmptyBindsTheNullHandler) {
  const i32 g = Fixture_AddGroup("CRATE", 0, {});
  SpawnCrate("A", g, 0);
  Blob& good = Take();
  std::vector<u8> bytes = Bytes(good);
  ActorObject o;
  std::memcpy(&o, bytes.data(), sizeof o);
  for (u32 index : {15u, 0xFFFFFFFFu, u32(HandlerIndex_BoneFollower)}) {
    const ActorHandler kept = gActorHandlerTable[HandlerIndex_BoneFollower];
    gActorHandlerTable[HandlerIndex_BoneFollower] = nullptr;
    std::memcpy(Space_Span(good.data.a, good.byteSize), bytes.data(), bytes.size());
    std::memcpy(static_cast<u8*>(Space_Span(good.data.a, good.byteSize)) + o.record.addr + offsetof(ActorRecord, handler),
                &index, 4);
    ASSERT_EQ(Actors_Restore(&good), 1);
    EXPECT_EQ(Actor_RecordAt(0)->handler, u32(HandlerIndex_Null) + 1) << index;
    gActorHandlerTable[HandlerIndex_BoneFollower] = kept;
  }
}

TEST(ActorHandlers, RegisterKeepsTheFixedOrder) {
  ActorHandlers_Register();
  EXPECT_EQ(gActorHandlerTable[HandlerIndex_Null], Handler_Null);
  EXPECT_EQ(gActorHandlerTable[HandlerIndex_Default], ActorHandler_Default);
  EXPECT_EQ(gActorHandlerTable[HandlerIndex_Solid], ActorHandler_Solid);
  EXPECT_EQ(gActorHandlerTable[HandlerIndex_Projectile], ActorHandler_Projectile);
  EXPECT_EQ(gActorHandlerTable[HandlerIndex_Script], ActorHandler_Script);
  EXPECT_EQ(gActorHandlerTable[HandlerIndex_Remnant], ActorHandler_Remnant);
}

}  // namespace
