// Script API conventions: the host tables, __call and GetFunctionPtr, the
// engine's entry points with their argument words, and the fatal path.
#include "actors/cinematic.h"
#include "core/timer.h"
#include "frontend/frontend.h"
#include "platform/clock.h"
#include "script/vm_api.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/vm_asm.h"
#include "tests/support/vm_harness.h"
#include "tests/support/test_clock.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Checks both tables by size, by hashed name and by their first and last rows. The set drops equal
// values, so 206 hashes from 206 rows means that no name is repeated and also that no two
// different names share a hash.
TEST(VmApi, TablesHoldEveryNameOnce) {
  auto fns = ScriptExternalFunctions();
  auto vars = ScriptExternalVariables();
  ASSERT_EQ(fns.size(), 206u);
  ASSERT_EQ(vars.size(), 19u);
  std::set<u32> hashes;
  for (const auto& f : fns) hashes.insert(VM_HashName(f.name));
  EXPECT_EQ(hashes.size(), 206u);
  EXPECT_STREQ(fns[0].name, "__call");
  EXPECT_STREQ(fns[205].name, "Group_Find");
  EXPECT_STREQ(vars[0].name, "G_TickPast");
  EXPECT_STREQ(vars[18].name, "G_FinalCinematic");
}

// Host functions under test, registered from the real table.
i32 StartWithRealTable(VmHarness& h, const std::string& text) {
  // Entry code in the text runs inside this call, so a test can read its results, or catch its
  // fault, as soon as Start is done.
  return h.Start(text, ScriptExternalFunctions(), ScriptExternalVariables());
}

// Shared script for the tests below. A function finds its arguments from lp+16 on and leaves its
// result in lp+12. A caller that used "enter 32" reads that result at lp+44 after the ret, which
// is 32 + 12. Functions copy what they were given to fixed gp words, a separate block for each, so
// that the C++ side can inspect them with h.Word.
const char* kFunctions =
    ".import __call\n.import GetFunctionPtr\n.import Get_QuestData\n.import PrintInt\n.import Prismet_Add\n"
    ".export add2 2\n.export outer 1\n.export Get_QuestData 1\n.export LevelClose 3\n.export handler 5\n"
    ".export Init1 1\n.export door 1\n"
    ".string 200 \"add2\"\n.string 208 \"nothing\"\n"
    "add2: mov [lp+12], [lp+16]\n add [lp+12], [lp+20]\n ret\n"
    // outer(n): __call(GetFunctionPtr("add2"), {n, 5}) + 1
    "outer:\n"
    " enter 32, 4\n mov [lp+16], gp+200\n xcall GetFunctionPtr\n ret\n"
    " mov [gp+300], [lp+44]\n mov [gp+304], [lp+16]\n mov [gp+308], 5\n"
    " enter 32, 5\n mov [lp+16], [gp+300]\n mov [lp+20], gp+304\n xcall __call\n ret\n"
    " mov [lp+12], [lp+44]\n add [lp+12], 1\n ret\n"
    "Get_QuestData: mov [[lp+16]], 3\n mov [gp+400], [lp+16]\n ret\n"
    "LevelClose: mov [gp+500], [lp+16]\n mov [gp+504], [lp+20]\n mov [gp+508], [lp+24]\n"
    " mov [gp+512], [[lp+16]]\n ret\n"
    "handler: mov [gp+600], [[lp+16]]\n mov [gp+604], [lp+20]\n mov [gp+608], [lp+24]\n"
    " mov [gp+612], [lp+28]\n mov [gp+616], [lp+32]\n mov [lp+12], 9\n ret\n"
    "Init1: mov [gp+700], gp+720\n mov [gp+704], gp+724\n mov [[lp+16]], [gp+700]\n"
    " add [lp+16], 4\n mov [[lp+16]], [gp+704]\n ret\n"
    "door: mov [gp+800], [[lp+16]]\n add [lp+16], 4\n mov [gp+804], [[lp+16]]\n ret\n";

// With n = 10, outer stores 10 and 5 at gp+304 and passes that address to __call. add2 receives
// them as separate arguments and gives 15, and outer adds 1.
TEST(VmApi, CallThroughAFunctionRecord) {
  VmHarness h;
  ASSERT_EQ(StartWithRealTable(h, VmProgram("mov [gp+0], 1", kFunctions)), 0);
  u32 n[] = {10};
  EXPECT_EQ(VM_CallByName("outer", n), 16);  // 10 + 5 + 1
  // What the script holds as a function pointer is the address of the engine's own record for that
  // export.
  EXPECT_EQ(h.Word(300), Space_AddrOf(VM_FindFunction("add2")));
}

