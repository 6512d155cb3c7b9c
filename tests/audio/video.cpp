// The video player and its presenters: clips made here with FFmpeg's own
// encoders, played through each back end (the Glide-like board, OpenGL on
// llvmpipe, the DirectDraw-like device) on a fake clock whose sleep also
// renders the mixer's null sink.
#include "audio/video.h"

#include "audio/sound.h"
#include "core/config.h"
#include "core/input.h"
#include "core/window.h"
#include "platform/clock.h"
#include "platform/joystick.h"
#include "platform/mixer.h"
#include "platform/softgpu_board.h"
#include "platform/softgpu_ddraw.h"
#include "platform/video.h"
#include "platform/window.h"
#include "render/d3d/d3d.h"
#include "render/d3d/d3d7.h"
#include "render/glide/glide.h"
#include "render/opengl/glbackend.h"
#include "render/poly.h"
#include "render/videoframe.h"
#include "render/view.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/video_writer.h"
#include "tests/support/recording_backend.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/test_clock.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr i32 kGlide = 0, kOpenGL = 1, kD3D = 2;
const char* const kClipPath = "DATA\\VIDEO\\CLIP.BIK";
const char* const kClipFile = "data/video/clip.bik";

// ---- Fake time, the pump hook and what the screen showed --------------------------

u32 gNow, gStart, gLongestSleep;
u64 gMixedFrames;
std::vector<i16> gSound;
i32 gPass;
std::function<void(i32 pass)> gOnPass;
std::function<char()> gSample;            // what the screen shows now, as a letter
std::vector<std::pair<u32, char>> gSeen;  // (ms since the start, letter) at each change

u32 FakeClock() { return gNow; }

void FakeSleep(u32 ms) {
  gNow += ms;
  gLongestSleep = std::max(gLongestSleep, ms);
  if (!PlatMixer_IsOpen()) return;
  const u64 due = u64(gNow - gStart) * kPlatMixRate / 1000;
  std::vector<i16> block(size_t(due - gMixedFrames) * 2);
  PlatMixer_Render(block.data(), u32(due - gMixedFrames));
  gSound.insert(gSound.end(), block.begin(), block.end());
  gMixedFrames = due;
}

void OnPump(PlatWindow*) {
  ++gPass;
  if (gSample) {
    const char c = gSample();
    if (gSeen.empty() || gSeen.back().second != c) gSeen.push_back({gNow - gStart, c});
  }
  if (gOnPass) gOnPass(gPass);
}

i64 KeyData(u32 scan, bool repeat) { return i64(1u | scan << 16 | (repeat ? 1u << 30 : 0u)); }

// ---- Screens -----------------------------------------------------------------------

struct Rgb {
  i32 r, g, b;
};
Rgb Of(u32 rgb) { return {i32(rgb >> 16 & 255), i32(rgb >> 8 & 255), i32(rgb & 255)}; }
bool Near(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) <= 14 && std::abs(a.g - b.g) <= 14 && std::abs(a.b - b.b) <= 14;
}

struct Screen {
  i32 renderer = kGlide;
  i32 width = 640, height = 480;

  bool Start(i32 which, i32 w, i32 h, bool fullScreen = true) {
    renderer = which;
    width = w;
    height = h;
    VideoSettings = {};
    VideoSettings.screenX = w;
    VideoSettings.screenY = h;
    VideoSettings.bitDepth = 16;
    VideoSettings.refresh = 60;
    VideoSettings.fullScreen = fullScreen;
    VideoSettings.renderer = which;
    VideoSettings.device = 1;
    VideoSettings.modeNum = -1;
    gScreenWidthF = f32(w);
    gScreenHeightF = f32(h);
    Poly_SetScreenBounds(f32(w), f32(h));
    if (which == kGlide) {
      Board_Configure(Board_DefaultConfig());
      return Glide_Init(nullptr, &VideoSettings) == 1;
    }
    if (which == kD3D) {
      Dd_Configure(Dd_DefaultProfile());
      return D3D_Init(nullptr, &VideoSettings) == 1;
    }
    VideoSettings.bitDepth = 32;
    return GL_Init(gMainWindow, &VideoSettings) == 1;
  }
  void Stop() {
    if (renderer == kGlide) Glide_Shutdown();
    if (renderer == kD3D) D3D_Shutdown();
    if (renderer == kOpenGL && gGLContext) GL_Shutdown();
  }
  // 0xRRGGBB of the pixel on the screen.
  u32 Pixel(i32 x, i32 y) const {
    if (renderer == kGlide) return Sgpu_ReadPixel(Board_View().front, x, y) & 0xFFFFFF;
    if (renderer == kD3D) {
      const D3D7State* s = D3D7_GetState();
      return Sgpu_ReadPixel(DdSurface_Target(s->primary), x, y) & 0xFFFFFF;
    }
    u16 p = 0;
    GL_ReadScreen(x, height - 1 - y, 1, 1, 2, &p);
    return u32((p >> 11) << 3) << 16 | u32(((p >> 5) & 63) << 2) << 8 | u32((p & 31) << 3);
  }
};

