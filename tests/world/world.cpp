// Mesh-level drawing against the recording back end.
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"
#include "tests/support/recording_backend.h"
#include "tests/support/test_view.h"
#include "world/levelmesh.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A small level in front of the camera at the origin (looking down +x): each
// face a triangle of its own at x = 100, listed by the given cells.
struct TestLevel {
  // Every space block the level takes, kept so that the destructor can free them all.
  std::vector<u32> blocks;
  LevelFace* faces = nullptr;
  f32* uvs = nullptr;

  u32 Alloc(u32 size) {
    blocks.push_back(Space_Alloc(size));
    return blocks.back();
  }

  // Face i owns vertices 3i to 3i + 2, and its y runs from -50 + 20i to -40 + 20i, so neighbours
  // stay 10 units apart and never overlap on screen. Each inner list of cells becomes one cell
  // holding those face indices, unchecked, which lets a test pass broken ones.
  TestLevel(i32 faceCount, const std::vector<std::vector<u32>>& cells) {
    const u32 v = Alloc(u32(faceCount) * 3 * sizeof(Vec3));
    const u32 f = Alloc(u32(faceCount) * sizeof(LevelFace));
    const u32 uv = Alloc(u32(faceCount) * 3 * 8);
    Vec3* verts = Space_Ptr<Vec3>(v);
    faces = Space_Ptr<LevelFace>(f);
    uvs = static_cast<f32*>(Space_Span(uv, u32(faceCount) * 24));
    for (i32 i = 0; i < faceCount; ++i) {
      const f32 y = -40.0f + 20.0f * f32(i);
      // Counter-clockwise on screen: front-facing.
      verts[3 * i + 0] = {100, y, -5};
      verts[3 * i + 1] = {100, y - 10, -5};
      verts[3 * i + 2] = {100, y - 5, 5};
      const u16 b = u16(3 * i);
      faces[i] = LevelFace{{b, u16(b + 1), u16(b + 2)}, {b, u16(b + 1), u16(b + 2)}, 0, kNoMaterial,
                           {0xFF102030u, 0xFF102030u, 0xFF102030u}, 0, 0, {}, {}};
      // Even slots are u and odd slots are v, so every corner gets u = 0 and v = 0.25.
      for (int k = 0; k < 6; ++k) uvs[6 * i + k] = 0.25f * f32(k % 2);
    }
    gLevelMesh = LevelMesh{u32(faceCount), u32(faceCount) * 3, u32(faceCount) * 3,
                           Addr32<LevelFace>(f), Addr32<f32>(uv), Addr32<Vec3>(v), {}};
    RecordArray_Init(&gLevelCells, kLevelCellRecord, 4, 4);
    PtrList_Init(&gVisibleCells, 4, 4);
    for (const auto& list : cells) {
      u8 record[kLevelCellRecord] = {};
      LevelCell* cell = reinterpret_cast<LevelCell*>(record);
      cell->faceCount = i32(list.size());
      // An empty list keeps a zero face address and a count of 0.
      if (!list.empty()) {
        cell->faces = Addr32<u32>(Alloc(u32(list.size()) * 4));
        std::memcpy(Space_Span(cell->faces.a, u32(list.size()) * 4), list.data(), list.size() * 4);
      }
      RecordArray_Append(&gLevelCells, record);
    }
    // Every cell goes straight into the visible list, so the draw tests do not depend on
    // View_SetupFrame. The addresses are taken only after the last append, when the array has its
    // final size.
    for (i32 i = 0; i < gLevelCells.count; ++i)
      PtrList_Append(&gVisibleCells, Space_AddrOf(LevelCells_At(i)));
  }
  // The globals refer to these blocks by address, so the mesh is reset before the blocks are
  // freed. A test must let the level go out of scope before it builds another.
  ~TestLevel() {
    PtrList_Free(&gVisibleCells);
    RecordArray_Free(&gLevelCells);
    gLevelMesh = LevelMesh{};
    for (u32 b : blocks) Space_Free(b);
  }
};

