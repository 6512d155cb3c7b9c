// Level triggers: the per-frame test, firing and chains, the old record
// form, targets and the snapshot block.
#include "world/trigger.h"

#include "actors/mainactor.h"
#include "core/frametime.h"
#include "core/log.h"
#include "render/camera.h"
#include "tests/fixtures/world_writer.h"
#include "tests/support/actor_fixture.h"
#include "world/campath.h"
#include "world/level.h"
#include "world/meshobject.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

namespace {

// Two units wide and high with z starting at 0, so the position she is given is the middle of her
// base. Next to the trigger boxes used here she is nearly a point, and her position alone decides
// whether she is inside.
const Box kHerBox{{-1, -1, 0}, {1, 1, 2}};
// A TriggerSpec left at its default position is entered at the origin. The other place lies 1000
// units off along y, out of reach of such a trigger.
const Vec3 kOutside{0, -1000, 0}, kInside{0, 0, 0};

// Each test builds triggers with Add, calls Triggers_ResetAll, then drives them either frame by
// frame or with Trigger_Fire. The lists and request words are globals, so SetUp empties or presets
// what the tests read back; a test that changes another global must put it back itself.
struct Triggers : ::testing::Test {
  ActorRecord* her = nullptr;

  void SetUp() override {
    TestActors_Reset();
    her = TestActors_AddHeroine(kOutside, kHerBox);
    MainActor_GetControl()->box = kHerBox;
    // Freed before Init, so a list left by an earlier user is released and not just overwritten.
    // The kind kSpaceTriggers puts the records where scripts can reach them, which one test
    // checks.
    RecordArray_Free(&gTriggers);
    RecordArray_Init(&gTriggers, kTriggerRecordSize, 10, 20, kSpaceTriggers);
    RecordArray_Free(&gMeshObjects);
    RecordArray_Init(&gMeshObjects, sizeof(MeshObject), 10, 20);
    RecordArray_Free(&gLevelCameras);
    RecordArray_Init(&gLevelCameras, sizeof(LevelCamera), 30, 20);
    // Delays count down by this frame time. At 0.02 s a delay of 0.05 s runs out on the third
    // countdown step: 0.03, 0.01, then below zero.
    G_TimePast = 0.02f;
    gCurLevelCamera = 0;
    gLevelEndRequest = gLevelJumpRequest = 0;
    gUsedItem = -1;
  }
  void TearDown() override {
    // Target lists are found through the words in the trigger records, so they have to go while
    // those records still exist. Freeing gTriggers first would leave no way to reach them.
    Triggers_FreeTargets();
    RecordArray_Free(&gTriggers);
    RecordArray_Free(&gMeshObjects);
    RecordArray_Free(&gLevelCameras);
    TestActors_Reset();
    gLevelEndRequest = 0;
  }

