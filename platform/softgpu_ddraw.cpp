/*
 * Emulates a DirectDraw and Direct3D style driver in ordinary memory and leaves rasterising to the
 * software pixel core. A caller creates a DirectDraw object, sets the cooperative level and mode,
 * creates surfaces, then makes a Direct3D object and a device on a render target. Draws become
 * core commands that wait in a queue, so code that moves, frees or hands out surface memory calls
 * Sgpu_Flush first. The profile in Sys() decides which drivers, modes and formats exist. Reference
 * counts rule lifetimes: surfaces, clippers and Direct3D objects keep their DirectDraw object
 * alive.
 */
#include "platform/softgpu_ddraw.h"

#include "platform/window.h"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cstring>

// Indexed by the DDC_ codes. Counted entry points bump their slot before checking arguments, so
// refused calls count too. DDC_Unsupported and DDC_DrawOutsideScene count situations met while
// drawing instead of an entry point.
u32 gDdCalls[DDC_Count];

bool operator==(const DdGuid& a, const DdGuid& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }
// Flags and the alpha mask take part, so two 32-bit formats that differ only in having alpha are
// unequal and Copy refuses to blit between them.
bool operator==(const DdPixelFormat& a, const DdPixelFormat& b) {
  return a.flags == b.flags && a.fourCC == b.fourCC && a.bitCount == b.bitCount && a.rMask == b.rMask &&
         a.gMask == b.gMask && a.bMask == b.bMask && a.aMask == b.aMask;
}

// refs counts the creator plus one for each surface, clipper and Direct3D object made from it.
// Releasing the object before those leaves it alive until the last of them goes.
struct DdObject {
  u32 refs = 1;
  i32 driver = 0;  // index into the profile's drivers
  PlatWindow* window = nullptr;
  // The DDSCL_ flags last accepted. Setting a display mode and creating a flipping primary both
  // need the exclusive bit here.
  u32 cooperative = 0;
  bool modeSet = false;
  // Bytes charged by NewSurface and given back by Destroy; both must use the same size or the free
  // figure in Dd_GetCaps drifts.
  u32 videoUsed = 0;
};

// Carries the window that Present prefers over the DirectDraw object's own. The window is
// borrowed, while the owner is held by a reference.
struct DdClipper {
  u32 refs = 1;
  DdObject* owner = nullptr;
  PlatWindow* window = nullptr;
};

// Pixel memory with its links to other surfaces. A root surface lives by refs; a chain member is
// owned by its root, starts with refs at 0 and is not freed by its own count.
struct DdSurface {
  u32 refs = 1;
  DdObject* owner = nullptr;
  DdSurface* root = nullptr;   // the surface a complex chain was made with; null for the root
  std::vector<DdSurface*> chain;  // a root's flip or mipmap members, in order
  // Holds the next member of a chain, not the whole of it: with two back buffers the primary lists
  // the first and the first lists the second. A depth buffer added by the caller sits here too,
  // and that link holds a reference.
  std::vector<DdSurface*> attached;  // surfaces reached by GetAttachedSurface
  u32 caps = 0, caps2 = 0;
  u32 width = 0, height = 0;
  DdPixelFormat format;
  u32 pixelBytes = 0;
  i32 pitch = 0;
  std::vector<u8> memory;
  // True when the memory is charged to the owner's videoUsed, and so when Dd_LoseSurfaces can take
  // the surface away.
  bool video = false;
  bool lost = false;
  bool locked = false;
  DdClipper* clipper = nullptr;
  u32 version = 1;  // bumped whenever the texels change
  std::vector<u32> decoded;  // texels as 8888, for sampling
  // The version that decoded was made from. It starts at 0 against version's 1, so the first
  // Decode always converts.
  u32 decodedVersion = 0;
};

struct D3dObject {
  u32 refs = 1;
  DdObject* owner = nullptr;
};

// Takes no reference on the Direct3D object it was created through, so it may outlive that object.
// The data is sized once from the vertex count and the stride of the format.
struct D3dVertexBuffer {
  u32 refs = 1;
  D3dVertexBufferDesc desc{};
  std::vector<u8> data;
  bool locked = false;
};

// Holds a reference on its Direct3D object, its render target and the bound texture, all dropped
// in D3dDevice_Release.
struct D3dDevice {
  u32 refs = 1;
  D3dObject* d3d = nullptr;
  DdSurface* target = nullptr;
  // Points into the profile held by Sys(), so it is valid until Dd_Configure replaces that
  // profile.
  const DdProfileDevice* profile = nullptr;
  // Raw state words as the caller passed them. Fog distances and density are floats stored by
  // their bits and read back through Float.
  u32 rs[D3DRENDERSTATE_COUNT] = {};
  u32 tss[D3DTSS_COUNT] = {};  // stage 0; later stages are not modelled
  DdSurface* texture = nullptr;
  D3dViewport viewport{};
  D3dMatrix projection{};
  bool inScene = false;
  // Set by the render state and stage state setters, cleared by BuildState. It starts true so the
  // first draw translates the defaults.
  bool stateDirty = true;
  SgpuState state;
  std::vector<u32> shadow;  // 8888 copy of a target the core cannot draw into
  // Kept in the device so that their storage is reused from draw to draw.
  std::vector<SgpuVertex> verts;
  std::vector<u32> corners;  // of the triangles drawn, queued together
};

namespace {

// State shared by all objects: the profile, the display mode, the registries of live surfaces and
// objects, and the one presenter. liveSurfaces follows the size of surfaces.
struct DdSystem {
  DdProfile profile = Dd_DefaultProfile();
  DdMode display{};
  bool displaySet = false;
  u64 presents = 0;
  u32 liveSurfaces = 0;
  std::vector<DdSurface*> surfaces;
  std::vector<DdObject*> objects;
  SgpuPresenter* presenter = nullptr;
  PlatWindow* presenterWindow = nullptr;
  std::vector<u32> presentScratch;
};

DdSystem& Sys() {
  // Built on first use, so a call made during another file's static initialisation still finds it
  // constructed.
  static DdSystem s;
  return s;
}

const DdProfileDriver* DriverOf(const DdObject* dd) {
  const auto& drivers = Sys().profile.drivers;
  // Null for a null object or for an index outside the profile's list, which callers treat as an
  // invalid parameter or as having no video memory. The pointer goes stale when Dd_Configure
  // replaces the profile.
  return dd && dd->driver >= 0 && dd->driver < (i32)drivers.size() ? &drivers[(size_t)dd->driver] : nullptr;
}

// The desktop of the profile; a size of 0 is the system's first display.
DdMode Desktop() {
  DdMode d = Sys().profile.desktop;
  if (d.width && d.height) return d;
  SDL_DisplayMode mode{};
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
    // The size is capped at 4096 each way. The bit depth stays the profile's, as SDL is asked for
    // the size alone.
    d.width = (u32)std::min(mode.w, 4096);
    d.height = (u32)std::min(mode.h, 4096);
  } else {
    d.width = 1920;
    d.height = 1200;
  }
  return d;
}

DdMode Display() { return Sys().displaySet ? Sys().display : Desktop(); }

DdPixelFormat DisplayFormat(u32 bits) {
  if (bits == 32) return Dd_FormatRgb(32, 0xFF0000, 0xFF00, 0xFF, 0);
  if (bits == 24) return Dd_FormatRgb(24, 0xFF0000, 0xFF00, 0xFF, 0);
  // Depths other than 32 and 24 end up here, and the profile picks between 555 and 565.
  if (Sys().profile.rgb555) return Dd_FormatRgb(16, 0x7C00, 0x3E0, 0x1F, 0);
  return Dd_FormatRgb(16, 0xF800, 0x7E0, 0x1F, 0);
}

// The core's texel format for an RGB format, false for one it cannot sample.
bool TexelFormat(const DdPixelFormat& f, SgpuTexFormat* out) {
  if (!(f.flags & DDPF_RGB)) return false;
  // A 32-bit RGB format is taken as 8888 with or without an alpha mask; its colour masks are not
  // looked at.
  if (f.bitCount == 32) return *out = SGPU_TEX_8888, true;
  if (f.bitCount != 16) return false;
  // Green tells 565 from the 555 layouts, and the alpha mask then tells 1555 from plain 555. Other
  // 16-bit layouts fall through to false.
  if (f.aMask == 0x8000 && f.gMask == 0x3E0) return *out = SGPU_TEX_1555, true;
  if (f.aMask == 0xF000 && f.gMask == 0xF0) return *out = SGPU_TEX_4444, true;
  if (f.aMask == 0 && f.gMask == 0x7E0) return *out = SGPU_TEX_565, true;
  if (f.aMask == 0 && f.gMask == 0x3E0) return *out = SGPU_TEX_555, true;
  return false;
}

// Wider than TexelFormat by 24-bit RGB and depth formats. Those can be created as surfaces but not
// as textures, since Dd_CreateSurface asks TexelFormat again for a texture.
bool ValidFormat(const DdPixelFormat& f) {
  if (f.flags & DDPF_ZBUFFER) return f.bitCount == 16 || f.bitCount == 24 || f.bitCount == 32;
  SgpuTexFormat t;
  return TexelFormat(f, &t) || ((f.flags & DDPF_RGB) && f.bitCount == 24);
}

bool NativeTarget(const DdSurface* s) {
  // The core draws into 32-bit and 565 memory. For 16 bits the green mask decides: 0x7E0 is 565,
  // while 0x3E0 is 555 and goes through the device's shadow copy, as 24-bit targets do.
  return s->format.bitCount == 32 || (s->format.bitCount == 16 && s->format.gMask == 0x7E0);
}

bool Pow2(u32 v) { return v && (v & (v - 1)) == 0; }

void Destroy(DdSurface* s);

void ReleaseObject(DdObject* dd) {
  if (dd) Dd_Release(dd);
}