const char* Name(i32 renderer) { return renderer == kGlide ? "Glide" : renderer == kD3D ? "Direct3D 7" : "OpenGL"; }

class VideoPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    Config_ApplyDefaults();
    gNow = gStart = 100000;
    gLongestSleep = 0;
    gMixedFrames = 0;
    gSound.clear();
    gPass = 0;
    gOnPass = nullptr;
    gSample = nullptr;
    gSeen.clear();
    Plat_SetClock(FakeClock);
    Plat_SetSleep(FakeSleep);
    gMainWindow = PlatWindow_Create("Quorlane", Game_WndProc);
    ASSERT_NE(gMainWindow, nullptr);
    PlatWindow_SetPumpHook(OnPump);
    Input_Flush();
    gJoyId = -1;
    gBinkReady = Video_LoadBink();
    ASSERT_EQ(gBinkReady, 1);
  }
  void TearDown() override {
    screen.Stop();
    PlatWindow_SetPumpHook(nullptr);
    PlatWindow_Destroy(gMainWindow);
    gMainWindow = nullptr;
    TestClock_Use();
    gSample = nullptr;
    gOnPass = nullptr;
  }

  // The letter of what the screen shows at (x, y): 'B' the colour before the
  // change, 'A' after it, 'K' black, '?' anything else.
  char Letter(const FixtureClip& clip, i32 x, i32 y) const {
    const Rgb c = Of(screen.Pixel(x, y));
    if (Near(c, Of(clip.colourBefore))) return 'B';
    if (Near(c, Of(clip.colourAfter))) return 'A';
    if (Near(c, {0, 0, 0})) return 'K';
    return '?';
  }
  void Write(const FixtureClip& clip) { ASSERT_TRUE(Fixture_WriteVideoClip(dir / kClipFile, clip)); }
  // Plays the clip; answers the milliseconds it took.
  u32 Play() {
    const u32 before = gNow;
    EXPECT_EQ(Video_Play(kClipPath), 1);
    return gNow - before;
  }

  TempDir dir;
  Screen screen;
};

// ---- Playing to the end ---------------------------------------------------------------

