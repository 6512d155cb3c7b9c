/*
 * Checks that the log stores its lines as copies in Space memory, skips empty text and gives all
 * its blocks back on close. Each test starts the log, adds lines, compares them through Lines, and
 * closes it again because gGameLog is shared.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The log's lines as texts; an empty line reads as "<null>".
std::vector<std::string> Lines() {
  std::vector<std::string> out;
  for (i32 i = 0; i < gGameLog.lines.count; i++) {
    // The list holds Space addresses; 0 stands for an empty line.
    u32 a = PtrList_Get(&gGameLog.lines, i);
    u32 len = 0;
    const char* s = a ? Space_Str(a, 1024, &len) : nullptr;
    out.push_back(s ? std::string(s, len) : "<null>");
  }
  return out;
}

}  // namespace

TEST(Log, AddsCopiesOfNonEmptyLines) {
  Log_Start();
  EXPECT_EQ(gGameLog.lines.capacity, 20);
  EXPECT_EQ(gGameLog.lines.growth, 10);
  std::string text = " *** LOG STARTED ***";
  Log_Add(text.c_str());
  text[1] = 'X';  // the log keeps its own copy
  Log_Add("");
  Log_Add(nullptr);
  Log_AddEmpty();  // start-up's empty line
  Log_Add3("Texture ", nullptr, "loaded");
  // Null and empty parts add nothing, and a joined text that ends up empty adds no line.
  Log_Add3("", nullptr, "");
  Log_Add3(nullptr, "Done", nullptr);
  Log_FlushLast();
  EXPECT_EQ(Lines(), (std::vector<std::string>{" *** LOG STARTED ***", "<null>", "Texture loaded", "Done"}));
  Log_Close();
}

TEST(Log, GrowsPastItsFirstBlockAndCloseFreesEverything) {
  u32 before = Space_BlockCount();
  Log_Start();
  // 45 lines exceed the first 20 entries; at 10 more a time, the list must grow three times.
  for (int i = 0; i < 45; i++) Log_Add(("line " + std::to_string(i)).c_str());
  ASSERT_EQ(gGameLog.lines.count, 45);
  EXPECT_EQ(Lines()[44], "line 44");
  Log_Close();
  EXPECT_EQ(gGameLog.enabled, 0u);
  EXPECT_EQ(gGameLog.lines.count, 0);
  EXPECT_EQ(Space_BlockCount(), before);
  Log_Add("after close");  // disabled: dropped
  EXPECT_EQ(gGameLog.lines.count, 0);
  Log_Close();
}
