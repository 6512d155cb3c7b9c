// The level-object, trigger and zone host functions through assembled
// scripts on the script fixture's sector part.
#include "core/frametime.h"
#include "render/material.h"
#include "render/mesh.h"
#include "script/vm_api.h"
#include "tests/support/script_level.h"
#include "tests/support/vm_harness.h"
#include "tests/support/vm_host_cases.h"
#include "world/door.h"
#include "world/level.h"
#include "world/object.h"
#include "world/trigger.h"
#include "world/water.h"
#include "world/zone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// An operand for the word stored at the offset, read when the script runs. This lets a script name
// objects whose addresses are filled in after loading.
std::string At(u32 offset) { return "[gp+" + std::to_string(offset) + "]"; }
// The address as scripts see it, for comparison with result words. The lookup needs a loaded
// level.
u32 Addr(const char* name) { return Space_AddrOf(Level_FindObject(name)); }

// A call in an exported function of its own, f<i>, for tests that act
// between calls; its result word at gp+result.
std::string Function(VmHostScript& s, size_t i, const std::string& fn, const std::vector<std::string>& args,
                     u32 result) {
  // The body is built by VmHostCall and not by s.Call, so the function's name has to be added to
  // the script's set here.
  s.names.insert(fn);
  const std::string name = "f" + std::to_string(i);
  return ".export " + name + " 0\n" + name + ":\n" + VmHostCall(fn, args, result) + " ret\n";
}

std::vector<MeshPart> Parts(const LevelObject* o) {
  const Mesh* mesh = Object_Blocks(o)->mesh;
  const MeshPart* p = Space_Array<MeshPart>(mesh->parts.a, u64(mesh->partCount));
  // A copy, so a list taken before a run keeps the old flags for comparison.
  return {p, p + mesh->partCount};
}

}  // namespace

TEST(ScriptObjects, FindingObjectsTriggersAndZones) {
  VmHarness h;
  VmHostScript s;
  s.Data(".string 0x400 \"pillar2\"\n.string 0x410 \"Pillar\"\n.string 0x420 \"pillar*\"\n.string 0x430 \"S?ep1\"\n"
         ".string 0x440 \"Pil?ar\"\n.string 0x450 \"*\"");
  const u32 byName = s.Call("Object_GetByName", {"gp+0x400"});
  const u32 partName = s.Call("Object_GetByName", {"gp+0x410"});
  const u32 noName = s.Call("Object_GetByName", {"0"});
  // A search keeps its place between calls, so ContinueSearch takes no argument and these calls
  // must stay together. Three pillars match: the first comes from BeginSearch, two from the next
  // calls, and the last two calls answer 0.
  std::vector<u32> pillars = {s.Call("Object_BeginSearch", {"gp+0x420"})};
  for (i32 i = 0; i < 4; ++i) pillars.push_back(s.Call("Object_ContinueSearch", {}));
  const u32 step = s.Call("Object_BeginSearch", {"gp+0x430"});
  const u32 shortName = s.Call("Object_BeginSearch", {"gp+0x440"});
  const u32 any = s.Call("Object_BeginSearch", {"gp+0x450"});
  const u32 noPattern = s.Call("Object_BeginSearch", {"0"});
  // After a search with a null pattern there is nothing to continue; the earlier search for "*" is
  // not resumed.
  const u32 afterNone = s.Call("Object_ContinueSearch", {});
  const u32 triggers = s.Call("TriggerGetNum", {});
  const u32 trigger1 = s.Call("TriggerGet", {"1"});
  const u32 trigger3 = s.Call("TriggerGet", {"3"});
  const u32 triggerMinus = s.Call("TriggerGet", {"-1"});
  const u32 zones = s.Call("Zones_Num", {});
  const u32 zone1 = s.Call("Zones_Get", {"1"});
  const u32 zone2 = s.Call("Zones_Get", {"2"});
  // Two reads in a row: the result word holds the zone's address, and the first word of the zone
  // is its point count.
  s.Code(" mov [gp+0x500], [[gp+" + std::to_string(zone1) + "]]");  // its point count, read in place
  ASSERT_NO_FATAL_FAILURE(ScriptLevel_Load(h, s));
  // The calls collected in s are run here, so the result words mean nothing before this line.
  VM_CallByName("run", {});

  EXPECT_EQ(h.Word(byName), Addr("Pillar2")) << "letter case does not count";
  EXPECT_EQ(h.Word(partName), 0u) << "whole names";
  EXPECT_EQ(h.Word(noName), 0u);
  const std::vector<u32> expected = {Addr("Pillar1"), Addr("Pillar2"), Addr("Pillar3"), 0, 0};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(h.Word(pillars[i]), expected[i]) << i;
  EXPECT_EQ(h.Word(step), Addr("Step1"));
  EXPECT_EQ(h.Word(shortName), 0u) << "'?' needs a character";
  EXPECT_EQ(h.Word(any), Addr("Sector1"));
  EXPECT_EQ(h.Word(noPattern), 0u);
  EXPECT_EQ(h.Word(afterNone), 0u);
  EXPECT_EQ(h.Word(triggers), u32(kScriptLevelTriggers));
  // The script gets the record's own address, not a copy. Index 3 is one past the last trigger
  // and, like -1, gives 0.
  EXPECT_EQ(h.Word(trigger1), Space_AddrOf(RecordArray_At(&gTriggers, 1)));
  EXPECT_EQ(h.Word(trigger3), 0u);
  EXPECT_EQ(h.Word(triggerMinus), 0u);
  EXPECT_EQ(h.Word(zones), u32(kScriptLevelZones));
  EXPECT_EQ(h.Word(zone1), PtrArray_Get(&gZones, 1));
  EXPECT_EQ(h.Word(0x500), 3u) << "the triangle";
  EXPECT_EQ(h.Word(zone2), 0u);
  // The level is global state and has to be stopped before another test loads its own.
  ScriptLevel_Stop();
}

