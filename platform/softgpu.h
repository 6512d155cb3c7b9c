// The software pixel core: triangles, lines and points into 565 or 8888
// colour buffers with a 32-bit depth buffer. Both board-like devices draw
// through it. Results are bit-exact for a given input (integer edge tests,
// fixed-point depth, integer texel filtering and blending), so tests compare
// hashes of what it drew.
#pragma once
#include "core/types.h"

enum SgpuBufferFormat : u8 { SGPU_BUF_565, SGPU_BUF_8888 };

enum SgpuTexFormat : u8 {
  SGPU_TEX_565,
  SGPU_TEX_1555,
  SGPU_TEX_4444,
  SGPU_TEX_A8,  // colour reads as white, alpha from the texel
  SGPU_TEX_555,
  SGPU_TEX_8888,  // u32 ARGB
  SGPU_TEX_FORMAT_COUNT
};

// Where the core draws. Strides are in pixels; depth may be null (no depth).
struct SgpuTarget {
  void* colour = nullptr;
  u32* depth = nullptr;
  i32 width = 0, height = 0;
  i32 colourStride = 0, depthStride = 0;
  SgpuBufferFormat format = SGPU_BUF_565;
};

// Where colour and alpha come from before fog and blending.
enum SgpuSource : u8 {
  SGPU_SRC_CONSTANT,
  SGPU_SRC_ITERATED,
  SGPU_SRC_TEXTURE,
  SGPU_SRC_TEXTURE_X_CONSTANT,
  SGPU_SRC_TEXTURE_X_ITERATED,
};

enum SgpuBlendFactor : u8 {
  SGPU_BF_ZERO,
  SGPU_BF_ONE,
  SGPU_BF_SRC_COLOR,
  SGPU_BF_ONE_MINUS_SRC_COLOR,
  SGPU_BF_SRC_ALPHA,
  SGPU_BF_ONE_MINUS_SRC_ALPHA,
  SGPU_BF_DST_ALPHA,
  SGPU_BF_ONE_MINUS_DST_ALPHA,
  SGPU_BF_DST_COLOR,
  SGPU_BF_ONE_MINUS_DST_COLOR,
  SGPU_BF_SRC_ALPHA_SATURATE,
};

// Compare functions for depth and alpha: incoming against stored/reference.
enum SgpuCompare : u8 {
  SGPU_CMP_NEVER,
  SGPU_CMP_LESS,
  SGPU_CMP_EQUAL,
  SGPU_CMP_LEQUAL,
  SGPU_CMP_GREATER,
  SGPU_CMP_NOTEQUAL,
  SGPU_CMP_GEQUAL,
  SGPU_CMP_ALWAYS,
};

// Fog on w = 1/q: a 64-entry table in the board's spacing, or a law.
enum SgpuFogMode : u8 { SGPU_FOG_OFF, SGPU_FOG_TABLE, SGPU_FOG_LINEAR, SGPU_FOG_EXP, SGPU_FOG_EXP2 };
// How the fog factor f (0 none .. 255 full) is applied.
enum SgpuFogApply : u8 {
  SGPU_FOGAPPLY_BLEND,  // c x (1 - f) + fog x f
  SGPU_FOGAPPLY_MULT,   // c x (1 - f)
  SGPU_FOGAPPLY_ADD,    // fog x f
};
constexpr int kSgpuFogTableSize = 64;
// The depth w that fog-table entry i stands for.
f32 Sgpu_FogTableW(int i);

enum SgpuMipMode : u8 { SGPU_MIP_NONE, SGPU_MIP_NEAREST, SGPU_MIP_NEAREST_DITHER };
constexpr int kSgpuMaxLevels = 12;

struct SgpuLevel {
  const u8* data = nullptr;
  u8 widthLog2 = 0, heightLog2 = 0;
};

// A texture as the core samples it. Coordinates s, t arrive multiplied by q;
// scaleS/scaleT turn s/q and t/q into texels of level 0.
struct SgpuTexture {
  SgpuTexFormat format = SGPU_TEX_565;
  u8 levelCount = 0;  // 0: no texture sourced (reads as white)
  SgpuLevel levels[kSgpuMaxLevels];
  f32 scaleS = 1, scaleT = 1;
  bool clampS = false, clampT = false;
  bool minBilinear = false, magBilinear = false;
  SgpuMipMode mipMode = SGPU_MIP_NONE;
  f32 lodBias = 0;
};

struct SgpuState {
  SgpuSource colourSource = SGPU_SRC_ITERATED;
  SgpuSource alphaSource = SGPU_SRC_ITERATED;
  u32 constant = 0xFFFFFFFF;  // ARGB

  SgpuBlendFactor srcColour = SGPU_BF_ONE, dstColour = SGPU_BF_ZERO;
  SgpuBlendFactor srcAlpha = SGPU_BF_ONE, dstAlpha = SGPU_BF_ZERO;

