// Game-state snapshots on a running fixture level: quick save and quick
// load in the same part, a load across parts through level start, level
// restart from the level-start snapshot, and malformed records refused with
// the running game untouched.
#include "frontend/frontend.h"
#include "frontend/inventory.h"

#include "actors/actor.h"
#include "actors/effect.h"
#include "actors/mainactor.h"
#include "actors/player.h"
#include "core/frametime.h"
#include "core/log.h"
#include "core/space.h"
#include "game/frame.h"
#include "render/camera.h"
#include "render/render.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/possessions_data.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/effect_fixture.h"
#include "tests/support/recording_backend.h"
#include "world/dynlight.h"
#include "world/level.h"
#include "world/trigger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Each test begins in level 1, part 1, entered through the same request and Level_Advance path
// that the tests use later. The state under test is global, so TearDown has to free it for the
// next test.
struct Snapshots : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    RecBackend_Install();
    ASSERT_TRUE(DemoData_WriteLevel(dir.Path()));
    // These globals outlive a test. Zeroing them first means the check below proves that this Jump
    // loaded the level.
    gLevelLoaded = gContinuePlay = gGameEnding = gPlayIntro = 0;
    Jump(1, 1);
    ASSERT_EQ(gLevelLoaded, 1);
    ASSERT_NE(gMainActor, nullptr);
  }
  // dir is destroyed only after TearDown, so the level is unloaded and the log closed while the
  // directory still exists.
  void TearDown() override {
    GameState_Free(&gQuickSaveState);
    Level_Unload();
    Log_Close();
  }
  // Sets the target, raises both requests and runs Level_Advance once. It doesn't report failure,
  // so callers check gLevelLoaded themselves.
  void Jump(i32 level, i32 part) {
    G_LevelNum = level;
    G_LevelPartNum = part;
    gLevelJumpRequest = gLevelEndRequest = 1;
    Level_Advance();
  }
};

// Copies the block's contents out of the space so that two snapshots compare by value, not by
// address. A block whose span is null gives an empty vector.
std::vector<u8> BlockBytes(const Blob& b) {
  const u8* p = static_cast<const u8*>(Space_Span(b.data.a, b.byteSize));
  return p ? std::vector<u8>(p, p + b.byteSize) : std::vector<u8>{};
}

// Looks the record up on each call, so no test holds a trigger pointer across a restore.
TriggerRecord* Trigger0() { return RecordArray_Get<TriggerRecord>(&gTriggers, 0); }

