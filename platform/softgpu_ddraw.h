// The DirectDraw/Direct3D-like device: display drivers, display modes,
// surfaces, blits and flips, and a Direct3D-like device that draws
// pre-transformed vertices through the software pixel core. What the
// "system" holds (drivers, their modes, devices, caps, texture and depth
// formats, video memory) is a profile of plain data, so tests switch it.
// Objects are opaque records reached through plain functions; every entry
// counts its calls so tests can tell which device calls a slot made.
// Constants carry the values the back end passes.
#pragma once
#include "core/types.h"
#include "platform/softgpu.h"

#include <string>
#include <vector>

struct PlatWindow;

using HResult = i32;
constexpr HResult DD_OK = 0;
constexpr HResult DDERR_GENERIC = (HResult)0x80004005;
constexpr HResult DDERR_UNSUPPORTED = (HResult)0x80004001;
constexpr HResult DDERR_OUTOFMEMORY = (HResult)0x8007000E;
constexpr HResult DDERR_INVALIDPARAMS = (HResult)0x80070057;
constexpr HResult E_INVALIDARG = DDERR_INVALIDPARAMS;
constexpr HResult DDERR_INVALIDMODE = (HResult)0x88760078;
constexpr HResult DDERR_INVALIDPIXELFORMAT = (HResult)0x88760091;
constexpr HResult DDERR_INVALIDRECT = (HResult)0x88760096;
constexpr HResult DDERR_NOEXCLUSIVEMODE = (HResult)0x887600E1;
constexpr HResult DDERR_NOTFOUND = (HResult)0x887600FF;
constexpr HResult DDERR_OUTOFVIDEOMEMORY = (HResult)0x8876017C;
constexpr HResult DDERR_SURFACEBUSY = (HResult)0x887601AE;
constexpr HResult DDERR_SURFACELOST = (HResult)0x887601C2;
constexpr HResult DDERR_NOTFLIPPABLE = (HResult)0x88760246;
constexpr HResult DDERR_NOTLOCKED = (HResult)0x88760248;
constexpr HResult DDERR_WASSTILLDRAWING = (HResult)0x8876021C;
constexpr HResult D3DERR_VERTEXBUFFERLOCKED = (HResult)0x88760802;

struct DdGuid {
  u8 bytes[16];
};
bool operator==(const DdGuid& a, const DdGuid& b);

// ---- Formats and descriptions ------------------------------------------------
constexpr u32 DDPF_ALPHAPIXELS = 0x1;
constexpr u32 DDPF_ALPHA = 0x2;
constexpr u32 DDPF_FOURCC = 0x4;
constexpr u32 DDPF_PALETTEINDEXED4 = 0x8;
constexpr u32 DDPF_PALETTEINDEXED8 = 0x20;
constexpr u32 DDPF_RGB = 0x40;
constexpr u32 DDPF_ZBUFFER = 0x400;
constexpr u32 DDPF_PALETTEINDEXED1 = 0x800;
constexpr u32 DDPF_PALETTEINDEXED2 = 0x1000;
constexpr u32 DDPF_STENCILBUFFER = 0x4000;
constexpr u32 DDPF_LUMINANCE = 0x20000;
constexpr u32 DDPF_BUMPLUMINANCE = 0x40000;
constexpr u32 DDPF_BUMPDUDV = 0x80000;

// For depth formats bitCount is the depth bits and gMask the depth mask.
struct DdPixelFormat {
  u32 flags = 0, fourCC = 0, bitCount = 0;
  u32 rMask = 0, gMask = 0, bMask = 0, aMask = 0;
};
bool operator==(const DdPixelFormat& a, const DdPixelFormat& b);

constexpr u32 DDSD_CAPS = 0x1;
constexpr u32 DDSD_HEIGHT = 0x2;
constexpr u32 DDSD_WIDTH = 0x4;
constexpr u32 DDSD_PITCH = 0x8;
constexpr u32 DDSD_BACKBUFFERCOUNT = 0x20;
constexpr u32 DDSD_LPSURFACE = 0x800;
constexpr u32 DDSD_PIXELFORMAT = 0x1000;
constexpr u32 DDSD_MIPMAPCOUNT = 0x20000;
constexpr u32 DDSD_TEXTURESTAGE = 0x100000;

