// Lens flares and the sun: the flare table, projection and on-screen tests,
// range fall-off, the line-of-sight fade, the sprites drawn and FLARE.GRP.
#include "core/frametime.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/flare_writer.h"
#include "tests/fixtures/memory_level.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/recording_backend.h"
#include "tests/support/test_view.h"
#include "world/flare.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Puts flares into the global table and checks how they are projected, faded and drawn, and how
// their textures load. Flare_Render goes first: it works out the screen position, the range factor
// and the fade and leaves them in the record, from which Flare_DrawRings then draws the sprites.
// The view is the identity, so world coordinates are view coordinates, and a point at depth 320
// moves one pixel per unit. Each frame counts as 0.1 s, which sets the speed of the fade and the
// spin. Draw calls go to a recording backend, cleared where a test wants only the calls that
// follow.
struct FlareTest : ::testing::Test {
  void SetUp() override {
    RecBackend_Install();
    TestView_Setup640x480();
    Flares_Clear();
    gSectorLevel = 0;
    gCamera = CameraBlock{};
    // View = world: x right, y down, z ahead.
    gViewMatrix.r = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    gViewMatrix.t = {0, 0, 0};
    G_TimePast = 0.1f;
  }
  void TearDown() override { MemoryLevel_Free(); }
};

// Null when the table is full. The pointer leads into gFlares itself, so tests move or change a
// flare by writing to it between frames.
FlareRecord* AddAhead(f32 x, f32 y, f32 z, f32 range = 0.0f) {
  const i32 slot = Flare_AddPoint({x, y, z}, 0xFFFFFFFFu, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, range);
  return slot >= 0 ? &gFlares[slot] : nullptr;
}

f32 Side(const std::vector<ScreenVertex>& quad) {
  // Measured as a distance between two corners because the glow is drawn turned by its spin; a
  // difference in x alone would be too short.
  return std::hypot(quad[1].x - quad[0].x, quad[1].y - quad[0].y);
}

}  // namespace

TEST_F(FlareTest, TheTableTakesTenFlaresAndStoresTheirWords) {
  // The colour word's top byte, 0x80 here, does not show up in the three channels: they come from
  // FF, 80 and 00. The six numbers differ so that swapped fields would be noticed.
  const i32 sun = Flare_AddSun(Rot3{100, 200, 300}, 0x80FF8000u, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f);
  EXPECT_EQ(sun, 0);
  const FlareRecord& s = gFlares[0];
  EXPECT_EQ(s.type, kFlareSun);
  // A negative squared range marks a flare without a limit. Point flares below square only a
  // positive range, so 1000 becomes 1000000 while 0 and -5 are stored unchanged.
  EXPECT_EQ(s.rangeSq, -1.0f);
  EXPECT_EQ(s.angles[0], 100);
  EXPECT_EQ(s.angles[1], 200);
  EXPECT_FLOAT_EQ(s.colour[0], 1.0f);
  EXPECT_NEAR(s.colour[1], 128.0f / 255.0f, 1e-6f);
  EXPECT_EQ(s.colour[2], 0.0f);
  EXPECT_EQ(s.size, 4.0f);
  EXPECT_EQ(s.sunSize, 5.0f);
  EXPECT_EQ(AddAhead(0, 0, 100, 1000.0f)->rangeSq, 1000000.0f);
  EXPECT_EQ(AddAhead(0, 0, 100, 0.0f)->rangeSq, 0.0f);
  EXPECT_EQ(AddAhead(0, 0, 100, -5.0f)->rangeSq, -5.0f);
  // The sun and three points hold slots 0 to 3, so the next free slot is 4. Once the table is
  // full, both kinds of flare get -1.
  for (i32 i = 4; i < kFlareCount; ++i) EXPECT_EQ(Flare_AddPoint({}, 0, 1, 1, 1, 1, 1, 1, 0), i);
  EXPECT_EQ(Flare_AddPoint({}, 0, 1, 1, 1, 1, 1, 1, 0), -1);
  EXPECT_EQ(Flare_AddSun({}, 0, 1, 1, 1, 1, 1, 1), -1);
}

