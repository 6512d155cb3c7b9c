// The actors' host functions through assembled scripts on the real table.
#include "actors/actor.h"
#include "actors/anichannel.h"
#include "actors/camera.h"
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "render/camera.h"
#include "script/vm_api.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/script_level.h"
#include "tests/support/skin_clips.h"
#include "tests/support/vm_harness.h"
#include "tests/support/vm_host_cases.h"
#include "world/campath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

namespace {

// Each host call's answer goes to gp+0, gp+4, ...
const char* kImports =
    ".import GetActorsNum\n.import GetActorByNum\n.import GetActorByName\n.import ActorSendMessage\n"
    ".import ActorSpawnByName\n.import ActorDestroyOld\n.import ActorNewFromOld\n.import Actors_DamgeInRadius\n"
    ".export handlerFn 5\n"
    ".string 200 \"crate\"\n.string 220 \"BOX\"\n.string 240 \"SPAWNED\"\n";

// Builds the assembly for one host call. Arguments are stored from lp+16 upwards, four bytes each,
// and the answer is read from lp+44 into gp+4*slot. Six arguments, the longest list used here, end
// at lp+36 and so stay clear of the answer. Slot 3, for example, lands at gp+12.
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
  // A handler of 0 means the actor has none; sending to it must answer -1 instead of reaching the
  // recorder.
  mute->handler = 0;
  // Answering the message plus one shows that the value came back from the handler and is not a
  // copy of an argument.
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
  // The first argument is code that has run by the time Start returns. It stores 7.5 at gp+104,
  // the y of the position vector at gp+100 that the spawn calls pass.
  ASSERT_EQ(h.Start(VmProgram("mov [gp+104], 7.5f", std::string(kImports) + ".export run 0\nrun:\n" + run +
                                                      " ret\nhandlerFn: mov [lp+12], 3\n ret\n"),
                    ScriptExternalFunctions(), ScriptExternalVariables()),
            0);
  // These addresses exist only at run time, so they are written after the program is loaded and
  // before run reads them.
  h.SetWord(300, Space_AddrOf(mute));
  h.SetWord(304, Space_AddrOf(VM_FindFunction("handlerFn")));
  VM_CallByName("run", {});
  // Counted before the script spawns anything: only BOX and MUTE are listed.
  EXPECT_EQ(h.Word(0), 2u);
  EXPECT_EQ(h.Word(4), 0u);  // the list's count: no actor
  EXPECT_EQ(h.Word(8), Space_AddrOf(box));
  EXPECT_EQ(h.Word(12), u32(ActorMsg_Contact) + 1);
  EXPECT_EQ(h.Word(16), 0xFFFFFFFFu);  // no handler
  EXPECT_EQ(h.Word(20), 2u);           // the new actor's index
  EXPECT_EQ(h.Word(24), 0xFFFFFFFFu);  // no script function given
  // BOX and MUTE hold indices 0 and 1. The second spawn, which passes no handler function, fails
  // and adds nothing after this one.
  ActorRecord* spawned = Actor_RecordAt(2);
  ASSERT_NE(spawned, nullptr);
  EXPECT_STREQ(spawned->name, "SPAWNED");
  EXPECT_FLOAT_EQ(spawned->position.y, 7.5f);
  // Handlers are stored as index plus one, which keeps 0 free to mean none.
  EXPECT_EQ(spawned->handler, u32(HandlerIndex_Script) + 1);
  EXPECT_EQ(std::string(static_cast<const char*>(Space_Span(h.vm().GP + 200, 6))), "CRATE");  // upper-cased in place
  EXPECT_EQ(h.Word(28), box->owner.a);
  // Destroying from a script only marks the record for removal, so box can still be read here.
  EXPECT_EQ(box->state, u32(ActorState_Remove));
  TestActors_Reset();
}