constexpr u32 DDSCAPS_BACKBUFFER = 0x4;
constexpr u32 DDSCAPS_COMPLEX = 0x8;
constexpr u32 DDSCAPS_FLIP = 0x10;
constexpr u32 DDSCAPS_FRONTBUFFER = 0x20;
constexpr u32 DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr u32 DDSCAPS_PRIMARYSURFACE = 0x200;
constexpr u32 DDSCAPS_SYSTEMMEMORY = 0x800;
constexpr u32 DDSCAPS_TEXTURE = 0x1000;
constexpr u32 DDSCAPS_3DDEVICE = 0x2000;
constexpr u32 DDSCAPS_VIDEOMEMORY = 0x4000;
constexpr u32 DDSCAPS_ZBUFFER = 0x20000;
constexpr u32 DDSCAPS_MIPMAP = 0x400000;
constexpr u32 DDSCAPS2_TEXTUREMANAGE = 0x10;

struct DdSurfaceDesc {
  u32 flags = 0;
  u32 width = 0, height = 0;
  i32 pitch = 0;
  u32 backBufferCount = 0;
  u32 mipMapCount = 0;
  u32 textureStage = 0;
  void* surface = nullptr;  // the locked memory
  DdPixelFormat format;
  u32 caps = 0, caps2 = 0;
};

struct DdRect {
  i32 left, top, right, bottom;
};

// The driver's capabilities: video memory and what its blits can do.
constexpr u32 DDCAPS_BLT = 0x40;
constexpr u32 DDCAPS_BLTSTRETCH = 0x200;
constexpr u32 DDFXCAPS_BLTSHRINKX = 0x100;
constexpr u32 DDFXCAPS_BLTSHRINKY = 0x400;
constexpr u32 DDFXCAPS_BLTSTRETCHX = 0x4000;
constexpr u32 DDFXCAPS_BLTSTRETCHY = 0x10000;
struct DdCaps {
  u32 size = 0;  // set by the caller; the device fills the record only when it is 380
  u32 caps = 0, fxCaps = 0;
  u32 videoMemoryTotal = 0, videoMemoryFree = 0;
};

// ---- Direct3D-like device description -------------------------------------------
constexpr u32 D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
constexpr u32 D3DDEVCAPS_HWRASTERIZATION = 0x80000;
constexpr u32 D3DPTEXTURECAPS_POW2 = 0x2;
constexpr u32 D3DPTEXTURECAPS_SQUAREONLY = 0x20;
constexpr u32 D3DPRASTERCAPS_ANTIALIASSORTDEPENDENT = 0x400;
constexpr u32 D3DPRASTERCAPS_ANTIALIASSORTINDEPENDENT = 0x800;
constexpr u32 DDBD_16 = 0x400;
constexpr u32 DDBD_24 = 0x200;
constexpr u32 DDBD_32 = 0x100;
struct D3dDeviceDesc {
  u32 devCaps = 0;
  u32 triRasterCaps = 0, triTextureCaps = 0;
  u32 renderBitDepth = 0;  // DDBD_ flags
  u32 maxTextureWidth = 0, maxTextureHeight = 0;
  DdGuid guid{};
};

// ---- The system profile -----------------------------------------------------------
struct DdMode {
  u32 width, height, bits;
};
struct DdProfileDevice {
  std::string description, name;
  DdGuid guid{};
  D3dDeviceDesc caps;  // guid is taken from the field above
  std::vector<DdPixelFormat> textureFormats, zFormats;
};
enum DdDriverKind : u8 { DD_DRIVER_PRIMARY, DD_DRIVER_ATTACHED, DD_DRIVER_DETACHED, DD_DRIVER_NONDISPLAY };
struct DdProfileDriver {
  DdDriverKind kind = DD_DRIVER_PRIMARY;  // the primary display driver has no GUID
  DdGuid guid{};
  std::string description, name;
  u32 videoMemory = 16u << 20;
  u32 caps = DDCAPS_BLT | DDCAPS_BLTSTRETCH;
  u32 fxCaps = DDFXCAPS_BLTSHRINKX | DDFXCAPS_BLTSHRINKY | DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY;
  bool failCreate = false;  // the DirectDraw object cannot be made
  bool noDirect3D = false;  // no Direct3D object behind it
  std::vector<DdMode> modes;
  std::vector<DdProfileDevice> devices;
};
struct DdProfile {
  bool libraryMissing = false;
  bool rgb555 = false;               // 16-bit display formats are 5-5-5
  // The desktop a window lives on; a size of 0 takes the system display's
  // (1920x1200 without one).
  DdMode desktop = {0, 0, 16};
  u32 pitchAlign = 8;                // bytes a surface row is padded to
  bool failVertexBuffer = false;
  std::vector<DdProfileDriver> drivers;
};
// A primary display driver with 16- and 32-bit modes from 640x480 up and three
// devices: RGB emulation (software), a HAL and a HAL with transform and lighting.
DdProfile Dd_DefaultProfile();
void Dd_Configure(const DdProfile& profile);
// Common pixel formats, for profiles.
DdPixelFormat Dd_FormatRgb(u32 bits, u32 r, u32 g, u32 b, u32 a);
DdPixelFormat Dd_FormatZ(u32 bits, u32 stencilBits);

