// Landscape grids: the grid measured from the mesh, faces sorted into cells,
// the block tree and the batched drawing of the blocks the frustum keeps.
#include "core/log.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/view.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/nos_level.h"
#include "tests/support/recording_backend.h"
#include "tests/support/test_view.h"
#include "tests/support/log_lines.h"
#include "world/landscape.h"
#include "world/object.h"
#include "world/sector.h"
#include "world/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

constexpr std::array<f32, 4> kGreen{0.3f, 0.7f, 0.3f, 1.0f};

struct Landscapes : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    RecBackend_Install();
    ASSERT_TRUE(Materials_Init());
    Sectors_InitContainers();
  }
  void TearDown() override {
    LandscapeBatches_Free();
    Level_FreeObjects();
    Materials_Truncate(gBaseTextureCount);
  }
  // Builds the level of the given ground objects (each "LANDSCAPE") and
  // applies the property words.
  LevelObject* Build(const std::vector<NosFixtureObject>& objects) {
    NosFixture level;
    level.textures = {Fixture_OffTexture("GRASS", 8, 8, 0x40, 0xA0, 0x40),
                      Fixture_OffTexture("ROCK", 8, 8, 0x80, 0x80, 0x80)};
    level.objects = objects;
    EXPECT_TRUE(NosLevel_Build(level, dir / "L.NOS"));
    Objects_ParseProps();
    return Level_Object(0);
  }
  static NosFixtureObject Ground(i32 cx, i32 cy, f32 size, std::vector<u32> textures = {0}) {
    NosFixtureObject o;
    o.name = "Ground";
    o.props = "LANDSCAPE";
    Fixture_NosGround(&o, cx, cy, size, size, 0, textures, kGreen);
    return o;
  }
  static LandscapeBlock* Blocks(const LandscapeGrid* g) {
    return Space_Array<LandscapeBlock>(g->blocks, u64(Landscape_BlockCount(g->cellsX, g->cellsY)));
  }
  static const LandscapeCell& Cell(const LandscapeGrid* g, i32 x, i32 y) {
    return Space_Array<LandscapeCell>(g->cells, u64(g->cellsX) * g->cellsY)[y * g->cellsX + x];
  }
};

TEST_F(Landscapes, AGroundOf100UnitQuadsGivesItsGrid) {
  Log_Start();
  LevelObject* o = Build({Ground(10, 8, 100, {0, 1})});
  const std::vector<std::string> lines = LogTest_Lines();
  Log_Close();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Landscape Calculate ObjectGround"), lines.end());
  ASSERT_NE(o, nullptr);
  const LandscapeGrid* g = Landscape_Grid(o);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(o->renderType, kRenderLandscape);
  EXPECT_EQ(g->cellsX, 10);
  EXPECT_EQ(g->cellsY, 8);
  EXPECT_FLOAT_EQ(g->cellSizeX, 100.0f);
  EXPECT_FLOAT_EQ(g->cellSizeY, 100.0f);
  EXPECT_EQ(g->cellBytes, 16 * 80);
  EXPECT_EQ(o->renderRecordSize, 56u + 16 * 80);
  EXPECT_EQ(gLandscapeBatchCount, 2) << "one batch per mesh part";
  ASSERT_NE(gLandscapeBatches, nullptr);
  EXPECT_EQ(gLandscapeBatches[0].capacity, 1024);
  // Every cell holds the two triangles of its quad, with their ids.
  for (i32 y = 0; y < 8; ++y)
    for (i32 x = 0; x < 10; ++x) {
      const LandscapeCell& c = Cell(g, x, y);
      EXPECT_NE(c.faceA, 0u);
      EXPECT_NE(c.faceB, 0u);
      EXPECT_EQ(c.idA >> 16, (c.idB >> 16)) << "both halves of a quad share a part";
    }
  // The single 64-block spans the grid; its box is the ground's.
  const LandscapeBlock* b = Blocks(g);
  EXPECT_EQ(b[0].width, 10);
  EXPECT_EQ(b[0].height, 8);
  EXPECT_FLOAT_EQ(b[0].box[3], 1000.0f);
  EXPECT_FLOAT_EQ(b[0].box[4], 800.0f);
  EXPECT_EQ(b[0].next, 0u);
}