TEST_F(Snapshots, QuickLoadInTheSamePartBringsTheWorldBackAsItWas) {
  const Vec3 here{321.0f, -654.0f, 12.0f};
  gMainActor->position = here;
  // The light gets both an address to follow and a name. The address can go stale when the actors
  // are rebuilt; the name is what the restore can search for.
  ASSERT_GE(DynamicLight_AddFollowing(Space_AddrOf(&gMainActor->position), "MAINACTOR", 10, 20, 10, 0xFFFFFFFF, 1),
            0);
  // Read after the light was added, so lights - 1 is the index of the following light.
  const i32 lights = DynamicLights()->count;
  ASSERT_GT(gTriggers.count, 0);
  Trigger0()->state = 5;
  gCamera.farClip = 4321.0f;
  gFogColor = 0x123456;
  // The snapshot keeps whole seconds: 61999 ms is stored as 61 and comes back as 61000 ms, losing
  // the last 999 ms.
  gPlayTimeMs = 61999;
  const std::string items = Fixture_ItemListText();
  Inventory_ParseList(reinterpret_cast<const u8*>(items.data()), u32(items.size()));
  // Three adds make two records, because the second herb joins the first. The herb's count is then
  // 1, so it counts the copies beyond the first.
  for (i32 d : {kDemoItemKey, kDemoItemHerb, kDemoItemHerb}) Inventory_Add(d, 0);
  const i32 actors = gActorList.count;
  ASSERT_EQ(GameState_Save(&gQuickSaveState), 1);
  // A second snapshot with nothing changed in between must hold the same bytes, which shows that
  // saving doesn't disturb the state it reads. The camera block is left out of the comparison.
  GameState* again = nullptr;
  ASSERT_EQ(GameState_Save(&again), 1);
  for (u32 i = 0; i < GS_BLOCK_COUNT; ++i)
    if (i != GS_BLOCK_CAMERA) {
      EXPECT_EQ(BlockBytes(gQuickSaveState->blocks[i]), BlockBytes(again->blocks[i])) << i;
    }
  GameState_Free(&again);
  EXPECT_EQ(gQuickSaveState->level, 1);
  EXPECT_EQ(gQuickSaveState->part, 1);
  EXPECT_EQ(gQuickSaveState->playTimeSeconds, 61u);

  // Walk on: the world changes everywhere.
  gMainActor->position = {0, 0, 0};
  // One actor too many, so the count matches again only if the restore replaces the list instead
  // of adding to it.
  Actor_Spawn(1, 2, 3, 0, 0, 0, "EXTRA", -1, HandlerIndex_Default, 0);
  Trigger0()->state = 9;
  gCamera.farClip = 10.0f;
  gFogColor = 0;
  DynamicLights()->count = 0;
  gPlayerItems.count = 0;
  gSaveAllowed = 0;
  // The saved part is the running one, so the restore takes effect inside this call, with no
  // Level_Advance and nothing left in gPendingSnapshot.
  ASSERT_EQ(GameState_Restore(gQuickSaveState), 1);
  ASSERT_NE(gMainActor, nullptr);
  EXPECT_EQ(gMainActor->position.x, here.x);
  EXPECT_EQ(gMainActor->position.y, here.y);
  EXPECT_EQ(gActorList.count, actors);
  EXPECT_EQ(Trigger0()->state, 5u);
  EXPECT_EQ(gCamera.farClip, 4321.0f);
  EXPECT_EQ(gFogColor, 0x123456u);
  EXPECT_EQ(gPlayTimeMs, 61000u);
  EXPECT_EQ(gSaveAllowed, 1);
  EXPECT_EQ(gPlayerItems.count, 2);
  ASSERT_NE(Inventory_Find(kDemoItemHerb), nullptr);
  EXPECT_EQ(Inventory_Find(kDemoItemHerb)->count, 1);
  ASSERT_EQ(DynamicLights()->count, lights);
  const DynamicLight* l = RecordArray_Get<DynamicLight>(DynamicLights(), lights - 1);
  EXPECT_EQ(l->followed.get(), &gMainActor->position) << "the light found the new heroine by name";
  EXPECT_EQ(gPendingSnapshot, nullptr);
}

TEST_F(Snapshots, QuickLoadFromAnotherPartSwitchesBackAndRestartRestartsThatPart) {
  const Vec3 start = gMainActor->position;
  gMainActor->position = {111.0f, 222.0f, 0.0f};
  ASSERT_EQ(GameState_Save(&gQuickSaveState), 1);
  Jump(2, 1);
  ASSERT_EQ(gLevelLoaded, 1);
  ASSERT_EQ(G_LevelNum, 2);
  // A result of 1 here means accepted, not yet applied: the part numbers are switched back and the
  // snapshot waits for level start. gPendingSnapshot is the quick slot's own pointer, so the slot
  // must not be freed before Level_Advance has run.
  ASSERT_EQ(GameState_Restore(gQuickSaveState), 1);
  EXPECT_EQ(gPendingSnapshot, gQuickSaveState);
  EXPECT_EQ(G_LevelNum, 1);
  // Loads the part, applies the waiting snapshot and clears gPendingSnapshot.
  Level_Advance();
  ASSERT_EQ(G_LevelNum, 1);
  ASSERT_NE(gMainActor, nullptr);
  EXPECT_EQ(gMainActor->position.x, 111.0f);
  EXPECT_EQ(gPendingSnapshot, nullptr);
  EXPECT_TRUE(GameState_IsValid(gQuickSaveState)) << "the quick slot is kept";
  // "Restart Level" returns to the fresh start of the part, not the load.
  ASSERT_EQ(GameState_Restore(gLevelStartState), 1);
  EXPECT_EQ(gMainActor->position.x, start.x);
  EXPECT_EQ(gMainActor->position.y, start.y);
  // Restoring must neither use up the level-start snapshot nor alter its blocks, so a second
  // restart has to work like the first.
  ASSERT_EQ(GameState_Restore(gLevelStartState), 1);  // and again
  EXPECT_EQ(gMainActor->position.x, start.x);
}

