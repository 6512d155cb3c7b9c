// Screenshots of frames drawn by the OpenGL back end.
#include "tests/render/gltest.h"

#include "game/screenshot.h"
#include "render/render.h"
#include "tests/fixtures/temp_dir.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

// A file that cannot be opened gives an empty vector, which the last test uses as proof that
// nothing was written.
std::vector<u8> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Puts a little-endian number together byte by byte, whatever the host's byte order or the
// offset's alignment. The caller makes sure that four bytes are there from the offset on.
u32 Le32(const std::vector<u8>& b, size_t at) {
  return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}

// A frame cleared to blue with a red square at the top left.
void DrawFrame() {
  // Colours are written as alpha, red, green, blue: this is opaque blue, and 0xFFFF0000 below is
  // opaque red.
  gClearColor = 0xFF0000FF;
  R_BeginFrame();
  // Depth and blending are set so that neither can reject or mix the square's pixels.
  R_DepthFunc(kDepthAlways);
  R_ColorCombine(kCombineConstant);
  R_AlphaCombine(kCombineConstant);
  R_BlendMode(kBlendOpaque);
  R_ConstantColor(0xFFFF0000);
  const f32 xs[4] = {0, 8, 8, 0}, ys[4] = {0, 0, 8, 8};
  for (i32 i = 0; i < 4; ++i) {
    gVertexBuffer[i] = {};
    gVertexBuffer[i].x = xs[i];
    gVertexBuffer[i].y = ys[i];
    gVertexBuffer[i].q = 1.0f;
  }
  gPolyVerts = gVertexBuffer;
  gPolyVertCount = 4;
  R_DrawPoly();
}

}  // namespace

TEST(Screenshot, TwoShotsGetTheNextNamesAndTheFramePixels) {
  GLTestScreen screen;
  ASSERT_TRUE(screen.Start(640, 480));
  TempDir dir;
  DrawFrame();
  gScreenshotCounter = 0;
  EXPECT_EQ(Screenshot_Save(), 1);
  EXPECT_EQ(Screenshot_Save(), 1);
  for (const char* name : {"Mirn_000.BMP", "Mirn_001.BMP"}) {
    std::vector<u8> bmp = ReadFile(dir / name);
    // A 54-byte header and 640 * 480 pixels of 3 bytes: 54 + 921600 = 921654.
    ASSERT_EQ(bmp.size(), 921654u) << name;
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(Le32(bmp, 18), 640u);
    EXPECT_EQ(Le32(bmp, 22), 480u);
    // Rows run bottom-up: the top-left pixel is the first of the last row.
    const size_t top = 54 + size_t(479) * 1920;
    // The drawn red has no blue or green, but the lowest three bits of blue and the lowest two of
    // green are expected set, hence 7 and 3 instead of 0.
    EXPECT_EQ(bmp[top + 0], 7);    // blue
    EXPECT_EQ(bmp[top + 1], 3);    // green
    EXPECT_EQ(bmp[top + 2], 255);  // red
    // The first row in the file is the lowest on screen, so its last pixel starts at 54 + 1917 =
    // 1971 and shows the blue background.
    const size_t bottomRight = 54 + 639 * 3;
    EXPECT_EQ(bmp[bottomRight + 0], 255);
    EXPECT_EQ(bmp[bottomRight + 2], 7);
  }
}

TEST(Screenshot, TakenNamesAreSkippedAndTheCounterRunsOn) {
  GLTestScreen screen;
  ASSERT_TRUE(screen.Start(64, 48));
  TempDir dir;
  // Names 000 to 004 are taken by files of one byte, so the first shot has to go to 005 although
  // the counter starts at 0.
  for (i32 i = 0; i < 5; ++i) std::ofstream(dir / ("Mirn_00" + std::to_string(i) + ".BMP")) << "x";
  DrawFrame();
  gScreenshotCounter = 0;
  EXPECT_EQ(Screenshot_Save(), 1);
  // A row is 64 * 3 = 192 bytes, already a multiple of 4, so no padding enters the size: 54 + 9216
  // = 9270.
  EXPECT_EQ(ReadFile(dir / "Mirn_005.BMP").size(), 54u + 64 * 3 * 48);
  EXPECT_EQ(ReadFile(dir / "Mirn_000.BMP").size(), 1u);  // never overwritten
  EXPECT_EQ(Screenshot_Save(), 1);
  EXPECT_EQ(ReadFile(dir / "Mirn_006.BMP").size(), 54u + 64 * 3 * 48);
}

TEST(Screenshot, NoScreenImageAnswersZero) {
  R_ClearSlots();
  // With an empty function in this slot no image is delivered, and the save must give up before it
  // creates a file.
  R_ReadScreen = R_Null;
  TempDir dir;
  EXPECT_EQ(Screenshot_Save(), 0);
  EXPECT_TRUE(ReadFile(dir / "Mirn_000.BMP").empty());
}
