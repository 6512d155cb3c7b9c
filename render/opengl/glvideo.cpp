// The OpenGL video presenter: the frame is copied into one pixel buffer and
// uploaded into a grid of textures defined once per playback, then drawn as
// screen quads in the back end's pixel-space projection.
#include "platform/video.h"
#include "render/opengl/glbackend.h"
#include "render/opengl/glbind.h"
#include "render/opengl/gltexture.h"
#include "render/render.h"
#include "render/videoframe.h"
#include "render/view.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

VideoTileSet* gVideoTiles;
f32 gVideoWidthF, gVideoHeightF;
u32 gVideoFrameCount;

namespace {

constexpr u32 kTileSize = 256;
constexpr u32 kWideVideo = 400;  // wider videos show every second frame

// A remainder's texture side: itself up to 2, else the next power of two.
u32 TextureSide(u32 remainder) { return remainder <= 2 ? remainder : std::bit_ceil(remainder); }

// Calls fn(index, source x, source y, texture width, texture height, source
// width, source height) for every tile in tile order.
template <typename Fn>
void ForEachTile(const VideoTileSet& t, Fn&& fn) {
  const u32 across = t.tilesAcross + (t.lastColumnWidth != 0);
  const u32 down = t.tilesDown + (t.lastRowHeight != 0);
  u32 index = 0;
  for (u32 row = 0; row < down; ++row) {
    const bool lastRow = row == t.tilesDown;
    const u32 texH = lastRow ? t.lastRowHeight : t.tileSize;
    const u32 srcH = lastRow ? t.remainderHeight : t.tileSize;
    for (u32 col = 0; col < across; ++col, ++index) {
      const bool lastCol = col == t.tilesAcross;
      fn(index, col * t.tileSize, row * t.tileSize, lastCol ? t.lastColumnWidth : t.tileSize, texH,
         lastCol ? t.remainderWidth : t.tileSize, srcH);
    }
  }
}

}  // namespace

VideoTileSet Video_GLTileLayout(u32 tileSize, u32 width, u32 height, u32 alpha) {
  VideoTileSet t{};
  if (tileSize == 0) return t;
  t.tileSize = tileSize;
  t.width = width;
  t.height = height;
  t.hasAlpha = alpha;
  // Four bytes a texel with or without alpha: drivers keep RGB textures as
  // 32-bit texels, so RGB rows would be converted texel by texel at every
  // upload, which costs several times the copy of RGBA rows.
  t.bytesPerPixel = 4;
  t.tilesAcross = width / tileSize;
  t.tilesDown = height / tileSize;
  t.remainderWidth = width % tileSize;
  t.remainderHeight = height % tileSize;
  t.lastColumnWidth = TextureSide(t.remainderWidth);
  t.lastRowHeight = TextureSide(t.remainderHeight);
  t.tileCount = (t.tilesAcross + (t.remainderWidth != 0)) * (t.tilesDown + (t.remainderHeight != 0));
  // Rows of whole pixels, so that the unpack row length (in pixels)
  // describes them exactly at unpack alignment 1.
  t.pitch = (t.bytesPerPixel * width + 15) & ~15u;
  t.copyType = PLAT_VIDEO_RGBA32;
  t.glFormat = GL_RGBA;
  return t;
}

u64 Video_GLTileBlockBytes(const VideoTileSet& t) {
  const u64 rows = std::max(t.height, t.lastRowHeight);
  const u64 rowBytes = std::max<u64>(u64(t.lastColumnWidth) * t.bytesPerPixel, t.pitch);
  return sizeof(VideoTileSet) + u64(t.tileCount) * 4 + 31 + rows * rowBytes;
}

VideoTileSet* Video_GLCreateTiles(u32 tileSize, u32 width, u32 height, u32 alpha) {
  const VideoTileSet layout = Video_GLTileLayout(tileSize, width, height, alpha);
  if (layout.tileCount == 0) return nullptr;
  auto* block = static_cast<u8*>(std::calloc(1, size_t(Video_GLTileBlockBytes(layout))));
  if (!block) return nullptr;
  auto* set = reinterpret_cast<VideoTileSet*>(block);
  *set = layout;
  set->textureNames = reinterpret_cast<u32*>(block + sizeof(VideoTileSet));
  const uintptr_t pixels = reinterpret_cast<uintptr_t>(set->textureNames + set->tileCount);
  set->pixels = block + ((pixels + 31) & ~uintptr_t(31)) - reinterpret_cast<uintptr_t>(block);
  GL_FlushPolys();
  qglGenTextures(GLsizei(set->tileCount), set->textureNames);
  if (set->textureNames[set->tileCount - 1] == 0) {
    std::free(block);
    return nullptr;
  }
  qglPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(set->pitch / set->bytesPerPixel));
  qglPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  ForEachTile(*set, [&](u32 i, u32, u32, u32 texW, u32 texH, u32, u32) {
    qglBindTexture(GL_TEXTURE_2D, set->textureNames[i]);
    qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    qglTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    qglTexImage2D(GL_TEXTURE_2D, 0, GLint(set->glFormat), GLsizei(texW), GLsizei(texH), 0, set->glFormat,
                  GL_UNSIGNED_BYTE, set->pixels);
  });
  return set;
}

