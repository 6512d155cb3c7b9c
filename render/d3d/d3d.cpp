/*
 * Draws screen-space polygons, lines and points on a Direct3D 7 device through the R_ function
 * pointers that D3D_Init fills. Polygons are converted and gathered in gD3DBatchVerts, while lines
 * and points go straight to the device. A frame runs D3D_FrameStart, then drawing and state calls,
 * then D3D_SwapBuffers, which ends the scene and presents the back buffer. State routines flush
 * the batch before they change the device, because queued triangles must be drawn under the state
 * they were queued with. The combine modes cached here also steer the vertex conversion.
 */
#include "render/d3d/d3d.h"

#include "core/config.h"
#include "core/frametime.h"
#include "platform/window.h"
#include "render/d3d/d3d7.h"
#include "render/glide/glide.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/videoframe.h"

#include <algorithm>
#include <bit>
#include <cstring>

D3DBatchVertex* gD3DBatchVerts = nullptr;
D3dVertexBuffer* gD3DVertexBuffer = nullptr;
i32 gD3DUseVertexBuffer = 0;
u16 gD3DBatchCount = 0;
i32 gD3DAlphaCombineMode = 0;
// Holds the last blend preset or the packed factor pair of D3D_BlendFunc, so a switch between the
// two routines is seen as a change.
i32 gD3DBlendState = 0;
i32 gD3DAlphaRef = 0;
i32 gD3DDepthMask = -1;
i32 gD3DTexClamp = -1;
u32 gD3DConstantColor = 0;
// Set by D3D_SetMaterial for a blended alpha-only material and read by D3D_FlushBatch, which then
// overrides both stage operations.
i32 gD3DForceModulate = 0;
D3D7State* gD3D7Ptr = nullptr;
D3DBatchVertex gD3DLineVerts[2];
i32 gD3DPresentRect[4];

