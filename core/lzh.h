// The LZHUF codec (LZSS with adaptive Huffman coding) of save-file thumbnails
// and skinned model files: ring of 4096 bytes starting zeroed, matches of 3
// to 60 bytes, bits most significant first, no size header in the stream.
// The codec state is module-level: one call at a time.
#pragma once
#include "core/types.h"

// Produces exactly *dstLen bytes (the stream carries no length, so the caller
// keeps it) from *srcLen bytes of stream; input past the end reads as zero
// bits, so any input decodes without leaving either buffer. *dstLen out is
// the number written. 0 when a buffer is missing.
int LZH_DecodeMem(const u8* src, u8* dst, u32* srcLen, u32* dstLen);
// The most bytes one byte of stream can stand for: a match of 60 bytes takes
// at least a one-bit code and nine position bits. A stated size beyond this
// times the stream's length cannot be a whole stream.
constexpr u64 kLzhMaxExpansion = 48;

// Encodes *srcLen bytes; *outLen in is dst's capacity, out the bytes written.
// Incompressible data grows, so the capacity may need to exceed the input:
// when it is too small the call answers 0 with *outLen = 0 and has written
// nothing past the capacity.
int LZH_EncodeMem(const u8* src, u8* dst, u32* srcLen, u32* outLen);