TEST(VmApi, GetFunctionPtrOfAnAbsentNameIsZeroAndCallOfZeroIsMinusOne) {
  VmHarness h;
  // The result word starts as 0xFFFF, so the first 0 must have been written by the call. The four
  // calls try an unknown name, a null name, a null record and an address that is no record.
  const char* body =
      " mov [lp+44], 0xFFFF\n"
      " enter 32, 4\n mov [lp+16], gp+208\n xcall GetFunctionPtr\n ret\n mov [gp+0], [lp+44]\n"
      " enter 32, 4\n mov [lp+16], 0\n xcall GetFunctionPtr\n ret\n mov [gp+4], [lp+44]\n"
      " enter 32, 5\n mov [lp+16], 0\n mov [lp+20], 0\n xcall __call\n ret\n mov [gp+8], [lp+44]\n"
      " enter 32, 5\n mov [lp+16], gp+16\n mov [lp+20], 0\n xcall __call\n ret\n mov [gp+12], [lp+44]\n";
  ASSERT_EQ(StartWithRealTable(h, VmProgram(body, kFunctions)), 0);
  EXPECT_EQ(h.Word(0), 0u);
  EXPECT_EQ(h.Word(4), 0u);
  EXPECT_EQ(h.Word(8), u32(-1));
  EXPECT_EQ(h.Word(12), u32(-1));  // not an export record
}

TEST(VmApi, CallsOfAWideFunctionPayTheirFrameOutOfTheStepBudget) {
  // Each call stores a frame of 10,000 words, argument words given or not:
  // a budget of 100,000 steps lasts about ten calls, not fourteen thousand.
  VM_SetStepBudget(100000);
  {
    // The block ends the harness's life before the budget is set back, since the budget is a
    // global setting and not part of the harness.
    VmHarness h;
    // The loop has no exit of its own; only the spent budget ends it. The pointer is fetched once,
    // outside the loop, so nearly all the steps go to the calls.
    const char* body =
        " enter 32, 4\n mov [lp+16], gp+200\n xcall GetFunctionPtr\n ret\n mov [gp+300], [lp+44]\n"
        "again:\n add [gp+0], 1\n"
        " enter 32, 5\n mov [lp+16], [gp+300]\n mov [lp+20], 0\n xcall __call\n ret\n jmp again";
    const char* wide = ".import __call\n.import GetFunctionPtr\n.export wide 10000\n.string 200 \"wide\"\nwide: ret\n";
    ASSERT_EQ(StartWithRealTable(h, VmProgram(body, wide)), 0);
    EXPECT_EQ(VM_StepsLeft(), 0u);
    // 100,000 / 10,000 gives 10 calls, and the margin of one each way allows for the loop's own
    // steps. The counter goes up before the call, so a call that is cut short is counted too.
    EXPECT_GE(h.Word(0), 9u);
    EXPECT_LE(h.Word(0), 11u);
  }
  VM_SetStepBudget(0);
}

TEST(VmApi, QuestDataIsDescribedByTheScript) {
  VmHarness h;
  // The name is both an import and an export: the xcall reaches the host function, which in turn
  // calls the script's function with the record's address. The entry itself passes no argument.
  ASSERT_EQ(StartWithRealTable(h, VmProgram("enter 32, 3\n xcall Get_QuestData\n ret\n", kFunctions)), 0);
  EXPECT_EQ(h.Word(400), Space_AddrOf(VM_QuestData()));
  EXPECT_EQ(VM_QuestData()->unused, 3u);
  // Only start-up clears the record: a later call finds it as it was.
  VM_QuestData()->size = 7;
  EXPECT_EQ(VM_CallGetQuestData(), 0);
  EXPECT_EQ(VM_QuestData()->size, 7u);
}

TEST(VmApi, LevelCloseGetsThePairThenLevelAndPart) {
  VmHarness h;
  ASSERT_EQ(StartWithRealTable(h, VmProgram("mov [gp+0], 1", kFunctions)), 0);
  // Two different values, so that swapped level and part words would be noticed.
  G_LevelNum = 4;
  G_LevelPartNum = 2;
  Game_LevelClose();
  EXPECT_NE(h.Word(500), 0u);
  EXPECT_EQ(h.Word(504), 4u);
  EXPECT_EQ(h.Word(508), 2u);
  EXPECT_EQ(h.Word(512), 4u);  // the pair's first word
  Game_LevelReinit();          // absent from the image: skipped
}

