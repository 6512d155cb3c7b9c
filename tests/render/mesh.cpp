/*
 * Exercises building meshes from level-object and skinned-model records, pairing triangles into
 * quads, cloning, and the various ways of drawing a part. NosBuilder collects vertices and faces,
 * Commit copies them into the space as a record, and the build call turns that into a Mesh whose
 * embedded instance is handed to the draw functions. Drawing also depends on globals for the
 * camera, frustum, culling, fog and texture phase, which the fixture sets before each test. What
 * was drawn is read back from the recording back end.
 */
#include "actors/skx.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"
#include "tests/support/recording_backend.h"
#include "tests/support/shared_corners.h"
#include "tests/support/test_view.h"
#include "world/nos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Copies the elements byte for byte into a new block, so T must be a plain data type. An empty
// vector allocates nothing and gives address 0.
template <typename T>
u32 SpaceCopy(const std::vector<T>& v) {
  if (v.empty()) return 0;
  const u32 a = Space_Alloc(u32(v.size() * sizeof(T)));
  Space_Write(a, v.data(), u32(v.size() * sizeof(T)));
  return a;
}

// A level-object record in the space, built face by face.
struct NosBuilder {
  std::vector<Vec3> vertices;
  std::vector<f32> uvs;
  std::vector<Vec3> normals;
  std::vector<f32> colours;  // r, g, b, a
  std::vector<NosFace> faces;
  u32 kind = 0;

  // Appends one entry to each parallel array: a position, two uv floats, a normal and four colour
  // floats. One index therefore serves all of them, and the red of vertex n sits at colours[4 *
  // n]. The index is narrowed to 16 bits, so a builder can address at most 65536 vertices.
  u16 Vertex(Vec3 p, f32 u = 0.0f, f32 v = 0.0f) {
    vertices.push_back(p);
    uvs.push_back(u);
    uvs.push_back(v);
    normals.push_back({0, 0, 1});
    colours.insert(colours.end(), {1.0f, 1.0f, 1.0f, 1.0f});
    return u16(vertices.size() - 1);
  }
  // A face whose uv and corner indices equal its vertex indices.
  void Face(u16 a, u16 b, u16 c, u32 material) {
    NosFace f{};
    const u16 idx[3] = {a, b, c};
    // The three index sets start out equal, but a test may change one afterwards, as the pairing
    // test does with faces[1].uv[0].
    for (i32 k = 0; k < 3; ++k) f.vertex[k] = f.uv[k] = f.corner[k] = idx[k];
    f.texture = u32(material);
    faces.push_back(f);
  }
  NosObject* Commit() {
    NosObject* o = Space_Ptr<NosObject>(Space_Alloc(sizeof(NosObject)));
    std::strcpy(o->name, "Thing");
    o->kind = kind;
    o->box[3] = o->box[4] = o->box[5] = 1.0f;
    // The vertex, uv and corner counts are all the vertex count, because Vertex() appends one
    // entry of each.
    o->vertexCount = i32(vertices.size());
    o->vertices = Addr32<Vec3>(SpaceCopy(vertices));
    o->faceCount = i32(faces.size());
    o->faces = Addr32<NosFace>(SpaceCopy(faces));
    o->uvCount = i32(vertices.size());
    o->uvs = Addr32<f32>(SpaceCopy(uvs));
    o->cornerCount = i32(vertices.size());
    o->cornerNormals = Addr32<Vec3>(SpaceCopy(normals));
    o->cornerColours = Addr32<f32>(SpaceCopy(colours));
    return o;
  }
};

class MeshTest : public ::testing::Test {
 protected:
  Frustum frustum{};

