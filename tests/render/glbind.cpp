// The OpenGL binding against the system library, and the start of the back end.
#include "core/config.h"
#include "platform/glcontext.h"
#include "platform/window.h"
#include "render/opengl/glbackend.h"
#include "render/opengl/glbind.h"
#include "render/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(GLBinding, LoadsTheSystemLibraryOnceWithGlu) {
  EXPECT_EQ(GL_LoadLibrary("opengl32.dll"), 1);
  EXPECT_NE(gGLLibrary, nullptr);
  EXPECT_NE(gGLULibrary, nullptr);
  EXPECT_EQ(gGLDriverWgl, 0);
  for (i32 i = 0; i < kGL11EntryCount; ++i) EXPECT_NE(gGL11Procs[i], nullptr) << kGL11Names[i];
  EXPECT_NE(qglViewport, nullptr);
  EXPECT_NE(qglBegin, nullptr);
  EXPECT_NE(qgluBuild2DMipmaps, nullptr);
  // A second call loads nothing.
  EXPECT_EQ(GL_LoadLibrary("opengl32.dll"), 0);
  EXPECT_EQ(gGLLoadCount, 2);
}

TEST(GLBinding, UnknownDriverFailsToLoad) {
  EXPECT_EQ(GL_LoadLibrary("3dfxogl.dll"), -666);
  EXPECT_EQ(gGLLibrary, nullptr);
}

TEST(GLBinding, DriverNamesMapToFixedSonames) {
  EXPECT_STREQ(GL_SystemLibraryName("opengl32.dll"), "libGL.so.1");
  EXPECT_STREQ(GL_SystemLibraryName("glu32.dll"), "libGLU.so.1");
  EXPECT_EQ(GL_SystemLibraryName("opengl.dll"), nullptr);
  EXPECT_EQ(GL_SystemLibraryName("../libGL.so.1"), nullptr);
  char name[kGLNameSize];
  std::memset(name, 'x', sizeof name);
  GL_ChooseDriver(name);
  EXPECT_STREQ(name, "opengl32.dll");
  EXPECT_EQ(gGL3dfx, 0);
}

namespace {
std::string gMissing;
void* gFake = reinterpret_cast<void*>(&gMissing);
void* FakeLookup(void*, const char* name) { return gMissing == name ? nullptr : gFake; }
}  // namespace

TEST(GLBinding, ResolutionStopsAtTheFirstMissingName) {
  void* table[kGL11EntryCount] = {};
  gMissing = "glViewport";
  EXPECT_EQ(GL_ResolveTable(kGL11Names, kGL11EntryCount, table, FakeLookup, nullptr),
            kGL11EntryCount - 1);
  EXPECT_EQ(table[0], gFake);  // resolved before the missing one: kept
  EXPECT_STREQ(kGL11Names[0], "glAccum");
  EXPECT_STREQ(kGL11Names[kGL11EntryCount - 1], "glViewport");

  void* glu[kGLUEntryCount] = {};
  gMissing = "gluErrorUnicodeStringEXT";  // optional: the table still resolves
  EXPECT_EQ(GL_ResolveTable(kGLUNames, kGLUEntryCount, glu, FakeLookup, nullptr), kGLUEntryCount);
  gMissing = "gluNurbsCallback";
  EXPECT_EQ(GL_ResolveTable(kGLUNames, kGLUEntryCount, glu, FakeLookup, nullptr), kGLUEntryCount - 1);
}

namespace {
VideoSettingsBlock Settings640() {
  VideoSettingsBlock s{};
  s.screenX = 640;
  s.screenY = 480;
  s.bitDepth = 32;
  s.renderer = 1;
  return s;
}
}  // namespace

TEST(GLBackend, StartsHeadlessAndFillsEverySlot) {
  R_ClearSlots();
  PlatWindow* w = PlatWindow_Create("Quorlane", nullptr);
  ASSERT_NE(w, nullptr);
  VideoSettingsBlock s = Settings640();
  ASSERT_EQ(GL_Init(w, &s), 1);
  EXPECT_TRUE(R_SlotsFilled());
  EXPECT_EQ(gGLWidth, 640);
  EXPECT_EQ(gGLHeight, 480);
  EXPECT_EQ(gDepthRange[0], 1u);
  EXPECT_EQ(gDepthRange[1], 0u);
  EXPECT_EQ(gTexCoordScale, 1.0f);
  EXPECT_EQ(gGLHaveGlu, 1);
  EXPECT_GE(PlatGL_DepthBits(), 24);  // the window asked for its buffers before it was made
  EXPECT_NE(gGLTexBufferA, nullptr);
  EXPECT_EQ(R_DrawPolyBackend, R_DrawPoly);
  EXPECT_EQ(R_FrameStart, R_NullOf(R_FrameStart));
  EXPECT_EQ(GL_Shutdown(), 0);
  EXPECT_EQ(gGLTexBufferA, nullptr);
  EXPECT_EQ(gGLContext, nullptr);
  PlatWindow_Destroy(w);
}

TEST(GLBackend, FailedStartKeepsNothingAndLeavesTheSlotsEmpty) {
  R_ClearSlots();
  VideoSettingsBlock s = Settings640();
  EXPECT_EQ(GL_Init(nullptr, &s), 0);  // no window to draw in
  EXPECT_EQ(R_BeginFrame, nullptr);
  EXPECT_EQ(R_DrawPoly, nullptr);
  EXPECT_EQ(gGLContext, nullptr);
  EXPECT_EQ(gGLTexBufferA, nullptr);
}

// Where the display has no mode of the game's size the game keeps its size:
// it draws into a framebuffer of that size (reads see it), and each frame is
// shown scaled to the screen with its aspect kept.
TEST(GLBackend, FullScreenWithoutTheModeKeepsTheGamesSize) {
  R_ClearSlots();
  PlatWindow* w = PlatWindow_Create("Quorlane", nullptr);
  ASSERT_NE(w, nullptr);
  VideoSettingsBlock s = Settings640();
  s.screenX = 333;  // no display has this mode
  s.screenY = 222;
  s.fullScreen = 1;
  ASSERT_EQ(GL_Init(w, &s), 1);
  int gw = 0, gh = 0;
  EXPECT_TRUE(PlatWindow_Scaled(w, &gw, &gh));
  EXPECT_EQ(gw, 333);
  EXPECT_EQ(gGLWidth, 333);
  EXPECT_EQ(gGLHeight, 222);
  gClearColor = 0xFF00FF00u;
  R_FrameStart();
  R_BeginFrame();
  u16 px[2] = {};
  ASSERT_EQ(R_ReadScreen(331, 220, 2, 1, 4, px), 1);
  EXPECT_EQ(px[0], 0x07E0) << "the game's own frame, at its own size";
  R_SwapBuffers();
  GL_Shutdown();
  EXPECT_FALSE(PlatWindow_Scaled(w, nullptr, nullptr));
  PlatWindow_Destroy(w);
  gClearColor = 0;
}

TEST(GLBackend, FullScreenStartsInADisplayModeOrFailsCleanly) {
  R_ClearSlots();
  PlatWindow* w = PlatWindow_Create("Quorlane", nullptr);
  ASSERT_NE(w, nullptr);
  VideoSettingsBlock s = Settings640();
  s.fullScreen = 1;
  const i32 started = GL_Init(w, &s);
  EXPECT_EQ(R_SlotsFilled(), started == 1);
  if (started) {
    EXPECT_GT(gGLWidth, 0);
    GL_SetWindowMode();
    GL_Shutdown();
  }
  EXPECT_EQ(gGLContext, nullptr);
  PlatWindow_Destroy(w);
}
