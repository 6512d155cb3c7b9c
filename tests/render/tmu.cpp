/*
 * Runs the texture memory manager of the Glide back end on a simulated board and checks where
 * textures land, when they are freed and at what size they download. A test calls Start, adds
 * materials to the shared table, binds them and closes frames with EndFrame, then reads the block
 * list, the handles, the board's call counters or its state. Start rewrites the global detail
 * shift and base, so a test sets its own values after it. Glide_Shutdown ends each run, also
 * inside the loops that start the back end several times.
 */
#include "render/glide/tmu.h"

#include "core/config.h"
#include "core/containers.h"
#include "core/frametime.h"
#include "core/space.h"
#include "platform/softgpu_board.h"
#include "render/glide/glide.h"
#include "render/material.h"
#include "render/render.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Start initialises this table anew and points gMaterials at it, so an index from AddMaterial is
// good only until the next Start.
RecordArray gTable;

// Starts the back end on a board with the given texture memory.
void Start(u32 memory) {
  BoardConfig c = Board_DefaultConfig();
  c.textureMemory = memory;
  Board_Configure(c);
  VideoSettingsBlock s{};
  s.screenX = 640;
  s.screenY = 480;
  // ASSERT_EQ leaves a function by a plain return, so Start has to return void.
  ASSERT_EQ(Glide_Init(nullptr, &s), 1);
  ASSERT_EQ(RecordArray_Init(&gTable, sizeof(Material), 8, 8), 1);
  gMaterials = &gTable;
  // Shift 1 means binds download at half size. Tests that reason in full texture sizes set it to 0
  // after Start; the detail stepping test relies on the 1.
  gTexLodShift = 1;
  gTexLodBase = 0;
  G_Renderer = 0;
}

// A square 565 material of side 2^log2 with `levels` levels, padded as the
// board pads them; answers its index.
i32 AddMaterial(i32 log2, i32 levels, u32 flags = 0, i32 frames = 1) {
  Material m{};
  m.width = m.height = 1 << log2;
  m.format = kFmt565;
  m.flags = flags;
  m.level0Bytes = m.width * m.height * 2;
  m.largeLog2 = log2;
  m.levelCount = levels;
  // The chain counts down from the largest side: log2 8 with 4 levels gives 5, that is 256, 128,
  // 64 and 32 texels.
  m.smallLog2 = log2 - levels + 1;
  // Two bytes a texel, but at least 8 bytes a level, so a 1x1 level counts 8 rather than 2. For
  // log2 8 and 3 levels the sum is 131072 + 32768 + 8192 = 172032.
  for (i32 k = 0; k < levels; ++k) m.frameBytes += std::max(8, (m.width >> k) * (m.height >> k) * 2);
  m.frameCount = frames;
  m.pixels = Addr32<u8>(Space_Alloc((u32)(m.frameBytes * frames)));
  return RecordArray_Append(&gTable, &m);
}

Material* M(i32 i) { return Materials_Get(i); }

// A shift of -1 leaves the detail to gTexLodShift; 0 or more asks for that shift explicitly.
void Bind(i32 i, i32 shift = -1) { R_SetMaterial(M(i), i, shift); }

void EndFrame() { R_TexMemFrame(); }

i32 BlockCount() {
  // Used and free blocks both count, so fully merged memory without a seam gives 1.
  i32 n = 0;
  for (TmuBlock* b = gTmuBlocks; b; b = b->next) ++n;
  return n;
}

}  // namespace

TEST(GlideTexMem, UnusedTexturesAreFreedAndDownloadAgain) {
  Start(1 << 20);
  const i32 a = AddMaterial(6, 1);
  gTexLodShift = 0;
  // Reset after Start, so that the counts below come from the binds alone.
  Board_ResetCounters();
  Bind(a);  // frame N
  EXPECT_NE(M(a)->handle, 0u);
  EXPECT_EQ(gBoundMaterial, a);
  EndFrame();
  EXPECT_NE(M(a)->handle, 0u);
  Bind(a);  // resident: source only
  EXPECT_EQ(gBoardCalls[BC_TexDownloadMipMap], 1u);
  EXPECT_EQ(gBoardCalls[BC_TexSource], 2u);
  // This call closes the frame that holds the second bind, so the texture survives it. Only the
  // next call sees a whole frame without a bind and frees it.
  EndFrame();
  EndFrame();  // frame N+1 without a bind
  EXPECT_EQ(M(a)->handle, 0u);
  EXPECT_EQ(BlockCount(), 1);  // the freed block merged back
  Bind(a);
  EXPECT_EQ(gBoardCalls[BC_TexDownloadMipMap], 2u);
  Glide_Shutdown();
}