  void SetUp() override {
    // The back end must be in place before the materials are shut down, since deleting a material
    // goes through a slot.
    RecBackend_Install();
    Materials_Shutdown();
    ASSERT_TRUE(Materials_Init());
    ASSERT_TRUE(Mesh_InitDeferred());
    TestView_Setup640x480();
    // View space is world space: the camera at the origin looks along +z.
    gCamera = CameraBlock{};
    Mat3_Set(&gViewMatrix.r, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    gViewMatrix.t = {0, 0, 0};
    // A single plane at depth 8 facing +z: whatever has z below 8 is outside. There are no side
    // planes, so trimming at the screen edges is left to the screen bounds.
    frustum.planeCount = 1;
    frustum.planes[0].point = {0, 0, 8};
    frustum.planes[0].normal = {0, 0, 1};
    Frustum_Prepare(&frustum);
    gClipFrustum = &frustum;
    gBackfaceCull = 1;
    // No material counts as bound, whatever the previous test left here.
    gBoundMaterial = -1;
    gFogOn = 0;
    gTexturePhase = 0.0f;
  }
  void TearDown() override {
    Mesh_FreeDeferred();
    Materials_Shutdown();
  }

  // Adds a material straight to the table, without pixels. The identity is built from the name's
  // length and the flags, so "add" gives 0xA0000300 with its flags or'ed in. Names of equal length
  // with equal flags, such as blendA and blendB, share an identity and differ by name only.
  static i32 AddMaterial(const char* name, u32 flags) {
    Material m{};
    std::strncpy(m.name, name, sizeof m.name);
    m.flags = flags;
    m.identity = 0xA0000000u | u32(std::strlen(name)) << 8 | flags;
    m.width = m.height = 8;
    return Materials_Add(&m);
  }

  // A triangle facing the camera at depth z (clockwise on screen).
  static void FacingTriangle(NosBuilder& b, f32 z, u32 material) {
    // The vertices are appended as a, c, d but the face names them a, d, c. Drawn corner 1 is
    // therefore vertex 2, and drawn corner 2 is vertex 1.
    const u16 a = b.Vertex({-1, -1, z}), c = b.Vertex({1, -1, z}), d = b.Vertex({0, 1, z});
    b.Face(a, d, c, material);
  }

  // Binds, draws, depth writes and fog switches, in order.
  static std::vector<std::string> Trace() {
    // Calls to different slots become strings in one list, so their relative order can be
    // compared; slots not named here are left out.
    std::vector<std::string> out;
    for (const RecCall& c : RecBackend_Get().calls) {
      if (c.slot == "R_SetMaterial") out.push_back("bind " + std::to_string(c.materialIndex));
      if (c.slot == "R_DrawPoly") out.push_back("draw");
      if (c.slot == "R_DepthMask") out.push_back("depth " + std::to_string(i32(c.args[0])));
      if (c.slot == "R_FogEnable") out.push_back("fog " + std::to_string(i32(c.args[0])));
    }
    return out;
  }

  static std::vector<i32> BoundMaterials() {
    std::vector<i32> out;
    for (const RecCall& c : RecBackend_CallsOf("R_SetMaterial")) out.push_back(c.materialIndex);
    return out;
  }
};

}  // namespace

TEST_F(MeshTest, DrawOrderOpaqueThenFrontGroupThenEndGroupWithoutDepthAndFog) {
  const i32 opaque = AddMaterial("opaque", 0);
  const i32 blendA = AddMaterial("blendA", kMatBlended);
  const i32 additive = AddMaterial("add", kMatBlended | kMatAdditive);
  const i32 blendB = AddMaterial("blendB", kMatBlended);
  const i32 cutOut = AddMaterial("cutout", kMatBlended | kMatCutOut);
  NosBuilder b;
  // One triangle per material gives five parts, all at the same depth, so the order of drawing can
  // only come from the material flags and the order of queuing.
  for (i32 m : {additive, blendA, opaque, blendB, cutOut}) FacingTriangle(b, 20.0f, u32(m));
  Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->partCount, 5);
  gFogOn = 1;

  Mesh_DrawInstance(&mesh->instance);
  // The cut-out part is drawn at once along with the opaque one although its material is also
  // blended; only the other three are deferred.
  EXPECT_EQ(BoundMaterials(), (std::vector<i32>{opaque, cutOut}));
  EXPECT_EQ(gDeferredParts.count, 3);
  // The front group counts the alpha-blended parts, here blendA and blendB; the additive part is
  // the one outside it.
  EXPECT_EQ(gDeferredFrontCount, 2);
  // Empties the log so that the trace below holds the calls of the flush alone.
  RecBackend_Clear();

  Mesh_FlushDeferred();
  // The two alpha-blended parts come first, in the order they were queued,
  // though the additive part was queued before them.
  EXPECT_EQ(BoundMaterials(), (std::vector<i32>{blendA, blendB, additive}));
  // Depth writes go off, then fog, before the additive part.
  EXPECT_EQ(Trace(), (std::vector<std::string>{
                         "bind " + std::to_string(blendA), "draw", "bind " + std::to_string(blendB),
                         "draw", "depth 0", "fog 0", "bind " + std::to_string(additive), "draw",
                         "depth 1"}));
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 3);
  // The flush turns depth writes back on but leaves fog off: the trace ends in "depth 1" with no
  // "fog 1". Code that wants fog after a flush has to switch it on again.
  EXPECT_EQ(gFogOn, 0);
  EXPECT_EQ(gDeferredParts.count, 0);
  EXPECT_EQ(gDeferredFrontCount, 0);
  Mesh_Free(mesh);
}

