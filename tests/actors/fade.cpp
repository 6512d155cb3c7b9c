// The screen fade: its colours over time, the hold, the flash's middle
// frame, the first frame after a start, and durations and holds that would
// divide by zero.
#include "actors/fade.h"

#include "core/timer.h"
#include "render/view.h"
#include "tests/support/recording_backend.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

u32 Alpha(u32 argb) { return argb >> 24; }

// The alpha after each step of realMs, starting with the first draw.
std::vector<u32> Alphas(u32 realMs, i32 steps) {
  std::vector<u32> out;
  for (i32 i = 0; i < steps; ++i) out.push_back(Alpha(Fade_Step(realMs)));
  return out;
}

TEST(Fade, FadeInHoldsBlackThenClearsLinearly) {
  Fade_Start(3, 1.2f, 0x00123456u, 0.2f);
  ASSERT_EQ(gFade.active, 1u);
  EXPECT_EQ(gFade.mode, 2u);
  EXPECT_EQ(Fade_Step(1000), 0xFF123456u) << "the first frame shows the start without advancing";
  // 0.24 s of the 1.2 s are held.
  EXPECT_EQ(Alpha(Fade_Step(120)), 0xFFu);
  EXPECT_EQ(Alpha(Fade_Step(110)), 0xFFu);
  // Half way through the rest (0.24 + 0.48 s): half clear.
  const u32 half = Alpha(Fade_Step(490));
  EXPECT_NEAR(f32(half), 127.5f, 2.0f);
  EXPECT_EQ(gFade.active, 1u);
  EXPECT_EQ(Fade_Step(500), 0x00123456u) << "clear once past the end";
  EXPECT_EQ(gFade.active, 0u) << "the last frame is drawn, then the fade ends";
  EXPECT_EQ(Fade_Step(16), 0u);
}

TEST(Fade, FadeOutEndsFullyOpaque) {
  Fade_Start(2, 0.7f, 0xFF000000u, 0.0f);
  const std::vector<u32> a = Alphas(100, 9);
  for (size_t i = 1; i < a.size(); ++i) EXPECT_GE(a[i], a[i - 1]) << i;
  EXPECT_EQ(a.front(), 0u);
  EXPECT_EQ(a.back(), 0xFFu);
  EXPECT_EQ(gFade.active, 0u);
}

TEST(Fade, FlashShowsTheFullColourInExactlyOneFrame) {
  // Frames long enough to jump past the middle still show it.
  for (u32 frameMs : {10u, 300u, 450u, 999u}) {
    Fade_Start(1, 1.0f, 0x80FF0000u, 0.0f);
    std::vector<u32> a;
    while (gFade.active) a.push_back(Fade_Step(frameMs));
    i32 full = 0;
    for (u32 c : a) full += c == 0xFFFF0000u;
    // A short frame that ends within 1/510 of the middle shows it too: its
    // step of the alpha truncates to 0.
    if (frameMs >= 300) {
      EXPECT_EQ(full, 1) << frameMs << " ms frames";
    } else {
      EXPECT_GE(full, 1) << frameMs << " ms frames";
    }
    EXPECT_EQ(Alpha(a.front()), 0u) << "clear, then the colour, then clear";
    EXPECT_EQ(Alpha(a.back()), 0u);
  }
}

// Each byte is second + trunc((first - second) x f): a falling byte steps
// down by the truncated amount.
TEST(Fade, AFallingByteTruncatesItsStep) {
  Fade_Start(3, 1.0f, 0x00FF8000u, 0.0f);  // from the colour (alpha 255) to clear (alpha 0)
  Fade_Step(0);
  const u32 c = Fade_Step(300);  // f = 0.3
  EXPECT_EQ(Alpha(c), 255u - 76u);  // 255 + trunc(-255 x 0.3) = 255 - 76
  EXPECT_EQ(c & 0xFFFFFFu, 0xFF8000u);
}

