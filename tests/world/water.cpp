// Water surfaces: buffers, the patch field around the camera, detail levels,
// crack-free stitching against coarser neighbours and the layered draw.
#include "core/frametime.h"
#include "core/space.h"
#include "render/camera.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"
#include "tests/support/recording_backend.h"
#include "tests/support/shared_corners.h"
#include "tests/support/test_view.h"
#include "world/object.h"
#include "world/water.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

struct WaterTest : ::testing::Test {
  Frustum everything{};  // no planes: every box is inside
  void SetUp() override {
    RecBackend_Install();
    TestView_Setup640x480();
    gBackfaceCull = 0;
    Water_Init(2300.0f, 3, 400);
    gWater.frustum = &everything;
    gCamera = CameraBlock{};
  }
  void TearDown() override { Water_Free(); }
};

// Looks straight down from `height` over the origin: view x = world x,
// view y = -world y, depth = height - z.
void LookDown(f32 height) {
  gCamera.position = {0.0f, 0.0f, height};
  gViewMatrix.r = Mat3{{1, 0, 0, 0, -1, 0, 0, 0, -1}};
  gViewMatrix.t = {0.0f, 0.0f, height};
}

f32 ScreenArea(const std::vector<ScreenVertex>& p) {
  f32 a = 0.0f;
  for (size_t i = 0; i < p.size(); ++i) {
    const ScreenVertex &u = p[i], &v = p[(i + 1) % p.size()];
    a += u.x * v.y - v.x * u.y;
  }
  return std::fabs(a) * 0.5f;
}

}  // namespace

TEST_F(WaterTest, InitAllocatesTheBuffersOfTheHighestLevel) {
  EXPECT_EQ(Water_VertexBufferBytes(), 81u * 36u);
  EXPECT_EQ(Water_VertexBufferBytes(), 2916u);
  EXPECT_EQ(Water_IndexBufferBytes(), 72u);
  EXPECT_EQ(gWater.capacity, 400);
  Water_Free();
  EXPECT_EQ(gWater.capacity, 0);
  EXPECT_EQ(Water_VertexBufferBytes(), 0u);
  // A size below one unit would divide the field by zero: refused.
  for (f32 size : {0.0f, 0.5f, -10.0f, NAN}) {
    Water_Init(size, 3, 400);
    EXPECT_EQ(Water_VertexBufferBytes(), 0u) << size;
    EXPECT_EQ(gWater.capacity, 0) << size;
  }
}

TEST_F(WaterTest, TheFieldStartsTenPatchesBeforeTheCameraAndHoldsAtMost20x20) {
  const f32 box[6] = {-50000, -50000, 0, 50000, 50000, 0};
  EXPECT_EQ(Water_PlacePatches(&gWater, box), 1);
  ASSERT_EQ(gWater.count, 400);
  EXPECT_EQ(gWater.patches[0].x, -23000.0f);
  EXPECT_EQ(gWater.patches[0].y, -23000.0f);
  EXPECT_EQ(gWater.patches[19].x, -23000.0f + 19 * 2300.0f);
  EXPECT_EQ(gWater.patches[20].y, -23000.0f + 2300.0f);
  const WaterPatch& p = gWater.patches[21];
  EXPECT_EQ(p.left, 20);
  EXPECT_EQ(p.below, 1);
  EXPECT_EQ(p.right, 22);
  EXPECT_EQ(p.above, 41);
  EXPECT_EQ(gWater.patches[0].left, -1);
  EXPECT_EQ(gWater.patches[0].below, -1);
  EXPECT_EQ(gWater.patches[19].right, -1);

  // A small box: the corner steps back below its minimum; the count reaches its maximum.
  const f32 small[6] = {100, -100, 0, 4700, 2200, 0};
  Water_PlacePatches(&gWater, small);
  EXPECT_EQ(gWater.count, 3 * 2);
  EXPECT_EQ(gWater.patches[0].x, 0.0f);
  EXPECT_EQ(gWater.patches[0].y, -2300.0f);

  // A field larger than the array: a bigger array takes its place.
  Water_Init(2300.0f, 3, 4);
  gWater.frustum = &everything;
  Water_PlacePatches(&gWater, small);
  EXPECT_EQ(gWater.count, 6);
  EXPECT_GE(gWater.capacity, 6);
}

TEST_F(WaterTest, CulledPatchesAreForgottenByTheirNeighbours) {
  // One plane keeping x >= 2400 only.
  Frustum half{};
  half.planeCount = 1;
  FrustumPlane& p = half.planes[0];
  p.point = {2400, 0, 0};
  p.normal = {1, 0, 0};
  p.d = -2400.0f;
  Frustum_Prepare(&half);
  gWater.frustum = &half;
  const f32 box[6] = {0, 0, 0, 6900, 2300, 0};
  Water_PlacePatches(&gWater, box);
  ASSERT_EQ(gWater.count, 3);
  EXPECT_EQ(gWater.patches[0].level, -1);
  EXPECT_EQ(gWater.patches[1].level, 0);
  EXPECT_EQ(gWater.patches[1].left, -1);
  EXPECT_EQ(gWater.patches[1].right, 2);
}