TEST_F(MeshTest, PartFlagsComeFromTheMaterial) {
  // Additive takes the place of the blended flag on the part, whereas cut-out is added to it. Code
  // that looks for transparent parts must therefore test both kPartBlended and kPartAdditive.
  const struct {
    u32 material, part;
  } cases[] = {
      {0, 0},
      {kMatBlended, kPartBlended},
      {kMatBlended | kMatAdditive, kPartAdditive},
      {kMatBlended | kMatCutOut, kPartBlended | kPartCutOut},
      {kMatTwoSided, kPartTwoSided},
  };
  NosBuilder b;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const i32 m = AddMaterial(("m" + std::to_string(i)).c_str(), cases[i].material);
    FacingTriangle(b, 20.0f, u32(m));
  }
  Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
  ASSERT_NE(mesh, nullptr);
  // Parts come in the order in which their materials first appear among the faces, so case i is
  // part i.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(mesh->parts.at(u32(i))->flags, cases[i].part) << i;
  Mesh_Free(mesh);
}

TEST_F(MeshTest, BackFacesAreSkippedUnlessThePartIsTwoSided) {
  const i32 oneSided = AddMaterial("one", 0);
  const i32 twoSided = AddMaterial("two", kMatTwoSided);
  for (i32 material : {oneSided, twoSided}) {
    NosBuilder b;
    FacingTriangle(b, 20.0f, u32(material));
    const u16 a = b.Vertex({-1, -1, 30}), c = b.Vertex({1, -1, 30}), d = b.Vertex({0, 1, 30});
    b.Face(a, c, d, u32(material));  // wound the other way: faces away
    Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
    ASSERT_NE(mesh, nullptr);
    RecBackend_Clear();
    for (bool withColours : {true, false}) {
      // Stored face normals (with colours) and edge normals (without) agree.
      MeshInstance inst = mesh->instance;
      if (!withColours) inst.cornerColours = Addr32<u32>();
      MeshInstance* spaceInst = Space_Ptr<MeshInstance>(Space_Alloc(sizeof inst));
      *spaceInst = inst;
      RecBackend_Clear();
      Mesh_DrawPart(spaceInst);
      // The part holds one triangle facing the camera and one facing away: culling leaves one, and
      // a two-sided part draws both.
      EXPECT_EQ(RecBackend_Count("R_DrawPoly"), material == twoSided ? 2 : 1);
      Space_Free(Space_AddrOf(spaceInst));
    }
    Mesh_Free(mesh);
  }
}

TEST_F(MeshTest, FrontFaceIsProjectedAndClippedAgainstTheFrustum) {
  NosBuilder b;
  const u16 a = b.Vertex({-1, -1, 16}, 0, 0), c = b.Vertex({1, -1, 16}, 1, 0),
            d = b.Vertex({0, 1, 16}, 0, 1);
  // The material added here gets index 0 in the fresh table, which is the index the second face
  // names, so both faces lie in one part.
  b.Face(a, d, c, u32(AddMaterial("m", 0)));
  const u16 e = b.Vertex({-1, -1, 4}), f = b.Vertex({1, -1, 4}), g = b.Vertex({0, 1, 4});
  b.Face(e, g, f, 0);  // in front of the near plane: nothing remains
  Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
  ASSERT_NE(mesh, nullptr);
  Mesh_DrawInstance(&mesh->instance);
  // Only the face at z = 16 arrives; the one at z = 4 is dropped whole, not drawn as an empty
  // polygon.
  ASSERT_EQ(RecBackend_Get().polys.size(), 1u);
  const auto& poly = RecBackend_LastPoly();
  ASSERT_EQ(poly.size(), 3u);
  EXPECT_FLOAT_EQ(poly[0].x, 320.0f - 20.0f);  // focal 320 at z 16: a unit is 20 pixels
  EXPECT_FLOAT_EQ(poly[0].y, 240.0f - 20.0f);
  EXPECT_FLOAT_EQ(poly[0].q, 1.0f / 16.0f);
  // The face runs a, d, c, so poly[1] is d, the vertex whose v is 1.
  EXPECT_FLOAT_EQ(poly[1].v, 1.0f / 16.0f);  // v times q
  // Depth is 8 x 65536 / z: 65536 on the near plane, 32768 here at z = 16, and smaller farther
  // away.
  EXPECT_FLOAT_EQ(poly[0].depth, 8.0f * 65536.0f / 16.0f);
  Mesh_Free(mesh);
}

