// The demo's own script image (tools/demo/mirn.pasm) on the real host table:
// its start-up calls print their lines on the script console.
#include "script/vm_api.h"
#include "tests/support/vm_harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(DemoScript, PrintsItsStartUpLines) {
  std::ifstream in(std::string(QUORLANE_SOURCE_DIR) + "/tools/demo/mirn.pasm");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  VmHarness h;
  VmCapturedConsole console;
  ASSERT_EQ(h.Start(text.str(), ScriptExternalFunctions(), ScriptExternalVariables()), 0);
  u32 var = 0, data = 0;
  VM_CallInit1(&var, &data);
  VM_CallGetQuestData();
  u32 level[] = {1, 2};
  VM_CallByName("OnLevelLoad", level);
  VM_CallByName("LevelInit", {});
  u32 loaded[] = {0};
  VM_CallByName("OnLevelStart", loaded);
  VM_CallByName("BeginUpdate", {});
  Game_LevelClose();
  std::string out = console.Text();
  // Without a level there are no actors to answer: -1 from each.
  EXPECT_NE(out.find("Mirn demo script: started\nInit1\nLoading level 1, part 2\nLevel initialised\nLevel started\n"
                     "Actors in the level: 0\nCRATE1 answers contact: -1\nHEART1 answers contact: -1\n"
                     "ORACLE answers: -1\nLevel closed\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(h.Word(20), 1u);  // BeginUpdate counted
}

}  // namespace