DdSurface* NewSurface(DdObject* dd, u32 width, u32 height, const DdPixelFormat& format, u32 caps, u32 caps2,
                      HResult* error) {
  // Creates one surface and decides where its memory lives. On failure it sets *error and answers
  // null, with neither the registry nor videoUsed changed.
  const DdProfileDriver* driver = DriverOf(dd);
  auto* s = new DdSurface;
  s->owner = dd;
  // Taken before anything can fail, because Destroy drops it on the failure path as well.
  ++dd->refs;
  s->width = width;
  s->height = height;
  s->format = format;
  s->caps = caps;
  s->caps2 = caps2;
  const bool z = caps & DDSCAPS_ZBUFFER;
  // Depth is kept as the core's 32-bit value whatever the format's depth bits.
  s->pixelBytes = z ? 4 : format.bitCount / 8;
  const u32 align = std::max(1u, Sys().profile.pitchAlign);
  // Rounds the row up to the profile's alignment: 101 pixels of 2 bytes are 202 bytes, which with
  // an alignment of 8 becomes 208.
  s->pitch = (i32)(((u64)width * s->pixelBytes + align - 1) / align * align);
  const u64 bytes = (u64)s->pitch * height;
  const bool managed = caps2 & DDSCAPS2_TEXTUREMANAGE;
  const bool fits = driver && dd->videoUsed + bytes <= driver->videoMemory;
  // System and managed surfaces are never charged to video memory. An explicit video or primary
  // request must fit or fail, and a request that names neither falls back to system memory when it
  // does not fit.
  if (caps & DDSCAPS_SYSTEMMEMORY || managed) {
    s->video = false;
  } else if (caps & DDSCAPS_VIDEOMEMORY || caps & DDSCAPS_PRIMARYSURFACE) {
    if (!fits) {
      *error = DDERR_OUTOFVIDEOMEMORY;
      // The surface is not yet in the registry, so Destroy frees it and drops the owner's
      // reference without touching the surface count or videoUsed.
      Destroy(s);
      return nullptr;
    }
    s->video = true;
  } else {
    s->video = fits;
  }
  // The caps report where the surface landed, so a caller that named no memory type can read it
  // from the description. A managed surface gets neither bit added.
  if (s->video) {
    s->caps |= DDSCAPS_VIDEOMEMORY;
    dd->videoUsed += (u32)bytes;
  } else if (!managed) {
    s->caps |= DDSCAPS_SYSTEMMEMORY;
  }
  s->memory.assign(bytes, 0);
  Sys().surfaces.push_back(s);
  ++Sys().liveSurfaces;
  return s;
}

void Destroy(DdSurface* s) {
  // Destroys whatever refs says; callers have already decided. Attachments go first, then the
  // chain, and the owner last because videoUsed is still needed.
  Sgpu_Flush();  // queued drawing may target or sample its memory
  // Members of the same chain go with its root; others were attached with
  // AddAttachedSurface and hold a reference.
  const DdSurface* root = s->root ? s->root : s;
  for (DdSurface* a : s->attached)
    if (std::find(root->chain.begin(), root->chain.end(), a) == root->chain.end()) DdSurface_Release(a);
  // The vector keeps its pointers while the members go, because each member's own Destroy searches
  // it to tell chain neighbours from attachments that hold a reference.
  for (DdSurface* c : s->chain) Destroy(c);
  if (s->clipper) DdClipper_Release(s->clipper);
  auto& all = Sys().surfaces;
  const auto at = std::find(all.begin(), all.end(), s);
  if (at != all.end()) {
    all.erase(at);
    --Sys().liveSurfaces;
    // The memory size equals the bytes charged at creation. A flip keeps this true because it
    // trades buffers of equal size.
    if (s->video) s->owner->videoUsed -= (u32)s->memory.size();
  }
  // Read before the delete. Releasing it may free the DirectDraw object itself when this surface
  // was the last thing holding it.
  DdObject* owner = s->owner;
  delete s;
  ReleaseObject(owner);
}

bool InsideRect(const DdRect& r, u32 width, u32 height) {
  // The sign tests come first, so the casts to unsigned cannot turn a negative edge into a large
  // one. An empty or reversed rectangle counts as outside.
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && (u32)r.right <= width &&
         (u32)r.bottom <= height;
}

u32 ReadPixel(const u8* p, u32 bytes) {
  // Cleared first because fewer than 4 bytes may be copied; on a little-endian machine they land
  // in the low end, where the masks expect them.
  u32 v = 0;
  std::memcpy(&v, p, bytes);
  return v;
}

// A channel of a pixel widened to 8 bits (bit replication).
u32 Channel(u32 pixel, u32 mask) {
  if (!mask) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  u32 v = (pixel & mask) >> shift;
  // Channels of 8 bits or more keep their top 8.
  if (bits >= 8) return v >> (bits - 8);
  u32 out = 0;
  // Repeats the channel until at least 8 bits are filled, then the return drops the surplus. A
  // 5-bit 0x10 becomes 0x210 in 10 bits, and shifting right by 2 gives 0x84; 0x1F gives 0xFF.
  for (int have = 0; have < 8; have += bits) out = (out << bits) | v;
  return (out >> (((8 + bits - 1) / bits) * bits - 8)) & 0xFF;
}

u32 ToArgb(const DdSurface* s, u32 pixel) {
  const DdPixelFormat& f = s->format;
  // A format without alpha bits reads as opaque.
  const u32 a = f.aMask ? Channel(pixel, f.aMask) : 0xFF;
  return a << 24 | Channel(pixel, f.rMask) << 16 | Channel(pixel, f.gMask) << 8 | Channel(pixel, f.bMask);
}

u32 Pack(u32 value8, u32 mask) {
  // The reverse of Channel, by truncation: 0x84 for the mask 0xF800 is 0x10, stored as 0x8000.
  // Since replication keeps the original bits on top, a trip through ToArgb and back leaves colour
  // channels of up to 8 bits unchanged.
  if (!mask) return 0;
  const int bits = std::popcount(mask);
  const u32 v = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
  return (v << std::countr_zero(mask)) & mask;
}

u32 FromArgb(const DdSurface* s, u32 argb) {
  const DdPixelFormat& f = s->format;
  return Pack(argb >> 24, f.aMask) | Pack(argb >> 16 & 0xFF, f.rMask) | Pack(argb >> 8 & 0xFF, f.gMask) |
         Pack(argb & 0xFF, f.bMask);
}

void Present(DdSurface* primary, const DdRect& rect, bool vsync) {
  DdSystem& sys = Sys();
  // Counted before the window test, so Dd_View reports presents for headless runs too.
  ++sys.presents;
  // A clipper overrides the object's window even when the clipper's own window is null, in which
  // case nothing is shown.
  PlatWindow* window = primary->clipper ? primary->clipper->window : primary->owner->window;
  if (!window) return;  // headless: the frame stays in the surface
  // One presenter serves the whole system, so a change of window destroys the old one before the
  // next is made.
  if (sys.presenterWindow != window) {
    Sgpu_PresenterDestroy(sys.presenter);
    sys.presenter = Sgpu_PresenterCreate(PlatWindow_SdlHandle(window), rect.right - rect.left,
                                         rect.bottom - rect.top);
    sys.presenterWindow = window;
  }
  SgpuTarget frame;
  frame.width = rect.right - rect.left;
  frame.height = rect.bottom - rect.top;
  // The first byte of the rectangle, not of the surface. Rows are still stepped by the surface's
  // full pitch.
  const u8* first = primary->memory.data() + (size_t)rect.top * primary->pitch + (size_t)rect.left * primary->pixelBytes;
  if (NativeTarget(primary)) {
    frame.format = primary->format.bitCount == 32 ? SGPU_BUF_8888 : SGPU_BUF_565;
    frame.colour = const_cast<u8*>(first);
    // The core counts strides in pixels, so the pitch has to be a whole multiple of the pixel
    // size.
    frame.colourStride = primary->pitch / (i32)primary->pixelBytes;
  } else {
    // 555 and 24-bit surfaces are widened to 8888 in a buffer that is kept between presents.
    sys.presentScratch.resize((size_t)frame.width * frame.height);
    for (i32 y = 0; y < frame.height; ++y)
      for (i32 x = 0; x < frame.width; ++x)
        sys.presentScratch[(size_t)y * frame.width + x] =
            ToArgb(primary, ReadPixel(first + (size_t)y * primary->pitch + (size_t)x * primary->pixelBytes,
                                      primary->pixelBytes));
    frame.format = SGPU_BUF_8888;
    frame.colour = sys.presentScratch.data();
    frame.colourStride = frame.width;
  }
  Sgpu_Present(sys.presenter, frame, vsync);
}

// A surface outside any chain, and a root itself, answer themselves.
DdSurface* ChainRoot(DdSurface* s) { return s->root ? s->root : s; }

}  // namespace

// ---- Profile ---------------------------------------------------------------------------

DdPixelFormat Dd_FormatRgb(u32 bits, u32 r, u32 g, u32 b, u32 a) {
  DdPixelFormat f;
  f.flags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0);
  f.bitCount = bits;
  f.rMask = r;
  f.gMask = g;
  f.bMask = b;
  f.aMask = a;
  return f;
}

DdPixelFormat Dd_FormatZ(u32 bits, u32 stencilBits) {
  DdPixelFormat f;
  f.flags = DDPF_ZBUFFER | (stencilBits ? DDPF_STENCILBUFFER : 0);
  f.bitCount = bits;
  // The colour mask fields are reused for depth: red holds the stencil bit count, green the depth
  // mask and blue the stencil mask.
  f.rMask = stencilBits;
  const u32 depthBits = bits - stencilBits;
  // With 32 bits of which 8 are stencil, 24 remain, giving the depth mask 0xFFFFFF00 and the
  // stencil mask 0xFF. A full 32 bits of depth is handled apart because shifting a 32-bit value by
  // 32 is undefined.
  f.gMask = depthBits >= 32 ? 0xFFFFFFFFu : ((1u << depthBits) - 1) << stencilBits;
  f.bMask = stencilBits ? (1u << stencilBits) - 1 : 0;
  return f;
}