// A landscape part is met from behind by the traces when it is two-sided,
// as every other two-sided face is.
TEST_F(Landscapes, TracesMeetTwoSidedPartsFromBehind) {
  for (bool twoSided : {false, true}) {
    SCOPED_TRACE(twoSided);
    LandscapeBatches_Free();
    Level_FreeObjects();
    NosFixture level;
    level.textures = {Fixture_OffTexture("GRASS", 8, 8, 0x40, 0xA0, 0x40)};
    if (twoSided) level.textures[0].formatWord = 1u << 25 | 1u << 29;
    level.objects = {Ground(10, 8, 100)};
    ASSERT_TRUE(NosLevel_Build(level, dir / "L.NOS"));
    Objects_ParseProps();
    LevelObject* o = Level_Object(0);
    ASSERT_TRUE(o && Landscape_Grid(o));
    const Vec3 below{450, 350, -100}, up{0, 0, 1}, down{0, 0, -1}, above{450, 350, 100};
    f32 length = 500.0f;
    Vec3 at{};
    EXPECT_EQ(Landscape_Trace(&below, &up, &length, &at, o), twoSided ? 1 : 0) << "from below";
    if (twoSided) {
      EXPECT_FLOAT_EQ(length, 100.0f);
    }
    length = 500.0f;
    EXPECT_EQ(Landscape_Trace(&above, &down, &length, &at, o), 1) << "from above";
    EXPECT_FLOAT_EQ(length, 100.0f);
  }
}

TEST_F(Landscapes, MixedQuadWidthsAverageToTheCell) {
  NosFixtureObject o;
  o.name = "Ground";
  o.props = "LANDSCAPE";
  f32 x = 0;
  for (i32 i = 0; i < 10; ++i) {
    const f32 w = i % 2 ? 101.0f : 99.0f;
    Fixture_NosQuad(&o, {x, 0, 0}, {x + w, 0, 0}, {x + w, 100, 0}, {x, 100, 0}, 0, kGreen);
    x += w;
  }
  const LandscapeGrid* g = Landscape_Grid(Build({o}));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->cellsX, 10);
  EXPECT_EQ(g->cellsY, 1);
}

TEST_F(Landscapes, TheBlockTreeOfA130By70Grid) {
  EXPECT_EQ(Landscape_BlockCount(130, 70), 66);
  const LandscapeGrid* g = Landscape_Grid(Build({Ground(130, 70, 20)}));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->cellsX, 130);
  ASSERT_EQ(g->cellsY, 70);
  LandscapeBlock* b = Blocks(g);
  ASSERT_NE(b, nullptr);
  const u32 base = g->blocks;
  auto index = [&](u32 addr) { return addr ? i32((addr - base) / sizeof(LandscapeBlock)) : -1; };
  // 3 x 2 64-blocks row by row: the last column 2 wide, the last row 6 high.
  EXPECT_EQ(b[2].firstX, 128);
  EXPECT_EQ(b[2].width, 2);
  EXPECT_EQ(b[5].firstY, 64);
  EXPECT_EQ(b[5].height, 6);
  EXPECT_EQ(index(b[5].next), -1) << "the very end";
  // The 32-blocks of the first 64-block follow them; its last child leads to
  // the second 64-block.
  EXPECT_EQ(index(b[0].firstChild), 6);
  EXPECT_EQ(index(b[6 + 3].next), 1);
  EXPECT_EQ(index(b[1].firstChild), 10);
  // 16-blocks start after the 15 32-blocks; the first 32-block's children.
  EXPECT_EQ(index(b[6].firstChild), 21);
  EXPECT_EQ(index(b[21 + 3].next), 7);
  EXPECT_EQ(b[65].firstChild, 0u);
  // The narrow 64-block holds one 32-block of 2 x 32.
  const LandscapeBlock& narrow = b[index(b[2].firstChild)];
  EXPECT_EQ(narrow.width, 2);
  EXPECT_EQ(index(b[index(narrow.next)].next), index(b[2].next)) << "its second child leads on";
}

TEST_F(Landscapes, AThirdTriangleInACellReplacesTheSecond) {
  NosFixtureObject o = Ground(2, 2, 100);
  const u32 v = u32(o.vertices.size());
  for (const NosV3& p : {NosV3{5, 5, 0}, NosV3{95, 5, 0}, NosV3{5, 95, 0}}) {
    o.vertices.push_back(p);
    o.uvs.push_back({0, 0});
    o.normals.push_back({0, 0, 1});
    o.colours.push_back(kGreen);
  }
  NosFixtureFace f;
  f.vertex = f.uv = f.corner = {v, v + 1, v + 2};
  o.faces.push_back(f);
  const LandscapeGrid* g = Landscape_Grid(Build({o}));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(Cell(g, 0, 0).idB & 0xFFFF, 8u) << "face 8, the extra one";
  EXPECT_EQ(Cell(g, 0, 0).idA & 0xFFFF, 0u);
  EXPECT_EQ(g->cellsX, 2) << "its 90-unit edges measure into the estimate";
}