TEST(GlideTexMem, TheSeamSplitsFourMegabytes) {
  Start(4 << 20);
  ASSERT_EQ(BlockCount(), 2);
  const i32 a = AddMaterial(8, 1);  // 128 KB
  gTexLodShift = 0;
  Bind(a);
  Tmu_ReleaseAll();
  EXPECT_EQ(M(a)->handle, 0u);
  EXPECT_EQ(BlockCount(), 2);
  for (int i = 0; i < 60; ++i) EndFrame();  // merge passes run
  EXPECT_EQ(BlockCount(), 2);
  // The end is the block's last byte, not one past it: 0x1FFFFF closes the first 2 MB. The free
  // neighbours on both sides of that line must stay two blocks.
  EXPECT_EQ(gTmuBlocks->end, 0x1FFFFFu);
  Glide_Shutdown();
}

TEST(GlideTexMem, SplitOnlyWith1024BytesLeft) {
  struct Case { u32 spare; i32 blocks; };
  for (const Case& c : {Case{1000, 1}, Case{1024, 2}}) {
    const u32 need = 64 * 64 * 2;
    // The usable block is one byte smaller than the memory. With need = 8192, a spare of 1000
    // leaves one block of 9192, while 1024 is split into 8192 and a free 1024.
    Start(need + c.spare + 1);  // one block of need + spare bytes
    const i32 a = AddMaterial(6, 1);
    gTexLodShift = 0;
    Bind(a);
    EXPECT_EQ(BlockCount(), c.blocks) << c.spare;
    EXPECT_EQ(gTmuBlocks->size, c.blocks == 1 ? need + c.spare : need);
    Glide_Shutdown();
  }
}

TEST(GlideTexMem, BestFitAndEvictionOfTheBestFittingBlock) {
  Start(1 << 20);
  gTexLodShift = 0;
  const i32 big = AddMaterial(8, 1), small = AddMaterial(5, 1), mid = AddMaterial(6, 1);
  Bind(big);
  Bind(small);
  Bind(mid);
  EndFrame();
  // Only big and mid are bound in this second frame, so its end frees the 2048 bytes between them.
  Bind(big);
  Bind(mid);
  EndFrame();  // small is freed: a 2 KB hole between big and mid
  const i32 again = AddMaterial(5, 1);
  Bind(again);
  EXPECT_EQ(Tmu_BlockOf(M(again), again)->start, 128u * 1024);  // the hole, not the tail
  Glide_Shutdown();

  // Memory full of used blocks: the smallest that fits is taken whole.
  const u32 one = 64 * 64 * 2;
  Start(3 * one + 1);
  gTexLodShift = 0;
  const i32 x = AddMaterial(6, 1), y = AddMaterial(6, 1), z = AddMaterial(6, 1), w = AddMaterial(6, 1);
  Bind(x);
  Bind(y);
  Bind(z);
  // All three blocks were bound in this same frame and are equally large. The one at address 0 is
  // taken, so x loses its handle.
  Bind(w);
  EXPECT_EQ(M(x)->handle, 0u);
  EXPECT_NE(M(w)->handle, 0u);
  EXPECT_EQ(Tmu_BlockOf(M(w), w)->start, 0u);
  const i32 huge = AddMaterial(8, 1);
  Board_ResetCounters();
  Bind(huge);  // nothing is large enough: skipped
  EXPECT_EQ(gBoardCalls[BC_TexSource], 0u);
  EXPECT_EQ(gBoundMaterial, w);
  Glide_Shutdown();
}