DdProfile Dd_DefaultProfile() {
  DdProfile p;
  DdProfileDriver d;
  d.kind = DD_DRIVER_PRIMARY;
  d.description = "Primary Display Driver";
  d.name = "display";
  d.videoMemory = 64u << 20;
  // Four sizes at two depths make eight modes. The 16 in each initialiser is not used; the inner
  // loop supplies the depth.
  for (DdMode m : {DdMode{640, 480, 16}, DdMode{800, 600, 16}, DdMode{1024, 768, 16}, DdMode{1280, 1024, 16}})
    for (u32 bits : {16u, 32u}) d.modes.push_back({m.width, m.height, bits});
  // The last two entries, palettised and luminance, are announced to callers but TexelFormat
  // rejects them, so creating such a texture answers DDERR_INVALIDPIXELFORMAT.
  const std::vector<DdPixelFormat> textures = {
      Dd_FormatRgb(16, 0x7C00, 0x3E0, 0x1F, 0),       Dd_FormatRgb(16, 0x7C00, 0x3E0, 0x1F, 0x8000),
      Dd_FormatRgb(16, 0xF00, 0xF0, 0xF, 0xF000),     Dd_FormatRgb(16, 0xF800, 0x7E0, 0x1F, 0),
      Dd_FormatRgb(32, 0xFF0000, 0xFF00, 0xFF, 0),    Dd_FormatRgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
      {DDPF_PALETTEINDEXED8 | DDPF_RGB, 0, 8, 0, 0, 0, 0}, {DDPF_LUMINANCE, 0, 8, 0xFF, 0, 0, 0},
  };
  const std::vector<DdPixelFormat> depths = {Dd_FormatZ(16, 0), Dd_FormatZ(32, 8), Dd_FormatZ(32, 0)};
  // The devices share formats and limits. They differ in their text, the first GUID byte and the
  // capability bits, of which the hardware bit later decides what memory a render target must be
  // in.
  auto device = [&](const char* description, const char* name, u8 id, u32 devCaps) {
    DdProfileDevice v;
    v.description = description;
    v.name = name;
    v.guid.bytes[0] = id;
    v.guid.bytes[15] = 0xD3;
    v.caps.devCaps = devCaps;
    v.caps.triRasterCaps = D3DPRASTERCAPS_ANTIALIASSORTDEPENDENT;
    v.caps.triTextureCaps = D3DPTEXTURECAPS_POW2;
    v.caps.renderBitDepth = DDBD_16 | DDBD_32;
    v.caps.maxTextureWidth = v.caps.maxTextureHeight = 2048;
    v.textureFormats = textures;
    v.zFormats = depths;
    return v;
  };
  d.devices.push_back(device("Microsoft Direct3D RGB Software Emulation", "RGB Emulation", 1, 0));
  d.devices.push_back(device("Microsoft Direct3D Hardware acceleration through Direct3D HAL", "Direct3D HAL", 2,
                             D3DDEVCAPS_HWRASTERIZATION));
  d.devices.push_back(device("Microsoft Direct3D Hardware Transform and Lighting acceleration capable device",
                             "Direct3D T&L HAL", 3, D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT));
  p.drivers.push_back(d);
  return p;
}

// Swaps the profile whole. Pointers from DriverOf and the profile field of a device lead into the
// old one, so configure before any device exists.
void Dd_Configure(const DdProfile& profile) { Sys().profile = profile; }

void Dd_ResetCounters() { std::fill(std::begin(gDdCalls), std::end(gDdCalls), 0u); }

DdView Dd_View() {
  DdView v{};
  const DdSystem& sys = Sys();
  for (const DdObject* dd : sys.objects) {
    // One exclusive object is enough to report exclusive mode, while video memory is summed over
    // all live objects.
    v.exclusive = v.exclusive || (dd->cooperative & DDSCL_EXCLUSIVE);
    v.videoMemoryUsed += dd->videoUsed;
  }
  v.display = Display();
  v.presents = sys.presents;
  v.liveSurfaces = sys.liveSurfaces;
  return v;
}

void Dd_LoseSurfaces() {
  // Only a flag is set; the pixels stay. Until DdSurface_Restore, locks, blits and flips involving
  // the surface answer DDERR_SURFACELOST, and BindTexture leaves it unsampled.
  for (DdSurface* s : Sys().surfaces)
    if (s->video) s->lost = true;
}

// ---- The library and DirectDraw objects ------------------------------------------------

DdProc Dd_GetProc(const char* name) {
  // The caller must cast the result back to the function's real signature before calling it.
  if (!name || Sys().profile.libraryMissing) return nullptr;
  if (std::strcmp(name, "DirectDrawEnumerateExA") == 0) return reinterpret_cast<DdProc>(&Dd_EnumerateDrivers);
  if (std::strcmp(name, "DirectDrawCreateEx") == 0) return reinterpret_cast<DdProc>(&Dd_Create);
  return nullptr;
}

HResult Dd_EnumerateDrivers(DdEnumDriverCallback callback, void* context, u32 flags) {
  if (!callback) return DDERR_INVALIDPARAMS;
  // A copy, so nothing a callback does can move the list under it.
  const std::vector<DdProfileDriver> drivers = Sys().profile.drivers;
  for (const DdProfileDriver& d : drivers) {
    // The primary driver is always listed. The other kinds appear only when the caller sets the
    // matching flag.
    const bool listed = d.kind == DD_DRIVER_PRIMARY ||
                        (d.kind == DD_DRIVER_ATTACHED && (flags & DDENUM_ATTACHEDSECONDARYDEVICES)) ||
                        (d.kind == DD_DRIVER_DETACHED && (flags & DDENUM_DETACHEDSECONDARYDEVICES)) ||
                        (d.kind == DD_DRIVER_NONDISPLAY && (flags & DDENUM_NONDISPLAYDEVICES));
    if (!listed) continue;
    // The primary is announced with a null GUID, which is also how Dd_Create expects to be asked
    // for it.
    const DdGuid* guid = d.kind == DD_DRIVER_PRIMARY ? nullptr : &d.guid;
    if (!callback(guid, d.description.c_str(), d.name.c_str(), context)) break;
  }
  return DD_OK;
}

HResult Dd_Create(const DdGuid* guid, DdObject** out) {
  ++gDdCalls[DDC_Create];
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  const auto& drivers = Sys().profile.drivers;
  for (size_t i = 0; i < drivers.size(); ++i) {
    const DdProfileDriver& d = drivers[i];
    // A null GUID selects the primary driver, and a GUID is compared with the non-primary ones
    // alone, so the primary cannot be opened through its own GUID.
    const bool match = guid ? d.kind != DD_DRIVER_PRIMARY && d.guid == *guid : d.kind == DD_DRIVER_PRIMARY;
    if (!match) continue;
    // Ends the search, so a later driver with the same GUID is not tried.
    if (d.failCreate) return DDERR_GENERIC;
    auto* dd = new DdObject;
    dd->driver = (i32)i;
    Sys().objects.push_back(dd);
    *out = dd;
    return DD_OK;
  }
  return DDERR_NOTFOUND;
}

u32 Dd_Release(DdObject* dd) {
  if (!dd) return 0;
  if (--dd->refs) return dd->refs;
  // Must run while the object still exists, because it reads and clears modeSet. It also shows up
  // as a counted DDC_RestoreDisplayMode call.
  if (dd->modeSet) Dd_RestoreDisplayMode(dd);
  auto& objects = Sys().objects;
  objects.erase(std::remove(objects.begin(), objects.end(), dd), objects.end());
  delete dd;
  return 0;
}

HResult Dd_GetCaps(DdObject* dd, DdCaps* driverCaps, DdCaps* emulation) {
  const DdProfileDriver* d = DriverOf(dd);
  if (!d) return DDERR_INVALIDPARAMS;
  // A null pointer means the caller does not want that half and counts as success; a wrong size
  // fails without writing. The driver half is filled first, so a bad emulation size still leaves
  // it written.
  auto fill = [&](DdCaps* c, bool hardware) {
    if (!c) return true;
    if (c->size != 380) return false;
    c->caps = d->caps;
    c->fxCaps = d->fxCaps;
    c->videoMemoryTotal = hardware ? d->videoMemory : 0;
    c->videoMemoryFree = hardware ? d->videoMemory - dd->videoUsed : 0;
    return true;
  };
  return fill(driverCaps, true) && fill(emulation, false) ? DD_OK : DDERR_INVALIDPARAMS;
}

HResult Dd_EnumDisplayModes(DdObject* dd, DdEnumModeCallback callback, void* context) {
  const DdProfileDriver* d = DriverOf(dd);
  if (!d || !callback) return DDERR_INVALIDPARAMS;
  const std::vector<DdMode> modes = d->modes;
  for (const DdMode& m : modes) {
    DdSurfaceDesc desc;
    desc.flags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_PITCH;
    desc.width = m.width;
    desc.height = m.height;
    desc.format = DisplayFormat(m.bits);
    // DisplayFormat answers a 16-bit format for depths it does not know, so the mode's own depth
    // is put back.
    desc.format.bitCount = m.bits;
    // Unpadded row bytes, for example 1280 for 640 pixels at 16 bits. A real surface may have a
    // wider pitch through the profile's alignment.
    desc.pitch = (i32)(m.width * (m.bits / 8));
    if (!callback(&desc, context)) break;
  }
  return DD_OK;
}

HResult Dd_SetCooperativeLevel(DdObject* dd, PlatWindow* window, u32 flags) {
  ++gDdCalls[DDC_SetCooperativeLevel];
  if (!dd) return DDERR_INVALIDPARAMS;
  const bool exclusive = flags & DDSCL_EXCLUSIVE;
  // Exclusive and fullscreen must come together or not at all, and without them the normal flag is
  // required. A refused call leaves the earlier level and window in place.
  if (exclusive != ((flags & DDSCL_FULLSCREEN) != 0)) return DDERR_INVALIDPARAMS;
  if (!exclusive && !(flags & DDSCL_NORMAL)) return DDERR_INVALIDPARAMS;
  dd->window = window;
  dd->cooperative = flags;
  return DD_OK;
}

