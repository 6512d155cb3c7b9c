/*
 * Checks how View_SetupFrame turns the cell records and the camera position into a far distance, a
 * list of visible cells and a box around them. The fixture builds both global containers anew for
 * each test. A test appends cells, runs the frame setup, then reads the globals, with Visible
 * translating listed addresses back into cell indices. View_BoxInVisibleCells is probed last
 * because it answers from what that setup left behind.
 */
#include "render/camera.h"
#include "render/view.h"
#include "world/levelmesh.h"

#include <gtest/gtest.h>

namespace {

struct ViewCells : ::testing::Test {
  void SetUp() override {
    View_SetFov(90.0f);
    gCamera = CameraBlock{};
    gCamera.position = {0, 0, 100};
    RecordArray_Init(&gLevelCells, kLevelCellRecord, 10, 40);
    PtrList_Init(&gVisibleCells, 10, 5);
  }
  void TearDown() override {
    RecordArray_Free(&gLevelCells);
    PtrList_Free(&gVisibleCells);
  }
  // Cells are given a face count only: the pass never reads their faces.
  void Add(Box box, i32 faces, f32 far = 2000.0f, u16 link = 0, u16 flags = 0) {
    // The record starts zeroed so that bytes beyond LevelCell, if the record is larger, hold no
    // stack garbage.
    u8 record[kLevelCellRecord] = {};
    *reinterpret_cast<LevelCell*>(record) = LevelCell{box, faces, {}, far, link, flags};
    RecordArray_Append(&gLevelCells, record);
  }
  // Keeps list order. An address that matches no cell is left out, so a wrong entry shows up as a
  // missing index.
  std::vector<i32> Visible() {
    std::vector<i32> out;
    for (i32 i = 0; i < gVisibleCells.count; ++i)
      for (i32 c = 0; c < gLevelCells.count; ++c)
        if (PtrList_Get(&gVisibleCells, i) == Space_AddrOf(LevelCells_At(c))) out.push_back(c);
    return out;
  }
};

const Box kAhead{{100, -50, 0}, {200, 50, 200}};
const Box kBehind{{-300, -50, 0}, {-200, 50, 200}};
const Box kAround{{-50, -50, 0}, {50, 50, 200}};

}  // namespace

TEST_F(ViewCells, CameraCellGivesTheFarDistanceAndStartsTheBox) {
  Add(kAhead, 3);
  // This box contains the camera at (0, 0, 100), so its 900 replaces the 2000 of the other cell,
  // and 900 squared is 810000.
  Add(kAround, 0, 900.0f);
  View_SetupFrame();
  EXPECT_EQ(gFarClip, 900.0f);
  EXPECT_EQ(gFarDistSq, 810000.0f);
  EXPECT_EQ(Visible(), (std::vector<i32>{0})) << "the empty camera cell is skipped";
  EXPECT_EQ(gVisibleCellsBox.min.x, -50.0f);
  EXPECT_EQ(gVisibleCellsBox.max.x, 200.0f);
  ASSERT_NE(gClipFrustum, nullptr);
  EXPECT_EQ(gClipFrustum->planeCount, 5);

  gCamera.position = {5000, 5000, 5000};
  View_SetupFrame();
  EXPECT_EQ(gFarClip, 2000.0f);
  EXPECT_TRUE(Visible().empty());
  EXPECT_EQ(gVisibleCellsBox.max.x, 0.0f);
}

TEST_F(ViewCells, FlagsAndChainsDecideTheList) {
  Add(kBehind, 1, 2000, 0, kCellAlwaysVisible);               // 0: listed, box unchanged
  Add(kAhead, 1, 2000, 0, kCellNeverVisible);                 // 1: never
  Add(kBehind, 1, 2000, 4, kCellAlwaysVisible | kCellChained);  // 2: chains to 4
  Add(kAhead, 1, 2000, 5, kCellChained);                      // 3: visible, chains to 5
  Add(kBehind, 0, 2000, 2, kCellChained);                     // 4: back to 2 (listed: stop)
  Add(Box{{-900, -50, 0}, {-800, 50, 200}}, 0, 2000, 999, kCellChained);  // 5: bad link
  View_SetupFrame();
  std::vector<i32> v = Visible();
  // The order in which chains add cells is not part of the check.
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v, (std::vector<i32>{0, 2, 3, 4, 5}));
  EXPECT_EQ(gVisibleCellsBox.min.x, -900.0f) << "grown through the chains";

  Box probe{{150, 0, 10}, {160, 10, 20}};
  EXPECT_EQ(View_BoxInVisibleCells(probe), 1);
  probe = {{150, 300, 10}, {160, 310, 20}};
  EXPECT_EQ(View_BoxInVisibleCells(probe), 0);
  // The same probe passed above, so only the emptied list can turn the answer to 0.
  gVisibleCells.count = 0;
  EXPECT_EQ(View_BoxInVisibleCells(Box{{150, 0, 10}, {160, 10, 20}}), 0);
}