  // Turns the spec into stored bytes and passes them to Triggers_Read, so the reader is part of
  // every test that adds a trigger this way. Records are appended: the first Add to an empty list
  // gives index 0, and the chain and enter words of other triggers refer to these indices.
  // Triggers_ResetAll has to follow the last Add before a test fires triggers or looks at
  // handlers, targets or world boxes.
  static void Add(const TriggerSpec& s) {
    const std::vector<u8> r = Fixture_TriggerRecord(s);
    Triggers_Read(r.data(), u32(r.size()), kTriggerRecordSize);
  }
  static TriggerRecord* T(i32 i) { return RecordArray_Get<TriggerRecord>(&gTriggers, i); }
  // One frame: she is moved first, then tested. Entering and leaving are changes between two
  // calls, so a new entry needs a frame outside before the frame inside.
  void Frame(const Vec3& at) {
    her->position = at;
    Triggers_Update();
  }
  // A trigger that does nothing but become disabled when it fires once.
  static TriggerSpec Marker() {
    TriggerSpec s;
    // Far from where she stands in these tests, so a marker left here goes off only through a
    // chain or a direct fire. One-shot then turns it off, and kTrigPresenceDisabled is the lasting
    // proof that it fired.
    s.position = {5000, 5000, 5000};
    s.behaviour = TrigFire_Enter | TrigFire_OneShot;
    return s;
  }
  // The first word of each recorded hit message, in the order sent. A trigger of type
  // TrigType_MainMessage sends its enter[0] there, so giving each trigger its own number makes the
  // list a log of who fired and when.
  static std::vector<u32> HitParams() {
    std::vector<u32> out;
    for (const RecordedMessage& m : TestActors_Sent(ActorMsg_Hit)) out.push_back(m.a);
    return out;
  }
};

// A camera trigger shows which side fired: entering sets the level camera to
// 1, leaving to 2.
struct FireCase {
  const char* name;
  u32 behaviour;
  f32 delay;
  // Has to be as long as the camera list, since one frame number indexes both.
  std::vector<bool> inside;  // her place frame by frame
  std::vector<i32> camera;   // gCurLevelCamera after each frame (0: nothing fired)
};

TEST_F(Triggers, EnterLeaveOneShotAndDelay) {
  // In the last case she leaves in frame 1, which arms 0.03 s without counting yet. Frame 2 leaves
  // 0.01 s, frame 3 goes below zero and fires the leave side, giving camera 2.
  const std::vector<FireCase> cases = {
      {"enter", TrigFire_Enter, 0, {0, 1, 1, 0, 1}, {0, 1, 0, 0, 1}},
      {"leave", TrigFire_Leave, 0, {0, 1, 1, 0, 1}, {0, 0, 0, 2, 0}},
      {"both", TrigFire_Enter | TrigFire_Leave, 0, {0, 1, 1, 0, 1}, {0, 1, 0, 2, 1}},
      {"one-shot", TrigFire_Enter | TrigFire_OneShot, 0, {0, 1, 0, 1, 0, 1}, {0, 1, 0, 0, 0, 0}},
      // 0.05 s at 0.02 s a frame: the fourth frame after entering, though she left.
      {"delayed", TrigFire_Enter | TrigFire_Delayed, 0.05f, {0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0}},
      {"delayed leave", TrigFire_Leave | TrigFire_Delayed, 0.03f, {1, 0, 0, 0, 0}, {0, 0, 0, 2, 0}},
  };
  for (const FireCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Targets first, then the count: once the count is 0 the old records no longer lead to their
    // target lists.
    Triggers_FreeTargets();
    gTriggers.count = 0;
    TriggerSpec s;
    s.type = TrigType_Camera;
    s.behaviour = c.behaviour;
    s.delay = c.delay;
    s.enter[0] = 1;
    s.leave[0] = 2;
    Add(s);
    // She is put outside before the reset so that every case begins from the same presence,
    // whatever place the case before ended on.
    her->position = kOutside;
    Triggers_ResetAll();
    for (size_t f = 0; f < c.inside.size(); ++f) {
      // Cleared before every frame, so a value seen afterwards was set in that very frame and 0
      // means no trigger fired.
      gCurLevelCamera = 0;
      Frame(c.inside[f] ? kInside : kOutside);
      EXPECT_EQ(gCurLevelCamera, c.camera[f]) << "frame " << f;
    }
  }
  EXPECT_EQ(T(0)->pending, 0);
}

TEST_F(Triggers, RotatedBoxAndStartDisabled) {
  TriggerSpec s;
  s.type = TrigType_Camera;
  s.enter[0] = 3;
  s.boxMin = {-10, -200, -10};
  s.boxMax = {10, 200, 10};
  s.rotation = {16384, 0, 0};  // the long side along x
  Add(s);
  // The second trigger reuses the spec, turned box and all, and differs in place and starting
  // state. She later stands at its very centre, so only the disabled state can keep it silent.
  s.state = TrigState_StartsDisabled;
  s.position = {0, 1000, 0};
  Add(s);
  Triggers_ResetAll();
  // A yaw of 16384 is a quarter of the 65536 units in a circle. The local box of 10 by 200 to each
  // side becomes 200 by 10 in the world.
  EXPECT_NEAR(T(0)->world.min.x, -200, 0.01);
  EXPECT_NEAR(T(0)->world.max.y, 10, 0.01);
  EXPECT_EQ(T(1)->presence, kTrigPresenceDisabled);
  // x 150 lies beyond the unturned box, which ends at 10, but within the turned one, which ends at
  // 200. Testing the local box without its rotation would miss her here.
  Frame({150, 0, 0});
  EXPECT_EQ(gCurLevelCamera, 3);
  gCurLevelCamera = 0;
  Frame({0, 1000, 0});
  EXPECT_EQ(gCurLevelCamera, 0) << "a disabled trigger is not tested";
}

// Slots (5, 0, -1, 7): the per-frame test fires every slot above 0, a fire
// from outside the first three slots of 0 or more.
TEST_F(Triggers, BothChainSlotConventions) {
  for (bool fromUpdate : {true, false}) {
    SCOPED_TRACE(fromUpdate ? "Triggers_Update" : "Trigger_Fire");
    gTriggers.count = 0;
    for (i32 i = 0; i < 8; ++i) {
      TriggerSpec s = Marker();
      if (i == 2) {
        // Index 2 is the one trigger in her path and the owner of the chain. The other seven are
        // markers that record whether they were reached.
        s = TriggerSpec{};
        s.chain = {5, 0, -1, 7};
      }
      Add(s);
    }
    her->position = kOutside;
    Triggers_ResetAll();
    if (fromUpdate)
      Frame(kInside);
    else
      Trigger_Fire(T(2));
    std::vector<i32> fired;
    for (i32 i = 0; i < 8; ++i)
      if (T(i)->presence == kTrigPresenceDisabled) fired.push_back(i);
    // From the frame test 5 and 7 pass, while 0 and -1 are not above 0. From Trigger_Fire 5 and 0
    // pass, -1 is skipped and 7 sits in the fourth slot, which is not looked at. The result is in
    // index order because the scan above goes by index, not by time of firing.
    EXPECT_EQ(fired, fromUpdate ? std::vector<i32>({5, 7}) : std::vector<i32>({0, 5}));
  }
}

// Chains that come back to a trigger being fired end there.
TEST_F(Triggers, ChainsThatLoopEnd) {
  TriggerSpec a;
  a.type = TrigType_MainMessage;
  a.enter[0] = 1;
  a.chain = {1, -1, -1, -1};
  TriggerSpec b = a;
  // B is moved away so that the frame test cannot enter it. Its hit can come only through A's
  // chain.
  b.position = {5000, 5000, 5000};
  b.enter[0] = 2;
  b.chain = {0, -1, -1, -1};
  Add(a);
  Add(b);
  TriggerSpec random;  // picks itself whatever rand() answers
  random.position = {5000, 5000, 5000};
  random.type = TrigType_Random;
  // For a random trigger the four enter words are the indices it picks from. All of them name
  // index 2, the trigger itself, so the self-reference happens on every draw.
  random.enter = {2, 2, 2, 2};
  Add(random);
  Triggers_ResetAll();
  Trigger_Fire(T(0));
  // A sends 1 and fires B, B sends 2 and names A through slot value 0. A is still being fired, so
  // the chain stops there; otherwise the list would go on 1, 2, 1, 2.
  EXPECT_EQ(HitParams(), std::vector<u32>({1, 2}));
  TestActors_Recorder().log.clear();
  Frame(kInside);
  EXPECT_EQ(HitParams(), std::vector<u32>({1, 2})) << "entering A fires A, then B, whose chain back ends";
  Trigger_Fire(T(2));
  SUCCEED() << "a random trigger naming itself returns";
}

// A delayed trigger is not guarded against the chain it runs in: fired from
// inside it, it arms its countdown again. A timer that chains itself fires
// every delay; A -> delayed B -> A keeps going the same way.
TEST_F(Triggers, DelayedTriggersReArmInsideTheirChain) {
  struct Case {
    const char* what;
    bool throughOther;
  } cases[] = {{"self-chained timer", false}, {"A -> delayed B -> A", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Triggers_FreeTargets();
    gTriggers.count = 0;
    TestActors_Recorder().log.clear();
    Add(Marker());  // index 0: the per-frame chains name only indices above 0
    TriggerSpec timer;
    timer.position = {5000, 5000, 5000};
    timer.type = TrigType_MainMessage;
    timer.behaviour = TrigFire_Enter | TrigFire_Delayed;
    timer.delay = 0.05f;
    timer.enter[0] = 7;
    // Index 1 is the timer itself, index 2 the trigger added after it. The second case therefore
    // takes one more step before it comes back to the timer.
    timer.chain = {c.throughOther ? 2 : 1, -1, -1, -1};
    Add(timer);
    TriggerSpec a;
    a.position = {5000, 5000, 5000};
    a.type = TrigType_MainMessage;
    a.enter[0] = 1;
    a.chain = {1, -1, -1, -1};  // back to the timer
    Add(a);
    Triggers_ResetAll();
    Trigger_Fire(T(1));
    // The direct fire only arms the countdown; the message 7 is sent when it runs out.
    ASSERT_EQ(T(1)->pending, kTrigPendingEnter);
    for (i32 f = 0; f < 10; ++f) Frame(kOutside);  // 0.2 s: three delays and more
    const std::vector<u32> hits = HitParams();
    // With 0.05 s at 0.02 s a frame each round takes three frames, so the timer fires in frames 3,
    // 6 and 9 of the ten. The tenth frame is spent inside the next countdown, which is why it must
    // still be pending below.
    EXPECT_GE(std::count(hits.begin(), hits.end(), 7u), 3) << "fired every delay";
    EXPECT_EQ(T(1)->pending, kTrigPendingEnter) << "armed again";
  }
}

TEST_F(Triggers, RandomTriggerWithOneChoiceAlwaysFiresIt) {
  for (i32 i = 0; i < 4; ++i) Add(Marker());
  TriggerSpec random = Marker();
  // Drops the one-shot flag that Marker sets. With it the random trigger would be disabled after
  // its first fire and the other four rounds would prove little.
  random.behaviour = TrigFire_Enter;
  random.type = TrigType_Random;
  random.enter = {3, 3, 3, 3};
  Add(random);
  Triggers_ResetAll();
  for (i32 n = 0; n < 5; ++n) Trigger_Fire(T(4));
  for (i32 i = 0; i < 3; ++i) EXPECT_EQ(T(i)->presence, 0) << i;
  EXPECT_EQ(T(3)->presence, kTrigPresenceDisabled);
}

// An old record's stored number and its name, with the type both together lead to.
struct OldCase {
  const char* name;
  i32 type;
  u32 expected;
};

// The name can override what the stored number would give, and its case matters: with type 9
// "teleport" becomes an object trigger but "TELEPORT" a teleport. The choice is thus made on the
// name as stored, before the upper-casing checked at the end. "newlevel" takes effect with type 1
// but leaves type 4 as it is.
TEST_F(Triggers, OldRecordsAreConverted) {
  const std::vector<OldCase> cases = {
      {"teleportsource", 9, TrigType_Teleport}, {"teleport", 9, TrigType_ObjectState},
      {"TELEPORT", 9, TrigType_Teleport},       {"newlevel", 1, TrigType_NewLevel},
      {"newlevel", 4, 4},                       {"door", 4096, TrigType_Camera},
      {"door", 7, TrigType_ObjectState},
  };
  std::vector<u8> body;
  for (const OldCase& c : cases) {
    const std::vector<u8> r = Fixture_TriggerRecordOld({10, 20, 30}, 25, c.type, c.name, 3, 4);
    body.insert(body.end(), r.begin(), r.end());
  }
  // An old record takes 76 bytes. Seven of them make 532, the body is 572 long, and 572 / 76 gives
  // 7 with 40 bytes over, so the count must stay 7.
  body.resize(body.size() + 40);  // a short rest is not a record
  Triggers_Read(body.data(), u32(body.size()), kTriggerRecordOldSize);
  ASSERT_EQ(gTriggers.count, i32(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const TriggerRecord* t = T(i32(i));
    EXPECT_EQ(t->type, cases[i].expected);
    EXPECT_EQ(t->behaviour, TrigFire_Enter | TrigFire_Leave);
    EXPECT_EQ(t->state, TrigState_Converted);
    // The old form stores a single radius, here 25. It becomes a cube from -25 to 25 around the
    // position.
    EXPECT_EQ(t->local.min.x, -25);
    EXPECT_EQ(t->local.max.z, 25);
    EXPECT_EQ(t->position.y, 20);
    EXPECT_EQ(t->enter[0], 3);
    EXPECT_EQ(t->leave[0], 4);
    // Old records bring no chain. The slots must be -1 and not 0, because Trigger_Fire takes 0 as
    // the index of the first trigger.
    for (i32 k = 0; k < 4; ++k) EXPECT_EQ(t->chain[k], -1);
  }
  EXPECT_STREQ(T(1)->targetName, "TELEPORT") << "the target name is upper-cased when read";
}

TEST_F(Triggers, ElementSizeBelowAnOldRecordRefusesTheChunk) {
  const std::vector<u8> body(216 * 4, 0);
  // Zero is among the sizes because the record count comes from dividing by the element size. 75
  // is the largest size that is still refused.
  for (u32 size : {0u, 1u, 75u}) {
    Triggers_Read(body.data(), u32(body.size()), size);
    EXPECT_EQ(gTriggers.count, 0) << size;
  }
  // The same bytes at the full record size of 216 give four triggers, so the refusals above were
  // due to the element size and not to the contents.
  Triggers_Read(body.data(), u32(body.size()), 216);
  EXPECT_EQ(gTriggers.count, 4);
}

// Any other element size counts the records by that size, and they are old
// records read one after another.
TEST_F(Triggers, OtherElementSizesReadOldRecords) {
  std::vector<u8> body;
  for (const char* name : {"newlevel", "door", "teleport"}) {
    const std::vector<u8> r = Fixture_TriggerRecordOld({10, 20, 30}, 25, 4096, name, 3, 4);
    body.insert(body.end(), r.begin(), r.end());
  }
  struct Case {
    u32 elementSize, bodySize;
    std::vector<u32> types;
  };
  // The body always holds three old records of 76 bytes. Element size 100 counts 228 / 100 = 2
  // records, and the second is still read at offset 76, where "door" begins, not at 100. Size 217
  // counts one and 432 none; being larger than a full record does not make them new-form records.
  const std::vector<Case> cases = {
      {76, 228, {TrigType_NewLevel, TrigType_Camera, TrigType_Camera}},
      {100, 228, {TrigType_NewLevel, TrigType_Camera}},
      {217, 228, {TrigType_NewLevel}},
      {432, 228, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elementSize);
    // A fresh list for each case, since Triggers_Read appends and the count is compared with this
    // case alone.
    RecordArray_Free(&gTriggers);
    RecordArray_Init(&gTriggers, kTriggerRecordSize, 10, 20, kSpaceTriggers);
    Triggers_Read(body.data(), c.bodySize, c.elementSize);
    ASSERT_EQ(gTriggers.count, i32(c.types.size()));
    for (size_t i = 0; i < c.types.size(); ++i) {
      EXPECT_EQ(T(i32(i))->type, c.types[i]);
      EXPECT_EQ(T(i32(i))->state, TrigState_Converted);
      EXPECT_EQ(T(i32(i))->local.max.x, 25);
    }
  }
}

TEST_F(Triggers, WildcardTargets) {
  // The heroine holds actor record 0, so these five are records 1 to 5 and the one literally named
  // GUARD* is record 5. That name tells a literal comparison from a pattern.
  for (const char* name : {"GUARD1", "GUARD2", "GUARDIAN", "OTHER", "GUARD*"})
    TestActors_Add(name, {0, 0, 0}, kHerBox);
  TriggerSpec s;
  s.type = TrigType_GoToKey;
  // Lower case on purpose: the target name is upper-cased on reading, so it still meets the
  // actors' upper-case names.
  s.target = "guard*";
  s.behaviour = TrigFire_Enter | TrigTarget_Wildcards;
  Add(s);
  s.behaviour = TrigFire_Enter;
  Add(s);
  s.target = "GUARD?";
  s.behaviour = TrigFire_Enter | TrigTarget_Wildcards;
  Add(s);
  s.target = "NOBODY";
  Add(s);
  Triggers_ResetAll();
  EXPECT_EQ(T(0)->targetCount, 4) << "every name that begins with GUARD";
  // Several targets are kept as a list of 4-byte record addresses, so four of them need 16 bytes.
  // The block has its own kind, by which it can be told from other allocations before it is used
  // or freed.
  EXPECT_TRUE(Space_ValidKind(T(0)->targets, 16, kSpaceTriggerTargets));
  EXPECT_EQ(T(1)->targetCount, 1) << "only the actor named exactly GUARD*";
  // Without wildcards no list is made: the word holds the address of the actor record itself.
  // Readers must take the count and flags into account to know which form they have.
  EXPECT_EQ(T(1)->targets, Space_AddrOf(Actor_RecordAt(5)));
  EXPECT_EQ(T(2)->targetCount, 3) << "GUARD and one character: GUARD1, GUARD2, GUARD*";
  EXPECT_EQ(T(3)->targetCount, 0);
  EXPECT_EQ(T(3)->presence, kTrigPresenceDisabled) << "no target disables it";
  EXPECT_TRUE(T(0)->behaviour & TrigTarget_Actors) << "set by the init message";
}

TEST_F(Triggers, TargetWordsWrittenByScriptsAreCheckedBeforeUse) {
  ActorRecord* guard = TestActors_Add("GUARD", {0, 0, 0}, kHerBox);
  guard->keys = RecordArray{};
  RecordArray_Init(&guard->keys, 60, 4, 4);
  // Three keys of 60 bytes each, so the key index 1 used below is within range.
  for (i32 i = 0; i < 3; ++i) RecordArray_Append(&guard->keys, nullptr);
  TriggerSpec s;
  s.type = TrigType_KeySuccessor;
  s.target = "GUARD";
  s.enter = {1, 0x1FF, 0, 0};
  Add(s);
  Triggers_ResetAll();
  EXPECT_TRUE(Space_ScriptWritable(Space_AddrOf(T(0)), kTriggerRecordSize)) << "scripts write trigger records";
  Trigger_Fire(T(0));
  // enter[0] picks key 1 and enter[1] is the value written. The field is a single byte, so 0x1FF
  // is stored as its low byte 0xFF.
  EXPECT_EQ(RecordArray_At(&guard->keys, 1)[32], 0xFF);
  // A forged count and address: nothing is read past them, nothing freed.
  const u32 other = Space_Alloc(64);
  // At 4 bytes an address this count needs 0x100000004 bytes, which cut to 32 bits would be 4 and
  // seem to fit the 64-byte block.
  T(0)->targetCount = 0x40000001;
  T(0)->targets = other;
  Trigger_Fire(T(0));
  Triggers_FreeTargets();
  EXPECT_TRUE(Space_Valid(other, 64)) << "a block of another kind is never freed";
  // A count of 1 is tried as well, because then the word may be taken for the address of one actor
  // record and not of a list.
  T(0)->targetCount = 1;
  T(0)->targets = other;
  Trigger_Fire(T(0));
  Space_Free(other);
  T(0)->handler = 0x12345678;
  EXPECT_EQ(Trigger_Call(T(0), TrigMsg_Fire, 1, 0), 0u) << "a handler word naming no handler";
  RecordArray_Free(&guard->keys);
}

TEST_F(Triggers, MeshObjectTargetsAreBoundByName) {
  MeshObject m{};
  std::memcpy(m.name, "WHEEL", 6);
  m.currentKey = -1;
  // Key 2 gets a length because the trigger's enter[0] asks for state 2.
  m.keys[2].duration = 1;
  RecordArray_Append(&gMeshObjects, &m);
  std::memcpy(m.name, "DOOR", 5);
  RecordArray_Append(&gMeshObjects, &m);
  TriggerSpec s;
  s.type = TrigType_ObjectState;
  s.target = "wheel";
  s.enter[0] = 2;
  Add(s);
  Triggers_ResetAll();
  ASSERT_EQ(T(0)->targetCount, 1);
  // Set before the fire, since the tick at that moment is what the object stores as its start
  // time.
  G_FrameTick = 5000;
  Trigger_Fire(T(0));
  EXPECT_EQ(MeshObject_At(0)->playing, 1u);
  EXPECT_EQ(MeshObject_At(0)->currentKey, 2);
  EXPECT_EQ(MeshObject_At(0)->startTime, 5000u);
  EXPECT_EQ(MeshObject_At(1)->playing, 0u);
}

// Only actor targets disable a trigger that finds none: types 5 and 6 keep
// firing their chains (sector levels have no animated geometry).
TEST_F(Triggers, ObjectTriggersWithoutTargetsStayEnabled) {
  for (u32 type : {u32(TrigType_ObjectState), u32(TrigType_ObjectMove)}) {
    SCOPED_TRACE(type);
    Triggers_FreeTargets();
    gTriggers.count = 0;
    TestActors_Recorder().log.clear();
    TriggerSpec s;
    s.type = type;
    s.target = "nothing";
    s.chain = {1, -1, -1, -1};
    Add(s);
    TriggerSpec next = Marker();
    next.type = TrigType_MainMessage;
    // A marker turned into a message trigger out of her reach, so a hit with the word 3 can come
    // only through the first trigger's chain.
    next.enter[0] = 3;
    Add(next);
    her->position = kOutside;
    Triggers_ResetAll();
    EXPECT_EQ(T(0)->state & TrigState_Disabled, 0u);
    EXPECT_EQ(T(0)->presence, kTrigPresenceOutside);
    Frame(kInside);
    EXPECT_EQ(HitParams(), std::vector<u32>({3})) << "its chain fired";
  }
  // An actor target that is missing still disables.
  Triggers_FreeTargets();
  gTriggers.count = 0;
  TriggerSpec keyed;
  keyed.type = TrigType_GoToKey;
  keyed.target = "nobody";
  Add(keyed);
  Triggers_ResetAll();
  EXPECT_EQ(T(0)->presence, kTrigPresenceDisabled);
}

TEST_F(Triggers, MoveObjectToStateKeepsTheShareOfTheKeyLeft) {
  MeshObject m{};
  std::memcpy(m.name, "LIFT", 5);
  m.keys[0].duration = 2;
  m.keys[1].duration = 4;
  m.playing = 1;
  m.currentKey = 0;
  m.startTime = 1000;
  RecordArray_Append(&gMeshObjects, &m);
  TriggerSpec s;
  s.type = TrigType_ObjectMove;
  s.target = "LIFT";
  s.enter[0] = 1;
  Add(s);
  Triggers_ResetAll();
  G_FrameTick = 1500;  // a quarter into key 0: key 1 starts three quarters done
  Trigger_Fire(T(0));
  EXPECT_EQ(MeshObject_At(0)->currentKey, 1);
  // 500 of key 0's 2000 ticks have passed, one quarter. Key 1 lasts 4000 ticks and starts at 1 -
  // 0.25, that is 3000 ticks in, so its start lies 3000 ticks before now. That is below zero and
  // wraps in unsigned arithmetic, which the expected value does in the same way.
  EXPECT_EQ(MeshObject_At(0)->startTime, 1500u - 3000u);
  G_FrameTick = 1600;
  // A value no calculation here would give. If the second fire restarted the key or worked out its
  // progress again, the 42 would be overwritten.
  MeshObject_At(0)->startTime = 42;
  Trigger_Fire(T(0));
  EXPECT_EQ(MeshObject_At(0)->startTime, 42u) << "already on key 1";
}

TEST_F(Triggers, LevelExitAndEnableTriggers) {
  TriggerSpec exit;
  exit.type = TrigType_NewLevel;
  exit.behaviour = 0;
  Add(exit);
  TriggerSpec enable;
  enable.position = {5000, 5000, 5000};
  enable.type = TrigType_EnableTriggers;
  enable.enter = {2, 0, 0, 1};  // trigger 2 off; index 0 names nothing here
  Add(enable);
  Add(Marker());
  Triggers_ResetAll();
  // The spec set no flags at all; the init message sent during the reset adds them. The snapshot
  // test relies on this to tell whether a restore sends that message.
  EXPECT_EQ(T(0)->behaviour, 0x800300u) << "fires on entering and leaving";
  Frame(kInside);
  EXPECT_EQ(gLevelEndRequest, 1);
  EXPECT_EQ(gLevelJumpRequest, 0);
  Trigger_Fire(T(1));
  EXPECT_EQ(T(2)->presence, kTrigPresenceDisabled);
  EXPECT_EQ(T(0)->presence, kTrigPresenceInside) << "an index of 0 is not a pair";
}

TEST_F(Triggers, SteerMainHurtsAndThrowsHerSideways) {
  TriggerSpec s;
  s.type = TrigType_SteerMain;
  s.position = {0, 0, 0};
  s.enter = {3, 2, 0, 0};  // speed 300, thrown to the left of the trigger's yaw
  Add(s);
  Triggers_ResetAll();
  // Her own velocity is taken off the throw, so it has to be set before the frame that fires. With
  // yaw 0 left is +y: the push is 0 - 10 along x and 300 - 20 = 280 along y.
  her->velocity = {10, 20, 0};
  Frame(kInside);
  const auto hurt = TestActors_Sent(ActorMsg_Damage);
  ASSERT_EQ(hurt.size(), 1u);
  EXPECT_EQ(hurt[0].b, u32(-1));
  const Vec3 push = MainActor_GetControl()->pushVelocity;
  EXPECT_NEAR(push.x, -10, 0.01);
  EXPECT_NEAR(push.y, 300 - 20, 0.01);

  // A yaw of any word is an angle: INT32_MIN is yaw 0 turned whole circles,
  // thrown to the right.
  T(0)->rotation.yaw = INT32_MIN;
  // Direction 1 is right, -y at yaw 0, which gives -300 - 20 = -320. INT32_MIN is exactly -32768
  // circles of 65536 units, so the facing is the same as before.
  T(0)->enter[1] = 1;
  Triggers_ResetAll();
  // She was left inside by the first half. Without a frame outside there would be no second entry
  // to fire.
  Frame(kOutside);
  Frame(kInside);
  const Vec3 wrapped = MainActor_GetControl()->pushVelocity;
  EXPECT_NEAR(wrapped.x, -10, 0.01);
  EXPECT_NEAR(wrapped.y, -300 - 20, 0.01);
}

TEST_F(Triggers, TeleportPlacesHerAtTheDestination) {
  TriggerSpec source;
  source.type = TrigType_Teleport;
  source.enter = {1, 0, 0, 0};
  Add(source);
  TriggerSpec destination = Marker();
  // The destination serves only as a place and a rotation. With no fire flags it does not react to
  // her itself.
  destination.behaviour = 0;
  destination.position = {700, 800, 90};
  destination.rotation = {1234, 0, 0};
  Add(destination);
  // enter[0] names the destination trigger and enter[1] the level camera to switch to. One camera
  // is appended below, so 0 is valid and 5 is not.
  source.enter = {1, 5, 0, 0};  // no level camera 5
  source.position = {-3000, 0, 0};
  Add(source);
  RecordArray_Append(&gLevelCameras, nullptr);
  Triggers_ResetAll();
  gCurLevelCamera = 3;
  Frame(kInside);
  const auto placed = TestActors_Sent(ActorMsg_Place);
  ASSERT_EQ(placed.size(), 1u);
  // The message carries the addresses of the destination's position and rotation, not copies, so
  // it depends on the record staying where it is.
  EXPECT_EQ(placed[0].a, Space_AddrOf(&T(1)->position));
  EXPECT_EQ(placed[0].b, Space_AddrOf(&T(1)->rotation));
  EXPECT_EQ(gCurLevelCamera, 0);
  EXPECT_EQ(gSkipRenderOnce, 1);
  // SetUp does not reset this flag, so it is cleared here and does not reach later tests.
  gSkipRenderOnce = 0;
  Frame({-3000, 0, 0});
  EXPECT_EQ(TestActors_Sent(ActorMsg_Place).size(), 1u) << "a camera index naming no node does nothing";
}

TEST_F(Triggers, AttachedTriggerFollowsItsActor) {
  ActorRecord* cart = TestActors_Add("CART", {1000, 0, 0}, kHerBox);
  TriggerSpec s;
  s.type = TrigType_Camera;
  s.state = TrigState_Attached;
  s.attach = "cart";
  s.enter[0] = 4;
  Add(s);
  s.attach = "NOBODY";
  Add(s);
  Triggers_ResetAll();
  EXPECT_EQ(T(1)->presence, kTrigPresenceDisabled);
  Frame({1000, 0, 0});
  EXPECT_EQ(gCurLevelCamera, 4);
  Frame(kInside);
  gCurLevelCamera = 0;
  // She stays where she is and the cart comes to her. The trigger can only fire if its box is
  // moved along with the actor in each update.
  cart->position = {0, 0, 0};
  Frame(kInside);
  EXPECT_EQ(gCurLevelCamera, 4);
}

// An attached trigger's world box is its local box moved to the actor, not
// turned with it: a turned actor's box only counts where both overlap her.
TEST_F(Triggers, AttachedTriggerNeedsItsUnturnedWorldBox) {
  ActorRecord* cart = TestActors_Add("CART", {1000, 0, 0}, kHerBox);
  cart->rotation = Rot3{16384, 0, 0};
  TriggerSpec s;
  s.type = TrigType_Camera;
  s.state = TrigState_Attached;
  s.attach = "CART";
  s.boxMin = {-100, -5, -5};
  s.boxMax = {100, 5, 5};
  s.enter[0] = 4;
  Add(s);
  Triggers_ResetAll();
  // Turned a quarter, the box would reach 100 units along y and hold her. The world box keeps its
  // 5 units there, while she spans y 49 to 51, so the two do not overlap.
  Frame({1000, 50, 0});  // inside the turned box, outside the world box
  EXPECT_EQ(gCurLevelCamera, 0);
  Frame({1000, 0, 0});
  EXPECT_EQ(gCurLevelCamera, 4);
}

// A delayed trigger stored with 0.5 s left fires 0.5 s after the restore.
TEST_F(Triggers, DelayedTriggerSurvivesASnapshotBlock) {
  TriggerSpec s;
  s.type = TrigType_Camera;
  s.behaviour = TrigFire_Enter | TrigFire_Delayed;
  s.delay = 0.75f;
  s.enter[0] = 9;
  Add(s);
  TriggerSpec group;
  group.position = {5000, 5000, 5000};
  group.type = TrigType_GoToKey;
  group.target = "G*";
  group.behaviour = TrigFire_Enter | TrigTarget_Wildcards;
  TestActors_Add("G1", {0, 0, 0}, kHerBox);
  TestActors_Add("G2", {0, 0, 0}, kHerBox);
  Add(group);
  TriggerSpec exit;
  exit.position = {5000, 5000, 5000};
  exit.type = TrigType_NewLevel;
  Add(exit);
  Triggers_ResetAll();
  // 0.125, 0.5 and 0.75 are exact in binary, so the countdown can be compared for equality. The
  // first of the three frames arms 0.75 s and the other two take off 0.125 s each, leaving 0.5 s.
  G_TimePast = 0.125f;
  for (i32 i = 0; i < 3; ++i) Frame(kInside);
  ASSERT_EQ(T(0)->pending, kTrigPendingEnter);
  EXPECT_EQ(T(0)->countdown, 0.5f);
  T(1)->handler = TrigHandler_Script;
  T(1)->scriptHash = 0xC0FFEE;
  Blob block;
  Triggers_StoreBlock(&block);
  ASSERT_EQ(block.count, 3u);
  TriggerRecord* stored = static_cast<TriggerRecord*>(Space_Span(block.data.a, 3 * 216));
  // Handler numbers are not stored. The word is 0 for a trigger run by its type's handler and
  // holds the script hash for a script-bound one, and the restore works the handler out again from
  // that.
  EXPECT_EQ(stored[0].handler, 0u);
  EXPECT_EQ(stored[1].handler, 0xC0FFEEu) << "a script-bound trigger keeps its hash";
  // Changed in the block itself, so after the restore a 0 shows the value was taken over as
  // stored, while 0x800300 would mean the init message had run.
  stored[2].behaviour = 0;  // the init message would set it again

  // Play on, then go back to the block.
  for (i32 i = 0; i < 10; ++i) Frame(kOutside);
  EXPECT_EQ(gCurLevelCamera, 9);
  gCurLevelCamera = 0;
  Triggers_RestoreBlock(&block);
  // The block can be freed before the checks because the restore has copied the records into
  // gTriggers.
  BlobFree(&block);
  ASSERT_EQ(gTriggers.count, 3);
  EXPECT_EQ(T(0)->pending, kTrigPendingEnter);
  EXPECT_EQ(T(0)->handler, u32(TrigHandler_SetCamera));
  EXPECT_EQ(T(1)->handler, u32(TrigHandler_GoToKey)) << "no script of that hash runs";
  EXPECT_EQ(T(1)->targetCount, 2) << "targets bound again";
  EXPECT_EQ(T(2)->behaviour, 0u) << "no init message";
  // Three frames bring the restored 0.5 s down to 0.125 s. The fourth reaches 0, which is enough
  // to fire.
  for (i32 i = 0; i < 3; ++i) Frame(kInside);
  EXPECT_EQ(gCurLevelCamera, 0);
  Frame(kInside);
  EXPECT_EQ(gCurLevelCamera, 9) << "0.5 s after the restore";
  EXPECT_EQ(T(0)->pending, 0);
}

TEST_F(Triggers, RestoreRefusesABlockThatDoesNotHoldItsRecords) {
  Add(TriggerSpec{});
  Triggers_ResetAll();
  Blob block;
  Triggers_StoreBlock(&block);
  // A count that would need over three billion bytes, against a block of one record. The restore
  // must refuse it before touching the list, so the existing trigger is still there.
  block.count = 0x01000000;
  Triggers_RestoreBlock(&block);
  EXPECT_EQ(gTriggers.count, 1);
  block.count = 1;
  Triggers_RestoreBlock(&block);
  EXPECT_EQ(gTriggers.count, 1);
  Blob empty;
  // A block with no records is valid and means a level without triggers: the list is emptied, not
  // kept as it is after a refusal.
  Triggers_RestoreBlock(&empty);
  EXPECT_EQ(gTriggers.count, 0);
  BlobFree(&block);
}

}  // namespace

#include "core/input.h"
#include "script/vm_image.h"
#include "tests/support/vm_harness.h"

namespace {

// gp+0: calls; gp+4: the last message; gp+8: its a; gp+12: its b.
constexpr const char* kTriggerScript = R"(
.export OnTrig 5
.export OnUse 4
OnTrig:
  add [gp+0], 1
  mov [gp+4], [lp+24]
  mov [gp+8], [lp+28]
  ret
OnUse:
  add [gp+0], 1
  mov [gp+4], [lp+20]
  mov [gp+8], [lp+24]
  mov [gp+12], [lp+28]
  ret
)";

TEST_F(Triggers, ScriptBoundTriggersCallTheirFunction) {
  VmHarness vm;
  // The program has to be running before Triggers_ResetAll, which is where the hashes are looked
  // up among its exports.
  ASSERT_EQ(vm.Start(VmProgram("", kTriggerScript)), 0);
  TriggerSpec s;
  s.type = TrigType_Camera;
  // A tell-tale for the type's own handler: had that run as well, the level camera would be 6
  // after the entry.
  s.enter[0] = 6;
  s.scriptHash = VM_HashName("OnTrig");
  Add(s);
  s.scriptHash = VM_HashName("NoSuchFunction");
  s.position = {5000, 5000, 5000};
  Add(s);
  Triggers_ResetAll();
  EXPECT_EQ(T(0)->handler, u32(TrigHandler_Script));
  EXPECT_EQ(T(1)->handler, u32(TrigHandler_SetCamera)) << "a hash naming no function keeps the type's handler";
  EXPECT_EQ(vm.Word(0), 1u) << "the init message reaches the script once";
  EXPECT_EQ(vm.Word(4), u32(TrigMsg_Init));
  Frame(kInside);
  EXPECT_EQ(vm.Word(0), 2u);
  EXPECT_EQ(vm.Word(4), u32(TrigMsg_Fire));
  EXPECT_EQ(vm.Word(8), 1u) << "entering";
  EXPECT_EQ(gCurLevelCamera, 0) << "the script handler replaces the type's";
  T(0)->scriptFunction = 0x12345678;  // a script-written word
  Trigger_Fire(T(0));
  EXPECT_EQ(vm.Word(0), 2u) << "a word naming no export record calls nothing";
}

// Mode 0, tolerances 20 and 0 degrees: the script runs only while the camera
// looks at the trigger within 20 degrees of yaw; pitch is free.
TEST_F(Triggers, ScriptTriggerOfTypeFifteenRunsWhileFacingIt) {
  VmHarness vm;
  ASSERT_EQ(vm.Start(VmProgram("", kTriggerScript)), 0);
  TriggerSpec s;
  s.type = TrigType_Script;
  s.position = {300, 0, 0};
  s.boxMin = {-200, -200, -200};
  s.boxMax = {200, 200, 200};
  // For this type the chain words are settings and not trigger indices: the mode, then the yaw and
  // the pitch tolerance in degrees. A tolerance of 0 leaves that angle unchecked.
  s.chain = {0, 20, 0, 0};
  s.scriptHash = VM_HashName("OnUse");
  Add(s);
  Triggers_ResetAll();
  EXPECT_EQ(T(0)->handler, u32(TrigHandler_ScriptActivate));
  EXPECT_EQ(vm.Word(0), 0u) << "type 15 sends its script no init message";
  const Vec3 at{200, 0, 0};
  struct View {
    Rot3 camera;
    bool calls;
  };
  // 20 degrees are about 3641 of 65536 units. A yaw of 2730 is about 15 degrees and passes, 5461
  // is about 30 and fails on either side, and the pitch of 8000, about 44 degrees, makes no
  // difference. She stands 100 units before the trigger along x, so yaw 0 looks straight at it.
  const std::vector<View> views = {
      {{0, 0, 0}, true}, {{2730, 0, 0}, true}, {{5461, 0, 0}, false}, {{-5461, 0, 0}, false}, {{0, 8000, 0}, true}};
  for (const View& v : views) {
    gCamera.rotation = v.camera;
    const u32 before = vm.Word(0);
    // Set again for every view because the trigger test clears it. Without a used item even a
    // facing view would make no call.
    gUsedItem = 7;
    Frame(at);
    EXPECT_EQ(vm.Word(0), before + (v.calls ? 1 : 0)) << v.camera.yaw << " " << v.camera.pitch;
  }
  EXPECT_EQ(vm.Word(4), u32(TrigMsg_Activate));
  EXPECT_EQ(vm.Word(8), 1u) << "an item was used";
  EXPECT_EQ(vm.Word(12), 7u);
  EXPECT_EQ(gUsedItem, -1) << "cleared by the trigger test";
  gCamera.rotation = {0, 0, 0};
  Frame(at);
  // The camera faces the trigger again, so the missing item is what keeps the count at 3, one for
  // each facing view above.
  EXPECT_EQ(vm.Word(0), 3u) << "nothing used, nothing pressed";
}

}  // namespace
