// The Direct3D 7 back end and its device layer over the DirectDraw/Direct3D-like
// device, with system profiles switched per case.
#include "render/d3d/d3d.h"

#include "platform/softgpu_ddraw.h"
#include "platform/window.h"
#include "render/d3d/d3d7.h"
#include "render/glide/glide.h"
#include "tests/render/gltest.h"

#include <bit>
#include <cmath>
#include <deque>

namespace {

// The device is an index into the enumerated table. With the default profile 0 is the software
// emulation, 1 the HAL and 2 the T&L HAL. The mode number need not agree with the size asked for,
// since start-up corrects it.
VideoSettingsBlock Settings(i32 w, i32 h, i32 bits, i32 device = 1, i32 mode = 0, i32 fullScreen = 0) {
  VideoSettingsBlock s{};
  s.screenX = w;
  s.screenY = h;
  s.bitDepth = bits;
  s.renderer = 2;
  s.device = device;
  s.modeNum = mode;
  s.fullScreen = fullScreen;
  return s;
}

// A profile whose first device is hardware and has exactly these modes.
DdProfile WithModes(std::vector<DdMode> modes) {
  // Only the first driver's mode list changes; its devices and their formats stay as in the
  // default profile.
  DdProfile p = Dd_DefaultProfile();
  p.drivers[0].modes = std::move(modes);
  return p;
}

// Green masks tell the opaque 16-bit formats apart: 0x7E0 removes R5G6B5 and 0x3E0 removes
// X1R5G5B5. An empty list removes neither.
DdProfile WithoutTextureFormats(std::initializer_list<u32> greenMasksOfOpaque16, bool drop4444 = false,
                                bool drop8888 = false) {
  DdProfile p = Dd_DefaultProfile();
  for (DdProfileDevice& d : p.drivers[0].devices) {
    auto& f = d.textureFormats;
    f.erase(std::remove_if(f.begin(), f.end(),
                           [&](const DdPixelFormat& x) {
                             // Requiring a zero alpha mask spares A1R5G5B5, which has the same
                             // green mask as X1R5G5B5.
                             const bool opaque16 = x.bitCount == 16 && x.aMask == 0 && (x.flags & DDPF_RGB);
                             for (u32 g : greenMasksOfOpaque16)
                               if (opaque16 && x.gMask == g) return true;
                             if (drop4444 && x.aMask == 0xF000) return true;
                             if (drop8888 && x.bitCount == 32 && x.aMask) return true;
                             return false;
                           }),
            f.end());
  }
  return p;
}

// Holds one running back end at a time. A test that starts it again must first call D3D_Shutdown
// and clear started, or TearDown would shut down a back end that is already gone.
class D3DTest : public ::testing::Test {
 protected:
  // The profile has to be in place before D3D_Init, which enumerates it. The settings block is
  // both input and output: start-up writes the device, size and mode it settled on back into it.
  bool Start(VideoSettingsBlock* s, const DdProfile& profile = Dd_DefaultProfile(), PlatWindow* window = nullptr) {
    Dd_Configure(profile);
    GLTest_SetView(s->screenX, s->screenY);
    started = D3D_Init(window, s) == 1;
    return started;
  }
  // Textures are released while the device may still be running, and shutdown follows. Each
  // material is released here even if its test did so already, so a second D3D7_ReleaseTexture
  // must do no harm. The default profile is put back for the next test.
  void TearDown() override {
    for (Material& m : materials) {
      D3D7_ReleaseTexture(&m);
      Space_Free(m.pixels.a);
    }
    if (started) D3D_Shutdown();
    Dd_Configure(Dd_DefaultProfile());
  }
  Material& Make(u32 flags, i32 w, i32 h, const void* texels, i32 frames = 1, i32 bytes = 2) {
    materials.push_back(GLTest_Material(flags, w, h, texels, frames, bytes));
    return materials.back();
  }
  // Fetched anew on each call, because every start creates another device.
  D3dDevice* Device() { return D3D7_GetState()->device; }
  // A deque, since push_back leaves references to its elements valid. Tests keep the Material&
  // from one Make while calling it again.
  std::deque<Material> materials;
  bool started = false;
};

// Places the vertices on a circle of radius 50 about (100, 100). The array is static because
// gPolyVerts keeps pointing at it after the return, so a call replaces the previous polygon, and
// count may not exceed 64. A polygon of n vertices becomes n - 2 triangles in the batch.
void SetPoly(i32 count, u32 colour = 0xFF204080, f32 depth = 1000) {
  static ScreenVertex verts[64];
  for (i32 i = 0; i < count; ++i) {
    ScreenVertex& v = verts[i];
    v = {};
    const f32 a = 6.2831853f * (f32)i / (f32)count;
    v.x = 100 + 50 * std::cos(a);
    v.y = 100 + 50 * std::sin(a);
    v.colour = colour;
    v.depth = depth;
    v.q = 1;
  }
  gPolyVerts = verts;
  gPolyVertCount = count;
}

DdSurfaceDesc Desc(DdSurface* s) {
  DdSurfaceDesc d;
  DdSurface_GetSurfaceDesc(s, &d);
  return d;
}

// Counts both ways a batch can go out, from a vertex buffer or from plain memory, so a test need
// not know which is in use.
u32 Draws() { return gDdCalls[DDC_DrawPrimitive] + gDdCalls[DDC_DrawPrimitiveVB]; }

}  // namespace