// An actor argument is the address of a live record: one that is off its
// record's alignment names none, and the function acts as for 0.
TEST(ScriptActors, AnActorAddressOffItsAlignmentCountsAsZero) {
  TestActors_Reset();
  ActorRecord* box = TestActors_Add("BOX", {0, 0, 0}, {{-1, -1, -1}, {1, 1, 1}});
  // If a message did reach an actor, the script would get 5, which cannot be mistaken for the -1
  // expected below.
  TestActors_Recorder().answer = [](ActorRecord*, u32, u32) { return 5u; };
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram("", std::string(kImports) + ".export run 0\nrun:\n" +
                                      Call("ActorSendMessage", {"[gp+300]", "0x100", "0", "0"}, 0) +
                                      " ret\nhandlerFn: ret\n"),
                    ScriptExternalFunctions(), ScriptExternalVariables()),
            0);
  for (u32 off : {1u, 2u, 3u}) {
    h.SetWord(300, Space_AddrOf(box) - off);
    VM_CallByName("run", {});
    EXPECT_EQ(h.Word(0), 0xFFFFFFFFu) << off;
  }
  // The answer alone would not prove that no handler ran; the empty log does.
  EXPECT_TRUE(TestActors_Recorder().log.empty());
  TestActors_Reset();
}

TEST(ScriptActors, HeroineFieldsAndDamageLocationAreHostVariables) {
  VmHarness h;
  // The .var lines place the address of each host variable in script memory. Double brackets go
  // through that address, so the first store writes 1 into the heroine's control block and not
  // into gp+0.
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
  // The control block is global and outlives this VM, so the flag is cleared for the tests that
  // follow.
  MainActor_GetControl()->dead = 0;
}

}  // namespace

TEST(ScriptActors, SkinnedChannelsBoneLocationsAndPlayTimes) {
  TestActors_Reset();
  SkinTest_ResetPools();
  const i32 clip = SkinTest_Clip("C", {SkinTest_PositionTrack(0, 1, {{0, 0, 0, 10}})});
  // A group of three bones, numbered 0 to 2, with two entries: 0 is Idle, 1.5 seconds long, and 1
  // is WALK, 0.75 seconds long.
  const i32 g = SkinTest_Group("GUARD", 3, {{"Idle", clip, 1.5f}, {"WALK", clip, 0.75f}});
  ActorRecord* guard = TestActors_Add("GUARD", {100, 0, 0}, {}, 3);
  AnimState* state = SkinTest_BindActor(guard, g);
  // This actor gets no animation state, so setting a channel on it must answer 0.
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
  // The matrices are built for an empty record, without position or rotation. Bone locations
  // therefore come out in the actor's own frame, and the guard's x of 100 does not appear in them.
  ActorRecord turned{};
  // Has to run before the script does, as the bone location call reads what it builds.
  Skel_BuildBoneMatrices(state, &turned);
  VM_CallByName("run", {});
  EXPECT_EQ(h.Word(0), 1u);
  EXPECT_EQ(h.Word(4), 1u);  // "IDLE" finds "Idle" in a skinned group
  EXPECT_EQ(h.Word(8), 0u);  // no such entry
  EXPECT_EQ(h.Word(12), 0u);  // no animation state
  // Four calls set channels but only two succeed: entry 1 on layer 1, then entry 0 on layer 0.
  // Channel i thus holds entry and layer 1 - i, and the failed calls leave no channel behind.
  ASSERT_EQ(AniCh_ChannelCount(state), 2);
  for (i32 i = 0; i < 2; ++i) {
    const AniChannel* c = AniCh_Channel(state, i);
    EXPECT_EQ(c->entry, 1 - i);
    EXPECT_EQ(c->layer, 1 - i);
    EXPECT_EQ(c->flags, u32(AniFlag_BlendIn));
    EXPECT_FLOAT_EQ(c->blend, 0.2f);
    EXPECT_EQ(c->arg, -1);
  }
  // Host functions answer in a 32-bit word, so a float arrives as its bit pattern and is copied
  // into a float, not converted.
  f32 f;
  u32 w = h.Word(16);
  std::memcpy(&f, &w, 4);
  EXPECT_FLOAT_EQ(f, 0.75f);
  w = h.Word(20);
  std::memcpy(&f, &w, 4);
  EXPECT_FLOAT_EQ(f, 0.0f);
  // Bone 2 of the chain stands 20 units above the actor, in its frame.
  EXPECT_EQ(h.Word(24), 1u);
  const Vec3* at = Space_Ptr<Vec3>(h.vm().GP + 400);
  EXPECT_FLOAT_EQ(at->x, 0.0f);
  EXPECT_FLOAT_EQ(at->z, 20.0f);
  EXPECT_EQ(h.Word(28), 0u);  // no bone 3
  // The channels are cleared while the actor and the pools behind them still exist.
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
  // The heroine is added first and takes index 0. The two actors sharing one name take 1 and 2,
  // and the box takes 3, so index 4 is the first one outside the list.
  ActorRecord* her = TestActors_AddHeroine({0, 0, 0}, {{-1, -1, -1}, {1, 1, 1}});
  // The name fills all 16 characters and is given to two actors; a lookup must answer the first of
  // them.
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
    // Each case gets its own machine, so no answer or script memory carries over from the case
    // before it.
    VmHarness h;
    // The answer word starts as 7, so an expected 0 can only come from the call having written it.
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
  // The three spawn cases lack a position, a name or a known group. Each must fail before it adds
  // a record, which leaves the four actors set up above.
  EXPECT_EQ(gActorList.count, 4) << "no actor was spawned";
  TestActors_Reset();
}

