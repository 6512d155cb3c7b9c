// What a hostile script can and cannot reach: stores only into script-writable
// block kinds, call blocks that a kept address can only meet again as call
// blocks, and __call with no argument words.
#include "actors/actor.h"
#include "core/space.h"
#include "script/vm_api.h"
#include "tests/support/vm_harness.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

const char* kPoke =
    ".import __call\n.import GetFunctionPtr\n"
    ".export poke 2\n.export none 0\n.export keep 1\n"
    ".string 200 \"none\"\n"
    // poke(addr, value): *addr = value
    "poke: mov [[lp+16]], [lp+20]\n ret\n"
    "none: mov [gp+40], 7\n mov [lp+12], 3\n ret\n"
    // keep(block): remembers the address of its argument block
    "keep: mov [gp+60], [lp+16]\n ret\n";

i32 Poke(u32 addr, u32 value) {
  u32 args[] = {addr, value};
  return VM_CallByName("poke", args);
}

TEST(VmSafety, StoresReachOnlyScriptWritableKinds) {
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 1", kPoke), ScriptExternalFunctions()), 0);
  struct Case {
    const char* kind;
    bool writable;
  };
  const Case cases[] = {
      {"HVAR", true},  {"VMCB", true},  {"ACTR", true},  {"MACB", true},  {"VMHP", true},  // handed to scripts
      {"CELF", false}, {"LFAC", false}, {"LMSH", false}, {"TEXP", false},  // level and pixels
      {"RARR", false}, {"PLST", false}, {"RAW ", false}, {"VMCO", false},  // storage, the image
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const char tag[5] = {c.kind[0], c.kind[1], c.kind[2], c.kind[3], 0};
    const u32 block = Space_Alloc(16, SpaceTag(tag));
    ASSERT_NE(block, 0u);
    if (c.writable) {
      Poke(block + 4, 0x1234);
      EXPECT_EQ(Space_Ptr<u32>(block + 4)[0], 0x1234u);
    } else {
      try {
        Poke(block + 4, 0x1234);
        ADD_FAILURE() << "store allowed";
      } catch (const VmFaultCaught& f) {
        EXPECT_EQ(f.kind, VmFaultKind::Write);
        EXPECT_EQ(f.address, block + 4);
      }
      EXPECT_EQ(Space_Ptr<u32>(block + 4)[0], 0u);
    }
    Space_Free(block);
  }
  // Host functions that write where a script says use the same check.
  const u32 cells = Space_Alloc(8, SpaceTag("CELF"));
  EXPECT_THROW(VM_ArgSpan(h.vm(), cells, 8, true), VmFaultCaught);
  EXPECT_NE(VM_ArgSpan(h.vm(), cells, 8, false), nullptr);  // reads stay allowed
  Space_Free(cells);
}

TEST(VmSafety, AKeptCallBlockAddressMeetsOnlyCallBlocks) {
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 1", kPoke), ScriptExternalFunctions()), 0);
  const VmSymbol* keep = VM_FindFunction("keep");
  ASSERT_NE(keep, nullptr);
  VM_CallMessage(keep, 1, 2, 3, 4, VmMessageTail::None);
  const u32 stale = h.Word(60);
  ASSERT_NE(stale, 0u);
  // Records of other kinds made after the call never take its place.
  std::set<u32> others;
  for (int i = 0; i < 64; ++i) others.insert(Space_Alloc(16, SpaceTag("QSTD")));
  EXPECT_EQ(others.count(stale), 0u);
  SpaceBlockInfo info;
  ASSERT_TRUE(Space_Lookup(stale, &info));
  EXPECT_EQ(info.kind, SpaceTag("VMCB"));
  // The next call block of that size is the same block, filled afresh.
  VM_CallMessage(keep, 5, 6, 7, 8, VmMessageTail::None);
  EXPECT_EQ(h.Word(60), stale);
  for (u32 a : others) Space_Free(a);
}

TEST(VmSafety, CallOfAnExportWithoutArgumentsCopiesNothing) {
  VmHarness h;
  // __call(none, gp+16) and __call(none-like add of one word, last 3 bytes).
  const std::string body =
      " enter 32, 4\n mov [lp+16], gp+200\n xcall GetFunctionPtr\n ret\n mov [gp+100], [lp+44]\n"
      " enter 32, 5\n mov [lp+16], [gp+100]\n mov [lp+20], gp+16\n xcall __call\n ret\n"
      " mov [gp+104], [lp+44]\n";
  ASSERT_EQ(h.Start(VmProgram(body, kPoke), ScriptExternalFunctions()), 0);
  EXPECT_EQ(h.Word(40), 7u);
  EXPECT_EQ(h.Word(104), 3u);
  // Argument words in the last three bytes of a block: none can be taken.
  const u32 tail = Space_Alloc(16, kSpaceHostVariable);
  const VmSymbol* poke = VM_FindFunction("poke");
  ASSERT_NE(poke, nullptr);
  h.SetWord(40, 0);
  u32 words[] = {0, Space_AddrOf(VM_FindFunction("none")), tail + 13};
  u32 args = Space_Alloc(12, kSpaceHostVariable);
  Space_Write(args, words, sizeof words);
  Host_Call(h.vm(), args);
  EXPECT_EQ(h.Word(40), 7u);
  Space_Free(args);
  Space_Free(tail);
}

TEST(VmSafety, NativePointersHaveNoSpaceAddress) {
  int native = 0;
  EXPECT_EQ(Space_AddrOf(&native), 0u);
  EXPECT_EQ(Space_AddrOf(nullptr), 0u);
  const u32 a = Space_Alloc(8);
  EXPECT_EQ(Space_AddrOf(Space_Span(a, 8)), a);
  Space_Free(a);
}

TEST(VmSafety, TheHeroineWordTranslatesOnlyToAnActorRecord) {
  ActorRecord* saved = gMainActor;
  const u32 rec = Space_Alloc(sizeof(ActorRecord), kSpaceActor);
  gMainActor = Space_Ptr<ActorRecord>(rec);
  EXPECT_EQ(gMainActor.get(), Space_Ptr<ActorRecord>(rec));
  const u32 word = gMainActor.Address();
  ASSERT_NE(word, 0u);
  EXPECT_EQ(Space_Ptr<u32>(word)[0], rec);
  EXPECT_TRUE(Space_ScriptWritable(word, 4));
  // A script that stores anything else there leaves the engine without her.
  const u32 other = Space_Alloc(sizeof(ActorRecord), kSpaceHostVariable);
  for (u32 bad : {other, rec + 4, 0x12345678u}) {
    Space_Ptr<u32>(word)[0] = bad;
    EXPECT_EQ(gMainActor.get(), nullptr) << bad;
  }
  gMainActor = saved;
  Space_Free(other);
  Space_Free(rec);
}

}  // namespace