  SgpuCompare alphaFunc = SGPU_CMP_ALWAYS;
  u8 alphaRef = 0;

  bool depthTest = false;
  SgpuCompare depthFunc = SGPU_CMP_LESS;
  bool depthWrite = true;

  SgpuFogMode fogMode = SGPU_FOG_OFF;
  SgpuFogApply fogApply = SGPU_FOGAPPLY_BLEND;
  u32 fogColour = 0;  // RGB
  u8 fogTable[kSgpuFogTableSize] = {};
  f32 fogStart = 0, fogEnd = 1, fogDensity = 0;

  bool colourWrite = true;
  SgpuTexture texture;
};

// One vertex in screen pixels. s, t and the colour channels are interpolated
// as value x q and divided per pixel (perspective-correct); depth is linear.
struct SgpuVertex {
  f32 x, y;
  u32 argb;
  f32 s, t;  // texture coordinates times q
  f32 depth;  // stored as depth x 65536, saturated to 32 bits
  f32 q;
};

struct SgpuCounters {
  u64 triangles, lines, points, clears;
  u64 pixelsShaded, pixelsWritten;
  u64 flushes;  // of bins that held commands
};
extern SgpuCounters gSgpuCounters;

void Sgpu_Clear(const SgpuTarget& target, u32 argb, u32 depth, bool clearColour, bool clearDepth);
void Sgpu_DrawTriangle(const SgpuTarget& target, const SgpuState& state, const SgpuVertex& a,
                       const SgpuVertex& b, const SgpuVertex& c);
void Sgpu_DrawLine(const SgpuTarget& target, const SgpuState& state, const SgpuVertex& a,
                   const SgpuVertex& b);
void Sgpu_DrawPoint(const SgpuTarget& target, const SgpuState& state, const SgpuVertex& p);

// Drawing through the bins: the calls above, queued. A flush shades the
// queue in bands of rows on the board's threads (the machine's cores, capped
// by QUORLANE_SOFTGPU_THREADS) and returns when the target holds exactly the
// bits the calls above draw in the same order. Each command keeps a copy of
// its state; whatever reads or changes a target's memory or memory a queued
// command samples (texels) flushes first. With one thread they draw at once.
// The immediate calls, Sgpu_ReadPixel and Sgpu_Hash flush before they start.
void Sgpu_QueueTriangle(const SgpuTarget& target, const SgpuState& state, const SgpuVertex& a,
                        const SgpuVertex& b, const SgpuVertex& c);
// Triangles of one state, in order: triangle i has the corners v[corners[3i]],
// v[corners[3i + 1]] and v[corners[3i + 2]]. Draws what queueing each with
// Sgpu_QueueTriangle draws, the state and target taken once.
void Sgpu_QueueTriangles(const SgpuTarget& target, const SgpuState& state, const SgpuVertex* v, const u32* corners,
                         u32 count);
void Sgpu_QueueLine(const SgpuTarget& target, const SgpuState& state, const SgpuVertex& a,
                    const SgpuVertex& b);
void Sgpu_QueuePoint(const SgpuTarget& target, const SgpuState& state, const SgpuVertex& p);
// Clears [x0, x1) x [y0, y1) of the target (clipped to it).
void Sgpu_QueueClear(const SgpuTarget& target, i32 x0, i32 y0, i32 x1, i32 y1, u32 argb, u32 depth,
                     bool clearColour, bool clearDepth);
void Sgpu_Flush();
// Threads the bins are shaded with.
i32 Sgpu_Threads();
// Shades with n threads from now on (tests compare one thread with many,
// benchmarks match a peer); 0: the machine's cores again.
void Sgpu_SetThreads(i32 n);
// Pixels the common states are shaded at a time from now on: 1 (the plain
// path for every state), 4, or 8 (AVX2 machines; else 4); 0 or any other:
// the widest the machine runs. Answers the width now used. Every width draws
// the same bits; tests compare them.
i32 Sgpu_SetSpanLanes(i32 lanes);

// Texels of any format as ARGB 8888, exactly as the sampler reads them.
void Sgpu_DecodeTexels(SgpuTexFormat format, const u8* src, u32 count, u32* dst);

// Depth-buffer value of a vertex depth.
u32 Sgpu_DepthValue(f32 depth);
// Pixel as ARGB 8888 (565 widened by bit replication).
u32 Sgpu_ReadPixel(const SgpuTarget& target, i32 x, i32 y);
// FNV-1a over the colour rows, and over the depth rows when asked.
u64 Sgpu_Hash(const SgpuTarget& target, bool withDepth);

// Frames reach the screen through an SDL streaming texture of the given SDL
// window; with no window (headless) they stay in memory.
struct SgpuPresenter;
SgpuPresenter* Sgpu_PresenterCreate(void* sdlWindow, i32 width, i32 height);
void Sgpu_PresenterDestroy(SgpuPresenter* presenter);
void Sgpu_Present(SgpuPresenter* presenter, const SgpuTarget& frame, bool vsync);
