// The Glide-like board: a 3-D board of our own over the software pixel core,
// with its own texture-memory byte array, a declared vertex layout, colour
// buffers and a depth buffer. The Glide back end drives it through entry
// points it resolves by name from Board_GetProc; every entry counts its calls
// so tests can tell which device calls a slot made.
#pragma once
#include "core/types.h"
#include "platform/softgpu.h"

#include <vector>

// ---- Constants (values as the back end passes them) --------------------------
enum : u32 {
  BOARD_QUERY_ANY = 0xFFFFFFFF,
  BOARD_REFRESH_NONE = 0xFF,
  BOARD_RES_640x480 = 7,
  BOARD_RESOLUTION_COUNT = 16,
  BOARD_REFRESH_COUNT = 9,

  // Board_Get
  BOARD_FOG_TABLE_ENTRIES = 0x04,
  BOARD_MEMORY_TMU = 0x0D,
  BOARD_NUM_TMU = 0x13,
  BOARD_TEXTURE_ALIGN = 0x24,
  BOARD_WDEPTH_MIN_MAX = 0x27,
  // Board_GetString
  BOARD_HARDWARE = 0xA1,
  BOARD_RENDERER = 0xA2,
  BOARD_VENDOR = 0xA3,
  BOARD_VERSION = 0xA4,
  // Board_Reset / Board_Enable
  BOARD_VERTEX_PARAMETER = 0x29,
  BOARD_ALLOW_MIPMAP_DITHER = 2,

  // Vertex parameters
  BOARD_PARAM_XY = 0x01,
  BOARD_PARAM_Z = 0x02,
  BOARD_PARAM_Q = 0x04,
  BOARD_PARAM_PARGB = 0x30,
  BOARD_PARAM_ST0 = 0x40,
  BOARD_PARAM_ENABLE = 1,

  // Combine
  BOARD_COMBINE_FUNCTION_ZERO = 0,
  BOARD_COMBINE_FUNCTION_LOCAL = 1,
  BOARD_COMBINE_FUNCTION_SCALE_OTHER = 3,
  BOARD_COMBINE_FACTOR_ZERO = 0,
  BOARD_COMBINE_FACTOR_LOCAL = 1,
  BOARD_COMBINE_FACTOR_ONE = 8,
  BOARD_COMBINE_LOCAL_ITERATED = 0,
  BOARD_COMBINE_LOCAL_CONSTANT = 1,
  BOARD_COMBINE_OTHER_ITERATED = 0,
  BOARD_COMBINE_OTHER_TEXTURE = 1,
  BOARD_COMBINE_OTHER_CONSTANT = 2,

  // Blend factors; 2 and 6 mean the other side's colour
  BOARD_BLEND_ZERO = 0,
  BOARD_BLEND_SRC_ALPHA = 1,
  BOARD_BLEND_OTHER_COLOR = 2,
  BOARD_BLEND_DST_ALPHA = 3,
  BOARD_BLEND_ONE = 4,
  BOARD_BLEND_ONE_MINUS_SRC_ALPHA = 5,
  BOARD_BLEND_ONE_MINUS_OTHER_COLOR = 6,
  BOARD_BLEND_ONE_MINUS_DST_ALPHA = 7,
  BOARD_BLEND_ALPHA_SATURATE = 0xF,

  // Compare functions are the core's SGPU_CMP_ codes.
  BOARD_DEPTHBUFFER_DISABLE = 0,
  BOARD_DEPTHBUFFER_ZBUFFER = 1,

  BOARD_FOG_DISABLE = 0,
  BOARD_FOG_WITH_TABLE_ON_Q = 2,
  BOARD_FOG_MULT2 = 0x100,
  BOARD_FOG_ADD2 = 0x200,

  BOARD_TMU0 = 0,
  BOARD_MIPMAPLEVELMASK_BOTH = 3,
  BOARD_MIPMAP_DISABLE = 0,
  BOARD_MIPMAP_NEAREST = 1,
  BOARD_MIPMAP_NEAREST_DITHER = 2,
  BOARD_TEXTUREFILTER_POINT = 0,
  BOARD_TEXTUREFILTER_BILINEAR = 1,
  BOARD_TEXTURECLAMP_WRAP = 0,
  BOARD_TEXTURECLAMP_CLAMP = 1,

