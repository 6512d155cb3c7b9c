// The cinematic host functions through an assembled script on the real
// table: starting one (the end function at once when nothing plays), placing
// its actor slots and reading its sound channel.
#include "actors/cinematic.h"
#include "actors/clip.h"
#include "actors/group.h"
#include "core/config.h"
#include "render/material.h"
#include "render/mesh.h"
#include "script/vm_api.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/cinematic_writer.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/recording_backend.h"
#include "tests/support/vm_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Stores the host function's result as well: the mov after ret copies the word at lp+44 to gp+60,
// where the tests read it with h.Word(60). Each further call overwrites that word, so a result
// needed later has to be copied away first.
std::string Call(const std::string& fn, std::initializer_list<std::string> args) {
  std::string s = " enter 32, " + std::to_string(3 + args.size()) + "\n";
  int i = 0;
  for (const std::string& a : args) s += " mov [lp+" + std::to_string(16 + 4 * i++) + "], " + a + "\n";
  return s + " xcall " + fn + "\n ret\n mov [gp+60], [lp+44]\n";
}

// Gives each test a started script machine and a cleared cinematic state. The tests write their
// cinematic files into the harness directory after SetUp, so these are looked up when the script
// calls play, not when the machine starts.
struct ScriptCinematic : testing::Test {
  VmHarness h;
  void SetUp() override {
    RecBackend_Install();
    Materials_Init();
    // The clip pools and the mesh list are globals that outlive a test, so they are set up only
    // when they have no storage yet.
    if (!gClipPool.data) SkelPools_Init();
    Fixture_ClearGroups();
    if (!gMeshList.data) PtrArray_Init(&gMeshList, 50, 20);
    TestActors_Reset();
    G_InstallPath[0] = 0;
    gCinematic = CinematicState{};
    // [gp+0] counts the end function's runs; [gp+100..] the base position
    // and [gp+112..] an offset; the slot name at gp+200.
    const std::string init =
        "mov [gp+100], 10.0f\n mov [gp+104], 0.0f\n mov [gp+108], 0.0f\n"
        "mov [gp+112], 0.0f\n mov [gp+116], 5.0f\n mov [gp+120], 1.0f\n";
    // The play function first looks up "Ended" by name and moves the result from gp+60 to gp+64,
    // since the CinematicPlay call reuses gp+60. Its own argument, read from [lp-16], becomes the
    // second number of the cinematic's id: 2 selects "01_02".
    const std::string extra =
        ".import CinematicPlay\n.import CinematicSetCharacterBase\n.import Cinematic_GetSoundChannel\n"
        ".import GetFunctionPtr\n.string 200 \"$mirn\"\n.string 220 \"Ended\"\n"
        ".export play 1\n.export place 0\n.export channel 0\n.export Ended 0\n"
        "Ended:\n add [gp+0], 1\n ret\n"
        "play:\n" + Call("GetFunctionPtr", {"gp+220"}) + " mov [gp+64], [gp+60]\n" +
        Call("CinematicPlay", {"1", "[lp-16]", "-1", "gp+100", "90.0f", "[gp+64]"}) + " ret\n" +
        "place:\n" + Call("CinematicSetCharacterBase", {"gp+200", "gp+112", "30.0f"}) + " ret\n" +
        "channel:\n" + Call("Cinematic_GetSoundChannel", {}) + " ret\n";
    ASSERT_EQ(h.Start(VmProgram(init, extra), ScriptExternalFunctions(), ScriptExternalVariables()), 0);
  }
  // The cinematic is stopped before the skinned models are freed, because its slots may still use
  // them. The harness is a member of the fixture and is destroyed only after TearDown.
  void TearDown() override {
    Cinematic_Stop(0, 0);
    Fixture_FreeSkinnedModels();
    Materials_Truncate(0);
  }
};

}  // namespace

TEST_F(ScriptCinematic, PlayStartsTheCinematicOrRunsTheEndFunctionAtOnce) {
  CinematicFixture c;
  c.id = "01_02";
  c.actors = {{"Mirn", Fixture_SkxModel(Fixture_SkxSmallModel(2)), Fixture_SktClip(Fixture_SktSampleClip(), 25), ""}};
  ASSERT_TRUE(Fixture_WriteCinematic(h.dir.Path(), c));
  h.SetWord(60, 7);
  u32 part[] = {9};
  // The call still answers 1 when nothing can play. The end function has run by the time it
  // returns, so a script waiting for the end is not left hanging.
  VM_CallByName("play", part);  // nothing of 01_09 is there
  EXPECT_EQ(h.Word(0), 1u);
  EXPECT_EQ(h.Word(60), 1u);
  EXPECT_EQ(gCinematic.active, 0u);
  part[0] = 2;
  VM_CallByName("play", part);
  EXPECT_EQ(gCinematic.active, 1u);
  EXPECT_STREQ(gCinematic.id, "01_02");
  EXPECT_EQ(gCinematic.basePosition.x, 10.0f);
  EXPECT_EQ(gCinematic.endFunction, Space_AddrOf(VM_FindFunction("Ended")));
  // The count is still 1 from the failed start: a cinematic that does play only stores the end
  // function's address. The stop below, with 1 as its first argument, runs it and brings the count
  // to 2.
  EXPECT_EQ(h.Word(0), 1u);
  Cinematic_Stop(1, 0);
  EXPECT_EQ(h.Word(0), 2u);
}