// ---- The library ---------------------------------------------------------------------
using DdProc = void (*)();
// Entry of the device library by name ("DirectDrawEnumerateExA",
// "DirectDrawCreateEx"), null when unknown or when the profile lacks the library.
DdProc Dd_GetProc(const char* name);

constexpr u32 DDENUM_ATTACHEDSECONDARYDEVICES = 1;
constexpr u32 DDENUM_DETACHEDSECONDARYDEVICES = 2;
constexpr u32 DDENUM_NONDISPLAYDEVICES = 4;
// Answer non-zero to go on with the next one.
using DdEnumDriverCallback = i32 (*)(const DdGuid* guid, const char* description, const char* name, void* context);
using DdEnumModeCallback = i32 (*)(const DdSurfaceDesc* mode, void* context);
using D3dEnumDeviceCallback = i32 (*)(const char* description, const char* name, const D3dDeviceDesc* desc,
                                      void* context);
using D3dEnumFormatCallback = i32 (*)(const DdPixelFormat* format, void* context);

struct DdObject;
struct DdSurface;
struct DdClipper;
struct D3dObject;
struct D3dDevice;
struct D3dVertexBuffer;

HResult Dd_EnumerateDrivers(DdEnumDriverCallback callback, void* context, u32 flags);
// guid null: the primary display driver.
HResult Dd_Create(const DdGuid* guid, DdObject** out);
u32 Dd_Release(DdObject* dd);
HResult Dd_GetCaps(DdObject* dd, DdCaps* driver, DdCaps* emulation);
HResult Dd_EnumDisplayModes(DdObject* dd, DdEnumModeCallback callback, void* context);
constexpr u32 DDSCL_FULLSCREEN = 0x1;
constexpr u32 DDSCL_ALLOWREBOOT = 0x2;
constexpr u32 DDSCL_NORMAL = 0x8;
constexpr u32 DDSCL_EXCLUSIVE = 0x10;
constexpr u32 DDSCL_FPUSETUP = 0x800;
HResult Dd_SetCooperativeLevel(DdObject* dd, PlatWindow* window, u32 flags);
HResult Dd_SetDisplayMode(DdObject* dd, u32 width, u32 height, u32 bits);
HResult Dd_RestoreDisplayMode(DdObject* dd);
HResult Dd_CreateSurface(DdObject* dd, const DdSurfaceDesc* desc, DdSurface** out);
HResult Dd_CreateClipper(DdObject* dd, DdClipper** out);
HResult Dd_QueryDirect3D(DdObject* dd, D3dObject** out);

HResult DdClipper_SetWindow(DdClipper* clipper, PlatWindow* window);
u32 DdClipper_Release(DdClipper* clipper);