namespace {

constexpr f32 kDepthScale = 1.52587890625e-05f;  // 1 / 65536
constexpr f32 kQuarterTurn = 1.5707964f;

D3dDevice* Device() { return gD3D7Ptr ? gD3D7Ptr->device : nullptr; }
void SetState(u32 state, u32 value) { D3dDevice_SetRenderState(Device(), state, value); }
void SetStage(u32 type, u32 value) { D3dDevice_SetTextureStageState(Device(), 0, type, value); }

void FillSlots() {
  R_FrameStart = D3D_FrameStart;
  R_BeginFrame = D3D_BeginFrame;
  R_SwapBuffers = D3D_SwapBuffers;
  R_ReadScreen = D3D_ReadScreen;
  R_TexMemFrame = R_Null;
  R_TexMemRelease = R_Null;
  R_DrawPoly = D3D_DrawPoly;
  R_DrawPolyBackend = D3D_DrawPoly;
  R_DrawLine = D3D_DrawLine;
  R_DrawPoint = D3D_DrawPoint;
  R_CreateMaterial = D3D_CreateMaterial;
  R_DeleteMaterial = D3D_DeleteMaterial;
  R_ReloadMaterial = D3D_ReloadMaterial;
  R_SetMaterial = D3D_SetMaterial;
  R_ApplyTextureFilter = D3D_ApplyTextureFilter;
  R_TexClamp = D3D_TexClamp;
  R_ColorCombine = D3D_ColorCombine;
  R_AlphaCombine = D3D_AlphaCombine;
  R_ConstantColor = D3D_ConstantColor;
  R_BlendMode = D3D_BlendMode;
  R_BlendFunc = D3D_BlendFunc;
  R_AlphaRef = D3D_AlphaRef;
  R_DepthFunc = D3D_DepthFunc;
  R_DepthMask = D3D_DepthMask;
  R_FogEnable = D3D_FogEnable;
  R_FogInit = D3D_FogInit;
  R_FogColor = D3D_FogColor;
  R_ClearColorChanged = R_Null;
}

// A slot called with 0 just after this does nothing: the device states are
// not touched here.
void ResetCaches() {
  gColorCombineMode = gD3DAlphaCombineMode = gD3DBlendState = gD3DAlphaRef = 0;
  // For the depth mask and the clamp mode 0 is a real setting, so they start at -1 and a call with
  // 0 still reaches the device.
  gD3DDepthMask = gD3DTexClamp = gBoundMaterial = -1;
}

// The pointer holds only until the buffer is unlocked, so D3D_FlushBatch locks again after drawing
// from it. If data stays null, D3D_DrawPoly draws nothing.
void LockBatch() {
  void* data = nullptr;
  D3dVertexBuffer_Lock(gD3DVertexBuffer, DDLOCK_WAIT | DDLOCK_WRITEONLY | DDLOCK_NOSYSLOCK, &data, nullptr);
  gD3DBatchVerts = static_cast<D3DBatchVertex*>(data);
}

// Argument 1 of the stage is the texture and argument 2 the vertex colour, as D3D7_Init sets them.
// Constant and vertex modes share an operation because Convert has already put the constant into
// the vertex colour. 0 tells the caller to leave the device's operation alone.
u32 StageOp(i32 code) {
  switch (code) {
    case kCombineConstant:
    case kCombineVertex: return D3DTOP_SELECTARG2;
    case kCombineTexture: return D3DTOP_SELECTARG1;
    case kCombineTextureConstant:
    case kCombineTextureVertex: return D3DTOP_MODULATE;
    default: return 0;
  }
}

// Depth is mirrored: 65536 gives z 0, 32768 gives 0.5 and 0 gives 1. Texture coordinates are
// divided by q, so q 0.5 with u 0.25 becomes u 0.5; q must not be 0.
D3DBatchVertex Convert(const ScreenVertex& p) {
  D3DBatchVertex v{};
  v.x = p.x;
  v.y = p.y;
  v.z = 1.0f - p.depth * kDepthScale;
  v.rhw = p.q;
  const f32 invQ = 1.0f / p.q;
  v.u = p.u * invQ;
  v.v = p.v * invQ;
  const u32 c = p.colour, k = gD3DConstantColor;
  const bool colourConstant = gColorCombineMode & 1, alphaConstant = gD3DAlphaCombineMode & 1;
  // Colour and alpha take the constant separately: k 0xFF102030 and c 0x80FFFFFF, with constant
  // colour but vertex alpha, give 0x80102030.
  u32 d = colourConstant && alphaConstant ? k
          : colourConstant                ? (k & 0xFFFFFF) | (c & 0xFF000000)
          : alphaConstant                 ? (c & 0xFFFFFF) | (k & 0xFF000000)
                                          : c;
  // White leaves the texture's colour unchanged should the stage multiply the two.
  if (gColorCombineMode == kCombineTexture) d |= 0xFFFFFF;
  v.diffuse = d;
  return v;
}

// Lines and points draw at once from the two static records.
void DrawLineVerts(u32 type, u32 count) {
  D3dDevice_DrawPrimitive(Device(), type, kD3DBatchFvf, gD3DLineVerts, count, 0);
}

}  // namespace

// ---- Start and shutdown ------------------------------------------------------------------

i32 D3D_Init(PlatWindow* window, VideoSettingsBlock* settings) {
  if (D3D7_Init(window, settings) != 0) return 0;
  gD3D7Ptr = D3D7_GetState();
  if (!gD3D7Ptr) return 0;
  // The slots must be filled and the caches reset before the R_ calls at the end of this routine,
  // which go through both.
  FillSlots();
  gTexCoordScale = 1.0f;
  gTexCoordTexels = 0;
  gD3DPresentRect[0] = gD3DPresentRect[1] = 0;
  gD3DPresentRect[2] = (i32)gD3D7Ptr->width;
  gD3DPresentRect[3] = (i32)gD3D7Ptr->height;
  gD3DBatchCount = 0;
  gD3DUseVertexBuffer = 0;
  ResetCaches();
  gD3DForceModulate = 0;
  D3dDeviceDesc caps{};
  D3dDevice_GetCaps(Device(), &caps);
  // A device without hardware transform and lighting gets a vertex buffer. The others, and a
  // failed buffer creation, use a plain array.
  if (!(caps.devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)) {
    const D3dVertexBufferDesc desc{16, D3DVBCAPS_WRITEONLY | D3DVBCAPS_DONOTCLIP, kD3DBatchFvf, kD3DBatchSize};
    if (D3d_CreateVertexBuffer(gD3D7Ptr->direct3d, &desc, &gD3DVertexBuffer, 0) == DD_OK && gD3DVertexBuffer) {
      LockBatch();
      gD3DUseVertexBuffer = 1;
    }
  }
  if (!gD3DUseVertexBuffer) gD3DBatchVerts = new D3DBatchVertex[kD3DBatchSize]();
  gVideoSurface = nullptr;
  // The cache holds 0 here, so this reaches the device and turns the alpha test on: alpha 20 is
  // dropped, 21 passes.
  R_AlphaRef(20);
  R_ApplyTextureFilter();
  return 1;
}