TEST_F(ScriptCinematic, SetCharacterBasePlacesTheNamedSlotsFromTheBase) {
  CinematicFixture c;
  c.id = "01_03";
  // The script asks for "$mirn" while the actor is written as "MIRN" and its slot is named
  // "$MIRN", so the lookup has to ignore case.
  c.actors = {{"MIRN", Fixture_SkxModel(Fixture_SkxSmallModel(2)), Fixture_SktClip(Fixture_SktSampleClip(), 25), ""},
              {"Other", {}, Fixture_SktClip(Fixture_SktSampleClip(), 25), ""}};
  ASSERT_TRUE(Fixture_WriteCinematic(h.dir.Path(), c));
  u32 part[] = {3};
  VM_CallByName("play", part);
  ASSERT_EQ(gCinematic.slotCount, 2);
  CinematicActorSlot* mirn = &gCinematic.slots[0];
  CinematicActorSlot* other = &gCinematic.slots[1];
  // The order of the slots is not part of the test. Only the two local pointers are swapped, the
  // slots stay where they are.
  if (std::string(mirn->name) != "$MIRN") std::swap(mirn, other);
  ASSERT_STREQ(mirn->name, "$MIRN");
  // Base words 1 and 2 as a restored block may hold them.
  gCinematic.baseRotation[1] = 100;
  gCinematic.baseRotation[2] = 7;
  const Vec3 otherAt = other->position;
  const i32 base = gCinematic.baseRotation[0];
  // Placing twice separates setting from adding. Words 1 and 2 read 100 and 7 after the first
  // round, 200 and 14 after the second. Word 0 stays at 30 degrees plus the base, where 30 / 360 *
  // 65536 gives 5461.
  for (int round = 1; round <= 2; ++round) {
    VM_CallByName("place", {});
    EXPECT_EQ(h.Word(60), 1u);
    EXPECT_EQ(mirn->rotation[0], 5461 + base) << "word 0 is set afresh";
    EXPECT_EQ(mirn->rotation[1], 100 * round) << "words 1 and 2 add up";
    EXPECT_EQ(mirn->rotation[2], 7 * round);
  }
  // (base + offset) = (10, 5, 1) turned by the base words.
  Vec3 p{10, 5, 1};
  // The turns are applied in a fixed order: word 0 about z, word 1 about y, word 2 about x. The
  // base position is turned along with the offset, so a quarter turn about z would take (10, 5, 1)
  // to (-5, 10, 1). The added-up slot rotation plays no part, so both rounds give the same
  // position.
  f32 cz = Math_Cos(base), sz = Math_Sin(base);
  p = {p.x * cz - p.y * sz, p.x * sz + p.y * cz, p.z};
  f32 cy = Math_Cos(100), sy = Math_Sin(100);
  p = {p.x * cy + p.z * sy, p.y, p.z * cy - p.x * sy};
  f32 cx = Math_Cos(7), sx = Math_Sin(7);
  p = {p.x, p.y * cx - p.z * sx, p.y * sx + p.z * cx};
  EXPECT_NEAR(mirn->position.x, p.x, 1e-4f);
  EXPECT_NEAR(mirn->position.y, p.y, 1e-4f);
  EXPECT_NEAR(mirn->position.z, p.z, 1e-4f);
  EXPECT_EQ(other->position.x, otherAt.x) << "other slots stay";
}

TEST_F(ScriptCinematic, GetSoundChannelAnswersTheRunningCinematicsChannel) {
  // The state is filled in by hand, as only the two fields matter here and no files are needed.
  gCinematic.active = 1;
  gCinematic.soundChannel = 5;
  VM_CallByName("channel", {});
  EXPECT_EQ(h.Word(60), 5u);
  gCinematic.soundChannel = -1;
  VM_CallByName("channel", {});
  EXPECT_EQ(h.Word(60), 0xFFFFFFFFu);
  // Clears the made-up state so that TearDown does not stop a cinematic that was never loaded.
  gCinematic = CinematicState{};
}