// An actor word that names no live actor's record (one inside a record or
// its object, the object itself, script memory, an actor destroyed since)
// counts as 0: each function answers or acts as it does for 0.
TEST(ScriptActors, ActorWordsThatNameNoLiveRecordCountAsZero) {
  TestActors_Reset();
  ActorRecord* box = TestActors_Add("BOX", {30, 0, 0}, {});
  box->handler = 0;
  ActorRecord* gone = TestActors_Add("GONE", {60, 0, 0}, {});
  // The address is taken while the actor is alive; after the destroy it still looks like a record
  // address but names no live actor.
  const u32 stale = Space_AddrOf(gone);
  Actor_Destroy(1);
  const u32 record = Space_AddrOf(box);
  struct Expect {
    const char* fn;
    bool answers;
    u32 answer;
  };
  // ActorDestroyOld gives no answer to compare, so its effect is judged by the state of the box
  // alone.
  const Expect fns[] = {{"ActorDestroyOld", false, 0}, {"ActorSendMessage", true, 0xFFFFFFFFu},
                        {"ActorNewFromOld", true, 0}, {"Actor_SetAniCh_ByNum", true, 0}};
  // The words cover an address off its alignment, an aligned one inside the record, the object
  // itself, two addresses inside the object, the destroyed actor and, for 0, a word of script
  // memory.
  for (u32 word : {record + 1, record + 4, box->owner.a, box->owner.a + 1, box->owner.a + 2, stale, 0u}) {
    for (const Expect& e : fns) {
      SCOPED_TRACE(std::string(e.fn) + " " + std::to_string(word - record));
      VmHarness h;
      ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 7",
                                  ".import ActorDestroyOld\n.import ActorSendMessage\n.import ActorNewFromOld\n"
                                  ".import Actor_SetAniCh_ByNum\n.export run 0\nrun:\n" +
                                      Call(e.fn, {"[gp+300]", "0x100", "0", "0"}, 0) + " ret\n"),
                        ScriptExternalFunctions(), ScriptExternalVariables()),
                0);
      h.SetWord(300, word ? word : h.vm().GP + 304);  // 0 stands for a word in script memory
      VM_CallByName("run", {});
      if (e.answers) {
        EXPECT_EQ(h.Word(0), e.answer);
      }
      // ActorDestroyOld would have changed this state had it taken the word for the box.
      EXPECT_EQ(box->state, 0u);
    }
  }
  TestActors_Reset();
}

// ---- Functions on the actors of a level started as a player starts it ----------------

