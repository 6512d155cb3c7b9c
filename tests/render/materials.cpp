/*
 * Exercises the material table and the stepping of animated materials. Tex_Prepare turns an image
 * record into a Material, and Materials_Merge either stores it and returns its new index or
 * returns the index of an equal one already there. The recorder counts what is created and
 * deleted, and the space's block functions show whether pixel memory was released. The table is a
 * global, so the fixture shuts it down both before and after a test.
 */
#include "core/containers.h"
#include "core/frametime.h"
#include "core/space.h"
#include "render/material.h"
#include "tests/support/recording_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class Materials : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorder goes in first because shutting down a table that still holds materials calls
    // R_DeleteMaterial.
    RecBackend_Install();
    Materials_Shutdown();
    ASSERT_TRUE(Materials_Init());
  }
  void TearDown() override { Materials_Shutdown(); }

  // A prepared 8x8 RGB material named `name`, its pixels in the space.
  static Material* Prepare(const char* name, u8 fill = 0x40) {
    std::vector<u8> px(8 * 8 * 3, fill);
    ImageRecord img{};
    std::strncpy(img.name, name, sizeof img.name);
    img.width = img.height = 8;
    img.pixels = Space_Alloc(u32(px.size()));
    Space_Write(img.pixels, px.data(), u32(px.size()));
    return Tex_Prepare(&img, 7, 0);
  }
};

}  // namespace

TEST_F(Materials, IdenticalImagesShareOneMaterial) {
  G_FrameTick = 1234;
  Material* first = Prepare("stone");
  // A nonzero count, so that the zero read back below shows the merge resetting it.
  first->usesThisFrame = 5;
  const i32 a = Materials_Merge(first);
  ASSERT_EQ(a, 0);
  const Material* stored = Materials_Get(a);
  EXPECT_EQ(stored->lastFrameTime, 1234u);
  EXPECT_EQ(stored->usesThisFrame, 0);
  EXPECT_NE(stored->handle, 0u);
  EXPECT_TRUE(Space_Valid(stored->pixels.a, 1));

  // The fill is 0x99 against 0x40, so the match also shows that pixel contents are not compared.
  Material* second = Prepare("stone", 0x99);  // same name, size, format, flags, frames
  // The address is kept now because the merge sets the field to 0.
  const u32 secondPixels = second->pixels.a;
  EXPECT_EQ(Materials_Merge(second), a);
  EXPECT_FALSE(Space_Valid(secondPixels, 1));  // the second loader's pixels are freed
  EXPECT_EQ(second->pixels.a, 0u);
  EXPECT_EQ(Materials_Count(), 1);
  EXPECT_EQ(RecBackend_Count("R_CreateMaterial"), 1);

  EXPECT_EQ(Materials_Merge(Prepare("stone2")), 1);
  EXPECT_EQ(Materials_Merge(nullptr), -1);
  EXPECT_EQ(Materials_Get(2), nullptr);
  EXPECT_EQ(Materials_Get(-1), nullptr);
}

TEST_F(Materials, TableGrowsTruncatesAndShutsDown) {
  char name[16];
  for (int i = 0; i < 40; ++i) {
    std::snprintf(name, sizeof name, "tex%02d", i);
    ASSERT_EQ(Materials_Merge(Prepare(name)), i);
  }
  EXPECT_EQ(gMaterials->capacity, 48);
  gBaseTextureCount = 10;
  // Index 10 is the first entry to be dropped, so its address must be read before the truncation.
  const u32 levelPixels = Materials_Get(10)->pixels.a;
  Materials_Truncate(gBaseTextureCount);
  EXPECT_EQ(Materials_Count(), 10);
  EXPECT_EQ(RecBackend_Count("R_DeleteMaterial"), 30);
  EXPECT_FALSE(Space_Valid(levelPixels, 1));
  Materials_ResetResidency();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Materials_Get(i)->handle, 0u);
  const u32 blocks = Space_BlockCount();
  Materials_Shutdown();
  EXPECT_EQ(gMaterials, nullptr);
  EXPECT_EQ(gBaseTextureCount, 0);
  EXPECT_EQ(RecBackend_Count("R_DeleteMaterial"), 40);
  EXPECT_EQ(Space_BlockCount(), blocks - 12);  // ten pixel blocks, the records, the header
}

TEST_F(Materials, FrameStep) {
  Material m{};
  m.flags = kMatAnimated | 10u << kMatFpsShift;
  m.frameCount = 4;
  m.lastFrameTime = 1000;
  // The time advances by whole frames only: 1000 + 2 x 100 = 1200, and the remaining 50 ms count
  // towards the next step. From 1200 to 1450 is again two frames, and (2 + 2) mod 4 gives frame 0.
  EXPECT_EQ(Material_StepFrame(&m, 1250), 2);  // 250 ms at 10 fps: two frames
  EXPECT_EQ(m.lastFrameTime, 1200u);
  EXPECT_EQ(Material_StepFrame(&m, 1200), 2);  // same tick: no step
  EXPECT_EQ(Material_StepFrame(&m, 1450), 0);  // wraps modulo the frame count
  EXPECT_EQ(m.lastFrameTime, 1400u);

  Material still = m;
  still.flags = kMatAnimated;  // a rate of 0
  EXPECT_EQ(Material_StepFrame(&still, 9999), m.currentFrame);
  still.flags = m.flags;
  still.frameCount = 0;
  EXPECT_EQ(Material_StepFrame(&still, 9999), m.currentFrame);
  Material plain = m;
  plain.flags = 0;
  EXPECT_EQ(Material_StepFrame(&plain, 5000), m.currentFrame);
  EXPECT_EQ(plain.lastFrameTime, 1400u);
}