// Ten frames at 25 a second, the colour changing at frame 6, with a tone:
// the colour changes 200 ms in and the last frame is due at 360 ms. On
// OpenGL a video up to 400 pixels wide ends once the presenter's count
// reaches the frame count, so frame 10 is not shown and playback ends at
// frame 9 (320 ms).
TEST_F(VideoPlayer, PlaysToTheLastFrameWithItsSoundThroughEachBackEnd) {
  FixtureClip clip;
  clip.frames = 10;
  clip.changeFrame = 6;
  clip.toneHz = 440;
  Write(clip);
  G_BinkFitToScreen = 0;
  for (i32 renderer : {kGlide, kOpenGL, kD3D}) {
    SCOPED_TRACE(Name(renderer));
    SoundTest_Start();
    gSound.clear();
    gMixedFrames = 0;
    gSeen.clear();
    gStart = gNow;
    gLongestSleep = 0;
    ASSERT_TRUE(screen.Start(renderer, 640, 480));
    gSample = [&] { return Letter(clip, 320, 240); };
    const u32 took = Play();
    const std::vector<std::pair<u32, char>> want = {{0, 'K'}, {0, 'B'}, {200, 'A'}};
    EXPECT_EQ(gSeen, want);
    EXPECT_EQ(took, renderer == kOpenGL ? 320u : 360u);
    EXPECT_LE(gLongestSleep, 5u);
    EXPECT_EQ(gVideoTiles, nullptr);
    EXPECT_EQ(gVideoFrameBuffer, nullptr);
    EXPECT_EQ(gVideoSurface, nullptr);

    // The tone came out of the mixer: loud enough, at its pitch.
    ASSERT_GT(gSound.size(), size_t(kPlatMixRate / 5) * 2);
    const size_t from = gSound.size() / 4, to = gSound.size() * 3 / 4;
    f64 power = 0;
    u32 crossings = 0;
    for (size_t i = from; i + 2 < to; i += 2) {
      power += f64(gSound[i]) * gSound[i];
      crossings += (gSound[i] < 0) != (gSound[i + 2] < 0);
    }
    const f64 frames = f64(to - from) / 2;
    EXPECT_GT(std::sqrt(power / frames), 4000.0);
    EXPECT_NEAR(crossings * f64(kPlatMixRate) / frames / 2, 440.0, 20.0);
    screen.Stop();
    SoundTest_Stop();
  }
}

// ---- Presenters' layout -----------------------------------------------------------

struct LayoutCase {
  i32 renderer;
  i32 screenW, screenH;
  i32 clipW, clipH;
  i32 fit;
  bool windowed;
  std::vector<std::pair<i32, i32>> covered, black;
};

