// Materials: every texture of the game, in the one table gMaterials.
//
// Loaders hand a loaded image to Tex_Prepare (or fill a record and call
// Tex_BuildMips), then Materials_Merge reuses an identical record (same
// identity hash and 16 name bytes) or has the back end create the device
// texture and appends a copy. Records live in the script space; the back end's
// device texture is an id in `handle` (0 = not resident), never a pointer.
#pragma once
#include "core/space.h"
#include "core/types.h"
#include "render/render.h"

#include <cstddef>

// Material flags.
enum : u32 {
  kMatBlended = 0x10,
  kMatAdditive = 0x20,       // with kMatBlended
  kMatAlphaOnly = 0x40,      // the texture supplies alpha only
  kMatCutOut = 0x80,         // one-bit alpha, alpha-tested, not blended
  kMatSurfaceMask = 0xF00,   // carried from the image, part of the identity
  kMatClamp = 0x1000,        // clamp texture coordinates instead of wrapping
  kMatFpsMask = 0xFF0000,    // frames per second
  kMatAnimated = 0x1000000,
  kMatCellSheet = 0x2000000, // frames laid out as cells (cellLayout)
  kMatTwoSided = 0x4000000,  // no back-face test
};
constexpr u32 kMatFpsShift = 16;

// Pixel format codes: four hex digits, the bits of alpha, red, green, blue.
enum : i32 {
  kFmt888 = 0x888,     // source: blue, green, red bytes
  kFmt8888 = 0x8888,   // source: blue, green, red, alpha bytes
  kFmt8000 = 0x8000,   // source and device: one alpha byte
  kFmt565 = 0x565,     // device
  kFmt1555 = 0x1555,   // device, from 8888 with the cut-out flag
  kFmt4444 = 0x4444,   // device, from 8888 otherwise
};
// (sum of the four digits + 7) / 8.
constexpr i32 Tex_BytesPerPixel(i32 format) {
  return (((format >> 12) & 15) + ((format >> 8) & 15) + ((format >> 4) & 15) +
          (format & 15) + 7) / 8;
}

struct Material {
  u32 identity;            // identity hash; with the name, decides reuse
  char name[16];           // compared over all 16 bytes
  u32 flags;
  u16 usesThisFrame;       // kept by the Glide texture-memory manager
  u16 keepFullDetail;      // set by the Glide R_SetMaterial
  i32 width, height;       // largest level, texels
  i32 format;              // device pixel format
  i32 level0Bytes;
  i32 frameBytes;          // one frame's whole (padded) mip chain
  i32 frameCount;          // at least 1
  i32 levelCount;          // mip levels stored per frame
  i32 largeLog2;           // floor(log2(max(width, height)))
  i32 smallLog2;           // larger side of the smallest level, log2
  i32 aspectLog2;          // log2(w/h), negative when taller than wide
  u32 reserved;
  u32 lastFrameTime;       // G_FrameTick at the last frame step
  u16 currentFrame;
  u16 cellLayout;          // cell sheets: columns in the high byte, rows in the low
  u32 handle;              // back end's device texture id, 0 when not resident
  Addr32<u8> pixels;       // frameCount chains of frameBytes, device format
};
static_assert(sizeof(Material) == 88);
static_assert(offsetof(Material, flags) == 20);
static_assert(offsetof(Material, usesThisFrame) == 24);
static_assert(offsetof(Material, width) == 28);
static_assert(offsetof(Material, frameBytes) == 44);
static_assert(offsetof(Material, frameCount) == 48);
static_assert(offsetof(Material, aspectLog2) == 64);
static_assert(offsetof(Material, lastFrameTime) == 72);
static_assert(offsetof(Material, currentFrame) == 76);
static_assert(offsetof(Material, cellLayout) == 78);
static_assert(offsetof(Material, handle) == 80);
static_assert(offsetof(Material, pixels) == 84);

constexpr u32 kSpaceMaterialPixels = SpaceTag("TEXP");