void Video_GLUploadTiles(VideoTileSet* set) {
  if (!set) return;
  qglPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(set->pitch / set->bytesPerPixel));
  qglPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  ForEachTile(*set, [&](u32 i, u32 x, u32 y, u32, u32, u32 w, u32 h) {
    qglBindTexture(GL_TEXTURE_2D, set->textureNames[i]);
    qglTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), set->glFormat, GL_UNSIGNED_BYTE,
                     set->pixels + size_t(y) * set->pitch + size_t(x) * set->bytesPerPixel);
  });
}

std::vector<VideoTileQuad> Video_GLTileQuads(const VideoTileSet& set, i32 x0, i32 y0, i32 fit) {
  const f32 sx = fit ? gScreenWidthF / gVideoWidthF : 1.0f, sy = fit ? gScreenHeightF / gVideoHeightF : 1.0f;
  const i32 stepX = i32(f32(set.tileSize) * sx + 0.5f), stepY = i32(f32(set.tileSize) * sy + 0.5f);
  std::vector<VideoTileQuad> quads;
  quads.reserve(set.tileCount);
  ForEachTile(set, [&](u32, u32 x, u32 y, u32 texW, u32 texH, u32, u32) {
    const i32 col = i32(x / set.tileSize), row = i32(y / set.tileSize);
    quads.push_back({x0 + col * stepX, y0 + row * stepY, i32(f32(texW) * sx + 0.5f), i32(f32(texH) * sy + 0.5f)});
  });
  return quads;
}

void Video_GLDrawTiles(VideoTileSet* set, i32 x, i32 y, f32 opacity, i32 fit) {
  if (!set) return;
  const std::vector<VideoTileQuad> quads = Video_GLTileQuads(*set, x, y, fit);
  for (u32 i = 0; i < quads.size(); ++i) {
    qglBindTexture(GL_TEXTURE_2D, set->textureNames[i]);
    Video_GLDrawQuad(quads[i].x, quads[i].y, quads[i].w, quads[i].h, opacity);
  }
}

void Video_GLDrawQuad(i32 x, i32 y, i32 w, i32 h, f32 opacity) {
  qglBegin(GL_QUADS);
  qglColor4f(1.0f, 1.0f, 1.0f, opacity);
  qglTexCoord2f(0.0f, 0.0f);
  qglVertex3f(f32(x), f32(y), 0.0f);
  qglTexCoord2f(1.0f, 0.0f);
  qglVertex3f(f32(x + w), f32(y), 0.0f);
  qglTexCoord2f(1.0f, 1.0f);
  qglVertex3f(f32(x + w), f32(y + h), 0.0f);
  qglTexCoord2f(0.0f, 1.0f);
  qglVertex3f(f32(x), f32(y + h), 0.0f);
  qglEnd();
}

i32 Video_FrameOpenGL(PlatVideo* video, i32 fit) {
  GL_FlushPolys();
  if (!gVideoTiles) {
    gVideoWidthF = f32(video->width);
    gVideoHeightF = f32(video->height);
    qglEnable(GL_TEXTURE_2D);
    gVideoTiles = Video_GLCreateTiles(kTileSize, video->width, video->height, video->flags & PLAT_VIDEO_ALPHA);
    gVideoFrameCount = video->currentFrame;
    if (!gVideoTiles) return 0;
  }
  const i32 steps = video->width > kWideVideo ? 2 : 1;
  for (i32 i = 0; i < steps; ++i) {
    PlatVideo_DoFrame(video);
    PlatVideo_NextFrame(video);
    ++gVideoFrameCount;
  }
  VideoTileSet* t = gVideoTiles;
  PlatVideo_CopyToBuffer(video, t->pixels, t->pitch, t->height, 0, 0, t->copyType | PLAT_VIDEO_COPY_ALL);
  qglDepthFunc(GL_ALWAYS);
  if (t->hasAlpha) {
    qglEnable(GL_BLEND);
    qglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    qglDisable(GL_BLEND);
  }
  Video_GLUploadTiles(t);
  // A depth test that always passes changes no colour, but still costs a
  // depth write for every pixel of the frame: the tiles are drawn without it,
  // and it is back on (at always) for what draws next.
  qglDisable(GL_DEPTH_TEST);
  if (fit) Video_GLDrawTiles(t, 0, 0, 1.0f, 1);
  else Video_GLDrawTiles(t, (gGLWidth - i32(video->width)) / 2, (gGLHeight - i32(video->height)) / 2, 1.0f, 0);
  qglEnable(GL_DEPTH_TEST);
  GL_Present();
  gGLTextureOps = 0;
  gBoundMaterial = -1;
  return gVideoFrameCount < video->frameCount ? 1 : 0;
}

void Video_ReleaseOpenGL() {
  if (!gVideoTiles) return;
  if (qglDeleteTextures) qglDeleteTextures(GLsizei(gVideoTiles->tileCount), gVideoTiles->textureNames);
  std::free(gVideoTiles);
  gVideoTiles = nullptr;
}
