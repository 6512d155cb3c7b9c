// The actors' host functions through an assembled script on the real table.
#include "actors/actor.h"
#include "actors/anichannel.h"
#include "actors/mainactor.h"
#include "script/vm_api.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/skin_clips.h"
#include "tests/support/vm_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each host call's answer goes to gp+0, gp+4, ...
const char* kImports =
    ".import GetActorsNum\n.import GetActorByNum\n.import GetActorByName\n.import ActorSendMessage\n"
    ".import ActorSpawnByName\n.import ActorDestroyOld\n.import ActorNewFromOld\n.import Actors_DamgeInRadius\n"
    ".export handlerFn 5\n"
    ".string 200 \"crate\"\n.string 220 \"BOX\"\n.string 240 \"SPAWNED\"\n";

std::string Call(const std::string& fn, std::initializer_list<std::string> args, int slot) {
  std::string s = " enter 32, " + std::to_string(3 + args.size()) + "\n";
  int i = 0;
  for (const std::string& a : args) s += " mov [lp+" + std::to_string(16 + 4 * i++) + "], " + a + "\n";
  s += " xcall " + fn + "\n ret\n mov [gp+" + std::to_string(4 * slot) + "], [lp+44]\n";
  return s;
}

TEST(ScriptActors, FindSpawnMessageAndDestroy) {
  TestActors_Reset();
  Fixture_ClearGroups();
  Fixture_AddGroup("CRATE", 0, {});
  ActorRecord* box = TestActors_Add("BOX", {0, 0, 0}, {{-1, -1, -1}, {1, 1, 1}});
  ActorRecord* mute = TestActors_Add("MUTE", {500, 0, 0}, {{-1, -1, -1}, {1, 1, 1}});
  mute->handler = 0;
  TestActors_Recorder().answer = [](ActorRecord*, u32 message, u32) { return message + 1; };
  // gp+300: the mute actor, gp+304: the handler's export record, set below.
  const std::string run = Call("GetActorsNum", {}, 0) + Call("GetActorByNum", {"2"}, 1) +
                          Call("GetActorByName", {"gp+220"}, 2) +
                          Call("ActorSendMessage", {"[gp+8]", "0x100", "0xF001", "0"}, 3) +
                          Call("ActorSendMessage", {"[gp+300]", "0x100", "0", "0"}, 4) +
                          Call("ActorSpawnByName", {"gp+100", "gp+112", "gp+240", "gp+200", "[gp+304]", "9"}, 5) +
                          Call("ActorSpawnByName", {"gp+100", "gp+112", "gp+240", "gp+200", "0", "9"}, 6) +
                          Call("ActorNewFromOld", {"[gp+8]"}, 7) + Call("ActorDestroyOld", {"[gp+8]"}, 8);
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram("mov [gp+104], 7.5f", std::string(kImports) + ".export run 0\nrun:\n" + run +
                                                      " ret\nhandlerFn: mov [lp+12], 3\n ret\n"),
                    ScriptExternalFunctions(), ScriptExternalVariables()),
            0);
  h.SetWord(300, Space_AddrOf(mute));
  h.SetWord(304, Space_AddrOf(VM_FindFunction("handlerFn")));
  VM_CallByName("run", {});
  EXPECT_EQ(h.Word(0), 2u);
  EXPECT_EQ(h.Word(4), 0u);  // the list's count: no actor
  EXPECT_EQ(h.Word(8), Space_AddrOf(box));
  EXPECT_EQ(h.Word(12), u32(ActorMsg_Contact) + 1);
  EXPECT_EQ(h.Word(16), 0xFFFFFFFFu);  // no handler
  EXPECT_EQ(h.Word(20), 2u);           // the new actor's index
  EXPECT_EQ(h.Word(24), 0xFFFFFFFFu);  // no script function given
  ActorRecord* spawned = Actor_RecordAt(2);
  ASSERT_NE(spawned, nullptr);
  EXPECT_STREQ(spawned->name, "SPAWNED");
  EXPECT_FLOAT_EQ(spawned->position.y, 7.5f);
  EXPECT_EQ(spawned->handler, u32(HandlerIndex_Script) + 1);
  EXPECT_EQ(std::string(static_cast<const char*>(Space_Span(h.vm().GP + 200, 6))), "CRATE");  // upper-cased in place
  EXPECT_EQ(h.Word(28), box->owner.a);
  EXPECT_EQ(box->state, u32(ActorState_Remove));
  TestActors_Reset();
}