TEST(Fade, UnknownModeStartsNothingAndANewStartReplaces) {
  gFade = {};
  Fade_Start(4, 1.0f, 0, 0.0f);
  Fade_Start(0, 1.0f, 0, 0.0f);
  EXPECT_EQ(gFade.active, 0u);
  Fade_Start(2, 1.0f, 0, 0.0f);
  Fade_Step(0);
  Fade_Step(500);
  Fade_Start(3, 1.0f, 0, 0.0f);
  EXPECT_EQ(Alpha(Fade_Step(500)), 0xFFu) << "the new fade starts from its own beginning";
}

TEST(Fade, ZeroSecondsAndHoldsOfOneOrMoreNeverDivideByZero) {
  struct Case {
    f32 seconds, hold;
    std::vector<u32> alphas;  // fade in from black, 100 ms frames
    const char* what;
  };
  const f32 nan = std::nanf("");
  const std::vector<Case> cases = {
      {0.0f, 0.0f, {0xFF, 0}, "no duration: over at the first advancing frame"},
      {-1.0f, 0.0f, {0xFF, 0}, "a negative duration as well"},
      {nan, 0.0f, {0xFF, 0}, "and one that is not a number"},
      {0.0f, 0.5f, {0xFF, 0}, "no duration with a hold"},
      {0.35f, 1.0f, {0xFF, 0xFF, 0xFF, 0xFF, 0}, "a hold of 1 holds the whole duration"},
      {0.35f, 7.0f, {0xFF, 0xFF, 0xFF, 0xFF, 0}, "and so does a larger one"},
      {0.25f, nan, {0xFF, 0x99, 0x33, 0}, "a hold that is not a number holds nothing"},
      {0.25f, -3.0f, {0xFF, 0x99, 0x33, 0}, "nor does a negative one"},
  };
  for (const Case& c : cases) {
    Fade_Start(3, c.seconds, 0, c.hold);
    std::vector<u32> a;
    for (i32 i = 0; i < 10 && gFade.active; ++i) a.push_back(Alpha(Fade_Step(100)));
    EXPECT_EQ(a, c.alphas) << c.what;
    EXPECT_EQ(gFade.active, 0u) << c.what;
  }
}

TEST(Fade, DrawCoversTheScreenInTheColourWithAlphaBlending) {
  RecBackend_Install();
  gScreenWidthF = 320.0f;
  gScreenHeightF = 240.0f;
  gRealFrameMs = 16;
  gFade = {};
  Fade_Draw();
  EXPECT_TRUE(RecBackend_Get().calls.empty()) << "nothing while no fade runs";
  Fade_Start(2, 1.0f, 0x00336699u, 0.0f);
  Fade_Draw();
  std::vector<std::string> slots;
  for (const RecCall& c : RecBackend_Get().calls) slots.push_back(c.slot);
  EXPECT_EQ(slots, (std::vector<std::string>{"R_ColorCombine", "R_AlphaCombine", "R_BlendMode", "R_ConstantColor",
                                             "R_ColorCombine", "R_AlphaCombine", "R_DrawPoly"}));
  ASSERT_EQ(RecBackend_Get().calls.size(), 7u);
  EXPECT_EQ(RecBackend_Get().calls[0].args, std::vector<double>{4});
  EXPECT_EQ(RecBackend_Get().calls[2].args, std::vector<double>{2});
  EXPECT_EQ(RecBackend_Get().calls[3].args, std::vector<double>{double(0x00336699u)});
  EXPECT_EQ(RecBackend_Get().calls[4].args, std::vector<double>{1});
  const std::vector<ScreenVertex>& quad = RecBackend_LastPoly();
  ASSERT_EQ(quad.size(), 4u);
  const f32 corners[4][2] = {{0, 0}, {0, 240}, {320, 240}, {320, 0}};
  for (i32 i = 0; i < 4; ++i) {
    EXPECT_EQ(quad[i].x, corners[i][0]);
    EXPECT_EQ(quad[i].y, corners[i][1]);
    EXPECT_EQ(quad[i].colour, 0x00336699u);
  }
  R_ClearSlots();
}

}  // namespace