TEST(VmApi, MessageHandlersGetTheRecordThenTheirWords) {
  VmHarness h;
  ASSERT_EQ(StartWithRealTable(h, VmProgram("mov [gp+0], 1", kFunctions)), 0);
  // This handler keeps the word its first argument points to, then the next four arguments as they
  // are, and answers 9.
  const VmSymbol* handler = VM_FindFunction("handler");
  EXPECT_EQ(VM_CallMessage(handler, 0x5000, 0x1000, 7, 8, VmMessageTail::Full), 9);
  EXPECT_EQ(h.Word(600), 0x5000u);
  EXPECT_EQ(h.Word(604), 0x5000u);
  EXPECT_EQ(h.Word(608), 0x1000u);
  EXPECT_EQ(h.Word(612), 7u);
  EXPECT_EQ(h.Word(616), 8u);
  // Without the subject, the words after it move up one place: 32 is now the second argument, at
  // gp+604, and the last value, 2, is at gp+612 instead of gp+616.
  VM_CallMessage(handler, 0x6000, 32, 1, 2, VmMessageTail::NoSubject);
  EXPECT_EQ(h.Word(600), 0x6000u);
  EXPECT_EQ(h.Word(604), 32u);
  EXPECT_EQ(h.Word(612), 2u);
  EXPECT_EQ(h.Word(616), 0u);  // not given: zero
  EXPECT_EQ(VM_CallMessage(nullptr, 1, 2, 3, 4, VmMessageTail::Full), -1);
  // A door function gets a single argument, the address of two words, and steps it by 4 to read
  // the second.
  VM_CallDoor("door", 0x7000, 1);
  EXPECT_EQ(h.Word(800), 0x7000u);
  EXPECT_EQ(h.Word(804), 1u);
}

TEST(VmApi, Init1StoresTheActorWords) {
  VmHarness h;
  ASSERT_EQ(StartWithRealTable(h, VmProgram("mov [gp+0], 1", kFunctions)), 0);
  // Both start at 1, so a word that Init1 failed to deliver would show. The script stores the
  // addresses gp+720 and gp+724 through its one pointer argument, in that order.
  u32 var = 1, data = 1;
  VM_CallInit1(&var, &data);
  EXPECT_EQ(var, h.vm().GP + 720);
  EXPECT_EQ(data, h.vm().GP + 724);
}

TEST(VmApi, AnUnbuiltHostFunctionIsACleanFaultNamingIt) {
  VmHarness h;
  VmCapturedConsole console;
  // The real table with one row left without its function.
  std::vector<ScriptExternalEntry> table(ScriptExternalFunctions().begin(), ScriptExternalFunctions().end());
  // Only the copy is changed, so other tests still see the full table. The name stays in its row,
  // so the import is known but has nothing to call.
  for (ScriptExternalEntry& e : table)
    if (std::string(e.name) == "Prismet_Add") e.fn = nullptr;
  // The entry makes the call, so the fault comes out of Start itself.
  EXPECT_THROW(h.Start(VmProgram("enter 32, 4\n mov [lp+16], 5\n xcall Prismet_Add\n ret\n", kFunctions), table,
                       ScriptExternalVariables()),
               VmFaultCaught);
  std::string out = console.Text();
  EXPECT_NE(out.find("Call of unresolved ext. func. 'Prismet_Add'"), std::string::npos) << out;
}

// Time moves only when the test changes this value, which makes the frame lengths exact.
u32 gClockNow;
u32 FakeClock() { return gClockNow; }

