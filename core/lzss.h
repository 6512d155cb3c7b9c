// The LZSS decoder (ring 4096, matches of 3 to 18 bytes, ring starting zeroed).
#pragma once
#include "core/types.h"

// Decodes *srcLen bytes of stream into dst; *dstLen in is dst's capacity, out
// the number of bytes written. Ends when the input is used up or dst is full.
void LZSS_DecodeMem(const u8* src, u8* dst, u32* srcLen, u32* dstLen);
