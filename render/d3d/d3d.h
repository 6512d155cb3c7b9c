// The Direct3D 7 back end (G_Renderer 2): slot routines over the device layer
// (render/d3d/d3d7.h). Polygons become triangles in a batch of pre-transformed
// vertices that is drawn in one device call when it is nearly full, when a
// state changes and when the frame is presented. Cached state slots skip
// repeated values, so a repeated state neither reaches the device nor breaks
// the batch; the constant colour is baked into the vertex colours.
#pragma once
#include "core/types.h"

#include <cstddef>

struct Material;
struct PlatWindow;
struct ScreenVertex;
struct VideoSettingsBlock;
struct D3D7State;
struct D3dVertexBuffer;

// The batch's vertex, in the device's format 0x1C4 (xyz rhw, diffuse, specular, one uv).
struct D3DBatchVertex {
  f32 x, y, z, rhw;
  u32 diffuse, specular;
  f32 u, v;
};
static_assert(sizeof(D3DBatchVertex) == 32);
constexpr u32 kD3DBatchFvf = 0x1C4;
constexpr i32 kD3DBatchSize = 4096;

extern D3DBatchVertex* gD3DBatchVerts;
extern D3dVertexBuffer* gD3DVertexBuffer;
extern i32 gD3DUseVertexBuffer;
extern u16 gD3DBatchCount;
extern i32 gD3DAlphaCombineMode;
extern i32 gD3DBlendState;
extern i32 gD3DAlphaRef;
extern i32 gD3DDepthMask;
extern i32 gD3DTexClamp;
extern u32 gD3DConstantColor;
extern i32 gD3DForceModulate;
extern D3D7State* gD3D7Ptr;
extern D3DBatchVertex gD3DLineVerts[2];
extern i32 gD3DPresentRect[4];
// What a cache holds when no call set it: a value no slot argument takes.

// 1 when started with every slot filled, else 0.
i32 D3D_Init(PlatWindow* window, VideoSettingsBlock* settings);
void D3D_Shutdown();
void D3D_FlushBatch();

void D3D_FrameStart();
void D3D_BeginFrame();
void D3D_SwapBuffers();
i32 D3D_ReadScreen(i32 x, i32 y, i32 width, i32 height, i32 strideBytes, u16* dst);
void D3D_DrawPoly();
void D3D_DrawLine(const ScreenVertex* a, const ScreenVertex* b);
void D3D_DrawPoint(const ScreenVertex* p);
void D3D_CreateMaterial(Material* m);
void D3D_DeleteMaterial(Material* m);
void D3D_ReloadMaterial(Material* m);
void D3D_SetMaterial(Material* m, i32 index, i32 detailShift);
void D3D_ApplyTextureFilter();
void D3D_TexClamp(i32 mode);
void D3D_ColorCombine(i32 code);
void D3D_AlphaCombine(i32 code);
void D3D_ConstantColor(u32 argb);
void D3D_BlendMode(i32 preset);
void D3D_BlendFunc(i32 src, i32 dst);
void D3D_AlphaRef(i32 ref);
void D3D_DepthFunc(i32 code);
void D3D_DepthMask(i32 on);
void D3D_FogEnable(i32 on);
void D3D_FogInit(i32 law, const f32* params);
void D3D_FogColor(u32 rgb);
