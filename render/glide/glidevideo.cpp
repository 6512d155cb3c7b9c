// The Glide video presenters. A frame that fits unscaled is written straight
// into the front buffer; a scaled one is copied into a frame buffer of its
// own, cut into 256 x 256 and 64 x 256 textures downloaded at the bottom of
// texture memory, and drawn as screen quads.
#include "platform/video.h"
#include "render/glide/glide.h"
#include "render/glide/tmu.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/videoframe.h"
#include "render/view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

u16* gVideoFrameBuffer;
u8* gVideoTileBuffer;
i32 gVideoStride;

namespace {

// The scaled paths read fixed regions of the frame copy: four 320 x 240
// quarters of 640 x 480 (wide) or one 320 x 240 region (small), 241 rows
// each. The copy is made at least that large (and 16 rows more), so a video
// of another size shows black beyond its edges and its part outside the
// regions is cut off.
constexpr i32 kTileRows = 241;
constexpr i32 kSpareRows = 16;

i32 gRows;  // rows of gVideoFrameBuffer

i32 ScreenW() { return i32(gScreenWidthF); }
i32 ScreenH() { return i32(gScreenHeightF); }

// Copies rows of `columns` pixels from the frame copy at (x, y) into the
// staging buffer, rows `columns` x 2 bytes apart.
void Stage(i32 x, i32 y, i32 columns) {
  for (i32 r = 0; r < kTileRows; ++r)
    std::memcpy(gVideoTileBuffer + size_t(r) * size_t(columns) * 2,
                gVideoFrameBuffer + size_t(y + r) * size_t(gVideoStride) + size_t(x), size_t(columns) * 2);
}

void DownloadAndSource(i32 aspectLog2) {
  const BoardTexInfo info{8, 8, aspectLog2, BOARD_TEXFMT_RGB_565, gVideoTileBuffer};
  gGlide.TexDownloadMipMap(BOARD_TMU0, gTmuMinAddress[0], BOARD_MIPMAPLEVELMASK_BOTH, &info);
  gGlide.TexSource(BOARD_TMU0, gTmuMinAddress[0], BOARD_MIPMAPLEVELMASK_BOTH, &info);
}

// The texture steps of one 320-column region: 256 columns, then 64.
void DrawRegion(i32 srcX, i32 srcY, i32 left, i32 top, i32 split, i32 right, i32 bottom) {
  Stage(srcX, srcY, 256);
  DownloadAndSource(0);
  const i32 a[4] = {left, top, split, bottom};
  Video_GlideDrawQuad(a, 255.5f);
  Stage(srcX + 256, srcY, 64);
  DownloadAndSource(-2);
  const i32 b[4] = {split, top, right, bottom};
  Video_GlideDrawQuad(b, 63.5f);
}

bool StartScaled(const PlatVideo* v, bool wide) {
  gVideoStride = std::max(i32(v->width), wide ? 640 : 320);
  gRows = std::max(i32(v->height), wide ? 480 : 240) + kSpareRows;
  gVideoFrameBuffer = static_cast<u16*>(std::calloc(size_t(gRows) * size_t(gVideoStride), 2));
  gVideoTileBuffer = static_cast<u8*>(std::calloc(kVideoTileBufferBytes, 1));
  if (!gVideoFrameBuffer || !gVideoTileBuffer) return false;
  R_ColorCombine(kCombineTexture);
  R_AlphaCombine(kCombineTexture);
  R_BlendMode(kBlendOpaque);
  Tmu_ReleaseAll();
  return true;
}

// Step 2 of both presenters: the frame written into the front buffer, centred.
void PresentUnscaled(PlatVideo* v, i32 ws, i32 hs) {
  const i32 x = i32(v->width) < ws ? (ws - i32(v->width)) / 2 : 0;
  const i32 y = i32(v->height) < hs ? (hs - i32(v->height)) / 2 : 0;
  PlatVideo_DoFrame(v);
  BoardLfbInfo info{};
  info.size = 20;
  if (!gGlide.LfbLock(BOARD_LFB_WRITE_ONLY, BOARD_BUFFER_FRONTBUFFER, BOARD_LFBWRITEMODE_565,
                      BOARD_ORIGIN_UPPER_LEFT, 0, &info))
    return;
  const u32 type = info.writeMode == BOARD_LFBWRITEMODE_8888 ? PLAT_VIDEO_BGRA32 : PLAT_VIDEO_565;
  PlatVideo_CopyToBuffer(v, info.ptr, info.strideBytes, u32(hs), x, y, type);
  gGlide.LfbUnlock(BOARD_LFB_WRITE_ONLY, BOARD_BUFFER_FRONTBUFFER);
}

i32 Present(PlatVideo* v, i32 fit, bool wide) {
  const i32 ws = ScreenW(), hs = ScreenH();
  if (i32(v->width) == ws && i32(v->height) == hs) fit = 0;
  if (!fit && i32(v->width) <= ws && i32(v->height) <= hs) {
    PresentUnscaled(v, ws, hs);
  } else {
    if (!gVideoFrameBuffer && !StartScaled(v, wide)) return 0;
    PlatVideo_DoFrame(v);
    PlatVideo_CopyToBuffer(v, gVideoFrameBuffer, u32(gVideoStride) * 2, u32(gRows), 0, 0, PLAT_VIDEO_565);
    R_BeginFrame();
    const i32 split = ws * 256 / (wide ? 640 : 320);
    if (wide) {
      const i32 half = ws * 256 / 640, whole = ws * 320 / 640;
      DrawRegion(0, 0, 0, 0, half, whole, hs / 2);
      DrawRegion(320, 0, ws / 2, 0, ws / 2 + half, ws / 2 + whole, hs / 2);
      DrawRegion(0, 240, 0, hs / 2, half, whole, hs);
      DrawRegion(320, 240, ws / 2, hs / 2, ws / 2 + half, ws / 2 + whole, hs);
    } else {
      DrawRegion(0, 0, 0, 0, split, ws, hs);
    }
    gGlide.BufferSwap(0);
    // The texture source is no longer any material's.
    gBoundMaterial = -1;
  }
  if (v->currentFrame == v->frameCount) return 0;
  PlatVideo_NextFrame(v);
  return 1;
}

}  // namespace

