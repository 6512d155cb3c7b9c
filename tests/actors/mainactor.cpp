// The heroine's control block and message sending.
#include "actors/camera.h"
#include "actors/heroanim.h"
#include "actors/mainactor.h"
#include "actors/player.h"
#include "actors/spellcast.h"
#include "render/mesh.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/effect_fixture.h"
#include "world/level.h"
#include "world/movement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Exercises the heroine's single control block, the routing of messages to actor handlers, and the
// set-up that builds her for a level part. The plain tests call the functions directly. Those on
// the Setup fixture go through Part, which picks a level, empties the actor list and runs
// MainActor_Setup, then read the outcome from the actor list, the block and several globals. That
// state outlives a test, so the fixture puts back what it changes. Groups, effect files and meshes
// must be in place before Part, because the set-up looks them up during that call.
TEST(MainActorControl, OneBlockInTheSpace) {
  MainActorControl* ctl = MainActor_GetControl();
  ASSERT_NE(ctl, nullptr);
  EXPECT_EQ(ctl, MainActor_GetControl());
  EXPECT_TRUE(Space_ValidKind(Space_AddrOf(ctl), sizeof(MainActorControl), kSpaceMainActorControl));
  // Script host variables are the addresses of fields: they must be inside the block.
  EXPECT_TRUE(Space_Valid(Space_AddrOf(&ctl->idleAnimPlaying), 4));
}

// The recorder answers message + 1, so the expected result shows both that the message number
// reached the handler and that its return value came back to the caller.
TEST(ActorMessage, DispatchesThroughTheHandlerTable) {
  TestActors_Reset();
  ActorRecord* a = TestActors_Add("BOX", {0, 0, 0}, {{-1, -1, -1}, {1, 1, 1}});
  TestActors_Recorder().answer = [](ActorRecord*, u32 message, u32) { return message + 1; };
  EXPECT_EQ(Actor_Message(a, ActorMsg_Contact, ContactSide_Side, 0), ActorMsg_Contact + 1u);
  ASSERT_EQ(TestActors_Recorder().log.size(), 1u);
  EXPECT_EQ(TestActors_Recorder().log[0].a, u32(ContactSide_Side));
  EXPECT_EQ(Actor_RecordAt(0), a);
  EXPECT_EQ(Actor_RecordAt(1), nullptr);
}

TEST(ActorMessage, NoHandlerOrAForeignWordAnswersZero) {
  TestActors_Reset();
  ActorRecord* a = TestActors_Add("BOX", {0, 0, 0}, {{-1, -1, -1}, {1, 1, 1}});
  TestActors_Recorder().answer = [](ActorRecord*, u32, u32) { return 7u; };
  // A handler word is the table index plus one, so 0 means no handler and HandlerIndex_Count + 1
  // is the first word past the table's end.
  for (u32 word : {0u, u32(HandlerIndex_Count) + 1, 0xDEADBEEFu}) {
    a->handler = word;
    EXPECT_EQ(Actor_Message(a, ActorMsg_Hit, 0, 0), 0u) << word;
  }
  // The recorder would have answered 7. An empty log shows that the zeros come from Actor_Message
  // itself, without a handler being called.
  EXPECT_TRUE(TestActors_Recorder().log.empty());
  EXPECT_EQ(Actor_Message(nullptr, ActorMsg_Hit, 0, 0), 0u);
}