TEST(GlideTexMem, ExplicitShiftKeepsTheResidentDetail) {
  Start(1 << 20);
  const i32 a = AddMaterial(8, 4);
  gTexLodShift = 2;
  Bind(a);
  EXPECT_EQ(Board_View().state->texture.levels[0].widthLog2, 6);
  // Asking for full detail does not replace the copy already resident at shift 2; it only marks
  // the material to keep its detail.
  Bind(a, 0);
  EXPECT_EQ(Board_View().state->texture.levels[0].widthLog2, 6);
  EXPECT_EQ(M(a)->keepFullDetail, 1);
  EndFrame();  // fits at shift 0, but the fixed-detail texture is not dropped
  EXPECT_EQ(gTexLodShift, 0);
  EXPECT_NE(M(a)->handle, 0u);
  EXPECT_EQ(gTmuRedownloadPending, 0);
  Glide_Shutdown();
}

TEST(GlideTexMem, ShiftBeyondTheChainIsClamped) {
  Start(1 << 20);
  const i32 a = AddMaterial(8, 3);  // levels 256, 128, 64
  // Shift 5 would leave no level of the three, so it is cut to 2 and the 64-texel level alone is
  // downloaded.
  Bind(a, 5);
  EXPECT_EQ(Board_View().state->texture.levelCount, 1);
  EXPECT_EQ(Board_View().state->texture.levels[0].widthLog2, 6);
  EXPECT_EQ(Tmu_BlockOf(M(a), a)->lodShift, 2);
  EXPECT_EQ(Tmu_BlockOf(M(a), a)->size, 64u * 64 * 2);
  Glide_Shutdown();
}

TEST(GlideTexMem, DetailShiftStepsOneTextureAFrame) {
  Start(1 << 20);
  const i32 a = AddMaterial(7, 2), b = AddMaterial(7, 2), c = AddMaterial(7, 2);
  // Level start: shift 1, the textures download at half size.
  for (i32 i : {a, b, c}) Bind(i);
  EXPECT_EQ(Tmu_BlockOf(M(a), a)->lodShift, 1);
  EndFrame();
  EXPECT_EQ(gTexLodShift, 0);
  EXPECT_EQ(M(a)->handle, 0u);  // the first dropped
  EXPECT_NE(M(b)->handle, 0u);
  EXPECT_EQ(gTmuRedownloadPending, 1);
  // Only a downloads again, now at shift 0. The copies of b and c are still resident at shift 1
  // and wait for their own frames.
  for (i32 i : {a, b, c}) Bind(i);
  EXPECT_EQ(Tmu_BlockOf(M(a), a)->lodShift, 0);
  EndFrame();
  EXPECT_EQ(M(b)->handle, 0u);
  EXPECT_NE(M(c)->handle, 0u);
  for (i32 i : {a, b, c}) Bind(i);
  EndFrame();
  EXPECT_EQ(M(c)->handle, 0u);
  for (i32 i : {a, b, c}) Bind(i);
  EndFrame();  // all at shift 0: the scan finds nothing
  EXPECT_EQ(gTmuRedownloadPending, 0);
  for (i32 i : {a, b, c}) EXPECT_NE(M(i)->handle, 0u);
  Glide_Shutdown();
}

TEST(GlideTexMem, BudgetChoosesTheShift) {
  struct Case { i32 textures; i32 base; i32 shift; };
  // Budget: 1,000,000 - 11024 - 400000 = 588976 bytes; a texture is 131072.
  // A quality from setup.cfg outside the shifts a 256-texel side has is
  // bounded there (negative: full detail).
  for (const Case& c : {Case{4, 0, 0}, Case{16, 0, 1}, Case{4, 2, 2}, Case{4, -3, 0}, Case{4, 1000000, 8}}) {
    Start(1000000);
    // Set after Start, which puts the base back to 0.
    gTexLodBase = c.base;
    for (i32 i = 0; i < c.textures; ++i) Bind(AddMaterial(8, 1));
    EndFrame();
    // Four textures need 524288 bytes and fit at shift 0. Sixteen need 2097152, and a quarter of
    // that, 524288, fits at shift 1. A base of 2 holds the shift at 2 although more detail would
    // fit.
    EXPECT_EQ(gTexLodShift, c.shift) << c.textures << " " << c.base;
    Glide_Shutdown();
  }
}