// Sets up a recording back end, a 640x480 view and an empty material table. The drawing state
// lives in globals that outlast a test, so SetUp puts back the ones these tests change or depend
// on.
class WorldDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    RecBackend_Install();
    TestView_Setup640x480();
    gCamera = CameraBlock{};
    // View x is minus world y, view y is minus world z and depth is world x. The faces at x = 100
    // therefore all lie at depth 100.
    Mat3_Set(&gViewMatrix.r, 0, -1, 0, 0, 0, -1, 1, 0, 0);
    gViewMatrix.t = {0, 0, 0};
    // No material counts as bound, so the first face with a material has to bind it.
    gBoundMaterial = -1;
    gTexturePhase = 0.0f;
    gDevNoVertexColours = gDevOutlineFaces = 0;
    ASSERT_TRUE(Materials_Init());
  }
  void TearDown() override { Materials_Shutdown(); }

  // Adds a 1x1 material and answers its index.
  i32 AddMaterial(const char* name, u32 flags = 0) {
    Material m{};
    std::strncpy(m.name, name, sizeof m.name);
    // The identity depends on the name's length alone: STONE gives 5 * 7919 = 39595 and MOSS gives
    // 4 * 7919 = 31676. Names of equal length would share one, so give test materials names of
    // different lengths.
    m.identity = u32(std::strlen(name)) * 7919u;
    m.flags = flags;
    m.width = m.height = 1;
    m.format = kFmt565;
    m.frameCount = m.levelCount = 1;
    return Materials_Add(&m);
  }
};

TEST_F(WorldDraw, AFaceListedByThreeCellsIsDrawnOnce) {
  // Five listings of two faces: face 0 appears in all three cells and face 1 in two, yet only two
  // polygons may come out.
  TestLevel level(2, {{0, 1}, {0}, {1, 0}});
  World_DrawCells();
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 2);
  EXPECT_EQ(RecBackend_CallsOf("R_ColorCombine")[0].args[0], kCombineTextureVertex);
  // The per-frame flags are gone after the pass: the next frame draws again.
  EXPECT_EQ(level.faces[0].flags & 0xF, 0);
  RecBackend_Clear();
  World_DrawCells();
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 2);
}

TEST_F(WorldDraw, FaceCarriesViewPositionColourAndTextureCoordinates) {
  TestLevel level(1, {{0}});
  World_DrawCells();
  const auto& poly = RecBackend_LastPoly();
  ASSERT_EQ(poly.size(), 3u);
  for (const ScreenVertex& v : poly) {
    EXPECT_EQ(v.colour, 0xFF102030u);
    EXPECT_NEAR(v.z, 100.0f, 1e-3f);
  }
  // Vertex 0 at (100, 40, -5): 40 left of the centre line, 5 below it.
  EXPECT_NEAR(poly[0].x, 320.0f + 40.0f * 320.0f / 100.0f, 1e-2f);
  EXPECT_NEAR(poly[0].y, 240.0f + 5.0f * 320.0f / 100.0f, 1e-2f);
  // The vertex carries its texture coordinates multiplied by q, so dividing by q gives back the 0
  // and 0.25 stored by TestLevel.
  EXPECT_NEAR(poly[1].u / poly[1].q, 0.0f, 1e-5f);
  EXPECT_NEAR(poly[1].v / poly[1].q, 0.25f, 1e-5f);
}

TEST_F(WorldDraw, HiddenFacesAreNeverDrawnByTheNormalPass) {
  TestLevel level(2, {{0, 1}});
  level.faces[1].flags |= kFaceHidden;
  World_DrawCells();
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 1);
  // Comparing the whole flag word also shows that the pass left no per-frame bit on a face it
  // skipped.
  EXPECT_EQ(level.faces[1].flags, kFaceHidden);
  RecBackend_Clear();
  // The editor pass ignores the hidden flag, so both faces appear.
  World_DrawCellsEditor();
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 2);
}

TEST_F(WorldDraw, MaterialIsBoundOnlyWhenItChanges) {
  const i32 a = AddMaterial("STONE"), b = AddMaterial("MOSS");
  TestLevel level(3, {{0, 1, 2}});
  level.faces[0].material = level.faces[1].material = u16(a);
  level.faces[2].material = u16(b);
  World_DrawCells();
  const auto binds = RecBackend_CallsOf("R_SetMaterial");
  // Faces 0 and 1 share a, so the second needs no bind and the three faces cost two.
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_EQ(binds[0].materialIndex, a);
  EXPECT_EQ(binds[0].args[2], -1);
  EXPECT_EQ(binds[1].materialIndex, b);
  RecBackend_Clear();
  World_DrawCells();  // b is still bound from the last frame
  // The frame starts with face 0, which needs a, so b being bound saves nothing here and both
  // materials are bound again.
  EXPECT_EQ(RecBackend_Count("R_SetMaterial"), 2);
}

TEST_F(WorldDraw, BackFacesAreCulledUnlessTwoSided) {
  TestLevel level(2, {{0, 1}});
  // Exchanging two corners reverses the winding, which turns both faces away from the camera. Only
  // the two-sided flag can then save face 1.
  std::swap(level.faces[0].vertex[1], level.faces[0].vertex[2]);
  std::swap(level.faces[1].vertex[1], level.faces[1].vertex[2]);
  level.faces[1].flags |= kFaceTwoSided;
  World_DrawCells();
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 1);
  // The last face listed is two-sided, so this shows that culling is switched on again after such
  // a face.
  EXPECT_EQ(gBackfaceCull, 1);
}

