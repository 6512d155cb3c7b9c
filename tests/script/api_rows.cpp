// Every row of the actor, trace, level-object and sound families imported by
// one image: it binds with nothing unresolved, and calls each function once
// on both parts of the demo's first level (the mesh room with its actors,
// trigger and zone; the sector rooms with their objects) without the fatal
// error.
#include "script/vm_api.h"
#include "tests/fixtures/demo_data.h"
#include "tests/support/recording_backend.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/vm_harness.h"
#include "tests/support/vm_host_cases.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The arguments are operand texts for the assembler. A letter standing alone as an argument is a
// placeholder that the test swaps for a real operand while building the script.
struct Row {
  const char* name;
  std::vector<std::string> args;  // A the crate actor, D the door, P a pillar, F the script function
};

// Order matters, since the rows become consecutive calls in one function: the spawn must come
// before ActorDestroyOld, and Object_BeginSearch before Object_ContinueSearch. Most gp offsets
// point at kData; 0x430, 0x440 and 0x444 are not filled there and are shared by several rows, so
// no row may count on what they hold.
const Row kRows[] = {
    // actors
    {"GetMainCharacter", {}},
    {"DistanceToMain", {"gp+0x400"}},
    {"CloseToMain", {"gp+0x400", "100.0f"}},
    {"LookAtPoint", {"gp+0x440", "gp+0x400", "gp+0x410"}},
    {"ActorLookAt", {"A", "gp+0x410"}},
    {"ActorLookAtZ", {"A", "gp+0x410"}},
    {"ActorSetAni", {"A", "gp+0x520"}},
    {"ActorSetAniN", {"A", "0"}},
    {"Actor_SetAniCh_ByNum", {"A", "0", "0"}},
    {"Actor_SetAniCh_ByName", {"A", "gp+0x520", "0"}},
    {"Actor_GetBoneLoc", {"A", "0", "gp+0x430"}},
    {"GetActorsList", {}},
    {"GetActorsNum", {}},
    {"GetActorByNum", {"1"}},
    {"GetActorByName", {"gp+0x500"}},
    {"ActorGetKey", {"A", "0"}},
    {"ActorGetKeyNum", {"A"}},
    {"ActorPlayKey", {"A", "0.1f", "gp+0x440", "gp+0x444"}},
    {"ActorPlayOtherKey", {"A", "A", "0.1f", "gp+0x440", "gp+0x444"}},
    {"ActorSpawnByName", {"gp+0x400", "gp+0x420", "gp+0x5A0", "gp+0x510", "F", "0"}},
    {"ActorDestroyOld", {"[gp+0x70C]"}},
    {"ActorSendMessage", {"A", "0x100", "0xF001", "0"}},
    {"ActorNewFromOld", {"A"}},
    {"Actor_GetAniPlayTime", {"A", "0"}},
    {"GetGTime", {}},
    {"GetGTimePtr", {}},
    {"GetGLifePtr", {}},
    {"MainCharacter_SetPosition", {"0", "0", "1"}},
    {"Actors_DamgeInRadius", {"gp+0x400", "10.0f", "1.0f", "0"}},
    {"Actors_DamgeInRadius2", {"gp+0x400", "gp+0x450", "gp+0x458", "0"}},
    {"ActorTypes_Init", {"8", "2"}},
    {"ActorTypes_Get", {"1"}},
    {"Group_Find", {"gp+0x510"}},
    // traces
    {"TraceActors", {"gp+0x410", "gp+0x400", "gp+0x440", "gp+0x444"}},
    {"TraceRay_Actor", {"gp+0x410", "gp+0x400", "A", "gp+0x444"}},
    {"TraceLevel", {"gp+0x410", "gp+0x400", "gp+0x430", "gp+0x444"}},
    {"TraceRay_Object", {"gp+0x410", "gp+0x400", "P", "gp+0x430"}},
    {"Objects_TraceRayDir", {"gp+0x400", "gp+0x410", "gp+0x430"}},
    {"Objects_TraceDir", {"gp+0x600"}},
    // level objects, triggers and zones
    {"TriggerGet", {"0"}},
    {"TriggerSendMessage", {"0", "99", "0", "0"}},
    {"TriggerGetNum", {}},
    {"Object_GetByName", {"gp+0x530"}},
    {"Object_BeginSearch", {"gp+0x540"}},
    {"Object_ContinueSearch", {}},
    {"Object_UpdateData", {"D"}},
    {"Object_SendMessage", {"D", "0x1005", "0", "0"}},
    {"Object_MoveTo", {"P", "gp+0x460", "1.0f"}},
    {"Object_MoveToSpeed", {"P", "gp+0x460", "10.0f"}},
    {"Object_MoveShift", {"P", "gp+0x470", "1.0f"}},
    {"Object_MoveShiftSpeed", {"P", "gp+0x470", "10.0f"}},
    {"Object_RotateTo", {"P", "gp+0x420", "1.0f"}},
    {"Object_RotateToSpeed", {"P", "gp+0x420", "0.5f"}},
    {"Object_RotateShift", {"P", "gp+0x420", "1.0f"}},
    {"Object_RotateShiftSpeed", {"P", "gp+0x420", "0.5f"}},
    {"Object_RotateLoop", {"P", "gp+0x420"}},
    {"Object_MoveRotTo", {"P", "gp+0x460", "gp+0x420", "1.0f"}},
    {"Object_MoveRotShift", {"P", "gp+0x470", "gp+0x420", "1.0f"}},
    {"Object_SetPan_ByName", {"P", "gp+0x560", "1", "1"}},
    {"Object_SetPan_ByNum", {"P", "0", "1", "1"}},
    {"Object_SetWaterParam", {"gp+0x550"}},
    {"Object_SetMRScript", {"P", "F"}},
    {"Zones_Num", {}},
    {"Zones_Get", {"0"}},
    // sound
    {"SoundChannel_GetTime", {"0"}},
    {"Actor_GetAniSoundTime", {"A", "0"}},
    {"Actor_GetAniSoundTimeN", {"A", "gp+0x520"}},
    {"SND_PlayQuest", {"0"}},
    {"SND_PlayQuestByName", {"gp+0x570"}},
    {"SND_PlayLevel", {"0", "gp+0x400"}},
    {"SND_PlayLevelByName", {"gp+0x570", "gp+0x400"}},
};