TEST_F(WaterTest, DetailFallsOneLevelEachPatchSizeAwayAndUsesTwiceTheCameraHeight) {
  const f32 box[6] = {0, 0, 0, 46000, 2300, 0};
  gWater.camera[0] = gWater.camera[1] = 0.0f;
  gWater.camera[2] = 0.0f;
  Water_PlacePatches(&gWater, box);
  Water_UpdateLod(&gWater);
  // Centres at 1150 + i 2300: trunc(d / 2300) - 1 levels below the highest.
  const i32 want[6] = {3, 3, 2, 1, 0, 0};
  for (i32 i = 0; i < 6; ++i) EXPECT_EQ(gWater.patches[i].level, want[i]) << i;
  // The camera 2000 above: the distance is taken to 4000 above.
  gWater.camera[2] = 2000.0f;
  Water_PlacePatches(&gWater, box);
  Water_UpdateLod(&gWater);
  EXPECT_EQ(gWater.camera[2], 4000.0f);
  EXPECT_EQ(gWater.patches[0].level, 3);
  EXPECT_EQ(gWater.patches[1].level, 2) << "sqrt(3450^2 + 4000^2) = 5282";
}

// Drawn from above with flat water, the triangles of a patch cover its square
// exactly once, whichever neighbours are coarser: no cracks, no overlaps.
TEST_F(WaterTest, StitchedPatchesCoverTheirSquareExactlyOnce) {
  LookDown(20000.0f);
  const f32 s = 2300.0f;
  const f32 want = (s * 320.0f / 20000.0f) * (s * 320.0f / 20000.0f);
  for (i32 level = 0; level <= 3; ++level)
    for (i32 coarse = 0; coarse < 16; ++coarse)
      for (i32 nlevel = 0; nlevel < level; ++nlevel) {
        WaterPatch* p = gWater.patches;
        for (i32 i = 0; i < 5; ++i) p[i] = WaterPatch{-s * 0.5f, -s * 0.5f, 0.0f, i8(level), {}, -1, -1, -1, -1, 3};
        gWater.count = 5;
        p[0].below = coarse & 1 ? 1 : -1;
        p[0].right = coarse & 2 ? 2 : -1;
        p[0].above = coarse & 4 ? 3 : -1;
        p[0].left = coarse & 8 ? 4 : -1;
        for (i32 i = 1; i < 5; ++i) p[i].level = i8(nlevel);
        Water_ComputeHeights(&p[0], s);
        RecBackend_Clear();
        Water_DrawPatch(&p[0]);
        f32 area = 0.0f;
        for (const auto& poly : RecBackend_Get().polys) area += ScreenArea(poly);
        EXPECT_NEAR(area, want, want * 1e-4f) << "level " << level << " sides " << coarse << " of " << nlevel;
      }
}

TEST_F(WaterTest, AFinePatchBesideACoarseOneDrawsFansAlongTheSharedEdge) {
  LookDown(20000.0f);
  WaterPatch* p = gWater.patches;
  p[0] = WaterPatch{0, 0, 0, 3, {}, -1, 1, -1, -1, 3};
  p[1] = WaterPatch{2300, 0, 0, 1, {}, -1, -1, -1, 0, 3};
  gWater.count = 2;
  Water_ComputeHeights(&p[0], 2300.0f);
  RecBackend_Clear();
  Water_DrawPatch(&p[0]);
  // 8 rows of 7 quads as strips, two fans of four fine steps.
  EXPECT_EQ(RecBackend_Get().polys.size(), 8u * 14u + 2u * 5u);
  Water_ComputeHeights(&p[1], 2300.0f);
  RecBackend_Clear();
  Water_DrawPatch(&p[1]);
  EXPECT_EQ(RecBackend_Get().polys.size(), 2u * 4u) << "the coarser one draws plain strips";
}