TEST_F(MeshTest, ScrollingPartOffsetsTextureCoordinatesByThePhase) {
  const i32 m = AddMaterial("water", 0);
  NosBuilder b;
  const u16 a = b.Vertex({-1, -1, 16}, 0.25f, 0.5f), c = b.Vertex({1, -1, 16}),
            d = b.Vertex({0, 1, 16});
  b.Face(a, d, c, u32(m));
  Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
  ASSERT_NE(mesh, nullptr);
  MeshPart* part = mesh->parts.get();
  // The material has no flags, so the built part does not scroll until the flag and the speeds are
  // set by hand.
  part->flags |= kPartScroll;
  part->scrollU = 64;
  part->scrollV = -128;
  gTexturePhase = 2.0f;
  Mesh_DrawInstance(&mesh->instance);
  const auto& poly = RecBackend_LastPoly();
  ASSERT_EQ(poly.size(), 3u);
  // Speeds count in 1/256 of a texture per unit of phase: u moves by 64 x 2 / 256 = 0.5 to 0.75,
  // and v by -128 x 2 / 256 = -1 to -0.5. The negative result is not wrapped into 0..1. The offset
  // is added before the multiplication by q = 1/16.
  EXPECT_FLOAT_EQ(poly[0].u, (0.25f + 64 * 2.0f / 256.0f) / 16.0f);
  EXPECT_FLOAT_EQ(poly[0].v, (0.5f - 128 * 2.0f / 256.0f) / 16.0f);
  Mesh_Free(mesh);
}

TEST_F(MeshTest, VertexLitPartTakesColoursByCornerThroughTheClipper) {
  NosBuilder b;
  FacingTriangle(b, 20.0f, u32(AddMaterial("skin", 0)));
  b.colours[4] = 0.0f;  // vertex 1's red
  Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
  ASSERT_NE(mesh, nullptr);
  gClipFrustum = nullptr;  // the clipper needs no frustum
  Mesh_DrawPartVertexLit(&mesh->instance);
  ASSERT_EQ(RecBackend_Get().polys.size(), 1u);
  const auto& poly = RecBackend_LastPoly();
  // The colour word holds alpha, red, green and blue from the top byte down, so a red of 0 with
  // the rest at full gives 0xFF00FFFF.
  EXPECT_EQ(poly[2].colour, 0xFF00FFFFu);  // the face runs a, d, c: c is vertex 1
  EXPECT_EQ(poly[0].colour, 0xFFFFFFFFu);
  Mesh_Free(mesh);
}

TEST_F(MeshTest, FrustumClipDrawSetsTheClampOnlyOnAChange) {
  const i32 clamped = AddMaterial("clamp", kMatClamp);
  NosBuilder b;
  FacingTriangle(b, 20.0f, u32(clamped));
  Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
  ASSERT_NE(mesh, nullptr);
  // -1 equals neither clamp state, so the first draw has to call R_TexClamp; the second finds the
  // state already at 1 and skips the call.
  gTexClampState = -1;
  Mesh_DrawPartFrustumClip(&mesh->instance);
  Mesh_DrawPartFrustumClip(&mesh->instance);
  EXPECT_EQ(RecBackend_Count("R_TexClamp"), 1);
  EXPECT_EQ(gTexClampState, 1);
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 2);
  Mesh_Free(mesh);
}

TEST_F(MeshTest, SkyFacesTakeTheGivenDepth) {
  NosBuilder b;
  FacingTriangle(b, 20.0f, u32(AddMaterial("sky", 0)));
  Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
  ASSERT_NE(mesh, nullptr);
  Mesh_DrawSky(&mesh->instance, 1.5f);
  ASSERT_EQ(RecBackend_Get().polys.size(), 1u);
  // Projection alone would give 8 x 65536 / 20 = 26214.4 at this distance; the depth passed in
  // replaces it on each vertex.
  for (const ScreenVertex& v : RecBackend_LastPoly()) EXPECT_EQ(v.depth, 1.5f);
  Mesh_Free(mesh);
}

TEST_F(MeshTest, GhostDrawsAdditivelyWithAReflectionMapAndPutsTheCoordinatesBack) {
  NosBuilder b;
  FacingTriangle(b, 20.0f, u32(AddMaterial("skin", 0)));
  Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
  ASSERT_NE(mesh, nullptr);
  Mat3_Set(&gCamera.matrix, 0, 0, 0, 0, 0, 0, 1, 0, 0);  // view direction d = (0, 0, 1)
  // The pass draws with coordinates of its own in place of the instance's. The address and the
  // block count are noted so that the checks below catch an instance left pointing at them, or a
  // temporary block not released.
  const u32 ownUvs = mesh->instance.uvs.a;
  const u32 blocks = Space_BlockCount();
  Mesh_DrawGhost(&mesh->instance);
  EXPECT_EQ(mesh->instance.uvs.a, ownUvs);
  EXPECT_EQ(Space_BlockCount(), blocks);
  EXPECT_EQ(RecBackend_CallsOf("R_BlendMode").at(0).args.at(0), kBlendAdditive);
  // find() returns npos, the largest value, when the text is missing, so this also fails if depth
  // writes were never turned off.
  EXPECT_EQ(RecBackend_Log().find("R_DepthMask(0)") < RecBackend_Log().find("R_DrawPoly"), true);
  // Normal (0, 0, 1) reflects d into itself: u = 0.5, v = 1 (times q).
  const auto& poly = RecBackend_LastPoly();
  ASSERT_EQ(poly.size(), 3u);
  EXPECT_FLOAT_EQ(poly[0].u, 0.5f / 20.0f);
  EXPECT_FLOAT_EQ(poly[0].v, 1.0f / 20.0f);
  Mesh_Free(mesh);
}

