// The video library: our own over FFmpeg (libavformat, libavcodec,
// libswscale, libswresample), in place of the vendor library the player was
// written against. A file is opened by its content (the container is probed,
// whatever its name says) through platform/fs, so data paths resolve without
// case and memory files answer as they do for every other reader.
//
// One video at a time is what the player needs, but nothing here is shared
// between handles except the sound setting.
//
// Frames are numbered from 1; the current frame equals the frame count on the
// last one. A container that does not state its frame count answers
// 0x7FFFFFFF until its last picture has been decoded. Pacing follows the stream's frame rate on Plat_TimeMs (tests put
// a fake clock there): frame n is due (n - 1) / rate seconds after the first
// PlatVideo_Wait. The sound, when enabled, plays as one more voice of
// platform/mixer, started with the first frame and fed as the video goes on.
#pragma once
#include "core/types.h"

struct DdSurface;
struct PlatVideoStream;

// Open flags (PlatVideo::flags).
constexpr u32 PLAT_VIDEO_ALPHA = 0x100000;  // the frames carry an alpha plane
constexpr u32 PLAT_VIDEO_BROKEN = 0x1;      // decoding failed before the stated frame count

// Surface types of PlatVideo_CopyToBuffer, in the flags' low bits.
constexpr u32 PLAT_VIDEO_BGR24 = 1;   // 24-bit, bytes B, G, R
constexpr u32 PLAT_VIDEO_RGB24 = 2;   // 24-bit, bytes R, G, B
constexpr u32 PLAT_VIDEO_BGRA32 = 5;  // 32-bit, bytes B, G, R, A (a little-endian ARGB word)
constexpr u32 PLAT_VIDEO_RGBA32 = 6;  // 32-bit, bytes R, G, B, A
constexpr u32 PLAT_VIDEO_555 = 9;     // 16-bit 5-5-5
constexpr u32 PLAT_VIDEO_565 = 10;    // 16-bit 5-6-5
constexpr u32 PLAT_VIDEO_TYPE_MASK = 0xFF;
constexpr u32 PLAT_VIDEO_COPY_ALL = 0x80000000u;  // every pixel, not only those that changed (always so here)

// What callers read; written only by this layer.
struct PlatVideo {
  u32 width, height;
  u32 frameCount;
  u32 currentFrame;
  u32 flags;
  PlatVideoStream* stream;
};

// True when the decoding libraries answer (one video decoder at least).
bool PlatVideo_Init();
// Whether the sound of videos opened afterwards goes to the mixer (when it is
// open); off, videos play silent.
void PlatVideo_SetSound(bool toMixer);
// Null when the file is missing, holds no decodable video stream, or its
// frame size is outside 1..4096.
PlatVideo* PlatVideo_Open(const char* path, u32 flags);
void PlatVideo_Close(PlatVideo* video);
// Milliseconds until the current frame is due, 0 when it is; the first call
// starts the clock (and the sound). Keeps the sound fed.
u32 PlatVideo_Wait(PlatVideo* video);
// Decodes the current frame. False when no frame could be decoded (a broken
// stream, or one that ended before its stated count, which sets
// PLAT_VIDEO_BROKEN): the frame count then becomes the current frame, so
// playback ends after this one, and the last good picture (black before the
// first) stays in place.
bool PlatVideo_DoFrame(PlatVideo* video);
// Moves to the next frame; stays on the last.
void PlatVideo_NextFrame(PlatVideo* video);
// Writes the decoded frame into dest at (x, y) in the surface type of flags;
// dest has destHeight rows of pitch bytes. The part of the frame outside the
// destination (negative positions included) is cut off; before the first
// decoded picture the frame is black. False for an unknown type.
bool PlatVideo_CopyToBuffer(PlatVideo* video, void* dest, u32 pitch, u32 destHeight, i32 x, i32 y,
                            u32 flags);
// The surface type for a DirectDraw-like surface's pixel format, 0 for one
// this layer cannot write.
u32 PlatVideo_SurfaceType(DdSurface* surface);
// Bytes per pixel of a surface type, 0 for an unknown one.
u32 PlatVideo_TypeBytes(u32 type);