// From many camera places near and over the waves (triangles across the near
// plane, behind it, off screen, both windings), stitched or not, the patches
// draw as the plain path draws them.
TEST_F(WaterTest, PatchesDrawAsThePlainPathFromManyCameraPlaces) {
  std::mt19937 rng(3);
  auto real = [&](f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); };
  const f32 s = 2300.0f;
  size_t drawn = 0;
  for (i32 place = 0; place < 48; ++place) {
    const Vec3 eye{real(-1500, 1500), real(-1500, 1500), real(-30, 400)};
    const i32 angles[3] = {i32(rng() % 0x10000), i32(rng() % 0x10000), i32(rng() % 0x10000)};
    SharedCorners_PlaceCamera(eye, angles);
    gBackfaceCull = place % 2;
    gWaterClock = f32(place) * 0.37f;
    WaterPatch* p = gWater.patches;
    for (i32 i = 0; i < 5; ++i) p[i] = WaterPatch{-s * 0.5f, -s * 0.5f, 0.0f, 3, {}, -1, -1, -1, -1, 3};
    gWater.count = 5;
    p[0].below = place & 4 ? 1 : -1;
    p[0].left = place & 8 ? 4 : -1;
    for (i32 i = 1; i < 5; ++i) p[i].level = i8(place % 3);
    Water_ComputeHeights(&p[0], s);
    drawn += SharedCorners_ExpectAsPlain(
        [&] {
          for (u8 layer : {3, 5, 7}) {
            p[0].layer = layer;
            Water_DrawPatch(&p[0]);
          }
        },
        "place " + std::to_string(place));
  }
  EXPECT_GT(drawn, 48u * 50u);
}

namespace {

LevelObject* WaterObject() {
  LevelObject* o = Space_Ptr<LevelObject>(Space_Alloc(sizeof(LevelObject), kSpaceLevelObject));
  for (i32 i = 0; i < 3; ++i) o->instance.box[i] = -1000.0f, o->instance.box[i + 3] = 1000.0f;
  Props_WaterParam(o, "", 0);
  return o;
}

WaterParam* ParamOf(LevelObject* o) { return Space_Array<WaterParam>(Object_Blocks(o)->renderRecord, 1); }

std::vector<double> DepthFuncs() {
  std::vector<double> out;
  for (const RecCall& c : RecBackend_CallsOf("R_DepthFunc")) out.push_back(c.args[0]);
  return out;
}

}  // namespace

TEST_F(WaterTest, WaterParamMakesARecordAndTheDrawTakesTwoOrThreeLayers) {
  LevelObject* o = WaterObject();
  ASSERT_EQ(o->renderType, kRenderWater);
  EXPECT_EQ(o->kind, kObjectKindWater);
  WaterParam* w = ParamOf(o);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->word[0], 20.0f);
  EXPECT_EQ(w->word[4], 15000.0f);
  EXPECT_EQ(w->Bits(25), 1u);
  EXPECT_EQ(w->Bits(28), 0x47FFFFFFu);
  EXPECT_EQ(w->word[33], -1000.0f) << "the object's box";
  EXPECT_EQ(w->word[38], 1000.0f);

  // One patch straight below the camera, 1000 above the water.
  for (i32 i = 33; i < 39; ++i) w->word[i] = i < 36 ? 0.0f : 100.0f;
  LookDown(1000.0f);
  gClipFrustum = &everything;
  G_TimePast = 0.5f;
  const f32 before = gWaterClock;
  RecBackend_Clear();
  Water_Render(o);
  EXPECT_EQ(gWaterClock, before + 0.5f);
  EXPECT_EQ(DepthFuncs(), (std::vector<double>{2, 4}));
  EXPECT_EQ(RecBackend_CallsOf("R_ConstantColor").size(), 3u);
  // Layer 3 projected from the camera: q = 5000 / 1000.
  const WaterVertex* v = Water_Vertices();
  ASSERT_NE(v, nullptr);
  const f32 T = gWaterClock;
  const WaterVertex& last = v[80];
  EXPECT_NEAR(last.uv[4], (last.x * 5.0f) * 3e-6f + T * 0.0043f, 1e-6f);
  EXPECT_NEAR(last.uv[5], (last.y * 5.0f) * 3e-6f + T * 0.003f, 1e-6f);

  w->SetBits(25, 0);
  RecBackend_Clear();
  Water_Render(o);
  EXPECT_EQ(DepthFuncs(), (std::vector<double>{2, 4}));
  EXPECT_EQ(RecBackend_CallsOf("R_ConstantColor").size(), 2u) << "two layers";

  // A detail factor of 0 would give infinite distances: the default is used.
  w->word[32] = 0.0f;
  Water_Render(o);
  EXPECT_TRUE(std::isfinite(gWater.k));
  Object_Free(o);
}

TEST_F(WaterTest, AWaterObjectWithoutItsRecordDrawsNothing) {
  LevelObject* o = Space_Ptr<LevelObject>(Space_Alloc(sizeof(LevelObject), kSpaceLevelObject));
  o->renderType = kRenderWater;
  gClipFrustum = &everything;
  RecBackend_Clear();
  Water_Render(o);
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 0);
  Space_Free(Space_AddrOf(o));
}
