// The Direct3D 7 video presenter: frames that fit go straight into the
// primary surface (full screen) or through the back buffer (windowed);
// scaled ones go through an off-screen surface of the video's size and a
// stretching blit.
#include "platform/softgpu_ddraw.h"
#include "platform/video.h"
#include "platform/window.h"
#include "render/d3d/d3d7.h"
#include "render/videoframe.h"

#include <algorithm>
#include <cstring>

DdSurface* gVideoSurface;

namespace {

constexpr u32 kSurfaceFields = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;

HResult LockRetrying(DdSurface* s, DdSurfaceDesc* desc) {
  HResult r;
  while ((r = DdSurface_Lock(s, nullptr, desc, DDLOCK_WAIT)) == DDERR_WASSTILLDRAWING) {
  }
  return r;
}

// Locks the surface, copies the frame into it at (x, y) and unlocks it.
void CopyInto(PlatVideo* v, DdSurface* s, i32 x, i32 y) {
  const u32 type = PlatVideo_SurfaceType(s);
  DdSurfaceDesc d{};
  if (LockRetrying(s, &d) != DD_OK) return;
  PlatVideo_CopyToBuffer(v, d.surface, u32(d.pitch), d.height, x, y, type);
  DdSurface_Unlock(s, nullptr);
}

DdSurface* MakeSurface(const D3D7State& s, const PlatVideo* v) {
  DdSurfaceDesc d{};
  if (DdSurface_GetSurfaceDesc(s.backBuffer, &d) != DD_OK) return nullptr;
  d.flags = kSurfaceFields;
  d.width = v->width;
  d.height = v->height;
  const u32 stretch = DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY;
  d.caps = (s.driverCaps.fxCaps & stretch) == stretch ? DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY
                                                      : DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
  DdSurface* surface = nullptr;
  if (Dd_CreateSurface(s.directDraw, &d, &surface) != DD_OK) {
    d.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    surface = nullptr;
    if (Dd_CreateSurface(s.directDraw, &d, &surface) != DD_OK) return nullptr;
  }
  DdSurfaceDesc locked{};
  if (LockRetrying(surface, &locked) == DD_OK) {
    std::memset(locked.surface, 0, size_t(locked.pitch) * locked.height);
    DdSurface_Unlock(surface, nullptr);
  }
  return surface;
}

}  // namespace

i32 Video_FrameDirectDraw(PlatVideo* video, i32 fit) {
  D3D7State* state = D3D7_GetState();
  if (!state || !state->primary || !state->backBuffer) return 0;
  const D3D7State& s = *state;
  const i32 w = i32(video->width), h = i32(video->height), W = i32(s.width), H = i32(s.height);
  if (w == W && h == H) fit = 0;
  const bool scaled = fit || w > W || h > H;
  if (!gVideoSurface && scaled) gVideoSurface = MakeSurface(s, video);
  int ox = 0, oy = 0;
  if (!s.fullscreen) PlatWindow_GetPosition(s.window, &ox, &oy);
  PlatVideo_DoFrame(video);
  if (gVideoSurface && scaled) {
    CopyInto(video, gVideoSurface, 0, 0);
    if (s.fullscreen) {
      DdSurface_Blt(s.primary, nullptr, gVideoSurface, nullptr, 0);
    } else {
      const DdRect from{0, 0, w, h}, to{ox, oy, ox + W, oy + H};
      DdSurface_Blt(s.primary, &to, gVideoSurface, &from, 0);
    }
  } else if (s.fullscreen) {
    CopyInto(video, s.primary, (W - w) / 2, (H - h) / 2);
  } else {
    // A video larger than the screen (no surface to scale it through) shows
    // its middle.
    const i32 cw = std::min(w, W), ch = std::min(h, H);
    CopyInto(video, s.backBuffer, (cw - w) / 2, (ch - h) / 2);
    const DdRect from{0, 0, cw, ch};
    const DdRect to{ox + (W - cw) / 2, oy + (H - ch) / 2, ox + (W - cw) / 2 + cw, oy + (H - ch) / 2 + ch};
    DdSurface_Blt(s.primary, &to, s.backBuffer, &from, DDBLT_WAIT);
  }
  if (video->currentFrame == video->frameCount) return 0;
  PlatVideo_NextFrame(video);
  return 1;
}

void Video_ReleaseDirectDraw() {
  if (gVideoSurface) DdSurface_Release(gVideoSurface);
  gVideoSurface = nullptr;
}
