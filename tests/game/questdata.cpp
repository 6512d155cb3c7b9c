// The whole program on the demo level part with a script whose quest-data
// description names one of the image's own export records before a quick
// load: the load restores the quest bytes only where scripts may write, so
// the record stays as it was.
#include "core/space.h"
#include "script/vm.h"
#include "script/vm_api.h"
#include "tests/support/program_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr i32 kQuickSaveKey = 60, kQuickLoadKey = 62;

// Get_QuestData describes 16 bytes of script memory; Aim then points the
// description at the export record of "Oracle", which the actor ORACLE's
// record names.
constexpr const char* kScript = R"(
.entry main
.export main 0
.export Init1 1
.export Get_QuestData 1
.export Aim 0
.export Oracle 5
.import GetActorByName
.word 1024 0x41414141, 0x41414141, 0x41414141, 0x41414141
.string 512 "ORACLE"
  hlt
main:
  ret
Init1:
  ret
Oracle:
  ret
Get_QuestData:
  mov [gp+0], [lp+16]
  mov [gp+4], [gp+0]
  add [gp+4], 4
  mov [[gp+4]], 16
  add [gp+4], 4
  mov [[gp+4]], gp+1024
  ret
Aim:
  enter 32, 4
  mov [lp+16], gp+512
  xcall GetActorByName
  ret
  mov [gp+8], [lp+44]
  add [gp+8], 136
  mov [gp+12], [gp+0]
  add [gp+12], 8
  mov [[gp+12]], [[gp+8]]
  ret
)";

TEST(QuestData, AQuickLoadNeverWritesTheImagesOwnRecords) {
  DemoProgram demo;
  ASSERT_TRUE(demo.WriteScript(kScript));
  std::vector<u8> before, after;
  u32 aimedAt = 0, oracleAt = 0;
  PassScript script;
  script.Until(ProgramDriver_Playing)
      .WaitGameMs(100)
      .Tap(kQuickSaveKey)
      .Do([&] {
        VM_CallByName("Aim", {});
        aimedAt = VM_QuestData()->data.a;
        oracleAt = Space_AddrOf(VM_FindFunction("Oracle"));
        before = ProgramDriver_ExportRecord("Oracle");
      })
      .Tap(kQuickLoadKey)
      .Do([&] { after = ProgramDriver_ExportRecord("Oracle"); });
  EXPECT_EQ(demo.Run(script), 0);
  ASSERT_EQ(before.size(), sizeof(VmSymbol));
  EXPECT_EQ(aimedAt, oracleAt);
  EXPECT_EQ(after, before) << "the load wrote the quest bytes over the export record";
}

}  // namespace