void Video_GlideCopyTile(const i32 src[2], const i32 dst[4]) {
  const i32 ws = ScreenW();
  DrawRegion(src[0], src[1], dst[0], dst[1], dst[0] + ws * 256 / 640, dst[0] + ws * 320 / 640, dst[3]);
}

void Video_GlideDrawQuad(const i32 rect[4], f32 uMax) {
  const f32 l = f32(rect[0]), t = f32(rect[1]), r = f32(rect[2]), b = f32(rect[3]);
  const f32 corners[4][4] = {{l, t, 0.5f, 0.5f}, {r, t, uMax, 0.5f}, {l, b, 0.5f, 239.5f}, {r, b, uMax, 239.5f}};
  for (i32 i = 0; i < 4; ++i) {
    ScreenVertex& v = gVertexBuffer[i];
    v = {};
    v.x = corners[i][0];
    v.y = corners[i][1];
    v.u = corners[i][2];
    v.v = corners[i][3];
    v.colour = 0xFFFFFFFF;
    v.depth = 8.0f;
    v.q = 1.0f;
  }
  gPolyVerts = gVertexBuffer;
  gPolyVertCount = 4;
  gGlide.DrawVertexArrayContiguous(BOARD_TRIANGLE_STRIP, 4, gVertexBuffer, sizeof(ScreenVertex));
}

i32 Video_FrameGlide(PlatVideo* video, i32 fit) { return Present(video, fit, true); }
i32 Video_FrameGlideSmall(PlatVideo* video, i32 fit) { return Present(video, fit, false); }

void Video_ReleaseGlide() {
  std::free(gVideoFrameBuffer);
  std::free(gVideoTileBuffer);
  gVideoFrameBuffer = nullptr;
  gVideoTileBuffer = nullptr;
}