TEST_F(Snapshots, ALoadWithNoLevelRunningStartsTheSavedPart) {
  gMainActor->position = {111.0f, 222.0f, 0.0f};
  ASSERT_EQ(GameState_Save(&gQuickSaveState), 1);
  Level_Unload();  // the title menu: the part's numbers stay
  ASSERT_EQ(gLevelLoaded, 0);
  // The part numbers still match the snapshot, so comparing them alone would choose a restore in
  // place. gLevelLoaded has to be considered as well.
  ASSERT_EQ(GameState_Restore(gQuickSaveState), 1);
  EXPECT_EQ(gPendingSnapshot, gQuickSaveState) << "handed to level start, not restored onto nothing";
  EXPECT_EQ(gLevelJumpRequest, 1);
  // The restore raised the jump request itself, so Level_Advance is enough here without Jump.
  Level_Advance();
  ASSERT_EQ(gLevelLoaded, 1);
  ASSERT_NE(gMainActor, nullptr);
  EXPECT_EQ(gMainActor->position.x, 111.0f);
  EXPECT_EQ(gPendingSnapshot, nullptr);
}

TEST_F(Snapshots, MalformedRecordsAreRefusedAndTheGameIsUntouched) {
  ASSERT_EQ(GameState_Save(&gQuickSaveState), 1);
  // A shallow copy: its blocks share their data with gQuickSaveState. The cases below may change
  // the block descriptors, but must not write through them or free them.
  const GameState good = *gQuickSaveState;
  ASSERT_GT(good.blocks[GS_BLOCK_ACTORS].count, 0u);
  gMainActor->position = {5.0f, 6.0f, 7.0f};
  Trigger0()->state = 9;
  // Kept for its address: if the pointer is unchanged after a refusal, the actors were not
  // rebuilt.
  ActorRecord* heroine = gMainActor;
  struct Case {
    const char* what;
    std::function<void(GameState&)> spoil;
  };
  // Each case breaks one field and leaves the rest valid. The two actor cases cross the same limit
  // from both sides: one record more than the bytes hold, then 4 bytes fewer than the records
  // need.
  const Case cases[] = {
      {"empty record", [](GameState& s) { s.valid = 0; }},
      {"level outside the game", [](GameState& s) { s.level = 99; }},
      {"part 0", [](GameState& s) { s.part = 0; }},
      {"part past the level", [](GameState& s) { s.part = 40; }},
      {"block data outside the space", [](GameState& s) { s.blocks[GS_BLOCK_CAMERA].data = Addr32<u8>(0xFFFFFF00); }},
      {"block size past its data", [](GameState& s) { s.blocks[GS_BLOCK_CAMERA].byteSize = 0x7FFFFFFF; }},
      {"actor count past the block", [](GameState& s) { ++s.blocks[GS_BLOCK_ACTORS].count; }},
      {"actor block short", [](GameState& s) { s.blocks[GS_BLOCK_ACTORS].byteSize -= 4; }},
      {"object count past the block", [](GameState& s) { s.blocks[GS_BLOCK_LEVELOBJECTS].count = 0x10000000; }},
      {"trigger count past the block", [](GameState& s) { s.blocks[GS_BLOCK_TRIGGERS].count += 1; }},
      {"light count past the block", [](GameState& s) { s.blocks[GS_BLOCK_LIGHTS].count = 1000; }},
      {"item count past the block", [](GameState& s) { s.blocks[GS_BLOCK_ITEMS].count = 5; }},
  };
  for (const Case& c : cases) {
    GameState spoiled = good;
    c.spoil(spoiled);
    // The position and trigger state were changed after the save, so a restore that applied some
    // blocks before finding the bad one would show up below.
    EXPECT_EQ(GameState_Restore(&spoiled), 0) << c.what;
    EXPECT_EQ(gMainActor.get(), heroine) << c.what;
    EXPECT_EQ(gMainActor->position.x, 5.0f) << c.what;
    EXPECT_EQ(Trigger0()->state, 9u) << c.what;
  }
  EXPECT_EQ(GameState_Restore(nullptr), 0);
  // What the restore can do is not refused: spare blocks are never read, a
  // snapshot taken before any level ran is level 0 part 0, and a level
  // object's marker may hold any non-zero value.
  GameState spare = good;
  spare.blocks[25] = good.blocks[GS_BLOCK_CAMERA];
  // GameState_Check only gives the verdict and is not followed by a restore, so these variants can
  // be tried without changing the level.
  EXPECT_EQ(GameState_Check(&spare), 1);
  GameState noLevel = good;
  noLevel.level = noLevel.part = 0;
  EXPECT_EQ(GameState_Check(&noLevel), 1);
  ASSERT_EQ(GameState_Restore(gQuickSaveState), 1);  // the stored blocks were never written
  // The intact snapshot does apply, so the refusals above came from the spoiled fields.
  EXPECT_NE(gMainActor->position.x, 5.0f);
}

