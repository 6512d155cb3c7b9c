/*
 * Starts the Glide back end on the software board and checks what reaches the board, both through
 * the R_ slots and by calling the back end directly. A test configures the board, opens it with
 * Glide_Init, then reads results from the call counters, the board's view and the renderer's
 * globals. The board's configuration, its counters and those globals outlive a test, so tests
 * configure before opening, reset the counters just before the calls they count, and shut down
 * after a successful start.
 */
#include "render/glide/glide.h"

#include "core/config.h"
#include "platform/softgpu_board.h"
#include "render/glide/tmu.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

VideoSettingsBlock Settings(i32 w, i32 h, i32 refresh, i32 tripple) {
  VideoSettingsBlock s{};
  s.screenX = w;
  s.screenY = h;
  s.refresh = refresh;
  s.tripple = tripple;
  return s;
}

// Configures the board before Glide_Init, which picks from the configured modes. The settings go
// in by pointer because the start writes the opened size back. A failed ASSERT leaves only this
// helper, so the calling test would run on.
void StartWith(const std::vector<BoardResolution>& modes, VideoSettingsBlock* s) {
  BoardConfig c = Board_DefaultConfig();
  c.modes = modes;
  Board_Configure(c);
  ASSERT_EQ(Glide_Init(nullptr, s), 1);
}

void Start() {
  VideoSettingsBlock s = Settings(640, 480, 60, 0);
  StartWith(Board_DefaultConfig().modes, &s);
}

// Puts count vertices on a circle of radius 50 around (100, 100), so the polygon is convex for any
// count from 3 up, not just 4. It only points gPolyVerts at the buffer; the caller still has to
// call R_DrawPoly.
void SetQuad(i32 count, u32 colour) {
  for (i32 i = 0; i < count; ++i) {
    ScreenVertex& v = gVertexBuffer[i];
    v = {};
    const f32 a = 6.2831853f * (f32)i / (f32)count;
    v.x = 100 + 50 * std::cos(a);
    v.y = 100 + 50 * std::sin(a);
    v.colour = colour;
    v.depth = 1000;
    v.q = 1;
  }
  gPolyVerts = gVertexBuffer;
  gPolyVertCount = count;
}

}  // namespace