// One .word line fills consecutive words, and rows may point into its middle: the line at 0x450
// puts 5.0 at 0x458, which Actors_DamgeInRadius2 receives as a pointer of its own. The strings
// must match names in the demo data, except Rowfn, exported by the test's own script, and SPAWNED,
// the name given to the spawned actor.
constexpr const char* kData =
    ".word 0x400 100.0f, 100.0f, 50.0f\n.word 0x410 200.0f, 100.0f, 50.0f\n.word 0x420 100, 0, 0\n"
    ".word 0x450 100.0f, 200.0f, 5.0f, 1.0f\n.word 0x460 3500.0f, 500.0f, 10.0f\n.word 0x470 0.0f, 0.0f, 10.0f\n"
    ".word 0x600 100.0f, 100.0f, 50.0f, 1.0f, 0.0f, 0.0f, 1000.0f, 0\n"
    ".string 0x500 \"CRATE1\"\n.string 0x510 \"DEMOCRATE\"\n.string 0x520 \"IDLE\"\n.string 0x530 \"Door1\"\n"
    ".string 0x540 \"door*\"\n.string 0x550 \"Pool1\"\n.string 0x560 \"DEMOPILLAR\"\n.string 0x570 \"WELCOME\"\n"
    ".string 0x580 \"Rowfn\"\n.string 0x590 \"Pillar3\"\n.string 0x5A0 \"SPAWNED\"\n";

}  // namespace