TEST_F(FlareTest, TheSunLiesAsFarAsTheSkyInItsDirection) {
  gCamera.position = {10, 20, 30};
  // With no rotation the view's translation is the camera position negated; the two must agree, or
  // the sun, placed relative to the camera, would not come out 5000 units away in view space.
  gViewMatrix.t = {-10, -20, -30};
  Flare_AddSun(Rot3{0, 0, 0}, 0xFFFFFFFFu, 1, 1, 1, 1, 1, 1);
  Flare_AddSun(Rot3{0, 16384, 0}, 0xFFFFFFFFu, 1, 1, 1, 1, 1, 1);
  Flare_Render(&gFlares[0]);
  // (5000, 0, 0) ahead of the camera lies in its view plane: not on screen.
  EXPECT_EQ(gFlares[0].onScreen, 0);
  // With a depth of 0 there is nothing to divide by, so screen holds the plain view coordinates.
  EXPECT_NEAR(gFlares[0].screen[0], 5000.0f, 0.01f);
  EXPECT_EQ(gFlares[0].screen[2], 0.0f);
  Flare_Render(&gFlares[1]);
  EXPECT_EQ(gFlares[1].onScreen, 1);
  EXPECT_NEAR(gFlares[1].screen[0], 320.0f, 0.01f);
  EXPECT_NEAR(gFlares[1].screen[1], 240.0f, 0.01f);
  EXPECT_NEAR(gFlares[1].screen[2], 5000.0f, 0.01f);
  EXPECT_GT(RecBackend_Count("R_DrawPoly"), 0) << "the sun's disk";
}

TEST_F(FlareTest, OnScreenUntilTheCentreIsHalfAScreenHeightOutside) {
  // sunSize 1 on a 480-pixel screen: a margin of 240 pixels.
  FlareRecord* f = AddAhead(0, 0, 320);
  // At depth 320 a unit is a pixel, and the screen reaches 320 to either side and 240 up and down.
  // With the margin of 240 the last visible x is 560 and the last visible y is 480; one unit
  // further is out.
  const struct {
    f32 x, y;
    u8 on;
  } cases[] = {{-320 - 240, 0, 1}, {-320 - 241, 0, 0}, {320 + 240, 0, 1}, {320 + 241, 0, 0},
               {0, -240 - 240, 1}, {0, -240 - 241, 0}, {0, 240 + 240, 1}, {0, 240 + 241, 0}};
  for (const auto& c : cases) {
    f->location[0] = c.x;
    f->location[1] = c.y;
    Flare_Render(f);
    EXPECT_EQ(f->onScreen, c.on) << c.x << "," << c.y;
  }
  f->location[2] = -10.0f;
  Flare_Render(f);
  EXPECT_EQ(f->onScreen, 0) << "behind the camera";
  EXPECT_EQ(f->screen[2], -10.0f);
}

TEST_F(FlareTest, APositionalFlareFadesOutOverItsRange) {
  FlareRecord* f = AddAhead(0, 0, 500, 1000.0f);
  Flare_Render(f);
  EXPECT_EQ(f->onScreen, 1);
  // The factor is 1 less the squared distance over the squared range: 1 - 250000 / 1000000 = 0.75.
  // At exactly the range it would be 0, and the flare counts as off screen.
  EXPECT_FLOAT_EQ(f->rangeFactor, 0.75f);
  f->location[2] = 1000.0f;
  Flare_Render(f);
  EXPECT_EQ(f->onScreen, 0);
  EXPECT_FLOAT_EQ(f->rangeFactor, 0.75f) << "kept from the last frame in range";
  FlareRecord* unlimited = AddAhead(0, 0, 100000.0f, 0.0f);
  Flare_Render(unlimited);
  EXPECT_EQ(unlimited->onScreen, 1);
  EXPECT_EQ(unlimited->rangeFactor, 1.0f);
}

