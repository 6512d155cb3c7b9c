// Render settings through an assembled script on the real host table: fog
// colour, clear colour, fog law and switch, far plane and sky box.
#include "render/camera.h"
#include "render/render.h"
#include "script/vm_api.h"
#include "tests/support/recording_backend.h"
#include "tests/support/vm_host_cases.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A call of fn with the argument operands; its result word goes to gp+0x300.
std::string Call(const std::string& fn, const std::vector<std::string>& args) { return VmHostCall(fn, args, 0x300); }

// Settings are globals that outlive a test, so each test begins with all of them at zero and a
// fresh recording back end. The zeros matter to the colour test, where the first colour must
// differ from the stored one to be sent.
struct ScriptRender : ::testing::Test {
  void SetUp() override {
    RecBackend_Install();
    gFogColor = 0, gClearColor = 0, gFogWanted = 0, gFogMode = 0;
    gFogParams[0] = gFogParams[1] = 0.0f;
    gFarClip = 0.0f, gFarClipOn = 0, gSkyBoxDraw = 0;
  }
  // Starts a script exporting one function per entry, each one call.
  void Start(VmHarness& h, const std::vector<std::pair<std::string, std::string>>& functions,
             const std::string& data = {}) {
    // Only these six functions are imported, so a test calling another render function has to
    // extend the list. The caller's data lines follow the imports and come before the exported
    // functions.
    std::string extra = ".import Render_FogColor\n.import Render_ClearColor\n.import Render_FogInit\n"
                        ".import Render_FogMode\n.import Render_SetFarClip\n.import Render_SkyBoxForceDraw\n" + data;
    for (const auto& [name, body] : functions) extra += ".export " + name + " 0\n" + name + ":\n" + body + " ret\n";
    ASSERT_EQ(h.Start(VmProgram("", extra), ScriptExternalFunctions(), ScriptExternalVariables()), 0);
  }
};

TEST_F(ScriptRender, ColoursReachTheBackEndOnlyWhenTheyChange) {
  VmHarness h;
  Start(h, {{"fog", Call("Render_FogColor", {"0x102030"})}, {"clear", Call("Render_ClearColor", {"0xFF405060"})}});
  // The log is emptied after the script has started, so the counts below cover only the calls made
  // from here on.
  RecBackend_Clear();
  VM_CallByName("fog", {});
  // The repeated call carries the same colour, so it must add no second entry to the log.
  VM_CallByName("fog", {});
  EXPECT_EQ(gFogColor, 0x102030u);
  ASSERT_EQ(RecBackend_Count("R_FogColor"), 1) << RecBackend_Log();
  // The recorder keeps arguments as doubles, which hold every 32-bit integer exactly, so comparing
  // with == is sound even for 0xFF405060.
  EXPECT_EQ(RecBackend_CallsOf("R_FogColor")[0].args[0], double(0x102030));
  VM_CallByName("clear", {});
  VM_CallByName("clear", {});
  EXPECT_EQ(gClearColor, 0xFF405060u);
  ASSERT_EQ(RecBackend_Count("R_ClearColorChanged"), 1) << RecBackend_Log();
  EXPECT_EQ(RecBackend_CallsOf("R_ClearColorChanged")[0].args[0], double(0xFF405060u));
}

TEST_F(ScriptRender, FogLawIsSentAndTheSwitchKeepsIt) {
  VmHarness h;
  Start(h,
        {{"linear", Call("Render_FogInit", {"0", "gp+0x200"})},
         {"off", Call("Render_FogMode", {"0"})},
         {"on", Call("Render_FogMode", {"7"})}},
        ".word 0x200 100.0f, 900.0f\n");
  RecBackend_Clear();
  VM_CallByName("linear", {});
  ASSERT_EQ(RecBackend_Count("R_FogInit"), 1) << RecBackend_Log();
  // The script passes a pointer, but the back end receives values: law 0, then the two floats read
  // from gp+0x200, 100 and 900.
  EXPECT_EQ(RecBackend_CallsOf("R_FogInit")[0].args, (std::vector<double>{0.0, 100.0, 900.0}));
  EXPECT_EQ(gFogWanted, 1);
  VM_CallByName("off", {});
  EXPECT_EQ(gFogWanted, 0);
  EXPECT_EQ(RecBackend_Count("R_FogInit"), 1) << "the law is not sent again";
  // Any switch value but zero counts as on and is stored as 1, here from 7.
  VM_CallByName("on", {});
  EXPECT_EQ(gFogWanted, 1);
}

TEST_F(ScriptRender, FarPlaneAndSkyBox) {
  VmHarness h;
  Start(h, {{"far", Call("Render_SetFarClip", {"2500.0f"})}, {"sky", Call("Render_SkyBoxForceDraw", {"-1"})}});
  VM_CallByName("far", {});
  EXPECT_EQ(gFarClipOn, 1);
  EXPECT_EQ(gFarClip, 2500.0f);
  VM_CallByName("sky", {});
  // Unlike the fog switch, this value is stored as given: -1 stays -1 and is not turned into 1.
  EXPECT_EQ(gSkyBoxDraw, -1);
}

// The entry function runs before the back end starts: nothing is sent to
// the empty slots.
TEST_F(ScriptRender, BeforeABackEndStartsOnlyTheSettingsAreKept) {
  // SetUp has already installed the recorder, so its slots are emptied again before the script
  // starts.
  R_ClearSlots();
  VmHarness h;
  // All three calls share one function. Law 1 is given a single float in the data, where the
  // linear law above has two.
  Start(h, {{"all", Call("Render_FogColor", {"0x10"}) + Call("Render_ClearColor", {"0x20"}) +
                        Call("Render_FogInit", {"1", "gp+0x200"})}},
        ".word 0x200 0.5f\n");
  VM_CallByName("all", {});
  EXPECT_EQ(gFogColor, 0x10u);
  EXPECT_EQ(gClearColor, 0x20u);
  EXPECT_EQ(gFogWanted, 1);
  // The slots are global, so the recorder goes back in to keep later code from meeting empty ones.
  RecBackend_Install();
}

TEST_F(ScriptRender, AFogLawOutsideTheSpaceIsTheFault) {
  VmHarness h;
  // The operand is the bare number 0x20 without gp, so it is taken as an address in itself and not
  // as an offset into the script's data. Reading the fog parameters there must raise the fault.
  Start(h, {{"bad", Call("Render_FogInit", {"0", "0x20"})}});
  EXPECT_THROW(VM_CallByName("bad", {}), VmFaultCaught);
}

}  // namespace
