#include "render/image565.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
std::vector<u16> Pattern(i32 w, i32 h) {
  std::vector<u16> p(size_t(w) * h);
  for (size_t i = 0; i < p.size(); ++i) p[i] = u16(i * 2654435761u >> 7);
  return p;
}
}  // namespace

TEST(Image565, TwoToOneAveragesEvenAlignedBlocks) {
  std::vector<u16> src(512 * 512, 0);
  src[0] = 0xF800;  // block (0, 0): red + three blacks
  src[2 * 512 + 2] = 0x07E0;
  src[2 * 512 + 3] = 0x07E0;  // block (1, 1): two greens
  std::vector<u16> dst(256 * 256, 0xFFFF);
  Image565_Downscale(src.data(), 512, 512, dst.data(), 256, 256);
  EXPECT_EQ(dst[0], (0xF800 / 4) & 0xF800);
  EXPECT_EQ(dst[256 + 1], (0x07E0 * 2 / 4) & 0x07E0);
  EXPECT_EQ(dst[2], 0);
}

TEST(Image565, FieldsAverageInPlace) {
  const u16 src[2] = {0xF800, 0x0000};
  u16 dst = 0;
  Image565_Downscale(src, 2, 1, &dst, 1, 1);
  EXPECT_EQ(dst, 0x7800);
}

TEST(Image565, EqualSizesCopy) {
  std::vector<u16> src = Pattern(37, 23), dst(src.size());
  Image565_Downscale(src.data(), 37, 23, dst.data(), 37, 23);
  EXPECT_EQ(src, dst);
}

TEST(Image565, OddRatioBoxesOfTwoColumnsByOneRow) {
  // 428 x 321 -> 256 x 256: boxes 2 x 1; column 255 reads source columns 426 and 427.
  std::vector<u16> src(428 * 321, 0);
  for (i32 y = 0; y < 321; ++y) src[size_t(y) * 428 + 426] = 0x001E, src[size_t(y) * 428 + 427] = 0x0002;
  std::vector<u16> dst(256 * 256);
  Image565_Downscale(src.data(), 428, 321, dst.data(), 256, 256);
  for (i32 j = 0; j < 256; ++j) EXPECT_EQ(dst[size_t(j) * 256 + 255], 0x0010) << j;
}

TEST(Image565, BoxesNeverReadPastTheSource) {
  // Ratios whose rounded boxes reach past the last row and column, and an
  // enlargement (boxes of one pixel); ASan checks the reads.
  struct Case {
    i32 sw, sh, dw, dh;
  };
  for (const Case& c : {Case{7, 7, 4, 4}, Case{11, 5, 6, 3}, Case{3, 3, 8, 8}, Case{1, 1, 1, 1}}) {
    std::vector<u16> src = Pattern(c.sw, c.sh), dst(size_t(c.dw) * c.dh, 0xABCD);
    Image565_Downscale(src.data(), c.sw, c.sh, dst.data(), c.dw, c.dh);
    if (c.dw > c.sw) {
      EXPECT_EQ(dst[0], src[0]);
    }
  }
}