TEST_F(FlareTest, TheFadeFollowsATraceEveryFourthOnScreenFrame) {
  FlareRecord* f = AddAhead(0, 0, 1000);
  std::vector<f32> fades;
  for (i32 frame = 0; frame < 3; ++frame) {
    Flare_Render(f);
    fades.push_back(f->fade);
  }
  // A full fade takes 0.3 s, so a frame of 0.1 s adds a third. The first frame tests the line of
  // sight at once, and the countdown has reached 2 by the third.
  EXPECT_NEAR(fades[0], 1.0f / 3.0f, 1e-5f);
  EXPECT_NEAR(fades[2], 1.0f, 1e-5f);
  EXPECT_EQ(f->testCountdown, 2);
  // A wall between the camera and the flare: seen at the next test, two frames on.
  std::vector<MemoryTri> wall;
  // A ceiling is flat in z, which points ahead in this view, so at z 500 it stands upright between
  // the camera at 0 and the flare at 1000.
  MemoryLevel_Ceiling(&wall, -500, -500, 500, 500, 500);
  ASSERT_TRUE(MemoryLevel_Build(wall));
  PtrList_Init(&gVisibleCells, 10, 5);
  // Fills the visible list by hand with the cells of the level, since no frame is rendered here to
  // work it out.
  for (i32 c = 0; c < gLevelCells.count; ++c) PtrList_Append(&gVisibleCells, Space_AddrOf(LevelCells_At(c)));
  Flare_Render(f);
  EXPECT_EQ(f->fade, 1.0f) << "not tested yet";
  Flare_Render(f);
  EXPECT_EQ(f->clear, 0);
  EXPECT_NEAR(f->fade, 2.0f / 3.0f, 1e-5f);
  Flare_Render(f);
  Flare_Render(f);
  EXPECT_NEAR(f->fade, 0.0f, 1e-5f) << "0.3 s from full to nothing";
  // Off screen nothing moves.
  const f32 left = f->fade;
  f->location[2] = -1.0f;
  Flare_Render(f);
  EXPECT_EQ(f->fade, left);
  // A hidden frame does not use up the countdown, so the next test comes after the same number of
  // visible frames.
  EXPECT_EQ(f->testCountdown, 2);
  PtrList_Free(&gVisibleCells);
}

