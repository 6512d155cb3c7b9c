// The sky box: normalising the sky object and the sky pass of the frame.
#include "render/camera.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"
#include "tests/support/recording_backend.h"
#include "tests/support/test_view.h"
#include "world/nos.h"
#include "world/object.h"
#include "world/sky.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Copies the elements into a new block of the space and returns its address, which the caller
// wraps in an Addr32. Whoever stores the address is responsible for the block.
template <typename T>
u32 SpaceCopy(const std::vector<T>& v) {
  const u32 a = Space_Alloc(u32(v.size() * sizeof(T)));
  Space_Write(a, v.data(), u32(v.size() * sizeof(T)));
  return a;
}

// A sky object whose mesh holds the given vertices as one quad-shaped pair
// of triangles per four vertices; the object owns a copy of the positions.
struct SkyObject {
  // Level objects live in the space, with their blocks owned beside them.
  LevelObject& object = *Space_Ptr<LevelObject>(Space_Alloc(sizeof(LevelObject), kSpaceLevelObject));
  Mesh* mesh = nullptr;

  // Builds a file object in the space, has the mesh made from it, and then gives the level object
  // its own world positions. The vertices are local, and placement is added to the copy only, so
  // the mesh keeps the unplaced ones.
  explicit SkyObject(const std::vector<Vec3>& vertices, const Vec3& placement = {0, 0, 0}) {
    std::vector<NosFace> faces;
    // Vertices left over after the last full group of four make no face. Both triangles share the
    // edge from q + 1 to q + 2 and have the same winding.
    for (u32 q = 0; q + 3 < vertices.size(); q += 4)
      for (const std::array<u32, 3>& tri : {std::array<u32, 3>{q, q + 1, q + 2}, std::array<u32, 3>{q + 2, q + 1, q + 3}}) {
        NosFace f{};
        // One index serves for vertex, texture coordinate and corner, so the three arrays need
        // equal counts.
        for (int k = 0; k < 3; ++k) f.vertex[k] = f.uv[k] = f.corner[k] = tri[k];
        faces.push_back(f);
      }
    NosObject* nos = Space_Ptr<NosObject>(Space_Alloc(sizeof(NosObject)));
    std::strcpy(nos->name, "SkyBox");
    nos->kind = kObjectKindSkyBox;
    nos->vertexCount = nos->uvCount = nos->cornerCount = i32(vertices.size());
    nos->vertices = Addr32<Vec3>(SpaceCopy(vertices));
    nos->faceCount = i32(faces.size());
    nos->faces = Addr32<NosFace>(SpaceCopy(faces));
    nos->uvs = Addr32<f32>(SpaceCopy(std::vector<f32>(vertices.size() * 2, 0.5f)));
    nos->cornerNormals = Addr32<Vec3>(SpaceCopy(std::vector<Vec3>(vertices.size(), {0, 0, 1})));
    nos->cornerColours = Addr32<f32>(SpaceCopy(std::vector<f32>(vertices.size() * 4, 1.0f)));
    mesh = Mesh_BuildFromNosObject(nos);
    object.kind = kObjectKindSkyBox;
    object.instance = mesh->instance;
    std::vector<Vec3> world = vertices;
    for (Vec3& p : world) Vec3_Add(&p, placement);
    object.instance.positions = Addr32<Vec3>(SpaceCopy(world));
    object.instance.faceNormals = Addr32<Vec3>();
    object.instance.position = object.position = placement;
    // The box starts inside out, so the first vertex sets both ends.
    Box box{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    for (const Vec3& p : world) {
      box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
      box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
    }
    std::memcpy(object.instance.box, &box, sizeof box);
    // Comes after the instance is filled in, so that the object owns the blocks it really uses.
    // Object_Free in the destructor then releases them.
    Object_Own(&object);
  }
  ~SkyObject() { Object_Free(&object); }
  Vec3* Positions() { return object.instance.positions.at(0); }
};

class Sky : public ::testing::Test {
 protected:
  void SetUp() override {
    RecBackend_Install();
    ASSERT_TRUE(Materials_Init());
    TestView_Setup640x480();
    gCamera = CameraBlock{};
    // The camera looks along +x: a world point (x, y, z) becomes (-y, -z, x) in view space, with
    // the depth last.
    Mat3_Set(&gViewMatrix.r, 0, -1, 0, 0, 0, -1, 1, 0, 0);
    gViewMatrix.t = {0, 0, 0};
    // -1 is neither on nor off, so the first request for clamping has to reach the backend.
    gTexClampState = -1;
    Sky_Clear();
  }
  void TearDown() override {
    // A test's sky object is gone by now while gSkyModel may still hold its address, so the
    // pointer is dropped here.
    Sky_Clear();
    Materials_Shutdown();
  }
};

// The mesh is 8000 by 4000 wide, so the scale is 2000 / 4000 = 0.5 on all three axes. Heights are
// measured from the object's position and not centred: -100 and 300 become -50 and 150.
TEST_F(Sky, NormalisingMakesTheSmallerHorizontalExtentTwoThousandUnits) {
  SkyObject sky({{-4000, -2000, -100}, {4000, -2000, -100}, {-4000, 2000, 300}, {4000, 2000, 300}},
                {500, 600, 700});
  gSkyModel = &sky.object;
  Sky_NormaliseModel();
  const f32* box = sky.object.instance.box;
  EXPECT_FLOAT_EQ(box[3] - box[0], 4000.0f);
  EXPECT_FLOAT_EQ(box[4] - box[1], 2000.0f);
  EXPECT_FLOAT_EQ(box[0], -2000.0f);
  EXPECT_FLOAT_EQ(box[2], -50.0f);
  const Vec3 p = sky.Positions()[3];
  EXPECT_FLOAT_EQ(p.x, 2000.0f);
  EXPECT_FLOAT_EQ(p.y, 1000.0f);
  EXPECT_FLOAT_EQ(p.z, 150.0f);
  EXPECT_EQ(sky.object.position.x, 0.0f);
  EXPECT_EQ(sky.object.instance.position.z, 0.0f);
}

// The width along y is 0, so no scale can be worked out. The placement of 100 is still taken off:
// x 110 becomes 10, at its old size.
TEST_F(Sky, AFlatSkyBoxIsCentredButNeverDividedByItsZeroWidth) {
  SkyObject sky({{-10, 5, 0}, {10, 5, 0}, {-10, 5, 10}, {10, 5, 10}}, {100, 0, 0});
  gSkyModel = &sky.object;
  Sky_NormaliseModel();
  for (i32 i = 0; i < 4; ++i) {
    const Vec3 p = sky.Positions()[i];
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  }
  EXPECT_FLOAT_EQ(sky.Positions()[1].x, 10.0f);
  for (f32 b : sky.object.instance.box) EXPECT_TRUE(std::isfinite(b));
  Sky_Clear();
  Sky_NormaliseModel();  // no sky object: nothing to do
}

TEST_F(Sky, WithoutASkyBoxTheFrameStartsWithAClear) {
  EXPECT_EQ(Sky_Draw(), 1);
  EXPECT_EQ(RecBackend_Log(), "R_DepthFunc(7)\nR_BeginFrame()\n");
}

TEST_F(Sky, ScriptsSwitchingTheSkyOffGiveAClearInstead) {
  SkyObject sky({{500, -100, -100}, {500, -100, 100}, {500, 100, -100}, {500, 100, 100}});
  gSkyModel = &sky.object;
  gHasSkyBox = 1;
  // Model and sky flag are both present, so only this switch leads to the clear.
  gSkyBoxDraw = -1;
  EXPECT_EQ(Sky_Draw(), 1);
  EXPECT_EQ(RecBackend_Log(), "R_DepthFunc(7)\nR_BeginFrame()\n");
  gSkyBoxDraw = 0;
}

// With an answer of 0 neither the sky nor a clear has started the frame. A drawn sky calls
// R_TexClamp twice, this path once.
TEST_F(Sky, ASkyBoxWithoutAModelAnswersZero) {
  gHasSkyBox = 1;
  EXPECT_EQ(Sky_Draw(), 0);
  EXPECT_EQ(RecBackend_Count("R_BeginFrame"), 0);
  EXPECT_EQ(RecBackend_CallsOf("R_TexClamp").size(), 1u);
}

TEST_F(Sky, TheSkyIsDrawnAroundTheCameraAtTheFarDepthWithClampedTextures) {
  SkyObject sky({{500, -100, -100}, {500, -100, 100}, {500, 100, -100}, {500, 100, 100}});
  gSkyModel = &sky.object;
  gHasSkyBox = 1;
  gCamera.position = {1000, 0, 0};
  // The view offset cancels the camera's position: the sky moves to x 1500, less 1000 gives a
  // depth of 500 again, so it keeps its distance however far the camera goes.
  gViewMatrix.t = {0, 0, -1000};
  // An unusual value shows that the depth of the sky's vertices is taken from here and not from
  // their distance.
  gClearDepth = 3;
  EXPECT_EQ(Sky_Draw(), 1);
  EXPECT_EQ(sky.object.instance.position.x, 1000.0f);
  EXPECT_FLOAT_EQ(sky.Positions()[0].x, 1500.0f);
  EXPECT_EQ(RecBackend_Count("R_BeginFrame"), 0);
  const auto& polys = RecBackend_Get().polys;
  ASSERT_EQ(polys.size(), 2u);
  for (const auto& poly : polys)
    for (const ScreenVertex& v : poly) EXPECT_EQ(v.depth, 3.0f);
  const auto clamp = RecBackend_CallsOf("R_TexClamp");
  ASSERT_EQ(clamp.size(), 2u);
  EXPECT_EQ(clamp[0].args[0], 1);
  EXPECT_EQ(clamp[1].args[0], 0);
  EXPECT_EQ(gTexClampState, 0);
  // Clamping already on: the slot is not called again for it.
  gTexClampState = 1;
  RecBackend_Clear();
  Sky_Draw();
  // The remaining call is the one that switches clamping off after the sky.
  EXPECT_EQ(RecBackend_CallsOf("R_TexClamp").size(), 1u);
}

}  // namespace