// The test has three stages: look each row up in the host table, build one script that calls them
// all, then run that script on both parts of level 1.
TEST(ScriptRows, EveryRowOfTheFamiliesBindsAndRunsOnTheDemoLevel) {
  for (const Row& r : kRows) {
    bool bound = false;
    for (const ScriptExternalEntry& e : ScriptExternalFunctions())
      if (std::strcmp(e.name, r.name) == 0) bound = e.fn != nullptr;
    // Not fatal, so a single run names every row that is absent or has no function.
    EXPECT_TRUE(bound) << r.name;
  }
  VmHarness h;
  // The demo files have to be on disk before Level_Advance can load the level from them.
  ASSERT_TRUE(DemoData_Write(h.dir.Path()));
  VmHostScript s;
  s.Data(kData);
  // The records the rows act on, found first.
  const u32 crate = s.Call("GetActorByName", {"gp+0x500"});
  // Call adds code to the script and returns the gp offset where the result will be stored, not
  // the result itself. The record is looked up when the script runs, so the same code finds fresh
  // records on each part.
  const u32 door = s.Call("Object_GetByName", {"gp+0x530"});
  const u32 pillar = s.Call("Object_GetByName", {"gp+0x590"});
  const u32 fn = s.Call("GetFunctionPtr", {"gp+0x580"});
  for (const Row& r : kRows) {
    // The actor the spawn row made is the one destroyed.
    if (std::strcmp(r.name, "ActorDestroyOld") == 0)
      s.Code(" mov [gp+0x70C], [gp+" + std::to_string(s.Call("GetActorByName", {"gp+0x5A0"})) + "]");
    // Works on a copy because kRows is constant and keeps its placeholders.
    std::vector<std::string> args = r.args;
    // Only an argument that is exactly one letter is replaced, and the new text starts with a
    // bracket, so no later test in the loop can match it again. With the crate's result at offset
    // 2048, A would become [gp+2048], the address stored there.
    for (std::string& a : args) {
      if (a == "A") a = "[gp+" + std::to_string(crate) + "]";
      if (a == "D") a = "[gp+" + std::to_string(door) + "]";
      if (a == "P") a = "[gp+" + std::to_string(pillar) + "]";
      if (a == "F") a = "[gp+" + std::to_string(fn) + "]";
    }
    s.Call(r.name, args);
  }
  // Capturing has to begin before the load, because the report on unresolved symbols is printed
  // while the image is being bound.
  VmCapturedConsole console;
  // Rowfn is the function the F operand refers to, found through its name at 0x580. The wrapper
  // ends the test here if a fatal check inside Load fails.
  ASSERT_NO_FATAL_FAILURE(s.Load(h, ".export Rowfn 5\nRowfn:\n mov [lp+12], 1\n ret\n"));
  const std::string bound = console.Text();
  EXPECT_NE(bound.find("No unresolved symbols"), std::string::npos) << bound;

  // Sound and the recording back end are started before any level is loaded, because the rows run
  // on that level use both.
  SoundTest_Start();
  RecBackend_Install();
  // The script is loaded once and its run function called once for each part, so the second pass
  // overwrites the result words of the first.
  for (i32 part : {1, 2}) {
    SCOPED_TRACE(part);
    G_LevelNum = 1;
    G_LevelPartNum = part;
    // With the level and part chosen above, raising both requests makes Level_Advance load that
    // part. The end request must read 0 after the rows have run, so one that set it again would be
    // noticed.
    gLevelJumpRequest = gLevelEndRequest = 1;
    Level_Advance();
    ASSERT_TRUE(gLevelLoaded);
    // Fatal, because the rows would prove little on the wrong kind of level: part 1 is the mesh
    // room, part 2 the sector rooms.
    ASSERT_EQ(gSectorLevel, part == 2);
    // A fatal script error surfaces as a C++ exception here. Rows naming a record that the current
    // part lacks are still called, with 0 in its place, and must cope with that.
    EXPECT_NO_THROW(VM_CallByName("run", {}));
    // Shows that the two parts really cover different ground: the crate is found only on part 1
    // and the pillar only on part 2, so each group of rows gets a real record once.
    EXPECT_EQ(h.Word(crate) != 0, part == 1);
    EXPECT_EQ(h.Word(pillar) != 0, part == 2);
    EXPECT_EQ(gLevelEndRequest, 0) << "no row ended the level";
  }
  // The level goes before the sound system it was loaded with.
  Level_Unload();
  SoundTest_Stop();
}