// Scaled to the whole screen, centred, and copied 1:1.
TEST_F(VideoPlayer, PresentersScaleAndCentreAsTheFittingRuleSays) {
  const std::vector<LayoutCase> cases = {
      // Glide: a small video scaled through one 320 x 240 region, a wide one
      // through four quarters of 640 x 480.
      {kGlide, 640, 480, 320, 240, 1, false, {{3, 3}, {636, 476}, {320, 240}}, {}},
      {kGlide, 800, 600, 640, 480, 1, false, {{3, 3}, {796, 596}, {400, 300}, {200, 450}}, {}},
      // Direct3D 7: through the video surface and a stretching blit, windowed.
      {kD3D, 640, 480, 320, 240, 1, true, {{3, 3}, {636, 476}, {320, 240}}, {}},
      {kOpenGL, 640, 480, 320, 240, 1, false, {{3, 3}, {636, 476}, {320, 240}}, {}},
      // Not fitted: centred at (160, 120).
      {kGlide, 640, 480, 320, 240, 0, false, {{160, 120}, {479, 359}}, {{159, 119}, {480, 360}}},
      {kD3D, 640, 480, 320, 240, 0, false, {{160, 120}, {479, 359}}, {{159, 119}, {480, 360}}},
      {kD3D, 640, 480, 320, 240, 0, true, {{160, 120}, {479, 359}}, {{159, 119}, {480, 360}}},
      {kOpenGL, 640, 480, 320, 240, 0, false, {{160, 120}, {479, 359}}, {{159, 119}, {480, 360}}},
      // Odd sizes, not fitted and fitted (Glide lays a small one out in the
      // top-left of its scaled region).
      {kGlide, 640, 480, 33, 17, 0, false, {{303, 231}, {335, 247}}, {{302, 230}, {336, 248}}},
      {kD3D, 640, 480, 33, 17, 0, false, {{303, 231}, {335, 247}}, {{302, 230}, {336, 248}}},
      {kOpenGL, 640, 480, 33, 17, 0, false, {{303, 231}, {335, 247}}, {{302, 230}, {336, 248}}},
      {kGlide, 640, 480, 33, 17, 1, false, {{10, 10}}, {{320, 240}}},
      {kD3D, 640, 480, 33, 17, 1, false, {{10, 10}, {630, 470}}, {}},
      {kOpenGL, 640, 480, 33, 17, 1, false, {{10, 10}, {630, 470}}, {}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(std::string(Name(c.renderer)) + " " + std::to_string(c.clipW) + "x" + std::to_string(c.clipH) +
                 " on " + std::to_string(c.screenW) + " fit " + std::to_string(c.fit));
    FixtureClip clip;
    clip.width = c.clipW;
    clip.height = c.clipH;
    clip.frames = 3;
    clip.changeFrame = 9;
    clip.codec = c.clipW % 2 ? "ffv1" : "mpeg4";
    Write(clip);
    G_BinkFitToScreen = c.fit;
    ASSERT_TRUE(screen.Start(c.renderer, c.screenW, c.screenH, !c.windowed));
    Play();
    for (auto [x, y] : c.covered) EXPECT_EQ(Letter(clip, x, y), 'B') << x << "," << y;
    for (auto [x, y] : c.black) EXPECT_EQ(Letter(clip, x, y), 'K') << x << "," << y;
    screen.Stop();
  }
}

// Rows of a width that is not a multiple of 16 reach the screen unsheared:
// a picture split down the middle keeps its edge in the same column from
// the top row to the bottom one.
TEST_F(VideoPlayer, OddWidthRowsStayInLine) {
  FixtureClip clip;
  clip.width = 25;  // 100 bytes a row, 112 in the tiles
  clip.height = 21;
  clip.codec = "ffv1";
  clip.frames = 2;
  clip.painter = [&](i32, i32 w, i32 h, u8* rgb) {
    for (i32 y = 0; y < h; ++y)
      for (i32 x = 0; x < w; ++x) {
        const u32 c = x < 12 ? clip.colourBefore : clip.colourAfter;
        u8* p = rgb + (size_t(y) * size_t(w) + size_t(x)) * 3;
        p[0] = u8(c >> 16), p[1] = u8(c >> 8), p[2] = u8(c);
      }
  };
  Write(clip);
  G_BinkFitToScreen = 0;
  const i32 x0 = (640 - 25) / 2, y0 = (480 - 21) / 2;
  for (i32 renderer : {kGlide, kOpenGL, kD3D}) {
    SCOPED_TRACE(Name(renderer));
    ASSERT_TRUE(screen.Start(renderer, 640, 480));
    Play();
    for (i32 row : {0, 10, 20}) {
      EXPECT_EQ(Letter(clip, x0 + 10, y0 + row), 'B') << row;
      EXPECT_EQ(Letter(clip, x0 + 13, y0 + row), 'A') << row;
      EXPECT_EQ(Letter(clip, x0 + 24, y0 + row), 'A') << row;
      EXPECT_EQ(Letter(clip, x0 + 25, y0 + row), 'K') << row;
    }
    screen.Stop();
  }
}

// A video exactly the screen's size is copied 1:1 even when fitting is on:
// straight into the front buffer, or the primary surface, and nothing else.
TEST_F(VideoPlayer, AVideoOfTheScreenSizeIsNeverScaled) {
  FixtureClip clip;
  clip.width = 640;
  clip.height = 480;
  clip.frames = 2;
  Write(clip);
  G_BinkFitToScreen = 1;
  ASSERT_TRUE(screen.Start(kGlide, 640, 480));
  Board_ResetCounters();
  Play();
  EXPECT_EQ(gBoardCalls[BC_LfbLock], 2u);
  EXPECT_EQ(gBoardCalls[BC_BufferSwap], 1u);  // the clear before the first frame
  EXPECT_EQ(gBoardCalls[BC_TexDownloadMipMap], 0u);
  screen.Stop();
  ASSERT_TRUE(screen.Start(kD3D, 640, 480));
  Dd_ResetCounters();
  Play();
  EXPECT_EQ(gDdCalls[DDC_CreateSurface], 0u);
  EXPECT_EQ(gDdCalls[DDC_Lock], 2u);
}

// ---- Skipping and ending ---------------------------------------------------------------

class VideoSkip : public VideoPlayer {
 protected:
  void SetUp() override {
    VideoPlayer::SetUp();
    clip.width = 32;
    clip.height = 32;
    clip.frames = 30;  // the last due at 1160 ms
    Write(clip);
    G_BinkFitToScreen = 0;
    ASSERT_TRUE(screen.Start(kGlide, 640, 480));
  }
  FixtureClip clip;
  static constexpr u32 kWhole = 1160;
};

TEST_F(VideoSkip, AHeldKeyDoesNotSkipAFreshPressDoes) {
  Game_WndProc(gMainWindow, PLAT_WM_KEYDOWN, ' ', KeyData(0x39, false));
  gOnPass = [](i32) { Game_WndProc(gMainWindow, PLAT_WM_KEYDOWN, ' ', KeyData(0x39, true)); };
  EXPECT_EQ(Play(), kWhole);
  gOnPass = [](i32 pass) {
    if (pass == 40) Game_WndProc(gMainWindow, PLAT_WM_KEYDOWN, 'A', KeyData(0x1E, false));
  };
  gPass = 0;
  EXPECT_LT(Play(), kWhole);
  EXPECT_EQ(gPass, 40);  // it ends in the pass that saw the press
  EXPECT_EQ(gKeyFirstPress, 0);  // flushed at the end
}

TEST_F(VideoSkip, AMouseButtonDoesNotSkip) {
  gOnPass = [](i32 pass) {
    if (pass == 40) Game_WndProc(gMainWindow, PLAT_WM_LBUTTONDOWN, PLAT_MK_LBUTTON, 100 | 100 << 16);
    if (pass == 60) Game_WndProc(gMainWindow, PLAT_WM_RBUTTONDOWN, PLAT_MK_RBUTTON, 100 | 100 << 16);
  };
  EXPECT_EQ(Play(), kWhole);
}

// A button held when the video starts does not skip it while it stays held;
// releasing it changes the joystick word, which does.
TEST_F(VideoSkip, AJoystickChangeSkips) {
  // The headless window never has the focus, which would hold the
  // joystick's input back.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* joy = SDL_JoystickOpen(index);
  ASSERT_NE(joy, nullptr);
  Joy_Init();
  ASSERT_EQ(gJoyId, 0);
  SDL_JoystickSetVirtualButton(joy, 0, 1);
  Joy_Poll();
  ASSERT_EQ(gJoyState, 1u);
  gOnPass = [joy](i32 pass) {
    if (pass == 40) SDL_JoystickSetVirtualButton(joy, 0, 0);
  };
  EXPECT_LT(Play(), kWhole);
  EXPECT_EQ(gPass, 40);
  PlatJoy_Close();
  SDL_JoystickClose(joy);
  SDL_JoystickDetachVirtual(index);
  gJoyId = -1;
}

// The quit message ends the playback and stays posted for the main loop.
TEST_F(VideoSkip, AQuitDuringTheVideoEndsItAndTheProgramAfterIt) {
  gOnPass = [](i32 pass) {
    if (pass != 40) return;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  };
  EXPECT_LT(Play(), kWhole);
  EXPECT_FALSE(PlatWindow_Pump(gMainWindow));
}

TEST_F(VideoSkip, NothingToPlayReturnsAtOnceDrawingNothing) {
  RecBackend_Install();
  const u32 before = gNow;
  EXPECT_EQ(Video_Play("DATA\\VIDEO\\LOGO1.BIK"), 0);
  EXPECT_EQ(Video_Play(nullptr), 0);
  gBinkReady = 0;
  EXPECT_EQ(Video_Play(kClipPath), 0);
  EXPECT_EQ(gNow, before);
  EXPECT_EQ(RecBackend_Count("R_BeginFrame"), 0);
  EXPECT_EQ(gPass, 0);
}

// A file that opens but cannot be decoded to its end plays what it can and
// ends cleanly.
TEST_F(VideoSkip, AFileThatFailsToDecodeEndsItsPlayback) {
  std::vector<u8> bytes = Fixture_VideoClip(clip);
  const std::string image(bytes.begin(), bytes.end());
  const size_t movi = image.find("movi");
  ASSERT_NE(movi, std::string::npos);
  bytes.resize(movi + (bytes.size() - movi) / 3);
  ASSERT_TRUE(Fixture_WriteFile(dir / kClipFile, bytes));
  gSample = [&] { return Letter(clip, 320, 240); };
  EXPECT_LT(Play(), kWhole);
  // The last picture decoded stays up to the end.
  ASSERT_FALSE(gSeen.empty());
  EXPECT_TRUE(gSeen.back().second == 'A' || gSeen.back().second == 'B') << gSeen.back().second;
  for (size_t i = movi + 64; i < bytes.size(); ++i) bytes[i] = u8(i * 7);  // garbage after the first frame
  ASSERT_TRUE(Fixture_WriteFile(dir / kClipFile, bytes));
  Play();
}

// ---- OpenGL tile arithmetic -------------------------------------------------------------

TEST(VideoTiles, LayoutOfA640x480VideoAndItsFitTo1024x768) {
  const VideoTileSet t = Video_GLTileLayout(256, 640, 480, 0);
  EXPECT_EQ(t.tileCount, 6u);
  EXPECT_EQ(t.tilesAcross, 2u);
  EXPECT_EQ(t.tilesDown, 1u);
  EXPECT_EQ(t.remainderWidth, 128u);
  EXPECT_EQ(t.lastColumnWidth, 128u);
  EXPECT_EQ(t.remainderHeight, 224u);
  EXPECT_EQ(t.lastRowHeight, 256u);
  // RGBA texels (not the 3-byte RGB of a video without alpha): rows of
  // 640 x 4 bytes.
  EXPECT_EQ(t.pitch, 2560u);
  EXPECT_EQ(t.bytesPerPixel, 4u);
  EXPECT_EQ(t.copyType, PLAT_VIDEO_RGBA32);
  EXPECT_EQ(t.glFormat, u32(GL_RGBA));
  // Tiles of 256 x 256 (two columns) and 128 x 256 (the third) in two rows,
  // 410 pixels a full tile; the third column 205 wide; the bottom row's
  // surplus falls below the screen.
  gScreenWidthF = 1024;
  gScreenHeightF = 768;
  gVideoWidthF = 640;
  gVideoHeightF = 480;
  const std::vector<VideoTileQuad> quads = Video_GLTileQuads(t, 0, 0, 1);
  ASSERT_EQ(quads.size(), 6u);
  const i32 want[6][4] = {{0, 0, 410, 410},   {410, 0, 410, 410},   {820, 0, 205, 410},
                          {0, 410, 410, 410}, {410, 410, 410, 410}, {820, 410, 205, 410}};
  for (u32 i = 0; i < 6; ++i)
    EXPECT_EQ((std::vector<i32>{quads[i].x, quads[i].y, quads[i].w, quads[i].h}),
              (std::vector<i32>{want[i][0], want[i][1], want[i][2], want[i][3]}))
        << i;
  // Unfitted: texture sizes from the offset.
  const std::vector<VideoTileQuad> plain = Video_GLTileQuads(t, 192, 144, 0);
  EXPECT_EQ((std::vector<i32>{plain[5].x, plain[5].y, plain[5].w, plain[5].h}),
            (std::vector<i32>{192 + 512, 144 + 256, 128, 256}));
}

TEST(VideoTiles, OddSizesRoundTheirRemainders) {
  struct Case {
    u32 w, h, alpha;
    u32 count, across, down, lastW, lastH, pitch, bpp;
  };
  const Case cases[] = {
      {100, 75, 0, 1, 0, 0, 128, 128, 400, 4},
      {321, 241, 1, 2, 1, 0, 128, 256, 1296, 4},
      {258, 513, 0, 6, 1, 2, 2, 1, 1040, 4},
      {256, 256, 0, 1, 1, 1, 0, 0, 1024, 4},
  };
  for (const Case& c : cases) {
    const VideoTileSet t = Video_GLTileLayout(256, c.w, c.h, c.alpha);
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(t.tileCount, c.count);
    EXPECT_EQ(t.tilesAcross, c.across);
    EXPECT_EQ(t.tilesDown, c.down);
    EXPECT_EQ(t.lastColumnWidth, c.lastW);
    EXPECT_EQ(t.lastRowHeight, c.lastH);
    EXPECT_EQ(t.pitch, c.pitch);
    EXPECT_EQ(t.bytesPerPixel, c.bpp);
    EXPECT_EQ(t.pitch % t.bytesPerPixel, 0u);
  }
}

}  // namespace
