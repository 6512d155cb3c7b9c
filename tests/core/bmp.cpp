#include "core/bmp.h"

#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

TEST(Bmp, TinyImageBytes) {
  TempDir dir;
  // 2 x 2, top row white and black, bottom row pure red and pure blue.
  const u16 pixels[4] = {0xFFFF, 0x0000, 0xF800, 0x001F};
  ASSERT_EQ(Bmp_Write565("Mirn_000.BMP", 2, 2, pixels), 1);
  const std::vector<u8> expected = {
      'B', 'M', 70, 0, 0, 0,  0, 0, 0, 0,  54, 0, 0, 0,  // file header
      40, 0, 0, 0,  2, 0, 0, 0,  2, 0, 0, 0,  1, 0,  24, 0,  0, 0, 0, 0,  0, 0, 0, 0,
      0xEB, 0x08, 0, 0,  0xEB, 0x08, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
      // bottom row first: red (7, 3, 255), blue (255, 3, 7), 2 bytes of padding
      7, 3, 255,  255, 3, 7,  0, 0,
      // top row: white, black as (7, 3, 7)
      255, 255, 255,  7, 3, 7,  0, 0,
  };
  EXPECT_EQ(Fixture_ReadFile(dir / "Mirn_000.BMP"), expected);
}

TEST(Bmp, RowSizesAndFileSize) {
  EXPECT_EQ(Bmp_RowSize(640), 1920u);
  EXPECT_EQ(Bmp_RowSize(638), 1916u);
  EXPECT_EQ(Bmp_RowSize(1), 4u);
  TempDir dir;
  std::vector<u16> screen(640 * 480, 0x7BEF);
  ASSERT_EQ(Bmp_Write565("shot.bmp", 640, 480, screen.data()), 1);
  EXPECT_EQ(std::filesystem::file_size(dir / "shot.bmp"), 921654u);
}

TEST(Bmp, NeverReplacesAFileAndRefusesBadSizes) {
  TempDir dir;
  ASSERT_TRUE(Fixture_WriteText("Mirn_001.BMP", "keep me"));
  const u16 pixel = 0xFFFF;
  EXPECT_EQ(Bmp_Write565("Mirn_001.BMP", 1, 1, &pixel), 0);
  EXPECT_EQ(Bmp_Write565("mirn_001.bmp", 1, 1, &pixel), 0);  // names match without case
  auto kept = Fixture_ReadFile(dir / "Mirn_001.BMP");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
  EXPECT_EQ(Bmp_Write565("zero.bmp", 0, 4, &pixel), 0);
  EXPECT_EQ(Bmp_Write565("neg.bmp", 4, -1, &pixel), 0);
  EXPECT_EQ(Bmp_Write565("null.bmp", 1, 1, nullptr), 0);
  EXPECT_EQ(Bmp_Write565("nodir\\x.bmp", 1, 1, &pixel), 0);
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary file left behind
}