TEST(GlideTexMem, AnimatedFramesDownloadIntoTheSameBlock) {
  Start(1 << 20);
  const i32 a = AddMaterial(5, 1, kMatAnimated | (10u << kMatFpsShift), 4);
  gTexLodShift = 0;
  G_FrameTick = 1000;
  M(a)->lastFrameTime = 1000;
  Board_ResetCounters();
  Bind(a);
  const u32 start = Tmu_BlockOf(M(a), a)->start;
  // At 10 frames a second a step lasts 100 ms, so 250 ms make two steps. The time moves on to 1200
  // and the odd 50 ms stay for the next bind; frame 1 is passed over without a download.
  G_FrameTick = 1250;
  Bind(a);
  EXPECT_EQ(M(a)->currentFrame, 2);
  EXPECT_EQ(M(a)->lastFrameTime, 1200u);
  EXPECT_EQ(gBoardCalls[BC_TexDownloadMipMap], 2u);
  EXPECT_EQ(Tmu_BlockOf(M(a), a)->start, start);
  Bind(a);  // same tick: no step, no download
  EXPECT_EQ(gBoardCalls[BC_TexDownloadMipMap], 2u);
  Glide_Shutdown();
}

TEST(GlideTexMem, FormatsAndBlendPresetsFromFlags) {
  Start(1 << 20);
  gTexLodShift = 0;
  struct Case { u32 flags; i32 format; SgpuBlendFactor src, dst; };
  const Case cases[] = {
      {0, BOARD_TEXFMT_RGB_565, SGPU_BF_ONE, SGPU_BF_ZERO},
      {kMatCutOut, BOARD_TEXFMT_ARGB_1555, SGPU_BF_ONE, SGPU_BF_ZERO},
      {kMatBlended, BOARD_TEXFMT_ARGB_4444, SGPU_BF_SRC_ALPHA, SGPU_BF_ONE_MINUS_SRC_ALPHA},
      {kMatBlended | kMatAdditive, BOARD_TEXFMT_RGB_565, SGPU_BF_ONE, SGPU_BF_ONE},
      {kMatBlended | kMatAlphaOnly, BOARD_TEXFMT_ALPHA_8, SGPU_BF_SRC_ALPHA, SGPU_BF_ONE_MINUS_SRC_ALPHA},
  };
  for (const Case& c : cases) {
    const i32 i = AddMaterial(4, 1, c.flags);
    Bind(i);
    EXPECT_EQ(Board_View().sourcedFormat, c.format) << c.flags;
    EXPECT_EQ(Board_View().state->srcColour, c.src) << c.flags;
    EXPECT_EQ(Board_View().state->dstColour, c.dst) << c.flags;
  }
  Glide_Shutdown();
}

TEST(GlideTexMem, QueriesAndBrokenOrder) {
  Start(1 << 20);
  gTexLodShift = 0;
  const i32 a = AddMaterial(6, 1);
  Bind(a);
  const TmuBlock* b = Tmu_BlockOf(M(a), a);
  EXPECT_EQ(Tmu_QueryRange(100, 200), 100);        // inside one used block
  EXPECT_EQ(Tmu_QueryRange(0x40000, 0x50000), 0);  // inside the free tail
  // The block ends at 8191, so the range runs to 16381 and half of it is used.
  EXPECT_EQ(Tmu_QueryRange(0, b->end * 2 - 1), 50);
  G_Renderer = 1;
  EXPECT_EQ(Tmu_QueryRange(0, 100), -1);
  G_Renderer = 0;
  Tmu_FreeList();
  EXPECT_EQ(Tmu_QueryRange(0, 100), -1);

  Tmu_CreateList();
  const i32 c = AddMaterial(6, 1);
  Bind(c);
  // The second block is the free tail. Moving its start leaves a gap after the first block, which
  // the check at frame start reports.
  gTmuBlocks->next->start += 16;  // a list out of order
  testing::internal::CaptureStderr();
  R_FrameStart();
  R_FrameStart();
  const std::string err = testing::internal::GetCapturedStderr();
  size_t boxes = 0;
  for (size_t at = err.find("Memory blocks Sequence"); at != std::string::npos;
       at = err.find("Memory blocks Sequence", at + 1))
    ++boxes;
  EXPECT_EQ(boxes, 1u);  // once, not every frame
  EXPECT_EQ(gBoundMaterial, -1);
  // Put back so that the shutdown walks a list in order.
  gTmuBlocks->next->start -= 16;
  Glide_Shutdown();
}
