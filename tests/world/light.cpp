// Lights: per-corner lighting of level objects, lights that follow actors,
// and the .LOS file.
#include "actors/actor.h"
#include "core/log.h"
#include "render/material.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/nos_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/recording_backend.h"
#include "world/light.h"
#include "world/nos.h"
#include "world/object.h"
#include "world/sector.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One floor quad of four corners at z 0 from (0, 0) to (100, 100), grey 0.5,
// its normal up.
struct LightTest : ::testing::Test {
  TempDir dir;
  LightSet* set = nullptr;
  // Two objects are built from one quad, so the level holds Floor at index 0 and Other at index 1.
  // The image is released straight after the build, so what the tests read later has to live in
  // the built objects and not in the image.
  void SetUp() override {
    RecBackend_Install();
    ASSERT_TRUE(Materials_Init());
    Sectors_InitContainers();
    NosFixture level;
    level.textures = {Fixture_OffTexture("T", 8, 8, 1, 2, 3)};
    NosFixtureObject floor;
    floor.name = "Floor";
    Fixture_NosQuad(&floor, {0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}, 0, {0.5f, 0.5f, 0.5f, 1});
    level.objects.push_back(floor);
    level.objects.push_back(floor);
    level.objects.back().name = "Other";
    ASSERT_TRUE(Fixture_WriteFile(dir / "T.NOS", Fixture_NosImage(level)));
    u32 size = 0;
    u8* image = Nos_Load((dir / "T.NOS").c_str(), &size);
    ASSERT_NE(image, nullptr);
    Level_BuildObjects(image);
    Nos_Free(image);
    // Ambient 0 adds nothing, so an unlit corner shows its own grey: 0.5 x 255 = 127.5, cut to
    // 0x7F, with alpha 1 as 0xFF.
    LightSet_Init(&set, 0);
    ASSERT_NE(set, nullptr);
  }
  // Los_Free also runs after tests that loaded no .LOS file, so it has to accept an empty state.
  // Cutting the materials back to the base count keeps the fixture's texture out of the next test.
  void TearDown() override {
    LightSet_Free(&set);
    Los_Free();
    Level_FreeObjects();
    Materials_Truncate(gBaseTextureCount);
  }
  LevelObject* Floor() { return Level_Object(0); }
  // Returns the record inside the set's array, not the local copy, so a test can go on changing
  // the light it added. The fade runs over falloff, the band between the radii: with 100 and 200,
  // a corner at distance 150 gets (200 - 150) / 100 = 0.5.
  DynamicLight* Add(const Vec3& p, f32 inner, f32 outer, f32 red = 1.0f) {
    DynamicLight l{};
    l.position = p;
    l.enabled = 1;
    l.innerRadius = inner;
    l.outerRadius = outer;
    l.falloff = outer - inner;
    // Index 1 is red: in the packed corner colours the byte at bits 16 to 23 is the one that
    // rises.
    l.colour[1] = red;
    l.intensity = 1.0f;
    return RecordArray_Get<DynamicLight>(&set->lights, RecordArray_Append(&set->lights, &l));
  }
  // Packed colour of corner i (0: at (0,0,0), 1: (100,0,0), 2: (100,100,0)).
  u32 Corner(i32 i) { return Floor()->instance.cornerColours.get()[i]; }
};

}  // namespace

TEST_F(LightTest, InnerRadiusGivesFullStrengthOuterRadiusNone) {
  // Straight above corner 0 at 100: corner 0 at the inner radius, corner 2 far.
  Add({0, 0, 100}, 100, 200);
  // The light hangs along the floor's normal above corner 0, so the angle takes nothing away there
  // and distance alone decides the strength.
  Light_ApplyToObject(set, Floor());
  EXPECT_EQ(Corner(0), 0xFFFF7F7Fu) << "0.5 + 1.0 clamped to 1 in red";
  EXPECT_NE(Floor()->flags & kObjectLitUnpacked, 0u);
  // At exactly the outer radius nothing is added.
  set->lights.count = 0;
  Add({0, 0, 200}, 100, 200);
  // The corner drops back from 0xFF to 0x7F in red, which shows that a new pass starts from the
  // object's own colours and does not add to the last result.
  Light_ApplyToObject(set, Floor());
  EXPECT_EQ(Corner(0), 0xFF7F7F7Fu);
  // Half-way between: half strength.
  set->lights.count = 0;
  // Red 0.4 keeps the sum below the clamp; with 1.0 the half strength would reach 1 and look the
  // same as full strength. Here 0.7 x 255 = 178.5, cut to 0xB2.
  Add({0, 0, 150}, 100, 200, 0.4f);
  Light_ApplyToObject(set, Floor());
  EXPECT_EQ(Corner(0), 0xFFB27F7Fu) << "0.5 + 0.4 x 0.5 = 0.7";
}