// Trigger messages: the handler's answer, -1 outside the triggers or without
// a handler; a scripted trigger's function gets its record first.
TEST(ScriptObjects, TriggerMessages) {
  VmHarness h;
  VmHostScript s;
  const u32 plain = s.Call("TriggerSendMessage", {"0", "16", "0", "0"});
  const u32 scripted = s.Call("TriggerSendMessage", {"1", "7", "5", "0"});
  // Message 16 to trigger 2 acts on trigger 1: parameter 1 disables it, and parameter 0 in f1 puts
  // it back to outside. The scripted message to trigger 1 is therefore sent first.
  const u32 disable = s.Call("TriggerSendMessage", {"2", "16", "1", "0"});
  // Copies the word left by the trigger's function, to be compared with the address of record 1.
  s.Code(" mov [gp+0x500], [gp+" + std::to_string(kScriptLevelTriggerWord) + "]");
  const u32 outside = s.Call("TriggerSendMessage", {"3", "16", "0", "0"});
  const u32 minus = s.Call("TriggerSendMessage", {"-1", "16", "0", "0"});
  // These two calls are functions of their own because the test must change trigger 0's handler
  // word after the main run.
  const std::string more = Function(s, 0, "TriggerSendMessage", {"0", "16", "0", "0"}, 0x510) +
                           Function(s, 1, "TriggerSendMessage", {"2", "16", "0", "0"}, 0x514);
  ASSERT_NO_FATAL_FAILURE(ScriptLevel_Load(h, s, more));
  VM_CallByName("run", {});
  // Looks the record up afresh at each use, by the same index the script passes.
  auto trigger = [](i32 i) { return RecordArray_Get<TriggerRecord>(&gTriggers, i); };
  EXPECT_EQ(h.Word(plain), 0u);
  EXPECT_EQ(h.Word(scripted), 12u);
  EXPECT_EQ(h.Word(0x500), Space_AddrOf(trigger(1)));
  EXPECT_EQ(h.Word(disable), 0u);
  EXPECT_EQ(trigger(1)->presence, kTrigPresenceDisabled);
  EXPECT_EQ(h.Word(outside), 0xFFFFFFFFu);
  EXPECT_EQ(h.Word(minus), 0xFFFFFFFFu);
  // A handler word a script wrote that names no handler: none.
  trigger(0)->handler = 999;
  VM_CallByName("f0", {});
  EXPECT_EQ(h.Word(0x510), 0xFFFFFFFFu);
  VM_CallByName("f1", {});
  EXPECT_EQ(trigger(1)->presence, kTrigPresenceOutside);
  ScriptLevel_Stop();
}

