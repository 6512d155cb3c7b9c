// The Glide back end (G_Renderer 0): thin slot routines over the Glide-like
// board (platform/softgpu_board.h), whose entry points it resolves by name.
// Polygons go to the board one call each; the back end computes the board's
// fog table itself; textures live in board memory under render/glide/tmu.h.
#pragma once
#include "core/types.h"
#include "platform/softgpu_board.h"

struct PlatWindow;
struct ScreenVertex;
struct VideoSettingsBlock;

// The resolved entry points the program calls (the rest are only resolved).
struct GlideProcs {
  decltype(&Board_DrawPoint) DrawPoint;
  decltype(&Board_DrawLine) DrawLine;
  decltype(&Board_DrawTriangle) DrawTriangle;
  decltype(&Board_VertexLayout) VertexLayout;
  decltype(&Board_DrawVertexArrayContiguous) DrawVertexArrayContiguous;
  decltype(&Board_BufferClear) BufferClear;
  decltype(&Board_BufferSwap) BufferSwap;
  decltype(&Board_SstWinOpen) SstWinOpen;
  decltype(&Board_SstWinClose) SstWinClose;
  decltype(&Board_SstSelect) SstSelect;
  decltype(&Board_AlphaBlendFunction) AlphaBlendFunction;
  decltype(&Board_AlphaCombine) AlphaCombine;
  decltype(&Board_AlphaTestFunction) AlphaTestFunction;
  decltype(&Board_AlphaTestReferenceValue) AlphaTestReferenceValue;
  decltype(&Board_ColorCombine) ColorCombine;
  decltype(&Board_ConstantColorValue) ConstantColorValue;
  decltype(&Board_DepthBufferFunction) DepthBufferFunction;
  decltype(&Board_DepthBufferMode) DepthBufferMode;
  decltype(&Board_DepthMask) DepthMask;
  decltype(&Board_FogColorValue) FogColorValue;
  decltype(&Board_FogMode) FogMode;
  decltype(&Board_FogTable) FogTable;
  decltype(&Board_Get) Get;
  decltype(&Board_GetString) GetString;
  decltype(&Board_QueryResolutions) QueryResolutions;
  decltype(&Board_Reset) Reset;
  decltype(&Board_Enable) Enable;
  decltype(&Board_TexMinAddress) TexMinAddress;
  decltype(&Board_TexMaxAddress) TexMaxAddress;
  decltype(&Board_TexSource) TexSource;
  decltype(&Board_TexClampMode) TexClampMode;
  decltype(&Board_TexCombine) TexCombine;
  decltype(&Board_TexFilterMode) TexFilterMode;
  decltype(&Board_TexLodBiasValue) TexLodBiasValue;
  decltype(&Board_TexDownloadMipMap) TexDownloadMipMap;
  decltype(&Board_TexMipMapMode) TexMipMapMode;
  decltype(&Board_LfbLock) LfbLock;
  decltype(&Board_LfbUnlock) LfbUnlock;
  decltype(&Board_LfbReadRegion) LfbReadRegion;
  decltype(&Board_GlideInit) GlideInit;
  decltype(&Board_GlideShutdown) GlideShutdown;
};
constexpr int kGlideEntryCount = 84;
extern GlideProcs gGlide;
extern BoardProc gGlideEntries[kGlideEntryCount];  // every resolved name, in order
extern const char* const kGlideEntryNames[kGlideEntryCount];

extern u32 gGlideContext;      // 0 while no window is open
extern i32 gTmuCount;          // at most 2
extern u32 gTmuMinAddress[2], gTmuMaxAddress[2];
extern i32 gTmuMemory;         // bytes of texture memory
extern i32 gFogTableSize;
extern u8* gFogTable;          // gFogTableSize bytes; null while no window is open
extern i32 gColorCombineMode;  // last colour-combine code, -1 before the first

constexpr i32 kGlideFallbackResolution = BOARD_RES_640x480;

// 1 with the window open and every slot filled, 0 on failure.
i32 Glide_Init(PlatWindow* window, VideoSettingsBlock* settings);
void Glide_Shutdown();
i32 Glide_LoadDll();
// Index of the list entry the configured mode picks, or -1 when none scores.
i32 Glide_ChooseResolution(const BoardResolution* list, i32 count, const VideoSettingsBlock& settings);
// Fog-table entry for depth w(i) under a law, as Glide_FogInit computes it.
void Glide_FillFogTable(i32 law, const f32* params, u8* table, i32 size);

// Slot routines.
void Glide_BeginFrame();
void Glide_SwapBuffers();
i32 Glide_ReadScreen(i32 x, i32 y, i32 width, i32 height, i32 strideBytes, u16* dst);
void Glide_DrawPoly();
void Glide_DrawLine(const ScreenVertex* a, const ScreenVertex* b);
void Glide_DrawPoint(const ScreenVertex* v);
void Glide_TexClamp(i32 mode);
void Glide_ColorCombine(i32 code);
void Glide_AlphaCombine(i32 code);
void Glide_ConstantColor(u32 argb);
void Glide_BlendMode(i32 preset);
void Glide_BlendFunc(i32 src, i32 dst);
void Glide_AlphaRef(i32 ref);
void Glide_FogEnable(i32 code);
void Glide_FogInit(i32 law, const f32* params);
void Glide_FogColor(u32 rgb);