TEST_F(LightTest, ALightBehindTheSurfaceAddsNothing) {
  // The corners are about 71 units away, well within the inner radius of 100, so only the side the
  // light is on can keep it from adding.
  Add({50, 50, -10}, 100, 500);
  Light_ApplyToObject(set, Floor());
  for (i32 i = 0; i < 4; ++i) EXPECT_EQ(Corner(i), 0xFF7F7F7Fu) << i;
  // A light far from the object's sphere is never looked at.
  set->lights.count = 0;
  // At z 10 this light is on the lit side of the floor, so here it is distance that rules it out:
  // the nearest corner is about 4900 away against an outer radius of 500.
  Add({5000, 0, 10}, 100, 500);
  Light_ApplyToObject(set, Floor());
  EXPECT_EQ(Corner(0), 0xFF7F7F7Fu);
  // An ambient colour adds to every corner.
  LightSet* lit = nullptr;
  // A second set without lights leaves the ambient colour as the only addition. Red, for example,
  // gives 127.5 + 32 = 159.5, and the tolerance of 1 lets it round either way.
  LightSet_Init(&lit, 0xFF203040u);
  Light_ApplyToObject(lit, Floor());
  // 0.5 + 32 / 255, 0.5 + 48 / 255, 0.5 + 64 / 255.
  EXPECT_NEAR(i32((Corner(0) >> 16) & 0xFF), 0x9F, 1);
  EXPECT_NEAR(i32((Corner(0) >> 8) & 0xFF), 0xAF, 1);
  EXPECT_NEAR(i32(Corner(0) & 0xFF), 0xBF, 1);
  // TearDown frees only the fixture's own set, so this one has to go here.
  LightSet_Free(&lit);
}

TEST_F(LightTest, LightsFollowActorsAndBindAgainByName) {
  TestActors_Reset();
  Fixture_ClearGroups();
  const i32 index = Actor_Spawn(10, 20, 30, 0, 0, 0, "TORCH", Fixture_AddGroup("TORCH", 0, {}),
                                HandlerIndex_Default, 0);
  ActorRecord* actor = Actor_RecordAt(index);
  ASSERT_NE(actor, nullptr);
  // The light starts at the origin, so a z of 30 after the update can have come only from the
  // actor.
  DynamicLight* l = Add({0, 0, 0}, 10, 20);
  l->follows = 1;
  std::strcpy(l->owner, "TORCH");
  // Binding looks the owner up by name and has to come before the first update. Later moves of the
  // actor need no new binding, as the step from 30 to 40 shows.
  Light_BindActors(set);
  LightSet_Update(set);
  EXPECT_EQ(l->position.z, 30.0f);
  actor->position.z = 40;
  LightSet_Update(set);
  EXPECT_EQ(l->position.z, 40.0f);
  // After a restore whose actor is gone the light stays where it was.
  Actor_Destroy(index);
  // With no actor of that name left, binding clears follows, and the next update then leaves the
  // position alone.
  Light_BindActors(set);
  EXPECT_EQ(l->follows, 0);
  LightSet_Update(set);
  EXPECT_EQ(l->position.z, 40.0f);
}

TEST_F(LightTest, TheLightFileBuildsTheLevelLightsAndTheirObjectLists) {
  const std::string path = dir / "T.LOS";
  // The names are split at line ends and matched without regard to case: "floor" finds Floor and
  // "OTHER" finds Other. "None" adds no entry, so three lines give a list of two.
  ASSERT_TRUE(Fixture_WriteFile(path, Fixture_LosImage({1, 0.25f, 0.5f, 0.75f},
                                                       {{{1, 2, 3}, {1, 1, 0, 0}, 50, 150, "floor\r\nNone\r\nOTHER\r\n"},
                                                        {{4, 5, 6}, {1, 0, 1, 0}, 10, 20, ""}})));
  u32 size = 0;
  u8* image = Los_Load(path.c_str(), &size);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(LightSet_InitFromLos(image, size), 1);
  ASSERT_NE(gLevelLights, nullptr);
  // The file's ambient colour is kept as floats in ambient; the packed value stays plain opaque
  // black even though the file gives 0.25, 0.5 and 0.75.
  EXPECT_EQ(gLevelLights->packedAmbient, 0xFF000000u);
  EXPECT_FLOAT_EQ(gLevelLights->ambient[3], 0.75f);
  ASSERT_EQ(gLevelLights->lights.count, 2);
  const DynamicLight* l = RecordArray_Get<DynamicLight>(&gLevelLights->lights, 0);
  EXPECT_EQ(l->position.z, 3.0f);
  // Derived from the two radii on loading: 150 - 50.
  EXPECT_EQ(l->falloff, 100.0f);
  EXPECT_EQ(l->enabled, 1);
  EXPECT_EQ(l->intensity, 1.0f);
  const PtrArray* objects = Los_LightObjects(0);
  ASSERT_NE(objects, nullptr);
  ASSERT_EQ(objects->count, 2);
  EXPECT_EQ(PtrArray_Get(objects, 0), Space_AddrOf(Level_Object(0)));
  EXPECT_EQ(PtrArray_Get(objects, 1), Space_AddrOf(Level_Object(1)));
  // A light that names no objects still has a list, an empty one; null is what comes back once the
  // lights are freed.
  EXPECT_EQ(Los_LightObjects(1)->count, 0);
  EXPECT_EQ(LightSet_InitFromLos(nullptr, 0), 0);
  Los_Free();
  EXPECT_EQ(gLevelLights, nullptr);
  EXPECT_EQ(Los_LightObjects(0), nullptr);
}