TEST_F(FlareTest, AFlareAtTheCentreDrawsItsGlowRingsAndBrightening) {
  FlareRecord* f = AddAhead(0, 0, 1000);
  // Starts at full fade, so the colours checked below are not scaled down.
  f->fade = 1.0f;
  Flare_Render(f);
  RecBackend_Clear();
  Flare_DrawRings(f);
  const auto& polys = RecBackend_Get().polys;
  // Two polygons for the glow, seven for the rings and one that brightens the screen.
  ASSERT_EQ(polys.size(), 2u + 7u + 1u);
  const f32 disk = 240.0f * 1.0f * 0.5f;
  // At the centre the glow is 2.5 times the disk, 2.5 x 120 = 300 pixels. Off to the side it
  // shrinks to 120.
  EXPECT_NEAR(Side(polys[0]), 2.5f * disk, 0.5f) << "k = 1";
  EXPECT_EQ(polys.back()[2].x, 640.0f) << "the whole screen";
  const auto colours = RecBackend_CallsOf("R_ConstantColor");
  ASSERT_FALSE(colours.empty());
  EXPECT_EQ(u32(colours.back().args[0]), 0xFF99'6666u) << "0.6, 0.4, 0.4 of white";

  // Far from the centre (k = 0): the glow alone, at 0.4 and the disk's size.
  f->location[0] = 700.0f;  // 224 px right; L = 320 x 0.5 = 160
  // Projects the moved flare again, as the rings are placed from the stored screen position. 224
  // pixels lie beyond L = 160, so k ends at 0 and the rings and brightening drop out.
  Flare_Render(f);
  RecBackend_Clear();
  Flare_DrawRings(f);
  ASSERT_EQ(RecBackend_Get().polys.size(), 2u);
  EXPECT_NEAR(Side(RecBackend_Get().polys[0]), disk, 0.5f);
  EXPECT_EQ(u32(RecBackend_CallsOf("R_ConstantColor")[0].args[0]), 0xFF666666u);
}

TEST_F(FlareTest, BrightWordsClampEachChannelAndTheSpinAdvancesPerGlow) {
  FlareRecord* f = AddAhead(0, 0, 1000);
  // Ten times the intensity drives the channels past 1; each must stop at FF and not spill into
  // its neighbour in the packed word.
  f->sunIntens = 10.0f;
  f->type = kFlareSun;
  f->angles[1] = 16384;  // straight ahead
  f->fade = 1.0f;
  Flare_Render(f);
  const auto colours = RecBackend_CallsOf("R_ConstantColor");
  ASSERT_FALSE(colours.empty());
  EXPECT_EQ(u32(colours.back().args[0]), 0xFFFFFFFFu);
  const f32 spin = gFlareSpin;
  Flare_DrawRings(f);
  Flare_DrawRings(f);
  // A glow turns the shared spin by 0.1 s x 100 = 10, so two calls in one frame add 20.
  EXPECT_NEAR(gFlareSpin - spin, 2.0f * 0.1f * 100.0f, 1e-3f);
}

TEST_F(FlareTest, FlareGrpLoadsOnlyForALevelWithFlares) {
  TempDir dir;
  ASSERT_TRUE(Materials_Init());
  ASSERT_TRUE(Fixture_WriteFile("FLARE.GRP", FlareGrp_Build({FlareTexture_Sun(32), FlareTexture_Ring(64)})));
  const i32 before = Materials_Count();
  // With an empty flare table the load returns 0 before it adds materials.
  EXPECT_EQ(Flare_LoadTextures("FLARE.GRP"), 0);
  EXPECT_EQ(gFlareTextures, 0);
  EXPECT_EQ(Materials_Count(), before) << "not loaded";

  AddAhead(0, 0, 1000);
  EXPECT_EQ(Flare_LoadTextures("FLARE.GRP"), 1);
  EXPECT_EQ(gFlareTextures, 1);
  ASSERT_EQ(Materials_Count(), before + 2);
  // The order in the file decides the use: the first texture is the sun, the second the ring.
  EXPECT_EQ(gFlareSunMaterial, before);
  EXPECT_EQ(gFlareRingMaterial, before + 1);
  EXPECT_EQ(Materials_Get(before + 1)->width, 64);
  // Loading again finds the same materials.
  EXPECT_EQ(Flare_LoadTextures("FLARE.GRP"), 1);
  EXPECT_EQ(Materials_Count(), before + 2);

  // One texture: the rings use the sun's.
  ASSERT_TRUE(Fixture_WriteFile("ONE.GRP", FlareGrp_Build({FlareTexture_Sun(16)})));
  EXPECT_EQ(Flare_LoadTextures("ONE.GRP"), 1);
  EXPECT_EQ(gFlareRingMaterial, gFlareSunMaterial);

  // A record whose pixels run past the file, a side of 0, an unknown format:
  // the texture gets -1 and the flare draws without it.
  std::vector<u8> bad = FlareGrp_Build({FlareTexture_Sun(16), FlareTexture_Ring(16)});
  // Copied before the edits below, so this file has the format change as its only difference.
  std::vector<u8> wrongFormat = bad;
  const size_t rec0 = 44, rec1 = 44 + 88;
  bad[rec0 + 28] = 0;           // width 0
  // The high byte of the width: 256 + 16 = 272, while the file holds pixels for a side of 16.
  bad[rec1 + 29] = 1;           // width 272
  wrongFormat[rec0 + 36] = 0x34;  // format 0x834
  ASSERT_TRUE(Fixture_WriteFile("BAD.GRP", bad));
  // A group whose table can be read counts as loaded even when both of its textures are turned
  // down.
  EXPECT_EQ(Flare_LoadTextures("BAD.GRP"), 1);
  EXPECT_EQ(gFlareSunMaterial, -1);
  EXPECT_EQ(gFlareRingMaterial, -1);
  ASSERT_TRUE(Fixture_WriteFile("FMT.GRP", wrongFormat));
  EXPECT_EQ(Flare_LoadTextures("FMT.GRP"), 1);
  EXPECT_EQ(gFlareSunMaterial, -1);
  RecBackend_Clear();
  gFlares[0].fade = 1.0f;
  Flare_Render(&gFlares[0]);
  Flare_DrawRings(&gFlares[0]);
  EXPECT_GT(RecBackend_Count("R_DrawPoly"), 0);

  // A table past the end of the file: unreadable, no flares.
  std::vector<u8> cut = FlareGrp_Build({FlareTexture_Sun(16)});
  // Moves the start of the texture table behind the last byte of the file.
  cut[12] = 200;
  ASSERT_TRUE(Fixture_WriteFile("CUT.GRP", cut));
  EXPECT_EQ(Flare_LoadTextures("CUT.GRP"), 0);
  EXPECT_EQ(Flare_LoadTextures("MISSING.GRP"), 0);
  Materials_Truncate(before);
}
