// The scripted camera moves through an assembled script on the real table.
#include "actors/camera.h"
#include "render/camera.h"
#include "script/vm_api.h"
#include "tests/support/vm_harness.h"
#include "world/campath.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds the text of one host call. The arguments go to consecutive words from lp+16, so three of
// them land at lp+16, lp+20 and lp+24 and give "enter 32, 6". The block carries its own ret, and
// the test adds a second one to leave the exported function.
std::string Call(const std::string& fn, std::initializer_list<std::string> args) {
  std::string s = " enter 32, " + std::to_string(3 + args.size()) + "\n";
  int i = 0;
  for (const std::string& a : args) s += " mov [lp+" + std::to_string(16 + 4 * i++) + "], " + a + "\n";
  return s + " xcall " + fn + "\n ret\n";
}

TEST(ScriptCamera, MoveAndMoveByKeyStartTimedMoves) {
  RecordArray_Free(&gLevelCameras);
  RecordArray_Init(&gLevelCameras, sizeof(LevelCamera), 4, 4);
  LevelCamera node{};
  node.position = {10, 20, 30};
  // The target's pitch comes from angles[1]. 0x10005 does not fit in 16 bits, so a move that
  // narrowed the angle would give 5 and fail.
  node.angles[0] = 1234;
  node.angles[1] = 0x10005;
  RecordArray_Append(&gLevelCameras, &node);
  gCamera = {};
  // Differs from both targets in each coordinate, so a cut can be told from a glide.
  gCamera.position = {1, 1, 1};
  gCameraMove = {};
  const std::string init =
      "mov [gp+100], 500.0f\n mov [gp+104], 600.0f\n mov [gp+108], 700.0f\n mov [gp+112], 9000\n";
  const std::string extra = ".import Camera_Move\n.import Camera_MoveByKey\n"
                            ".export byKeyOutside 0\n.export byKey 0\n.export move 0\n"
                            "byKeyOutside:\n" + Call("Camera_MoveByKey", {"1", "2.0f", "0"}) + " ret\n" +
                            "byKey:\n" + Call("Camera_MoveByKey", {"0", "2.0f", "1"}) + " ret\n" +
                            "move:\n" + Call("Camera_Move", {"gp+100", "gp+112", "0.5f", "0"}) + " ret\n";
  VmHarness h;
  ASSERT_EQ(h.Start(VmProgram(init, extra), ScriptExternalFunctions(), ScriptExternalVariables()), 0);

  // Index 1 is outside because the list holds a single camera. This runs first, while the move
  // state is still zero.
  VM_CallByName("byKeyOutside", {});
  EXPECT_EQ(gCameraMove.active, 0u) << "an index outside the level cameras changes nothing";
  VM_CallByName("byKey", {});
  EXPECT_EQ(gCameraMove.active, 1u);
  EXPECT_EQ(gCameraMove.secondsLeft, 2.0f);
  EXPECT_EQ(gCameraMove.targetPos.y, 20.0f);
  EXPECT_EQ(gCameraMove.targetAngles.pitch, 0x10005);
  EXPECT_EQ(gCamera.position.x, 1.0f) << "glide: no cut";

  // Only the move is cleared. gCamera keeps (1, 1, 1), which the glide left alone and savedPos
  // must now show.
  gCameraMove = {};
  VM_CallByName("move", {});
  EXPECT_EQ(gCameraMove.active, 1u);
  EXPECT_EQ(gCameraMove.savedPos.x, 1.0f) << "the start is the former placement";
  EXPECT_EQ(gCamera.position.z, 700.0f) << "cut to the target";
  EXPECT_EQ(gCamera.rotation.yaw, 9000);
  EXPECT_EQ(gCamera.orbit.yaw, 9000);
  RecordArray_Free(&gLevelCameras);
}

}  // namespace