// Messages, script behaviour, water parameters and texture pans.
TEST(ScriptObjects, MessagesScriptsWaterAndPans) {
  VmHarness h;
  VmHostScript s;
  s.Data(".string 0x400 \"Pool1\"\n.string 0x410 \"pillar3\"\n.string 0x420 \"Mound1\"\n.string 0x430 \"NoSuch\"\n"
         ".string 0x440 \"demopillar\"\n.string 0x450 \"DEMOBRICK\"\n.string 0x460 \"ObjFn\"");
  // The result word at gp+fn holds the function's address, so later calls pass it as At(fn).
  const u32 fn = s.Call("GetFunctionPtr", {"gp+0x460"});
  // These four words are filled after loading, when the objects have addresses; the operands are
  // read during the run.
  const std::string pillar1 = At(0x700), pillar2 = At(0x704), door = At(0x708), sector1 = At(0x70C);
  const u32 doorState = s.Call("Object_SendMessage", {door, "0x1005", "0", "0"});
  const u32 noHandler = s.Call("Object_SendMessage", {pillar1, "1", "0", "0"});
  s.Call("Object_SetMRScript", {pillar1, At(fn)});
  const u32 scripted = s.Call("Object_SendMessage", {pillar1, "9", "3", "4"});
  s.Call("Object_SetMRScript", {door, At(fn)});
  // Sent after the attempt to give the door a script: the same answer as before shows that the
  // door's own handler is still in charge.
  const u32 stillDoor = s.Call("Object_SendMessage", {door, "0x1005", "0", "0"});
  s.Call("Object_SetMRScript", {pillar2, "0"});
  // Adding 4 makes a word that points near a real function record without being one. Neither it
  // nor the 0 before it may attach anything to the pillar.
  s.Code(" mov [gp+0x480], [gp+" + std::to_string(fn) + "]\n add [gp+0x480], 4");
  s.Call("Object_SetMRScript", {pillar2, At(0x480)});
  const u32 pillar2Handler = s.Call("Object_SendMessage", {pillar2, "9", "3", "4"});
  const u32 pool = s.Call("Object_SetWaterParam", {"gp+0x400"});
  const u32 poolAgain = s.Call("Object_SetWaterParam", {"gp+0x400"});
  const u32 made = s.Call("Object_SetWaterParam", {"gp+0x410"});
  // The second call must find the record made by the first, not make another.
  const u32 madeAgain = s.Call("Object_SetWaterParam", {"gp+0x410"});
  s.Code(" mov [[gp+" + std::to_string(made) + "]], 33.0f");  // the script sets the parameters
  const u32 landscape = s.Call("Object_SetWaterParam", {"gp+0x420"});
  const u32 noSuch = s.Call("Object_SetWaterParam", {"gp+0x430"});
  const u32 noName = s.Call("Object_SetWaterParam", {"0"});
  // The sector has two parts, so 1 is the last valid index; 2 and -1 must leave both parts as they
  // are.
  s.Call("Object_SetPan_ByNum", {sector1, "1", "3", "2"});
  s.Call("Object_SetPan_ByNum", {sector1, "2", "3", "2"});
  s.Call("Object_SetPan_ByNum", {sector1, "-1", "3", "2"});
  // The two pans share one 32-bit word: 5 x 65536 - 1 = 327679 has 4 in its upper half and -1 in
  // its lower. A negative u thus takes one from v. The name is given in lower case and still
  // matches.
  s.Call("Object_SetPan_ByName", {pillar2, "gp+0x440", "-1", "5"});
  // The pillar has no part with this material, so no other part may start to scroll.
  s.Call("Object_SetPan_ByName", {pillar2, "gp+0x450", "7", "7"});
  // The arguments start at lp+16: the record, then message, a and b. The function stores the
  // record's address at gp+0x600 and answers message + a through lp+12, so message 9 with a = 3
  // gives 12.
  const std::string more = ".export ObjFn 4\nObjFn:\n mov [gp+0x600], [lp+16]\n mov [lp+12], [lp+20]\n"
                           " add [lp+12], [lp+24]\n ret\n";
  ASSERT_NO_FATAL_FAILURE(ScriptLevel_Load(h, s, more));
  LevelObject* p1 = Level_FindObject("Pillar1");
  LevelObject* p2 = Level_FindObject("Pillar2");
  LevelObject* p3 = Level_FindObject("Pillar3");
  LevelObject* sector = Level_FindObject("Sector1");
  h.SetWord(0x700, Space_AddrOf(p1));
  h.SetWord(0x704, Space_AddrOf(p2));
  h.SetWord(0x708, Addr("Door1"));
  h.SetWord(0x70C, Space_AddrOf(sector));
  // Taken before the run, so the comparison shows that the pool keeps the record it already had.
  const u32 poolRecord = Object_Blocks(Level_FindObject("Pool1"))->renderRecord;
  ASSERT_EQ(sector->instance.mesh.get()->partCount, 2);
  VM_CallByName("run", {});

  EXPECT_EQ(h.Word(doorState), u32(kDoorClosed));
  EXPECT_EQ(h.Word(noHandler), 0xFFFFFFFFu);
  // The object's function gets the record {object, message, a, b}, then
  // message, a, b.
  EXPECT_EQ(h.Word(scripted), 12u);
  // The record is four words, 16 bytes; a null span would mean the stored address does not name
  // that much memory.
  const u32* record = static_cast<const u32*>(Space_Span(h.Word(0x600), 16));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record[0], Space_AddrOf(p1));
  EXPECT_EQ(p1->extension, h.Word(fn));
  EXPECT_EQ(p1->extensionSize, 0u);
  EXPECT_EQ(h.Word(stillDoor), u32(kDoorClosed)) << "a door keeps its extension";
  EXPECT_EQ(h.Word(pillar2Handler), 0xFFFFFFFFu) << "no record, or a word that is none, changes nothing";
  EXPECT_EQ(p2->extension, 0u);
  // Water: the pool's own record, twice; a plain object is made water.
  EXPECT_EQ(h.Word(pool), poolRecord);
  EXPECT_EQ(h.Word(poolAgain), poolRecord);
  ASSERT_NE(h.Word(made), 0u);
  EXPECT_EQ(h.Word(madeAgain), h.Word(made));
  EXPECT_EQ(p3->renderType, u32(kRenderWater));
  EXPECT_EQ(p3->renderRecord, h.Word(made));
  // The 33 was written by the script through the returned address, which shows that it is the live
  // record of the object.
  EXPECT_EQ(Space_Ptr<WaterParam>(h.Word(made))->word[0], 33.0f);
  EXPECT_EQ(h.Word(landscape), 0u);
  EXPECT_EQ(h.Word(noSuch), 0u);
  EXPECT_EQ(h.Word(noName), 0u);
  // Pans: the scroll word is v x 65536 + u.
  const std::vector<MeshPart> parts = Parts(sector);
  EXPECT_EQ(parts[0].flags & kPartScroll, 0u);
  EXPECT_NE(parts[1].flags & kPartScroll, 0u);
  EXPECT_EQ(parts[1].scrollU, 3);
  EXPECT_EQ(parts[1].scrollV, 2);
  for (const MeshPart& part : Parts(p2)) {
    // The pan was set by material name, so the parts are told apart by their material and not by
    // index.
    const Material* m = Materials_Get(part.material);
    ASSERT_NE(m, nullptr);
    if (std::strncmp(m->name, "DEMOPILLAR", 16) == 0) {
      EXPECT_NE(part.flags & kPartScroll, 0u);
      EXPECT_EQ(part.scrollU, -1);
      EXPECT_EQ(part.scrollV, 4) << "5 x 65536 - 1";
    } else {
      EXPECT_EQ(part.flags & kPartScroll, 0u);
    }
  }
  ScriptLevel_Stop();
}