TEST(GlideBackEnd, ResolutionScoring) {
  struct Case {
    const char* what;
    VideoSettingsBlock settings;
    std::vector<BoardResolution> list;
    // Index into list, or -1 when no mode scores.
    i32 chosen;
  };
  // Each mode starts with its size code, refresh code and colour buffer count. Refresh code 0 is
  // 60 Hz and 3 is 75 Hz; size codes 7, 8 and 12 are 640x480, 800x600 and 1024x768. In the second
  // case codes 12 and 13 tie, so the earlier one, index 1, is kept. In the last, code 7 wins on
  // its size although the other mode has the 60 Hz code.
  const Case cases[] = {
      {"75 Hz wins with 15", Settings(800, 600, 75, 0), {{8, 0, 2, 1}, {8, 3, 2, 1}}, 1},
      {"no size points: buffers and refresh decide", Settings(1152, 864, 75, 0),
       {{7, 0, 2, 1}, {12, 3, 2, 1}, {13, 3, 2, 1}}, 1},
      {"first of the highest", Settings(640, 480, 60, 0), {{7, 0, 2, 1}, {7, 0, 2, 1}}, 0},
      {"triple buffering weighs in", Settings(640, 480, 60, 1), {{7, 0, 2, 1}, {7, 0, 3, 1}}, 1},
      {"fewer than 2 buffers never scores", Settings(640, 480, 60, 0), {{7, 0, 1, 1}, {8, 0, 1, 1}}, -1},
      {"codes outside the table get no size points", Settings(640, 480, 60, 0), {{40, 0, 2, 1}, {7, 1, 2, 1}}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Glide_ChooseResolution(c.list.data(), (i32)c.list.size(), c.settings), c.chosen) << c.what;
}

TEST(GlideBackEnd, StartWritesTheOpenedSize) {
  // 1152x864 is not on offer. The second mode wins on refresh, and its 1024x768 must replace the
  // requested size in the settings.
  VideoSettingsBlock s = Settings(1152, 864, 75, 0);
  StartWith({{7, 0, 2, 1}, {12, 3, 2, 1}}, &s);
  EXPECT_EQ(s.screenX, 1024);
  EXPECT_EQ(s.screenY, 768);
  EXPECT_EQ(Board_View().width, 1024);
  Glide_Shutdown();
}

TEST(GlideBackEnd, FallsBackTo640x480) {
  VideoSettingsBlock s = Settings(800, 600, 75, 0);
  // The only mode has a single colour buffer, so nothing scores and the start takes its default
  // size.
  StartWith({{8, 3, 1, 1}}, &s);
  EXPECT_EQ(s.screenX, 640);
  EXPECT_EQ(s.screenY, 480);
  Glide_Shutdown();
  // A refused refresh is tried again without one.
  BoardConfig c = Board_DefaultConfig();
  c.refuseRefresh = 3;
  Board_Configure(c);
  Board_ResetCounters();
  s = Settings(800, 600, 75, 0);
  ASSERT_EQ(Glide_Init(nullptr, &s), 1);
  // Two opens: the first at 75 Hz is refused, the second goes without a refresh and keeps 800x600.
  EXPECT_EQ(gBoardCalls[BC_SstWinOpen], 2u);
  EXPECT_EQ(s.screenX, 800);
  Glide_Shutdown();
  // With every open failing, the retry cannot help either; Glide_Init returns 0 and there is
  // nothing to shut down.
  c.failWinOpen = true;
  Board_Configure(c);
  EXPECT_EQ(Glide_Init(nullptr, &s), 0);
}

TEST(GlideBackEnd, StartFillsSlotsAndDeviceState) {
  Board_ResetCounters();
  Start();
  EXPECT_TRUE(R_SlotsFilled());
  EXPECT_EQ(R_CreateMaterial, R_NullOf(R_CreateMaterial));
  EXPECT_EQ(R_ApplyTextureFilter, R_NullOf(R_ApplyTextureFilter));
  EXPECT_EQ(R_DrawPolyBackend, R_DrawPoly);
  EXPECT_EQ(R_DepthFunc, &Board_DepthBufferFunction);
  EXPECT_EQ(R_DepthMask, &Board_DepthMask);
  EXPECT_EQ(gTexCoordScale, 256.0f);
  EXPECT_EQ(gTmuMemory, 4 << 20);
  EXPECT_EQ(gTexAlign, 8);
  EXPECT_EQ(gFogTableSize, kSgpuFogTableSize);
  // Depth grows towards the viewer: clearing to 0 under a "greater" test lets the first polygon
  // with a positive depth through.
  EXPECT_EQ(gClearDepth, 0u);
  EXPECT_EQ(gDepthRange[1], 0xFFFFFFFFu);
  EXPECT_EQ(gBoardCalls[BC_VertexLayout], 5u);
  const SgpuState* st = Board_View().state;
  EXPECT_EQ(st->alphaSource, SGPU_SRC_TEXTURE);
  EXPECT_EQ(st->alphaFunc, SGPU_CMP_GREATER);
  EXPECT_EQ(st->alphaRef, 20);
  EXPECT_EQ(st->depthFunc, SGPU_CMP_GREATER);
  EXPECT_TRUE(st->texture.minBilinear && st->texture.magBilinear);
  EXPECT_EQ(st->texture.mipMode, SGPU_MIP_NEAREST);
  ASSERT_NE(gTmuBlocks, nullptr);
  ASSERT_NE(gTmuBlocks->next, nullptr);
  // The 4 MB of texture memory start as two blocks that meet at 2 MB (0x200000).
  EXPECT_EQ(gTmuBlocks->end, 0x1FFFFFu);
  EXPECT_EQ(gTmuBlocks->next->start, 0x200000u);
  EXPECT_EQ(gTmuBlocks->next->end, 4u << 20);
  EXPECT_EQ(gTmuBudget, (4 << 20) - 11024);
  Glide_Shutdown();
  EXPECT_EQ(gFogTable, nullptr);
  EXPECT_EQ(gTmuBlocks, nullptr);
  EXPECT_FALSE(Board_View().open);
}

TEST(GlideBackEnd, SlotsMakeTheirDeviceCalls) {
  Start();
  // Reset after the start, which makes device calls of its own.
  Board_ResetCounters();
  SetQuad(3, 0xFFFFFFFF);
  R_DrawPoly();
  EXPECT_EQ(gBoardCalls[BC_DrawTriangle], 1u);
  // Three vertices go out as one triangle; larger fans take one array call each, whatever their
  // size.
  for (i32 n : {4, 17, 32}) {
    SetQuad(n, 0xFFFFFFFF);
    R_DrawPoly();
  }
  EXPECT_EQ(gBoardCalls[BC_DrawVertexArrayContiguous], 3u);
  // Codes without a mapping must leave the device alone, so both counters stay at 0.
  R_BlendFunc(2, 11);
  R_BlendFunc(-1, 0);
  R_FogEnable(2);
  EXPECT_EQ(gBoardCalls[BC_AlphaBlendFunction], 0u);
  EXPECT_EQ(gBoardCalls[BC_FogMode], 0u);
  R_BlendFunc(8, 9);  // both colour factors map to the other side's colour
  // "Other" depends on the side: for the source factor it is the destination's colour, for the
  // destination factor the source's. The alpha factors stay at one and zero.
  const i32 want[4] = {BOARD_BLEND_OTHER_COLOR, BOARD_BLEND_ONE_MINUS_OTHER_COLOR, BOARD_BLEND_ONE, BOARD_BLEND_ZERO};
  EXPECT_TRUE(std::equal(want, want + 4, Board_View().blend));
  EXPECT_EQ(Board_View().state->srcColour, SGPU_BF_DST_COLOR);
  EXPECT_EQ(Board_View().state->dstColour, SGPU_BF_ONE_MINUS_SRC_COLOR);
  R_FogEnable(3);
  EXPECT_EQ(Board_View().fogMode, (i32)BOARD_FOG_MULT2);
  // Set to a nonzero value first, so that the clearing below is visible: even an unknown code
  // resets it.
  gQuadCombineSet = 0x10000;
  R_ColorCombine(5);  // unknown code: recorded, no device call
  EXPECT_EQ(gBoardCalls[BC_ColorCombine], 0u);
  EXPECT_EQ(gColorCombineMode, 5);
  EXPECT_EQ(gQuadCombineSet, 0u);
  R_AlphaCombine(5);
  EXPECT_EQ(gBoardCalls[BC_AlphaCombine], 0u);
  R_ColorCombine(3);
  EXPECT_EQ(Board_View().state->colourSource, SGPU_SRC_TEXTURE_X_CONSTANT);
  R_TexClamp(1);
  EXPECT_TRUE(Board_View().state->texture.clampS);
  R_TexClamp(7);
  EXPECT_FALSE(Board_View().state->texture.clampT);
  Glide_Shutdown();
}

TEST(GlideBackEnd, ClearDrawSwapAndReadScreen) {
  Start();
  gClearColor = 0xFF0000FF;
  R_BeginFrame();
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  R_DepthFunc(kDepthGreater);
  SetQuad(6, 0xFFFF0000);
  R_DrawPoly();
  ScreenVertex a{}, b{};
  // The line's depth of 10 is enough to pass the "greater" test against a cleared depth of 0.
  a.x = 10, a.y = 300, b.x = 200, b.y = 300;
  a.colour = b.colour = 0xFF00FF00;
  a.q = b.q = 1;
  a.depth = b.depth = 10;
  R_DrawLine(&a, &b);
  R_SwapBuffers();
  u16 px[3] = {};
  // Read after the swap. Rows count in the same direction as vertex y here: the line drawn at y =
  // 300 is found in row 300.
  ASSERT_NE(R_ReadScreen(99, 100, 1, 1, 2, &px[0]), 0);
  ASSERT_NE(R_ReadScreen(2, 2, 1, 1, 2, &px[1]), 0);
  ASSERT_NE(R_ReadScreen(100, 300, 1, 1, 2, &px[2]), 0);
  EXPECT_EQ(px[0], 0xF800);
  EXPECT_EQ(px[1], 0x001F);
  EXPECT_EQ(px[2], 0x07E0);
  EXPECT_EQ(R_ReadScreen(-1, 0, 4, 4, 8, px), 0);
  // 600 + 100 passes the right edge at 640; such a rectangle is refused whole, not clipped.
  EXPECT_EQ(R_ReadScreen(600, 0, 100, 1, 200, px), 0);
  Glide_Shutdown();
}

TEST(GlideBackEnd, FogTable) {
  const f32 none[2] = {100, 1000};
  R_FogInit = Glide_FogInit;
  Glide_FogInit(kFogLinear, none);  // no window: nothing happens
  EXPECT_EQ(gFogMode, 0);
  EXPECT_EQ(gFogParams[0], 0.0f);

  u8 t[64];
  const f32 linear[2] = {100, 1000};
  Glide_FillFogTable(kFogLinear, linear, t, 64);
  for (int i = 0; i < 64; ++i) {
    const f32 w = Sgpu_FogTableW(i);
    if (w <= 100) {
      EXPECT_EQ(t[i], 0) << i;
    } else if (w >= 1000) {
      EXPECT_EQ(t[i], 255) << i;
    }
  }
  // f = (341.3 - 100) / 900 = 0.268, and 0.268 x 255 gives 68.
  EXPECT_EQ(t[34], 68);  // w = 2048 / 6
  // The exponential laws get a one-element array, so they must not read a second parameter.
  const f32 zero[1] = {0};
  Glide_FillFogTable(kFogExp, zero, t, 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(t[i], 0) << i;
  const f32 density[1] = {0.002f};
  Glide_FillFogTable(kFogExp2, density, t, 64);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[63], 255);
  for (int i = 1; i < 64; ++i) EXPECT_GE(t[i], t[i - 1]);

  // Parameters that are not finite: the law's limits where it has one, else
  // no fog (0).
  constexpr f32 kInf = std::numeric_limits<f32>::infinity(), kNaN = std::numeric_limits<f32>::quiet_NaN();
  struct Row {
    i32 law;
    f32 p0, p1;
    u8 first, last;  // entries 0 and 63
  } rows[] = {
      {kFogLinear, 0, kInf, 0, 0},        // f = w / inf = 0
      {kFogLinear, -kInf, 1000, 0, 0},    // inf / inf
      {kFogLinear, 2000, -kInf, 0, 0},    // f = -0
      {kFogLinear, kNaN, 1000, 0, 0},
      {kFogExp, kInf, 0, 255, 255},       // E(-inf) = 0 everywhere
      {kFogExp, -kInf, 0, 0, 0},          // n = 1, E(+inf) = 1
      {kFogExp, kNaN, 0, 0, 0},
      {kFogExp2, kInf, 0, 255, 255},
      {kFogExp2, kNaN, 0, 0, 0},
  };
  // Converting a NaN or an out-of-range float to an integer is undefined in C++, so each of these
  // rows pins a definite byte at both ends of the table.
  for (const Row& r : rows) {
    const f32 p[2] = {r.p0, r.p1};
    Glide_FillFogTable(r.law, p, t, 64);
    EXPECT_EQ(t[0], r.first) << r.law << " " << r.p0 << " " << r.p1;
    EXPECT_EQ(t[63], r.last) << r.law << " " << r.p0 << " " << r.p1;
  }

  Start();
  Board_ResetCounters();
  R_FogInit(kFogExp, density);
  EXPECT_EQ(gFogMode, kFogExp);
  EXPECT_EQ(gFogParams[0], 0.002f);
  EXPECT_EQ(gBoardCalls[BC_FogTable], 1u);
  EXPECT_EQ(Board_View().state->fogMode, SGPU_FOG_TABLE);
  // Fills the table again from the same density: the board must hold exactly these bytes.
  Glide_FillFogTable(kFogExp, density, t, 64);
  EXPECT_TRUE(std::equal(t, t + 64, Board_View().state->fogTable));
  Glide_Shutdown();
}
