// Container files: .GRP model groups, fonts and mesh-level (.OFF) images.
//
// A container is read whole into one script-space block and relocated in
// place: every stored offset the layout names becomes the space address of
// what it points at. Each offset and each count x record size is checked
// against the image before anything is rewritten, so the tables a loader
// reads afterwards lie inside the block.
#pragma once
#include "core/types.h"

constexpr u32 kSpaceContainer = 0x49505247;  // "GRPI"

// Bytes of the records that the offsets of each layout lead to.
enum : u32 {
  kGrpMaterialRecord = 88,  // GRP0/GRP1 textures (Material layout)
  kGrpModelRecord = 44,     // GRP0/GRP1 models
  kGrpAnimRecord = 36,
  kGrpSoundRecord = 48,     // GRP1 sounds
  kOffImageRecord = 48,     // other layout: ImageRecord
  kOffModelRecord = 36,     // other layout: mesh records
};

// The relocated image's space address (one block the caller frees with
// Space_Free), or 0 when the file cannot be read, a packed container does not
// unpack to the size it states, or an offset or table lies outside the image.
// sizeOut, when given, receives the image's size.
u32 Grp_Load(const char* path, u32* sizeOut = nullptr);

// A span of an image that its loader reads apart: its bytes go straight into
// a block of their own (kind `kind`), not into the image.
struct GrpSpan {
  u32 at, bytes;
  u32 kind;
  u32 block;  // set by the load
};
constexpr u32 kGrpMaxSpans = 4;
// Asked with the image's first `have` bytes of `size` (as stored, before
// relocation): the spans to read apart (inside the file, none overlapping,
// none holding a byte that anything else of the load reads: their bytes in
// the image are not the file's), or 0 to read the image whole; or, to be
// asked again with more, 0 and *need past `have` (asked at most twice).
using GrpSpansFn = u32 (*)(const u8* image, u32 have, u32 size, u32* need, GrpSpan spans[kGrpMaxSpans]);

// Grp_Load, with an unpacked mesh-level image's spans that `spans` names
// read straight into blocks of their own: the image then holds every other
// byte (the spans' bytes are not in it), each span its block (the caller's
// to free; 0 when the image was read whole, as for every other container).
// A load that fails frees them. *spanCount receives how many spans it read
// apart.
u32 Grp_LoadApart(const char* path, u32* sizeOut, GrpSpansFn spans, GrpSpan out[kGrpMaxSpans], u32* spanCount);

// Relocation of a loaded image of size bytes at space address image; false
// (image unchanged) when a stored offset or table does not fit in it.
bool Grp_Relocate(u32 image, u32 size);
bool Grp_Relocate0(u32 image, u32 size);
bool Grp_Relocate1(u32 image, u32 size);