// An actor argument is the address of a live record: one that is off its
// record's alignment is the fatal fault, not a misread record.
TEST(ScriptActors, AnActorAddressOffItsAlignmentIsTheFault) {
  TestActors_Reset();
  ActorRecord* box = TestActors_Add("BOX", {0, 0, 0}, {{-1, -1, -1}, {1, 1, 1}});
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram("", std::string(kImports) + ".export run 0\nrun:\n" +
                                      Call("ActorSendMessage", {"[gp+300]", "0x100", "0", "0"}, 0) +
                                      " ret\nhandlerFn: ret\n"),
                    ScriptExternalFunctions(), ScriptExternalVariables()),
            0);
  for (u32 off : {1u, 2u, 3u}) {
    h.SetWord(300, Space_AddrOf(box) - off);
    EXPECT_THROW(VM_CallByName("run", {}), VmFaultCaught) << off;
  }
  TestActors_Reset();
}

TEST(ScriptActors, HeroineFieldsAndDamageLocationAreHostVariables) {
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram("mov [[gp+0]], 1\n mov [gp+40], [[gp+4]]",
                              ".var MainActor_Dead 0\n.var Damage_Location 4\n.var MainActor_FireDir 8\n"
                              ".var MainActor_TorsoRot 12\n.var MainActor_FireTargetActor 16\n"
                              ".var G_GAME_DificultLevel 20\n"),
                    ScriptExternalFunctions(), ScriptExternalVariables()),
            0);
  const MainActorControl* c = MainActor_GetControl();
  EXPECT_EQ(c->dead, 1u);  // the script's store reached the control block
  EXPECT_EQ(h.Word(4), Space_AddrOf(Damage_Location()));
  EXPECT_EQ(h.Word(8), Space_AddrOf(&c->fireDir));
  EXPECT_EQ(h.Word(12), Space_AddrOf(&c->torsoRot));
  EXPECT_EQ(h.Word(16), Space_AddrOf(&c->fireTargetActor));
  EXPECT_EQ(h.Word(20), Space_AddrOf(MainActor_Difficulty()));
  MainActor_GetControl()->dead = 0;
}

}  // namespace

