// Animated level geometry: reading groups against the level mesh and moving
// their vertices by their keys.
#include "world/meshobject.h"

#include "core/frametime.h"
#include "tests/fixtures/memory_level.h"
#include "tests/fixtures/world_writer.h"
#include "world/level.h"
#include "world/levelmesh.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The clock starts at 10000 and not at 0, so that a stored start time can be told from a time
// relative to the start of the test.
struct MeshObjects : ::testing::Test {
  void SetUp() override {
    std::vector<MemoryTri> tris;
    MemoryLevel_Floor(&tris, 0, 0, 100, 100, 0);  // two faces, four vertices
    ASSERT_TRUE(MemoryLevel_Build(tris));
    RecordArray_Free(&gMeshObjects);
    RecordArray_Init(&gMeshObjects, sizeof(MeshObject), 10, 20);
    G_FrameTick = 10000;
  }
  void TearDown() override {
    MeshObjects_FreeBlocks();
    RecordArray_Free(&gMeshObjects);
    MemoryLevel_Free();
  }
  static void Read(const MeshGroupSpec& g) {
    const std::vector<u8> bytes = Fixture_MeshGroup(g);
    MeshObject_ReadRegister(bytes.data(), u32(bytes.size()));
  }
  static Vec3 V(u32 i) { return LevelMesh_Vertices()[i]; }
  // Takes the time since the start of the test, not a step: At(500) followed by At(1000) advances
  // by 500 ms.
  static void At(u32 ms) {
    G_FrameTick = 10000 + ms;
    MeshObjects_TickPlaying();
  }
};

// One vertex 100 units along x from the origin (50, 50, 10), turned about z.
MeshGroupSpec Wheel(std::vector<MeshKeySpec> keys) {
  // Face offsets count bytes, 36 to a face, so 0 and 36 name the floor's two faces. The vertex is
  // placed at origin plus offset, here (150, 50, 10), whatever its place in the floor was.
  MeshGroupSpec g;
  g.name = "wheel";
  g.origin = {50, 50, 10};
  g.faceOffsets = {0, 36};
  g.vertices = {2};
  g.offsets = {{100, 0, 0}};
  g.keys = std::move(keys);
  return g;
}

void ExpectAt(const Vec3& v, f32 x, f32 y, f32 z, const char* when) {
  EXPECT_NEAR(v.x, x, 0.05) << when;
  EXPECT_NEAR(v.y, y, 0.05) << when;
  EXPECT_NEAR(v.z, z, 0.05) << when;
}

TEST_F(MeshObjects, RotatesThenPausesOnATimingKey) {
  // 16384 is a quarter of the 65536 units in a full turn, so half of the one-second key is 45
  // degrees.
  Read(Wheel({{{}, {16384, 0, 0}, MeshKey_Rotate | MeshKey_Successor, 1.0f, 1},
              {{}, {}, MeshKey_TimingOnly | MeshKey_Successor, 0.5f, 0}}));
  ASSERT_EQ(gMeshObjects.count, 1);
  const MeshObject* m = MeshObject_At(0);
  EXPECT_STREQ(m->name, "WHEEL");
  EXPECT_EQ(m->playing, 1u);
  const f32 r = 100.0f / std::sqrt(2.0f);
  At(500);
  ExpectAt(V(2), 50 + r, 50 + r, 10, "half way through the turn");
  At(1000);
  ExpectAt(V(2), 50, 150, 10, "the turn done");
  EXPECT_EQ(m->currentKey, 1);
  EXPECT_EQ(m->startTime, 11000u) << "the next key starts where this one ended";
  At(1250);
  ExpectAt(V(2), 50, 150, 10, "a timing key moves nothing");
  // The tick that ends a key still shows that key's end pose; the successor moves the vertex from
  // the next tick on.
  At(1500);
  EXPECT_EQ(m->currentKey, 0);
  ExpectAt(V(2), 50, 150, 10, "still paused");
  At(1750);
  // The turn began again at 1500, so a quarter of its second has passed: 22.5 degrees, or 0.3927
  // radians.
  ExpectAt(V(2), 50 + 100 * std::cos(0.3927f), 50 + 100 * std::sin(0.3927f), 10, "turning again");
}