TEST_F(MeshTest, PartsDrawAsThePlainPathFromManyCameraPlaces) {
  // Faces over a pool of shared vertices: in front, behind, across the near
  // plane and off screen, with corner colours and texture coordinates.
  std::mt19937 rng(11);
  // The generator has a fixed seed and is shared by the draws below, so adding or reordering a
  // draw changes the geometry and cameras that follow it.
  auto real = [&](f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); };
  NosBuilder b;
  for (i32 i = 0; i < 90; ++i) {
    // One vertex in four lies within 12 units of the origin on each axis, which puts some faces
    // close to the cameras and across the near plane; the rest spread out to 200.
    const f32 reach = i % 4 == 0 ? 12.0f : 200.0f;
    b.Vertex({real(-reach, reach), real(-reach, reach), real(-reach, reach)}, real(-3, 3), real(-3, 3));
    // Overwrites the white that Vertex() stored with a random colour for the four components.
    for (i32 k = 0; k < 4; ++k) b.colours[size_t(4 * i + k)] = real(0, 1);
  }
  const u32 material = u32(AddMaterial("skin", 0));
  // The indices are drawn independently, so a face may name the same vertex twice and have no
  // area.
  for (i32 i = 0; i < 400; ++i) b.Face(u16(rng() % 90), u16(rng() % 90), u16(rng() % 90), material);
  Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
  ASSERT_NE(mesh, nullptr);
  MeshPart* part = mesh->instance.part.get();
  ASSERT_NE(part, nullptr);
  MeshTri* tris = Space_Array<MeshTri>(part->triangles.a, u64(part->triangleCount));
  ASSERT_NE(tris, nullptr);
  // A few faces name a corner past the colour table: the vertex-lit pass
  // refuses them whole.
  for (i32 i = 0; i < part->triangleCount; i += 37) tris[i].corner[1] = u16(mesh->cornerCount + 2);
  // Without a frustum the comparison rests on the near plane and the screen bounds alone.
  gClipFrustum = nullptr;
  size_t drawn = 0;
  for (i32 place = 0; place < 40; ++place) {
    const Vec3 eye{real(-60, 60), real(-60, 60), real(-60, 60)};
    const i32 angles[3] = {i32(rng() % 0x10000), i32(rng() % 0x10000), i32(rng() % 0x10000)};
    SharedCorners_PlaceCamera(eye, angles);
    // Alternates between culled and two-sided from place to place by changing the built part, so
    // both cases are compared on the same geometry.
    if (place % 2) part->flags |= kPartTwoSided;
    else part->flags &= ~u32(kPartTwoSided);
    // The callback issues the draws to be compared. Three kinds of drawing run over the same part:
    // lit by corner, raw, and sky with its fixed depth.
    drawn += SharedCorners_ExpectAsPlain(
        [&] {
          Mesh_DrawPartVertexLit(&mesh->instance);
          Mesh_DrawPartRaw(&mesh->instance);
          Mesh_DrawSky(&mesh->instance, 1.5f);
        },
        "place " + std::to_string(place));
  }
  // An average of more than 40 per camera place is required, so the comparison cannot pass by
  // drawing next to nothing.
  EXPECT_GT(drawn, 40u * 40u);
  Mesh_Free(mesh);
}

