/*
 * Checks the table of function pointers through which the renderer reaches its back end: it counts
 * as unfilled after a clear, and either the recording back end or the no-op R_Null can fill it.
 * The other tests swap one slot for a while and put it back, then use the recorder to see which
 * calls got through. The slots are globals that outlive a test, so each test starts by clearing or
 * installing them.
 */
#include "render/poly.h"
#include "render/render.h"
#include "tests/support/recording_backend.h"

#include <gtest/gtest.h>

TEST(RendererInterface, SlotsStartEmptyAndAreAllFilledByABackEnd) {
  R_ClearSlots();
  EXPECT_FALSE(R_SlotsFilled());
  RecBackend_Install();
  EXPECT_TRUE(R_SlotsFilled());
}

TEST(RendererInterface, NullFillsEverySlotSignature) {
  R_ClearSlots();
  R_FrameStart = R_Null;
  R_BeginFrame = R_Null;
  R_SwapBuffers = R_Null;
  R_ReadScreen = R_Null;
  R_TexMemFrame = R_Null;
  R_TexMemRelease = R_Null;
  R_DrawPoly = R_Null;
  R_DrawPolyBackend = R_Null;
  R_DrawLine = R_Null;
  R_DrawPoint = R_Null;
  R_CreateMaterial = R_Null;
  R_DeleteMaterial = R_Null;
  R_ReloadMaterial = R_Null;
  R_SetMaterial = R_Null;
  R_ApplyTextureFilter = R_Null;
  R_TexClamp = R_Null;
  R_ColorCombine = R_Null;
  R_AlphaCombine = R_Null;
  R_ConstantColor = R_Null;
  R_BlendMode = R_Null;
  R_BlendFunc = R_Null;
  R_AlphaRef = R_Null;
  R_DepthFunc = R_Null;
  R_DepthMask = R_Null;
  R_FogEnable = R_Null;
  R_FogInit = R_Null;
  R_FogColor = R_Null;
  R_ClearColorChanged = R_Null;
  EXPECT_TRUE(R_SlotsFilled());
  // The read-back no-op reports that it copied nothing.
  u16 px[4] = {1, 2, 3, 4};
  EXPECT_EQ(R_ReadScreen(0, 0, 2, 2, 4, px), 0);
  EXPECT_EQ(px[0], 1);
  R_ApplyTextureFilter();  // Glide: the texture-quality option calls a no-op
  // The slots have differing signatures, so the comparison names the no-op of this slot's own type
  // through R_NullOf.
  EXPECT_TRUE(R_BlendMode == R_NullOf(R_BlendMode));
}

TEST(RendererInterface, FadingActorParksAndRestoresTheBlendSlot) {
  RecBackend_Install();
  void (*backend)(i32) = R_BlendMode;
  R_BlendMode(kBlendAlpha);
  gSavedBlendMode = R_BlendMode;
  R_BlendMode = R_Null;
  R_BlendMode(kBlendOpaque);  // a material bind meanwhile cannot change blending
  R_BlendMode = gSavedBlendMode;
  EXPECT_EQ(R_BlendMode, backend);
  // Of the two calls only the kBlendAlpha one is recorded; kBlendOpaque went to the no-op while
  // the slot was parked.
  ASSERT_EQ(RecBackend_Count("R_BlendMode"), 1);
  EXPECT_EQ(RecBackend_CallsOf("R_BlendMode")[0].args[0], kBlendAlpha);
}

TEST(RendererInterface, WireframeDrawsEachEdgeThroughTheLineSlot) {
  RecBackend_Install();
  for (int i = 0; i < 3; ++i) {
    gVertexBuffer[i] = ScreenVertex{};
    gVertexBuffer[i].x = f32(i * 10);
    gVertexBuffer[i].y = f32(i * 20);
  }
  gPolyVerts = gVertexBuffer;
  gPolyVertCount = 3;
  // Three vertices give three lines, the last closing the outline from vertex 2 (x = 20) back to
  // vertex 0 (x = 0).
  R_DrawPoly = Poly_DrawWire;
  R_DrawPoly();
  R_DrawPoly = R_DrawPolyBackend;  // the next frame with the toggle clear
  const auto& lines = RecBackend_Get().lines;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].first.x, 20.0f);
  EXPECT_EQ(lines[2].second.x, 0.0f);
  R_DrawPoly();
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 1);
}