TEST_F(MeshObjects, TranslatesLoopsAndStops) {
  Read(Wheel({{{0, 0, 40}, {}, MeshKey_Translate | MeshKey_Loop, 2.0f, 0}}));
  At(500);
  ExpectAt(V(2), 150, 50, 20, "a quarter up");
  // The key ends at 2000, and the 100 ms beyond it show as 40 x 0.1 / 2 = 2 units. The new start
  // time is the tick itself, 12100 and not 12000, so those 100 ms are not counted again.
  At(2100);
  ExpectAt(V(2), 150, 50, 12, "the wrap's overshoot shown once");
  EXPECT_EQ(MeshObject_At(0)->startTime, 12100u);
  // Replacing the flags also drops the loop. Half of the two seconds after 12100 gives 10 + 40 x
  // (1 - 0.5) = 30, and once the time is up the group stops.
  MeshObject_At(0)->keys[0].flags = MeshKey_Translate | MeshKey_Backwards;
  At(3100);
  ExpectAt(V(2), 150, 50, 30, "backwards: half way back");
  At(4200);
  EXPECT_EQ(MeshObject_At(0)->playing, 0u);
  ExpectAt(V(2), 150, 50, 10, "run backwards to its start");
}

TEST_F(MeshObjects, KeysOfNoLengthEndAtOnce) {
  Read(Wheel({{{0, 0, 40}, {}, MeshKey_Translate | MeshKey_Successor, 0.0f, 1},
              {{0, 0, 80}, {}, MeshKey_Translate | MeshKey_Loop, 0.0f, 0}}));
  At(0);
  ExpectAt(V(2), 150, 50, 50, "the whole key at once");
  for (u32 ms : {1u, 2u, 10u}) {
    At(ms);
    ExpectAt(V(2), 150, 50, 90, "a looping key of no length stays at its end");
    // With a length of 0, dividing the elapsed time by it could give 0 / 0, and the NaN would
    // spread into the vertices.
    EXPECT_FALSE(std::isnan(MeshObject_At(0)->progress));
  }
}

TEST_F(MeshObjects, GroupsNamingNoFaceOrVertexAreRefused) {
  struct Case {
    const char* name;
    std::vector<u32> faces, vertices;
  };
  // The level has two faces of 36 bytes and four vertices, so 72 and 4 are the first values past
  // the end, while 35 lies inside the faces but not at the start of one.
  const std::vector<Case> cases = {
      {"face offset not on a face", {0, 35}, {2}},
      {"face past the level", {72}, {2}},
      {"vertex past the level", {0}, {4}},
      {"huge vertex index", {0}, {0xFFFFFFFF}},
  };
  for (const Case& c : cases) {
    MeshGroupSpec g = Wheel({});
    g.faceOffsets = c.faces;
    g.vertices = c.vertices;
    // The offsets match the vertex list in number, so the refusal comes from the bad index and not
    // from a mismatch in counts.
    g.offsets.assign(c.vertices.size(), {});
    Read(g);
    EXPECT_EQ(gMeshObjects.count, 0) << c.name;
  }
  MeshGroupSpec empty;
  // The start state comes from the group's flags: with 0 it is registered but does not play.
  empty.flags = 0;
  Read(empty);
  EXPECT_EQ(gMeshObjects.count, 1) << "a group of no faces and vertices is just its record";
  EXPECT_EQ(MeshObject_At(0)->playing, 0u);
  // A record whose counts run past its bytes.
  MeshGroupSpec cut = Wheel({});
  // The record claims 1000 vertices but carries one. It has to be refused before they are read,
  // and the count stays at 1 from the empty group above.
  cut.vertexCountOverride = 1000;
  Read(cut);
  EXPECT_EQ(gMeshObjects.count, 1);
}

TEST_F(MeshObjects, SectorLevelsSkipTheChunk) {
  MemoryLevel_Free();
  // The level mesh is gone by now, so there are no faces or vertices to check the group against,
  // and nothing is registered.
  Read(Wheel({}));
  EXPECT_EQ(gMeshObjects.count, 0);
}

}  // namespace
