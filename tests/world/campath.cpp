// Level cameras: the .CMR path file and the links of level-file nodes.
#include "world/campath.h"

#include "core/log.h"
#include "tests/fixtures/chunk_writer.h"
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/world_writer.h"
#include "world/level.h"
#include "world/levelcontent.h"

#include <gtest/gtest.h>

namespace {

struct CamPath : ::testing::Test {
  TempDir dir;
  // Level_FilePath and the fixture path must mean the same level and part, so the names are set
  // for 1 and 1 first; the camera list starts empty for every test.
  void SetUp() override {
    G_LevelNum = G_LevelPartNum = 1;
    Level_SetNames();
    RecordArray_Free(&gLevelCameras);
    RecordArray_Init(&gLevelCameras, sizeof(LevelCamera), 30, 20);
  }
  void TearDown() override { RecordArray_Free(&gLevelCameras); }
  std::string WriteCmr(const std::vector<u8>& bytes) {
    const std::string path = Fixture_LevelFile(dir.Path(), 1, 1, "CMR");
    EXPECT_TRUE(Fixture_WriteFile(path, bytes));
    return Level_FilePath("CMR");
  }
  static const LevelCamera& Node(i32 i) { return *LevelCamera_At(i); }
};

TEST_F(CamPath, AnglesTurnIntoUnits) {
  // A stale index, so that the reset to 0 by loading can be seen.
  gCurLevelCamera = 5;
  CamPath_LoadInto(WriteCmr(Fixture_CmrFile({{{1, 2, 3}, {1.5707964f, 0.0f, -7.0f}}})).c_str());
  ASSERT_EQ(gLevelCameras.count, 1);
  EXPECT_EQ(gCurLevelCamera, 0);
  const LevelCamera& c = Node(0);
  EXPECT_EQ(c.position.z, 3);
  // 65536 units make a turn, so a quarter turn negated and wrapped is about 65536 - 16384 = 49152;
  // the float lies just above pi/2, which leaves the result just under that and cut to 49151.
  EXPECT_EQ(c.angles[0], 49151u) << "a quarter turn, negated and wrapped";
  EXPECT_EQ(c.angles[1], 0u);
  // 7 radians are about 73012.6 units, more than a turn, yet the value is kept without taking a
  // turn off.
  EXPECT_EQ(c.angles[2], 73012u) << "wrapped once only: outside one turn";
  EXPECT_EQ(c.reserved28, 250.0f);
  EXPECT_EQ(c.next, 0) << "a single node links to itself";
  EXPECT_EQ(c.previous2, 0);
}

TEST_F(CamPath, NodesLinkInOrderAfterTheLevelsOwn) {
  for (i32 i = 0; i < 2; ++i) RecordArray_Append(&gLevelCameras, nullptr);
  CamPath_LoadInto(WriteCmr(Fixture_CmrFile({{}, {}, {}})).c_str());
  ASSERT_EQ(gLevelCameras.count, 5);
  // Pairs of next and previous, as indices in the whole list: the path starts at 2 after the two
  // nodes already there, and its ends link to themselves.
  const std::vector<std::array<i32, 2>> links = {{3, 2}, {4, 2}, {4, 3}};
  for (i32 k = 0; k < 3; ++k) {
    EXPECT_EQ(Node(2 + k).next, links[k][0]) << k;
    EXPECT_EQ(Node(2 + k).next2, links[k][0]) << k;
    EXPECT_EQ(Node(2 + k).previous, links[k][1]) << k;
  }
}

TEST_F(CamPath, BrokenFilesGiveNoNodes) {
  std::vector<u8> cut = Fixture_CmrFile({{}, {}});
  cut.resize(cut.size() - 1);
  for (const std::vector<u8>& bytes :
       {cut, Fixture_CmrFile({{}}, 0x7FFFFFFF), Fixture_CmrFile({{}}, 0x80000000), std::vector<u8>(40, 0)}) {
    gLevelCameras.count = 0;
    CamPathFile file;
    // The answer is 1 for a file that was found, even when its contents are rejected; nodeCount
    // tells that. The absent file below answers 0.
    EXPECT_EQ(CamPath_Load(WriteCmr(bytes).c_str(), &file), 1);
    EXPECT_EQ(file.nodeCount, 0);
    CamPath_AddNodes(&file);
    EXPECT_EQ(gLevelCameras.count, 0);
  }
  CamPathFile file;
  EXPECT_EQ(CamPath_Load("DATA\\LEVEL01\\NONE.CMR", &file), 0);
}

TEST_F(CamPath, LevelFileNodesKeepTheirLinksInsideThePath) {
  std::vector<u8> nodes;
  // The order is next, next2, previous, previous2. With three nodes 0 to 2 are valid, so 7, -3 and
  // 99 each become the node's own index.
  for (const auto& links : std::vector<std::array<i32, 4>>{{1, 1, 0, 0}, {1, 7, -3, 0}, {2, 0, 1, 99}}) {
    const std::vector<u8> n = Fixture_CameraNode({0, 0, 0}, links);
    nodes.insert(nodes.end(), n.begin(), n.end());
  }
  ChunkWriter lev;
  lev.AddRecords("LEVEL CAMERA", nodes, 68);
  ASSERT_TRUE(Fixture_WriteFile(Fixture_LevelFile(dir.Path(), 1, 1, "LEV"), lev.out.bytes));
  LevelFile_Read(Level_FilePath("LEV"));
  ASSERT_EQ(gLevelCameras.count, 3);
  EXPECT_EQ(Node(0).previous, 0) << "a node linking to itself stays so";
  EXPECT_EQ(Node(1).next, 1);
  EXPECT_EQ(Node(1).next2, 1) << "out of the path: its own node";
  EXPECT_EQ(Node(1).previous, 1);
  EXPECT_EQ(Node(2).next, 2);
  EXPECT_EQ(Node(2).previous2, 2);
  EXPECT_EQ(Node(2).previous, 1);
}

}  // namespace
