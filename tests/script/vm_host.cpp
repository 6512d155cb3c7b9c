// The host: settings text, console transcript and log file, start-up
// results, binding by hash, calls by name and by record, and nesting.
#include "script/vm.h"
#include "script/vm_api.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/vm_image_builder.h"
#include "tests/support/vm_harness.h"

#include <gtest/gtest.h>

#include <cstring>

#include <pthread.h>

namespace {

// Runs small script programs through the host interface and compares return values, script memory
// and captured console text with exact expectations. Most tests start a VmHarness on program text,
// call in by name or by record, and read words back with Word. The call tests share the script
// functions in kCallee, while kHost and kAgain supply host functions that scripts reach by xcall,
// some of which call back into the machine. The host variable behind TestVarAddress outlives a
// single test, so a test that uses it stores a starting value first.
TEST(VmSettingsText, SplitNameParenTakesTheParenthesisedText) {
  char s[1024], r[1024];
  // Only the group itself is cut out, so the blank before it and the blank after it both stay and
  // the rest holds two blanks in a row.
  ASSERT_EQ(SplitNameParen(s, sizeof s, r, sizeof r, "game.exe (show_log=1 vm_mem_size=65536) -x"), 1);
  EXPECT_STREQ(s, "show_log=1 vm_mem_size=65536");
  EXPECT_STREQ(r, "game.exe  -x");
  // Two groups are joined with nothing between them. The parser then sees "a=1b=2", a text that
  // has its own row in the settings table below.
  SplitNameParen(s, sizeof s, r, sizeof r, "(a=1)(b=2)");
  EXPECT_STREQ(s, "a=1b=2");
  // A size of 4 leaves room for three characters and the terminator, so "abcdef" is cut to "abc".
  SplitNameParen(s, 4, r, sizeof r, "(abcdef");
  EXPECT_STREQ(s, "abc");
  EXPECT_EQ(SplitNameParen(nullptr, 4, r, sizeof r, "x"), 0);
  EXPECT_EQ(SplitNameParen(s, 0, r, sizeof r, "x"), 0);
}

// One row holds a text and the expected value of three fields, so a row also proves that the
// fields it does not set keep their defaults: 0, 0x20000 and an empty name.
struct SettingsCase {
  const char* text;
  i32 show_log;
  u32 mem;
  const char* log_file;
};

TEST(VmSettingsText, PairsAreParsedAsTheMachineReadsThem) {
  // A refused switch value such as "yes" leaves show_log at 0. For "0x20000" the decimal reading
  // stops at the "x" and gives 0, not the default. An unclosed quote takes the rest of the text,
  // which is why show_log stays 0 in that row, and -16 wraps to 0xFFFFFFF0.
  const SettingsCase cases[] = {
      {"SHOW_LOG=On", 1, 0x20000, ""},
      {"show_log=true", 1, 0x20000, ""},
      {"show_log=yes", 0, 0x20000, ""},
      {"show_log=2", 0, 0x20000, ""},
      {"show_log=1 junk vm_mem_size=65536", 1, 0x20000, ""},  // a word without "=" ends the text
      {"vm_mem_size=0x20000", 0, 0, ""},                      // decimal only
      {"vm_mem_size = 4096 , show_log=1", 1, 4096, ""},
      {"log_file=\"my log.txt\" show_log=1", 1, 0x20000, "my log.txt"},
      {"log_file=\"open quote show_log=1", 0, 0x20000, "open quote show_log=1"},
      {"log_file= show_log=1", 0, 0x20000, "show_log=1"},  // blanks after "=" are skipped
      {"a=1b=2", 0, 0x20000, ""},
      {"vm_mem_size=100 vm_mem_size=200", 0, 200, ""},
      {"unknown=5 vm_mem_size=-16", 0, u32(-16), ""},
  };
  for (const SettingsCase& c : cases) {
    VmSettings s;
    // The result is 1 even for rows where nothing useful was set; it reports that both arguments
    // were present, not that the text made sense.
    ASSERT_EQ(VM_ParseSettings(c.text, &s), 1);
    EXPECT_EQ(s.show_log, c.show_log) << c.text;
    EXPECT_EQ(s.vm_mem_size, c.mem) << c.text;
    EXPECT_STREQ(s.log_file, c.log_file) << c.text;
  }
  VmSettings s;
  EXPECT_EQ(VM_ParseSettings(nullptr, &s), 0);
  EXPECT_EQ(VM_ParseSettings("", nullptr), 0);
}

TEST(VmSettingsText, LongValuesAreCutToTheirFields) {
  // The pairs after the overlong value show that its surplus characters are consumed with it and
  // do not upset what follows.
  std::string text = "vm_exe_name=" + std::string(400, 'x') + " reset_log=1 log_x=12 buffer_h=7";
  VmSettings s;
  VM_ParseSettings(text.c_str(), &s);
  EXPECT_EQ(std::strlen(s.vm_exe_name), 259u);
  EXPECT_EQ(s.reset_log, 1);
  EXPECT_EQ(s.log_x, 12);
  EXPECT_EQ(s.buffer_h, 7);
}

// Built from the byte range and not from a C string, so a zero byte in the file would not cut the
// text short.
std::string ReadText(const std::string& path) {
  std::vector<u8> b = Fixture_ReadFile(path);
  return std::string(b.begin(), b.end());
}

TEST(VmConsole, TranscriptGoesToStdoutAndTheLogFile) {
  VmHarness h;
  Fixture_WriteText(h.dir / "vm.log", "old text that stays\n");
  std::string log = h.dir / "vm.log";
  // Opened before Start so that the start-up lines are captured. Being declared after the harness,
  // it is also destroyed before it.
  VmCapturedConsole console(("show_log=1 log_file=" + log).c_str());
  VmSettings again;
  EXPECT_EQ(VM_ConsoleOpen(&again), 0);  // already open
  EXPECT_EQ(h.Start(VmProgram("mov [gp+0], 1")), 0);
  // Freed by hand, because the log is read further down and must already hold the "Freeing VM..."
  // line.
  VM_Free();
  std::string out = console.Text();
  EXPECT_NE(out.find("Prismets VM [0.44 'Quorlane'] 128 KB memory\n"), std::string::npos) << out;
  EXPECT_NE(out.find("VM init OK, calling entry function..."), std::string::npos) << out;
  std::string text = ReadText(log);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(text.rfind("old text that stays\n", 0), 0u);  // appended, not overwritten
  EXPECT_NE(text.find("Loading binary '"), std::string::npos);
  EXPECT_NE(text.find("[  OK  ]\n"), std::string::npos);
  EXPECT_NE(text.find("Freeing VM..."), std::string::npos);
}

TEST(VmConsole, ResetLogStartsTheFileAnew) {
  TempDir d;
  Fixture_WriteText(d / "vm.log", "old\n");
  VmCapturedConsole console(("show_log=1 reset_log=1 log_file=" + (d / "vm.log")).c_str());
  VM_Printf("hello %d\n", 5);
  // The returned text is dropped; the call stands here so that it happens before the log file is
  // read.
  console.Text();
  EXPECT_EQ(ReadText(d / "vm.log"), "hello 5\n");
}

TEST(VmConsole, NothingIsWrittenWithoutAConsole) {
  // There is no VmCapturedConsole here, since creating one would open the console; the test
  // framework captures the output instead.
  testing::internal::CaptureStdout();
  EXPECT_EQ(VM_Printf("x"), 0);
  EXPECT_EQ(VM_PrintfBright("x"), 0);
  VM_PrintFailed();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(VmConsole, StatusTagsStandAtColumn70) {
  VmCapturedConsole console;
  VM_Printf("abc");
  VM_PrintWarn();
  // Three letters and 67 blanks make 70 characters, so the tag begins right after them.
  EXPECT_EQ(console.Text(), "abc" + std::string(67, ' ') + "[ WARN ]\n");
}

TEST(VmStart, MissingImageLeavesTheMachineStopped) {
  TempDir d;
  VmCapturedConsole console;
  VmInitParams p;
  p.imageName = "Nowhere.pe0";
  EXPECT_EQ(VM_Init(&p), -3);
  std::string out = console.Text();
  EXPECT_NE(out.find(" UNABLE TO OPEN"), std::string::npos);
  EXPECT_NE(out.find("\nErrors occured during VM init"), std::string::npos);
  EXPECT_EQ(VM_IsInitialized(), 0u);
  u32 args[] = {1};
  // With the machine stopped, a call answers -1 and a lookup answers null, so a host can call
  // without asking first whether start-up worked.
  EXPECT_EQ(VM_CallByName("Init1", args), -1);
  EXPECT_EQ(VM_CallFunction(nullptr, args), -1);
  EXPECT_EQ(VM_FindFunction("main"), nullptr);
}

TEST(VmStart, ResultCodes) {
  {
    // The braces end one harness before the next is made, so the cases do not share a machine.
    VmHarness h;
    EXPECT_EQ(h.Start(VmProgram("mov [gp+0], 1"), {}, {}, 0), -1);
  }
  {
    VmHarness h;  // a broken image is reported as not loaded
    EXPECT_EQ(h.StartBytes({'P', 'E', 0, 1}), -3);
  }
  {
    VmHarness h;  // no entry hash and no "main"
    EXPECT_EQ(h.Start(".export other 0\n hlt\nother: ret\n"), -6);
    EXPECT_EQ(VM_IsInitialized(), 0u);
  }
  {
    VmHarness h;  // an entry hash without its record: not started, no error
    // A result of 0 does not prove that the machine runs; VM_IsInitialized has to be asked as
    // well.
    EXPECT_EQ(h.Start(".entry gone\n.export main 0\n hlt\nmain: ret\n"), 0);
    EXPECT_EQ(VM_IsInitialized(), 0u);
  }
  {
    VmHarness h;  // without an entry hash "main" is run
    EXPECT_EQ(h.Start(".export main 0\n hlt\nmain: mov [gp+0], 3\n ret\n"), 0);
    EXPECT_EQ(h.Word(0), 3u);
  }
}

TEST(VmStart, AStartThatFaultsBeforeItsEntryIsFreedWhole) {
  // Counted before the harness exists and compared after its scope has closed, so a block left
  // over from the failed start would show as a difference.
  const u32 blocks = Space_BlockCount();
  {
    VmHarness h;  // the entry's frame lies outside script memory; the hook throws
    EXPECT_THROW(h.Start(".lp 0x1000000\n.export main 0\n hlt\nmain: ret\n"), VmFaultCaught);
    EXPECT_EQ(VM_IsInitialized(), 0u);
  }
  EXPECT_EQ(Space_BlockCount(), blocks);
}

// A callee finds its result word at lp+12 and its arguments from lp+16 upwards, four bytes apart.
// With 40 and 2, add2 copies 40 to lp+12 and adds 2, giving 42. The function echo copies four
// arguments to gp+32 through gp+44, where a test can read them.
const char* kCallee =
    ".export seven 0\n.export add2 2\n.export echo 4\n"
    "seven: mov [lp+12], 7\n ret\n"
    "add2: mov [lp+12], [lp+16]\n add [lp+12], [lp+20]\n ret\n"
    "echo: mov [gp+32], [lp+16]\n mov [gp+36], [lp+20]\n mov [gp+40], [lp+24]\n mov [gp+44], [lp+28]\n ret\n";

TEST(VmCalls, ByNameAndByRecordRestoreTheRegisters) {
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 1", kCallee)), 0);
  // Taken after start-up, as the value that LP must return to when a call from the host ends.
  u32 baseLP = h.vm().LP;
  EXPECT_EQ(VM_CallByName("seven", {}), 7);
  EXPECT_EQ(h.vm().PC, 0xFFFFFFFFu);
  EXPECT_EQ(h.vm().LP, baseLP);
  u32 two[] = {40, 2};
  EXPECT_EQ(VM_CallFunction(VM_FindFunction("add2"), two), 42);
  EXPECT_EQ(VM_CallFunction(VM_FindFunctionByHash(VM_HashName("add2")), two), 42);
  EXPECT_EQ(VM_FindFunctionByHash(0), nullptr);
  // A name the image lacks answers -1 without touching the registers.
  h.vm().PC = 5;
  EXPECT_EQ(VM_CallByName("absent", {}), -1);
  EXPECT_EQ(h.vm().PC, 5u);
  EXPECT_EQ(VM_CallByName(nullptr, {}), -1);
  // The copy has the same contents as the real record but another address, so a record is accepted
  // by where it lies and not by what it says.
  VmSymbol forged = *VM_FindFunction("seven");  // not a record of the table
  EXPECT_EQ(VM_CallFunction(&forged, {}), -1);
}

TEST(VmCalls, MissingArgumentWordsAreZero) {
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 1", kCallee)), 0);
  // The two words are made nonzero first; otherwise a zero there could not tell a cleared argument
  // from an echo that had not written.
  h.SetWord(40, 0xAAAA);
  h.SetWord(44, 0xBBBB);
  u32 one[] = {11, 22};
  VM_CallByName("echo", one);
  EXPECT_EQ(h.Word(32), 11u);
  EXPECT_EQ(h.Word(36), 22u);
  EXPECT_EQ(h.Word(40), 0u);
  EXPECT_EQ(h.Word(44), 0u);
}

TEST(VmCalls, AnExportSizeBelowFourTakesNoArguments) {
  VmImageBuilder b;
  b.Emit(103);
  b.Label("f");
  b.Emit(1, Loc(12), LocV(16));
  b.Emit(101);
  b.Export("main", "f", 0);
  // Pushed straight into the list to set the size word to 2. It names the same label as "main", so
  // start-up has already run this code once.
  b.exports.push_back({"tiny", "f", 0, 2, 0, {}});
  VmHarness h;
  ASSERT_EQ(h.StartBytes(b.Build()), 0);
  u32 args[] = {99};
  EXPECT_EQ(VM_CallByName("tiny", args), 0);  // the argument word stays as memory held it
}

// Host functions for the nesting tests.
void HostReturn5(Vm& vm, u32 args) { VM_Return(vm, args, 5); }
// Argument index 1 is the word the script stored at lp+16. With 100 there, the first call gives
// 100 + 1 = 101 and the second 101 + 10 = 111.
void HostCallsBack(Vm& vm, u32 args) {
  u32 a = VM_Arg(vm, args, 1);
  u32 x[] = {a, 1};
  i32 r1 = VM_CallByName("add2", x);
  u32 y[] = {u32(r1), 10};
  i32 r2 = VM_CallByName("add2", y);  // twice: the caller's frame must survive
  VM_Return(vm, args, u32(r2));
}

// The entry with a null function gives the binding tests a name that is known to the host but
// cannot be bound.
const ScriptExternalEntry kHost[] = {
    {"Return5", HostReturn5},
    {"CallsBack", HostCallsBack},
    {"NotBuilt", nullptr},
};

TEST(VmCalls, HostFunctionsCallingBackNestAndTheScriptGoesOn) {
  VmHarness h;
  // "enter 32" puts the new frame 32 bytes above that of main, so the callee's result at lp+12 is
  // read by main at lp+44 after the return. The local at lp+20 lies below the new frame and must
  // not change.
  const char* body =
      " mov [lp+20], 1234\n"  // a local of main that must survive
      " enter 32, 4\n mov [lp+16], 100\n xcall CallsBack\n ret\n"
      " mov [gp+0], [lp+44]\n"
      " mov [gp+4], [lp+20]\n"
      " enter 32, 3\n xcall Return5\n ret\n"
      " mov [gp+8], [lp+44]\n";
  ASSERT_EQ(h.Start(VmProgram(body, std::string(kCallee) + ".import CallsBack\n.import Return5\n"), kHost), 0);
  EXPECT_EQ(h.Word(0), 111u);
  EXPECT_EQ(h.Word(4), 1234u);
  EXPECT_EQ(h.Word(8), 5u);
}

// Script function "again" calls this host function, which calls "again" once more, so the nesting
// has no end of its own.
void HostAgain(Vm&, u32) { VM_CallByName("again", {}); }
const ScriptExternalEntry kAgain[] = {{"Again", HostAgain}};

TEST(VmCalls, EndlessRecursionThroughTheHostIsAFault) {
  VmHarness h;
  const char* again = ".import Again\n.export again 0\nagain: enter 32, 3\n xcall Again\n ret\n ret\n";
  try {
    h.Start(VmProgram(" enter 32, 3\n xcall Again\n ret\n", again), kAgain);
    FAIL() << "no fault";
  } catch (const VmFaultCaught& f) {
    EXPECT_EQ(f.kind, VmFaultKind::TooDeep);
  }
}

// A thread of a small stack runs out of it long before the depth limit: the
// machine stops the recursion as the same fault instead of overflowing.
TEST(VmCalls, EndlessRecursionOnASmallStackIsAFault) {
  // Carries the outcome out of the thread, because an exception cannot cross into the thread that
  // joins it; the catch therefore sits inside the body.
  struct Run {
    bool faulted = false;
    VmFaultKind kind{};
  } run;
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 1 << 20), 0);
  pthread_t thread;
  // It captures nothing, so it converts to the plain function pointer that pthread_create takes,
  // and reaches the outcome through the void pointer.
  auto body = [](void* p) -> void* {
    Run& r = *static_cast<Run*>(p);
    VmHarness h;
    const char* again = ".import Again\n.export again 0\nagain: enter 32, 3\n xcall Again\n ret\n ret\n";
    try {
      h.Start(VmProgram(" enter 32, 3\n xcall Again\n ret\n", again), kAgain);
    } catch (const VmFaultCaught& f) {
      r.faulted = true;
      r.kind = f.kind;
    }
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
  // The join must come before run is read: it ends the thread's writes, and run lives on this
  // function's stack.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_TRUE(run.faulted);
  EXPECT_EQ(run.kind, VmFaultKind::TooDeep);
}

TEST(VmBinding, ImportsBindByHashAndUnbuiltOnesStayUnbound) {
  VmHarness h;
  VmCapturedConsole console;
  ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 1", ".import Return5\n.import NotBuilt\n"), kHost), 0);
  std::string out = console.Text();
  EXPECT_NE(out.find("       2 external function(s)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("At last one unresolved ext. func. 'NotBuilt'\n"), std::string::npos) << out;
  auto imports = VM_TableSymbols(h.vm().image.imports.get());
  ASSERT_EQ(imports.size(), 2u);
  EXPECT_NE(imports[0].value, 0u);
  // The bound list follows the order of the imports, so index 0 is Return5 and index 1 is
  // NotBuilt.
  EXPECT_NE(h.vm().bound[0], nullptr);
  EXPECT_EQ(h.vm().bound[1], nullptr);
}

TEST(VmBinding, AStoredValueWordIsNeverCalled) {
  VmImageBuilder b;
  b.Emit(103);
  b.Label("main");
  b.Emit(104, Imm(0));
  b.Emit(101);
  b.Export("main", "main", 0);
  // The record arrives with its value word already filled, while kHost has no function for the
  // name. The call must end as Unbound and not go to the stored word.
  b.imports.push_back({"NotBuilt", {}, 0x41414141, 0, 0, {}});
  VmHarness h;
  try {
    h.StartBytes(b.Build(), kHost);
    FAIL() << "no fault";
  } catch (const VmFaultCaught& f) {
    EXPECT_EQ(f.kind, VmFaultKind::Unbound);
  }
}

u32 gTestVarAddr = 0;
// Allocates on first use and then returns the same address, with 0 meaning not yet made; the tests
// compare script words with it.
u32 TestVarAddress() {
  if (!gTestVarAddr) gTestVarAddr = Space_Alloc(4, kSpaceHostVariable);
  return gTestVarAddr;
}
const ScriptExternalVariable kVars[] = {{"MainActor_Dead", TestVarAddress}, {"Unowned", nullptr}};

TEST(VmBinding, HostVariablesAreReadAndWrittenInPlace) {
  VmHarness h;
  *Space_Ptr<u32>(TestVarAddress()) = 1;
  // The word at gp+64 holds the variable's address once bound, and the double brackets go through
  // it to the variable itself.
  const char* body = " mov [gp+8], [[gp+64]]\n mov [[gp+64]], 0\n";
  ASSERT_EQ(h.Start(VmProgram(body, ".var MainActor_Dead 64\n.var Unowned 68\n"), {}, kVars), 0);
  EXPECT_EQ(h.Word(64), TestVarAddress());
  EXPECT_EQ(h.Word(68), 0u);  // unbound: the word keeps its value
  EXPECT_EQ(h.Word(8), 1u);
  EXPECT_EQ(*Space_Ptr<u32>(TestVarAddress()), 0u);
}

// A word that does not lie whole in script memory is left unbound; one at any
// offset inside it is bound, aligned or not, and reads back through the script.
TEST(VmBinding, AVariableWordOutsideMemoryIsRefusedAndAnUnalignedOneBound) {
  VmHarness h;
  *Space_Ptr<u32>(TestVarAddress()) = 5;
  // A word at 0x1FFFE would reach two bytes past the end at 0x20000. For 0xFFFFFFFC, adding 4
  // wraps to 0, so a plain test of the end alone would let it pass.
  ASSERT_EQ(h.Start(VmProgram("mov [gp+0], [[gp+66]]", ".var MainActor_Dead 0x1FFFE\n.var MainActor_Dead 66\n.var MainActor_Dead 0xFFFFFFFC\n"),
                    {}, kVars),
            0);
  EXPECT_EQ(h.Word(66), TestVarAddress());
  EXPECT_EQ(h.Word(0), 5u);
  // This is the last whole word of memory; it would be nonzero had the refused address been
  // written in part.
  EXPECT_EQ(h.Word(0x1FFFC), 0u);
}

TEST(VmBinding, AnImageWithoutImportsSkipsBinding) {
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 1")), 0);
  EXPECT_TRUE(h.vm().bound.empty());
  EXPECT_EQ(h.vm().flags & (kVmBindingVars | kVmBoundVars), 0u);
}

TEST(VmStart, DataChunksEndingAtTheLastByteAreSkipped) {
  VmHarness h;
  // Memory of 4096 bytes: a chunk ending exactly at its end is not copied.
  const char* extra = ".word 4092 0x11111111\n.word 4088 0x22222222\n";
  ASSERT_EQ(h.Start(".lp 1024\n" + VmProgram("mov [gp+0], 1", extra), {}, {}, 4096), 0);
  // 4092 + 4 = 4096 equals the memory size, so this chunk is skipped, while the one at 4088 ends
  // at 4092 and is copied.
  EXPECT_EQ(h.Word(4092), 0u);
  EXPECT_EQ(h.Word(4088), 0x22222222u);
}

}  // namespace