TEST_F(D3DTest, ChoosesDeviceAndModeFromTheProfile) {
  // The settings and profile are what is asked for; the last four numbers are what start-up must
  // settle on.
  struct Case {
    const char* what;
    VideoSettingsBlock settings;
    DdProfile profile;
    i32 device, width, height, bits;
  };
  const DdProfile standard = Dd_DefaultProfile();
  // The default profile has three devices, so 7 lies past the end and -3 before the start, and
  // both give way to 1, the first hardware device. Device 0 is kept with its mode at 800x600 but
  // given up at 1024x768.
  const Case cases[] = {
      {"1152x864 falls back to 640x480x16", Settings(1152, 864, 32, 1, 5),
       WithModes({{640, 480, 16}, {800, 600, 32}, {1024, 768, 16}}), 1, 640, 480, 16},
      {"device beyond the count: first hardware device", Settings(800, 600, 16, 7, 0), standard, 1, 800, 600, 16},
      {"negative device", Settings(1024, 768, 32, -3, 0), standard, 1, 1024, 768, 32},
      {"negative mode", Settings(800, 600, 32, 2, -1), standard, 2, 800, 600, 32},
      {"mode beyond the count", Settings(640, 480, 16, 1, 99), standard, 1, 640, 480, 16},
      {"a stored software device and mode are kept", Settings(800, 600, 16, 0, 2), standard, 0, 800, 600, 16},
      {"a software device on another size moves to hardware", Settings(1024, 768, 16, 0, 2), standard, 1, 1024,
       768, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, as start-up rewrites the block and the table is const.
    VideoSettingsBlock s = c.settings;
    ASSERT_TRUE(Start(&s, c.profile));
    const D3D7State& st = *D3D7_GetState();
    EXPECT_EQ(s.device, c.device);
    EXPECT_EQ(s.screenX, c.width);
    EXPECT_EQ(s.screenY, c.height);
    EXPECT_EQ((i32)st.bitDepth, c.bits);
    EXPECT_EQ((i32)st.width, c.width);
    // Checked before it is used as an index. The mode number must belong to the chosen device's
    // own list, and its width must be that of the mode set.
    ASSERT_GE(s.modeNum, 0);
    EXPECT_EQ((i32)gD3D7Devices[s.device].modes[(size_t)s.modeNum].width, c.width);
    D3D_Shutdown();
    started = false;
  }
}

TEST_F(D3DTest, EnumerationKeepsRenderableDevicesWithinTheTable) {
  DdProfile p = Dd_DefaultProfile();
  DdProfileDriver card;
  card.kind = DD_DRIVER_ATTACHED;
  card.guid.bytes[0] = 0x77;
  card.description = "Quorlane Add-on 3-D Accelerator With A Very Long Card Name";
  card.modes = {{640, 480, 16}, {800, 600, 24}};
  card.devices = p.drivers[0].devices;  // emulation (dropped), HAL and T&L HAL
  for (auto& d : card.devices) d.guid.bytes[1] = 1;
  // This device renders only at 16 bits, so of the card's two modes the 24-bit one is dropped.
  card.devices[1].caps.renderBitDepth = DDBD_16;
  p.drivers.push_back(card);
  // Two more copies of the card, one that cannot be created and one without Direct3D. Neither adds
  // to the devices seen or kept.
  DdProfileDriver broken = card;
  broken.guid.bytes[0] = 0x78;
  broken.failCreate = true;
  p.drivers.push_back(broken);
  DdProfileDriver hidden = card;
  hidden.kind = DD_DRIVER_NONDISPLAY;
  hidden.guid.bytes[0] = 0x79;
  hidden.noDirect3D = true;
  p.drivers.push_back(hidden);
  // Index 3 is the add-on card's first kept device: the first driver fills 0 to 2 and the card's
  // emulation is left out.
  VideoSettingsBlock s = Settings(640, 480, 16, 3, 0);
  ASSERT_TRUE(Start(&s, p));
  // Three devices from the first driver and three from the card are seen; five are kept, without
  // the card's emulation.
  EXPECT_EQ(gD3D7DevicesSeen, 6);
  ASSERT_EQ(gD3D7DeviceCount, 5);
  EXPECT_STREQ(gD3D7Devices[0].name, "RGB Emulation");
  EXPECT_STREQ(gD3D7Devices[3].name, "Quorlane Add-on 3-D Accelerator With A");  // 38 characters
  EXPECT_EQ(gD3D7Devices[3].modes.size(), 1u);  // 24 bits are not rendered by that device
  ASSERT_NE(gD3D7Devices[3].driverGuidPtr, nullptr);
  EXPECT_EQ(gD3D7Devices[3].driverGuidPtr->bytes[0], 0x77);
  // The pointers themselves are equal: the state refers to the GUID held for the table entry and
  // has no copy, so that entry must stay in place while the state is in use.
  EXPECT_EQ(D3D7_GetState()->driverGuid, gD3D7Devices[3].driverGuidPtr);
  D3D_Shutdown();
  started = false;

  DdProfile many = Dd_DefaultProfile();
  for (int i = 0; i < 25; ++i) {
    DdProfileDevice d = many.drivers[0].devices[1];
    // Gives every copy a GUID of its own.
    d.guid.bytes[2] = (u8)i;
    many.drivers[0].devices.push_back(d);
  }
  VideoSettingsBlock t = Settings(640, 480, 16, 19, 0);
  ASSERT_TRUE(Start(&t, many));
  // 3 + 25 = 28 are seen, but the table stops at its limit. Index 19 still lies within it and is
  // kept as asked.
  EXPECT_EQ(gD3D7DevicesSeen, 28);
  EXPECT_EQ(gD3D7DeviceCount, kD3D7MaxDevices);
  EXPECT_EQ(t.device, 19);
  D3D_Shutdown();
  started = false;

  // More texture formats than the table holds: the rest are not kept.
  DdProfile formats = Dd_DefaultProfile();
  // New entries go in at the front and push the default formats back. The 62 copies of R5G6B5 take
  // places 0 to 61, and a later match replaces an earlier one, which is why 61 is recorded and not
  // 0.
  auto& list = formats.drivers[0].devices[1].textureFormats;
  while (list.size() < 70) list.insert(list.begin(), Dd_FormatRgb(16, 0xF800, 0x7E0, 0x1F, 0));
  VideoSettingsBlock u = Settings(640, 480, 16, 1, 0);
  ASSERT_TRUE(Start(&u, formats));
  EXPECT_EQ(gD3D7TexFormats.count, kD3D7MaxTextureFormats);
  EXPECT_EQ(gD3D7TexFormats.r5g6b5, 61);  // the last of the 62 copies put first
  EXPECT_EQ(gD3D7TexFormats.a8r8g8b8, -1);  // past the end of the table
}

TEST_F(D3DTest, StartFailsWithoutLibraryOrDevices) {
  DdProfile missing = Dd_DefaultProfile();
  missing.libraryMissing = true;
  VideoSettingsBlock s = Settings(640, 480, 16);
  // A failed start leaves started false, so TearDown does not shut down what never ran.
  EXPECT_FALSE(Start(&s, missing));
  DdProfile none = Dd_DefaultProfile();
  none.drivers[0].devices.clear();
  EXPECT_FALSE(Start(&s, none));
  DdProfile noDepth = Dd_DefaultProfile();
  // The only depth format on offer has 24 bits. For the 16-bit mode asked for, start-up finds none
  // to use and fails instead of going on without a depth buffer.
  for (auto& d : noDepth.drivers[0].devices) d.zFormats = {Dd_FormatZ(24, 0)};
  EXPECT_FALSE(Start(&s, noDepth));
}

TEST_F(D3DTest, DisplaySetUp) {
  // Windowed: a client area of exactly the mode, at the screen's corner; the
  // back buffer is blitted to the window's place on the primary.
  PlatWindow* window = PlatWindow_Create("Quorlane", nullptr);
  ASSERT_NE(window, nullptr);
  VideoSettingsBlock s = Settings(800, 600, 16, 1, 2);
  ASSERT_TRUE(Start(&s, Dd_DefaultProfile(), window));
  // The position starts at -1, so the zeros expected below must come from the call.
  int w = 0, h = 0, x = -1, y = -1;
  PlatWindow_GetSize(window, &w, &h);
  PlatWindow_GetPosition(window, &x, &y);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  const D3D7State& st = *D3D7_GetState();
  // Kept for the check after full screen. A windowed start leaves the display mode alone, so the
  // primary has the desktop's width and not 800.
  const u32 desktopWidth = Dd_View().display.width;
  EXPECT_EQ(Desc(st.primary).width, desktopWidth);
  EXPECT_EQ(Desc(st.backBuffer).caps & DDSCAPS_VIDEOMEMORY, DDSCAPS_VIDEOMEMORY);
  // Clears what start-up counted, so the single Blt belongs to this frame's swap.
  Dd_ResetCounters();
  R_FrameStart();
  R_BeginFrame();
  R_SwapBuffers();
  EXPECT_EQ(gDdCalls[DDC_Blt], 1u);
  D3D_Shutdown();
  started = false;
  // Destroyed only after D3D_Shutdown, since the back end presents to it until then.
  PlatWindow_Destroy(window);

  // Full screen on hardware: a flip chain of three with triple buffering.
  VideoSettingsBlock f = Settings(1024, 768, 32, 1, 0, 1);
  f.tripple = 1;
  ASSERT_TRUE(Start(&f));
  EXPECT_TRUE(Dd_View().exclusive);
  EXPECT_EQ(Dd_View().display.width, 1024u);
  EXPECT_EQ(Dd_View().display.bits, 32u);
  Dd_ResetCounters();
  R_FrameStart();
  R_SwapBuffers();
  EXPECT_EQ(gDdCalls[DDC_Flip], 1u);
  DdSurface* second = nullptr;
  // The back buffer having a further surface attached proves the third one of the chain. The call
  // adds a reference, which is given back at once.
  ASSERT_EQ(DdSurface_GetAttachedSurface(D3D7_GetState()->backBuffer, DDSCAPS_3DDEVICE, &second), DD_OK);
  DdSurface_Release(second);
  D3D_Shutdown();
  started = false;
  EXPECT_EQ(Dd_View().display.width, desktopWidth);  // the desktop again

  // Full screen on the emulation: a plain primary and a system-memory back buffer.
  VideoSettingsBlock e = Settings(640, 480, 16, 0, 0, 1);
  ASSERT_TRUE(Start(&e));
  EXPECT_EQ(Desc(D3D7_GetState()->backBuffer).caps & DDSCAPS_SYSTEMMEMORY, DDSCAPS_SYSTEMMEMORY);
  Dd_ResetCounters();
  R_FrameStart();
  R_SwapBuffers();
  // The system-memory back buffer is copied to the primary with BltFast, as there is no chain to
  // flip.
  EXPECT_EQ(gDdCalls[DDC_BltFast], 1u);
  EXPECT_EQ(gDdCalls[DDC_Flip], 0u);
}

TEST_F(D3DTest, StartStateAndBatchHome) {
  VideoSettingsBlock s = Settings(640, 480, 16, 1, 0);
  ASSERT_TRUE(Start(&s));
  EXPECT_TRUE(R_SlotsFilled());
  EXPECT_EQ(gTexCoordScale, 1.0f);
  EXPECT_EQ(gD3DUseVertexBuffer, 1);  // no hardware transform: the batch lives in a vertex buffer
  D3dDevice* dev = Device();
  EXPECT_EQ(D3dDevice_GetRenderState(dev, D3DRENDERSTATE_ALPHATESTENABLE), 1u);  // R_AlphaRef(20)
  EXPECT_EQ(D3dDevice_GetRenderState(dev, D3DRENDERSTATE_ALPHAREF), 20u);
  EXPECT_EQ(D3dDevice_GetRenderState(dev, D3DRENDERSTATE_CULLMODE), D3DCULL_NONE);
  EXPECT_EQ(D3dDevice_GetRenderState(dev, D3DRENDERSTATE_DITHERENABLE), 1u);
  // gTextureFilter 0 right after start: linear filters whatever G_Trilinear says.
  EXPECT_EQ(D3dDevice_GetTextureStageState(dev, 0, D3DTSS_MIPFILTER), D3DTFP_LINEAR);
  EXPECT_EQ(D3dDevice_GetTextureStageState(dev, 0, D3DTSS_MINFILTER), D3DTFN_LINEAR);
  EXPECT_EQ(D3dDevice_GetTextureStageState(dev, 0, D3DTSS_COLORARG2), D3DTA_DIFFUSE);
  EXPECT_EQ(D3D7_GetState()->halfSize, 0);
  D3D_Shutdown();
  started = false;

  VideoSettingsBlock t = Settings(640, 480, 16, 2, 0);  // T&L HAL: user-pointer draws from the heap
  ASSERT_TRUE(Start(&t));
  EXPECT_EQ(gD3DUseVertexBuffer, 0);
  D3D_Shutdown();
  started = false;
  DdProfile p = Dd_DefaultProfile();
  // A vertex buffer that cannot be created does not stop the start: the batch moves to plain
  // memory. The same profile has 4 MB of video memory under a 1024x768 desktop, for which halfSize
  // becomes 1.
  p.failVertexBuffer = true;
  p.drivers[0].videoMemory = 4u << 20;
  p.desktop = {1024, 768, 16};
  VideoSettingsBlock u = Settings(640, 480, 16, 1, 0);
  ASSERT_TRUE(Start(&u, p));
  EXPECT_EQ(gD3DUseVertexBuffer, 0);
  EXPECT_EQ(D3D7_GetState()->halfSize, 1);
  SetPoly(4);
  Dd_ResetCounters();
  R_FrameStart();
  R_ColorCombine(kCombineVertex);
  R_DrawPoly();
  // The swap flushes what is still waiting, here one polygon, and it goes out through
  // DrawPrimitive because there is no vertex buffer.
  R_SwapBuffers();
  EXPECT_EQ(gDdCalls[DDC_DrawPrimitive], 1u);
}

TEST_F(D3DTest, CachedStatesKeepTheBatch) {
  VideoSettingsBlock s = Settings(640, 480, 16, 1, 0);
  ASSERT_TRUE(Start(&s));
  R_FrameStart();
  // Set before the counters are cleared, so that the calls below repeat values the caches already
  // hold.
  R_AlphaCombine(kCombineVertex);
  R_DepthMask(1);
  Dd_ResetCounters();
  R_ColorCombine(kCombineVertex);
  SetPoly(5);
  R_DrawPoly();
  R_ColorCombine(kCombineVertex);
  R_DrawPoly();
  R_DepthMask(1);
  R_DepthMask(1);
  R_DrawPoly();
  // A state call that repeats its cached value must not flush. The three polygons of five vertices
  // give 3 * 3 * 3 = 27 batch vertices, all still waiting.
  EXPECT_EQ(Draws(), 0u);
  R_SwapBuffers();
  EXPECT_EQ(gDdCalls[DDC_DrawPrimitiveVB], 1u);  // one device draw for all three

  // The caches start every frame at 0: a first R_AlphaRef(0) of a frame does
  // nothing, so the device keeps its alpha test.
  R_FrameStart();
  ASSERT_EQ(D3dDevice_GetRenderState(Device(), D3DRENDERSTATE_ALPHATESTENABLE), 1u);
  Dd_ResetCounters();
  R_AlphaRef(0);
  EXPECT_EQ(gDdCalls[DDC_SetRenderState], 0u);
  EXPECT_EQ(D3dDevice_GetRenderState(Device(), D3DRENDERSTATE_ALPHATESTENABLE), 1u);
  R_AlphaRef(0x114);  // the low byte counts
  EXPECT_EQ(D3dDevice_GetRenderState(Device(), D3DRENDERSTATE_ALPHAREF), 0x14u);
  // The cache now holds a value other than 0, so this is a real change and turns the alpha test
  // off.
  R_AlphaRef(0);
  EXPECT_EQ(D3dDevice_GetRenderState(Device(), D3DRENDERSTATE_ALPHATESTENABLE), 0u);

  // Factors (0, 0) make the cache word 0: as the first blend call of a frame
  // they do nothing either.
  Dd_ResetCounters();
  R_BlendFunc(kBlendZero, kBlendZero);
  EXPECT_EQ(gDdCalls[DDC_SetRenderState], 0u);
  // Blend presets and factors share one cache word.
  R_BlendFunc(kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
  EXPECT_EQ(D3dDevice_GetRenderState(Device(), D3DRENDERSTATE_SRCBLEND), D3DBLEND_SRCALPHA);
  Dd_ResetCounters();
  // Written in full although the factors were set a moment ago: the preset gives another cache
  // word, so all three render states are sent.
  R_BlendMode(kBlendAlpha);
  EXPECT_EQ(gDdCalls[DDC_SetRenderState], 3u);
  R_BlendMode(kBlendOpaque);
  EXPECT_EQ(D3dDevice_GetRenderState(Device(), D3DRENDERSTATE_ALPHABLENDENABLE), 0u);

  // The comparison is turned round on its way to the device: greater becomes LESS, and
  // less-or-equal becomes GREATEREQUAL.
  R_DepthFunc(kDepthGreater);
  EXPECT_EQ(D3dDevice_GetRenderState(Device(), D3DRENDERSTATE_ZFUNC), D3DCMP_LESS);
  R_DepthFunc(kDepthLessEqual);
  EXPECT_EQ(D3dDevice_GetRenderState(Device(), D3DRENDERSTATE_ZFUNC), D3DCMP_GREATEREQUAL);
  R_TexClamp(1);
  EXPECT_EQ(D3dDevice_GetTextureStageState(Device(), 0, D3DTSS_ADDRESS), D3DTADDRESS_CLAMP);

  // R_FogEnable(2) flushes and changes nothing else.
  SetPoly(3);
  R_DrawPoly();
  Dd_ResetCounters();
  R_FogEnable(2);
  EXPECT_EQ(gDdCalls[DDC_DrawPrimitiveVB], 1u);
  EXPECT_EQ(gDdCalls[DDC_SetRenderState] + gDdCalls[DDC_SetTransform], 0u);
  const f32 linear[2] = {100.0f, 900.0f};
  R_FogInit(kFogLinear, linear);
  EXPECT_EQ(D3dDevice_GetRenderState(Device(), D3DRENDERSTATE_FOGTABLEMODE), D3DFOG_LINEAR);
  // The second number is the end distance. Render states are 32-bit words, so the float's bits are
  // passed unchanged.
  EXPECT_EQ(D3dDevice_GetRenderState(Device(), D3DRENDERSTATE_FOGEND), std::bit_cast<u32>(900.0f));
  R_SwapBuffers();
}

TEST_F(D3DTest, BatchFlushesBeforeItWouldOverflow) {
  VideoSettingsBlock s = Settings(640, 480, 16, 1, 0);
  ASSERT_TRUE(Start(&s));
  R_FrameStart();
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  struct Case {
    u16 before;
    i32 vertices;
    u32 draws;
    u16 after;
  };
  // A polygon starts with a flush if fewer than 64 of the 4096 places are free. After that each
  // triangle needs 3: from 4032, 21 triangles reach 4095, the next would make 4098, so the batch
  // is flushed and the other 9 leave 27.
  const Case cases[] = {
      {4035, 3, 1, 3},      // 4035 + 64 > 4096
      {4032, 3, 0, 4035},   // 4032 + 64 = 4096
      {4032, 32, 1, 27},    // 30 triangles: 21 fit, then a flush
      {0, 32, 0, 90},
  };
  for (const Case& c : cases) {
    // Only the count is forced; what the earlier vertices hold does not matter to the check.
    gD3DBatchCount = c.before;
    SetPoly(c.vertices);
    Dd_ResetCounters();
    R_DrawPoly();
    EXPECT_EQ(gDdCalls[DDC_DrawPrimitiveVB], c.draws) << c.before << " + " << c.vertices;
    EXPECT_EQ(gD3DBatchCount, c.after) << c.before << " + " << c.vertices;
    // Empties the batch, so the next case and the line tests begin without leftovers.
    D3D_FlushBatch();
  }
  // Lines and points draw at once, before the triangles still waiting.
  SetPoly(3);
  R_DrawPoly();
  Dd_ResetCounters();
  ScreenVertex a{}, b{};
  b.x = 50;
  R_DrawLine(&a, &b);
  R_DrawPoint(&a);
  EXPECT_EQ(gDdCalls[DDC_DrawPrimitiveVB], 0u);
  EXPECT_EQ(gDdCalls[DDC_DrawPrimitive], 2u);
  EXPECT_EQ(gD3DBatchCount, 3);
  // Colour code 4 with alpha code 2: an opaque white line.
  R_AlphaCombine(kCombineTexture);
  // This colour must not show in the next line, which is expected white; it appears only once the
  // colour code is kCombineConstant.
  R_ConstantColor(0x00123456);
  R_DrawLine(&a, &b);
  EXPECT_EQ(gD3DLineVerts[0].diffuse, 0xFFFFFFFFu);
  R_ColorCombine(kCombineConstant);
  R_DrawLine(&a, &b);
  // Red, green and blue come from the constant, but its alpha of 0 is replaced by 0xFF.
  EXPECT_EQ(gD3DLineVerts[1].diffuse, 0xFF123456u);
  R_SwapBuffers();
}

TEST_F(D3DTest, ReadScreenGoesByTheFormatMasks) {
  struct Case {
    const char* what;
    u32 desktopBits;
    u32 colour;
    u16 expected;
  };
  // 0xFF8040 as 565 is 31 << 11 | 32 << 5 | 8 = 0xFC08. With 24 bits the first byte in memory
  // fills the top field: 0x40 >> 3 = 8 there, 32 in the middle and 31 at the bottom make 0x441F.
  const Case cases[] = {
      {"565", 16, 0xFFFF8040, 0xFC08},
      {"32-bit", 32, 0x00FF8040, 0xFC08},
      // By the three bytes in memory order (40, 80, FF and F8, 10, 00).
      {"24-bit", 24, 0x00FF8040, 0x441F},
      {"24-bit blue", 24, 0x000010F8, 0xF880},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DdProfile p = Dd_DefaultProfile();
    p.desktop.bits = c.desktopBits;
    // Without the added bit the devices might not accept a 24-bit desktop as a render target.
    for (auto& d : p.drivers[0].devices) d.caps.renderBitDepth |= DDBD_24;
    // Asks for 16 bits, but a windowed back buffer takes the desktop's depth, as the assertion on
    // bitCount below confirms.
    VideoSettingsBlock s = Settings(640, 480, 16, 1, 0);
    ASSERT_TRUE(Start(&s, p));
    ASSERT_EQ(Desc(D3D7_GetState()->backBuffer).format.bitCount, c.desktopBits);
    R_FrameStart();
    // Set before R_BeginFrame, which clears with it. The next frame does not call R_BeginFrame, so
    // the read finds this picture: presenting in a window is a blit and leaves the back buffer as
    // it was.
    gClearColor = c.colour;
    R_BeginFrame();
    R_SwapBuffers();
    u16 px[4] = {};
    // A read leaves the triangles waiting in the batch where they are.
    R_FrameStart();
    R_ColorCombine(kCombineVertex);
    SetPoly(3);
    R_DrawPoly();
    Dd_ResetCounters();
    // The 4 is the row pitch in bytes, two pixels of two bytes each.
    ASSERT_EQ(R_ReadScreen(10, 10, 2, 2, 4, px), 1);
    EXPECT_EQ(Draws(), 0u);
    for (u16 v : px) EXPECT_EQ(v, c.expected) << std::hex << v;
    R_SwapBuffers();
    // 639 + 2 is one column past 640. The read is refused as a whole, not cut to the part inside.
    EXPECT_EQ(R_ReadScreen(639, 0, 2, 1, 4, px), 0);  // outside the surface
    D3D_Shutdown();
    started = false;
  }
}

TEST_F(D3DTest, LostSurfacesComeBackAtFrameStart) {
  VideoSettingsBlock s = Settings(640, 480, 16, 1, 0, 1);
  ASSERT_TRUE(Start(&s));
  Dd_LoseSurfaces();
  EXPECT_EQ(DdSurface_IsLost(D3D7_GetState()->primary), DDERR_SURFACELOST);
  // Each surface has its own lost state, so the primary, back and depth buffers are asked one by
  // one. All three must be usable before anything is drawn.
  R_FrameStart();
  EXPECT_EQ(DdSurface_IsLost(D3D7_GetState()->primary), DD_OK);
  EXPECT_EQ(DdSurface_IsLost(D3D7_GetState()->backBuffer), DD_OK);
  EXPECT_EQ(DdSurface_IsLost(D3D7_GetState()->depthBuffer), DD_OK);
  R_SwapBuffers();
}

TEST_F(D3DTest, TextureSurfaces) {
  std::vector<u16> texels(256 * 256, 0xF800);
  VideoSettingsBlock s = Settings(640, 480, 16, 1, 0);
  ASSERT_TRUE(Start(&s));
  struct Case {
    i32 w, h;
    u32 surfaceW, surfaceH, levels;
  };
  // The chain stops at six levels, where a full one for 256x256 would have nine. A texture one
  // texel wide gets the top level only.
  for (const Case& c : {Case{256, 256, 256, 256, 6}, Case{64, 64, 64, 64, 6}, Case{128, 64, 128, 64, 6},
                        Case{1, 8, 1, 8, 1}}) {
    DdSurface* t = D3D7_CreateTextureSurface(c.w, c.h, 1, kD3D7R5G6B5);
    ASSERT_NE(t, nullptr) << c.w << "x" << c.h;
    const DdSurfaceDesc d = Desc(t);
    EXPECT_EQ(d.width, c.surfaceW);
    EXPECT_EQ(d.height, c.surfaceH);
    EXPECT_EQ(d.mipMapCount, c.levels) << c.w << "x" << c.h;
    EXPECT_EQ(d.caps2 & DDSCAPS2_TEXTUREMANAGE, DDSCAPS2_TEXTUREMANAGE);
    // The surface belongs to the caller here, unlike those of a material, which
    // D3D7_ReleaseTexture lets go.
    DdSurface_Release(t);
  }
  // An opaque material: R5G6B5 levels, each the box average of the one above.
  std::vector<u16> ramp(8 * 8);
  // Columns alternate between black and full blue, so every 2 by 2 box holds two texels of each.
  for (i32 i = 0; i < 64; ++i) ramp[(size_t)i] = (u16)((i % 2) ? 0x001F : 0x0000);
  Material& m = Make(0, 8, 8, ramp.data());
  R_CreateMaterial(&m);
  i32 count = 0;
  DdSurface* const* frames = D3D7_TextureSurfaces(&m, &count);
  ASSERT_EQ(count, 1);
  DdSurface* level1 = nullptr;
  // The level comes with a reference of its own, given back below once it is unlocked.
  ASSERT_EQ(DdSurface_GetAttachedSurface(frames[0], DDSCAPS_MIPMAP, &level1), DD_OK);
  DdSurfaceDesc locked;
  ASSERT_EQ(DdSurface_Lock(level1, nullptr, &locked, 0), DD_OK);
  EXPECT_EQ(locked.width, 4u);
  EXPECT_EQ(static_cast<u16*>(locked.surface)[0], 0x000F);  // (0 + 31 + 0 + 31) >> 2
  DdSurface_Unlock(level1, nullptr);
  DdSurface_Release(level1);
  D3D_Shutdown();
  started = false;

  DdProfile square = Dd_DefaultProfile();
  // Set on every device, so the result does not depend on which one is chosen.
  for (auto& d : square.drivers[0].devices) d.caps.triTextureCaps |= D3DPTEXTURECAPS_SQUAREONLY;
  ASSERT_TRUE(Start(&s, square));
  Material& wide = Make(0, 128, 64, texels.data());
  R_CreateMaterial(&wide);
  frames = D3D7_TextureSurfaces(&wide, &count);
  ASSERT_NE(frames, nullptr);
  const DdSurfaceDesc d = Desc(frames[0]);
  // The longer side shrinks to the shorter one: 128x64 becomes 64x64.
  EXPECT_EQ(d.width, 64u);
  EXPECT_EQ(d.height, 64u);
  EXPECT_EQ(d.mipMapCount, 4u);
  ASSERT_EQ(DdSurface_Lock(frames[0], nullptr, &locked, 0), DD_OK);
  // Texel 63 ends the first row, so its red shows that the scaled picture reaches the right edge.
  EXPECT_EQ(static_cast<u16*>(locked.surface)[63], 0xF800);  // scaled onto the square
  DdSurface_Unlock(frames[0], nullptr);
}

TEST_F(D3DTest, MipChainAndAlphaTexels) {
  const u16 twoOfFour[4] = {0x8000 | 0x7C00, 0x7C00, 0x8000, 0x001F};
  std::vector<u16> chain = D3D7_BuildMipChain16(twoOfFour, 2, 2, 2, kD3D7A1R5G5B5);
  // The levels lie end to end: four texels of 2x2, then the single one of 1x1 at index 4.
  ASSERT_EQ(chain.size(), 5u);
  // Red is (31 + 31 + 0 + 0) >> 2 = 15 and blue 31 >> 2 = 7. The alpha bit needs more than half of
  // the texels, so two leave it clear and three set it.
  EXPECT_EQ(chain[4], (u16)((15 << 10) | 7));  // no alpha bit with two of four
  const u16 threeOfFour[4] = {0x8000, 0x8000, 0x8000, 0};
  EXPECT_EQ(D3D7_BuildMipChain16(threeOfFour, 2, 2, 2, kD3D7A1R5G5B5)[4], 0x8000);

  // Alpha bytes at the surface's pitch, as 4444 or 8888 texels.
  std::vector<u8> alpha(8 * 4, 0);
  alpha[9] = 0x9A;  // row 1, column 1
  struct Case {
    bool have8888;
    u32 expected;
  };
  // White with the byte as alpha. In 4444 only its high nibble is left: 0x9A >> 4 = 9, giving
  // 0x9FFF.
  for (const Case& c : {Case{true, 0x9AFFFFFF}, Case{false, 0x9FFF}}) {
    DdProfile p = WithoutTextureFormats({}, false, !c.have8888);
    // A row of 8 texels takes 32 or 16 bytes, so a pitch of 64 leaves a gap. An upload that took
    // rows as packed would put the second row in the wrong place.
    p.pitchAlign = 64;
    VideoSettingsBlock s = Settings(640, 480, 16, 1, 0);
    ASSERT_TRUE(Start(&s, p));
    Material& m = Make(kMatBlended | kMatAlphaOnly, 8, 4, alpha.data(), 1, 1);
    R_CreateMaterial(&m);
    i32 count = 0;
    DdSurface* const* frames = D3D7_TextureSurfaces(&m, &count);
    ASSERT_NE(frames, nullptr);
    ASSERT_NE(frames[0], nullptr);
    DdSurfaceDesc locked;
    ASSERT_EQ(DdSurface_Lock(frames[0], nullptr, &locked, 0), DD_OK);
    EXPECT_EQ(locked.pitch, 64);
    const u8* row1 = static_cast<const u8*>(locked.surface) + locked.pitch;
    // Zeroed first, because with 4444 texels the copies below fill only two of the four bytes.
    u32 texel = 0, first = 0;
    std::memcpy(&texel, row1 + locked.format.bitCount / 8, locked.format.bitCount / 8);
    std::memcpy(&first, row1, locked.format.bitCount / 8);
    EXPECT_EQ(texel, c.expected);
    EXPECT_EQ(first, c.have8888 ? 0x00FFFFFFu : 0x0FFFu);
    DdSurface_Unlock(frames[0], nullptr);
    // Released while this round's device still exists; the next round starts another.
    D3D7_ReleaseTexture(&m);
    D3D_Shutdown();
    started = false;
  }
}

TEST_F(D3DTest, MaterialFormatsByDevice) {
  const u16 texels[4] = {0xFFFF, 0xF800, 0x07E0, 0x001F};
  // Without R5G6B5 opaque texels go to X1R5G5B5, converted on a copy.
  VideoSettingsBlock s = Settings(640, 480, 16, 1, 0);
  ASSERT_TRUE(Start(&s, WithoutTextureFormats({0x7E0})));
  Material& m = Make(0, 2, 2, texels);
  R_CreateMaterial(&m);
  i32 count = 0;
  DdSurface* const* frames = D3D7_TextureSurfaces(&m, &count);
  ASSERT_NE(frames, nullptr);
  DdSurfaceDesc locked;
  ASSERT_EQ(DdSurface_Lock(frames[0], nullptr, &locked, 0), DD_OK);
  EXPECT_EQ(locked.format.gMask, 0x3E0u);
  const u16* row = static_cast<const u16*>(locked.surface);
  // Red and blue keep five bits and green loses its lowest: 0xFFFF becomes 0x7FFF, and pure red
  // 0xF800 moves down to 0x7C00.
  EXPECT_EQ(row[0], 0x7FFF);
  EXPECT_EQ(row[1], 0x7C00);
  DdSurface_Unlock(frames[0], nullptr);
  EXPECT_EQ(static_cast<const u16*>(Space_Span(m.pixels.a, 8))[0], 0xFFFF);  // the material keeps its pixels
  D3D7_ReleaseTexture(&m);
  D3D_Shutdown();
  started = false;

  // With neither opaque format the material has no surface and binds none.
  ASSERT_TRUE(Start(&s, WithoutTextureFormats({0x7E0, 0x3E0})));
  // The same material can be created again on a new device, because its pixels were kept.
  R_CreateMaterial(&m);
  frames = D3D7_TextureSurfaces(&m, &count);
  ASSERT_NE(frames, nullptr);
  // The array of frames exists though its entry is null. Binding it must clear the texture stage
  // and still record the id 5.
  EXPECT_EQ(frames[0], nullptr);
  R_FrameStart();
  R_SetMaterial(&m, 5, 0);
  EXPECT_EQ(D3dDevice_GetTexture(Device(), 0), nullptr);
  EXPECT_EQ(gBoundMaterial, 5);
  R_SwapBuffers();
  D3D7_ReleaseTexture(&m);
  D3D_Shutdown();
  started = false;

  // The frames of an animated material do not consult the cut-out flag:
  // they take the format of the rules that follow it (R5G6B5 for a cut-out
  // without blending, A4R4G4B4 with it); a rate of 0 holds the frame.
  ASSERT_TRUE(Start(&s));
  // Two frames of 2 by 2, one after the other; the second starts at index 4.
  const u16 two[8] = {0x8000, 0, 0, 0x8000, 0x801F, 0, 0, 0};
  Material& blended = Make(kMatAnimated | kMatCutOut | kMatBlended, 2, 2, two, 2);
  R_CreateMaterial(&blended);
  frames = D3D7_TextureSurfaces(&blended, &count);
  ASSERT_EQ(count, 2);
  for (i32 f = 0; f < 2; ++f) {
    ASSERT_NE(frames[f], nullptr);
    EXPECT_EQ(Desc(frames[f]).format.aMask, 0xF000u);
  }
  Material& anim = Make(kMatAnimated | kMatCutOut, 2, 2, two, 2);
  R_CreateMaterial(&anim);
  frames = D3D7_TextureSurfaces(&anim, &count);
  ASSERT_EQ(count, 2);
  for (i32 f = 0; f < 2; ++f) {
    ASSERT_NE(frames[f], nullptr);
    EXPECT_EQ(Desc(frames[f]).format.aMask, 0u);
    EXPECT_EQ(Desc(frames[f]).format.gMask, 0x7E0u);
  }
  R_FrameStart();
  // Set by hand. R_SetMaterial must bind this frame and not step past it.
  anim.currentFrame = 1;
  R_SetMaterial(&anim, 1, 0);
  EXPECT_EQ(D3dDevice_GetTexture(Device(), 0), frames[1]);
  R_SwapBuffers();
}

TEST_F(D3DTest, CombinesAtTheFlush) {
  VideoSettingsBlock s = Settings(640, 480, 16, 1, 0);
  ASSERT_TRUE(Start(&s));
  const u8 alpha[4] = {255, 128, 64, 0};
  const u16 texels[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  Material& glow = Make(kMatBlended | kMatAlphaOnly, 2, 2, alpha, 1, 1);
  Material& wall = Make(0, 2, 2, texels);
  R_CreateMaterial(&glow);
  R_CreateMaterial(&wall);
  R_FrameStart();
  // A blended alpha-only material modulates whatever the combine codes say.
  R_ColorCombine(kCombineTexture);
  R_AlphaCombine(kCombineTexture);
  R_SetMaterial(&glow, 0, 0);
  // Blending is set as the material is bound, before any flush; the texture stages are checked
  // only after one.
  EXPECT_EQ(D3dDevice_GetRenderState(Device(), D3DRENDERSTATE_SRCBLEND), D3DBLEND_SRCALPHA);
  SetPoly(4);
  R_DrawPoly();
  EXPECT_EQ(gD3DBatchVerts[0].diffuse | 0xFF000000, 0xFFFFFFFFu);  // code 2: white, alpha of the vertex
  D3D_FlushBatch();
  EXPECT_EQ(D3dDevice_GetTextureStageState(Device(), 0, D3DTSS_COLOROP), D3DTOP_MODULATE);
  EXPECT_EQ(D3dDevice_GetTextureStageState(Device(), 0, D3DTSS_ALPHAOP), D3DTOP_MODULATE);
  // By now the stored colour code has gone from kCombineTexture to kCombineConstant, while the
  // alpha code is as it was set.
  EXPECT_EQ(gColorCombineMode, kCombineConstant);
  EXPECT_EQ(gD3DAlphaCombineMode, kCombineTexture);

  // Vertex colour alone: drawn untextured, and the next bind is not skipped.
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  R_SetMaterial(&wall, 1, 0);
  EXPECT_EQ(gBoundMaterial, 1);
  R_DrawPoly();
  D3D_FlushBatch();
  // The untextured draw took the texture off the device, so the bound id is forgotten. If it
  // stayed 1, binding the wall again would look like a repeat and be skipped, leaving it without
  // its texture.
  EXPECT_EQ(gBoundMaterial, -1);
  EXPECT_EQ(D3dDevice_GetTexture(Device(), 0), nullptr);
  // The second argument is the diffuse colour, so the vertex colour passes through alone.
  EXPECT_EQ(D3dDevice_GetTextureStageState(Device(), 0, D3DTSS_COLOROP), D3DTOP_SELECTARG2);

  // The constant colour is baked into the vertices by the constant bits.
  R_ColorCombine(kCombineTextureConstant);
  R_AlphaCombine(kCombineVertex);
  R_ConstantColor(0x11223344);
  SetPoly(3, 0x80AABBCC);
  R_DrawPoly();
  // Alpha 0x80 is the vertex's and 0x223344 the constant's; the vertex's own colour and the
  // constant's alpha 0x11 are both dropped.
  EXPECT_EQ(gD3DBatchVerts[0].diffuse, 0x80223344u);
  R_SwapBuffers();
}

TEST_F(D3DTest, Projection) {
  VideoSettingsBlock s = Settings(640, 480, 16, 1, 0);
  ASSERT_TRUE(Start(&s));
  ASSERT_EQ(D3D7_SetProjection(8.0f, 6000.0f, 1.5707964f), DD_OK);
  const D3dMatrix m = D3dDevice_GetTransform(Device(), D3DTRANSFORMSTATE_PROJECTION);
  // The angle is a right angle, so the vertical scale is cot(45°) = 1, and the horizontal one is
  // that times 480 / 640.
  EXPECT_NEAR(m.m[0][0], 0.75f, 1e-5f);
  EXPECT_NEAR(m.m[1][1], 1.0f, 1e-5f);
  EXPECT_NEAR(m.m[2][2], 6000.0f / 5992.0f, 1e-5f);
  EXPECT_EQ(m.m[2][3], 1.0f);
  // With this term depth runs from 0 at the near plane to 1 at the far: at z = 8 the two parts
  // cancel, and at z = 6000 they come to 6000, which the division by z turns into 1.
  EXPECT_NEAR(m.m[3][2], -8.0f * 6000.0f / 5992.0f, 1e-4f);
  // Planes only 0.005 apart, and an angle of 0, would divide by almost nothing or by zero.
  EXPECT_EQ(D3D7_SetProjection(8.0f, 8.005f, 1.5707964f), E_INVALIDARG);
  EXPECT_EQ(D3D7_SetProjection(8.0f, 600.0f, 0.0f), E_INVALIDARG);
  // A refused call leaves the earlier matrix on the device.
  EXPECT_EQ(D3dDevice_GetTransform(Device(), D3DTRANSFORMSTATE_PROJECTION).m[2][2], m.m[2][2]);
}
