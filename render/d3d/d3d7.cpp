/*
 * Brings up a DirectDraw 7 and Direct3D 7 device and turns materials into texture surfaces on it.
 * D3D7_Init lists drivers, modes and devices in gD3D7Devices, settles one device and mode from the
 * settings, creates the surfaces and the device, and sets the lasting render states. These objects
 * live in the one gD3D7 state until D3D7_Shutdown releases them. D3D7_CreateTexture works on that
 * state: it makes a surface per material frame, fills it through a staging surface, and keeps the
 * list in gTextureTable under the material's handle until D3D7_ReleaseTexture.
 */
#include "render/d3d/d3d7.h"

#include "core/config.h"
#include "core/space.h"
#include "platform/window.h"
#include "render/material.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

// Records are filled and reset in place: deviceGuidPtr and driverGuidPtr point into the record
// itself, so the pointers in a copy would still lead to the old record.
D3D7DeviceInfo gD3D7Devices[kD3D7MaxDevices];
i32 gD3D7DeviceCount = 0;
// Counts the devices reported, those not kept included. D3D7_Init fails when this or
// gD3D7DeviceCount is 0.
i32 gD3D7DevicesSeen = 0;
D3D7TextureFormats gD3D7TexFormats;

namespace {

D3D7State gD3D7;

using EnumerateProc = HResult (*)(DdEnumDriverCallback, void*, u32);
using CreateProc = HResult (*)(const DdGuid*, DdObject**);

// Surface arrays of the materials' frames; a material's handle is index + 1.
std::vector<std::vector<DdSurface*>> gTextureTable;

// Handle 0 means no texture; handle 1 is table entry 0. The pointer is good until StoreSurfaces
// grows the table.
std::vector<DdSurface*>* SurfacesOf(const Material* m) {
  if (!m || m->handle == 0 || m->handle > gTextureTable.size()) return nullptr;
  return &gTextureTable[m->handle - 1];
}

// Takes the first empty entry before growing the table, so handles are reused after a release. An
// empty list marks a free entry, so a list in use must have at least one element, even a null one;
// D3D7_CreateTexture sees to that.
u32 StoreSurfaces(std::vector<DdSurface*> surfaces) {
  for (size_t i = 0; i < gTextureTable.size(); ++i)
    if (gTextureTable[i].empty()) {
      gTextureTable[i] = std::move(surfaces);
      return u32(i + 1);
    }
  gTextureTable.push_back(std::move(surfaces));
  return u32(gTextureTable.size());
}

// Writes up to limit characters and a terminator, so dst needs limit + 1 bytes. A null src gives
// an empty name.
void CopyName(char* dst, const char* src, size_t limit) {
  size_t n = 0;
  while (src && src[n] && n < limit) ++n;
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

// ---- Enumeration ------------------------------------------------------------------------

i32 D3D7_EnumModeCB(const DdSurfaceDesc* mode, void* context) {
  static_cast<D3D7DeviceInfo*>(context)->modes.push_back(*mode);
  return 1;
}

// Orders by width, then height, then depth: 640x480 at 16 bits, 640x480 at 32 bits, 800x600 at 16
// bits. Mode numbers are indices into lists in this order.
bool D3D7_CompareModes(const DdSurfaceDesc& a, const DdSurfaceDesc& b) {
  if (a.width != b.width) return a.width < b.width;
  if (a.height != b.height) return a.height < b.height;
  return a.format.bitCount < b.format.bitCount;
}

// Builds the record in the first free place of the table and raises the count only at the end, so
// the next device overwrites a record that was turned down. The answer 1 keeps the enumeration
// going.
i32 D3D7_EnumDeviceCB(const char*, const char* name, const D3dDeviceDesc* desc, void* context) {
  const D3D7DeviceInfo& work = *static_cast<D3D7DeviceInfo*>(context);
  ++gD3D7DevicesSeen;
  if (gD3D7DeviceCount >= kD3D7MaxDevices) return 1;  // the table is full: the rest are not kept
  D3D7DeviceInfo& r = gD3D7Devices[gD3D7DeviceCount];
  r = D3D7DeviceInfo{};
  r.hardware = (i32)(desc->devCaps & D3DDEVCAPS_HWRASTERIZATION);
  r.deviceGuid = desc->guid;
  r.deviceGuidPtr = &r.deviceGuid;
  // The display's main driver has no GUID, and its records are named after the device. Other
  // drivers give their own GUID and name.
  if (work.driverGuidPtr) {
    r.driverGuid = work.driverGuid;
    r.driverGuidPtr = &r.driverGuid;
    CopyName(r.name, work.name, 78);
  } else {
    CopyName(r.name, name, 78);
  }
  if (!r.hardware && r.driverGuidPtr) return 1;  // a secondary display's software device
  for (const DdSurfaceDesc& m : work.modes) {
    // A mode is kept when the device can render at its depth. Depths other than 16, 24 and 32 give
    // need 0 and are dropped, so an 8-bit mode does not get in.
    const u32 bits = m.format.bitCount;
    const u32 need = bits == 32 ? DDBD_32 : bits == 24 ? (u32)DDBD_24 : bits == 16 ? (u32)DDBD_16 : 0u;
    if (need && (desc->renderBitDepth & need)) r.modes.push_back(m);
  }
  if (r.modes.empty()) return 1;
  ++gD3D7DeviceCount;
  return 1;
}

// Opens a driver just long enough to question it. A driver that cannot be opened or has no
// Direct3D is skipped with 1; without the creation function there is nothing to try, and 0 ends
// the enumeration.
i32 D3D7_EnumDriverCB(const DdGuid* guid, const char* description, const char*, void*) {
  auto create = reinterpret_cast<CreateProc>(Dd_GetProc("DirectDrawCreateEx"));
  if (!create) return 0;
  DdObject* dd = nullptr;
  if (create(guid, &dd) != DD_OK || !dd) return 1;
  D3dObject* d3d = nullptr;
  if (Dd_QueryDirect3D(dd, &d3d) != DD_OK || !d3d) {
    Dd_Release(dd);
    return 1;
  }
  D3D7DeviceInfo work{};
  CopyName(work.name, description, 38);
  // DirectDraw reads the size field to know which structure it is filling, so it is set before the
  // call.
  work.driverCaps.size = work.emulationCaps.size = 380;
  Dd_GetCaps(dd, &work.driverCaps, &work.emulationCaps);
  if (guid) {
    work.driverGuid = *guid;
    work.driverGuidPtr = &work.driverGuid;
  }
  // The modes must be gathered and sorted before the devices are listed, because the device
  // callback filters work.modes and keeps their order.
  Dd_EnumDisplayModes(dd, D3D7_EnumModeCB, &work);
  std::stable_sort(work.modes.begin(), work.modes.end(), D3D7_CompareModes);
  D3d_EnumDevices(d3d, D3D7_EnumDeviceCB, &work);
  D3d_Release(d3d);
  Dd_Release(dd);
  return 1;
}

// ---- Depth formats ----------------------------------------------------------------------

struct ZSearch {
  DdPixelFormat format;
  bool found;
};

// Wants the depth flag and no other, which leaves out formats with stencil bits. The answer 0
// stops at the first match.
i32 D3D7_EnumZBuffer16CB(const DdPixelFormat* f, void* context) {
  auto* s = static_cast<ZSearch*>(context);
  if (f->flags == DDPF_ZBUFFER && f->bitCount == 16) {
    s->format = *f;
    s->found = true;
    return 0;
  }
  return 1;
}

// Unlike the 16-bit search, this accepts further flags beside the depth one, such as a stencil
// part.
i32 D3D7_EnumZBuffer32CB(const DdPixelFormat* f, void* context) {
  auto* s = static_cast<ZSearch*>(context);
  if ((f->flags & DDPF_ZBUFFER) && f->bitCount == 32) {
    s->format = *f;
    s->found = true;
    return 0;
  }
  return 1;
}

// Modes deeper than 16 bits try a 32-bit depth format first and fall back to a 16-bit one. The
// back buffer must exist already: the depth surface has its size and is attached to it, which must
// happen before the device is created on that buffer.
HResult CreateDepthBuffer() {
  ZSearch search{};
  if (gD3D7.bitDepth > 16) D3d_EnumZBufferFormats(gD3D7.direct3d, gD3D7.deviceGuid, D3D7_EnumZBuffer32CB, &search);
  if (!search.found) D3d_EnumZBufferFormats(gD3D7.direct3d, gD3D7.deviceGuid, D3D7_EnumZBuffer16CB, &search);
  if (!search.found) return DDERR_INVALIDPIXELFORMAT;  // no depth format this layer takes
  DdSurfaceDesc desc;
  desc.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  desc.width = gD3D7.width;
  desc.height = gD3D7.height;
  desc.format = search.format;
  desc.caps = DDSCAPS_ZBUFFER | (gD3D7.hardware ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
  HResult r = Dd_CreateSurface(gD3D7.directDraw, &desc, &gD3D7.depthBuffer);
  if (r != DD_OK) return r;
  return DdSurface_AddAttachedSurface(gD3D7.backBuffer, gD3D7.depthBuffer);
}

// Fills gD3D7 from the chosen record and creates the objects in the order they depend on:
// DirectDraw, Direct3D, primary, back buffer, depth buffer, device. The first failure's code is
// returned at once. The GUID pointers kept in gD3D7 lead into the record, which must therefore
// outlive the device.
HResult D3D7_CreateEnvironment(PlatWindow* window, const D3D7DeviceInfo* record, i32 modeIndex, i32 fullscreen,
                               i32 tripleBuffer) {
  if (!record || modeIndex < 0 || modeIndex >= (i32)record->modes.size()) return -1;
  const DdSurfaceDesc& mode = record->modes[(size_t)modeIndex];
  gD3D7.deviceGuid = record->deviceGuidPtr;
  gD3D7.driverGuid = record->driverGuidPtr;
  gD3D7.width = mode.width;
  gD3D7.height = mode.height;
  gD3D7.bitDepth = mode.format.bitCount;
  gD3D7.window = window;
  gD3D7.hardware = record->hardware;
  gD3D7.fullscreen = fullscreen;
  auto create = reinterpret_cast<CreateProc>(Dd_GetProc("DirectDrawCreateEx"));
  if (!create) return -1;
  HResult r;
  // Makes DirectDraw unless there is one already, then sets the cooperative level, which has to
  // come before surfaces and the display mode.
  auto makeObjects = [&](PlatWindow* coopWindow, u32 coop) -> HResult {
    if (!gD3D7.directDraw && (r = create(gD3D7.driverGuid, &gD3D7.directDraw)) != DD_OK) return r;
    if ((r = Dd_SetCooperativeLevel(gD3D7.directDraw, coopWindow, coop)) != DD_OK) return r;
    return Dd_QueryDirect3D(gD3D7.directDraw, &gD3D7.direct3d);
  };
  // Back buffers made separately lie where the device renders: video memory for hardware, system
  // memory for software.
  const u32 offscreenCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE |
                            (gD3D7.hardware ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
  auto makeBackBuffer = [&]() -> HResult {
    DdSurfaceDesc desc;
    desc.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.width = gD3D7.width;
    desc.height = gD3D7.height;
    desc.caps = offscreenCaps;
    return Dd_CreateSurface(gD3D7.directDraw, &desc, &gD3D7.backBuffer);
  };
  if (!fullscreen) {
    if ((r = makeObjects(nullptr, DDSCL_NORMAL | DDSCL_FPUSETUP)) != DD_OK) return r;
    DdSurfaceDesc desc;
    desc.flags = DDSD_CAPS;
    desc.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE;
    if ((r = Dd_CreateSurface(gD3D7.directDraw, &desc, &gD3D7.primary)) != DD_OK) return r;
    // A captioned window whose client area is the mode, at the screen's corner.
    PlatWindow_SetMode(window, 0, 0, (int)gD3D7.width, (int)gD3D7.height, false);
    PlatWindow_Show(window, true);
    // The clipper keeps blits to the desktop inside the visible part of the window. The primary
    // takes its own reference, so this one can be released at once.
    DdClipper* clipper = nullptr;
    if ((r = Dd_CreateClipper(gD3D7.directDraw, &clipper)) != DD_OK) return r;
    DdClipper_SetWindow(clipper, window);
    DdSurface_SetClipper(gD3D7.primary, clipper);
    DdClipper_Release(clipper);
    if ((r = makeBackBuffer()) != DD_OK) return r;
    if ((r = CreateDepthBuffer()) != DD_OK) return r;
    return D3d_CreateDevice(gD3D7.direct3d, gD3D7.deviceGuid, gD3D7.backBuffer, &gD3D7.device);
  }
  PlatWindow_Show(window, true);
  if ((r = makeObjects(window, DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE | DDSCL_FPUSETUP)) != DD_OK)
    return r;
  // Changing the display mode needs the exclusive level that makeObjects has just set.
  if ((r = Dd_SetDisplayMode(gD3D7.directDraw, gD3D7.width, gD3D7.height, gD3D7.bitDepth)) != DD_OK) return r;
  DdSurfaceDesc desc;
  if (gD3D7.hardware) {
    desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    // The back buffers come with the primary as one flipping chain: two of them for triple
    // buffering, otherwise one. The one to draw into is then fetched from the chain, not created.
    desc.backBufferCount = tripleBuffer ? 2 : 1;
    desc.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    if ((r = Dd_CreateSurface(gD3D7.directDraw, &desc, &gD3D7.primary)) != DD_OK) return r;
    if ((r = DdSurface_GetAttachedSurface(gD3D7.primary, DDSCAPS_BACKBUFFER, &gD3D7.backBuffer)) != DD_OK) return r;
  } else {
    desc.flags = DDSD_CAPS;
    // Software devices do not flip: the primary stands alone, and frames are copied to it from a
    // back buffer in system memory.
    desc.caps = DDSCAPS_PRIMARYSURFACE;
    if ((r = Dd_CreateSurface(gD3D7.directDraw, &desc, &gD3D7.primary)) != DD_OK) return r;
    if ((r = makeBackBuffer()) != DD_OK) return r;
  }
  if ((r = CreateDepthBuffer()) != DD_OK) return r;
  r = D3d_CreateDevice(gD3D7.direct3d, gD3D7.deviceGuid, gD3D7.backBuffer, &gD3D7.device);
  PlatWindow_Show(window, true);
  return r;
}

i32 D3D7_EnumTextureFormatCB(const DdPixelFormat* f, void*) {
  if (gD3D7TexFormats.count >= kD3D7MaxTextureFormats) return 0;  // the table is full
  gD3D7TexFormats.formats[gD3D7TexFormats.count++] = *f;
  return 1;
}

void SetState(u32 state, u32 value) { D3dDevice_SetRenderState(gD3D7.device, state, value); }
void SetStage(u32 type, u32 value) { D3dDevice_SetTextureStageState(gD3D7.device, 0, type, value); }

// ---- Textures -----------------------------------------------------------------------------

i32 FormatIndex(i32 code) {
  // Gives the place of a format in the device's list, or -1 when the device does not offer it or
  // the code is not known.
  switch (code) {
    case kD3D7A1R5G5B5: return gD3D7TexFormats.a1r5g5b5;
    case kD3D7A4R4G4B4: return gD3D7TexFormats.a4r4g4b4;
    case kD3D7A8R8G8B8: return gD3D7TexFormats.a8r8g8b8;
    case kD3D7X1R5G5B5: return gD3D7TexFormats.x1r5g5b5;
    case kD3D7R5G6B5: return gD3D7TexFormats.r5g6b5;
    default: return -1;
  }
}
bool Has(i32 code) { return FormatIndex(code) >= 0; }

void To555(std::vector<u16>& texels) {
  // Moves red and green down one bit, dropping green's lowest, and keeps blue: pure green 0x07E0
  // becomes 0x03E0.
  for (u16& p : texels) p = u16(((p >> 1) & 0x7FE0) + (p & 0x1F));
}

// Tries again while the surface is busy, but gives up after 1000 repeats so that a stuck surface
// cannot hang the program. The caller may write and unlock only on DD_OK.
HResult LockWaiting(DdSurface* s, DdSurfaceDesc* desc) {
  HResult r;
  for (int tries = 0; (r = DdSurface_Lock(s, nullptr, desc, DDLOCK_WAIT)) == DDERR_WASSTILLDRAWING && tries < 1000;
       ++tries) {
  }
  return r;
}

// Copies rows of 16-bit texels into a locked surface at its pitch.
void CopyRows(const DdSurfaceDesc& locked, const u16* src, u32 width, u32 height) {
  const u32 w = std::min(width, locked.width), h = std::min(height, locked.height);
  u8* dst = static_cast<u8*>(locked.surface);
  // When the surface's rows are packed like the source, as with 64 texels at a pitch of 128 bytes,
  // one copy does. Otherwise padding lies between the rows and they go one by one.
  if (locked.pitch == (i32)(2 * width) && w == width) {
    std::memcpy(dst, src, (size_t)w * h * 2);
    return;
  }
  for (u32 y = 0; y < h; ++y) std::memcpy(dst + (size_t)y * locked.pitch, src + (size_t)y * width, (size_t)w * 2);
}

// Makes a surface of the same size and format in the memory that caps names. Pixels are written
// there and then blitted to the texture. The caller releases it; null means it could not be made.
DdSurface* Staging(const DdSurfaceDesc& like, u32 caps) {
  DdSurfaceDesc desc;
  desc.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  desc.width = like.width;
  desc.height = like.height;
  desc.format = like.format;
  desc.caps = caps;
  DdSurface* s = nullptr;
  return Dd_CreateSurface(gD3D7.directDraw, &desc, &s) == DD_OK ? s : nullptr;
}

// Answers null at the end of the chain. The pointer is borrowed: the caller must not release it.
DdSurface* NextLevel(DdSurface* level) {
  DdSurface* next = nullptr;
  if (DdSurface_GetAttachedSurface(level, DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, &next) != DD_OK) return nullptr;
  DdSurface_Release(next);  // the chain holds it
  return next;
}

// Fills the texture's levels from a chain built in memory, starting at level first: 0 for a
// full-size surface, 1 for a half-size one. The level count comes from the shorter side: 64x16
// gives 4 levels, 64x16, 32x8, 16x4 and 8x2. Filling ends when either the image's levels or the
// surface's run out.
i32 UploadChain(DdSurface* texture, const u16* pixels, i32 width, i32 height, i32 format, i32 first) {
  // Every image has at least its own level, a side of 1 included.
  const i32 levels = std::max(1, std::countr_zero((u32)std::min(width, height)));
  std::vector<u16> source(pixels, pixels + (size_t)width * height);
  if (format == kD3D7X1R5G5B5) To555(source);
  const std::vector<u16> chain = D3D7_BuildMipChain16(source.data(), width, height, levels, format);
  size_t at = 0;
  // Steps over the levels left out; for 64x16 with first 1 that is 1024 texels.
  for (i32 i = 0; i < first && i < levels; ++i) at += (size_t)std::max(1, width >> i) * std::max(1, height >> i);
  DdSurface* level = texture;
  for (i32 i = first; i < levels && level; ++i) {
    const u32 w = (u32)std::max(1, width >> i), h = (u32)std::max(1, height >> i);
    if (format != kD3D7R5G6B5 && format != kD3D7X1R5G5B5 && format != kD3D7A1R5G5B5 && format != kD3D7A4R4G4B4 &&
        i > 0)
      break;  // the chain holds level 0 only
    DdSurfaceDesc desc;
    DdSurface_GetSurfaceDesc(level, &desc);
    DdSurface* staging = Staging(desc, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
    if (!staging) return -1;
    DdSurfaceDesc locked;
    if (LockWaiting(staging, &locked) == DD_OK) {
      CopyRows(locked, chain.data() + at, w, h);
      DdSurface_Unlock(staging, nullptr);
      DdSurface_Blt(level, nullptr, staging, nullptr, DDBLT_WAIT);
    }
    DdSurface_Release(staging);
    at += (size_t)w * h;
    level = NextLevel(level);
  }
  return 0;
}

// For devices that take square textures only. The whole image goes into one staging surface, and
// the blit shrinks it to each level's square, so no mipmaps are computed here. A 256x64 image with
// side 64 fills 64, 32, 16 and so on, until the surface's chain ends or the side reaches 0.
i32 UploadSquare(DdSurface* texture, const u16* pixels, i32 width, i32 height, i32 format, i32 side) {
  DdSurfaceDesc desc;
  DdSurface_GetSurfaceDesc(texture, &desc);
  // Format as the texture, but size as the image: the staging surface holds the picture before it
  // is squeezed.
  desc.width = (u32)width;
  desc.height = (u32)height;
  DdSurface* staging = Staging(desc, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY);
  if (!staging) staging = Staging(desc, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
  if (!staging) return -1;
  DdSurfaceDesc locked;
  if (LockWaiting(staging, &locked) == DD_OK) {
    std::vector<u16> source(pixels, pixels + (size_t)width * height);
    if (format == kD3D7X1R5G5B5) To555(source);
    CopyRows(locked, source.data(), (u32)width, (u32)height);
    DdSurface_Unlock(staging, nullptr);
  }
  DdSurface* level = texture;
  for (i32 i = 0; i < 8 && level && side > 0; ++i, side /= 2) {
    const DdRect to{0, 0, side, side};
    DdSurface_Blt(level, &to, staging, nullptr, DDBLT_WAIT);
    level = NextLevel(level);
  }
  DdSurface_Release(staging);
  return 0;
}

// The pixels of one frame of a material: 16-bit texels, or alpha bytes.
const u8* FramePixels(const Material* m, i32 frame, u32 bytesPerTexel) {
  if (m->width < 1 || m->height < 1 || m->width > kTexMaxSide || m->height > kTexMaxSide) return nullptr;
  // Frames lie one after another, frameBytes apart: with 8192 bytes a frame, frame 3 starts 24576
  // past the first. The sum is taken in 64 bits so that an address beyond 32 bits is seen and
  // refused instead of wrapping round.
  const u64 at = (u64)m->pixels.a + (u64)frame * (u64)(u32)m->frameBytes;
  const u64 bytes = (u64)m->width * (u64)m->height * bytesPerTexel;
  if (at > 0xFFFFFFFFu) return nullptr;
  return static_cast<const u8*>(Space_Span((u32)at, (u32)bytes));
}

// One frame's surface by the material's flags; -1 on a failure that ends
// the creation, 0 otherwise (the surface may stay null). The frames of an
// animated material do not consult the cut-out flag.
i32 MakeFrame(const Material* m, i32 frame, i32 mipmaps, bool halfSize, DdSurface** out) {
  const u32 flags = m->flags;
  const i32 w = m->width, h = m->height;
  const bool animated = flags & kMatAnimated;
  i32 format;
  bool mip = mipmaps != 0, alpha = false;
  // A still cut-out needs the format with one alpha bit; a device without it fails the whole
  // creation.
  if ((flags & kMatCutOut) && !animated) {
    if (!Has(kD3D7A1R5G5B5)) return -1;
    format = kD3D7A1R5G5B5;
    mip = false;
  } else if ((flags & kMatBlended) && !(flags & kMatAdditive) && (flags & kMatAlphaOnly)) {
    // Alpha-only frames prefer eight bits of alpha and settle for four.
    format = Has(kD3D7A8R8G8B8) ? kD3D7A8R8G8B8 : Has(kD3D7A4R4G4B4) ? kD3D7A4R4G4B4 : 0;
    if (!format) return -1;
    mip = false;
    alpha = true;
  } else if ((flags & kMatBlended) && !(flags & kMatAdditive)) {
    format = kD3D7A4R4G4B4;
  } else {
    // Opaque and additive frames prefer six bits of green, then five.
    format = Has(kD3D7R5G6B5) ? kD3D7R5G6B5 : Has(kD3D7X1R5G5B5) ? kD3D7X1R5G5B5 : 0;
    if (!format) return 0;  // no opaque format: the frame has no surface
  }
  const u8* pixels = FramePixels(m, frame, alpha ? 1 : 2);
  if (!pixels) return -1;
  // A side of 1 has no half.
  const bool half = halfSize && std::min(w, h) >= 2;
  DdSurface* s = half ? D3D7_CreateTextureSurfaceHalf(w, h, mip, format) : D3D7_CreateTextureSurface(w, h, mip, format);
  if (!s) return -1;
  *out = s;
  // The surface already belongs to the caller here, so even after a failed upload it is stored and
  // later released with the others.
  if (alpha) return D3D7_UploadAlpha8(s, pixels, w, h) == 0 ? 0 : -1;
  const u16* texels = reinterpret_cast<const u16*>(pixels);
  if (gD3D7.squareOnly && w != h)
    return (half ? D3D7_UploadToSquareHalf : D3D7_UploadToSquare)(s, texels, w, h, format) == 0 ? 0 : -1;
  return (half ? D3D7_UploadMipChainHalf : D3D7_UploadMipChain)(s, texels, w, h, format) == 0 ? 0 : -1;
}

}  // namespace

// ---- Start and shutdown -----------------------------------------------------------------

D3D7State* D3D7_GetState() { return &gD3D7; }

// Looks for the wanted mode, then the same size at 16 bits, then 640x480 at 16 bits, and finally
// takes mode 0. That last answer is a real mode because devices without modes are not kept in the
// table.
i32 D3D7_FindMode(const D3D7DeviceInfo& record, i32 width, i32 height, i32 bits) {
  const auto find = [&](i32 w, i32 h, i32 b) -> i32 {
    for (size_t i = 0; i < record.modes.size(); ++i) {
      const DdSurfaceDesc& m = record.modes[i];
      if ((i32)m.width == w && (i32)m.height == h && (i32)m.format.bitCount == b) return (i32)i;
    }
    return -1;
  };
  i32 i = find(width, height, bits);
  if (i < 0) i = find(width, height, 16);
  if (i < 0) i = find(640, 480, 16);
  return i < 0 ? 0 : i;
}

// Makes device and modeNum valid indices; the table must hold at least one device. The fallback is
// the first hardware device, or device 0 when there is none.
void D3D7_ChooseDeviceMode(VideoSettingsBlock* s) {
  i32 fallback = 0;
  for (i32 i = 0; i < gD3D7DeviceCount; ++i)
    if (gD3D7Devices[i].hardware) {
      fallback = i;
      break;
    }
  const auto find = [&](i32 device) { return D3D7_FindMode(gD3D7Devices[device], s->screenX, s->screenY, s->bitDepth); };
  // Replaces a software device by the fallback, keeps a hardware one, and looks the mode up by
  // size and depth again.
  const auto refind = [&]() {
    if (!gD3D7Devices[s->device].hardware) s->device = fallback;
    s->modeNum = find(s->device);
  };
  // A stored index outside the tables, negative ones included, never indexes them.
  if (s->device < 0 || s->device >= gD3D7DeviceCount) {
    s->device = fallback;
    s->modeNum = find(fallback);
  }
  if (s->modeNum < 0 || s->modeNum >= (i32)gD3D7Devices[s->device].modes.size()) refind();
  const DdSurfaceDesc& m = gD3D7Devices[s->device].modes[(size_t)s->modeNum];
  // A stored mode is kept when it has the wanted size and the settings were made for this
  // renderer. Otherwise its number may mean another mode, so it is looked up again.
  if ((i32)m.width == s->screenX && (i32)m.height == s->screenY && s->renderer == 2) return;
  refind();
}

// Answers 0 when the device is ready and -1 on failure. The old pointers in gD3D7 are cleared
// without a release, so after an earlier start D3D7_Shutdown must come first.
i32 D3D7_Init(PlatWindow* window, VideoSettingsBlock* settings) {
  if (!settings) return -1;
  for (D3D7DeviceInfo& r : gD3D7Devices) r = D3D7DeviceInfo{};
  gD3D7DeviceCount = gD3D7DevicesSeen = 0;
  auto enumerate = reinterpret_cast<EnumerateProc>(Dd_GetProc("DirectDrawEnumerateExA"));
  if (!enumerate) return -1;
  enumerate(D3D7_EnumDriverCB, nullptr,
            DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_DETACHEDSECONDARYDEVICES | DDENUM_NONDISPLAYDEVICES);
  if (gD3D7DevicesSeen == 0 || gD3D7DeviceCount == 0) return -1;
  D3D7_ChooseDeviceMode(settings);
  const D3D7DeviceInfo& record = gD3D7Devices[settings->device];
  // The mode search may have settled on another size than the one asked for, so the real size is
  // written back.
  settings->screenX = (i32)record.modes[(size_t)settings->modeNum].width;
  settings->screenY = (i32)record.modes[(size_t)settings->modeNum].height;

  gD3D7.fullscreen = 0;
  gD3D7.window = nullptr;
  gD3D7.squareOnly = gD3D7.halfSize = 0;
  gD3D7.device = nullptr;
  gD3D7.direct3d = nullptr;
  gD3D7.directDraw = nullptr;
  gD3D7.primary = gD3D7.backBuffer = gD3D7.depthBuffer = nullptr;
  if (D3D7_CreateEnvironment(window, &record, settings->modeNum, settings->fullScreen, settings->tripple) != DD_OK)
    return -1;

  SetState(D3DRENDERSTATE_ZENABLE, 1);
  SetState(D3DRENDERSTATE_ZWRITEENABLE, 1);
  SetState(D3DRENDERSTATE_COLORVERTEX, 1);
  SetState(D3DRENDERSTATE_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  SetState(D3DRENDERSTATE_SPECULARMATERIALSOURCE, D3DMCS_COLOR2);
  SetState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
  // The comparison is set once, here; D3D_AlphaRef later changes just the reference value and the
  // on switch.
  SetState(D3DRENDERSTATE_ALPHAFUNC, D3DCMP_GREATER);
  SetState(D3DRENDERSTATE_ALPHATESTENABLE, 0);
  SetState(D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID);
  // Triangles are drawn whichever way they wind, and the device does not clip them: vertices must
  // arrive already clipped to the screen.
  SetState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  SetState(D3DRENDERSTATE_CLIPPING, 0);
  SetState(D3DRENDERSTATE_EXTENTS, 0);
  SetState(D3DRENDERSTATE_DITHERENABLE, gD3D7.bitDepth < 24 ? 1 : 0);
  SetState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1);
  SetState(D3DRENDERSTATE_SPECULARENABLE, 0);
  SetState(D3DRENDERSTATE_LIGHTING, 0);
  SetState(D3DRENDERSTATE_LOCALVIEWER, 0);
  SetState(D3DRENDERSTATE_LASTPIXEL, 0);
  SetStage(D3DTSS_MAGFILTER, D3DTFG_LINEAR);
  SetStage(D3DTSS_MINFILTER, D3DTFN_LINEAR);
  SetStage(D3DTSS_MIPFILTER, settings->trilinear ? D3DTFP_LINEAR : D3DTFP_POINT);
  SetStage(D3DTSS_MAXMIPLEVEL, 0);

  D3dDevice_GetCaps(gD3D7.device, &gD3D7.deviceCaps);
  if (settings->antialias && gD3D7.hardware) {
    if (gD3D7.deviceCaps.triRasterCaps & D3DPRASTERCAPS_ANTIALIASSORTINDEPENDENT)
      SetState(D3DRENDERSTATE_ANTIALIAS, D3DANTIALIAS_SORTINDEPENDENT);
    else if (gD3D7.deviceCaps.triRasterCaps & D3DPRASTERCAPS_ANTIALIASSORTDEPENDENT)
      SetState(D3DRENDERSTATE_ANTIALIAS, D3DANTIALIAS_SORTDEPENDENT);
  }
  // The combine operations in d3d.cpp count on this order: argument 1 the texture, argument 2 the
  // vertex colour.
  SetStage(D3DTSS_COLORARG1, D3DTA_TEXTURE);
  SetStage(D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  SetStage(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  SetStage(D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  const D3dViewport viewport{0, 0, gD3D7.width, gD3D7.height, 0.0f, 1.0f};
  D3dDevice_SetViewport(gD3D7.device, &viewport);
  if (settings->fullScreen) PlatWindow_ShowCursor(false);
  D3D7_PickTextureFormats();
  gD3D7.vsync = settings->vsync;
  gD3D7.driverCaps = DdCaps{};
  gD3D7.driverCaps.size = 380;
  Dd_GetCaps(gD3D7.directDraw, &gD3D7.driverCaps, nullptr);
  gD3D7.halfSize = gD3D7.driverCaps.videoMemoryTotal < 6000000 ? 1 : 0;
  gD3D7.squareOnly = (gD3D7.deviceCaps.triTextureCaps & D3DPTEXTURECAPS_SQUAREONLY) ? 1 : 0;
  return 0;
}

// Releases in reverse order of creation, the device before the surfaces it draws to and DirectDraw
// last, since the display mode is restored through it. The pointers are tested because a start may
// have stopped halfway, and cleared so that a second call does not release twice.
i32 D3D7_Shutdown() {
  if (gD3D7.device) D3dDevice_Release(gD3D7.device);
  if (gD3D7.depthBuffer) DdSurface_Release(gD3D7.depthBuffer);
  // In the flipping chain too this reference is ours, because fetching an attached surface adds
  // one.
  if (gD3D7.backBuffer) DdSurface_Release(gD3D7.backBuffer);
  if (gD3D7.primary) DdSurface_Release(gD3D7.primary);
  if (gD3D7.direct3d) D3d_Release(gD3D7.direct3d);
  gD3D7.device = nullptr;
  gD3D7.depthBuffer = gD3D7.backBuffer = gD3D7.primary = nullptr;
  gD3D7.direct3d = nullptr;
  if (gD3D7.fullscreen && gD3D7.directDraw) Dd_RestoreDisplayMode(gD3D7.directDraw);
  if (gD3D7.directDraw) Dd_Release(gD3D7.directDraw);
  gD3D7.directDraw = nullptr;
  if (gD3D7.fullscreen) PlatWindow_ShowCursor(true);
  return 0;
}

// Refuses planes closer than 0.01 and angles whose half has almost no sine, since both are divided
// by. A right angle gives c = 1; with planes 8 and 20000, q is about 1.0004 and the offset about
// -8.0032, so depth 8 maps to 0 and 20000 to 1. At 640x480 the x scale is 0.75.
HResult D3D7_SetProjection(f32 nearZ, f32 farZ, f32 fov) {
  const f32 d = farZ - nearZ;
  if (std::fabs(d) < 0.01f) return E_INVALIDARG;
  const f32 s = std::sin(fov / 2);
  if (std::fabs(s) < 0.01f) return E_INVALIDARG;
  const f32 c = std::cos(fov / 2) / s;
  const f32 q = farZ / d;
  D3dMatrix m{};
  m.m[0][0] = ((f32)gD3D7.height / (f32)gD3D7.width) * c;
  m.m[1][1] = c;
  m.m[2][2] = q;
  m.m[2][3] = 1.0f;
  m.m[3][2] = -q * nearZ;
  if (!gD3D7.device) return E_INVALIDARG;
  return D3dDevice_SetTransform(gD3D7.device, D3DTRANSFORMSTATE_PROJECTION, &m);
}

// ---- Texture formats and surfaces --------------------------------------------------------

void D3D7_PickTextureFormats() {
  D3D7TextureFormats& t = gD3D7TexFormats;
  t.count = 0;
  // -1 means the device lacks the format. The list is read afresh at every start, so entries of an
  // earlier device must not remain.
  t.r5g6b5 = t.x1r5g5b5 = t.a1r5g5b5 = t.a4r4g4b4 = t.a8r8g8b8 = -1;
  if (gD3D7.device) D3dDevice_EnumTextureFormats(gD3D7.device, D3D7_EnumTextureFormatCB, nullptr);
  for (i32 i = 0; i < t.count; ++i) {
    const DdPixelFormat& f = t.formats[i];
    if ((f.flags & DDPF_ALPHA) || (f.flags & 0xE1828) || (f.flags & DDPF_FOURCC) || !(f.flags & DDPF_RGB)) continue;
    // Formats are told apart by the number of bits in their masks: a green mask of 0x07E0 has six
    // bits, one of 0x03E0 five. If several match, the last one listed is used.
    const i32 a = std::popcount(f.aMask), g = std::popcount(f.gMask);
    if (f.bitCount == 16) {
      if (a == 0 && g == 5) t.x1r5g5b5 = i;
      if (a == 0 && g == 6) t.r5g6b5 = i;
      if (a == 1) t.a1r5g5b5 = i;
      if (a == 4) t.a4r4g4b4 = i;
    } else if (f.bitCount == 32 && a == 8) {
      t.a8r8g8b8 = i;
    }
  }
}

// Makes an empty texture, with a mipmap chain if asked. On square-only devices both sides become
// the shorter one. Answers null for a side below 1, an empty format list or a failed creation; the
// caller owns the surface.
DdSurface* D3D7_CreateTextureSurface(i32 width, i32 height, i32 mipmapped, i32 format) {
  if (width < 1 || height < 1 || gD3D7TexFormats.count == 0) return nullptr;
  DdSurfaceDesc desc;
  desc.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_TEXTURESTAGE;
  desc.caps = DDSCAPS_TEXTURE;
  desc.textureStage = 0;
  const bool square = gD3D7.squareOnly && width != height;
  const i32 side = std::min(width, height);
  if (mipmapped) {
    desc.flags |= DDSD_MIPMAPCOUNT;
    desc.caps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
    // The count follows from the shorter side: 64 gives 6, 128 gives 7 and is cut to 5, 256 gives
    // 8 and is cut to 6. An oblong image on a square-only device gets 4.
    i32 count = std::countr_zero((u32)side);
    if (count > 6) count -= 2;
    if (square) count = 4;
    // At least the image itself, and no more levels than its size has.
    const i32 most = std::bit_width((u32)(square ? side : std::max(width, height)));
    // A 1x1 image counts 0 levels and is raised to 1; an oblong image squeezed to side 2 is cut
    // from 4 to 2.
    desc.mipMapCount = (u32)std::clamp(count, 1, most);
  }
  desc.width = (u32)(gD3D7.squareOnly ? side : width);
  desc.height = (u32)(gD3D7.squareOnly ? side : height);
  // For hardware, Direct3D's texture manager moves the surface in and out of video memory; a
  // software device reads system memory.
  if (gD3D7.hardware) desc.caps2 = DDSCAPS2_TEXTUREMANAGE;
  else desc.caps |= DDSCAPS_SYSTEMMEMORY;
  const i32 index = FormatIndex(format);
  desc.format = gD3D7TexFormats.formats[index >= 0 ? index : 0];
  DdSurface* s = nullptr;
  return Dd_CreateSurface(gD3D7.directDraw, &desc, &s) == DD_OK ? s : nullptr;
}

// Both sides must be at least 2, or the halved size is 0 and no surface is made; MakeFrame checks
// this first.
DdSurface* D3D7_CreateTextureSurfaceHalf(i32 width, i32 height, i32 mipmapped, i32 format) {
  return D3D7_CreateTextureSurface(width / 2, height / 2, mipmapped, format);
}

// Returns the levels one after another in one array, level 0 being the image itself: 4x4 with 3
// levels gives 16 + 4 + 1 = 21 texels. Other formats than the four 16-bit ones get level 0 alone.
// The chain also stops once a side is 1, so 8x2 ends at 4x1.
std::vector<u16> D3D7_BuildMipChain16(const u16* pixels, i32 width, i32 height, i32 levels, i32 format) {
  std::vector<u16> out(pixels, pixels + (size_t)width * height);
  const bool averaged = format == kD3D7R5G6B5 || format == kD3D7X1R5G5B5 || format == kD3D7A4R4G4B4 ||
                        format == kD3D7A1R5G5B5;
  if (!averaged) return out;
  struct Field {
    u32 shift, mask;
  };
  const Field f565[] = {{11, 31}, {5, 63}, {0, 31}};
  const Field f555[] = {{10, 31}, {5, 31}, {0, 31}};
  const Field f4444[] = {{12, 15}, {8, 15}, {4, 15}, {0, 15}};
  // The format with one alpha bit uses the 5-5-5 fields for its colours; its alpha is settled
  // apart, below.
  const Field* fields = format == kD3D7R5G6B5 ? f565 : format == kD3D7A4R4G4B4 ? f4444 : f555;
  const int fieldCount = format == kD3D7A4R4G4B4 ? 4 : 3;
  size_t at = 0;
  i32 w = width, h = height;
  for (i32 level = 1; level < levels && w > 1 && h > 1; ++level) {
    const i32 nw = w / 2, nh = h / 2;
    // Levels are addressed by offset because growing the array may move it.
    const size_t base = out.size();
    out.resize(base + (size_t)nw * nh);
    for (i32 y = 0; y < nh; ++y)
      for (i32 x = 0; x < nw; ++x) {
        const u16 t[4] = {out[at + (size_t)(2 * y) * w + 2 * x], out[at + (size_t)(2 * y) * w + 2 * x + 1],
                          out[at + (size_t)(2 * y + 1) * w + 2 * x], out[at + (size_t)(2 * y + 1) * w + 2 * x + 1]};
        u32 p = 0;
        for (int k = 0; k < fieldCount; ++k) {
          u32 sum = 0;
          for (u16 v : t) sum += (v >> fields[k].shift) & fields[k].mask;
          // Each field is averaged on its own and rounded down: 31, 31, 30 and 30 sum to 122 and
          // give 30.
          p |= (sum >> 2) << fields[k].shift;
        }
        if (format == kD3D7A1R5G5B5) {
          // One bit cannot be averaged: the texel is opaque when at least three of its four
          // sources are.
          const int alpha = (t[0] >> 15) + (t[1] >> 15) + (t[2] >> 15) + (t[3] >> 15);
          if (alpha >= 3) p |= 0x8000;
        }
        out[base + (size_t)y * nw + x] = (u16)p;
      }
    // The next level is averaged from the one just made, not from the image.
    at = base;
    w = nw;
    h = nh;
  }
  return out;
}

i32 D3D7_UploadMipChain(DdSurface* texture, const u16* pixels, i32 width, i32 height, i32 format) {
  return UploadChain(texture, pixels, width, height, format, 0);
}

// The surface was created at half size, so its first level is the image's level 1.
i32 D3D7_UploadMipChainHalf(DdSurface* texture, const u16* pixels, i32 width, i32 height, i32 format) {
  return UploadChain(texture, pixels, width, height, format, 1);
}

i32 D3D7_UploadToSquare(DdSurface* texture, const u16* pixels, i32 width, i32 height, i32 format) {
  return UploadSquare(texture, pixels, width, height, format, std::min(width, height));
}

// The full image is staged as before; the blit does the halving by aiming at half the side.
i32 D3D7_UploadToSquareHalf(DdSurface* texture, const u16* pixels, i32 width, i32 height, i32 format) {
  return UploadSquare(texture, pixels, width, height, format, std::min(width, height) / 2);
}

// Fills the first level of an alpha-only texture. The colour bits are set to white, so multiplying
// by the vertex colour shows that colour through the alpha. The surface's own format decides
// between 32-bit and 16-bit texels.
i32 D3D7_UploadAlpha8(DdSurface* texture, const u8* alpha, i32 width, i32 height) {
  DdSurfaceDesc desc;
  if (!texture || DdSurface_GetSurfaceDesc(texture, &desc) != DD_OK) return -1;
  DdSurface* staging = Staging(desc, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY);
  if (!staging) return -1;
  DdSurfaceDesc locked;
  if (LockWaiting(staging, &locked) == DD_OK) {
    // Rows at the surface's pitch; a surface smaller than the image (square
    // only devices) takes its top-left corner.
    u8* rows = static_cast<u8*>(locked.surface);
    const bool wide = locked.format.bitCount == 32;
    for (u32 y = 0; y < locked.height; ++y)
      for (u32 x = 0; x < locked.width; ++x) {
        // Texels outside the image are fully transparent.
        const u8 a = x < (u32)width && y < (u32)height ? alpha[(size_t)y * width + x] : 0;
        u8* at = rows + (size_t)y * locked.pitch;
        if (wide) {
          const u32 t = (u32)a << 24 | 0x00FFFFFF;
          std::memcpy(at + (size_t)x * 4, &t, 4);
        } else {
          // Keeps the upper four bits of alpha: 0xAB becomes 0xAFFF.
          const u16 t = (u16)(((a & 0xF0) << 8) | 0x0FFF);
          std::memcpy(at + (size_t)x * 2, &t, 2);
        }
      }
    DdSurface_Unlock(staging, nullptr);
    DdSurface_Blt(texture, nullptr, staging, nullptr, DDBLT_WAIT);
  }
  DdSurface_Release(staging);
  return 0;
}

// ---- Material textures ------------------------------------------------------------------

i32 D3D7_CreateTexture(Material* m, i32 mipmaps, i32 quality) {
  if (!m) return -1;
  // Filter settings above 1 also halve the texture size, except for alpha-only materials, whose
  // upload expects the full size.
  gD3D7.halfSize = quality > 1 && !(m->flags & kMatAlphaOnly) ? 1 : 0;
  const bool animated = m->flags & kMatAnimated;
  // currentFrame is 16 bits wide: no material shows more frames than that.
  const i32 frames = animated ? std::clamp(m->frameCount, 1, 65536) : 1;
  std::vector<DdSurface*> surfaces((size_t)frames, nullptr);
  i32 answer = 0;
  for (i32 f = 0; f < frames; ++f) {
    // The first failing frame ends the loop and leaves the later entries null. The list is stored
    // all the same, so that the surfaces already made are released with the material.
    if (MakeFrame(m, f, mipmaps, gD3D7.halfSize, &surfaces[(size_t)f]) != 0) {
      answer = -1;
      break;
    }
  }
  // The old surfaces go before the new list is stored, so the entry they free can be taken again
  // at once.
  if (m->handle) D3D7_ReleaseTexture(m);
  m->handle = StoreSurfaces(std::move(surfaces));
  return answer;
}

// Answers -1 when the material has no texture, which makes a repeated release harmless. Otherwise
// the emptied list frees the table entry, and handle 0 marks the material as having none.
i32 D3D7_ReleaseTexture(Material* m) {
  std::vector<DdSurface*>* surfaces = SurfacesOf(m);
  if (!surfaces) return -1;
  // The device may still have one of these surfaces bound, so the stage is cleared before they are
  // released.
  if (gD3D7.device) D3dDevice_SetTexture(gD3D7.device, 0, nullptr);
  for (DdSurface* s : *surfaces)
    if (s) DdSurface_Release(s);
  surfaces->clear();
  surfaces->shrink_to_fit();
  m->handle = 0;
  return 0;
}

// Gives the list of frame surfaces and its length, or null and 0. Entries can themselves be null,
// and the list is good until the material's texture is released or made again.
DdSurface* const* D3D7_TextureSurfaces(const Material* m, i32* count) {
  const std::vector<DdSurface*>* surfaces = SurfacesOf(m);
  if (count) *count = surfaces ? (i32)surfaces->size() : 0;
  return surfaces && !surfaces->empty() ? surfaces->data() : nullptr;
}