TEST_F(MeshTest, BuildFromNosObjectKeepsNormalsColoursAndCorners) {
  NosBuilder b;
  const u16 p0 = b.Vertex({0, 0, 0}), p1 = b.Vertex({1, 0, 0}), p2 = b.Vertex({1, 1, 0}),
            p3 = b.Vertex({0, 1, 0}), p4 = b.Vertex({0, 0, 5});
  b.colours[0] = 2.0f;   // red above 1 counts as 1
  b.colours[1] = 0.5f;   // green
  b.colours[3] = 0.25f;  // alpha
  // No materials were added in this test; the parts keep the texture numbers 0 and 1 even though
  // the table has no such entries.
  b.Face(p0, p1, p2, 0);
  b.Face(p0, p2, p3, 1);  // same plane: the normal is stored once
  b.Face(p0, p1, p4, 0);
  b.Face(p0, p1, 40, 0);  // vertex out of range: dropped
  Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
  ASSERT_NE(mesh, nullptr);
  EXPECT_STREQ(mesh->name, "Thing");
  // The first two faces lie in the plane z = 0 and share a normal; the face p0, p1, p4 lies in y =
  // 0 and brings the second. The face naming vertex 40 adds none.
  EXPECT_EQ(mesh->faceNormalCount, 2);
  const Vec3 n0 = *mesh->faceNormals.at(0);
  EXPECT_NEAR(n0.z, 1.0f, 1e-3f);
  EXPECT_EQ(mesh->partCount, 2);
  // Faces 0 and 2 have texture 0. The dropped face had it too, which would have made three.
  EXPECT_EQ(mesh->parts.at(0)->triangleCount, 2);
  EXPECT_EQ(mesh->parts.at(1)->material, 1);
  // Components are scaled by 255 and truncated: alpha 0.25 gives 63 (0x3F), red is limited to 255
  // (0xFF), green 0.5 gives 127 (0x7F) and blue 1 gives 0xFF.
  EXPECT_EQ(*mesh->cornerColours.at(0), 0x3FFF7FFFu);
  // The float table starts with alpha, unlike the record, which stores red first.
  EXPECT_FLOAT_EQ(*mesh->cornerColoursF.at(0), 0.25f);
  EXPECT_EQ(*mesh->cornerVertex.at(4), 4u);
  // One block holds the header and the arrays; the instance names them.
  SpaceBlockInfo info{};
  // Looking up an address inside the arrays yields the block around it, and that block starts at
  // the mesh header. The arrays therefore live exactly as long as the header does.
  ASSERT_TRUE(Space_Lookup(mesh->uvs.a, &info));
  EXPECT_EQ(info.addr, Space_AddrOf(mesh));
  EXPECT_EQ(mesh->instance.mesh.get(), mesh);
  // An unskinned instance reads its positions straight from the mesh's frames and has no array of
  // its own.
  EXPECT_EQ(mesh->instance.positions.a, mesh->frames.a);
  EXPECT_EQ(mesh->instance.part.a, mesh->parts.a);
  EXPECT_EQ(mesh->instance.box[3], 1.0f);
  Mesh_Free(mesh);
}

TEST_F(MeshTest, BrokenRecordsBuildNothing) {
  NosBuilder b;
  FacingTriangle(b, 20.0f, 0);
  NosObject* o = b.Commit();
  // The array holds three vertices. The builder has to refuse a count the array cannot satisfy
  // before it reads any vertex, and likewise a negative count or a null record.
  o->vertexCount = 1000;  // more than the vertex array holds
  EXPECT_EQ(Mesh_BuildFromNosObject(o), nullptr);
  o->vertexCount = -1;
  EXPECT_EQ(Mesh_BuildFromNosObject(o), nullptr);
  EXPECT_EQ(Mesh_BuildFromNosObject(nullptr), nullptr);
}

TEST_F(MeshTest, TexelCoordinatesFollowTheMaterialAspect) {
  // Sets a texture coordinate scale of 256, so stored coordinates are in texels and not in the
  // 0..1 range.
  RecBackend_Install(256.0f);
  const i32 wide = AddMaterial("wide", 0);
  // The aspect must be set before the build, because the scaled coordinates are stored in the mesh
  // at that point.
  Materials_Get(wide)->aspectLog2 = 1;  // twice as wide as tall: v spans half
  NosBuilder b;
  const u16 a = b.Vertex({-1, -1, 20}, 0.5f, 0.5f), c = b.Vertex({1, -1, 20}, 1, 1),
            d = b.Vertex({0, 1, 20}, 0, 1);
  b.Face(a, d, c, u32(wide));
  Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
  ASSERT_NE(mesh, nullptr);
  // u = 0.5 becomes 128; v = 0.5 is first halved by the aspect, 0.5 / 2^1 = 0.25, and becomes 64.
  EXPECT_FLOAT_EQ(*mesh->uvs.at(0), 0.5f * 256.0f);
  EXPECT_FLOAT_EQ(*mesh->uvs.at(1), 0.25f * 256.0f);
  Mesh_Free(mesh);
}

TEST_F(MeshTest, PairTrianglesJoinsSharedEdgesRunningOppositeWays) {
  const i32 m = AddMaterial("portal", 0);
  NosBuilder b;
  // For this kind the builder pairs the triangles itself. The tests below leave kind at 0 and call
  // Mesh_PairTriangles explicitly.
  b.kind = kNosKindPortal;
  const u16 p0 = b.Vertex({0, 0, 0}, 0, 0), p1 = b.Vertex({1, 0, 0}, 1, 0),
            p2 = b.Vertex({1, 1, 0}, 1, 1), p3 = b.Vertex({0, 1, 0}, 0, 1);
  b.Face(p0, p1, p2, u32(m));
  b.Face(p0, p2, p3, u32(m));  // edge p2 -> p0 against p0 -> p2
  Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
  ASSERT_NE(mesh, nullptr);
  const MeshPart* part = mesh->parts.get();
  ASSERT_EQ(part->quadCount, 1);
  // Both triangles move into the quad, so none may stay in the triangle list or they would be
  // drawn twice.
  EXPECT_EQ(part->triangleCount, 0);
  const MeshQuad& q = *part->quads.get();
  // The first triangle's order with the partner's corner between p2 and p0.
  EXPECT_EQ((std::vector<u16>(q.vertex, q.vertex + 4)), (std::vector<u16>{p0, p1, p2, p3}));
  EXPECT_EQ(q.faceNormal, 0);
  Mesh_Free(mesh);
}