constexpr u32 DDLOCK_WAIT = 0x1;
constexpr u32 DDLOCK_WRITEONLY = 0x20;
constexpr u32 DDLOCK_NOSYSLOCK = 0x800;
constexpr u32 DDBLT_WAIT = 0x1000000;
constexpr u32 DDBLTFAST_NOCOLORKEY = 0;
constexpr u32 DDFLIP_NOVSYNC = 0x8;
constexpr u32 DDGBS_ISBLTDONE = 0x2;
u32 DdSurface_AddRef(DdSurface* s);
u32 DdSurface_Release(DdSurface* s);
HResult DdSurface_GetSurfaceDesc(DdSurface* s, DdSurfaceDesc* out);
// rect null: the whole surface. out->surface points at the rectangle's first pixel.
HResult DdSurface_Lock(DdSurface* s, const DdRect* rect, DdSurfaceDesc* out, u32 flags);
HResult DdSurface_Unlock(DdSurface* s, const DdRect* rect);
// Copies (and scales, nearest texel) src's rectangle into dst's; both in the
// same pixel format. Null rectangles are whole surfaces; a clipper on dst
// clips to the surface.
HResult DdSurface_Blt(DdSurface* dst, const DdRect* dstRect, DdSurface* src, const DdRect* srcRect, u32 flags);
HResult DdSurface_BltFast(DdSurface* dst, u32 x, u32 y, DdSurface* src, const DdRect* srcRect, u32 flags);
HResult DdSurface_GetBltStatus(DdSurface* s, u32 flags);
HResult DdSurface_Flip(DdSurface* primary, DdSurface* target, u32 flags);
// The first attached surface with all these caps, with a reference for the caller.
HResult DdSurface_GetAttachedSurface(DdSurface* s, u32 caps, DdSurface** out);
HResult DdSurface_AddAttachedSurface(DdSurface* s, DdSurface* attach);
HResult DdSurface_SetClipper(DdSurface* s, DdClipper* clipper);
HResult DdSurface_IsLost(DdSurface* s);
HResult DdSurface_Restore(DdSurface* s);

// ---- Direct3D-like objects -----------------------------------------------------------
u32 D3d_Release(D3dObject* d3d);
HResult D3d_EnumDevices(D3dObject* d3d, D3dEnumDeviceCallback callback, void* context);
HResult D3d_EnumZBufferFormats(D3dObject* d3d, const DdGuid* device, D3dEnumFormatCallback callback, void* context);
HResult D3d_CreateDevice(D3dObject* d3d, const DdGuid* device, DdSurface* target, D3dDevice** out);
constexpr u32 D3DVBCAPS_WRITEONLY = 0x10000;
constexpr u32 D3DVBCAPS_DONOTCLIP = 0x1;
constexpr u32 D3DFVF_XYZRHW = 0x4;
constexpr u32 D3DFVF_DIFFUSE = 0x40;
constexpr u32 D3DFVF_SPECULAR = 0x80;
constexpr u32 D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr u32 D3DFVF_TEX1 = 0x100;
struct D3dVertexBufferDesc {
  u32 size, caps, fvf, numVertices;
};
HResult D3d_CreateVertexBuffer(D3dObject* d3d, const D3dVertexBufferDesc* desc, D3dVertexBuffer** out, u32 flags);
HResult D3dVertexBuffer_Lock(D3dVertexBuffer* vb, u32 flags, void** data, u32* bytes);
HResult D3dVertexBuffer_Unlock(D3dVertexBuffer* vb);
u32 D3dVertexBuffer_Release(D3dVertexBuffer* vb);

// Render states and texture-stage states the back end sets, with their numbers.
constexpr u32 D3DRENDERSTATE_ANTIALIAS = 2;
constexpr u32 D3DRENDERSTATE_TEXTUREPERSPECTIVE = 4;
constexpr u32 D3DRENDERSTATE_ZENABLE = 7;
constexpr u32 D3DRENDERSTATE_FILLMODE = 8;
constexpr u32 D3DRENDERSTATE_ZWRITEENABLE = 14;
constexpr u32 D3DRENDERSTATE_ALPHATESTENABLE = 15;
constexpr u32 D3DRENDERSTATE_LASTPIXEL = 16;
constexpr u32 D3DRENDERSTATE_SRCBLEND = 19;
constexpr u32 D3DRENDERSTATE_DESTBLEND = 20;
constexpr u32 D3DRENDERSTATE_CULLMODE = 22;
constexpr u32 D3DRENDERSTATE_ZFUNC = 23;
constexpr u32 D3DRENDERSTATE_ALPHAREF = 24;
constexpr u32 D3DRENDERSTATE_ALPHAFUNC = 25;
constexpr u32 D3DRENDERSTATE_DITHERENABLE = 26;
constexpr u32 D3DRENDERSTATE_ALPHABLENDENABLE = 27;
constexpr u32 D3DRENDERSTATE_FOGENABLE = 28;
constexpr u32 D3DRENDERSTATE_SPECULARENABLE = 29;
constexpr u32 D3DRENDERSTATE_FOGCOLOR = 34;
constexpr u32 D3DRENDERSTATE_FOGTABLEMODE = 35;
constexpr u32 D3DRENDERSTATE_FOGSTART = 36;
constexpr u32 D3DRENDERSTATE_FOGEND = 37;
constexpr u32 D3DRENDERSTATE_FOGDENSITY = 38;
constexpr u32 D3DRENDERSTATE_TEXTUREFACTOR = 60;
constexpr u32 D3DRENDERSTATE_CLIPPING = 136;
constexpr u32 D3DRENDERSTATE_LIGHTING = 137;
constexpr u32 D3DRENDERSTATE_EXTENTS = 138;
constexpr u32 D3DRENDERSTATE_COLORVERTEX = 141;
constexpr u32 D3DRENDERSTATE_LOCALVIEWER = 142;
constexpr u32 D3DRENDERSTATE_DIFFUSEMATERIALSOURCE = 145;
constexpr u32 D3DRENDERSTATE_SPECULARMATERIALSOURCE = 146;
constexpr u32 D3DRENDERSTATE_COUNT = 160;