// The timed motions through their functions, then stepped by the level
// objects' motion step in frames of a quarter second.
TEST(ScriptObjects, TimedMotionsFollowTheStepRules) {
  struct Case {
    const char* fn;
    std::vector<std::string> args;  // O: the object
    Rot3 rotation;                  // before the call
    // Bit 1 stands for moving, bit 2 for turning and 0x10 for a turn without end. A starting mode
    // that differs from the expected one shows that the call replaces it, as where 0x12 becomes 1.
    u32 mode;                       // before the call, with velocity and rates (1, 2, 3)
    // Right after the call.
    u32 modeNow;
    Vec3 positionNow, velocity, rates;
    f32 timeLeft;
    Rot3 rotationNow;
    // After so many frames.
    i32 frames;
    Vec3 position;
    Rot3 turned;
    u32 modeAfter;
  };
  // V is a preset for velocity and rates: where it is still expected after a call, that call must
  // not have touched the field.
  const Vec3 P{700, 400, 0}, Up{700, 400, 100}, V{1, 2, 3};
  // Time and rate follow from each other. The shift (0, 30, 40) is 50 long, so at speed 25 it
  // takes 2 seconds with velocity (0, 15, 20). Turning speeds are in turns per second: 0.25 is a
  // rate of 16384. A time of 0 jumps to the goal at once, and a speed of 0 stops the motion where
  // it is. The timed cases run one frame more than needed, such as 5 quarters for 1 second, to
  // show that they stop at the goal.
  const Case cases[] = {
      {"Object_MoveTo", {"O", "gp+0x400", "1.0f"}, {}, 0x12, 1, P, {0, 0, 100}, V, 1.0f, {}, 5, Up, {}, 0},
      {"Object_MoveTo", {"O", "gp+0x400", "0.0f"}, {}, 2, 0, Up, V, V, 0.0f, {}, 1, Up, {}, 0},
      {"Object_MoveShift", {"O", "gp+0x410", "0.5f"}, {}, 0, 1, P, {0, 0, 200}, V, 0.5f, {}, 3, Up, {}, 0},
      {"Object_MoveToSpeed", {"O", "gp+0x420", "50.0f"}, {}, 2, 0, P, {0, 0, 0}, V, 0.0f, {}, 1, P, {}, 0},
      {"Object_MoveToSpeed", {"O", "gp+0x400", "50.0f"}, {}, 0, 1, P, {0, 0, 50}, V, 2.0f, {}, 9, Up, {}, 0},
      {"Object_MoveToSpeed", {"O", "gp+0x400", "0.0f"}, {}, 1, 0, P, V, V, 0.0f, {}, 1, P, {}, 0},
      {"Object_MoveShiftSpeed", {"O", "gp+0x430", "25.0f"}, {}, 0, 1, P, {0, 15, 20}, V, 2.0f, {}, 9,
       {700, 430, 40}, {}, 0},
      {"Object_RotateTo", {"O", "gp+0x440", "1.0f"}, {65000, 0, 0}, 0, 2, P, V, {636, 0, 0}, 1.0f, {65000, 0, 0},
       5, P, {65636, 0, 0}, 0},
      {"Object_RotateTo", {"O", "gp+0x440", "0.0f"}, {65000, 0, 0}, 1, 0, P, V, V, 0.0f, {100, 0, 0}, 1, P,
       {100, 0, 0}, 0},
      {"Object_RotateShift", {"O", "gp+0x450", "0.5f"}, {}, 0, 2, P, V, {32768, 0, 0}, 0.5f, {}, 3, P,
       {16384, 0, 0}, 0},
      {"Object_RotateShift", {"O", "gp+0x450", "0.0f"}, {60000, 0, 0}, 0, 0, P, V, V, 0.0f, {76384, 0, 0}, 1, P,
       {76384, 0, 0}, 0},
      {"Object_RotateToSpeed", {"O", "gp+0x450", "0.25f"}, {}, 0, 2, P, V, {16384, 0, 0}, 1.0f, {}, 5, P,
       {16384, 0, 0}, 0},
      {"Object_RotateToSpeed", {"O", "gp+0x490", "0.25f"}, {}, 2, 0, P, V, {0, 0, 0}, 0.0f, {}, 1, P, {}, 0},
      {"Object_RotateToSpeed", {"O", "gp+0x450", "0.0f"}, {}, 2, 0, P, V, V, 0.0f, {}, 1, P, {}, 0},
      {"Object_RotateShiftSpeed", {"O", "gp+0x460", "0.5f"}, {}, 0, 2, P, V, {0, 32768, 0}, 0.25f, {}, 2, P,
       {0, 8192, 0}, 0},
      {"Object_RotateLoop", {"O", "gp+0x460"}, {}, 1, 0x12, P, V, {0, 8192, 0}, 0.0f, {}, 4, P, {0, 8192, 0}, 0x12},
      {"Object_RotateLoop", {"O", "gp+0x470"}, {}, 0, 0x12, P, V, {0, -8192, 0}, 0.0f, {}, 4, P, {0, -8192, 0},
       0x12},
      {"Object_MoveRotTo", {"O", "gp+0x480", "gp+0x450", "2.0f"}, {}, 0, 3, P, {5, 0, 0}, {8192, 0, 0}, 2.0f, {},
       9, {710, 400, 0}, {16384, 0, 0}, 0},
      {"Object_MoveRotTo", {"O", "gp+0x480", "gp+0x450", "0.0f"}, {}, 2, 0, {710, 400, 0}, V, V, 0.0f,
       {16384, 0, 0}, 1, {710, 400, 0}, {16384, 0, 0}, 0},
      {"Object_MoveRotShift", {"O", "gp+0x410", "gp+0x460", "1.0f"}, {}, 0, 3, P, {0, 0, 100}, {0, 8192, 0}, 1.0f,
       {}, 5, Up, {0, 8192, 0}, 0},
  };
  VmHarness h;
  VmHostScript s;
  s.Data(".word 0x400 700.0f, 400.0f, 100.0f\n.word 0x410 0.0f, 0.0f, 100.0f\n.word 0x420 700.0f, 400.0f, 0.0f\n"
         ".word 0x430 0.0f, 30.0f, 40.0f\n.word 0x440 100, 0, 0\n.word 0x450 16384, 0, 0\n.word 0x460 0, 8192, 0\n"
         ".word 0x470 0, -8192, 0\n.word 0x480 710.0f, 400.0f, 0.0f\n.word 0x490 0, 0, 0");
  std::string more;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::vector<std::string> args = cases[i].args;
    // The first argument in the table is a placeholder; it becomes the word at gp+0x700, which
    // gets the pillar's address after loading.
    args[0] = At(0x700);
    more += Function(s, i, cases[i].fn, args, 0x800);
  }
  ASSERT_NO_FATAL_FAILURE(ScriptLevel_Load(h, s, more));
  LevelObject* o = Level_FindObject("Pillar1");
  h.SetWord(0x700, Space_AddrOf(o));
  auto expectVec = [](const Vec3& got, const Vec3& want, const char* what) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.z, want.z) << what;
  };
  // Angles are compared as raw words, so 65636 and 100 count as different although they point the
  // same way. RotateTo ends at the first when it turns and at the second when it jumps.
  auto expectRot = [](const Rot3& got, const Rot3& want, const char* what) {
    EXPECT_EQ(got.yaw, want.yaw) << what;
    EXPECT_EQ(got.pitch, want.pitch) << what;
    EXPECT_EQ(got.roll, want.roll) << what;
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(i) + " " + c.fn);
    // One pillar serves for the whole table, so the state left by the previous case must be
    // replaced here.
    o->position = P;
    o->rotation = c.rotation;
    o->velocity = o->angularVelocity = V;
    o->motionMode = c.mode;
    o->timeLeft = 0.0f;
    // Position and rotation were written directly, so the transform has to be brought in line
    // before the call.
    Object_UpdateTransform(o);
    VM_CallByName(("f" + std::to_string(i)).c_str(), {});
    // These checks come before any step, because stepping changes position and remaining time and
    // clears the mode when a motion ends.
    EXPECT_EQ(o->motionMode, c.modeNow);
    expectVec(o->position, c.positionNow, "position");
    expectVec(o->velocity, c.velocity, "velocity");
    expectVec(o->angularVelocity, c.rates, "rates");
    EXPECT_FLOAT_EQ(o->timeLeft, c.timeLeft);
    expectRot(o->rotation, c.rotationNow, "rotation");
    // The motion step takes its frame time from this global, so it must be set before the loop.
    G_TimePast = 0.25f;
    for (i32 f = 0; f < c.frames; ++f) Objects_StepMotion();
    expectVec(o->position, c.position, "position after");
    expectRot(o->rotation, c.turned, "rotation after");
    EXPECT_EQ(o->motionMode, c.modeAfter);
  }
  ScriptLevel_Stop();
}

