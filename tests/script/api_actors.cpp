// The actors' host functions through an assembled script on the real table.
#include "actors/actor.h"
#include "actors/mainactor.h"
#include "script/vm_api.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/support/actor_fixture.h"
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
