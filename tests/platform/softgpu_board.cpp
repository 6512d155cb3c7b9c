#include "platform/softgpu_board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// The 52-byte vertex the back end hands over: xy 0, colour 16, st 20, depth 28, q 32.
struct Vtx {
  f32 x, y, z, w;
  u32 colour;
  f32 s, t, depth, q;
  u32 spare[4];
};
static_assert(sizeof(Vtx) == 52);

void OpenBoard() {
  Board_Configure(Board_DefaultConfig());
  Board_GlideInit();
  ASSERT_NE(Board_SstWinOpen(nullptr, BOARD_RES_640x480, 0, BOARD_COLORFORMAT_ARGB, BOARD_ORIGIN_UPPER_LEFT, 2, 1), 0u);
  Board_Reset(BOARD_VERTEX_PARAMETER);
  Board_VertexLayout(BOARD_PARAM_XY, 0, BOARD_PARAM_ENABLE);
  Board_VertexLayout(BOARD_PARAM_Z, 28, BOARD_PARAM_ENABLE);
  Board_VertexLayout(BOARD_PARAM_Q, 32, BOARD_PARAM_ENABLE);
  Board_VertexLayout(BOARD_PARAM_ST0, 20, BOARD_PARAM_ENABLE);
  Board_VertexLayout(BOARD_PARAM_PARGB, 16, BOARD_PARAM_ENABLE);
}

// The board opened to draw an 8 x 8 red texture alone, point sampled, from
// 0x400.
struct RedTextureBoard {
  std::vector<u16> red = std::vector<u16>(8 * 8, 0xF800), green = std::vector<u16>(8 * 8, 0x07E0);
  BoardTexInfo info{3, 3, 0, BOARD_TEXFMT_RGB_565, red.data()};
  RedTextureBoard() {
    OpenBoard();
    Board_ColorCombine(BOARD_COMBINE_FUNCTION_SCALE_OTHER, BOARD_COMBINE_FACTOR_ONE, BOARD_COMBINE_LOCAL_CONSTANT,
                       BOARD_COMBINE_OTHER_TEXTURE, 0);
    Board_TexFilterMode(BOARD_TMU0, BOARD_TEXTUREFILTER_POINT, BOARD_TEXTUREFILTER_POINT);
    Board_TexDownloadMipMap(BOARD_TMU0, 0x400, BOARD_MIPMAPLEVELMASK_BOTH, &info);
    Board_TexSource(BOARD_TMU0, 0x400, BOARD_MIPMAPLEVELMASK_BOTH, &info);
  }
  // Green texels over the red ones at the same address.
  void DownloadGreen() {
    info.data = green.data();
    Board_TexDownloadMipMap(BOARD_TMU0, 0x400, BOARD_MIPMAPLEVELMASK_BOTH, &info);
  }
  // A right triangle of legs 64 with its right angle at x, y.
  static void Triangle(f32 x, f32 y) {
    Vtx v[3] = {};
    const f32 xy[3][2] = {{x, y}, {x + 64, y}, {x, y + 64}};
    for (int i = 0; i < 3; ++i) {
      v[i].x = xy[i][0];
      v[i].y = xy[i][1];
      v[i].q = 1;
    }
    Board_DrawTriangle(&v[0], &v[1], &v[2]);
  }
};

}  // namespace

