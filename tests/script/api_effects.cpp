// The effect host functions through an assembled script on the real table:
// the file search with the script's name upper-cased where it lies, a spawn
// with every argument passed through, and the detaching of an actor's effects.
#include "actors/effect.h"
#include "core/frametime.h"
#include "script/vm_api.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/effect_fixture.h"
#include "tests/support/vm_harness.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Calls fn with the argument operands and keeps its result at gp+result.
std::string Call(const std::string& fn, std::initializer_list<std::string> args, u32 result) {
  // The arguments go into the new frame from lp+16 in 4-byte steps, so six of them fill lp+16 to
  // lp+36. The ret after the xcall drops that frame, not the exported function's. Seen from the
  // caller, the result is then at lp+44: the 32 given to enter plus 12 within the called frame.
  std::string s = " enter 32, " + std::to_string(3 + args.size()) + "\n";
  int i = 0;
  for (const std::string& a : args) s += " mov [lp+" + std::to_string(16 + 4 * i++) + "], " + a + "\n";
  return s + " xcall " + fn + "\n ret\n mov [gp+" + std::to_string(result) + "], [lp+44]\n";
}

TEST(ScriptEffects, LoadSpawnAndRemoveGoThroughTheEffects) {
  // Effects and actors are global state, and the instance count and indices checked below count
  // from an empty table.
  EffectTest_Reset();
  TestActors_Reset();
  std::strcpy(gLevelDir, "DATA\\LEVEL01\\");
  const std::string data = ".string 200 \"glow\"\n.word 300 1.0f, 2.0f, 3.0f\n.word 320 100, 200, 300\n";
  // Three exported functions let the test act between the script's steps. They must run in this
  // order: spawn needs the template that load brings in, and remove needs an instance tied to the
  // actor.
  const std::string extra = ".import EffectLoadFromFile\n.import EffectSpawn\n.import EffectRemoveFromActor\n"
                            ".export load 0\n.export spawn 0\n.export remove 0\n" + data +
                            "load:\n" + Call("EffectLoadFromFile", {"gp+200"}, 500) +
                            Call("EffectLoadFromFile", {"0"}, 504) + " ret\n" +
                            "spawn:\n" + Call("EffectSpawn", {"gp+200", "0x100", "gp+300", "gp+320", "500", "[gp+400]"}, 508) +
                            Call("EffectSpawn", {"gp+200", "0", "0", "0", "-1", "0"}, 512) + " ret\n" +
                            "remove:\n" + Call("EffectRemoveFromActor", {"[gp+400]"}, 516) + " ret\n";
  VmHarness h;
  ASSERT_TRUE(Fixture_WriteFile(h.dir / "DATA/BASEDATA/GLOW.PFF", Fixture_PffImage(Fixture_PffSimple())));
  ASSERT_EQ(h.Start(VmProgram("", extra), ScriptExternalFunctions(), ScriptExternalVariables()), 0);
  ActorRecord* a = TestActors_Add("A", {10, 20, 30}, {{0, 0, 0}, {1, 1, 1}});
  // Both spawn and remove read the actor's address from gp+400 when they run, so it must be stored
  // before either is called.
  h.SetWord(400, Space_AddrOf(a));

  VM_CallByName("load", {});
  EXPECT_EQ(h.Word(500), 0u);
  EXPECT_EQ(h.Word(504), 1u) << "a null name";
  EXPECT_GE(Effect_FindTemplate("GLOW"), 0) << "found in the base data after two folders";
  char name[5] = {};
  std::memcpy(name, VM_Memory(h.vm()) + 200, 4);
  EXPECT_STREQ(name, "GLOW");

  // The tick is set before the spawn because the new instance takes it as its start.
  G_FrameTick = 777;
  VM_CallByName("spawn", {});
  EXPECT_EQ(h.Word(508), 1u);
  // A fatal check, since the lines below index instances 0 and 1.
  ASSERT_EQ(gEffectInstances.count, 2);
  const EffectInstance* e = Effect_Instance(0);
  EXPECT_EQ(e->flags, 0x100u);
  EXPECT_EQ(e->position.y, 2.0f);
  EXPECT_EQ(e->rotation.roll, 300);
  EXPECT_EQ(e->duration, 500u);
  EXPECT_EQ(e->start, 777u);
  EXPECT_EQ(e->actorPosition.get(), &a->position);
  // The second spawn passed -1 as duration and got 1000; with a null actor it has no position to
  // follow.
  EXPECT_EQ(Effect_Instance(1)->duration, 1000u);
  EXPECT_FALSE(Effect_Instance(1)->actorPosition);

  VM_CallByName("remove", {});
  EXPECT_EQ(h.Word(516), 1u);
  EXPECT_FALSE(Effect_Instance(0)->actorPosition);
  // The instance stays in the table after the removal, with its duration cut to 0.
  EXPECT_EQ(Effect_Instance(0)->duration, 0u) << "expires at the next frame";
}

}  // namespace