namespace {

// Script memory holds plain 32-bit words. These two carry a float across as its bits, where a cast
// would convert the value: 1.0 has to arrive as 0x3F800000 and not as 1.
u32 Bits(f32 f) { return std::bit_cast<u32>(f); }
f32 Float(u32 w) { return std::bit_cast<f32>(w); }

// Floats into script memory at gp+offset.
void SetVec(VmHarness& h, u32 offset, const Vec3& v) {
  h.SetWord(offset, Bits(v.x));
  h.SetWord(offset + 4, Bits(v.y));
  h.SetWord(offset + 8, Bits(v.z));
}

ActorRecord* Named(const char* name) {
  // Compares 16 characters at most, the length of a record's name. The result is null once the
  // actor is destroyed, which a later test uses to confirm a removal.
  for (i32 i = 0; i < gActorList.count; ++i)
    if (ActorRecord* r = Actor_RecordAt(i); r && std::strncmp(r->name, name, 16) == 0) return r;
  return nullptr;
}

// Script data: the actors' names.
void NameData(VmHostScript& s) {
  // The tests name these strings by their gp offsets, so an offset changed here has to be changed
  // in their calls too.
  s.Data(".string 0x500 \"RUNNER\"\n.string 0x510 \"CRATE2\"\n.string 0x520 \"PEDLAR\"\n.string 0x530 \"WALKER\"");
  s.Data(".string 0x540 \"RING\"\n.string 0x548 \"NOPE\"\n.string 0x550 \"WALK\"");
}

}  // namespace

TEST(ScriptActors, TheHeroineTheClockTheListAndLookingAt) {
  VmHarness h;
  VmHostScript s;
  NameData(s);
  // A script call answers the gp offset where its result will be stored, not the result itself. A
  // later call can thus take an earlier answer as its argument through [gp+offset], and the test
  // reads it with Word after the run.
  const u32 runner = s.Call("GetActorByName", {"gp+0x500"}), crate = s.Call("GetActorByName", {"gp+0x510"});
  const u32 pedlar = s.Call("GetActorByName", {"gp+0x520"});
  const u32 list = s.Call("GetActorsList", {});
  const u32 count = s.Call("GetActorsNum", {});
  const u32 distance = s.Call("DistanceToMain", {"gp+0x400"});
  const u32 atDistance = s.Call("CloseToMain", {"gp+0x400", "5.0f"});
  const u32 within = s.Call("CloseToMain", {"gp+0x400", "5.5f"});
  const u32 time = s.Call("GetGTime", {}), timePtr = s.Call("GetGTimePtr", {});
  const u32 look = s.Call("LookAtPoint", {"gp+0x430", "gp+0x410", "gp+0x420"});
  const u32 above = s.Call("ActorLookAt", {"[gp+" + std::to_string(crate) + "]", "gp+0x440"});
  s.Call("ActorLookAt", {"[gp+" + std::to_string(runner) + "]", "gp+0x450"});
  s.Call("ActorLookAtZ", {"[gp+" + std::to_string(pedlar) + "]", "gp+0x460"});
  s.Code(" mov [gp+0x470], [[gp+" + std::to_string(list) + "]]");  // the list's count, read in place
  // Loading comes before everything that needs the level: the heroine, the named actors and the
  // script memory written below. The script calls were only collected so far; they run at
  // VM_CallByName.
  ASSERT_NO_FATAL_FAILURE(ScriptLevel_Load(h, s));
  const Vec3 her = gMainActor->position;
  // Offsets of 3 and 4 make a distance of exactly 5, which puts the radius of 5.0 right on the
  // limit and 5.5 just beyond it.
  SetVec(h, 0x400, {her.x + 3, her.y + 4, her.z});
  SetVec(h, 0x410, {3, 4, 0});
  SetVec(h, 0x420, {0, 0, 0});
  ActorRecord* c = Named(kScriptLevelCrate);
  ActorRecord* r = Named(kScriptLevelRunner);
  ActorRecord* p = Named(kScriptLevelPedlar);
  // Values other than zero, so that the zeros expected later must have been written by the call.
  c->rotation = {1, 2, 3};
  SetVec(h, 0x440, {c->position.x, c->position.y, c->position.z + 100});
  SetVec(h, 0x450, {r->position.x - 10, r->position.y, r->position.z + 5});
  SetVec(h, 0x460, {p->position.x - 30, p->position.y, p->position.z + 40});
  G_TimePast = 0.02f;
  VM_CallByName("run", {});

  EXPECT_EQ(h.Word(runner), Space_AddrOf(r));
  EXPECT_EQ(h.Word(list), Space_AddrOf(&gActorList));
  EXPECT_EQ(h.Word(count), 5u);
  EXPECT_EQ(h.Word(0x470), 5u);
  EXPECT_EQ(Float(h.Word(distance)), 5.0f);
  EXPECT_EQ(h.Word(atDistance), 0u) << "the distance must be less than r";
  EXPECT_EQ(h.Word(within), 1u);
  EXPECT_EQ(Float(h.Word(time)), 0.02f);
  EXPECT_EQ(h.Word(timePtr), FrameTime_TimePastAddress());
  // (0.6, 0.8, 0): asin 0.8 = 0.9272952, plus a turn as y > 0, times 10430.378.
  EXPECT_EQ(h.Word(look), 1u);
  // A full turn is 65536 units, and the answer is not brought back into one turn: 75208 is 65536 +
  // 9672, where 9672 is the angle itself.
  EXPECT_NEAR(f64(h.Word(0x430)), 75208.0, 1.0);
  EXPECT_EQ(h.Word(0x434), 0u);
  EXPECT_EQ(h.Word(0x438), 0u);
  // Straight above: the ground direction is zero and stays zero.
  EXPECT_EQ(h.Word(above), 1u);
  EXPECT_EQ(c->rotation.yaw, 0);
  EXPECT_EQ(c->rotation.pitch, 0);
  EXPECT_EQ(c->rotation.roll, 0);
  // Behind along -x on the ground: pi (3.1415927 x 10430.378 truncates to
  // 32767); z does not count.
  EXPECT_EQ(r->rotation.yaw, 32767);
  EXPECT_EQ(r->rotation.pitch, 0);
  // (-0.6, 0, 0.8): word 0 pi, word 1 = (pi + atan2(0.8, -0.6)) x 10430.378.
  EXPECT_EQ(p->rotation.yaw, 32767);
  EXPECT_NEAR(f64(p->rotation.pitch), 55863.0, 1.0);
  EXPECT_EQ(p->rotation.roll, 0);
  ScriptLevel_Stop();
}