TEST(SoftBoard, QueryGetAndNames) {
  BoardConfig c = Board_DefaultConfig();
  c.modes = {{8, 0, 2, 1}, {8, 3, 2, 1}, {7, 0, 1, 1}};
  Board_Configure(c);
  Board_GlideInit();
  const BoardResolution any{(i32)BOARD_QUERY_ANY, (i32)BOARD_QUERY_ANY, (i32)BOARD_QUERY_ANY, 1};
  ASSERT_EQ(Board_QueryResolutions(&any, nullptr), 48);
  BoardResolution list[3];
  Board_QueryResolutions(&any, list);
  EXPECT_EQ(list[1].refresh, 3);
  i32 v[2] = {};
  EXPECT_EQ(Board_Get(BOARD_MEMORY_TMU, 4, v), 4u);
  EXPECT_EQ(v[0], 4 << 20);
  EXPECT_EQ(Board_Get(BOARD_WDEPTH_MIN_MAX, 4, v), 0u);  // too short for two values
  EXPECT_EQ(Board_Get(BOARD_WDEPTH_MIN_MAX, 8, v), 8u);
  EXPECT_EQ(Board_Get(0x7777, 4, v), 0u);
  EXPECT_EQ(Board_SstWinOpen(nullptr, 16, 0, 0, 0, 2, 1), 0u);  // no such resolution
  EXPECT_EQ(Board_SstWinOpen(nullptr, 8, 0, 0, 0, 1, 1), 0u);   // one colour buffer
  EXPECT_NE(Board_SstWinOpen(nullptr, 8, 0xFF, 0, 0, 2, 1), 0u);
  EXPECT_EQ(Board_View().width, 800);
  EXPECT_EQ(Board_GetProc("Board_DrawTriangle"), reinterpret_cast<BoardProc>(Board_DrawTriangle));
  EXPECT_EQ(Board_GetProc("grDrawTriangle"), nullptr);
  Board_GlideShutdown();
}

TEST(SoftBoard, DrawsScreenVerticesAndReadsBack) {
  OpenBoard();
  Board_BufferClear(0xFF0000FF, 0, 0);
  Board_ColorCombine(BOARD_COMBINE_FUNCTION_LOCAL, BOARD_COMBINE_FACTOR_ZERO, BOARD_COMBINE_LOCAL_ITERATED,
                     BOARD_COMBINE_OTHER_CONSTANT, 0);
  Board_DepthBufferMode(BOARD_DEPTHBUFFER_ZBUFFER);
  Board_DepthBufferFunction(SGPU_CMP_GREATER);
  Vtx v[4] = {};
  const f32 xy[4][2] = {{10, 10}, {100, 10}, {100, 50}, {10, 50}};
  for (int i = 0; i < 4; ++i) {
    v[i].x = xy[i][0];
    v[i].y = xy[i][1];
    v[i].colour = 0xFFFF0000;
    v[i].depth = 1000;
    v[i].q = 1;
  }
  Board_DrawVertexArrayContiguous(BOARD_TRIANGLE_FAN, 4, v, sizeof(Vtx));
  EXPECT_EQ(gSgpuCounters.triangles >= 2, true);
  Board_BufferSwap(0);
  u16 px[2 * 2];
  ASSERT_EQ(Board_LfbReadRegion(BOARD_BUFFER_FRONTBUFFER, 9, 10, 2, 2, 4, px), 1);
  EXPECT_EQ(px[0], 0x001F);  // outside: the clear colour
  EXPECT_EQ(px[1], 0xF800);
  EXPECT_EQ(Board_LfbReadRegion(BOARD_BUFFER_FRONTBUFFER, 639, 0, 2, 1, 4, px), 0);  // past the edge
  BoardLfbInfo info{};
  ASSERT_EQ(Board_LfbLock(BOARD_LFB_WRITE_ONLY, BOARD_BUFFER_BACKBUFFER, 0, 0, 0, &info), 1);
  EXPECT_EQ(info.strideBytes, 1280u);
  EXPECT_EQ(Board_LfbLock(BOARD_LFB_WRITE_ONLY, BOARD_BUFFER_BACKBUFFER, 0, 0, 0, &info), 0);  // already locked
  EXPECT_EQ(Board_LfbUnlock(BOARD_LFB_WRITE_ONLY, BOARD_BUFFER_BACKBUFFER), 1);
  Board_GlideShutdown();
}