// A copy of block i whose bytes the test may change, put in place of it.
template <typename T>
T* EditBlock(GameState& s, u32 i) {
  // Snapshots copied from one another share block data, so an edit in place would spoil the good
  // one too. The copy belongs to the caller, who must free it. T must be the block's record type,
  // as the returned array is sized by the record count.
  const Blob stored = s.blocks[i];
  Blob copy{};
  BlobFromBytes(&copy, Space_Span(stored.data.a, stored.byteSize), stored.byteSize);
  // BlobFromBytes is given only bytes and a size, so the record count is carried over by hand.
  copy.count = stored.count;
  s.blocks[i] = copy;
  return Space_Array<T>(copy.data.a, copy.count);
}

TEST_F(Snapshots, EffectsComeBackWithTheirTimeLeftAndAPausedOneStaysPaused) {
  const DemoCamera view = DemoData_Camera();
  gCamera.position = view.position;
  gCamera.rotation = view.rotation;
  // Moves the tick on by a chosen amount before each render, so effect ages follow from the test's
  // numbers and not from real time.
  const auto frame = [](u32 ms) {
    G_FrameTick += ms;
    gSkipPresentOnce = 1;
    Render_Frame();
  };
  // The level's flames and aura, and a flame on the heroine, paused.
  Effect_Spawn("FLAME", 0, nullptr, nullptr, 5000, gMainActor, G_FrameTick);
  frame(16);
  frame(100);
  Effects_PauseActor(gMainActor);
  frame(100);
  const i32 count = gEffectInstances.count;
  ASSERT_GE(count, 4);
  const EffectInstance* flame = EffectTest_Instances("FLAME")[0];
  const i32 particles = EffectTest_Particles(flame);
  ASSERT_GT(particles, 0);
  // Time left is start + duration - now. An effect started at tick 1000 for 5000 ms has 4784 ms
  // left at tick 1216. This must survive the restore, although the start tick itself has to move.
  const u32 saved = G_FrameTick, left = flame->start + flame->duration - saved;
  const EffectInstance* paused = Effect_Instance(count - 1);
  ASSERT_TRUE(paused->flags & kEffectPaused);
  // A paused effect is the exception: its start must come back unshifted.
  const u32 pausedStart = paused->start;
  ASSERT_EQ(GameState_Save(&gQuickSaveState), 1);
  EXPECT_EQ(Effect_Instance(0)->start, EffectTest_Instances("FLAME")[0]->start) << "the live times are kept";

  // Walk on: the effects change, the clock runs on.
  frame(700);
  // Empties the live effects, so whatever is found after the restore came from the snapshot.
  Effect_RemoveFromActor(Actor_RecordAt(0), 0);
  Effects_ResetAll();
  frame(16);
  ASSERT_EQ(GameState_Restore(gQuickSaveState), 1);
  ASSERT_EQ(gEffectInstances.count, count);
  // Looked up again, because pointers taken before the restore may no longer lead to the rebuilt
  // records.
  flame = EffectTest_Instances("FLAME")[0];
  EXPECT_EQ(flame->start + flame->duration - G_FrameTick, left);
  EXPECT_EQ(EffectTest_Particles(flame), particles);
  const EffectNode* particle = Effect_Node(Effect_Node(flame->roots[0])->firstChild);
  EXPECT_FALSE(particle->state & kNodeRelative);
  EXPECT_LE(particle->birth, G_FrameTick);
  // The clock is 716 ms past the save. A particle born 50 ms before the save must now have its
  // birth at saved + 666, later than the save itself.
  EXPECT_GT(particle->birth, saved) << "its age is what it was when saved";
  paused = Effect_Instance(count - 1);
  EXPECT_TRUE(paused->flags & kEffectPaused);
  EXPECT_EQ(paused->start, pausedStart);
  EXPECT_EQ(paused->actorPosition.get(), &gMainActor->position) << "found again by her name";
  EXPECT_GE(Effect_FindTemplate("FLAME"), 0) << "its file loaded again";
  // One more frame takes the rebuilt effects through an update and a draw.
  frame(16);
}