// The 48-byte image record that containers store and deliver.
struct ImageRecord {
  u32 first;         // not read here
  char name[16];
  i32 width;         // 1..256
  i32 height;        // > 0 (at most kTexMaxHeight)
  u32 formatWord;    // source format in the low bits plus marker bits
  i32 frames;        // 0 counts as 1
  i32 framesPerSecond;  // 0 counts as 10
  i32 packedSize;    // LZSS-packed size, 0 when not packed
  u32 pixels;        // file offset in the stored container; space address once relocated
};
static_assert(sizeof(ImageRecord) == 48);
static_assert(offsetof(ImageRecord, width) == 20);
static_assert(offsetof(ImageRecord, pixels) == 44);

// Widest texture, and the most texels of one level the back ends' buffers
// take (256 x 256). Heights are bounded only so that sizes stay far inside
// 32 bits; a tall texture (64 x 512) is fine.
constexpr i32 kTexMaxSide = 256;
constexpr i32 kTexMaxTexels = 256 * 256;
constexpr i32 kTexMaxHeight = 65536;

// ---- The table ------------------------------------------------------------
struct RecordArray;
// RecordArray of Material, addressed by index; its header lives in the space.
extern RecordArray* gMaterials;
// Materials below gBaseTextureCount (fonts, interface art) live for the whole
// run; the rest belong to the level and are dropped at level unload.
extern i32 gBaseTextureCount;
extern i32 gTexAlign;  // byte alignment of mip levels (Glide start), else 0

// Creates the table when missing; answers false when it cannot be made.
bool Materials_Init();
i32 Materials_Count();
// The record at index, or null for an index outside the table.
Material* Materials_Get(i32 index);
// Index of the first record with the same identity and 16 name bytes, or -1.
i32 Materials_Find(const Material* m);
// Creates the device texture, stamps and clears the per-use words, appends a
// copy; answers the new index or -1 when the table cannot grow.
i32 Materials_Add(Material* m);
// The adding rule of every loader: reuse an identical record or add m. m's
// pixels are freed unless the table took them (also when adding failed).
// A null m answers -1.
i32 Materials_Merge(Material* m);
// Drops every record from index `keep` on (device texture and pixels first).
void Materials_Truncate(i32 keep);
// Frees one record's device texture and pixels and clears it; the last
// record leaves the table. A record other materials lie behind stays, empty.
void Materials_Release(i32 index);
// Frees every record and the table (shutdown).
void Materials_Shutdown();
// Every record becomes non-resident, so the back end downloads it again.
void Materials_ResetResidency();
// The frame step of an animated material at time `now` (ms); answers the
// frame to bind.
i32 Material_StepFrame(Material* m, u32 now);
// The blend preset a bind selects for the material's flags.
i32 Material_BlendPreset(const Material* m);

// ---- Texture preparation ----------------------------------------------------
// The staging material of an image (valid until the next call), or null for a
// missing image, a side outside 1..256, or pixels outside the space.
Material* Tex_Prepare(const ImageRecord* image, i32 maxLevels, i32 dataSize);
// The most bytes from image->pixels on that Tex_Prepare(image, any,
// dataSize) reads (0 when it reads none).
u64 Tex_SourceBytes(const ImageRecord* image, i32 dataSize);
// Converts m's pixels (format = the source format, frames frameBytes apart)
// into a new device-format chain; false (m unchanged) when the size is not
// 1..256 on both sides, its frames overlap or the source does not lie inside
// one space block.
bool Tex_BuildMips(Material* m, i32 maxLevels);
void Tex_Copy(void* dst, const void* src, i32 dstFormat, i32 srcFormat, i32 texelCount);
// Whether Tex_Copy converts eight texels a step where the processor can (the
// default) or each texel alone: the same texels either way (tests compare).
void Tex_UseWideCopy(bool wide);
void Tex_Downsample(const Material* m, u8* framePixels);
u16 Tex_Average1555(const u16* row0, const u16* row1);
u16 Tex_Average4444(const u16* row0, const u16* row1);
u32 Tex_NameHash(const char name[16]);
// The identity hash every material maker gives a filled record: its name
// hash and the rotated sum of its sizes, frames, format and flags, with
// 0xA0000000 set.
u32 Tex_Identity(const Material* m);