TEST(SoftBoard, TexturesLiveInTextureMemory) {
  OpenBoard();
  // A 4x2 565 chain of two levels (4x2 then 2x1), levels padded to 8 bytes.
  std::vector<u16> chain(8 + 4, 0);
  for (int i = 0; i < 8; ++i) chain[i] = 0xF800;
  chain[8] = 0x07E0;
  BoardTexInfo info{1, 2, 1, BOARD_TEXFMT_RGB_565, chain.data()};
  EXPECT_EQ(Board_ChainBytes(info), 16u + 8u);
  Board_TexDownloadMipMap(BOARD_TMU0, 0x1000, BOARD_MIPMAPLEVELMASK_BOTH, &info);
  const BoardView view = Board_View();
  u16 first;
  std::memcpy(&first, view.textureMemory + 0x1000, 2);
  EXPECT_EQ(first, 0xF800);
  std::memcpy(&first, view.textureMemory + 0x1010, 2);
  EXPECT_EQ(first, 0x07E0);
  Board_TexSource(BOARD_TMU0, 0x1000, BOARD_MIPMAPLEVELMASK_BOTH, &info);
  EXPECT_EQ(view.state->texture.levelCount, 2);
  EXPECT_EQ(view.state->texture.levels[1].widthLog2, 1);
  EXPECT_FLOAT_EQ(view.state->texture.scaleS, 4.0f / 256.0f);
  // A chain that would run past the end of texture memory is neither stored nor sourced.
  Board_TexDownloadMipMap(BOARD_TMU0, view.textureMemorySize - 8, BOARD_MIPMAPLEVELMASK_BOTH, &info);
  Board_TexSource(BOARD_TMU0, view.textureMemorySize - 8, BOARD_MIPMAPLEVELMASK_BOTH, &info);
  EXPECT_EQ(view.state->texture.levelCount, 0);
  BoardTexInfo bad{3, 2, 0, BOARD_TEXFMT_RGB_565, chain.data()};
  EXPECT_EQ(Board_ChainBytes(bad), 0u);
  Board_GlideShutdown();
}

TEST(SoftBoard, ADownloadOverTheSourcedTextureIsSeen) {
  RedTextureBoard board;
  u16 px = 0;
  RedTextureBoard::Triangle(0, 0);
  Board_BufferSwap(0);
  Board_LfbReadRegion(BOARD_BUFFER_FRONTBUFFER, 4, 4, 1, 1, 2, &px);
  EXPECT_EQ(px, 0xF800);
  board.DownloadGreen();  // no new source
  RedTextureBoard::Triangle(0, 0);
  Board_BufferSwap(0);
  Board_LfbReadRegion(BOARD_BUFFER_FRONTBUFFER, 4, 4, 1, 1, 2, &px);
  EXPECT_EQ(px, 0x07E0);
  Board_GlideShutdown();
}

// With several threads the board queues its drawing: a download between two
// draws of one frame leaves the first with the old texels, a read within the
// frame sees what was drawn, and a draw while the buffer is locked lands
// before the program's own writes through the lock.
TEST(SoftBoard, QueuedDrawingKeepsItsOrderAroundDownloadsReadsAndLocks) {
  Sgpu_SetThreads(4);
  RedTextureBoard board;
  auto triangle = RedTextureBoard::Triangle;
  Board_BufferClear(0, 0, 0);
  triangle(0, 0);
  board.DownloadGreen();
  triangle(0, 200);
  u16 px[2] = {};
  ASSERT_EQ(Board_LfbReadRegion(BOARD_BUFFER_BACKBUFFER, 4, 4, 1, 1, 2, &px[0]), 1);
  ASSERT_EQ(Board_LfbReadRegion(BOARD_BUFFER_BACKBUFFER, 4, 204, 1, 1, 2, &px[1]), 1);
  EXPECT_EQ(px[0], 0xF800);
  EXPECT_EQ(px[1], 0x07E0);

  BoardLfbInfo lfb{};
  ASSERT_EQ(Board_LfbLock(BOARD_LFB_WRITE_ONLY, BOARD_BUFFER_BACKBUFFER, 0, 0, 0, &lfb), 1);
  triangle(300, 0);
  u16* row = reinterpret_cast<u16*>(static_cast<u8*>(lfb.ptr) + 4 * lfb.strideBytes);
  EXPECT_EQ(row[304], 0x07E0);
  row[305] = 0x001F;
  Board_LfbUnlock(BOARD_LFB_WRITE_ONLY, BOARD_BUFFER_BACKBUFFER);
  Board_BufferSwap(0);
  ASSERT_EQ(Board_LfbReadRegion(BOARD_BUFFER_FRONTBUFFER, 304, 4, 2, 1, 4, px), 1);
  EXPECT_EQ(px[0], 0x07E0);
  EXPECT_EQ(px[1], 0x001F);
  Board_GlideShutdown();
  Sgpu_SetThreads(0);
}