  // Texture formats
  BOARD_TEXFMT_ALPHA_8 = 0x2,
  BOARD_TEXFMT_RGB_565 = 0xA,
  BOARD_TEXFMT_ARGB_1555 = 0xB,
  BOARD_TEXFMT_ARGB_4444 = 0xC,
  BOARD_TEXFMT_ARGB_8888 = 0x12,

  // Vertex-array modes
  BOARD_POINTS = 0,
  BOARD_LINE_STRIP = 1,
  BOARD_LINES = 2,
  BOARD_POLYGON = 3,
  BOARD_TRIANGLE_STRIP = 4,
  BOARD_TRIANGLE_FAN = 5,
  BOARD_TRIANGLES = 6,

  BOARD_COLORFORMAT_ARGB = 0,
  BOARD_ORIGIN_UPPER_LEFT = 0,
  BOARD_BUFFER_FRONTBUFFER = 0,
  BOARD_BUFFER_BACKBUFFER = 1,
  BOARD_LFB_READ_ONLY = 0,
  BOARD_LFB_WRITE_ONLY = 1,
  BOARD_LFBWRITEMODE_565 = 0,
  BOARD_LFBWRITEMODE_8888 = 5,
};

// One entry of the resolution list, 16 bytes as the back end reads them.
struct BoardResolution {
  i32 resolution, refresh, colourBuffers, auxBuffers;
};
static_assert(sizeof(BoardResolution) == 16);

// A mip chain as the board reads it: levels from largeLog2 down to smallLog2,
// each padded to the board's texture alignment.
struct BoardTexInfo {
  i32 smallLog2, largeLog2, aspectLog2, format;
  const void* data;
};

struct BoardLfbInfo {
  i32 size;
  void* ptr;
  u32 strideBytes;
  i32 writeMode, origin;
};

// Size of resolution code 0..15, and rate of refresh code 0..8.
extern const i32 kBoardResolutionSize[BOARD_RESOLUTION_COUNT][2];
extern const i32 kBoardRefreshRate[BOARD_REFRESH_COUNT];

// What the board is, set before Board_GlideInit (tests vary it).
struct BoardConfig {
  std::vector<BoardResolution> modes;  // the answer of Board_QueryResolutions
  u32 textureMemory = 4 << 20;
  u32 textureAlign = 8;
  i32 tmuCount = 1;
  i32 fogTableEntries = kSgpuFogTableSize;
  SgpuBufferFormat bufferFormat = SGPU_BUF_565;
  bool failWinOpen = false;  // every window open fails
  i32 refuseRefresh = -1;    // window opens with this refresh code fail
};
BoardConfig Board_DefaultConfig();
void Board_Configure(const BoardConfig& config);

// ---- Counted calls -------------------------------------------------------
enum BoardCall : u8 {
  BC_DrawPoint, BC_DrawLine, BC_DrawTriangle, BC_VertexLayout, BC_DrawVertexArrayContiguous,
  BC_BufferClear, BC_BufferSwap, BC_SstWinOpen, BC_SstWinClose, BC_SstSelect,
  BC_AlphaBlendFunction, BC_AlphaCombine, BC_AlphaTestFunction, BC_AlphaTestReferenceValue,
  BC_ColorCombine, BC_ConstantColorValue, BC_DepthBufferFunction, BC_DepthBufferMode,
  BC_DepthMask, BC_FogColorValue, BC_FogMode, BC_FogTable, BC_Get, BC_GetString,
  BC_QueryResolutions, BC_Reset, BC_Enable, BC_TexMinAddress, BC_TexMaxAddress, BC_TexSource,
  BC_TexClampMode, BC_TexCombine, BC_TexFilterMode, BC_TexLodBiasValue, BC_TexDownloadMipMap,
  BC_TexMipMapMode, BC_LfbLock, BC_LfbUnlock, BC_LfbReadRegion, BC_GlideInit, BC_GlideShutdown,
  BC_Unsupported,
  BC_Count
};
extern u32 gBoardCalls[BC_Count];
void Board_ResetCounters();