TEST(VmApi, ScriptsReadTheFrameClockInPlace) {
  VmHarness h;
  // The gp words hold addresses of engine variables, so the double brackets read the engine's
  // current values at each call, with no new binding between frames.
  const char* extra =
      ".var G_TickPast 40\n.var G_TimePast 44\n.var G_FrameTick 48\n.export frame 0\n"
      "frame: mov [gp+100], [[gp+40]]\n mov [gp+104], [[gp+44]]\n mov [gp+108], [[gp+48]]\n ret\n"
      ".export freeze 0\nfreeze: mov [[gp+40]], 0\n ret\n";
  ASSERT_EQ(StartWithRealTable(h, VmProgram("mov [gp+0], 1", extra)), 0);
  gClockNow = 5000;
  Plat_SetClock(FakeClock);
  Timer_Start();
  // The frame tick is a running total, so it is compared with its value at the start: 16 after the
  // first frame and 16 + 33 = 49 after the second.
  const u32 start = G_FrameTick;
  gClockNow += 16;
  Timer_UpdateFrame();
  VM_CallByName("frame", {});
  EXPECT_EQ(h.Word(100), 16u);
  // h.Word gives raw bits, so the expected seconds are turned into bits as well: 16 ms is 0.016.
  EXPECT_EQ(h.Word(104), std::bit_cast<u32>(0.016f));
  EXPECT_EQ(h.Word(108), start + 16);
  gClockNow += 33;
  Timer_UpdateFrame();
  VM_CallByName("frame", {});
  EXPECT_EQ(h.Word(100), 33u);
  EXPECT_EQ(h.Word(104), std::bit_cast<u32>(0.033f));
  EXPECT_EQ(h.Word(108), start + 49);
  VM_CallByName("freeze", {});  // a script store reaches the engine's word at once
  EXPECT_EQ(G_TickPast, 0u);
  TestClock_Use();
}

// The boss bar's fill and the final-cinematic flag are words scripts write
// in place (the bar and the cinematic end read them).
TEST(VmApi, ScriptsWriteTheBossBarAndFinalCinematicWords) {
  VmHarness h;
  const char* extra =
      ".var G_BossLife 40\n.var G_FinalCinematic 44\n.export set 0\n"
      "set: mov [[gp+40]], 0.75f\n mov [[gp+44]], 1\n ret\n";
  ASSERT_EQ(StartWithRealTable(h, VmProgram("mov [gp+0], 1", extra)), 0);
  // The script writes through these words, so a zero here would turn the call below into a store
  // to address 0.
  ASSERT_NE(h.Word(40), 0u);
  ASSERT_NE(h.Word(44), 0u);
  G_FinalCinematic = 0;
  VM_CallByName("set", {});
  // 0.75 has an exact float form, so plain equality is enough.
  EXPECT_EQ(G_BossLife, 0.75f);
  EXPECT_EQ(G_FinalCinematic, 1);
}

// The fatal path itself: box text on stderr and exit code -7 (249).
void RunFaultingEntry(const char* body) {
  // Starts the VM from an image file through VM_Init instead of the harness, whose faults arrive
  // as exceptions. The process is expected to end inside VM_Init, so this must run only within a
  // death test.
  TempDir d;
  std::string error;
  std::vector<u8> image = VmAsm_Build(VmProgram(body), &error);
  Fixture_WriteFile(d / "Mirn.pe0", image);
  VmInitParams p;
  std::string path = d / "Mirn.pe0";
  // The parameter keeps a pointer into path, so path has to live until VM_Init is done.
  p.imageName = path.c_str();
  VM_Init(&p);
}

TEST(VmFatalDeathTest, AWriteOutsideScriptMemoryEndsTheProcess) {
  // An exit status keeps 8 bits, so -7 arrives as 256 - 7 = 249. The first instruction sets the
  // line number to 17, which the text must repeat; GP may differ between runs and is matched only
  // as eight hex digits.
  EXPECT_EXIT(RunFaultingEntry(" dbg 0, 17\n mov [0x30], 1"), ::testing::ExitedWithCode(249),
              "Fatal error occured in Prismets VM\n\nPC = 0x00000002\tGP = 0x[0-9A-F]{8}\tLP = 0x0000100C\n"
              "Fun = '\\?Unknown\\(0x00000000\\)'\tLineNo = 17 \\(not sure\\)\n\n"
              "Violation during WRITE of memory\\(real\\) address 0x00000030\n\nUnable to continue normal execution");
}

TEST(VmFatalDeathTest, DivisionByZeroEndsTheProcess) {
  EXPECT_EXIT(RunFaultingEntry(" mov [gp+0], 1\n div [gp+0], 0"), ::testing::ExitedWithCode(249),
              "Integer division by zero");
}

TEST(VmFatalDeathTest, DebugServiceSixEndsWithTheGivenCode) {
  // A status of 3 and not 249 shows that this is an ordinary exit. The empty pattern accepts
  // whatever is on stderr.
  EXPECT_EXIT(RunFaultingEntry(" dbg 6, 3"), ::testing::ExitedWithCode(3), "");
}

}  // namespace