constexpr u32 D3DTSS_COLOROP = 1;
constexpr u32 D3DTSS_COLORARG1 = 2;
constexpr u32 D3DTSS_COLORARG2 = 3;
constexpr u32 D3DTSS_ALPHAOP = 4;
constexpr u32 D3DTSS_ALPHAARG1 = 5;
constexpr u32 D3DTSS_ALPHAARG2 = 6;
constexpr u32 D3DTSS_ADDRESS = 12;
constexpr u32 D3DTSS_ADDRESSU = 13;
constexpr u32 D3DTSS_ADDRESSV = 14;
constexpr u32 D3DTSS_MAGFILTER = 16;
constexpr u32 D3DTSS_MINFILTER = 17;
constexpr u32 D3DTSS_MIPFILTER = 18;
constexpr u32 D3DTSS_MAXMIPLEVEL = 20;
constexpr u32 D3DTSS_COUNT = 32;

constexpr u32 D3DTOP_DISABLE = 1;
constexpr u32 D3DTOP_SELECTARG1 = 2;
constexpr u32 D3DTOP_SELECTARG2 = 3;
constexpr u32 D3DTOP_MODULATE = 4;
constexpr u32 D3DTA_DIFFUSE = 0;
constexpr u32 D3DTA_CURRENT = 1;
constexpr u32 D3DTA_TEXTURE = 2;
constexpr u32 D3DTA_TFACTOR = 3;
constexpr u32 D3DTADDRESS_WRAP = 1;
constexpr u32 D3DTADDRESS_CLAMP = 3;
constexpr u32 D3DTFG_POINT = 1;
constexpr u32 D3DTFG_LINEAR = 2;
constexpr u32 D3DTFN_POINT = 1;
constexpr u32 D3DTFN_LINEAR = 2;
constexpr u32 D3DTFP_NONE = 1;
constexpr u32 D3DTFP_POINT = 2;
constexpr u32 D3DTFP_LINEAR = 3;

constexpr u32 D3DBLEND_ZERO = 1;
constexpr u32 D3DBLEND_ONE = 2;
constexpr u32 D3DBLEND_SRCALPHA = 5;
constexpr u32 D3DBLEND_INVSRCALPHA = 6;
constexpr u32 D3DBLEND_SRCALPHASAT = 11;
constexpr u32 D3DCMP_NEVER = 1;
constexpr u32 D3DCMP_LESS = 2;
constexpr u32 D3DCMP_EQUAL = 3;
constexpr u32 D3DCMP_LESSEQUAL = 4;
constexpr u32 D3DCMP_GREATER = 5;
constexpr u32 D3DCMP_NOTEQUAL = 6;
constexpr u32 D3DCMP_GREATEREQUAL = 7;
constexpr u32 D3DCMP_ALWAYS = 8;
constexpr u32 D3DFOG_NONE = 0;
constexpr u32 D3DFOG_EXP = 1;
constexpr u32 D3DFOG_EXP2 = 2;
constexpr u32 D3DFOG_LINEAR = 3;
constexpr u32 D3DFILL_SOLID = 3;
constexpr u32 D3DCULL_NONE = 1;
constexpr u32 D3DCULL_CW = 2;
constexpr u32 D3DCULL_CCW = 3;
constexpr u32 D3DMCS_COLOR1 = 1;
constexpr u32 D3DMCS_COLOR2 = 2;
constexpr u32 D3DANTIALIAS_SORTDEPENDENT = 1;
constexpr u32 D3DANTIALIAS_SORTINDEPENDENT = 2;

