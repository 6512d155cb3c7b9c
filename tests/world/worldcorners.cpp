// The level pass with its corners transformed and projected once a pass
// against the plain path (every face corner on its own): the same calls and
// the same polygons, byte for byte, for many faces and many camera places.
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/recording_backend.h"
#include "tests/support/shared_corners.h"
#include "tests/support/test_view.h"
#include "world/level.h"
#include "world/levelmesh.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Answers the number of polygons drawn, which callers add up to prove that the comparison was not
// between empty frames. The text in where names the camera place in a failure message.
size_t ExpectPassesAlike(const std::string& where, bool editor = false) {
  return SharedCorners_ExpectAsPlain(editor ? World_DrawCellsEditor : World_DrawCells, where);
}

// Replaces the visible list with all cells, so faces behind or beside the camera also reach the
// pass instead of being sorted out earlier by cell.
void ShowEveryCell() {
  gVisibleCells.count = 0;
  for (i32 i = 0; i < gLevelCells.count; ++i) PtrList_Append(&gVisibleCells, Space_AddrOf(LevelCells_At(i)));
}

// Random faces over a pool of shared vertices around the origin: in front,
// behind, across the near plane and off screen, with every face flag that
// changes the drawing and some texture indices past the table.
struct RandomLevel {
  // Blocks owned by this level and freed by its destructor.
  std::vector<u32> blocks;

  u32 Alloc(u32 size) {
    blocks.push_back(Space_Alloc(size));
    return blocks.back();
  }

  // The same seed gives the same level, so a failure can be repeated. All values come from one
  // generator in sequence, so an added or removed draw changes everything after it.
  RandomLevel(u32 seed, i32 vertexCount, i32 faceCount) {
    std::mt19937 rng(seed);
    auto real = [&](f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); };
    auto pick = [&](u32 n) { return u32(rng() % n); };
    const i32 uvCount = vertexCount;
    const u32 v = Alloc(u32(vertexCount) * sizeof(Vec3));
    const u32 f = Alloc(u32(faceCount) * sizeof(LevelFace));
    const u32 uv = Alloc(u32(uvCount) * 8);
    Vec3* verts = Space_Ptr<Vec3>(v);
    LevelFace* faces = Space_Ptr<LevelFace>(f);
    f32* uvs = static_cast<f32*>(Space_Span(uv, u32(uvCount) * 8));
    for (i32 i = 0; i < vertexCount; ++i) {
      // Some vertices close to the camera (near-plane crossings), some far.
      const f32 reach = pick(4) == 0 ? 30.0f : 600.0f;
      verts[i] = {real(-reach, reach), real(-reach, reach), real(-reach, reach)};
    }
    // One value in eight is negative zero, which equals zero as a number but differs in its bytes,
    // so the byte comparison notices a path that loses the sign.
    for (i32 i = 0; i < 2 * uvCount; ++i) uvs[i] = pick(8) == 0 ? -0.0f : real(-4.0f, 4.0f);
    // Three of the nine entries are 0, so about a third of the faces are plain. Hidden faces
    // matter in the editor passes, which draw them.
    const u16 flagChoices[] = {0, 0, 0, kFaceTwoSided, kFaceScroll, kFaceScroll | kFaceTwoSided, kFaceTransparent,
                               kFaceTransparent | kFaceBlend2, kFaceHidden};
    for (i32 i = 0; i < faceCount; ++i) {
      LevelFace& face = faces[i];
      face = LevelFace{};
      for (int k = 0; k < 3; ++k) {
        // The corners are picked independently, so faces share vertices heavily and a few use the
        // same vertex twice and have no area.
        face.vertex[k] = u16(pick(u32(vertexCount)));
        // One index in eight lies 0 to 4 places past the end of the table; with 120 entries that
        // is 120 to 124.
        face.uv[k] = u16(pick(8) == 0 ? uvCount + pick(5) : pick(u32(uvCount)));
        face.colour[k] = u32(rng());
      }
      face.flags = flagChoices[pick(std::size(flagChoices))];
      face.material = kNoMaterial;
      face.scrollU = i8(i32(pick(200)) - 100);
      face.scrollV = i8(i32(pick(200)) - 100);
    }
    gLevelMesh = LevelMesh{u32(faceCount), u32(vertexCount), u32(uvCount), Addr32<LevelFace>(f), Addr32<f32>(uv),
                           Addr32<Vec3>(v), {}};
    // Three cells listing overlapping runs of the faces.
    RecordArray_Init(&gLevelCells, kLevelCellRecord, 4, 4);
    PtrList_Init(&gVisibleCells, 4, 4);
    for (i32 c = 0; c < 3; ++c) {
      std::vector<u32> list;
      // With 600 faces the cells list 0 to 299, 150 to 449 and 300 to 599. Every face is listed,
      // and 150 to 449 are listed twice, so the draw-once rule is exercised too.
      for (i32 i = c * faceCount / 4; i < (c + 2) * faceCount / 4 && i < faceCount; ++i) list.push_back(u32(i));
      u8 record[kLevelCellRecord] = {};
      LevelCell* cell = reinterpret_cast<LevelCell*>(record);
      cell->faceCount = i32(list.size());
      cell->faces = Addr32<u32>(Alloc(u32(list.size()) * 4));
      std::memcpy(Space_Span(cell->faces.a, u32(list.size()) * 4), list.data(), list.size() * 4);
      RecordArray_Append(&gLevelCells, record);
    }
    ShowEveryCell();
  }
  // The lists and the mesh globals are cleared before the blocks they refer to are freed, since
  // the next seed builds its level in the same globals.
  ~RandomLevel() {
    PtrList_Free(&gVisibleCells);
    RecordArray_Free(&gLevelCells);
    gLevelMesh = LevelMesh{};
    for (u32 b : blocks) Space_Free(b);
  }
};