// ---- Entry points ---------------------------------------------------------
void Board_DrawPoint(const void* a);
void Board_DrawLine(const void* a, const void* b);
void Board_DrawTriangle(const void* a, const void* b, const void* c);
void Board_VertexLayout(u32 param, i32 offset, u32 mode);
void Board_DrawVertexArrayContiguous(u32 mode, u32 count, const void* vertices, u32 stride);
void Board_BufferClear(u32 colour, u8 alpha, u32 depth);
void Board_BufferSwap(u32 interval);
// window: the PlatWindow to present in, or null to keep frames in memory.
u32 Board_SstWinOpen(void* window, i32 resolution, i32 refresh, i32 colourFormat, i32 origin,
                     i32 colourBuffers, i32 auxBuffers);
i32 Board_SstWinClose(u32 context);
void Board_SstSelect(i32 board);
void Board_AlphaBlendFunction(i32 rgbSrc, i32 rgbDst, i32 alphaSrc, i32 alphaDst);
void Board_AlphaCombine(i32 function, i32 factor, i32 local, i32 other, i32 invert);
void Board_AlphaTestFunction(i32 function);
void Board_AlphaTestReferenceValue(u8 value);
void Board_ColorCombine(i32 function, i32 factor, i32 local, i32 other, i32 invert);
void Board_ConstantColorValue(u32 argb);
void Board_DepthBufferFunction(i32 function);
void Board_DepthBufferMode(i32 mode);
void Board_DepthMask(i32 enable);
void Board_FogColorValue(u32 rgb);
void Board_FogMode(i32 mode);
void Board_FogTable(const u8* table);
// Answers the bytes written, 0 for an unknown name or a short length.
u32 Board_Get(u32 name, u32 length, i32* params);
const char* Board_GetString(u32 name);
// Answers the byte size of the list; fills `out` when it is not null.
i32 Board_QueryResolutions(const BoardResolution* pattern, BoardResolution* out);
i32 Board_Reset(u32 what);
void Board_Enable(u32 mode);
u32 Board_TexMinAddress(i32 tmu);
u32 Board_TexMaxAddress(i32 tmu);
void Board_TexSource(i32 tmu, u32 start, u32 evenOdd, const BoardTexInfo* info);
void Board_TexClampMode(i32 tmu, i32 s, i32 t);
void Board_TexCombine(i32 tmu, i32 rgbFunction, i32 rgbFactor, i32 alphaFunction, i32 alphaFactor,
                      i32 rgbInvert, i32 alphaInvert);
void Board_TexFilterMode(i32 tmu, i32 minFilter, i32 magFilter);
void Board_TexLodBiasValue(i32 tmu, f32 bias);
void Board_TexDownloadMipMap(i32 tmu, u32 start, u32 evenOdd, const BoardTexInfo* info);
void Board_TexMipMapMode(i32 tmu, i32 mode, i32 lodBlend);
i32 Board_LfbLock(i32 type, i32 buffer, i32 writeMode, i32 origin, i32 pixelPipeline,
                  BoardLfbInfo* info);
i32 Board_LfbUnlock(i32 type, i32 buffer);
i32 Board_LfbReadRegion(i32 buffer, u32 x, u32 y, u32 width, u32 height, u32 strideBytes, void* dst);
void Board_GlideInit();
void Board_GlideShutdown();
// Stands for every entry point the back end resolves but never calls.
void Board_Unsupported();

// Bytes of a chain in texture memory (levels padded to the alignment); 0 for
// a malformed description.
u32 Board_ChainBytes(const BoardTexInfo& info);

// The entry point of one of our names, null when unknown ("Board_DrawTriangle").
using BoardProc = void (*)();
BoardProc Board_GetProc(const char* name);

// ---- Inspection (tests, the video player) -------------------------------------
struct BoardView {
  bool open;
  i32 width, height;
  u64 frames;  // swaps since the window opened
  SgpuTarget front, back;
  const SgpuState* state;
  const u8* textureMemory;
  u32 textureMemorySize;
  i32 blend[4];  // last Board_AlphaBlendFunction
  i32 fogMode;   // last Board_FogMode
  u32 sourcedStart;  // start of the last Board_TexSource
  i32 sourcedFormat;  // its BOARD_TEXFMT_ code
};
BoardView Board_View();
