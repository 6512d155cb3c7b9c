// Script zones: the "ZONE LIST" chunk and the developer's outline display.
#include "world/zone.h"

#include "render/camera.h"
#include "tests/fixtures/world_writer.h"
#include "tests/support/recording_backend.h"
#include "tests/support/test_view.h"
#include "world/level.h"

#include <gtest/gtest.h>

namespace {

// Checks how a zone chunk is read into gZones and how its outlines reach the render backend.
// Fixture_ZoneList builds the bytes, Read passes them to Zones_ReadChunk, and Z turns an entry of
// the list into a native pointer. The list is global, so it is emptied and set up anew before a
// test, and the chunk and the list are freed after it. The drawing test takes its results from the
// recording backend instead.
struct Zones : ::testing::Test {
  void SetUp() override {
    PtrArray_Free(&gZones);
    PtrArray_Init(&gZones, 8, 4);
  }
  void TearDown() override {
    Zones_FreeChunk();
    PtrArray_Free(&gZones);
  }
  // The count and header size are passed apart from the body, so a test can make them disagree
  // with the bytes.
  static i32 Read(const std::vector<u8>& body, u32 count, u32 size = kZoneHeaderSize) {
    return Zones_ReadChunk(body.data(), u32(body.size()), count, size);
  }
  static const Zone* Z(i32 i) { return Space_Ptr<Zone>(PtrArray_Get(&gZones, i)); }
};

// Points beyond the fourth repeat the last corner, so a 30-point zone still outlines the same
// square; asking for fewer than four has no effect.
std::vector<F3> Square(f32 x, f32 y, f32 side, i32 points = 4) {
  std::vector<F3> out = {{x, y, 0}, {x + side, y, 0}, {x + side, y + side, 0}, {x, y + side, 0}};
  while (i32(out.size()) < points) out.push_back({x, y + side, 0});
  return out;
}

TEST_F(Zones, ChunkGivesEachZoneItsPoints) {
  const std::vector<u8> body = Fixture_ZoneList({Square(0, 0, 10), Square(5, 5, 1, 30)});
  ASSERT_EQ(Read(body, 2), 1);
  ASSERT_EQ(gZones.count, 2);
  EXPECT_EQ(Z(0)->pointCount, 4u);
  EXPECT_EQ(Z(0)->points, PtrArray_Get(&gZones, 0) + kZoneHeaderSize);
  EXPECT_EQ(Z(1)->pointCount, 30u) << "scripts see every point";
  const F3* second = static_cast<const F3*>(Space_Span(Z(1)->points, 12));
  EXPECT_EQ((*second)[0], 5);
  EXPECT_EQ(Z(1)->script[0], 100) << "the script bytes as stored";
  EXPECT_TRUE(Space_ScriptWritable(PtrArray_Get(&gZones, 1), kZoneHeaderSize + 30 * kZonePointSize));
}

TEST_F(Zones, BrokenChunksLeaveNoZones) {
  EXPECT_EQ(Read({}, 0), 1) << "no zones is a whole chunk";
  EXPECT_EQ(gZones.count, 0);
  const std::vector<u8> good = Fixture_ZoneList({Square(0, 0, 10), Square(0, 0, 10)});
  EXPECT_EQ(Read(good, 2, 40), 0);
  EXPECT_EQ(Read(good, 3), 0) << "more zones than the body holds";
  EXPECT_EQ(gZones.count, 0);
  for (i64 count : {9ll, 0x3C3C3C3Dll, 0xFFFFFFFFll}) {
    EXPECT_EQ(Read(Fixture_ZoneList({Square(0, 0, 10), Square(0, 0, 10)}, count), 2), 0) << count;
    EXPECT_EQ(gZones.count, 0);
  }
  // A good read comes first so that the failing one has two zones to drop.
  EXPECT_EQ(Read(good, 2), 1);
  EXPECT_EQ(Read(good, 3), 0) << "a failed read drops the zones read before";
  EXPECT_EQ(gZones.count, 0);
}

TEST_F(Zones, OutlinesAreDrawnThroughTheView) {
  RecBackend_Install();
  TestView_Setup640x480();
  // Looking along +x: view x right = world -y, view y down = world -z, depth = world x.
  gCamera.view = Mat34{{{0, -1, 0, 0, 0, -1, 1, 0, 0}}, {0, 0, 0}};
  std::vector<F3> wall;
  // A 30-point circle of radius 100 at x = 500, its centre 5 units below the eye; point 0 is (500,
  // 100, -5).
  for (i32 k = 0; k < 30; ++k) {
    const f32 a = 6.2831853f * f32(k) / 30.0f;
    wall.push_back({500, 100 * std::cos(a), 100 * std::sin(a) - 5});
  }
  ASSERT_EQ(Read(Fixture_ZoneList({wall, Square(-500, -500, 10)}), 2), 1);
  Zones_DebugDraw();
  const RecBackend& rec = RecBackend_Get();
  ASSERT_EQ(rec.polys.size(), 1u) << "the zone behind the camera is clipped away";
  EXPECT_EQ(rec.polys[0].size(), size_t(kZoneDrawPoints)) << "its first 26 points";
  EXPECT_EQ(rec.polys[0][0].colour, 0x80000080u);
  // A closed outline has one line per point.
  ASSERT_EQ(rec.lines.size(), size_t(kZoneDrawPoints));
  EXPECT_EQ(rec.lines[0].first.colour, 0xFF2020FFu);
  EXPECT_EQ(rec.lines[0].first.z, rec.polys[0][0].z + 5.0f);
  EXPECT_EQ(rec.lines.back().second.x, rec.polys[0][0].x) << "the last line closes the outline";
  EXPECT_EQ(RecBackend_CallsOf("R_BlendMode")[0].args[0], kBlendAlpha);
  EXPECT_NEAR(rec.polys[0][0].y, 240, 1.0f) << "raised by 5: level with the eye";
  // A script that rewrites the count and the points word draws only what lies in a block.
  Zone* z = Space_Ptr<Zone>(PtrArray_Get(&gZones, 0));
  z->pointCount = 0xFFFFFFFF;
  z->points = 0x7FFFFFF0;
  // The first draw's polygons must go before the second draw, or the check for an empty list would
  // see them.
  RecBackend_Clear();
  Zones_DebugDraw();
  EXPECT_TRUE(RecBackend_Get().polys.empty());
}

}  // namespace
