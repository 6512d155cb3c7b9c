/*
 * Plays clips synthesised by the test fixtures through PlatVideo and checks what comes out. A clip
 * is either written under a temporary directory or registered as a memory file, opened by name,
 * decoded with PlatVideo_DoFrame and stepped with PlatVideo_NextFrame. PlatVideo_CopyToBuffer then
 * hands over the current picture, whose pixels are compared with the colours the clip was built
 * from. Timing runs on gNow, which the fixture installs as the platform clock, so a test moves
 * time by adding to it.
 */
#include "platform/video.h"

#include "platform/clock.h"
#include "platform/fs.h"
#include "tests/fixtures/sound_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/video_writer.h"
#include "tests/support/test_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

// Milliseconds. It stands still unless a test adds to it, which is what lets the expected waits be
// exact numbers.
u32 gNow;
u32 Now() { return gNow; }

// Channels are signed so that Near can subtract them in either order.
struct Rgb {
  i32 r, g, b;
};
// Takes 0xRRGGBB and ignores the top byte: 0xFF8040 gives 255, 128, 64.
Rgb Of(u32 rgb) { return {i32(rgb >> 16 & 255), i32(rgb >> 8 & 255), i32(rgb & 255)}; }
// The tolerance is inclusive and applies to each channel by itself, not to their sum.
bool Near(Rgb a, Rgb b, i32 tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
// The low bits are left at zero rather than filled from the high ones, so full white comes back as
// 248, 252, 248. Comparisons with an 8-bit colour need a tolerance of at least 7 for that alone.
Rgb From565(u16 p) { return {(p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3}; }

class VideoLayer : public ::testing::Test {
 protected:
  // The clock is installed before PlatVideo_Init and starts at 5000, so a schedule counted from
  // zero instead of from the first wait would fail the pacing test. A failed ASSERT here keeps the
  // test body from running.
  void SetUp() override {
    gNow = 5000;
    Plat_SetClock(Now);
    ASSERT_TRUE(PlatVideo_Init());
    PlatVideo_SetSound(false);
  }
  // Runs even when an ASSERT ended the test early, so neither the fake clock nor a memory file
  // reaches the next test.
  void TearDown() override {
    TestClock_Use();
    PlatFs_ClearMemoryFiles();
  }
  TempDir dir;
};

TEST_F(VideoLayer, OpensByContentWhateverTheNameAndItsCase) {
  struct Case {
    const char* container;
    const char* onDisk;
  };
  // The three disk names differ in case from one another, while the name opened below is fixed and
  // uses backslashes. The extension is the same for three different containers, so it cannot tell
  // the opener which one it has.
  for (const Case& c : {Case{"avi", "data/video/logo0.bik"}, Case{"matroska", "Data/Video/LOGO0.bik"},
                        Case{"nut", "DATA/VIDEO/Logo0.BIK"}}) {
    FixtureClip clip;
    clip.container = c.container;
    clip.frames = 6;
    ASSERT_TRUE(Fixture_WriteVideoClip(dir / c.onDisk, clip)) << c.container;
    PlatVideo* v = PlatVideo_Open("DATA\\VIDEO\\LOGO0.BIK", 0);
    ASSERT_NE(v, nullptr) << c.container;
    // 64 by 48 is the fixture's own default, as only the container and the frame count were set.
    EXPECT_EQ(v->width, 64u);
    EXPECT_EQ(v->height, 48u);
    // Frames count from 1, and opening already stands on the first.
    EXPECT_EQ(v->currentFrame, 1u);
    // AVI states its frame count; the others' count is known once they end.
    if (c.container == std::string("avi")) {
      EXPECT_EQ(v->frameCount, 6u);
    }
    u32 shown = 0;
    // Decoding comes before the end test so that the last frame is shown too: six DoFrame calls,
    // five NextFrame calls. Where the count is not known at opening, it must have become 6 by the
    // time the sixth decode returns; the limit of 100 ends the loop if it never does.
    do {
      ASSERT_TRUE(PlatVideo_DoFrame(v)) << c.container << " frame " << v->currentFrame;
      ++shown;
      if (v->currentFrame == v->frameCount) break;
      PlatVideo_NextFrame(v);
    } while (shown < 100);
    EXPECT_EQ(shown, 6u) << c.container;
    EXPECT_EQ(v->frameCount, 6u) << c.container;
    EXPECT_EQ(v->flags & PLAT_VIDEO_ALPHA, 0u);
    PlatVideo_Close(v);
    // The first four characters are the top directory in this case's spelling. It has to go before
    // the next round, or on a case-sensitive disk several files would match the one name opened.
    std::filesystem::remove_all(dir / std::string(c.onDisk).substr(0, 4));
  }
}

// Three kinds of failure give the same null result: no such file, a readable file with only sound
// in it, and bytes of no known format.
TEST_F(VideoLayer, RefusesWhatHoldsNoVideo) {
  EXPECT_EQ(PlatVideo_Open("DATA\\VIDEO\\MISSING.BIK", 0), nullptr);
  const std::vector<u8> wav = Fixture_Wav(22050, 1, 16, Fixture_Tone(22050, 1, 440, 0.5f));
  PlatFs_SetMemoryFile("SOUND.BIK", wav.data(), wav.size());
  EXPECT_EQ(PlatVideo_Open("SOUND.BIK", 0), nullptr);
  const std::vector<u8> junk(4096, 0x5A);
  PlatFs_SetMemoryFile("JUNK.BIK", junk.data(), junk.size());
  EXPECT_EQ(PlatVideo_Open("JUNK.BIK", 0), nullptr);
}

// Frame n is due (n - 1) / rate seconds after the first wait.
TEST_F(VideoLayer, PacesFramesToTheStreamRate) {
  FixtureClip clip;
  clip.fps = 20;
  clip.frames = 4;
  const std::vector<u8> bytes = Fixture_VideoClip(clip);
  PlatFs_SetMemoryFile("CLIP.BIK", bytes.data(), bytes.size());
  PlatVideo* v = PlatVideo_Open("CLIP.BIK", 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(PlatVideo_Wait(v), 0u);  // the first frame, at once
  PlatVideo_NextFrame(v);
  // The clock has not moved since the first wait, so a whole frame time remains: 1000 / 20 = 50
  // ms.
  EXPECT_EQ(PlatVideo_Wait(v), 50u);
  // Now 5049, with frame 2 due at 5050.
  gNow += 49;
  EXPECT_EQ(PlatVideo_Wait(v), 1u);
  gNow += 1;
  EXPECT_EQ(PlatVideo_Wait(v), 0u);
  // Frames may be stepped over without being decoded. This goes from 2 to 4, which is due at 5000
  // + 150 = 5150; the clock then reads 5250, and being 100 ms late must give 0, not a wrapped
  // unsigned difference.
  PlatVideo_NextFrame(v);
  PlatVideo_NextFrame(v);
  gNow += 200;  // late frames are due at once
  EXPECT_EQ(PlatVideo_Wait(v), 0u);
  EXPECT_EQ(v->currentFrame, 4u);
  PlatVideo_NextFrame(v);  // stays on the last
  EXPECT_EQ(v->currentFrame, 4u);
  PlatVideo_Close(v);
}

// The decoded frame in each surface type, at a position within a pitch and
// a height, cut at the destination's edges; black before the first decode.
TEST_F(VideoLayer, CopiesFramesInEachTypeWithinTheDestination) {
  FixtureClip clip;
  // Odd in both directions, so code that handles pixels in pairs or blocks has a remainder at the
  // right and bottom edges.
  clip.width = 33;
  clip.height = 17;
  clip.codec = "ffv1";
  clip.frames = 2;
  // The colour changes with the second frame. Only the first is decoded here, so colourBefore is
  // the one expected throughout.
  clip.changeFrame = 2;
  const std::vector<u8> bytes = Fixture_VideoClip(clip);
  PlatFs_SetMemoryFile("ODD.BIK", bytes.data(), bytes.size());
  PlatVideo* v = PlatVideo_Open("ODD.BIK", 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->width, 33u);
  // Filled with ones, so the black pixel below can only come from the copy. A row is 40 pixels of
  // two bytes, hence the pitch of 80.
  std::vector<u16> screen(40 * 20, 0xFFFF);
  ASSERT_TRUE(PlatVideo_CopyToBuffer(v, screen.data(), 80, 20, 0, 0, PLAT_VIDEO_565));
  EXPECT_EQ(screen[0], 0u);
  ASSERT_TRUE(PlatVideo_DoFrame(v));
  const Rgb before = Of(clip.colourBefore);
  struct Case {
    u32 type;
    i32 x, y;
  };
  // The positions cut different edges: (10, 6) loses the right and bottom, (-20, -10) leaves 13
  // columns and 7 rows at the top left, and (39, 19) leaves a single pixel in the last corner.
  for (const Case& c : {Case{PLAT_VIDEO_565, 10, 6}, Case{PLAT_VIDEO_565, -20, -10}, Case{PLAT_VIDEO_RGB24, 3, 2},
                        Case{PLAT_VIDEO_BGR24, 0, 0}, Case{PLAT_VIDEO_RGBA32, 7, 3}, Case{PLAT_VIDEO_BGRA32, 39, 19},
                        Case{PLAT_VIDEO_555, 1, 1}}) {
    const u32 bpp = PlatVideo_TypeBytes(c.type);
    // Eight spare bytes a row make the pitch differ from the pixel width, so a copy that took rows
    // as packed would drift. The one byte after the last row catches a write past the end.
    const u32 pitch = 40 * bpp + 8, rows = 20;
    std::vector<u8> out(pitch * rows + 1, 0xEE);
    ASSERT_TRUE(PlatVideo_CopyToBuffer(v, out.data(), pitch, rows, c.x, c.y, c.type | PLAT_VIDEO_COPY_ALL));
    EXPECT_EQ(out.back(), 0xEE) << "wrote past the destination";
    for (i32 y = 0; y < i32(rows); ++y)
      for (i32 x = 0; x < 40; ++x) {
        const u8* p = out.data() + size_t(y) * pitch + size_t(x) * bpp;
        const bool inside = x >= c.x && x < c.x + 33 && y >= c.y && y < c.y + 17;
        if (!inside) {
          ASSERT_EQ(p[0], 0xEE) << c.type << " " << x << "," << y;
          continue;
        }
        Rgb got{};
        // Put together low byte first; only the two 16-bit types use it.
        const u16 word = u16(p[0] | p[1] << 8);
        if (c.type == PLAT_VIDEO_565) {
          got = From565(word);
        } else if (c.type == PLAT_VIDEO_555) {
          got = {((word >> 10) & 31) << 3, ((word >> 5) & 31) << 3, (word & 31) << 3};
        } else if (c.type == PLAT_VIDEO_RGB24 || c.type == PLAT_VIDEO_RGBA32) {
          got = {p[0], p[1], p[2]};
        } else {
          got = {p[2], p[1], p[0]};
        }
        ASSERT_TRUE(Near(got, before, 12)) << c.type << " at " << x << "," << y << ": " << got.r << " " << got.g
                                           << " " << got.b;
        // The clip has no alpha plane, so the fourth byte must read as opaque.
        if (bpp == 4) {
          ASSERT_EQ(p[3], 255);
        }
      }
  }
  EXPECT_FALSE(PlatVideo_CopyToBuffer(v, screen.data(), 80, 20, 0, 0, 77));
  PlatVideo_Close(v);
}

// A whole frame copied at the origin of a wider, taller destination (as the
// presenters' own buffers take it) fills the frame's rectangle and nothing
// beside or below it; copies of the same picture elsewhere, and of the next
// picture, still show the right one.
TEST_F(VideoLayer, AWholeFrameAtTheOriginFillsOnlyItsRectangle) {
  FixtureClip clip;
  clip.width = 48;
  clip.height = 16;
  clip.codec = "ffv1";
  clip.frames = 2;
  clip.changeFrame = 2;
  const std::vector<u8> bytes = Fixture_VideoClip(clip);
  PlatFs_SetMemoryFile("WHOLE.BIK", bytes.data(), bytes.size());
  PlatVideo* v = PlatVideo_Open("WHOLE.BIK", 0);
  ASSERT_NE(v, nullptr);
  // Leaves 16 columns to the right of the 48 by 16 frame and 4 rows below it.
  constexpr u32 kCols = 64, kRows = 20, kPitch = kCols * 4;
  // Each call starts from a freshly filled buffer, so nothing left by an earlier copy can pass for
  // this one. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
  auto copy = [&](i32 x, i32 y) {
    std::vector<u32> out(kCols * kRows, 0xEEEEEEEEu);
    EXPECT_TRUE(PlatVideo_CopyToBuffer(v, out.data(), kPitch, kRows, x, y, PLAT_VIDEO_RGBA32 | PLAT_VIDEO_COPY_ALL));
    return out;
  };
  // Without a colour the rectangle must be exactly black. The fourth byte is not compared. A
  // failed ASSERT leaves only this lambda, not the test.
  auto expect = [&](const std::vector<u32>& out, i32 x0, i32 y0, std::optional<Rgb> colour) {
    for (i32 y = 0; y < i32(kRows); ++y)
      for (i32 x = 0; x < i32(kCols); ++x) {
        const u32 p = out[size_t(y) * kCols + size_t(x)];
        if (x < x0 || x >= x0 + 48 || y < y0 || y >= y0 + 16) {
          ASSERT_EQ(p, 0xEEEEEEEEu) << x << "," << y;
          continue;
        }
        const Rgb got{i32(p & 255), i32(p >> 8 & 255), i32(p >> 16 & 255)};
        const Rgb want = colour.value_or(Rgb{0, 0, 0});
        ASSERT_TRUE(Near(got, want, colour ? 12 : 0)) << x << "," << y << ": " << got.r << " " << got.g << " " << got.b;
      }
  };
  expect(copy(0, 0), 0, 0, std::nullopt);  // black before the first picture
  ASSERT_TRUE(PlatVideo_DoFrame(v));
  expect(copy(0, 0), 0, 0, Of(clip.colourBefore));
  // Moving away and back with no decode between shows that a picture kept for one position is not
  // wrongly used for another.
  expect(copy(5, 2), 5, 2, Of(clip.colourBefore));
  expect(copy(0, 0), 0, 0, Of(clip.colourBefore));
  PlatVideo_NextFrame(v);
  ASSERT_TRUE(PlatVideo_DoFrame(v));
  expect(copy(0, 0), 0, 0, Of(clip.colourAfter));
  PlatVideo_Close(v);
}

TEST_F(VideoLayer, AlphaPlaneSetsTheFlagAndReachesRgba) {
  FixtureClip clip;
  clip.codec = "ffv1";
  clip.container = "matroska";
  clip.frames = 1;
  clip.alpha = 96;
  const std::vector<u8> bytes = Fixture_VideoClip(clip);
  PlatFs_SetMemoryFile("ALPHA.BIK", bytes.data(), bytes.size());
  PlatVideo* v = PlatVideo_Open("ALPHA.BIK", 0);
  ASSERT_NE(v, nullptr);
  // The flag must be there from opening, before any frame is decoded.
  EXPECT_NE(v->flags & PLAT_VIDEO_ALPHA, 0u);
  ASSERT_TRUE(PlatVideo_DoFrame(v));
  std::vector<u8> out(64 * 48 * 4);
  ASSERT_TRUE(PlatVideo_CopyToBuffer(v, out.data(), 64 * 4, 48, 0, 0, PLAT_VIDEO_RGBA32));
  // The fourth byte of the pixel at column 30, row 20.
  EXPECT_NEAR(out[4 * (20 * 64 + 30) + 3], 96, 2);
  PlatVideo_Close(v);
}

// A stream that ends before its stated count ends playback at the frame
// that failed, keeping the last picture.
TEST_F(VideoLayer, ABrokenStreamEndsAtTheFrameThatFailed) {
  FixtureClip clip;
  clip.frames = 10;
  std::vector<u8> bytes = Fixture_VideoClip(clip);
  // Cut a third into the frames.
  const std::string image(bytes.begin(), bytes.end());
  // In an AVI file this marks the list that holds the frame data. The headers lie before it and
  // survive the cut, which is why the count still reads 10 on opening.
  const size_t movi = image.find("movi");
  ASSERT_NE(movi, std::string::npos);
  bytes.resize(movi + (bytes.size() - movi) / 3);
  PlatFs_SetMemoryFile("CUT.BIK", bytes.data(), bytes.size());
  PlatVideo* v = PlatVideo_Open("CUT.BIK", 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->frameCount, 10u);
  ASSERT_TRUE(PlatVideo_DoFrame(v));
  u32 decoded = 1;
  // A failed decode lowers frameCount to the current frame, and that ends the loop. Were it left
  // at 10, every later frame would be tried as well.
  while (v->currentFrame < v->frameCount) {
    PlatVideo_NextFrame(v);
    if (PlatVideo_DoFrame(v)) ++decoded;
  }
  EXPECT_LT(decoded, 10u);
  EXPECT_EQ(v->frameCount, v->currentFrame);
  EXPECT_NE(v->flags & PLAT_VIDEO_BROKEN, 0u);
  std::vector<u16> px(64 * 48);
  ASSERT_TRUE(PlatVideo_CopyToBuffer(v, px.data(), 128, 48, 0, 0, PLAT_VIDEO_565));
  // The pixel at the centre, read after the failure: the picture is still the last one that
  // decoded.
  EXPECT_TRUE(Near(From565(px[24 * 64 + 32]), Of(clip.colourBefore), 12));
  PlatVideo_Close(v);
}

}  // namespace