TEST(ScriptActors, SkinnedChannelsBoneLocationsAndPlayTimes) {
  TestActors_Reset();
  SkinTest_ResetPools();
  const i32 clip = SkinTest_Clip("C", {SkinTest_PositionTrack(0, 1, {{0, 0, 0, 10}})});
  const i32 g = SkinTest_Group("GUARD", 3, {{"Idle", clip, 1.5f}, {"WALK", clip, 0.75f}});
  ActorRecord* guard = TestActors_Add("GUARD", {100, 0, 0}, {}, 3);
  AnimState* state = SkinTest_BindActor(guard, g);
  ActorRecord* plain = TestActors_Add("PLAIN", {0, 0, 0}, {});
  const std::string run =
      Call("Actor_SetAniCh_ByNum", {"[gp+300]", "1", "1"}, 0) + Call("Actor_SetAniCh_ByName", {"[gp+300]", "gp+200", "0"}, 1) +
      Call("Actor_SetAniCh_ByName", {"[gp+300]", "gp+220", "0"}, 2) + Call("Actor_SetAniCh_ByNum", {"[gp+304]", "0", "0"}, 3) +
      Call("Actor_GetAniPlayTime", {"[gp+300]", "1"}, 4) + Call("Actor_GetAniPlayTime", {"[gp+300]", "5"}, 5) +
      Call("Actor_GetBoneLoc", {"[gp+300]", "2", "gp+400"}, 6) + Call("Actor_GetBoneLoc", {"[gp+300]", "3", "gp+400"}, 7);
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 0",
                              ".import Actor_SetAniCh_ByNum\n.import Actor_SetAniCh_ByName\n.import Actor_GetAniPlayTime\n"
                              ".import Actor_GetBoneLoc\n.string 200 \"IDLE\"\n.string 220 \"RUN\"\n"
                              ".export run 0\nrun:\n" + run + " ret\n"),
                    ScriptExternalFunctions(), ScriptExternalVariables()),
            0);
  h.SetWord(300, Space_AddrOf(guard));
  h.SetWord(304, Space_AddrOf(plain));
  ActorRecord turned{};
  Skel_BuildBoneMatrices(state, &turned);
  VM_CallByName("run", {});
  EXPECT_EQ(h.Word(0), 1u);
  EXPECT_EQ(h.Word(4), 1u);  // "IDLE" finds "Idle" in a skinned group
  EXPECT_EQ(h.Word(8), 0u);  // no such entry
  EXPECT_EQ(h.Word(12), 0u);  // no animation state
  ASSERT_EQ(AniCh_ChannelCount(state), 2);
  for (i32 i = 0; i < 2; ++i) {
    const AniChannel* c = AniCh_Channel(state, i);
    EXPECT_EQ(c->entry, 1 - i);
    EXPECT_EQ(c->layer, 1 - i);
    EXPECT_EQ(c->flags, u32(AniFlag_BlendIn));
    EXPECT_FLOAT_EQ(c->blend, 0.2f);
    EXPECT_EQ(c->arg, -1);
  }
  f32 f;
  u32 w = h.Word(16);
  std::memcpy(&f, &w, 4);
  EXPECT_FLOAT_EQ(f, 0.75f);
  w = h.Word(20);
  std::memcpy(&f, &w, 4);
  EXPECT_FLOAT_EQ(f, 0.0f);
  // Bone 2 of the chain stands 20 units above the actor.
  EXPECT_EQ(h.Word(24), 1u);
  const Vec3* at = Space_Ptr<Vec3>(h.vm().GP + 400);
  EXPECT_FLOAT_EQ(at->x, 100.0f);
  EXPECT_FLOAT_EQ(at->z, 20.0f);
  EXPECT_EQ(h.Word(28), 0u);  // no bone 3
  AniCh_Clear(state);
  TestActors_Reset();
  SkinTest_ResetPools();
}