void D3D_Shutdown() {
  D3D7_Shutdown();
  // In buffer mode the batch pointer is the buffer's own memory and must not be deleted.
  if (gD3DUseVertexBuffer) {
    D3dVertexBuffer_Release(gD3DVertexBuffer);
    gD3DVertexBuffer = nullptr;
  } else {
    delete[] gD3DBatchVerts;
  }
  gD3DBatchVerts = nullptr;
  gD3DUseVertexBuffer = 0;
  gD3DBatchCount = 0;
}

// With nothing queued this leaves the device and the caches alone. Otherwise it settles the stage
// operations before drawing and may change the cached modes, so a caller stores its new mode after
// this call, not before.
void D3D_FlushBatch() {
  if (gD3DBatchCount == 0) return;
  // With no texture in either mode, the vertex colour is selected and the texture unbound. The
  // modes go to 0 and the material to -1, so that the caches no longer claim what was there
  // before.
  if (!Combine_UsesTexture(gColorCombineMode) && !Combine_UsesTexture(gD3DAlphaCombineMode)) {
    SetStage(D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    SetStage(D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    gColorCombineMode = gD3DAlphaCombineMode = 0;
    D3dDevice_SetTexture(Device(), 0, nullptr);
    gD3DForceModulate = 0;
    gBoundMaterial = -1;
  } else if (gD3DForceModulate) {
    // An alpha-only texture is white, so multiplying keeps the vertex colour and scales its alpha
    // by the texture's. The modes are written directly because the slot routines would call back
    // into this flush.
    SetStage(D3DTSS_COLOROP, D3DTOP_MODULATE);
    SetStage(D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    gD3DAlphaCombineMode = kCombineTexture;
    gColorCombineMode = kCombineConstant;
  }
  if (gD3DUseVertexBuffer) {
    D3dVertexBuffer_Unlock(gD3DVertexBuffer);
    D3dDevice_DrawPrimitiveVB(Device(), D3DPT_TRIANGLELIST, gD3DVertexBuffer, 0, gD3DBatchCount, 0);
    LockBatch();
  } else {
    D3dDevice_DrawPrimitive(Device(), D3DPT_TRIANGLELIST, kD3DBatchFvf, gD3DBatchVerts, gD3DBatchCount, 0);
  }
  gD3DBatchCount = 0;
}

// ---- Frames ---------------------------------------------------------------------------------

void D3D_FrameStart() {
  D3D7State& s = *gD3D7Ptr;
  if (s.primary && DdSurface_IsLost(s.primary) == DDERR_SURFACELOST) {
    DdSurface_Restore(s.primary);
    if (s.backBuffer && DdSurface_IsLost(s.backBuffer) == DDERR_SURFACELOST) DdSurface_Restore(s.backBuffer);
    if (s.depthBuffer && DdSurface_IsLost(s.depthBuffer) == DDERR_SURFACELOST) DdSurface_Restore(s.depthBuffer);
  }
  D3dDevice_BeginScene(Device());
  ResetCaches();
}

void D3D_BeginFrame() {
  D3dDevice_Clear(Device(), 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, gClearColor, 1.0f, 0);
}

// The batch goes out first, while the scene is still open. Full-screen hardware flips, full-screen
// software copies the back buffer at its own size, and a window blits to its place on the desktop.
void D3D_SwapBuffers() {
  D3D_FlushBatch();
  D3D7State& s = *gD3D7Ptr;
  if (!s.device) return;
  D3dDevice_EndScene(s.device);
  if (s.fullscreen && s.hardware) {
    DdSurface_Flip(s.primary, nullptr, s.vsync ? 0 : DDFLIP_NOVSYNC);
  } else if (s.fullscreen) {
    DdSurface_BltFast(s.primary, 0, 0, s.backBuffer, nullptr, DDBLTFAST_NOCOLORKEY);
  } else {
    int x = 0, y = 0;
    PlatWindow_GetPosition(s.window, &x, &y);
    // The primary covers the desktop, so the rectangle follows the window: 640x480 at (100, 50)
    // goes to 100, 50, 740, 530.
    const DdRect to{gD3DPresentRect[0] + x, gD3DPresentRect[1] + y, gD3DPresentRect[2] + x, gD3DPresentRect[3] + y};
    DdSurface_Blt(s.primary, &to, s.backBuffer, nullptr, DDBLT_WAIT);
    while (DdSurface_GetBltStatus(s.primary, DDGBS_ISBLTDONE) == DDERR_WASSTILLDRAWING) {
    }
  }
}

// Copies part of the back buffer into 16-bit texels, rows packed at width texels; the stride
// argument is not used. Answers 0 for bad arguments, a failed lock or a depth other than 16, 24 or
// 32 bits.
i32 D3D_ReadScreen(i32 x, i32 y, i32 width, i32 height, i32, u16* dst) {
  DdSurface* back = gD3D7Ptr ? gD3D7Ptr->backBuffer : nullptr;
  if (!back || !dst || x < 0 || y < 0 || width <= 0 || height <= 0) return 0;
  const DdRect rect{x, y, x + width, y + height};
  DdSurfaceDesc desc;
  if (DdSurface_Lock(back, &rect, &desc, DDLOCK_WAIT) != DD_OK) return 0;
  const DdPixelFormat& f = desc.format;
  const u32 bytes = f.bitCount / 8;
  if (f.bitCount != 16 && f.bitCount != 24 && f.bitCount != 32) {
    DdSurface_Unlock(back, nullptr);
    return 0;
  }
  // An empty mask would count 32 zero bits, and a shift that wide is undefined, so it counts as 0.
  const int rs = f.rMask ? std::countr_zero(f.rMask) : 0;
  const int gs = f.gMask ? std::countr_zero(f.gMask) : 0;
  const int bs = f.bMask ? std::countr_zero(f.bMask) : 0;
  const u8* rows = static_cast<const u8*>(desc.surface);
  for (i32 row = 0; row < height; ++row) {
    const u8* in = rows + (size_t)row * desc.pitch;
    u16* out = dst + (size_t)row * width;
    for (i32 col = 0; col < width; ++col) {
      const u8* px = in + (size_t)col * bytes;
      if (f.bitCount == 24) {  // by its three bytes in memory order, masks not consulted
        out[col] = (u16)(((px[0] & 0xF8) << 8) | ((px[1] & 0xFC) << 3) | (px[2] >> 3));
        continue;
      }
      u32 p = 0;
      std::memcpy(&p, px, bytes);
      const u32 r = (p & f.rMask) >> rs, g = (p & f.gMask) >> gs, b = (p & f.bMask) >> bs;
      out[col] = f.bitCount == 16 ? (u16)((r << 11) | (g << 5) | b)
                                  : (u16)(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
    }
  }
  DdSurface_Unlock(back, nullptr);
  return 1;
}

// ---- Drawing --------------------------------------------------------------------------------

void D3D_DrawPoly() {
  // gPolyVerts is a fan round its first vertex: n vertices make n - 2 triangles, so a quad takes 6
  // batch vertices.
  const i32 n = gPolyVertCount;
  if (n < 3 || !gPolyVerts || !gD3DBatchVerts) return;
  // Keeping 64 places free lets fans of up to 23 vertices (63 batch vertices) go in whole.
  if (gD3DBatchCount + 64 > kD3DBatchSize) D3D_FlushBatch();
  const D3DBatchVertex first = Convert(gPolyVerts[0]);
  D3DBatchVertex previous = Convert(gPolyVerts[1]);
  for (i32 k = 2; k < n; ++k) {
    // A fan longer than the room left flushes before it would overflow.
    if (gD3DBatchCount + 3 > kD3DBatchSize) D3D_FlushBatch();
    const D3DBatchVertex current = Convert(gPolyVerts[k]);
    D3DBatchVertex* at = gD3DBatchVerts + gD3DBatchCount;
    at[0] = first;
    at[1] = previous;
    at[2] = current;
    gD3DBatchCount = (u16)(gD3DBatchCount + 3);
    previous = current;
  }
}

// The line takes the constant, made opaque, when the colour mode is a constant one or the alpha
// mode is kCombineConstant; otherwise it is white. The ends' own colours are not read.
void D3D_DrawLine(const ScreenVertex* a, const ScreenVertex* b) {
  if (!a || !b) return;
  // Drawn at once: the line lands before the triangles still in the batch.
  const bool constant = (gColorCombineMode & 1) || gD3DAlphaCombineMode == kCombineConstant;
  const u32 colour = constant ? gD3DConstantColor | 0xFF000000 : 0xFFFFFFFF;
  const ScreenVertex* ends[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    gD3DLineVerts[i].x = ends[i]->x;
    gD3DLineVerts[i].y = ends[i]->y;
    gD3DLineVerts[i].z = 1.0f - ends[i]->depth * kDepthScale;
    gD3DLineVerts[i].diffuse = colour;
  }
  DrawLineVerts(D3DPT_LINESTRIP, 2);
}

void D3D_DrawPoint(const ScreenVertex* p) {
  if (!p) return;
  gD3DLineVerts[0].x = p->x;
  gD3DLineVerts[0].y = p->y;
  gD3DLineVerts[0].z = 1.0f;
  gD3DLineVerts[0].diffuse = gD3DConstantColor;
  DrawLineVerts(D3DPT_POINTLIST, 1);
}

// ---- Materials ------------------------------------------------------------------------------

void D3D_CreateMaterial(Material* m) { D3D7_CreateTexture(m, gTexMipmaps, gTextureFilter); }

void D3D_DeleteMaterial(Material* m) { D3D7_ReleaseTexture(m); }

void D3D_ReloadMaterial(Material* m) {
  if (!m) return;
  D3D7_ReleaseTexture(m);
  D3D7_CreateTexture(m, gTexMipmaps, gTextureFilter);
}

void D3D_SetMaterial(Material* m, i32 index, i32) {
  if (!m) return;
  // The queued triangles still need the old texture, blend state and modulate flag, so the flush
  // comes before these change.
  D3D_FlushBatch();
  i32 count = 0;
  DdSurface* const* surfaces = D3D7_TextureSurfaces(m, &count);
  i32 frame = 0;
  if (m->flags & kMatAnimated) frame = Material_StepFrame(m, G_FrameTick);  // a rate of 0 holds the frame
  gD3DForceModulate = 0;
  // Cut-out wins over blended: such a material is drawn opaque, its holes left to the alpha test.
  if (!(m->flags & kMatCutOut) && (m->flags & kMatBlended)) {
    R_BlendMode((m->flags & kMatAdditive) ? kBlendAdditive : kBlendAlpha);
    gD3DForceModulate = (m->flags & kMatAlphaOnly) ? 1 : 0;
  } else {
    R_BlendMode(kBlendOpaque);
  }
  DdSurface* s = surfaces && frame >= 0 && frame < count ? surfaces[frame] : nullptr;
  D3dDevice_SetTexture(Device(), 0, s);
  gBoundMaterial = index;
}

// ---- State slots ----------------------------------------------------------------------------

void D3D_ApplyTextureFilter() {
  // Setting 0 blends between mipmap levels, 1 filters within one level, and others take single
  // texels.
  D3D_FlushBatch();
  const i32 f = gTextureFilter;
  SetStage(D3DTSS_MIPFILTER, f == 0 ? D3DTFP_LINEAR : D3DTFP_POINT);
  SetStage(D3DTSS_MAGFILTER, f == 0 || f == 1 ? D3DTFG_LINEAR : D3DTFG_POINT);
  SetStage(D3DTSS_MINFILTER, f == 0 || f == 1 ? D3DTFN_LINEAR : D3DTFN_POINT);
}

void D3D_TexClamp(i32 mode) {
  if (mode == gD3DTexClamp) return;
  D3D_FlushBatch();
  gD3DTexClamp = mode;
  SetStage(D3DTSS_ADDRESS, mode == 1 ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
}

void D3D_ColorCombine(i32 code) {
  gQuadCombineSet = 0;
  if (code == gColorCombineMode) return;
  D3D_FlushBatch();
  gColorCombineMode = code;
  if (const u32 op = StageOp(code)) SetStage(D3DTSS_COLOROP, op);
}

void D3D_AlphaCombine(i32 code) {
  if (code == gD3DAlphaCombineMode) return;
  D3D_FlushBatch();
  gD3DAlphaCombineMode = code;
  if (const u32 op = StageOp(code)) SetStage(D3DTSS_ALPHAOP, op);
}

void D3D_ConstantColor(u32 argb) { gD3DConstantColor = argb; }

void D3D_BlendMode(i32 preset) {
  if (preset == gD3DBlendState) return;
  D3D_FlushBatch();
  gD3DBlendState = preset;
  if (preset == kBlendAlpha) {
    SetState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    SetState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    SetState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  } else if (preset == kBlendAdditive) {
    SetState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    SetState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
    SetState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
  } else {
    SetState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
  }
}

void D3D_BlendFunc(i32 src, i32 dst) {
  const i32 key = (i32)(((u32)src << 16) + (u32)dst);
  if (key == gD3DBlendState) return;
  D3D_FlushBatch();
  gD3DBlendState = key;
  SetState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
  // Direct3D numbers its blend factors from 1: code 4 becomes 5, source alpha, and code 5 becomes
  // 6, inverse source alpha.
  SetState(D3DRENDERSTATE_SRCBLEND, (u32)(src + 1));
  SetState(D3DRENDERSTATE_DESTBLEND, (u32)(dst + 1));
}

// Only the low eight bits count: 256 becomes 0, which turns the test off.
void D3D_AlphaRef(i32 ref) {
  ref &= 0xFF;
  if (ref == gD3DAlphaRef) return;
  D3D_FlushBatch();
  gD3DAlphaRef = ref;
  if (ref) {
    SetState(D3DRENDERSTATE_ALPHATESTENABLE, 1);
    SetState(D3DRENDERSTATE_ALPHAREF, (u32)ref);
  } else {
    SetState(D3DRENDERSTATE_ALPHATESTENABLE, 0);
  }
}

void D3D_DepthFunc(i32 code) {
  D3D_FlushBatch();
  // The device's depth runs the other way: 0 is nearest.
  static const u32 kMirrored[8] = {D3DCMP_NEVER,   D3DCMP_GREATER,  D3DCMP_EQUAL,     D3DCMP_GREATEREQUAL,
                                   D3DCMP_LESS,    D3DCMP_NOTEQUAL, D3DCMP_LESSEQUAL, D3DCMP_ALWAYS};
  // Because Convert mirrors depth, less and greater change places, while never, equal, not-equal
  // and always stay. Codes outside 0 to 7 pass through unchanged.
  SetState(D3DRENDERSTATE_ZFUNC, code >= 0 && code <= 7 ? kMirrored[code] : (u32)code);
}

void D3D_DepthMask(i32 on) {
  if (on == gD3DDepthMask) return;
  D3D_FlushBatch();
  gD3DDepthMask = on;
  SetState(D3DRENDERSTATE_ZWRITEENABLE, (u32)on);
}

void D3D_FogEnable(i32 on) {
  D3D_FlushBatch();
  if (on == 0) {
    SetState(D3DRENDERSTATE_FOGENABLE, 0);
  } else if (on == 1) {
    // The vertices arrive already projected, so this matrix does not move them; table fog takes
    // its depth range from it.
    D3D7_SetProjection(8.0f, 20000.0f, kQuarterTurn);
    SetState(D3DRENDERSTATE_FOGENABLE, 1);
  }
}

void D3D_FogInit(i32 law, const f32* params) {
  D3D_FlushBatch();
  gFogMode = law;
  SetState(D3DRENDERSTATE_FOGENABLE, 1);
  D3D7_SetProjection(8.0f, 6000.0f, kQuarterTurn);
  if (!params) return;
  if (law == kFogLinear) {
    gFogParams[0] = params[0];
    gFogParams[1] = params[1];
    SetState(D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_LINEAR);
    // Render states take 32-bit integers, so the float's bits are passed: 1.0 goes as 0x3F800000.
    SetState(D3DRENDERSTATE_FOGSTART, std::bit_cast<u32>(params[0]));
    SetState(D3DRENDERSTATE_FOGEND, std::bit_cast<u32>(params[1]));
  } else if (law == kFogExp || law == kFogExp2) {
    gFogParams[0] = params[0];
    SetState(D3DRENDERSTATE_FOGTABLEMODE, law == kFogExp ? D3DFOG_EXP : D3DFOG_EXP2);
    SetState(D3DRENDERSTATE_FOGDENSITY, std::bit_cast<u32>(params[0]));
  }
}

void D3D_FogColor(u32 rgb) {
  D3D_FlushBatch();
  SetState(D3DRENDERSTATE_FOGCOLOR, rgb);
}