TEST_F(MeshTest, PairTrianglesLeavesFacesThatDoNotMatch) {
  const i32 m = AddMaterial("m", 0);
  struct Case {
    const char* what;
    bool sameDirection, otherUv, otherNormal;
  } cases[] = {
      {"edge runs the same way", true, false, false},
      {"texture coordinates differ on the edge", false, true, false},
      {"different face normal", false, false, true},
  };
  for (const Case& c : cases) {
    NosBuilder b;
    const u16 p0 = b.Vertex({0, 0, 0}), p1 = b.Vertex({1, 0, 0}), p2 = b.Vertex({1, 1, 0});
    // Raising p3 to z = 1 tilts the second triangle while the shared edge p0-p2 stays as it was,
    // so only the normal differs.
    const u16 p3 = b.Vertex({0, 1, c.otherNormal ? 1.0f : 0.0f});
    b.Face(p0, p1, p2, u32(m));
    // Both triangles now run along the edge from p2 to p0, which means they wind in opposite
    // senses and cannot form one quad.
    if (c.sameDirection) b.Face(p2, p0, p3, u32(m));
    else b.Face(p0, p2, p3, u32(m));
    // Corner 0 of the second face is p0, on the shared edge. It keeps its position but gets the uv
    // (0.5, 0.5) of an extra vertex, where the first face has (0, 0).
    if (c.otherUv) b.faces[1].uv[0] = b.Vertex({5, 5, 5}, 0.5f, 0.5f);
    Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
    ASSERT_NE(mesh, nullptr);
    Mesh_PairTriangles(mesh);
    EXPECT_EQ(mesh->parts.get()->quadCount, 0) << c.what;
    EXPECT_EQ(mesh->parts.get()->triangleCount, 2) << c.what;
    Mesh_Free(mesh);
  }
}

TEST_F(MeshTest, PairTrianglesTakesTheNearestPartner) {
  const i32 m = AddMaterial("m", 0);
  NosBuilder b;
  const u16 p0 = b.Vertex({0, 0, 0}), p1 = b.Vertex({1, 0, 0}), p2 = b.Vertex({1, 1, 0});
  // Both candidates share the edge and the normal. The far one comes first in the face list, so
  // taking the first match would pick the wrong partner.
  const u16 far = b.Vertex({-9, 9, 0}), nearP = b.Vertex({0, 1, 0});
  b.Face(p0, p1, p2, u32(m));
  b.Face(p0, p2, far, u32(m));
  b.Face(p0, p2, nearP, u32(m));
  Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
  ASSERT_NE(mesh, nullptr);
  Mesh_PairTriangles(mesh);
  const MeshPart* part = mesh->parts.get();
  ASSERT_EQ(part->quadCount, 1);
  EXPECT_EQ(part->quads.get()->vertex[3], nearP);
  ASSERT_EQ(part->triangleCount, 1);
  EXPECT_EQ(part->triangles.get()->vertex[2], far);
  Mesh_Free(mesh);
}

