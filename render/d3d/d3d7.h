// The DirectDraw and Direct3D 7 device layer of the Direct3D 7 back end:
// driver, mode and device enumeration, the choice of device and display mode,
// the display (full screen with a flip chain, or a window with a blitted back
// buffer), the fixed device state, texture surfaces made from materials and
// the projection matrix. It runs over the DirectDraw/Direct3D-like device of
// platform/softgpu_ddraw.h.
#pragma once
#include "core/types.h"
#include "platform/softgpu_ddraw.h"

#include <vector>

struct Material;
struct PlatWindow;
struct VideoSettingsBlock;

struct D3D7State {
  i32 fullscreen;
  PlatWindow* window;
  u32 width, height, bitDepth;
  const DdGuid* deviceGuid;  // into the chosen device record
  const DdGuid* driverGuid;  // null for the primary display driver
  i32 hardware;
  i32 squareOnly;
  i32 halfSize;
  i32 vsync;
  D3dDeviceDesc deviceCaps;
  DdCaps driverCaps;
  D3dDevice* device;
  D3dObject* direct3d;
  DdObject* directDraw;
  DdSurface* primary;
  DdSurface* backBuffer;
  DdSurface* depthBuffer;
};

struct D3D7DeviceInfo {
  char name[80];
  const DdGuid* deviceGuidPtr;
  i32 hardware;
  const DdGuid* driverGuidPtr;
  DdGuid deviceGuid, driverGuid;
  DdCaps driverCaps, emulationCaps;  // filled on the work record of a driver
  std::vector<DdSurfaceDesc> modes;  // width, then height, then bits ascending
};

constexpr i32 kD3D7MaxDevices = 20;
constexpr i32 kD3D7MaxTextureFormats = 65;
extern D3D7DeviceInfo gD3D7Devices[kD3D7MaxDevices];
extern i32 gD3D7DeviceCount;  // records kept
extern i32 gD3D7DevicesSeen;  // Direct3D devices reported, kept or not

// Texture format codes and the device's table of texture formats.
enum : i32 { kD3D7A1R5G5B5 = 1, kD3D7A4R4G4B4 = 2, kD3D7A8R8G8B8 = 4, kD3D7X1R5G5B5 = 8, kD3D7R5G6B5 = 16 };
struct D3D7TextureFormats {
  DdPixelFormat formats[kD3D7MaxTextureFormats];
  i32 count;
  i32 r5g6b5, x1r5g5b5, a1r5g5b5, a4r4g4b4, a8r8g8b8;  // -1 when the device lacks it
};
extern D3D7TextureFormats gD3D7TexFormats;

// 0 with the device ready, -1 on any failure.
i32 D3D7_Init(PlatWindow* window, VideoSettingsBlock* settings);
i32 D3D7_Shutdown();
D3D7State* D3D7_GetState();
HResult D3D7_SetProjection(f32 nearZ, f32 farZ, f32 fov);
i32 D3D7_CreateTexture(Material* m, i32 mipmaps, i32 quality);
i32 D3D7_ReleaseTexture(Material* m);
// The material's surface per frame (entries may be null), null when it has none.
DdSurface* const* D3D7_TextureSurfaces(const Material* m, i32* count);

i32 D3D7_FindMode(const D3D7DeviceInfo& record, i32 width, i32 height, i32 bits);
void D3D7_ChooseDeviceMode(VideoSettingsBlock* settings);
void D3D7_PickTextureFormats();
DdSurface* D3D7_CreateTextureSurface(i32 width, i32 height, i32 mipmapped, i32 format);
DdSurface* D3D7_CreateTextureSurfaceHalf(i32 width, i32 height, i32 mipmapped, i32 format);
// Level 0 (a copy) then each half level, 2x2 box averages per field.
std::vector<u16> D3D7_BuildMipChain16(const u16* pixels, i32 width, i32 height, i32 levels, i32 format);
i32 D3D7_UploadMipChain(DdSurface* texture, const u16* pixels, i32 width, i32 height, i32 format);
i32 D3D7_UploadMipChainHalf(DdSurface* texture, const u16* pixels, i32 width, i32 height, i32 format);
i32 D3D7_UploadToSquare(DdSurface* texture, const u16* pixels, i32 width, i32 height, i32 format);
i32 D3D7_UploadToSquareHalf(DdSurface* texture, const u16* pixels, i32 width, i32 height, i32 format);
i32 D3D7_UploadAlpha8(DdSurface* texture, const u8* alpha, i32 width, i32 height);
