// The DirectDraw/Direct3D-like device on its own: blits, clipping, locks.
#include "platform/softgpu_ddraw.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Owns one DirectDraw object on a small 16-bit desktop for the length of a test. The destructor
// puts the default profile back, because the configuration is global and would otherwise carry
// over into the next test.
struct Device {
  DdObject* dd = nullptr;
  Device() {
    DdProfile p = Dd_DefaultProfile();
    p.desktop = {320, 200, 16};
    Dd_Configure(p);
    EXPECT_EQ(Dd_Create(nullptr, &dd), DD_OK);
    EXPECT_EQ(Dd_SetCooperativeLevel(dd, nullptr, DDSCL_NORMAL), DD_OK);
  }
  ~Device() {
    Dd_Release(dd);
    Dd_Configure(Dd_DefaultProfile());
  }
  // No pixel format is given, so the surface takes the desktop's 16 bits and can be blitted to the
  // primary. The caller owns the result and releases it before the Device goes.
  DdSurface* Plain(u32 w, u32 h, u32 caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY) {
    DdSurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.width = w;
    d.height = h;
    d.caps = caps;
    DdSurface* s = nullptr;
    EXPECT_EQ(Dd_CreateSurface(dd, &d, &s), DD_OK);
    return s;
  }
};

// Takes the whole-surface lock itself, so the surface must not be locked already. A failed ASSERT
// leaves only this function, not the calling test.
void Fill(DdSurface* s, u16 value) {
  DdSurfaceDesc d;
  ASSERT_EQ(DdSurface_Lock(s, nullptr, &d, 0), DD_OK);
  // The pitch is in bytes and is halved to step in u16. Rows are found by pitch, not width, since
  // a row may be padded.
  for (u32 y = 0; y < d.height; ++y)
    for (u32 x = 0; x < d.width; ++x) static_cast<u16*>(d.surface)[y * (d.pitch / 2) + x] = value;
  DdSurface_Unlock(s, nullptr);
}

// Locks a rectangle of one pixel, so the returned pointer is already at x, y and needs no pitch
// arithmetic. It uses EXPECT because ASSERT cannot return from a function with a value.
u16 At(DdSurface* s, i32 x, i32 y) {
  DdSurfaceDesc d;
  const DdRect r{x, y, x + 1, y + 1};
  EXPECT_EQ(DdSurface_Lock(s, &r, &d, 0), DD_OK);
  const u16 v = *static_cast<u16*>(d.surface);
  DdSurface_Unlock(s, nullptr);
  return v;
}

}  // namespace

TEST(DdDevice, BlitsClipStretchAndCheckTheirRectangles) {
  Device dev;
  DdSurfaceDesc pd;
  pd.flags = DDSD_CAPS;
  pd.caps = DDSCAPS_PRIMARYSURFACE;
  DdSurface* primary = nullptr;
  ASSERT_EQ(Dd_CreateSurface(dev.dd, &pd, &primary), DD_OK);
  DdSurface* image = dev.Plain(4, 4);
  Fill(image, 0x1234);
  const DdRect off{-40, 10, -20, 30};
  EXPECT_EQ(DdSurface_Blt(primary, &off, image, nullptr, 0), DDERR_INVALIDRECT);  // no clipper
  DdClipper* clipper = nullptr;
  ASSERT_EQ(Dd_CreateClipper(dev.dd, &clipper), DD_OK);
  DdSurface_SetClipper(primary, clipper);
  // The blits below still clip after this release, so they rely on the primary holding its own
  // reference.
  DdClipper_Release(clipper);
  // Wholly off the surface: nothing copied, nothing touched.
  const DdRect gone{-4000, -4000, -3000, -3000};
  EXPECT_EQ(DdSurface_Blt(primary, &gone, image, nullptr, 0), DD_OK);
  // Half off the left edge, stretched four times: the visible half lands.
  const DdRect half{-8, 0, 8, 16};
  // The 4 x 4 image covers 16 x 16, so x -8 to -1 is cut and source columns 2 and 3 land on x 0 to
  // 7.
  EXPECT_EQ(DdSurface_Blt(primary, &half, image, nullptr, 0), DD_OK);
  EXPECT_EQ(At(primary, 0, 0), 0x1234);
  EXPECT_EQ(At(primary, 7, 15), 0x1234);
  // Right and bottom edges are exclusive: 7, 15 is the last pixel written, and x 8 keeps its
  // initial zero.
  EXPECT_EQ(At(primary, 8, 0), 0);
  // BltFast has no clipping; a source rectangle off its surface is refused.
  EXPECT_EQ(DdSurface_BltFast(primary, 318, 0, image, nullptr, 0), DDERR_INVALIDRECT);
  const DdRect bad{2, 2, 6, 6};
  EXPECT_EQ(DdSurface_BltFast(primary, 0, 0, image, &bad, 0), DDERR_INVALIDRECT);
  // An exact fit: 316 + 4 = 320 and 196 + 4 = 200. The refused blit at 318 would have reached 322.
  EXPECT_EQ(DdSurface_BltFast(primary, 316, 196, image, nullptr, 0), DD_OK);
  EXPECT_EQ(At(primary, 319, 199), 0x1234);
  // Formats must match.
  DdSurfaceDesc wide;
  wide.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  wide.width = wide.height = 4;
  wide.format = Dd_FormatRgb(32, 0xFF0000, 0xFF00, 0xFF, 0);
  wide.caps = DDSCAPS_OFFSCREENPLAIN;
  DdSurface* other = nullptr;
  ASSERT_EQ(Dd_CreateSurface(dev.dd, &wide, &other), DD_OK);
  EXPECT_EQ(DdSurface_Blt(primary, nullptr, other, nullptr, 0), DDERR_INVALIDPIXELFORMAT);
  // A locked surface is busy; an unlock without a lock is refused.
  DdSurfaceDesc d;
  ASSERT_EQ(DdSurface_Lock(image, nullptr, &d, 0), DD_OK);
  EXPECT_EQ(DdSurface_Lock(image, nullptr, &d, 0), DDERR_SURFACEBUSY);
  // Only the source is locked here, and that is enough to refuse a blit whose rectangles worked
  // earlier.
  EXPECT_EQ(DdSurface_Blt(primary, &half, image, nullptr, 0), DDERR_SURFACEBUSY);
  EXPECT_EQ(DdSurface_Unlock(image, nullptr), DD_OK);
  EXPECT_EQ(DdSurface_Unlock(image, nullptr), DDERR_NOTLOCKED);
  for (DdSurface* s : {other, image, primary}) DdSurface_Release(s);
  EXPECT_EQ(Dd_View().liveSurfaces, 0u);
}