TEST(ScriptActors, EntriesAndKeysOfLevelActors) {
  VmHarness h;
  VmHostScript s;
  NameData(s);
  const u32 runner = s.Call("GetActorByName", {"gp+0x500"}), crate = s.Call("GetActorByName", {"gp+0x510"});
  const u32 walker = s.Call("GetActorByName", {"gp+0x530"});
  const std::string R = "[gp+" + std::to_string(runner) + "]", C = "[gp+" + std::to_string(crate) + "]";
  const u32 keyCount = s.Call("ActorGetKeyNum", {R});
  const u32 noKeys = s.Call("ActorGetKeyNum", {C});
  const u32 key1 = s.Call("ActorGetKey", {R, "1"});
  const u32 key3 = s.Call("ActorGetKey", {R, "3"});
  const u32 keyMinus = s.Call("ActorGetKey", {R, "-1"});
  // The runner starts on key 0 (one second); a quarter second along it, then
  // past its end into the chained key 1.
  s.Code(" mov [gp+0x600], 9.0f\n mov [gp+0x604], 9");
  // The 9s placed in the time and key words are leftovers for the call to replace. A quarter
  // second into the one-second key 0 leaves 0.75 in the time word and 0 in the key word.
  const u32 step = s.Call("ActorPlayKey", {R, "0.25f", "gp+0x600", "gp+0x604"});
  // Saved to other words because the next call writes to the same two.
  s.Code(" mov [gp+0x610], [gp+0x600]\n mov [gp+0x614], [gp+0x604]");
  // From 0.75 seconds left, a step of 1.0 overshoots by 0.25. The time word turns negative, and
  // the key word holds the number of the next key plus one.
  const u32 past = s.Call("ActorPlayKey", {R, "1.0f", "gp+0x600", "gp+0x604"});
  s.Code(" mov [gp+0x620], 9.0f");
  // The crate has no keys of its own and borrows those of the runner. The last argument is 0, so
  // the key is not reported; the time word shows the whole half second still owed.
  const u32 other = s.Call("ActorPlayOtherKey", {C, R, "0.5f", "gp+0x620", "0"});
  const u32 ring = s.Call("ActorSetAni", {R, "gp+0x540"});
  // Setting the animation that already plays changes nothing and answers 0, so the same answer
  // does not always mean that the name was unknown.
  const u32 again = s.Call("ActorSetAni", {R, "gp+0x540"});
  const u32 nope = s.Call("ActorSetAni", {R, "gp+0x548"});
  const u32 skinned = s.Call("ActorSetAni", {"[gp+" + std::to_string(walker) + "]", "gp+0x550"});
  const u32 byNumber = s.Call("ActorSetAniN", {C, "1"});
  const u32 outside = s.Call("ActorSetAniN", {C, "2"});
  ASSERT_NO_FATAL_FAILURE(ScriptLevel_Load(h, s));
  ActorRecord* r = Named(kScriptLevelRunner);
  ActorRecord* c = Named(kScriptLevelCrate);
  VM_CallByName("run", {});

  EXPECT_EQ(h.Word(keyCount), 3u);
  EXPECT_EQ(h.Word(noKeys), 0u);
  EXPECT_EQ(h.Word(key1), Space_AddrOf(Actor_Key(r, 1)));
  const ActorKey* k1 = Space_Ptr<ActorKey>(h.Word(key1));
  ASSERT_NE(k1, nullptr);
  EXPECT_EQ(k1->position.x, kScriptLevelKeys[1].x);
  EXPECT_EQ(h.Word(key3), 0u);
  EXPECT_EQ(h.Word(keyMinus), 0u);
  EXPECT_EQ(h.Word(step), 1u);
  EXPECT_EQ(Float(h.Word(0x610)), 0.75f);
  EXPECT_EQ(h.Word(0x614), 0u);
  EXPECT_EQ(h.Word(past), 1u);
  EXPECT_EQ(Float(h.Word(0x600)), -0.25f) << "the time owed to key 1";
  EXPECT_EQ(h.Word(0x604), 2u) << "key 1 + 1";
  EXPECT_EQ(r->currentKey, 1);
  EXPECT_EQ(r->velocity.x, 200.0f);
  // The crate runs along the runner's keys: past key 0 into key 1.
  EXPECT_EQ(h.Word(other), 1u);
  EXPECT_EQ(c->position.x, kScriptLevelKeys[0].x);
  EXPECT_EQ(c->position.y, kScriptLevelKeys[0].y);
  EXPECT_EQ(Float(h.Word(0x620)), -0.5f);
  EXPECT_EQ(c->currentKey, 1);
  EXPECT_EQ(h.Word(ring), 1u);
  EXPECT_EQ(h.Word(again), 0u) << "already playing";
  EXPECT_EQ(h.Word(nope), 0u);
  EXPECT_EQ(r->animEntry, 1) << "a name the group lacks leaves the animation";
  EXPECT_EQ(h.Word(skinned), 0u);
  EXPECT_EQ(h.Word(byNumber), 1u);
  // The refused entry 2 comes after the accepted 1 in the script, so this also shows that a number
  // outside the group leaves the animation alone.
  EXPECT_EQ(c->animEntry, 1);
  EXPECT_EQ(h.Word(outside), 0u);
  ScriptLevel_Stop();
}