class WorldCorners : public ::testing::Test {
 protected:
  void SetUp() override {
    RecBackend_Install();
    TestView_Setup640x480();
    gCamera = CameraBlock{};
    // A phase other than 0 is needed for scrolling faces to differ from still ones.
    gTexturePhase = 0.375f;
  }
};

TEST_F(WorldCorners, RandomFacesFromManyCameraPlacesDrawAsThePlainPath) {
  for (u32 seed : {1u, 2u, 3u}) {
    RandomLevel level(seed, 120, 600);
    // The camera has a generator of its own, so changing how the level is built does not move the
    // camera places.
    std::mt19937 rng(seed * 77);
    size_t drawn = 0;
    for (int place = 0; place < 40; ++place) {
      // Whole coordinates from -100 to 99, inside the cloud of vertices, so that faces surround
      // the eye and many cross the near plane.
      const Vec3 eye{f32(i32(rng() % 200) - 100), f32(i32(rng() % 200) - 100), f32(i32(rng() % 200) - 100)};
      const i32 angles[3] = {i32(rng() % 0x10000), i32(rng() % 0x10000), i32(rng() % 0x10000)};
      SharedCorners_PlaceCamera(eye, angles);
      const std::string where = "seed " + std::to_string(seed) + " place " + std::to_string(place);
      // Places 4, 9, 14 and so on up to 39 use the editor pass, eight of the forty.
      drawn += ExpectPassesAlike(where, place % 5 == 4);
    }
    // Enough faces reach the screen for the comparison to mean something.
    EXPECT_GT(drawn, 40u * 30u) << "seed " << seed;
  }
}

TEST_F(WorldCorners, EveryFaceOfTheDemoLevelFromManyCameraPlacesDrawsAsThePlainPath) {
  TempDir dir;
  ASSERT_TRUE(Fixture_WriteDemoLevel(dir.Path(), 1, 1));
  G_LevelNum = G_LevelPartNum = 1;
  // The level numbers and both requests have to be set before Level_Advance, which acts on them
  // and loads the files just written.
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  ASSERT_EQ(gLevelLoaded, 1);
  ASSERT_EQ(gSectorLevel, 0);
  // Loading does not settle which cells are visible for these cameras, so the list is filled by
  // hand once and stays the same for all 200 places.
  ShowEveryCell();
  Box bounds;
  // Eyes are drawn from the box around all vertices, which keeps them in or near the level's
  // geometry.
  Geom_BoundsOfPoints(&bounds, LevelMesh_Vertices(), i32(gLevelMesh.vertexCount));
  std::mt19937 rng(5);
  auto within = [&](f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); };
  size_t drawn = 0;
  for (int place = 0; place < 200; ++place) {
    const Vec3 eye{within(bounds.min.x, bounds.max.x), within(bounds.min.y, bounds.max.y),
                   within(bounds.min.z, bounds.max.z)};
    const i32 angles[3] = {i32(rng() % 0x10000), i32(rng() % 0x10000), i32(rng() % 0x10000)};
    SharedCorners_PlaceCamera(eye, angles);
    // The phase climbs from 0 to 24.875 in steps of an eighth, which floats hold exactly, so
    // scrolling is compared at many offsets.
    gTexturePhase = f32(place) * 0.125f;
    drawn += ExpectPassesAlike("place " + std::to_string(place));
  }
  // At least five polygons a place on average; a single place may well see none.
  EXPECT_GT(drawn, 200u * 5u) << gLevelMesh.faceCount << " faces";
  Level_Unload();
}

}  // namespace
