// Video frame presenters: each decodes the current frame of the open video,
// puts it on the screen with its own back end's calls (not the renderer
// slots' polygon drawing) and advances the video. The video player calls the
// active back end's presenter once per due frame and ends playback when it
// answers 0; what a presenter makes on the first frame of a playback it
// keeps in the globals below, which Video_Release*, called at the end of
// every playback, frees.
//
// Fitting (fit is G_BinkFitToScreen): on Direct3D 7 and Glide a video of
// exactly the screen's size is always copied 1:1; otherwise it is scaled to
// the whole screen when fit is set or it does not fit, and copied unscaled
// and centred when not. On OpenGL fit is taken as it is.
#pragma once
#include "core/types.h"

#include <vector>

struct PlatVideo;
struct DdSurface;

// 1 to go on, 0 to end playback.
i32 Video_FrameDirectDraw(PlatVideo* video, i32 fit);
i32 Video_FrameGlide(PlatVideo* video, i32 fit);       // videos wider than 320 pixels
i32 Video_FrameGlideSmall(PlatVideo* video, i32 fit);  // up to 320
i32 Video_FrameOpenGL(PlatVideo* video, i32 fit);
void Video_ReleaseDirectDraw();
void Video_ReleaseGlide();
void Video_ReleaseOpenGL();

// ---- Direct3D 7 ------------------------------------------------------------------
// The off-screen surface of the video's size that scaled frames go through;
// null when frames go straight to the screen.
extern DdSurface* gVideoSurface;

// ---- Glide -----------------------------------------------------------------------
// The frame copy (5-6-5, gVideoStride pixels a row) and the texture staging
// buffer (a 256 x 256 16-bit texture and 512 bytes).
extern u16* gVideoFrameBuffer;
extern u8* gVideoTileBuffer;
extern i32 gVideoStride;
constexpr u32 kVideoTileBufferBytes = 0x20200;
// Draws the 320 x 240 region of the frame copy whose top-left corner is src
// into the screen rectangle dst (left, top, right, bottom; right unused).
void Video_GlideCopyTile(const i32 src[2], const i32 dst[4]);
// Draws the current texture source over rect, u running from 0.5 to uMax.
void Video_GlideDrawQuad(const i32 rect[4], f32 uMax);

// ---- OpenGL ----------------------------------------------------------------------
// A grid of textures over one pixel buffer. Tile order, for creation, upload
// and drawing: tile rows from the top; in each the full tiles from the left,
// then the right-hand column's tile when lastColumnWidth is not 0; the bottom
// row (when lastRowHeight is not 0) last, laid out the same way.
struct VideoTileSet {
  u32 tileCount;                        // ceil(width / tileSize) x ceil(height / tileSize)
  u32 tilesAcross, tilesDown;           // full tiles only
  u32 lastColumnWidth, lastRowHeight;   // the remainders' texture sizes (powers of two), 0 for none
  u32 remainderWidth, remainderHeight;  // width mod tileSize, height mod tileSize
  u32* textureNames;                    // tileCount names, after the record
  u8* pixels;                           // the pixel buffer, after the names
  u32 pitch;                            // bytes a buffer row: bytesPerPixel x width rounded up to 16
  u32 width, height;
  u32 bytesPerPixel;                    // 4: RGBA texels whether the video has alpha or not
  u32 hasAlpha;                         // the video's alpha plane: blend the tiles
  u32 copyType;                         // the frame copy's surface type (RGBA)
  u32 glFormat;                         // GL_RGBA
  u32 tileSize;
};
extern VideoTileSet* gVideoTiles;
extern f32 gVideoWidthF, gVideoHeightF;
extern u32 gVideoFrameCount;  // the OpenGL presenter's own count of decoded frames

// The record's fields for a video of width x height, without any pixel
// buffer or textures (names and pixels null).
VideoTileSet Video_GLTileLayout(u32 tileSize, u32 width, u32 height, u32 alpha);
// Bytes of the one block holding the record, its names and its pixel buffer.
u64 Video_GLTileBlockBytes(const VideoTileSet& layout);
// A new tile set with its textures defined (black), or null.
VideoTileSet* Video_GLCreateTiles(u32 tileSize, u32 width, u32 height, u32 alpha);
void Video_GLUploadTiles(VideoTileSet* set);
void Video_GLDrawTiles(VideoTileSet* set, i32 x, i32 y, f32 opacity, i32 fit);
void Video_GLDrawQuad(i32 x, i32 y, i32 w, i32 h, f32 opacity);
// Where Video_GLDrawTiles puts each tile, in tile order: the screen rectangle
// (at the tile's texture size, scaled when fitting).
struct VideoTileQuad {
  i32 x, y, w, h;
};
std::vector<VideoTileQuad> Video_GLTileQuads(const VideoTileSet& set, i32 x0, i32 y0, i32 fit);