// MainCharacter_SetPosition with and without each argument: a given position
// or rotation is hers; the flag seats the follow camera behind her.
TEST(ScriptActors, MainCharacterSetPositionWithAndWithoutEachArgument) {
  struct Case {
    bool position, rotation;
    u32 flag;
  } cases[] = {{false, false, 0}, {true, false, 0}, {false, true, 0}, {false, false, 1}, {true, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + std::to_string(c.rotation) + std::to_string(c.flag));
    VmHarness h;
    VmHostScript s;
    // The position is three floats and the rotation three integers. A case without one of them
    // passes address 0 in its place.
    s.Data(".word 0x400 100.0f, 200.0f, 30.0f\n.word 0x410 5000, 7, 9");
    s.Call("MainCharacter_SetPosition", {c.position ? "gp+0x400" : "0", c.rotation ? "gp+0x410" : "0",
                                         std::to_string(c.flag)});
    ASSERT_NO_FATAL_FAILURE(ScriptLevel_Load(h, s));
    ActorRecord* her = gMainActor;
    ASSERT_NE(her, nullptr);
    // Read after the level has placed her and before the script runs, as the expected value for a
    // case that gives no position.
    const Vec3 was = her->position;
    const Rot3 turned = her->rotation;
    // The camera state is filled with values the call would not produce by itself. Without the
    // flag they must all survive; with it the changed ones stand out.
    gCamera.orbit = {1000, 2000, 0};
    gCamera.position = {-1, -1, -1};
    gCameraGoal.mode = 3;
    gCameraGoal.smoothing = 0.7f;
    gCameraGoal.distanceScale = 2.0f;
    gCurLevelCamera = 4;
    gCameraSector = 5;
    VM_CallByName("run", {});

    const Vec3 at = c.position ? Vec3{100, 200, 30} : was;
    EXPECT_EQ(her->position.x, at.x);
    EXPECT_EQ(her->position.z, at.z);
    const Rot3 facing = c.rotation ? Rot3{5000, 7, 9} : turned;
    EXPECT_EQ(her->rotation.yaw, facing.yaw);
    EXPECT_EQ(her->rotation.roll, facing.roll);
    if (c.flag) {
      EXPECT_EQ(gCameraGoal.mode, 1);
      EXPECT_EQ(gCurLevelCamera, 0);
      // The camera is put straight on its goal instead of gliding there.
      EXPECT_EQ(gCamera.position.x, gCameraGoal.position.x);
      EXPECT_EQ(gCamera.position.z, gCameraGoal.position.z);
      // The goal was placed with the orbit angles in force before the call.
      EXPECT_EQ(gCamera.rotation.yaw, 1000);
      EXPECT_EQ(gCamera.rotation.pitch, 2000);
      EXPECT_EQ(gCameraGoal.smoothing, 0.2f);
      EXPECT_EQ(gCameraGoal.distanceScale, 1.0f);
      EXPECT_EQ(gCameraSector, -1);
      // The orbit is the negated facing, wrapped into one turn by unsigned arithmetic: a yaw of
      // 5000 gives 65536 - 5000 = 60536.
      EXPECT_EQ(gCamera.orbit.yaw, i32((0u - u32(facing.yaw)) & 0xFFFF));
      EXPECT_EQ(gCamera.orbit.pitch, 0);
      EXPECT_EQ(gCamera.orbit.roll, 0);
    } else {
      EXPECT_EQ(gCameraGoal.mode, 3);
      EXPECT_EQ(gCamera.position.x, -1.0f);
      EXPECT_EQ(gCamera.orbit.yaw, 1000);
      EXPECT_EQ(gCameraSector, 5);
    }
    ScriptLevel_Stop();
  }
}