// A word that names no live level object (0, inside an object, script
// memory, an object of a level since unloaded) counts as 0: nothing moves,
// messages answer -1.
TEST(ScriptObjects, WordsNamingNoObjectCountAsZero) {
  // "W" marks where the bad word goes. The results of the first and last entries are checked by
  // position, so new calls belong between them. Some motions have a time of 0, which would move a
  // real object at once.
  const std::vector<std::pair<const char*, std::vector<std::string>>> calls = {
      {"Object_SendMessage", {"W", "0x1005", "0", "0"}},
      {"Object_UpdateData", {"W"}},
      {"Object_MoveTo", {"W", "gp+0x400", "0.0f"}},
      {"Object_MoveShift", {"W", "gp+0x400", "1.0f"}},
      {"Object_MoveToSpeed", {"W", "gp+0x400", "5.0f"}},
      {"Object_MoveShiftSpeed", {"W", "gp+0x400", "5.0f"}},
      {"Object_RotateTo", {"W", "gp+0x410", "0.0f"}},
      {"Object_RotateShift", {"W", "gp+0x410", "1.0f"}},
      {"Object_RotateToSpeed", {"W", "gp+0x410", "1.0f"}},
      {"Object_RotateShiftSpeed", {"W", "gp+0x410", "1.0f"}},
      {"Object_RotateLoop", {"W", "gp+0x410"}},
      {"Object_MoveRotTo", {"W", "gp+0x400", "gp+0x410", "0.0f"}},
      {"Object_MoveRotShift", {"W", "gp+0x400", "gp+0x410", "1.0f"}},
      {"Object_SetPan_ByNum", {"W", "0", "1", "1"}},
      {"Object_SetMRScript", {"W", "[gp+0x420]"}},
      {"TraceRay_Object", {"gp+0x400", "gp+0x430", "W", "gp+0x440"}},
  };
  // Round 0 passes zero, 1 an address four bytes into the object, 2 script memory, and 3 the
  // address of an object whose level is unloaded before the run.
  for (i32 which = 0; which < 4; ++which) {
    SCOPED_TRACE(which);
    VmHarness h;
    VmHostScript s;
    s.Data(".word 0x400 0.0f, 0.0f, 900.0f\n.word 0x410 16384, 0, 0\n.word 0x430 0.0f, 0.0f, -900.0f\n"
           ".word 0x440 9, 9, 9\n.string 0x450 \"ObjFn\"");
    s.Code(" mov [gp+0x420], 0");
    const u32 fn = s.Call("GetFunctionPtr", {"gp+0x450"});
    // The function word is a valid one, so the object's word is the one thing wrong in the
    // Object_SetMRScript call.
    s.Code(" mov [gp+0x420], [gp+" + std::to_string(fn) + "]");
    std::vector<u32> at;
    for (const auto& [name, args] : calls) {
      std::vector<std::string> a = args;
      for (std::string& w : a)
        if (w == "W") w = At(0x700);
      at.push_back(s.Call(name, a));
    }
    ASSERT_NO_FATAL_FAILURE(ScriptLevel_Load(h, s, ".export ObjFn 4\nObjFn:\n ret\n"));
    LevelObject* o = Level_FindObject("Pillar1");
    // The address is taken while the object still exists; in round 3 the level is gone two lines
    // later.
    const u32 word = which == 1 ? Space_AddrOf(o) + 4 : which == 2 ? h.vm().GP + 0x400 : Space_AddrOf(o);
    h.SetWord(0x700, which == 0 ? 0 : word);
    if (which == 3) Level_Unload();
    // After the unload o must not be read, so round 3 has no list to compare.
    const std::vector<MeshPart> before = which == 3 ? std::vector<MeshPart>{} : Parts(o);
    VM_CallByName("run", {});
    EXPECT_EQ(h.Word(at[0]), 0xFFFFFFFFu);
    EXPECT_EQ(h.Word(at.back()), 0u);
    // The ray's output was preset to 9 and must stay untouched when there is no object to trace.
    EXPECT_EQ(h.Word(0x440), 9u);
    // The remaining checks read the object, which no longer exists in round 3.
    if (which == 3) continue;
    EXPECT_EQ(o->position.z, 0.0f);
    EXPECT_EQ(o->rotation.yaw, 0);
    EXPECT_EQ(o->motionMode, 0u);
    EXPECT_EQ(o->handler, 0u);
    EXPECT_EQ(Parts(o)[0].flags, before[0].flags);
    ScriptLevel_Stop();
  }
  // Covers the last round, which left the loop body before its own stop.
  ScriptLevel_Stop();
}