// Lookups with the edge words a script may pass: indices outside the list,
// names longer than a name, names in the wrong case, null addresses.
TEST(ScriptActors, LookupsAnswerZeroOrMinusOneOutsideTheirLists) {
  TestActors_Reset();
  Fixture_ClearGroups();
  Fixture_AddGroup("CRATE", 0, {});
  ActorRecord* her = TestActors_AddHeroine({0, 0, 0}, {{-1, -1, -1}, {1, 1, 1}});
  ActorRecord* first = TestActors_Add("SIXTEENCHARNAME1", {10, 0, 0}, {});
  TestActors_Add("SIXTEENCHARNAME1", {20, 0, 0}, {});
  ActorRecord* box = TestActors_Add("BOX", {30, 0, 0}, {});
  struct Case {
    std::string call;
    u32 expected;
  };
  const std::vector<Case> cases = {
      {Call("GetMainCharacter", {}, 0), Space_AddrOf(her)},
      {Call("GetActorByNum", {"0"}, 0), Space_AddrOf(her)},
      {Call("GetActorByNum", {"3"}, 0), Space_AddrOf(box)},
      {Call("GetActorByNum", {"4"}, 0), 0},
      {Call("GetActorByNum", {"-1"}, 0), 0},
      {Call("GetActorByNum", {"0x80000000"}, 0), 0},
      {Call("GetActorByName", {"gp+200"}, 0), Space_AddrOf(first)},  // 20 characters, the first 16 count
      {Call("GetActorByName", {"gp+240"}, 0), 0},                    // "box": case counts
      {Call("GetActorByName", {"gp+260"}, 0), Space_AddrOf(box)},
      {Call("GetActorByName", {"0"}, 0), 0},
      {Call("ActorSendMessage", {"0", "0x100", "0", "0"}, 0), 0xFFFFFFFFu},
      {Call("ActorNewFromOld", {"0"}, 0), 0},
      {Call("Group_Find", {"gp+280"}, 0), 0},
      {Call("Group_Find", {"0"}, 0), 0xFFFFFFFFu},
      {Call("Actor_SetAniCh_ByNum", {"0", "0", "0"}, 0), 0},
      {Call("Actor_SetAniCh_ByName", {"0", "gp+280", "0"}, 0), 0},
      {Call("Actor_GetAniPlayTime", {"0", "0"}, 0), 0},
      {Call("Actor_GetAniPlayTime", {"[gp+300]", "-1"}, 0), 0},
      {Call("Actor_GetBoneLoc", {"0", "0", "gp+320"}, 0), 0},
      {Call("Actor_GetBoneLoc", {"[gp+300]", "0", "gp+320"}, 0), 0},  // no skinned state
      {Call("ActorSpawnByName", {"0", "gp+112", "gp+240", "gp+280", "[gp+304]", "0"}, 0), 0xFFFFFFFFu},
      {Call("ActorSpawnByName", {"gp+100", "gp+112", "0", "gp+280", "[gp+304]", "0"}, 0), 0xFFFFFFFFu},
      {Call("ActorSpawnByName", {"gp+100", "gp+112", "gp+240", "gp+340", "[gp+304]", "0"}, 0), 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    VmHarness h;
    ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 7",
                                ".import GetMainCharacter\n.import GetActorByNum\n.import GetActorByName\n"
                                ".import ActorSendMessage\n.import ActorNewFromOld\n.import Group_Find\n"
                                ".import Actor_SetAniCh_ByNum\n.import Actor_SetAniCh_ByName\n"
                                ".import Actor_GetAniPlayTime\n.import Actor_GetBoneLoc\n.import ActorSpawnByName\n"
                                ".export handlerFn 5\n"
                                ".string 200 \"SIXTEENCHARNAME1XYZ\"\n.string 240 \"box\"\n.string 260 \"BOX\"\n"
                                ".string 280 \"crate\"\n.string 340 \"NOSUCHGROUP\"\n"
                                ".export run 0\nrun:\n" + c.call + " ret\nhandlerFn: mov [lp+12], 3\n ret\n"),
                      ScriptExternalFunctions(), ScriptExternalVariables()),
              0);
    h.SetWord(300, Space_AddrOf(box));
    h.SetWord(304, Space_AddrOf(VM_FindFunction("handlerFn")));
    VM_CallByName("run", {});
    EXPECT_EQ(h.Word(0), c.expected);
  }
  EXPECT_EQ(gActorList.count, 4) << "no actor was spawned";
  TestActors_Reset();
}

// An actor word that cannot start a record of the actor block (one that
// runs past the block, or one off the word grid) is the fatal fault, like
// any other word that names no record.
TEST(ScriptActors, ActorWordsOffTheRecordGridAreTheFatalFault) {
  TestActors_Reset();
  ActorRecord* box = TestActors_Add("BOX", {30, 0, 0}, {});
  box->handler = 0;
  const u32 record = Space_AddrOf(box);
  for (u32 word : {record + 1, record + 4, box->owner.a + 1, box->owner.a + 2}) {
    for (const char* fn : {"ActorDestroyOld", "ActorSendMessage", "ActorNewFromOld", "Actor_SetAniCh_ByNum"}) {
      SCOPED_TRACE(std::string(fn) + " " + std::to_string(word - record));
      VmHarness h;
      ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 7",
                                  ".import ActorDestroyOld\n.import ActorSendMessage\n.import ActorNewFromOld\n"
                                  ".import Actor_SetAniCh_ByNum\n.export run 0\nrun:\n" +
                                      Call(fn, {"[gp+300]", "0x100", "0", "0"}, 0) + " ret\n"),
                        ScriptExternalFunctions(), ScriptExternalVariables()),
                0);
      h.SetWord(300, word);
      EXPECT_THROW(VM_CallByName("run", {}), VmFaultCaught);
      EXPECT_EQ(box->state, 0u);
    }
  }
  TestActors_Reset();
}