TEST_F(Landscapes, UnmeasurableMeshesStayPlainMeshes) {
  // No axis-aligned corner: nothing measured.
  NosFixtureObject slant;
  slant.name = "Slant";
  slant.props = "LANDSCAPE";
  Fixture_NosQuad(&slant, {0, 0, 0}, {300, 100, 0}, {200, 400, 0}, {-100, 300, 0}, 0, kGreen);
  // A wall standing in the x-z plane: no depth, a count of 0.
  NosFixtureObject wall;
  wall.name = "Wall";
  wall.props = "LANDSCAPE";
  Fixture_NosQuad(&wall, {0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}, 0, kGreen);
  // 11-unit quads over a box 10^7 wide: a grid far too large.
  NosFixtureObject huge;
  huge.name = "Huge";
  huge.props = "LANDSCAPE";
  Fixture_NosQuad(&huge, {0, 0, 0}, {11, 0, 0}, {11, 11, 0}, {0, 11, 0}, 0, kGreen);
  Fixture_NosQuad(&huge, {1e7f, 1e7f, 0}, {1e7f + 11, 1e7f, 0}, {1e7f + 11, 1e7f + 11, 0},
                  {1e7f, 1e7f + 11, 0}, 0, kGreen);
  Build({slant, wall, huge});
  for (i32 i = 0; i < 3; ++i) {
    const LevelObject* o = Level_Object(i);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->renderType, kRenderMesh) << o->name;
    EXPECT_EQ(Landscape_Grid(o), nullptr) << o->name;
  }
  EXPECT_EQ(gLandscapeBatchCount, 0);
  EXPECT_EQ(gLandscapeBatches, nullptr);
}

TEST_F(Landscapes, DrawingOpensCrossingBlocksAndDrawsInsideOnesWhole) {
  LevelObject* o = Build({Ground(130, 70, 10)});
  const LandscapeGrid* g = Landscape_Grid(o);
  ASSERT_NE(g, nullptr);
  TestView_Setup640x480();
  gCamera.position = {-500, 350, 300};
  gCamera.rotation = {0, 0, 0};
  Camera_SetupView();
  RecBackend_Clear();
  // One plane keeping x >= 650: the first 64-column (x 0..640) lies wholly
  // outside, the second crosses it, the third lies wholly inside.
  Frustum f{};
  f.planeCount = 1;
  f.planes[0].point = {650, 0, 0};
  f.planes[0].normal = {1, 0, 0};
  Frustum_Prepare(&f);
  Frustum* saved = gClipFrustum;
  gClipFrustum = &f;
  gLandscapeFacesDrawn = 0;
  Landscape_Render(o);
  gClipFrustum = saved;
  const LandscapeBlock* b = Blocks(g);
  EXPECT_EQ(b[2].planeMask, 0u) << "wholly inside: drawn whole";
  EXPECT_EQ(b[1].planeMask, 1u) << "crossing: opened";
  // Columns 64..129 survive at the 16-block level (the crossing 16-block
  // 64..79 is drawn whole), two faces a cell.
  EXPECT_EQ(gLandscapeFacesDrawn, 66u * 70u * 2u);
  EXPECT_EQ(gLandscapeBatches[0].count, 0) << "emptied after the drawing";
  EXPECT_GT(RecBackend_Count("R_DrawPoly"), 0) << "the faces went to the back end";
}

TEST_F(Landscapes, TheDeveloperSwitchDrawsThePlainMesh) {
  LevelObject* o = Build({Ground(4, 4, 100)});
  ASSERT_NE(Landscape_Grid(o), nullptr);
  Frustum f{};
  Frustum* saved = gClipFrustum;
  gClipFrustum = &f;
  gDevLandscape = 0;
  gLandscapeFacesDrawn = 0;
  Object_Render(o);
  gDevLandscape = 1;
  gClipFrustum = saved;
  EXPECT_EQ(gLandscapeFacesDrawn, 0u);
}

}  // namespace