TEST_F(Snapshots, MalformedEffectBlocksAreRefused) {
  Effect_Spawn("FLAME", 0, nullptr, nullptr, 5000, gMainActor, G_FrameTick);
  // Emits by hand, without a frame, so that the last instance's root has a child for the looping
  // case below.
  Effect_UpdateEmitter(Effect_Instance(gEffectInstances.count - 1)->roots[0], G_FrameTick);
  ASSERT_EQ(GameState_Save(&gQuickSaveState), 1);
  const GameState good = *gQuickSaveState;
  const i32 instances = gEffectInstances.count;
  // Valid node indices end at nodes - 1, so nodes itself is the first bad index used in the cases.
  const u32 nodes = good.blocks[GS_BLOCK_EFFECTNODES].count;
  ASSERT_GT(nodes, 0u);
  struct Case {
    const char* what;
    std::function<void(GameState&)> spoil;
  };
  // The first three cases change only the snapshot's own fields. The others reach into block data
  // and so go through EditBlock.
  const Case cases[] = {
      {"a name past its block", [](GameState& s) { ++s.blocks[GS_BLOCK_EFFECTNAMES].count; }},
      {"an instance past its block", [](GameState& s) { ++s.blocks[GS_BLOCK_EFFECTINSTANCES].count; }},
      {"the free list past the nodes", [&](GameState& s) { s.effectNodeFree = i32(nodes); }},
      {"seven roots", [](GameState& s) { EditBlock<EffectInstance>(s, GS_BLOCK_EFFECTINSTANCES)[0].rootCount = 7; }},
      {"a root past the nodes",
       [&](GameState& s) { EditBlock<EffectInstance>(s, GS_BLOCK_EFFECTINSTANCES)[0].roots[0] = i32(nodes); }},
      {"a template of eleven nodes",
       [](GameState& s) { EditBlock<EffectTemplate>(s, GS_BLOCK_EFFECTTEMPLATES)[0].nodeCount = 11; }},
      {"a child list that loops",
       [&](GameState& s) {
         EffectNode* n = EditBlock<EffectNode>(s, GS_BLOCK_EFFECTNODES);
         const Blob& b = s.blocks[GS_BLOCK_EFFECTINSTANCES];
         const EffectInstance& last = Space_Array<EffectInstance>(b.data.a, b.count)[b.count - 1];
         const i32 child = n[last.roots[0]].firstChild;  // the flame that emitted
         ASSERT_GE(child, 0);
         // A particle that is its own next sibling would keep a plain walk of the list going for
         // ever, so the check has to notice the repeat.
         n[child].nextSibling = child;
       }},
      {"two instances of one root",
       [](GameState& s) {
         EffectInstance* e = EditBlock<EffectInstance>(s, GS_BLOCK_EFFECTINSTANCES);
         // Both instances would then own the same node tree.
         e[1].roots[0] = e[0].roots[0];
       }},
  };
  for (const Case& c : cases) {
    GameState spoiled = good;
    c.spoil(spoiled);
    EXPECT_EQ(GameState_Restore(&spoiled), 0) << c.what;
    EXPECT_EQ(gEffectInstances.count, instances) << c.what;
    // A data address that differs from the good snapshot's marks a block replaced by EditBlock.
    // Only those are freed; the rest still belong to gQuickSaveState, which is restored below. The
    // range relies on the effect blocks being numbered together.
    for (u32 i = GS_BLOCK_EFFECTNAMES; i <= GS_BLOCK_EFFECTNODES; ++i)
      if (spoiled.blocks[i].data != good.blocks[i].data) BlobFree(&spoiled.blocks[i]);
  }
  ASSERT_EQ(GameState_Restore(gQuickSaveState), 1);
  EXPECT_EQ(gEffectInstances.count, instances);
}