TEST(DdDevice, VideoMemoryRunsOut) {
  DdProfile p = Dd_DefaultProfile();
  // Room for one surface of 80000 bytes; the 20000 left cannot hold a second.
  p.drivers[0].videoMemory = 100000;
  Dd_Configure(p);
  DdObject* dd = nullptr;
  ASSERT_EQ(Dd_Create(nullptr, &dd), DD_OK);
  DdSurfaceDesc d;
  d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  d.width = d.height = 200;  // 80000 bytes at 16 bits
  d.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
  DdSurface* a = nullptr;
  DdSurface* b = nullptr;
  ASSERT_EQ(Dd_CreateSurface(dd, &d, &a), DD_OK);
  EXPECT_EQ(Dd_CreateSurface(dd, &d, &b), DDERR_OUTOFVIDEOMEMORY);
  d.caps = DDSCAPS_OFFSCREENPLAIN;  // no place asked: system memory then
  ASSERT_EQ(Dd_CreateSurface(dd, &d, &b), DD_OK);
  DdSurfaceDesc got;
  DdSurface_GetSurfaceDesc(b, &got);
  EXPECT_EQ(got.caps & DDSCAPS_SYSTEMMEMORY, DDSCAPS_SYSTEMMEMORY);
  DdSurface_Release(a);
  DdSurface_Release(b);
  Dd_Release(dd);
  Dd_Configure(Dd_DefaultProfile());
}

// With several threads the device queues its drawing: a texture that another
// device drew into is sampled as drawn, and a draw onto a locked target lands
// at once, for the program reading through its lock.
TEST(DdDevice, QueuedDrawingIsSeenBySamplingAndThroughALock) {
  // Set before the device exists and put back after the inner scope has destroyed it.
  Sgpu_SetThreads(4);
  {
    Device dev;
    auto surface = [&](u32 caps) {
      DdSurfaceDesc d;
      d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
      d.width = d.height = 16;
      d.caps = caps | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY;
      DdSurface* s = nullptr;
      EXPECT_EQ(Dd_CreateSurface(dev.dd, &d, &s), DD_OK);
      return s;
    };
    DdSurface* texture = surface(DDSCAPS_TEXTURE);
    DdSurface* screen = surface(DDSCAPS_OFFSCREENPLAIN);
    D3dObject* d3d = nullptr;
    ASSERT_EQ(Dd_QueryDirect3D(dev.dd, &d3d), DD_OK);
    DdGuid emulation{};
    emulation.bytes[0] = 1;
    emulation.bytes[15] = 0xD3;
    D3dDevice* intoTexture = nullptr;
    D3dDevice* intoScreen = nullptr;
    ASSERT_EQ(D3d_CreateDevice(d3d, &emulation, texture, &intoTexture), DD_OK);
    ASSERT_EQ(D3d_CreateDevice(d3d, &emulation, screen, &intoScreen), DD_OK);
    // Left queued on purpose: nothing locks the texture before the other device samples it.
    D3dDevice_Clear(intoTexture, 0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0);
    D3dDevice_SetRenderState(intoScreen, D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    D3dDevice_SetTexture(intoScreen, 0, texture);
    struct Vertex {
      f32 x, y, z, rhw, u, v;
    };
    // Legs of 32 put the long edge on x + y = 32, so the triangle covers the whole 16 x 16 target,
    // pixel 2, 2 included.
    const Vertex tri[3] = {{0, 0, 0.5f, 1, 0, 0}, {32, 0, 0.5f, 1, 1, 0}, {0, 32, 0.5f, 1, 0, 1}};
    ASSERT_EQ(D3dDevice_DrawPrimitive(intoScreen, D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_TEX1, tri, 3, 0), DD_OK);
    // Red 255 keeps its top five bits: 31 << 11 = 0xF800.
    EXPECT_EQ(At(screen, 2, 2), 0xF800);

    DdSurfaceDesc locked;
    ASSERT_EQ(DdSurface_Lock(screen, nullptr, &locked, 0), DD_OK);
    D3dDevice_Clear(intoTexture, 0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0);
    D3dDevice_DrawPrimitive(intoScreen, D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_TEX1, tri, 3, 0);
    // Read through the held pointer, since At would take a second lock and find the surface busy.
    // Green shows that both the new clear and the draw have landed: 63 << 5 = 0x07E0.
    EXPECT_EQ(static_cast<const u16*>(locked.surface)[2 * (locked.pitch / 2) + 2], 0x07E0);
    DdSurface_Unlock(screen, nullptr);
    D3dDevice_Release(intoScreen);
    D3dDevice_Release(intoTexture);
    D3d_Release(d3d);
    DdSurface_Release(screen);
    DdSurface_Release(texture);
  }
  Sgpu_SetThreads(0);
}