TEST_F(MeshTest, SkinnedModelPieceBecomesASkinnedMeshWithItsOwnCurrentArrays) {
  RecBackend_Install(256.0f);
  const i32 blended = AddMaterial("cloth", kMatBlended);
  std::vector<SkxVertex> verts(3);
  for (i32 i = 0; i < 3; ++i) {
    verts[size_t(i)].influenceCount = 2;
    // The lighter influence comes first in the record, so the order in the built stream shows
    // whether the builder sorted them.
    verts[size_t(i)].bone[0] = 4, verts[size_t(i)].weight[0] = 0.25f;
    verts[size_t(i)].bone[1] = 7, verts[size_t(i)].weight[1] = 0.75f;
    verts[size_t(i)].offset[1][0] = f32(i);
  }
  // The last number of a face is its texture. The second face names uv 9 where only three exist;
  // the third has texture 0 and uv indices that differ from its vertex indices.
  std::vector<SkxFace> faces = {{{0, 1, 2}, {0, 1, 2}, 0, 1}, {{2, 1, 0}, {0, 0, 9}, 0, 1},
                                {{0, 2, 1}, {2, 1, 0}, 0, 0}};
  std::vector<f32> uvs = {0, 0, 1, 0, 0.5f, 1};
  std::vector<Vec3> normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  SkxMeshRecord* rec = Space_Ptr<SkxMeshRecord>(Space_Alloc(sizeof(SkxMeshRecord)));
  std::strcpy(rec->name, "arm");
  rec->vertexCount = 3;
  rec->vertices = Addr32<SkxVertex>(SpaceCopy(verts));
  rec->faceCount = 3;
  rec->faces = Addr32<SkxFace>(SpaceCopy(faces));
  rec->uvCount = 3;
  rec->uvs = Addr32<f32>(SpaceCopy(uvs));
  // Maps a texture number to a material index: texture 0 has no material and texture 1 is the
  // blended one.
  const i32 table[2] = {-1, blended};
  const u32 blocks = Space_BlockCount();

  Mesh* mesh = Mesh_BuildFromSkxModel(rec, table, 2, Addr32<Vec3>(SpaceCopy(normals)));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->vertexKind, kMeshVertexSkinned);
  // Each vertex takes a 4-byte count and two 20-byte influences, 44 bytes, so three vertices make
  // 132. Vertices with other influence counts would differ in size, so the stream has to be walked
  // from the start.
  EXPECT_EQ(mesh->frameStride, 3 * (4 + 2 * 20));
  const u8* stream = mesh->frames.get();
  u32 n;
  MeshInfluence first;
  std::memcpy(&n, stream, 4);
  std::memcpy(&first, stream + 4, sizeof first);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(first.bone, 7u);  // the heaviest influence first
  EXPECT_FLOAT_EQ(first.weight, 0.75f);
  // Texture 1 comes first; the face with a uv index out of range is dropped.
  ASSERT_EQ(mesh->partCount, 2);
  EXPECT_EQ(mesh->parts.at(0)->material, blended);
  EXPECT_EQ(mesh->parts.at(0)->flags, kPartBlended);
  EXPECT_EQ(mesh->parts.at(0)->triangleCount, 1);
  EXPECT_EQ(mesh->parts.at(1)->material, -1);
  // Corner 1 of the face {0, 2, 1} is vertex 2, while its uv index is 1: corners of a skinned mesh
  // follow the vertex indices.
  EXPECT_EQ(mesh->parts.at(1)->triangles.get()->corner[1], 2);
  EXPECT_FLOAT_EQ(*mesh->uvs.at(2), 256.0f);
  EXPECT_EQ(mesh->cornerCount, 3);
  EXPECT_EQ(*mesh->cornerVertex.at(2), 2u);
  EXPECT_FLOAT_EQ(mesh->cornerNormals.at(2)->z, 1.0f);
  const MeshInstance& in = mesh->instance;
  EXPECT_EQ(in.mesh.get(), mesh);
  // The frames hold influences, not positions, so the instance has separate arrays for the current
  // positions and normals.
  EXPECT_NE(in.positions.a, mesh->frames.a);
  EXPECT_NE(in.cornerNormals.a, mesh->cornerNormals.a);
  EXPECT_EQ(*in.cornerColours.at(1), 0xFFFFFFFFu);
  // A skinned instance has no stored face normals, so a part drawer cannot count on finding any.
  EXPECT_EQ(in.faceNormals.a, 0u);
  Mesh_Free(mesh);
  EXPECT_EQ(Space_BlockCount(), blocks + 1);  // only the normals copy of the test is left
}

TEST_F(MeshTest, CloneCopiesIntoOneBlockAndSharesTheFaceArrays) {
  NosBuilder b;
  FacingTriangle(b, 20.0f, u32(AddMaterial("m", 0)));
  Mesh* mesh = Mesh_BuildFromNosObject(b.Commit());
  ASSERT_NE(mesh, nullptr);
  Mesh* copy = Mesh_Clone(mesh);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->uvs.a, mesh->uvs.a);
  EXPECT_EQ(*copy->uvs.at(3), *mesh->uvs.at(3));
  EXPECT_EQ(copy->parts.get()->triangles.a, mesh->parts.get()->triangles.a);
  EXPECT_EQ(copy->instance.positions.a, copy->frames.a);
  EXPECT_EQ(copy->instance.part.a, copy->parts.a);
  // Only the clone's own block is released here. Its triangle arrays are the original's, which is
  // why the original is freed with Mesh_Free after it and the clone is not.
  Space_Free(Space_AddrOf(copy));
  Mesh_Free(mesh);
  Mesh_Free(nullptr);
}

TEST_F(MeshTest, BoxRadius) {
  const f32 box[6] = {-1, -2, -3, 1, 2, 4};
  // The radius is measured from the origin to the farther corner (1, 2, 4), about 4.58. Half the
  // box diagonal would give about 4.15.
  EXPECT_FLOAT_EQ(Box_Radius(box), std::sqrt(1.0f + 4.0f + 16.0f));
}