TEST(MainActorControl, ResetClearsEverythingBeforeTheStartPlacement) {
  MainActorControl* c = MainActor_GetControl();
  ASSERT_NE(c, nullptr);
  u8* bytes = reinterpret_cast<u8*>(c);
  // A non-zero fill makes a cleared byte distinguishable from one that was never touched.
  std::memset(bytes, 0xAB, sizeof *c);
  c->life = 37.0f;
  c->runSpeed = 500.0f;
  c->torsoRot = {1, 2, 3};
  c->fireDir = {0, 1, 0};
  c->startPos = {10, 20, 30};
  gStandOnObject = 77;
  gCarrierObject = 77;
  gCarrierPos = {1, 2, 3};
  gIdleTimerMs = 900;
  gIdleAnimCount = 2;
  gGravity = 3.0f;
  gCameraGoal.mode = 2;
  gCameraGoal.smoothing = 0.04f;
  // The snapshot must follow the assignments above, so that values such as life = 37 count as the
  // state to be preserved.
  std::vector<u8> before(bytes, bytes + sizeof *c);

  MainActor_ResetControl();

  for (u32 i = 0; i < kMainActorControlResetBytes; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  // Past the reset only the four per-part fields change.
  const std::pair<u32, u32> set[] = {{offsetof(MainActorControl, sizeScale), 4},
                                     {offsetof(MainActorControl, aimHeight), 4},
                                     {offsetof(MainActorControl, stuffActive), 4},
                                     {offsetof(MainActorControl, idleAnimPlaying), 4}};
  // The rest of the block is compared byte by byte, so a stray write into a field not named here
  // also fails the test.
  for (u32 i = kMainActorControlResetBytes; i < sizeof *c; ++i) {
    bool changed = false;
    // Each pair is an offset and a size, taken as a half-open range: a 4-byte field at offset 100
    // would exempt bytes 100 to 103.
    for (auto [at, n] : set) changed |= i >= at && i < at + n;
    if (!changed) {
      ASSERT_EQ(bytes[i], before[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(c->sizeScale, 1.0f);
  EXPECT_EQ(c->aimHeight, 120.0f);
  EXPECT_EQ(c->stuffActive, 0u);
  EXPECT_EQ(c->idleAnimPlaying, 0u);
  EXPECT_EQ(c->life, 37.0f);
  EXPECT_EQ(c->startPos.y, 20.0f);
  EXPECT_EQ(gStandOnObject, 0u);
  EXPECT_EQ(gCarrierObject, 0u);
  EXPECT_EQ(gCarrierPos.z, 0.0f);
  EXPECT_EQ(gIdleTimerMs, 0);
  EXPECT_EQ(gIdleAnimCount, 0);
  EXPECT_EQ(gGravity, 10.0f);
  EXPECT_EQ(gCameraGoal.mode, 1);
  EXPECT_EQ(gCameraGoal.smoothing, 0.2f);
}

// ---- Set-up per level part ------------------------------------------------------------

namespace {

// Level, part and mesh count are remembered before each test and put back afterwards, so tests can
// change these globals without affecting later ones.
struct Setup : testing::Test {
  i32 level = 0, part = 0, meshes = 0;
  void SetUp() override {
    TestActors_Reset();
    Fixture_ClearGroups();
    EffectTest_Reset();
    gSuppressSpawnMsg = 1;
    level = G_LevelNum;
    part = G_LevelPartNum;
    meshes = gMeshList.count;
  }
  void TearDown() override {
    gSuppressSpawnMsg = 0;
    G_LevelNum = level;
    G_LevelPartNum = part;
    // Lowering the count drops the meshes a test appended, so a later search by name does not meet
    // them.
    gMeshList.count = meshes;
    RecordArray_Free(&gBeamPoints);
    gBeamPoints = RecordArray{};
    TestActors_Reset();
  }
  // The level numbers must be set before MainActor_Setup, whose results depend on them. Clearing
  // the actors first lets one test call this repeatedly and still count from zero; groups and
  // meshes added earlier stay.
  void Part(i32 l, i32 p) {
    G_LevelNum = l;
    G_LevelPartNum = p;
    TestActors_Reset();
    MainActor_Setup();
  }
  // A skinned mesh of n vertices in the mesh list; its positions' address.
  u32 AddSkinnedMesh(const char* name, i32 n) {
    Mesh* m = Space_Ptr<Mesh>(Space_Alloc(sizeof(Mesh)));
    // The longest name used here, "STUFF(TOP)_MESH", has 15 characters, which leaves room for the
    // terminator within 16.
    std::strncpy(m->name, name, 16);
    m->vertexKind = kMeshVertexSkinned;
    m->vertexCount = n;
    m->instance.positions = Addr32<Vec3>(Space_Alloc(u32(n) * 12));
    if (!gMeshList.capacity) PtrArray_Init(&gMeshList, 4, 4);
    // EXPECT is needed because the ASSERT macros only work in functions returning void.
    EXPECT_GE(PtrArray_Append(&gMeshList, Space_AddrOf(m)), 0);
    return m->instance.positions.a;
  }
};

}  // namespace

TEST_F(Setup, TheCompanionPartMakesThePairAndItsTable) {
  Fixture_AddGroup("THMIRN", 0, {"MN_STAND", "X", "MN_RUN", "MN_JUMP_2"});
  Fixture_AddGroup("THRUMB", 0, {"TH_JUMP_2", "TH_STAND"});
  Part(9, 2);
  ASSERT_EQ(gActorList.count, 2);
  ActorRecord* her = Actor_RecordAt(0);
  ActorRecord* him = Actor_RecordAt(1);
  EXPECT_STREQ(her->name, "MAINACTOR");
  EXPECT_STREQ(him->name, "MAINADDITIONAL");
  EXPECT_EQ(her->handler, u32(HandlerIndex_MainActorPair) + 1);
  EXPECT_EQ(him->handler, u32(HandlerIndex_Null) + 1);
  EXPECT_TRUE(him->flags & ActorFlag_NoCollide);
  EXPECT_EQ(gMainActor.get(), her);
  EXPECT_EQ(gMainAdditional, him);
  const MainActorControl* c = MainActor_GetControl();
  EXPECT_EQ(c->pathMode, 1u);
  EXPECT_EQ(c->runSpeed, 1200.0f);
  EXPECT_EQ(c->jumpHeight, 1.0f);
  EXPECT_STREQ(gMainActorSoundList, "SMIRNSND.LST");
  EXPECT_EQ(gCameraGoal.orbitOffsets[0], 300.0f);
  EXPECT_EQ(gCameraGoal.orbitOffsets[2], 300.0f);
  EXPECT_EQ(gBeamPoints.data.a, 0u);
  EXPECT_EQ(gBeamPoints.recordSize, 0);
  EXPECT_EQ(gMainActorContactDist, 50.0f);
  EXPECT_EQ(gNoProjectileLights, 1u);
  // Both actors share one table, with his entries starting at 45. An entry holds the animation's
  // position in its own group: MN_RUN is third in hers, so t[5] is 2, and TH_STAND is second in
  // his, so t[45] is 1.
  const i32* t = gMainActorAnims.entry;
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[5], 2);
  EXPECT_EQ(t[10], 3);
  EXPECT_EQ(t[11], 3);
  EXPECT_EQ(t[9], -1) << "missing names give -1";
  EXPECT_EQ(t[1], 0) << "unnamed numbers stay 0";
  EXPECT_EQ(t[45 + 0], 1);
  EXPECT_EQ(t[45 + 11], 0);
  EXPECT_EQ(t[45 + 38], -1);
}

TEST_F(Setup, EveryOtherPartMakesTheHeroineAlone) {
  // Contact distance and the light flag vary separately: level 3 sets only the flag, level 9
  // raises both. Part 1 of level 9 still gets the lone heroine, so the pair depends on the part as
  // well.
  struct Case {
    i32 level, part;
    const char* stepFx;
    f32 contact;
    u32 noLights;
  } cases[] = {{1, 1, "SSTEP_W", 20.0f, 0}, {3, 1, "SSTEPS_W", 20.0f, 1}, {9, 1, "SSTEP_W", 50.0f, 1},
               {4, 2, "SSTEP_W", 20.0f, 0}, {17, 1, "SSTEP_W", 20.0f, 0}};
  Fixture_AddGroup("BONEMIRN", 0, {"0_STAND"});
  for (const Case& k : cases) {
    *MainActor_Difficulty() = 3;
    Part(k.level, k.part);
    ASSERT_EQ(gActorList.count, 1) << k.level;
    EXPECT_EQ(Actor_RecordAt(0)->handler, u32(HandlerIndex_MainActor) + 1);
    EXPECT_EQ(gMainAdditional, nullptr);
    const MainActorControl* c = MainActor_GetControl();
    EXPECT_EQ(c->pathMode, 0u);
    EXPECT_EQ(c->runSpeed, 500.0f);
    EXPECT_EQ(c->jumpHeight, 0.8f);
    EXPECT_EQ(c->speedFactor, 1.0f);
    EXPECT_STREQ(gMainActorSoundList, "MIRNSND.LST");
    EXPECT_STREQ(gMainActorWaterFx[0], k.stepFx) << k.level;
    EXPECT_EQ(gMainActorContactDist, k.contact) << k.level;
    EXPECT_EQ(gNoProjectileLights, k.noLights) << k.level;
    EXPECT_EQ(gBeamPoints.recordSize, 40);
    EXPECT_EQ(gCameraGoal.orbitOffsets[0], 200.0f);
    EXPECT_EQ(gCameraGoal.orbitOffsets[1], 210.0f);
    EXPECT_EQ(gCameraGoal.orbitOffsets[2], 170.0f);
    EXPECT_EQ(gCameraGoal.mode, 1);
    // The 3 stored before Part has to be replaced by the set-up.
    EXPECT_EQ(*MainActor_Difficulty(), 1);
  }
  // Without her group no actor is made and there is no heroine.
  Fixture_ClearGroups();
  Part(1, 1);
  EXPECT_EQ(gActorList.count, 0);
  EXPECT_EQ(gMainActor.get(), nullptr);
}

TEST_F(Setup, TheSpellTablesEffectNamesAreUpperCasedInPlaceAndLoaded) {
  SpellRecord* s = SpellCast_Record(3);
  // The spell table is shared, so the whole record is copied here and written back at the end.
  const SpellRecord saved = *s;
  s->effectNames[1] = TestActors_Text("sparkle");
  TempDir dir;
  const char* const names[] = {"SPARKLE", "SPARKS", "SPLASH", "SSTEP_G", "SSTAND_W", "SSPLASH"};
  for (const char* name : names)
    ASSERT_TRUE(Fixture_WriteFile(dir / "DATA/EFFECTS/" + name + ".PFF", Fixture_PffImage(Fixture_PffSimple())));
  // The lower-case name and the files must exist by now, since this call both rewrites the text
  // and loads the effects.
  Part(1, 1);
  EXPECT_STREQ(SpellCast_Text(s->effectNames[1]), "SPARKLE");
  for (const char* name : names) EXPECT_GE(Effect_FindTemplate(name), 0) << name;
  *s = saved;
}

TEST_F(Setup, TheStaffPointsAreCheckedVerticesOfTheSkinnedStaffMeshes) {
  const u32 tip = AddSkinnedMesh("STUFF(TOP)_MESH", 13);
  AddSkinnedMesh("Stuff_mesh", 3);  // too few vertices for vertex 3
  Part(1, 1);
  const MainActorControl* c = MainActor_GetControl();
  // Positions take 12 bytes each, so 144 is vertex 12, the last of the 13.
  EXPECT_EQ(c->staffTip.a, tip + 144);
  EXPECT_EQ(c->staffBase.a, 0u);
  // The first mesh of the name counts: once it is renamed the next one does.
  std::memcpy(Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, gMeshList.count - 1))->name, "OTHER", 6);
  // Four vertices are just enough for vertex 3, at 3 * 12 = 36 bytes. The odd capitals show that
  // the name match ignores case.
  const u32 base = AddSkinnedMesh("stuff_MESH", 4);
  Part(1, 1);
  EXPECT_EQ(c->staffBase.a, base + 36);
}