// The scripts' table of actor types: count zeroed records of their size, in
// memory the script may write; an index outside the table answers 0.
TEST(ScriptActors, ActorTypesTable) {
  VmHarness h;
  VmHostScript s;
  // The arguments are the record size and the count. Three records of 12 bytes put index 2 at 24
  // bytes past the first and make 3 the first index outside.
  s.Call("ActorTypes_Init", {"12", "3"});
  const u32 first = s.Call("ActorTypes_Get", {"0"});
  const u32 last = s.Call("ActorTypes_Get", {"2"});
  const u32 past = s.Call("ActorTypes_Get", {"3"});
  const u32 before = s.Call("ActorTypes_Get", {"-1"});
  // Reads the last record before writing to it: the read must find zero, and the write shows that
  // the script may store there.
  s.Code(" mov [gp+0x400], [[gp+" + std::to_string(last) + "]]\n mov [[gp+" + std::to_string(last) + "]], 77");
  // A count of 0 leaves a table in which even index 0 is outside; the next Init does the same with
  // a record size of 0.
  s.Call("ActorTypes_Init", {"8", "0"});
  const u32 empty = s.Call("ActorTypes_Get", {"0"});
  s.Call("ActorTypes_Init", {"0", "4"});
  const u32 noSize = s.Call("ActorTypes_Get", {"0"});
  s.Run(h);
  EXPECT_NE(h.Word(first), 0u);
  EXPECT_EQ(h.Word(last), h.Word(first) + 24);
  EXPECT_EQ(h.Word(past), 0u);
  EXPECT_EQ(h.Word(before), 0u);
  EXPECT_EQ(h.Word(0x400), 0u) << "zero-filled";
  EXPECT_EQ(h.Word(empty), 0u);
  EXPECT_EQ(h.Word(noSize), 0u);
  EXPECT_FALSE(Space_Valid(h.Word(first), 4)) << "a new table frees the old one";
}