// Fans, polygons, strips and lists of a vertex array draw what their
// triangles drawn one by one draw (fans and polygons about the first vertex; strips without turning every
// other triangle; a list's incomplete last triangle left out), blended over
// each other so that the order shows; arrays of fewer than three vertices
// draw nothing.
TEST(SoftBoard, VertexArraysDrawTheirTrianglesInOrder) {
  Vtx v[9] = {};
  for (int i = 0; i < 9; ++i) {
    v[i].x = 40.0f + 60.0f * (f32)(i % 3) + (f32)(i * 7 % 11);
    v[i].y = 30.0f + 50.0f * (f32)(i / 3) + (f32)(i * 5 % 13);
    v[i].colour = 0x80000000u | (0x3F1F7Fu * (u32)(i + 1) & 0xFFFFFF);
    v[i].depth = 100.0f + (f32)i;
    v[i].q = 1.0f / (1.0f + 0.1f * (f32)i);
    v[i].s = v[i].t = 0;
  }
  auto draw = [&](bool asArrays) {
    OpenBoard();
    Board_BufferClear(0xFF102030, 0, 0);
    Board_ColorCombine(BOARD_COMBINE_FUNCTION_LOCAL, BOARD_COMBINE_FACTOR_ZERO, BOARD_COMBINE_LOCAL_ITERATED,
                       BOARD_COMBINE_OTHER_CONSTANT, 0);
    Board_AlphaBlendFunction(BOARD_BLEND_SRC_ALPHA, BOARD_BLEND_ONE_MINUS_SRC_ALPHA, BOARD_BLEND_ONE, BOARD_BLEND_ZERO);
    const u32 modes[4] = {BOARD_TRIANGLE_FAN, BOARD_POLYGON, BOARD_TRIANGLE_STRIP, BOARD_TRIANGLES};
    for (u32 mode : modes)
      for (u32 count : {0u, 2u, 3u, 5u, 8u, 9u}) {
        if (asArrays) {
          Board_DrawVertexArrayContiguous(mode, count, v, sizeof(Vtx));
          continue;
        }
        for (u32 i = 2; i < count; ++i) {
          if (mode == BOARD_TRIANGLE_FAN || mode == BOARD_POLYGON) Board_DrawTriangle(&v[0], &v[i - 1], &v[i]);
          else if (mode == BOARD_TRIANGLE_STRIP) Board_DrawTriangle(&v[i - 2], &v[i - 1], &v[i]);
          else if (i % 3 == 2) Board_DrawTriangle(&v[i - 2], &v[i - 1], &v[i]);
        }
      }
    const u64 triangles = gSgpuCounters.triangles;
    Board_BufferSwap(0);
    const u64 hash = Sgpu_Hash(Board_View().front, true);
    Board_GlideShutdown();
    return std::pair{hash, triangles};
  };
  const u64 before = gSgpuCounters.triangles;
  const auto [one, afterOne] = draw(false);
  const auto [arrays, afterArrays] = draw(true);
  EXPECT_EQ(arrays, one);
  EXPECT_EQ(afterArrays - afterOne, afterOne - before);
}