HResult Dd_SetDisplayMode(DdObject* dd, u32 width, u32 height, u32 bits) {
  ++gDdCalls[DDC_SetDisplayMode];
  const DdProfileDriver* d = DriverOf(dd);
  if (!d) return DDERR_INVALIDPARAMS;
  if (!(dd->cooperative & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
  // Width, height and depth must all equal one listed mode; nothing near is chosen.
  const bool listed = std::any_of(d->modes.begin(), d->modes.end(), [&](const DdMode& m) {
    return m.width == width && m.height == height && m.bits == bits;
  });
  if (!listed) return DDERR_INVALIDMODE;
  // The mode is global, so a primary surface created later, by any object, takes its size and
  // format from it. Surfaces that already exist keep theirs.
  Sys().display = {width, height, bits};
  Sys().displaySet = true;
  dd->modeSet = true;
  if (dd->window) PlatWindow_SetMode(dd->window, 0, 0, (int)width, (int)height, true);
  return DD_OK;
}

HResult Dd_RestoreDisplayMode(DdObject* dd) {
  ++gDdCalls[DDC_RestoreDisplayMode];
  if (!dd) return DDERR_INVALIDPARAMS;
  // An object that did not set the mode gets DD_OK and changes nothing, so it cannot undo another
  // object's mode.
  if (dd->modeSet) {
    Sys().displaySet = false;
    dd->modeSet = false;
  }
  return DD_OK;
}

// The caller owns the first reference. DdSurface_SetClipper adds its own, so the caller may
// release the clipper once it is set.
HResult Dd_CreateClipper(DdObject* dd, DdClipper** out) {
  if (!dd || !out) return DDERR_INVALIDPARAMS;
  *out = new DdClipper;
  (*out)->owner = dd;
  ++dd->refs;
  return DD_OK;
}

HResult DdClipper_SetWindow(DdClipper* clipper, PlatWindow* window) {
  if (!clipper) return DDERR_INVALIDPARAMS;
  clipper->window = window;
  return DD_OK;
}

u32 DdClipper_Release(DdClipper* clipper) {
  if (!clipper) return 0;
  if (--clipper->refs) return clipper->refs;
  DdObject* owner = clipper->owner;
  delete clipper;
  ReleaseObject(owner);
  return 0;
}

HResult Dd_QueryDirect3D(DdObject* dd, D3dObject** out) {
  const DdProfileDriver* d = DriverOf(dd);
  if (!d || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // *out is already null here, so a caller that ignores the result does not keep a stale pointer.
  if (d->noDirect3D) return DDERR_UNSUPPORTED;
  *out = new D3dObject;
  (*out)->owner = dd;
  ++dd->refs;
  return DD_OK;
}

HResult Dd_CreateSurface(DdObject* dd, const DdSurfaceDesc* desc, DdSurface** out) {
  ++gDdCalls[DDC_CreateSurface];
  if (!dd || !desc || !out || !(desc->flags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  HResult error = DDERR_INVALIDPARAMS;
  const u32 caps = desc->caps;
  // A primary ignores the size and format of the description and takes both from the current
  // display mode.
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    const DdMode display = Display();
    const DdPixelFormat format = DisplayFormat(display.bits);
    const bool flip = caps & DDSCAPS_FLIP;
    const u32 backs = flip && (desc->flags & DDSD_BACKBUFFERCOUNT) ? desc->backBufferCount : 0;
    // A flipping primary needs exclusive mode, the complex flag and 1 to 3 back buffers. The lack
    // of exclusive mode has its own error; the others share DDERR_INVALIDPARAMS.
    if (flip && (!(dd->cooperative & DDSCL_EXCLUSIVE) || backs < 1 || backs > 3 || !(caps & DDSCAPS_COMPLEX)))
      return flip && !(dd->cooperative & DDSCL_EXCLUSIVE) ? DDERR_NOEXCLUSIVEMODE : DDERR_INVALIDPARAMS;
    DdSurface* primary = NewSurface(dd, display.width, display.height, format, caps | DDSCAPS_FRONTBUFFER, 0, &error);
    if (!primary) return error;
    DdSurface* previous = primary;
    for (u32 i = 0; i < backs; ++i) {
      // Just the first buffer behind the primary is marked as the back buffer, so asking the
      // primary for an attached back buffer finds it.
      const u32 backCaps = (caps & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER)) | (i == 0 ? DDSCAPS_BACKBUFFER : 0);
      DdSurface* back = NewSurface(dd, display.width, display.height, format, backCaps, 0, &error);
      // A back buffer no longer carries the primary bit, so it fails here only when the caller
      // asked for video memory. Otherwise NewSurface falls back to system memory.
      if (!back) {
        // Takes the back buffers already made with it, as they are in its chain.
        Destroy(primary);
        return error;
      }
      back->root = primary;
      // The primary owns it. DdSurface_GetAttachedSurface raises this count and DdSurface_Release
      // lowers it, but reaching 0 frees nothing.
      back->refs = 0;
      primary->chain.push_back(back);
      previous->attached.push_back(back);
      previous = back;
    }
    *out = primary;
    return DD_OK;
  }
  if (!(desc->flags & DDSD_WIDTH) || !(desc->flags & DDSD_HEIGHT) || desc->width < 1 || desc->height < 1 ||
      desc->width > 4096 || desc->height > 4096)
    return DDERR_INVALIDPARAMS;
  // Without a format in the description the surface takes the display's.
  DdPixelFormat format = desc->flags & DDSD_PIXELFORMAT ? desc->format : DisplayFormat(Display().bits);
  if (!ValidFormat(format)) return DDERR_INVALIDPIXELFORMAT;
  // The depth flag in the caps and the one in the format must agree, in either direction.
  if (((caps & DDSCAPS_ZBUFFER) != 0) != ((format.flags & DDPF_ZBUFFER) != 0)) return DDERR_INVALIDPIXELFORMAT;
  u32 levels = 1;
  if (caps & DDSCAPS_TEXTURE) {
    if (!Pow2(desc->width) || !Pow2(desc->height)) return DDERR_INVALIDPARAMS;
    SgpuTexFormat t;
    if (!TexelFormat(format, &t)) return DDERR_INVALIDPIXELFORMAT;
    if (caps & DDSCAPS_MIPMAP) {
      // The length of a full chain down to 1 by 1: for 256 by 64 the larger side gives
      // bit_width(256), which is 9 levels.
      const u32 full = (u32)std::bit_width(std::max(desc->width, desc->height));
      levels = desc->flags & DDSD_MIPMAPCOUNT ? desc->mipMapCount : full;
      if (levels < 1 || levels > full || !(caps & DDSCAPS_COMPLEX)) return DDERR_INVALIDPARAMS;
    }
  }
  DdSurface* top = NewSurface(dd, desc->width, desc->height, format, caps, desc->caps2, &error);
  if (!top) return error;
  DdSurface* previous = top;
  for (u32 i = 1; i < levels; ++i) {
    // Each side halves and stops at 1, so level 7 of 256 by 64 is 2 by 1.
    DdSurface* level = NewSurface(dd, std::max(1u, desc->width >> i), std::max(1u, desc->height >> i), format,
                                  caps & ~DDSCAPS_COMPLEX, desc->caps2, &error);
    if (!level) {
      Destroy(top);
      return error;
    }
    level->root = top;
    level->refs = 0;
    top->chain.push_back(level);
    // Links every level to the next smaller one, so a caller walks the chain one
    // DdSurface_GetAttachedSurface at a time.
    previous->attached.push_back(level);
    previous = level;
  }
  *out = top;
  return DD_OK;
}

// ---- Surfaces -------------------------------------------------------------------------

u32 DdSurface_AddRef(DdSurface* s) { return s ? ++s->refs : 0; }

u32 DdSurface_Release(DdSurface* s) {
  if (!s) return 0;
  if (s->root) {  // a member of a chain lives as long as its root
    // Stops at 0, so an extra release of a member does not wrap the count.
    if (s->refs) --s->refs;
    return s->refs;
  }
  if (--s->refs) return s->refs;
  Destroy(s);
  return 0;
}

HResult DdSurface_GetSurfaceDesc(DdSurface* s, DdSurfaceDesc* out) {
  if (!s || !out) return DDERR_INVALIDPARAMS;
  *out = {};
  out->flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  out->width = s->width;
  out->height = s->height;
  out->pitch = s->pitch;
  out->format = s->format;
  out->caps = s->caps;
  out->caps2 = s->caps2;
  // Counts the surface and its chain, so a mipmap root of 9 levels reports 9. Lower levels have no
  // chain of their own and report 1.
  out->mipMapCount = (u32)s->chain.size() + 1;
  if (s->caps & DDSCAPS_MIPMAP) out->flags |= DDSD_MIPMAPCOUNT;
  return DD_OK;
}

HResult DdSurface_Lock(DdSurface* s, const DdRect* rect, DdSurfaceDesc* out, u32) {
  ++gDdCalls[DDC_Lock];
  if (!s || !out) return DDERR_INVALIDPARAMS;
  if (s->lost) return DDERR_SURFACELOST;
  // One lock at a time for the whole surface, even when two rectangles would not overlap.
  if (s->locked) return DDERR_SURFACEBUSY;
  // Depth memory holds the core's own 32-bit values and not the format the caller asked for, so it
  // is not handed out.
  if (s->caps & DDSCAPS_ZBUFFER) return DDERR_UNSUPPORTED;
  Sgpu_Flush();  // the program reads or writes a finished surface
  const DdRect whole{0, 0, (i32)s->width, (i32)s->height};
  const DdRect r = rect ? *rect : whole;
  if (!InsideRect(r, s->width, s->height)) return DDERR_INVALIDRECT;
  DdSurface_GetSurfaceDesc(s, out);
  out->flags |= DDSD_LPSURFACE;
  // The address of the rectangle's first pixel: left 10, top 2 with a pitch of 1280 and 2-byte
  // pixels is 2580 bytes in. The width and height reported stay those of the whole surface.
  out->surface = s->memory.data() + (size_t)r.top * s->pitch + (size_t)r.left * s->pixelBytes;
  // Set last, so a refused rectangle leaves the surface unlocked.
  s->locked = true;
  return DD_OK;
}

HResult DdSurface_Unlock(DdSurface* s, const DdRect*) {
  ++gDdCalls[DDC_Unlock];
  if (!s) return DDERR_INVALIDPARAMS;
  if (!s->locked) return DDERR_NOTLOCKED;
  s->locked = false;
  // The version rises even if the caller only read, because what was done through the pointer is
  // not known; a texture is then decoded again at its next use.
  ++s->version;
  // What is written into the primary surface is on the screen.
  if (s->caps & DDSCAPS_PRIMARYSURFACE) Present(s, {0, 0, (i32)s->width, (i32)s->height}, false);
  return DD_OK;
}

namespace {

// Copies (and stretches) s of src onto d of dst, clipped to dst; a blit onto
// the primary presents what it changed.
HResult Copy(DdSurface* dst, const DdRect& d, DdSurface* src, const DdRect& s) {
  if (dst->lost || src->lost) return DDERR_SURFACELOST;
  if (dst->locked || src->locked) return DDERR_SURFACEBUSY;
  Sgpu_Flush();
  // Equal formats let the copy move raw bytes with no conversion.
  if (!(dst->format == src->format) || (dst->caps & DDSCAPS_ZBUFFER)) return DDERR_INVALIDPIXELFORMAT;
  const i64 dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
  const DdProfileDriver* driver = DriverOf(dst->owner);
  // A change of size needs a driver that announces stretching.
  if ((dw != sw || dh != sh) && !(driver && (driver->caps & DDCAPS_BLTSTRETCH))) return DDERR_UNSUPPORTED;
  // Clipping moves the start of the copy, and the source position is worked out from the unclipped
  // rectangle. With left at -10 and no stretch, the copy starts 10 columns into the source.
  const i64 x0 = std::max<i64>(d.left, 0), y0 = std::max<i64>(d.top, 0);
  const i64 x1 = std::min<i64>(d.right, dst->width), y1 = std::min<i64>(d.bottom, dst->height);
  if (x0 >= x1 || y0 >= y1) return DD_OK;  // wholly outside the surface
  const u32 bytes = dst->pixelBytes;
  for (i64 y = y0; y < y1; ++y) {
    // Nearest source row, rounded down: drawing 240 rows onto 480, destination row 101 reads
    // source row 50. The 64-bit type keeps the product from overflowing.
    const i64 sy = s.top + (y - d.top) * sh / dh;
    u8* out = dst->memory.data() + (size_t)y * dst->pitch;
    const u8* in = src->memory.data() + (size_t)sy * src->pitch;
    if (dw == sw) {
      // memmove, since source and destination may be the same surface with overlapping rows.
      std::memmove(out + x0 * bytes, in + (s.left + (x0 - d.left)) * bytes, (size_t)(x1 - x0) * bytes);
      continue;
    }
    for (i64 x = x0; x < x1; ++x) std::memcpy(out + x * bytes, in + (s.left + (x - d.left) * sw / dw) * bytes, bytes);
  }
  ++dst->version;
  if (dst->caps & DDSCAPS_PRIMARYSURFACE) Present(dst, {(i32)x0, (i32)y0, (i32)x1, (i32)y1}, false);
  return DD_OK;
}

}  // namespace

HResult DdSurface_Blt(DdSurface* dst, const DdRect* dstRect, DdSurface* src, const DdRect* srcRect, u32) {
  ++gDdCalls[DDC_Blt];
  if (!dst || !src) return DDERR_INVALIDPARAMS;
  const DdRect d = dstRect ? *dstRect : DdRect{0, 0, (i32)dst->width, (i32)dst->height};
  const DdRect s = srcRect ? *srcRect : DdRect{0, 0, (i32)src->width, (i32)src->height};
  // The source must lie wholly on its surface whether or not a clipper is set; the clipper relaxes
  // the destination alone.
  if (!InsideRect(s, src->width, src->height) || d.left >= d.right || d.top >= d.bottom) return DDERR_INVALIDRECT;
  // Without a clipper the rectangle must lie on the surface; with one it is clipped.
  if (!dst->clipper && !InsideRect(d, dst->width, dst->height)) return DDERR_INVALIDRECT;
  return Copy(dst, d, src, s);
}

HResult DdSurface_BltFast(DdSurface* dst, u32 x, u32 y, DdSurface* src, const DdRect* srcRect, u32) {
  ++gDdCalls[DDC_BltFast];
  if (!dst || !src) return DDERR_INVALIDPARAMS;
  const DdRect s = srcRect ? *srcRect : DdRect{0, 0, (i32)src->width, (i32)src->height};
  // Positions are compared while still unsigned, so a huge value is refused before the casts below
  // could make it negative.
  if (!InsideRect(s, src->width, src->height) || x > dst->width || y > dst->height) return DDERR_INVALIDRECT;
  const DdRect d{(i32)x, (i32)y, (i32)x + s.right - s.left, (i32)y + s.bottom - s.top};
  // Unlike DdSurface_Blt, the destination must fit even when the surface has a clipper.
  if (!InsideRect(d, dst->width, dst->height)) return DDERR_INVALIDRECT;
  return Copy(dst, d, src, s);
}

HResult DdSurface_GetBltStatus(DdSurface* s, u32) { return s ? DD_OK : DDERR_INVALIDPARAMS; }

HResult DdSurface_Flip(DdSurface* primary, DdSurface*, u32 flags) {
  ++gDdCalls[DDC_Flip];
  if (!primary) return DDERR_INVALIDPARAMS;
  // Back buffers inherit the flip flag from the primary but have no chain, so flipping one of them
  // is refused here.
  if (!(primary->caps & DDSCAPS_FLIP) || primary->chain.empty()) return DDERR_NOTFLIPPABLE;
  if (primary->lost) return DDERR_SURFACELOST;
  Sgpu_Flush();
  // The surfaces stay, their memory moves one place towards the front.
  std::vector<u8> front = std::move(primary->memory);
  // With two back buffers the primary takes the first one's pixels, the first takes the second's,
  // and the second gets the old front. The buffers match in size and pitch, so the surfaces' other
  // fields stay right.
  primary->memory = std::move(primary->chain[0]->memory);
  for (size_t i = 0; i + 1 < primary->chain.size(); ++i)
    primary->chain[i]->memory = std::move(primary->chain[i + 1]->memory);
  primary->chain.back()->memory = std::move(front);
  ++primary->version;
  // Every surface of the chain now shows different pixels, so decoded copies of all of them are
  // out of date.
  for (DdSurface* b : primary->chain) ++b->version;
  Present(primary, {0, 0, (i32)primary->width, (i32)primary->height}, !(flags & DDFLIP_NOVSYNC));
  return DD_OK;
}

HResult DdSurface_GetAttachedSurface(DdSurface* s, u32 caps, DdSurface** out) {
  if (!s || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  for (DdSurface* a : s->attached)
    if ((a->caps & caps) == caps) {
      // The caller receives a reference and must release it. For a back buffer or mip level that
      // only lowers a count; an attached depth buffer is really kept alive by it.
      DdSurface_AddRef(a);
      *out = a;
      return DD_OK;
    }
  return DDERR_NOTFOUND;
}

HResult DdSurface_AddAttachedSurface(DdSurface* s, DdSurface* attach) {
  // A chain member belongs to its root, and a further owner would outlive what it points to.
  if (!s || !attach || attach->root || s == attach) return DDERR_INVALIDPARAMS;
  if (!(attach->caps & DDSCAPS_ZBUFFER) || attach->width != s->width || attach->height != s->height)
    return DDERR_INVALIDPARAMS;
  // One depth buffer per surface, so DepthOf has a single candidate.
  for (DdSurface* a : s->attached)
    if (a->caps & DDSCAPS_ZBUFFER) return DDERR_INVALIDPARAMS;
  // Given back when this surface is destroyed, so the caller may drop its own reference after
  // attaching.
  DdSurface_AddRef(attach);
  s->attached.push_back(attach);
  return DD_OK;
}

HResult DdSurface_SetClipper(DdSurface* s, DdClipper* clipper) {
  if (!s) return DDERR_INVALIDPARAMS;
  // The new clipper is referenced before the old one is released, so setting the same clipper
  // again cannot free it.
  if (clipper) ++clipper->refs;
  if (s->clipper) DdClipper_Release(s->clipper);
  s->clipper = clipper;
  return DD_OK;
}

HResult DdSurface_IsLost(DdSurface* s) { return s && s->lost ? DDERR_SURFACELOST : DD_OK; }

HResult DdSurface_Restore(DdSurface* s) {
  ++gDdCalls[DDC_Restore];
  if (!s) return DDERR_INVALIDPARAMS;
  // Restoring any member restores the whole chain. The pixels are the ones from before the loss,
  // as the memory was never dropped.
  DdSurface* root = ChainRoot(s);
  root->lost = false;
  for (DdSurface* c : root->chain) c->lost = false;
  ++s->version;
  return DD_OK;
}

namespace {

SgpuTarget TargetOf(DdSurface* s) {
  SgpuTarget t;
  // A null surface, a depth surface or a format the core cannot draw gives an empty target without
  // a colour pointer.
  if (!s || !NativeTarget(s) || (s->caps & DDSCAPS_ZBUFFER)) return t;
  t.colour = s->memory.data();
  t.width = (i32)s->width;
  t.height = (i32)s->height;
  t.format = s->format.bitCount == 32 ? SGPU_BUF_8888 : SGPU_BUF_565;
  t.colourStride = s->pitch / (i32)s->pixelBytes;
  return t;
}

}  // namespace

SgpuTarget DdSurface_Target(DdSurface* s) {
  // The result points straight into the surface's memory. A later flip moves that memory to
  // another surface of the chain, so fetch the target anew after each flip.
  Sgpu_Flush();  // the caller reads the finished surface
  return TargetOf(s);
}

// ---- Direct3D-like objects --------------------------------------------------------------

namespace {

const DdProfileDevice* FindDevice(const D3dObject* d3d, const DdGuid* guid) {
  const DdProfileDriver* d = d3d ? DriverOf(d3d->owner) : nullptr;
  // Null for an unknown device or a null GUID. The pointer leads into the profile, and
  // D3d_CreateDevice stores it in the device.
  if (!d || !guid) return nullptr;
  for (const DdProfileDevice& v : d->devices)
    if (v.guid == *guid) return &v;
  return nullptr;
}

D3dDeviceDesc DescOf(const DdProfileDevice& v) {
  D3dDeviceDesc desc = v.caps;
  desc.guid = v.guid;
  return desc;
}

u32 Bits(f32 f) { return std::bit_cast<u32>(f); }
f32 Float(u32 u) { return std::bit_cast<f32>(u); }

// The codes 1 to 8 map onto the core's order by subtracting one, so a value of 4 becomes core code
// 3. Anything else, such as an unset 0, always passes.
SgpuCompare Compare(u32 d3dcmp) { return d3dcmp >= 1 && d3dcmp <= 8 ? (SgpuCompare)(d3dcmp - 1) : SGPU_CMP_ALWAYS; }

SgpuBlendFactor Blend(u32 factor, SgpuBlendFactor fallback) {
  // Codes 1 to 11 line up with the core's factors after subtracting one. Values outside take the
  // caller's fallback, which differs for source and destination.
  return factor >= 1 && factor <= 11 ? (SgpuBlendFactor)(factor - 1) : fallback;
}

SgpuSource ArgSource(u32 arg) {
  // Only the low four bits choose the source; modifier bits above them are ignored.
  switch (arg & 0xF) {
    case D3DTA_TEXTURE: return SGPU_SRC_TEXTURE;
    case D3DTA_TFACTOR: return SGPU_SRC_CONSTANT;
    default: return SGPU_SRC_ITERATED;  // diffuse, or the current colour of stage 0
  }
}

SgpuSource StageSource(u32 op, u32 arg1, u32 arg2) {
  const SgpuSource a = ArgSource(arg1), b = ArgSource(arg2);
  switch (op) {
    case D3DTOP_SELECTARG1: return a;
    case D3DTOP_SELECTARG2: return b;
    case D3DTOP_MODULATE:
      // Multiplication needs the texture on one side, and either side will do. Products without
      // it, or of the texture with itself, are counted as unsupported and fall back to the first
      // argument.
      if (a == SGPU_SRC_TEXTURE || b == SGPU_SRC_TEXTURE) {
        const SgpuSource other = a == SGPU_SRC_TEXTURE ? b : a;
        if (other == SGPU_SRC_ITERATED) return SGPU_SRC_TEXTURE_X_ITERATED;
        if (other == SGPU_SRC_CONSTANT) return SGPU_SRC_TEXTURE_X_CONSTANT;
      }
      ++gDdCalls[DDC_Unsupported];
      return a;
    case D3DTOP_DISABLE: return SGPU_SRC_ITERATED;
    default: ++gDdCalls[DDC_Unsupported]; return a;
  }
}

DdSurface* DepthOf(const DdSurface* target) {
  // Looked up for every draw and clear, so a depth buffer attached after the device was made is
  // picked up.
  for (DdSurface* a : target->attached)
    if (a->caps & DDSCAPS_ZBUFFER) return a;
  return nullptr;
}

void Decode(DdSurface* s) {
  // Texels are converted once per version, so a texture drawn many times unchanged costs nothing
  // more here.
  if (s->decodedVersion == s->version) return;
  Sgpu_Flush();  // the texels may be a render target's, and queued commands sample the old ones
  SgpuTexFormat f = SGPU_TEX_565;
  TexelFormat(s->format, &f);
  s->decoded.resize((size_t)s->width * s->height);
  // Converted row by row because surface rows may be padded, while the decoded copy is packed.
  for (u32 y = 0; y < s->height; ++y)
    Sgpu_DecodeTexels(f, s->memory.data() + (size_t)y * s->pitch, s->width, s->decoded.data() + (size_t)y * s->width);
  s->decodedVersion = s->version;
}

void BuildState(D3dDevice* dev) {
  const u32* rs = dev->rs;
  const u32* tss = dev->tss;
  SgpuState& st = dev->state;
  // Translates the raw state words into the core's state. It does not touch the texture's levels,
  // which BindTexture fills on every draw.
  st.colourSource = StageSource(tss[D3DTSS_COLOROP], tss[D3DTSS_COLORARG1], tss[D3DTSS_COLORARG2]);
  st.alphaSource = StageSource(tss[D3DTSS_ALPHAOP], tss[D3DTSS_ALPHAARG1], tss[D3DTSS_ALPHAARG2]);
  st.constant = rs[D3DRENDERSTATE_TEXTUREFACTOR];
  const bool blend = rs[D3DRENDERSTATE_ALPHABLENDENABLE];
  // With blending off, the factors one and zero make the source replace the destination.
  st.srcColour = blend ? Blend(rs[D3DRENDERSTATE_SRCBLEND], SGPU_BF_ONE) : SGPU_BF_ONE;
  st.dstColour = blend ? Blend(rs[D3DRENDERSTATE_DESTBLEND], SGPU_BF_ZERO) : SGPU_BF_ZERO;
  // Render targets have no alpha bits (565, 555, 24 bits, X8R8G8B8), so the
  // alpha written is the source's and the core keeps its fast blends.
  st.srcAlpha = SGPU_BF_ONE;
  st.dstAlpha = SGPU_BF_ZERO;
  // A disabled alpha test is expressed as a comparison that always passes.
  st.alphaFunc = rs[D3DRENDERSTATE_ALPHATESTENABLE] ? Compare(rs[D3DRENDERSTATE_ALPHAFUNC]) : SGPU_CMP_ALWAYS;
  st.alphaRef = (u8)rs[D3DRENDERSTATE_ALPHAREF];
  st.depthTest = rs[D3DRENDERSTATE_ZENABLE] != 0;
  st.depthFunc = Compare(rs[D3DRENDERSTATE_ZFUNC]);
  // Turning depth off also stops depth writes, whatever the write flag says.
  st.depthWrite = rs[D3DRENDERSTATE_ZENABLE] && rs[D3DRENDERSTATE_ZWRITEENABLE];
  st.fogMode = SGPU_FOG_OFF;
  if (rs[D3DRENDERSTATE_FOGENABLE]) {
    switch (rs[D3DRENDERSTATE_FOGTABLEMODE]) {
      case D3DFOG_LINEAR: st.fogMode = SGPU_FOG_LINEAR; break;
      case D3DFOG_EXP: st.fogMode = SGPU_FOG_EXP; break;
      case D3DFOG_EXP2: st.fogMode = SGPU_FOG_EXP2; break;
      default: break;  // vertex fog is not modelled
    }
  }
  st.fogApply = SGPU_FOGAPPLY_BLEND;
  st.fogColour = rs[D3DRENDERSTATE_FOGCOLOR] & 0xFFFFFF;
  st.fogStart = Float(rs[D3DRENDERSTATE_FOGSTART]);
  st.fogEnd = Float(rs[D3DRENDERSTATE_FOGEND]);
  st.fogDensity = Float(rs[D3DRENDERSTATE_FOGDENSITY]);
  SgpuTexture& t = st.texture;
  const u32 address = tss[D3DTSS_ADDRESSU];
  t.clampS = address == D3DTADDRESS_CLAMP;
  t.clampT = tss[D3DTSS_ADDRESSV] == D3DTADDRESS_CLAMP;
  t.magBilinear = tss[D3DTSS_MAGFILTER] == D3DTFG_LINEAR;
  t.minBilinear = tss[D3DTSS_MINFILTER] == D3DTFN_LINEAR;
  // The core has no blend between levels; a dithered level choice stands for it.
  t.mipMode = tss[D3DTSS_MIPFILTER] == D3DTFP_LINEAR  ? SGPU_MIP_NEAREST_DITHER
              : tss[D3DTSS_MIPFILTER] == D3DTFP_POINT ? SGPU_MIP_NEAREST
                                                      : SGPU_MIP_NONE;
  t.lodBias = 0;
  dev->stateDirty = false;
}

// Points the core at the bound texture's levels, decoded when they changed.
void BindTexture(D3dDevice* dev) {
  SgpuTexture& t = dev->state.texture;
  // Starts from no levels, so an unbound or lost texture leaves the count at 0.
  t.levelCount = 0;
  DdSurface* s = dev->texture;
  if (!s || s->lost) return;
  t.format = SGPU_TEX_8888;
  // The levels from the bound surface down its mipmap chain, from MAXMIPLEVEL on.
  DdSurface* root = ChainRoot(s);
  std::vector<DdSurface*>& chain = root->chain;
  // The first entry below the bound surface: the chain's start for the root, or the place after
  // itself for a lower level.
  const auto from = s == root ? chain.begin() : std::find(chain.begin(), chain.end(), s) + 1;
  const u32 skip = dev->tss[D3DTSS_MAXMIPLEVEL];
  u32 index = 0;
  for (DdSurface* level = s; level && t.levelCount < kSgpuMaxLevels; ++index) {
    // Levels before MAXMIPLEVEL are passed over, but the last one is always taken, so at least one
    // level is stored. With a 256-wide root and a value of 2, the first stored level is 64 wide.
    if (index >= skip || level == (chain.empty() ? s : chain.back())) {
      Decode(level);
      // Stores a pointer into the decoded copy, not a copy of it. Decode and Destroy flush before
      // they change or free those texels.
      t.levels[t.levelCount++] = {reinterpret_cast<const u8*>(level->decoded.data()),
                                  (u8)std::countr_zero(level->width), (u8)std::countr_zero(level->height)};
      // Without mipmapping one level is enough, and the rest need not be decoded.
      if (t.mipMode == SGPU_MIP_NONE) break;
    }
    const auto next = from + index;
    level = next < chain.end() ? *next : nullptr;
  }
  // The texel size of the first stored level, which need not be the bound surface's when levels
  // were skipped.
  t.scaleS = (f32)(1u << t.levels[0].widthLog2);
  t.scaleT = (f32)(1u << t.levels[0].heightLog2);
}

// What Begin hands to End. shadowed means that this one operation loaded the shadow itself and
// must store it back.
struct TargetScope {
  D3dDevice* dev;
  SgpuTarget target;
  bool shadowed;
};

void LoadShadow(D3dDevice* dev) {
  // Drawing still queued for the surface has to land before its pixels are read.
  Sgpu_Flush();
  DdSurface* s = dev->target;
  dev->shadow.resize((size_t)s->width * s->height);
  for (u32 y = 0; y < s->height; ++y)
    for (u32 x = 0; x < s->width; ++x)
      dev->shadow[(size_t)y * s->width + x] =
          ToArgb(s, ReadPixel(s->memory.data() + (size_t)y * s->pitch + (size_t)x * s->pixelBytes, s->pixelBytes));
}

void StoreShadow(D3dDevice* dev) {
  // Drawing queued into the shadow has to land before it is copied back. The whole surface is
  // rewritten, not just what was drawn.
  Sgpu_Flush();
  DdSurface* s = dev->target;
  for (u32 y = 0; y < s->height; ++y)
    for (u32 x = 0; x < s->width; ++x) {
      const u32 p = FromArgb(s, dev->shadow[(size_t)y * s->width + x]);
      std::memcpy(s->memory.data() + (size_t)y * s->pitch + (size_t)x * s->pixelBytes, &p, s->pixelBytes);
    }
  ++s->version;
}

// The core's view of the render target: the surface itself, or inside a
// scene the 8888 copy of a format the core does not draw.
TargetScope Begin(D3dDevice* dev) {
  DdSurface* s = dev->target;
  TargetScope scope{dev, TargetOf(s), false};
  if (!NativeTarget(s)) {
    // Inside a scene the shadow loaded by D3dDevice_BeginScene is reused. Outside one it is loaded
    // here and written back by End, a full conversion each way for a single draw or clear.
    if (!dev->inScene) LoadShadow(dev);
    scope.shadowed = !dev->inScene;
    scope.target.colour = dev->shadow.data();
    scope.target.width = (i32)s->width;
    scope.target.height = (i32)s->height;
    scope.target.colourStride = (i32)s->width;
    scope.target.format = SGPU_BUF_8888;
  }
  if (DdSurface* z = DepthOf(s)) {
    scope.target.depth = reinterpret_cast<u32*>(z->memory.data());
    // Depth surfaces use 4 bytes per pixel whatever their format, so the pitch divided by 4 is the
    // stride in values.
    scope.target.depthStride = z->pitch / 4;
  }
  return scope;
}

// Drawing is queued in the core's bins; a locked target is being written by
// the program, so what was drawn lands at once.
void End(const TargetScope& scope) {
  if (scope.dev->target->locked) Sgpu_Flush();
  if (scope.shadowed) StoreShadow(scope.dev);
  else ++scope.dev->target->version;
}

bool Culled(u32 cull, const SgpuVertex& a, const SgpuVertex& b, const SgpuVertex& c, bool flip) {
  if (cull == D3DCULL_NONE) return false;
  // Twice the signed area with y pointing down: (0,0), (10,0), (0,10) gives 100, which is
  // clockwise on the screen. Counter-clockwise culling drops negative areas, other modes drop
  // positive ones, and an area of zero is kept by both.
  f32 area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (flip) area = -area;
  return cull == D3DCULL_CCW ? area < 0 : area > 0;
}

// Offsets of the fields of a pre-transformed vertex format; false for others.
struct FvfLayout {
  // -1 marks a field the format does not have; Draw then uses white or zero texture coordinates.
  i32 diffuse = -1, tex = -1;
  u32 stride = 16;
};
bool Layout(u32 fvf, FvfLayout* out) {
  // Screen-space positions alone are accepted, as nothing here transforms vertices.
  if ((fvf & 0xE) != D3DFVF_XYZRHW) return false;
  FvfLayout l;
  // Fields follow the 16 bytes of position in a fixed order. With diffuse, specular and one
  // texture set, diffuse is at 16, specular at 20 and texture at 24, for a stride of 32.
  if (fvf & D3DFVF_DIFFUSE) l.diffuse = (i32)l.stride, l.stride += 4;
  if (fvf & D3DFVF_SPECULAR) l.stride += 4;
  const u32 texCount = (fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF;
  if (texCount > 8) return false;
  if (texCount) l.tex = (i32)l.stride;
  // All sets add to the stride at two floats each, but Draw reads the first set only.
  l.stride += texCount * 8;
  *out = l;
  return true;
}

HResult Draw(D3dDevice* dev, u32 type, u32 fvf, const u8* data, u32 count) {
  FvfLayout l;
  if (!Layout(fvf, &l)) {
    ++gDdCalls[DDC_Unsupported];
    return DDERR_INVALIDPARAMS;
  }
  // Counted but still drawn; Begin handles the missing scene.
  if (!dev->inScene) ++gDdCalls[DDC_DrawOutsideScene];
  if (dev->stateDirty) BuildState(dev);
  // Runs for every draw, since texels can change through a lock, blit or render without any state
  // being set.
  BindTexture(dev);
  auto& v = dev->verts;
  v.resize(count);
  for (u32 i = 0; i < count; ++i) {
    const u8* p = data + (size_t)i * l.stride;
    f32 f[4], uv[2] = {0, 0};
    std::memcpy(f, p, 16);
    u32 argb = 0xFFFFFFFF;
    if (l.diffuse >= 0) std::memcpy(&argb, p + l.diffuse, 4);
    if (l.tex >= 0) std::memcpy(uv, p + l.tex, 8);
    // A vertex without a usable rhw is drawn without perspective.
    const f32 q = f[3] > 0 && f[3] < 1e30f ? f[3] : 1.0f;
    // Texture coordinates go in multiplied by q, and depth is scaled to 0..65536, the same scale
    // D3dDevice_Clear uses. With u 0.5, z 0.5 and rhw 0.25, the values are 0.125, 32768 and 0.25.
    v[i] = {f[0], f[1], argb, uv[0] * q, uv[1] * q, f[2] * 65536.0f, q};
  }
  const TargetScope scope = Begin(dev);
  const SgpuTarget& t = scope.target;
  const SgpuState& st = dev->state;
  const u32 cull = dev->rs[D3DRENDERSTATE_CULLMODE];
  std::vector<u32>& corners = dev->corners;
  // Room for the most triangles the types can give: a strip or fan of 6 vertices makes 4
  // triangles, 12 indices, while a list makes fewer. The small counts are handled apart because
  // count - 2 would wrap.
  corners.resize(count < 3 ? 0 : 3 * (size_t)(count - 2));
  u32* out = corners.data();
  // Appends the three indices of a triangle that survives culling. out may therefore end short of
  // the reserved space, and its distance from the start gives the final count.
  auto tri = [&](u32 a, u32 b, u32 c, bool flip) {
    if (Culled(cull, v[a], v[b], v[c], flip)) return;
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out += 3;
  };
  switch (type) {
    case D3DPT_POINTLIST:
      for (u32 i = 0; i < count; ++i) Sgpu_QueuePoint(t, st, v[i]);
      break;
    case D3DPT_LINELIST:
      // An odd vertex at the end is ignored, so 5 vertices give 2 lines. Triangle lists drop
      // incomplete triples in the same way.
      for (u32 i = 1; i < count; i += 2) Sgpu_QueueLine(t, st, v[i - 1], v[i]);
      break;
    case D3DPT_LINESTRIP:
      for (u32 i = 1; i < count; ++i) Sgpu_QueueLine(t, st, v[i - 1], v[i]);
      break;
    case D3DPT_TRIANGLELIST:
      for (u32 i = 2; i < count; i += 3) tri(i - 2, i - 1, i, false);
      break;
    case D3DPT_TRIANGLESTRIP:
      // Every second triangle of a strip winds the other way, so the culling test is flipped for
      // odd i. The index order itself is left as it is.
      for (u32 i = 2; i < count; ++i) tri(i - 2, i - 1, i, i & 1);
      break;
    case D3DPT_TRIANGLEFAN:
      for (u32 i = 2; i < count; ++i) tri(0, i - 1, i, false);
      break;
    // An unknown type draws nothing and is counted, yet the call still answers DD_OK.
    default: ++gDdCalls[DDC_Unsupported]; break;
  }
  if (out != corners.data()) Sgpu_QueueTriangles(t, st, v.data(), corners.data(), u32(out - corners.data()) / 3);
  End(scope);
  return DD_OK;
}

}  // namespace

u32 D3d_Release(D3dObject* d3d) {
  if (!d3d) return 0;
  if (--d3d->refs) return d3d->refs;
  DdObject* owner = d3d->owner;
  delete d3d;
  ReleaseObject(owner);
  return 0;
}

HResult D3d_EnumDevices(D3dObject* d3d, D3dEnumDeviceCallback callback, void* context) {
  const DdProfileDriver* d = d3d ? DriverOf(d3d->owner) : nullptr;
  if (!d || !callback) return DDERR_INVALIDPARAMS;
  // A copy, so the callback may change the profile while the list is being walked.
  const std::vector<DdProfileDevice> devices = d->devices;
  for (const DdProfileDevice& v : devices) {
    const D3dDeviceDesc desc = DescOf(v);
    if (!callback(v.description.c_str(), v.name.c_str(), &desc, context)) break;
  }
  return DD_OK;
}

HResult D3d_EnumZBufferFormats(D3dObject* d3d, const DdGuid* device, D3dEnumFormatCallback callback, void* context) {
  const DdProfileDevice* v = FindDevice(d3d, device);
  if (!v || !callback) return DDERR_INVALIDPARAMS;
  const std::vector<DdPixelFormat> formats = v->zFormats;
  for (const DdPixelFormat& f : formats)
    if (!callback(&f, context)) break;
  return DD_OK;
}

HResult D3d_CreateDevice(D3dObject* d3d, const DdGuid* device, DdSurface* target, D3dDevice** out) {
  ++gDdCalls[DDC_CreateDevice];
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  const DdProfileDevice* v = FindDevice(d3d, device);
  if (!v || !target || !(target->caps & DDSCAPS_3DDEVICE)) return DDERR_INVALIDPARAMS;
  const u32 bits = target->format.bitCount;
  // The target's depth must be one the device lists in its caps; with the default profile that
  // means 16 or 32 bits, not 24.
  const u32 depthFlag = bits == 16 ? (u32)DDBD_16 : bits == 24 ? (u32)DDBD_24 : bits == 32 ? (u32)DDBD_32 : 0u;
  if (!(v->caps.renderBitDepth & depthFlag)) return DDERR_INVALIDPIXELFORMAT;
  // A hardware device draws into video memory, the emulation into system memory.
  const bool hardware = v->caps.devCaps & D3DDEVCAPS_HWRASTERIZATION;
  if (hardware != target->video) return DDERR_INVALIDPARAMS;
  auto* dev = new D3dDevice;
  dev->d3d = d3d;
  ++d3d->refs;
  dev->target = target;
  DdSurface_AddRef(target);
  dev->profile = v;
  u32* rs = dev->rs;
  // Depth testing starts on only if a depth buffer is attached by now. After attaching one later,
  // the caller has to enable it.
  rs[D3DRENDERSTATE_ZENABLE] = DepthOf(target) ? 1 : 0;
  rs[D3DRENDERSTATE_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRENDERSTATE_ZWRITEENABLE] = 1;
  rs[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
  rs[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRENDERSTATE_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = 1;
  rs[D3DRENDERSTATE_FOGEND] = Bits(1.0f);
  rs[D3DRENDERSTATE_FOGDENSITY] = Bits(1.0f);
  rs[D3DRENDERSTATE_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRENDERSTATE_CLIPPING] = 1;
  rs[D3DRENDERSTATE_LIGHTING] = 1;
  rs[D3DRENDERSTATE_COLORVERTEX] = 1;
  rs[D3DRENDERSTATE_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRENDERSTATE_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  u32* tss = dev->tss;
  // The defaults modulate the texture with the vertex colour and take alpha from the texture
  // alone.
  tss[D3DTSS_COLOROP] = D3DTOP_MODULATE;
  tss[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
  tss[D3DTSS_COLORARG2] = D3DTA_CURRENT;
  tss[D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
  tss[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
  tss[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
  tss[D3DTSS_ADDRESS] = tss[D3DTSS_ADDRESSU] = tss[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
  tss[D3DTSS_MAGFILTER] = D3DTFG_POINT;
  tss[D3DTSS_MINFILTER] = D3DTFN_POINT;
  tss[D3DTSS_MIPFILTER] = D3DTFP_NONE;
  dev->viewport = {0, 0, target->width, target->height, 0.0f, 1.0f};
  if (!NativeTarget(target)) LoadShadow(dev);
  *out = dev;
  return DD_OK;
}

HResult D3d_CreateVertexBuffer(D3dObject* d3d, const D3dVertexBufferDesc* desc, D3dVertexBuffer** out, u32) {
  ++gDdCalls[DDC_CreateVertexBuffer];
  if (!d3d || !desc || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  FvfLayout l;
  if (Sys().profile.failVertexBuffer) return DDERR_OUTOFVIDEOMEMORY;
  // Refusing unsupported vertex formats here is what lets D3dDevice_DrawPrimitiveVB rely on the
  // layout later.
  if (desc->size != 16 || !Layout(desc->fvf, &l) || desc->numVertices < 1 || desc->numVertices > 65536)
    return DDERR_INVALIDPARAMS;
  auto* vb = new D3dVertexBuffer;
  vb->desc = *desc;
  vb->data.assign((size_t)desc->numVertices * l.stride, 0);
  *out = vb;
  return DD_OK;
}

HResult D3dVertexBuffer_Lock(D3dVertexBuffer* vb, u32, void** data, u32* bytes) {
  if (!vb || !data) return DDERR_INVALIDPARAMS;
  // One lock at a time, and while it is held D3dDevice_DrawPrimitiveVB refuses the buffer. The
  // lock covers all the data; there is no range.
  if (vb->locked) return D3DERR_VERTEXBUFFERLOCKED;
  vb->locked = true;
  *data = vb->data.data();
  if (bytes) *bytes = (u32)vb->data.size();
  return DD_OK;
}

HResult D3dVertexBuffer_Unlock(D3dVertexBuffer* vb) {
  if (!vb) return DDERR_INVALIDPARAMS;
  if (!vb->locked) return DDERR_NOTLOCKED;
  vb->locked = false;
  return DD_OK;
}

u32 D3dVertexBuffer_Release(D3dVertexBuffer* vb) {
  if (!vb) return 0;
  if (--vb->refs) return vb->refs;
  delete vb;
  return 0;
}

u32 D3dDevice_Release(D3dDevice* dev) {
  if (!dev) return 0;
  if (--dev->refs) return dev->refs;
  Sgpu_Flush();  // queued drawing may target its shadow
  // These releases may free the surfaces and the Direct3D object, each of which can in turn let
  // the DirectDraw object go.
  if (dev->texture) DdSurface_Release(dev->texture);
  DdSurface_Release(dev->target);
  D3d_Release(dev->d3d);
  delete dev;
  return 0;
}

HResult D3dDevice_GetCaps(D3dDevice* dev, D3dDeviceDesc* out) {
  if (!dev || !out) return DDERR_INVALIDPARAMS;
  *out = DescOf(*dev->profile);
  return DD_OK;
}

HResult D3dDevice_EnumTextureFormats(D3dDevice* dev, D3dEnumFormatCallback callback, void* context) {
  if (!dev || !callback) return DDERR_INVALIDPARAMS;
  const std::vector<DdPixelFormat> formats = dev->profile->textureFormats;
  for (const DdPixelFormat& f : formats)
    if (!callback(&f, context)) break;
  return DD_OK;
}

HResult D3dDevice_SetRenderState(D3dDevice* dev, u32 state, u32 value) {
  ++gDdCalls[DDC_SetRenderState];
  if (!dev || state >= D3DRENDERSTATE_COUNT) return DDERR_INVALIDPARAMS;
  dev->rs[state] = value;
  dev->stateDirty = true;
  return DD_OK;
}

HResult D3dDevice_SetTextureStageState(D3dDevice* dev, u32 stage, u32 type, u32 value) {
  ++gDdCalls[DDC_SetTextureStageState];
  if (!dev || type >= D3DTSS_COUNT || stage >= 8) return DDERR_INVALIDPARAMS;
  // Later stages are accepted and dropped, so callers that set them up do not fail. The getters
  // answer 0 or null for them.
  if (stage != 0) return DD_OK;  // one stage is drawn
  dev->tss[type] = value;
  // The combined address mode overwrites both directions, so a separate U or V setting must come
  // after it to last.
  if (type == D3DTSS_ADDRESS) dev->tss[D3DTSS_ADDRESSU] = dev->tss[D3DTSS_ADDRESSV] = value;
  dev->stateDirty = true;
  return DD_OK;
}

HResult D3dDevice_SetTexture(D3dDevice* dev, u32 stage, DdSurface* texture) {
  ++gDdCalls[DDC_SetTexture];
  if (!dev || stage >= 8 || (texture && !(texture->caps & DDSCAPS_TEXTURE))) return DDERR_INVALIDPARAMS;
  if (stage != 0) return DD_OK;
  // Referenced before the old one is released, so binding the same texture again cannot free it.
  // The state is not marked dirty because BindTexture looks at the texture on every draw.
  if (texture) DdSurface_AddRef(texture);
  if (dev->texture) DdSurface_Release(dev->texture);
  dev->texture = texture;
  return DD_OK;
}

HResult D3dDevice_SetViewport(D3dDevice* dev, const D3dViewport* viewport) {
  ++gDdCalls[DDC_SetViewport];
  // The sums are made in 64 bits, so a large offset cannot wrap past the test. The viewport limits
  // D3dDevice_Clear; Draw does not use it, as its vertices are already in screen space.
  if (!dev || !viewport || (u64)viewport->x + viewport->width > dev->target->width ||
      (u64)viewport->y + viewport->height > dev->target->height)
    return DDERR_INVALIDPARAMS;
  dev->viewport = *viewport;
  return DD_OK;
}

HResult D3dDevice_SetTransform(D3dDevice* dev, u32 type, const D3dMatrix* matrix) {
  ++gDdCalls[DDC_SetTransform];
  if (!dev || !matrix) return DDERR_INVALIDPARAMS;
  // Only the projection is kept, for D3dDevice_GetTransform to return; other types are accepted
  // without effect, and drawing uses none of them.
  if (type == D3DTRANSFORMSTATE_PROJECTION) dev->projection = *matrix;
  return DD_OK;
}

HResult D3dDevice_BeginScene(D3dDevice* dev) {
  ++gDdCalls[DDC_BeginScene];
  if (!dev || dev->inScene) return DDERR_GENERIC;
  // Reloaded at each scene so that locks and blits made on the target since the last one are seen.
  if (!NativeTarget(dev->target)) LoadShadow(dev);
  dev->inScene = true;
  return DD_OK;
}

HResult D3dDevice_EndScene(D3dDevice* dev) {
  ++gDdCalls[DDC_EndScene];
  if (!dev || !dev->inScene) return DDERR_GENERIC;
  // For such a target this is the moment the scene's drawing reaches the surface; until then it
  // exists only in the shadow.
  if (!NativeTarget(dev->target)) StoreShadow(dev);
  dev->inScene = false;
  return DD_OK;
}

HResult D3dDevice_Clear(D3dDevice* dev, u32 count, const DdRect* rects, u32 flags, u32 colour, f32 z, u32) {
  ++gDdCalls[DDC_Clear];
  if (!dev || (count && !rects)) return DDERR_INVALIDPARAMS;
  const D3dViewport& vp = dev->viewport;
  const DdRect whole{(i32)vp.x, (i32)vp.y, (i32)(vp.x + vp.width), (i32)(vp.y + vp.height)};
  const TargetScope scope = Begin(dev);
  const u32 depth = Sgpu_DepthValue(std::clamp(z, 0.0f, 1.0f) * 65536.0f);
  // With no rectangles the loop runs once for the whole viewport.
  for (u32 i = 0; i < std::max(count, 1u); ++i) {
    const DdRect r0 = count ? rects[i] : whole;
    // Each rectangle is cut to the viewport, and one that ends up empty is skipped without failing
    // the call.
    const DdRect r{std::max(r0.left, whole.left), std::max(r0.top, whole.top), std::min(r0.right, whole.right),
                   std::min(r0.bottom, whole.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) continue;
    Sgpu_QueueClear(scope.target, r.left, r.top, r.right, r.bottom, colour, depth, flags & D3DCLEAR_TARGET,
                    flags & D3DCLEAR_ZBUFFER);
  }
  End(scope);
  return DD_OK;
}

HResult D3dDevice_DrawPrimitive(D3dDevice* dev, u32 type, u32 fvf, const void* vertices, u32 count, u32) {
  ++gDdCalls[DDC_DrawPrimitive];
  if (!dev || (!vertices && count)) return DDERR_INVALIDPARAMS;
  return Draw(dev, type, fvf, static_cast<const u8*>(vertices), count);
}

HResult D3dDevice_DrawPrimitiveVB(D3dDevice* dev, u32 type, D3dVertexBuffer* vb, u32 start, u32 count, u32) {
  ++gDdCalls[DDC_DrawPrimitiveVB];
  // The sum is made in 64 bits so that a large start cannot wrap around and pass.
  if (!dev || !vb || (u64)start + count > vb->desc.numVertices) return DDERR_INVALIDPARAMS;
  if (vb->locked) return D3DERR_VERTEXBUFFERLOCKED;
  FvfLayout l;
  // The result needs no check: the format was accepted when the buffer was created. The stride
  // turns the start index into a byte offset.
  Layout(vb->desc.fvf, &l);
  return Draw(dev, type, vb->desc.fvf, vb->data.data() + (size_t)start * l.stride, count);
}

u32 D3dDevice_GetRenderState(D3dDevice* dev, u32 state) {
  return dev && state < D3DRENDERSTATE_COUNT ? dev->rs[state] : 0;
}

u32 D3dDevice_GetTextureStageState(D3dDevice* dev, u32 stage, u32 type) {
  return dev && stage == 0 && type < D3DTSS_COUNT ? dev->tss[type] : 0;
}

D3dMatrix D3dDevice_GetTransform(D3dDevice* dev, u32) { return dev ? dev->projection : D3dMatrix{}; }

// A borrowed pointer: no reference is added, so the caller must not release it.
DdSurface* D3dDevice_GetTexture(D3dDevice* dev, u32 stage) { return dev && stage == 0 ? dev->texture : nullptr; }