// A word that names no live actor's record (0, one inside a record, one of
// an actor destroyed since) counts as 0 in every actor function.
TEST(ScriptActors, WordsNamingNoActorCountAsZero) {
  struct Fn {
    std::string name;
    std::vector<std::string> args;  // W: the word under test
    u32 answer;
  };
  // W marks the argument that is replaced by the word under test. ActorPlayOtherKey appears twice
  // because it takes two actors, and either of them may be the bad one. The two look-at functions
  // answer 1 even without an actor.
  const Fn fns[] = {
      {"ActorLookAt", {"W", "gp+0x400"}, 1},
      {"ActorLookAtZ", {"W", "gp+0x400"}, 1},
      {"ActorSetAni", {"W", "gp+0x540"}, 0},
      {"ActorSetAniN", {"W", "0"}, 0},
      {"ActorGetKey", {"W", "0"}, 0},
      {"ActorGetKeyNum", {"W"}, 0},
      {"ActorPlayKey", {"W", "0.5f", "gp+0x410", "gp+0x414"}, 0},
      {"ActorPlayOtherKey", {"W", "[gp+0x420]", "0.5f", "gp+0x410", "gp+0x414"}, 0},
      {"ActorPlayOtherKey", {"[gp+0x420]", "W", "0.5f", "gp+0x410", "gp+0x414"}, 0},
  };
  // Round 0 tests the word 0, round 1 an address 16 bytes inside the runner's record, and round 2
  // the address of a destroyed actor.
  for (i32 which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    VmHarness h;
    VmHostScript s;
    NameData(s);
    // The time and key words start as 7 and 8, so a function that writes its outputs despite a bad
    // actor is noticed.
    s.Data(".word 0x410 7, 8");
    // Collects the answer offsets in the order of fns, so the same index finds a function and its
    // answer after the run.
    std::vector<u32> at;
    for (const Fn& f : fns) {
      std::vector<std::string> args = f.args;
      for (std::string& a : args)
        if (a == "W") a = "[gp+0x430]";
      at.push_back(s.Call(f.name, args));
    }
    ASSERT_NO_FATAL_FAILURE(ScriptLevel_Load(h, s));
    ActorRecord* runner = Named(kScriptLevelRunner);
    // The one good actor, needed so that in the two-actor calls only the word under test can be
    // the cause of the 0.
    h.SetWord(0x420, Space_AddrOf(runner));
    u32 word = 0;
    if (which == 1) word = Space_AddrOf(runner) + 16;
    if (which == 2) {
      // The address has to be fetched before the destroy, since the name can no longer be found
      // afterwards.
      word = Space_AddrOf(Named(kScriptLevelPedlar));
      Actor_Destroy(3);
      ASSERT_EQ(Named(kScriptLevelPedlar), nullptr);
    }
    h.SetWord(0x430, word);
    const Vec3 was = runner->position;
    VM_CallByName("run", {});
    for (size_t i = 0; i < std::size(fns); ++i) EXPECT_EQ(h.Word(at[i]), fns[i].answer) << fns[i].name;
    EXPECT_EQ(h.Word(0x410), 7u) << "outputs stay";
    EXPECT_EQ(h.Word(0x414), 8u);
    // Round 1 points into the runner's own record, so an unmoved runner shows that the word was
    // not rounded down to the record around it.
    EXPECT_EQ(runner->position.x, was.x);
    ScriptLevel_Stop();
  }
}