TEST_F(WorldDraw, ScrollingFacesMoveByTheTexturePhase) {
  TestLevel level(1, {{0}});
  level.faces[0].flags |= kFaceScroll;
  level.faces[0].scrollU = 2;
  level.faces[0].scrollV = -1;
  gTexturePhase = 0.5f;
  World_DrawCells();
  const auto& poly = RecBackend_LastPoly();
  ASSERT_EQ(poly.size(), 3u);
  // The offset is scroll speed times phase: 2 * 0.5 = 1 for u and -1 * 0.5 = -0.5 for v, added to
  // the stored 0 and 0.25.
  EXPECT_NEAR(poly[0].u / poly[0].q, 0.0f + 1.0f, 1e-5f);
  EXPECT_NEAR(poly[0].v / poly[0].q, 0.25f - 0.5f, 1e-5f);
}

TEST_F(WorldDraw, TransparentFacesAreDrawnAfterTheOpaqueOnesBlendedWithoutDepthWrites) {
  TestLevel level(3, {{0, 1, 2}});
  level.faces[0].flags |= kFaceTransparent | kFaceBlend2;
  level.faces[1].flags |= kFaceTransparent;
  World_DrawCells();
  // Each entry is the call's name joined to its first argument, so R_BlendMode3 means mode 3.
  // Colour combine calls are left out because only draws, blending and depth writes matter here.
  std::vector<std::string> order;
  for (const RecCall& c : RecBackend_Get().calls)
    if (c.slot != "R_ColorCombine") order.push_back(c.slot + (c.args.empty() ? "" : std::to_string(i32(c.args[0]))));
  // Face 2 is the only opaque one and comes first although it is listed last. Depth writes stop
  // before the first blended face, and both blend mode 1 and depth writes are restored at the end
  // for whatever draws next.
  EXPECT_EQ(order, (std::vector<std::string>{"R_DrawPoly3", "R_DepthMask0", "R_BlendMode3",
                                             "R_DrawPoly3", "R_BlendMode2", "R_DrawPoly3",
                                             "R_BlendMode1", "R_DepthMask1"}));
}

TEST_F(WorldDraw, EditorMarksTouchedFacesAndOutlinesOnRequest) {
  TestLevel level(2, {{0, 1}});
  level.faces[1].flags |= kFaceTouched;
  gDevOutlineFaces = 1;
  // With vertex colours off the base combine mode is kCombineTexture, where the normal pass uses
  // kCombineTextureVertex.
  gDevNoVertexColours = 1;
  World_DrawCellsEditor();
  const auto colours = RecBackend_CallsOf("R_ConstantColor");
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(u32(colours[0].args[0]), 0xFF000000u);
  EXPECT_EQ(u32(colours[1].args[0]), 0xFF00FF00u);
  // Three edges for each of the two faces.
  EXPECT_EQ(RecBackend_Count("R_DrawLine"), 6);
  const auto combine = RecBackend_CallsOf("R_ColorCombine");
  ASSERT_EQ(combine.size(), 5u);
  EXPECT_EQ(combine[0].args[0], kCombineTexture);
  EXPECT_EQ(combine[1].args[0], kCombineConstant);
  EXPECT_EQ(combine[2].args[0], kCombineTexture);
  // Outlines lie 10 units behind the face they trace.
  EXPECT_NEAR(RecBackend_Get().lines[0].first.z, 110.0f, 1e-3f);
  EXPECT_EQ(level.faces[1].flags & 0xF, 0);
}

TEST_F(WorldDraw, BrokenIndicesInTheLevelDrawNothingForThatFace) {
  // Entries 7 and 0xFFFFFFFF lie past the two faces of the mesh, and face 1 is given a vertex
  // index past its six vertices, so only face 0 can be drawn.
  TestLevel level(2, {{0, 7, 1, 0xFFFFFFFFu}});
  level.faces[1].vertex[2] = 60000;  // beyond the vertex table
  World_DrawCells();
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 1);
  // A cell whose face list lies outside the space is skipped.
  LevelCells_At(0)->faceCount = 1 << 30;
  // That count times four bytes is 2^32, which wraps to 0 in 32 bits, so a bounds check made on a
  // u32 product would let this cell through.
  RecBackend_Clear();
  World_DrawCells();
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 0);
}

}  // namespace
