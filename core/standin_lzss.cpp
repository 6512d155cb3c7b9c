// Stand-in until the codecs land: the LZSS decoder that packed textures need.
#include "core/lzss.h"

// Unpacks LZSS data through a zeroed 4096-byte ring; *dstLen brings the room in and takes the
// bytes written out.
void LZSS_DecodeMem(const u8* src, u8* dst, u32* srcLen, u32* dstLen) {
  u8 ring[4096] = {};
  u32 r = 4096 - 18, in = 0, out = 0, flags = 0;
  const u32 inLen = *srcLen, cap = *dstLen;
  auto put = [&](u8 b) {
    dst[out++] = b;
    ring[r] = b;
    r = (r + 1) & 4095;
  };
  while (in < inLen && out < cap) {
    if (((flags >>= 1) & 0x100) == 0) {
      // The 0xFF00 bits run out after eight shifts, so bit 8 clears and the next flag byte is
      // read.
      flags = u32(src[in++]) | 0xFF00;
      if (in >= inLen) break;
    }
    if (flags & 1) {
      put(src[in++]);
      continue;
    }
    if (in + 1 >= inLen) break;
    u32 b0 = src[in++], b1 = src[in++];
    // Bytes 0x34 0x12 give position 0x134 and length 5.
    u32 pos = b0 | ((b1 & 0xF0) << 4), len = (b1 & 0x0F) + 3;
    for (u32 k = 0; k < len && out < cap; ++k) put(ring[(pos + k) & 4095]);
  }
  *dstLen = out;
}