TEST_F(Snapshots, TheRenderBlockAppliesOnlyItsSevenWords) {
  Blob b{};
  // The last two words are float bits: 0x3F000000 is 0.5 and 0x40000000 is 2.0, the value read
  // back from gFogParams[1].
  const u32 words[7] = {0xFF102030, 1, 0x00ABCDEF, 1, 2, 0x3F000000, 0x40000000};
  // Seven words take 28 bytes, so 27 is one byte short and must be refused.
  BlobFromBytes(&b, words, 27);
  EXPECT_EQ(GameState_RestoreRender(&b), 0);
  BlobFree(&b);
  BlobFromBytes(&b, words, sizeof words);
  ASSERT_EQ(GameState_RestoreRender(&b), 1);
  EXPECT_EQ(gClearColor, 0xFF102030u);
  EXPECT_EQ(gFogColor, 0x00ABCDEFu);
  EXPECT_EQ(gFogMode, 2);
  EXPECT_EQ(gFogParams[1], 2.0f);
  BlobFree(&b);
  EXPECT_EQ(GameState_RestoreRender(nullptr), 0);
}

}  // namespace

TEST_F(Snapshots, TheControlBlockRestoresWithoutStalePointersOrCarriers) {
  MainActorControl* c = MainActor_GetControl();
  c->life = 42.0f;
  ASSERT_EQ(GameState_Save(&gQuickSaveState), 1);
  // A save file may carry any pointer words: they must not come back.
  Blob& stored = gQuickSaveState->blocks[GS_BLOCK_MAINACTORCONTROL];
  // The stored bytes are about to be written through a MainActorControl pointer, so their size
  // must match first.
  ASSERT_EQ(stored.byteSize, sizeof(MainActorControl));
  MainActorControl* copy = Space_Ptr<MainActorControl>(stored.data.a);
  // Even an address that is valid now has to be dropped, since a stored pointer proves nothing
  // about the level being restored into.
  copy->fireTargetActor = Addr32<ActorRecord>(Space_AddrOf(gMainActor.get()));
  copy->staffTip = Addr32<Vec3>(0x1234);
  copy->staffBase = Addr32<Vec3>(0x5678);
  // One live staff pointer is set and the other null, so the test tells keeping the running values
  // apart from clearing both or loading both.
  const Addr32<Vec3> tip = Addr32<Vec3>::Of(&gMainActor->position);
  c->staffTip = tip;
  c->staffBase = Addr32<Vec3>();
  c->life = 1.0f;
  // The carrier and idle values are globals outside the control block, so the restore has to reset
  // them separately.
  gCarrierActor = gMainActor;
  gCarrierObject = 5;
  gIdleTimerMs = 3000;
  gIdleAnimCount = 1;

  ASSERT_EQ(GameState_Restore(gQuickSaveState), 1);
  c = MainActor_GetControl();
  EXPECT_EQ(c->life, 42.0f);
  EXPECT_FALSE(c->fireTargetActor);
  EXPECT_EQ(c->staffTip.a, tip.a) << "the running level's staff points stay";
  EXPECT_EQ(c->staffBase.a, 0u);
  EXPECT_EQ(gCarrierActor, nullptr);
  EXPECT_EQ(gCarrierObject, 0u);
  EXPECT_EQ(gIdleTimerMs, 0);
  EXPECT_EQ(gIdleAnimCount, 0);
}

TEST_F(Snapshots, DeathRestartsThePartFromItsStart) {
  MainActorControl* c = MainActor_GetControl();
  const Vec3 start = gMainActor->position;
  // Moved 500 units away, so being back at start afterwards can only come from the restart.
  gMainActor->position = {start.x + 500.0f, start.y, start.z};
  HitBlock* hit = HitBlock_Get();
  *hit = {250.0f, 1, -1, Addr32<Vec3>(), Addr32<Vec3>()};
  // The hit travels as an address in the space. Its 250 is more than the full life of 100, so one
  // message kills.
  Actor_Message(gMainActor, ActorMsg_Damage, Space_AddrOf(hit), 0xFFFFFFFFu);
  ASSERT_EQ(c->dead, 1u);
  EXPECT_EQ(gSaveAllowed, 0);
  // Without a button press the part restarts by itself after 15 s.
  G_TimePast = 0.05f;
  // At 0.05 s a step, 15 s takes 300 steps; 320 leaves a second to spare and keeps the loop from
  // running for ever if no restart comes.
  for (i32 i = 0; i < 320 && c->dead; ++i) {
    PlayerControl_Update();
    // Fetched again after each update, because the restart may happen inside it.
    c = MainActor_GetControl();
  }
  ASSERT_NE(gMainActor, nullptr);
  EXPECT_EQ(c->dead, 0u);
  EXPECT_EQ(c->life, 100.0f);
  EXPECT_EQ(gMainActor->position.x, start.x);
  EXPECT_EQ(gSaveAllowed, 1);
}
