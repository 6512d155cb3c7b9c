// The whole program on the demo level part with a script that points the
// heroine's channel array at one of the image's own export records: the
// engine grows and writes a channel array only while it is the state's own,
// so her running leaves the record as it was.
#include "script/vm.h"
#include "tests/support/program_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr i32 kForwardKey = 17;  // W, "Move Forward" by default

// Aim finds the export record of "Oracle" through the actor ORACLE's record
// (its word at 136), her animation state through her record's owner (108)
// and the object's state block (68), and makes the state's channel array
// (44: count, capacity, growth, record size, data) an empty one of one
// channel at that record.
constexpr const char* kScript = R"(
.entry main
.export main 0
.export Init1 1
.export Oracle 5
.export Aim 0
.var gMainActor 16
.import GetActorByName
.string 512 "ORACLE"
  hlt
main:
  ret
Init1:
  ret
Oracle:
  ret
Aim:
  enter 32, 4
  mov [lp+16], gp+512
  xcall GetActorByName
  ret
  mov [gp+8], [lp+44]
  add [gp+8], 136
  mov [gp+20], [[gp+8]]
  mov [gp+24], [[gp+16]]
  add [gp+24], 108
  mov [gp+28], [[gp+24]]
  add [gp+28], 68
  mov [gp+32], [[gp+28]]
  add [gp+32], 44
  mov [[gp+32]], 0
  add [gp+32], 4
  mov [[gp+32]], 1
  add [gp+32], 8
  mov [[gp+32]], 72
  add [gp+32], 4
  mov [[gp+32]], [gp+20]
  ret
)";

TEST(ForgedChannels, HerAnimationNeverWritesTheImagesOwnRecords) {
  DemoProgram demo;
  ASSERT_TRUE(demo.WriteScript(kScript));
  std::vector<u8> before, after;
  PassScript script;
  script.Until(ProgramDriver_Playing)
      .WaitGameMs(100)
      .Do([&] {
        before = ProgramDriver_ExportRecord("Oracle");
        VM_CallByName("Aim", {});
      })
      .HoldGameMs(kForwardKey, 600)
      .WaitGameMs(300)
      .Do([&] { after = ProgramDriver_ExportRecord("Oracle"); });
  EXPECT_EQ(demo.Run(script), 0);
  ASSERT_EQ(before.size(), sizeof(VmSymbol));
  EXPECT_EQ(after, before) << "her animation wrote a channel over the export record";
}

}  // namespace
