// The LZSS decoder of packed textures and group containers: ring of 4096
// bytes starting zeroed, first write at 4078, matches of 3 to 18 bytes.
#pragma once
#include "core/types.h"

// Decodes *srcLen bytes of stream into dst; *dstLen in is dst's capacity, out
// the number of bytes written. Ends when the input is used up (also inside a
// match pair) or dst is full; never reads or writes outside either buffer.
void LZSS_DecodeMem(const u8* src, u8* dst, u32* srcLen, u32* dstLen);
// The most bytes one byte of stream can become (a flag byte and eight
// 18-byte matches from 17 bytes): a stated size above packed x this is a lie.
constexpr u64 kLzssMaxExpansion = 9;