constexpr u32 D3DCLEAR_TARGET = 1;
constexpr u32 D3DCLEAR_ZBUFFER = 2;
constexpr u32 D3DTRANSFORMSTATE_PROJECTION = 3;

constexpr u32 D3DPT_POINTLIST = 1;
constexpr u32 D3DPT_LINELIST = 2;
constexpr u32 D3DPT_LINESTRIP = 3;
constexpr u32 D3DPT_TRIANGLELIST = 4;
constexpr u32 D3DPT_TRIANGLESTRIP = 5;
constexpr u32 D3DPT_TRIANGLEFAN = 6;

struct D3dViewport {
  u32 x, y, width, height;
  f32 minZ, maxZ;
};
struct D3dMatrix {
  f32 m[4][4];  // m[0][0] is _11
};

u32 D3dDevice_Release(D3dDevice* dev);
HResult D3dDevice_GetCaps(D3dDevice* dev, D3dDeviceDesc* out);
HResult D3dDevice_EnumTextureFormats(D3dDevice* dev, D3dEnumFormatCallback callback, void* context);
HResult D3dDevice_SetRenderState(D3dDevice* dev, u32 state, u32 value);
HResult D3dDevice_SetTextureStageState(D3dDevice* dev, u32 stage, u32 type, u32 value);
HResult D3dDevice_SetTexture(D3dDevice* dev, u32 stage, DdSurface* texture);
HResult D3dDevice_SetViewport(D3dDevice* dev, const D3dViewport* viewport);
HResult D3dDevice_SetTransform(D3dDevice* dev, u32 type, const D3dMatrix* matrix);
HResult D3dDevice_BeginScene(D3dDevice* dev);
HResult D3dDevice_EndScene(D3dDevice* dev);
HResult D3dDevice_Clear(D3dDevice* dev, u32 count, const DdRect* rects, u32 flags, u32 colour, f32 z, u32 stencil);
HResult D3dDevice_DrawPrimitive(D3dDevice* dev, u32 type, u32 fvf, const void* vertices, u32 count, u32 flags);
HResult D3dDevice_DrawPrimitiveVB(D3dDevice* dev, u32 type, D3dVertexBuffer* vb, u32 start, u32 count, u32 flags);

// ---- Counted calls and inspection (tests, the video player) ----------------------------
enum DdCall : u8 {
  DDC_Create, DDC_CreateSurface, DDC_SetCooperativeLevel, DDC_SetDisplayMode, DDC_RestoreDisplayMode,
  DDC_Lock, DDC_Unlock, DDC_Blt, DDC_BltFast, DDC_Flip, DDC_Restore, DDC_CreateDevice,
  DDC_CreateVertexBuffer, DDC_SetRenderState, DDC_SetTextureStageState, DDC_SetTexture, DDC_SetViewport,
  DDC_SetTransform, DDC_BeginScene, DDC_EndScene, DDC_Clear, DDC_DrawPrimitive, DDC_DrawPrimitiveVB,
  DDC_DrawOutsideScene, DDC_Unsupported,
  DDC_Count
};
extern u32 gDdCalls[DDC_Count];
void Dd_ResetCounters();

struct DdView {
  bool exclusive;       // full-screen cooperative level
  DdMode display;       // the display mode shown (the desktop when none was set)
  i32 windowX, windowY;  // client origin of the window last placed
  u64 presents;         // frames that reached the screen
  u32 liveSurfaces;
  u32 videoMemoryUsed;
};
DdView Dd_View();
// The surface's memory as the pixel core sees it (565 and 32-bit surfaces).
SgpuTarget DdSurface_Target(DdSurface* s);
u32 D3dDevice_GetRenderState(D3dDevice* dev, u32 state);
u32 D3dDevice_GetTextureStageState(D3dDevice* dev, u32 stage, u32 type);
D3dMatrix D3dDevice_GetTransform(D3dDevice* dev, u32 type);
DdSurface* D3dDevice_GetTexture(D3dDevice* dev, u32 stage);
// Marks every video-memory surface lost, as a mode switch by another program would.
void Dd_LoseSurfaces();