// Light records may lie at any offset: they are read by copy.
TEST_F(LightTest, RecordsAtOffsetsOffAWordLoad) {
  const std::vector<u8> good = Fixture_LosImage({1, 0, 0, 0}, {{{1, 2, 3}, {1, 1, 1, 1}, 10, 20, "Floor\r\n"}});
  for (u32 shift : {1u, 2u, 3u}) {
    SCOPED_TRACE(shift);
    // The header takes 36 bytes, with the offset of the records in its word at 32. Padding goes in
    // between and the offset is raised to match, so a shift of 1 puts the first record at byte 37.
    std::vector<u8> bytes(good.begin(), good.begin() + 36);
    bytes.insert(bytes.end(), shift, 0);
    bytes.insert(bytes.end(), good.begin() + 36, good.end());
    const u32 offset = 36 + shift;
    std::memcpy(bytes.data() + 32, &offset, 4);
    ASSERT_TRUE(Fixture_WriteFile(dir / "U.LOS", bytes));
    u32 size = 0;
    u8* image = Los_Load((dir / "U.LOS").c_str(), &size);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(LightSet_InitFromLos(image, size), 1);
    ASSERT_EQ(gLevelLights->lights.count, 1);
    const DynamicLight* l = RecordArray_Get<DynamicLight>(&gLevelLights->lights, 0);
    EXPECT_EQ(l->position.y, 2.0f);
    EXPECT_EQ(l->falloff, 10.0f);
    EXPECT_EQ(Los_LightObjects(0)->count, 1) << "its object list";
    // The next round loads into the same globals, so this level's lights go first.
    Los_Free();
  }
}

TEST_F(LightTest, BrokenLightFilesAreRefused) {
  const std::vector<u8> good = Fixture_LosImage({1, 0, 0, 0}, {{{1, 2, 3}, {1, 1, 1, 1}, 10, 20, "Floor\r\n"}});
  // Changes one 32-bit word in a copy of the good image, so a refusal can be put down to that word
  // alone. Byte 28 holds the record count and byte 32 the offset of the records.
  auto patched = [&](size_t at, u32 value) {
    std::vector<u8> b = good;
    std::memcpy(b.data() + at, &value, 4);
    return b;
  };
  std::vector<u8> unterminated = good;
  // The names start 348 bytes into the record. Filling their 2048 bytes leaves no zero byte to end
  // the text.
  std::memset(unterminated.data() + 36 + 348, 'A', 2048);
  // The good file ends with its single record, so small changes are enough: a count of 2, or an
  // offset of 37 in place of 36, already runs past the end.
  const struct {
    const char* name;
    std::vector<u8> bytes;
  } cases[] = {
      {"header cut short", std::vector<u8>(good.begin(), good.begin() + 30)},
      {"negative count", patched(28, 0xFFFFFFFFu)},
      {"records past the end", patched(28, 2)},
      {"offset past the end", patched(32, u32(good.size()))},
      {"records shifted past the end", patched(32, 37)},
      {"names without their terminator", unterminated},
  };
  Log_Start();
  for (const auto& c : cases) {
    ASSERT_TRUE(Fixture_WriteFile(dir / "B.LOS", c.bytes));
    u32 size = 0;
    EXPECT_EQ(Los_Load((dir / "B.LOS").c_str(), &size), nullptr) << c.name;
    // The same bytes also go straight to the builder, which has to refuse them by itself and not
    // lean on the check in Los_Load.
    EXPECT_EQ(LightSet_InitFromLos(c.bytes.empty() ? nullptr : const_cast<u8*>(c.bytes.data()),
                                   u32(c.bytes.size())),
              0)
        << c.name;
  }
  Log_Close();
}
