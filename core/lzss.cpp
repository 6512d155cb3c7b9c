/*
 * Expands flag-selected literals and ring matches, writing each byte to both dst and the ring so
 * that later matches can refer back to it; the ring is static, so calls must not overlap.
 */
#include "core/lzss.h"

#include <algorithm>

namespace {

constexpr u32 kRing = 4096;
constexpr u32 kLongest = 18;
constexpr u32 kThreshold = 2;

struct LzssState {
  u8 ring[kRing];
};
LzssState gLzss;

}  // namespace

void LZSS_DecodeMem(const u8* src, u8* dst, u32* srcLen, u32* dstLen) {
  const u32 inLen = src && srcLen ? *srcLen : 0;
  const u32 cap = dst && dstLen ? *dstLen : 0;
  u8* ring = gLzss.ring;
  std::fill(ring, ring + kRing, u8(0));
  u32 r = kRing - kLongest, in = 0, out = 0, flags = 0;
  auto put = [&](u8 b) {
    dst[out++] = b;
    ring[r] = b;
    r = (r + 1) & (kRing - 1);
  };
  while (out < cap) {
    if (((flags >>= 1) & 0x100) == 0) {  // eight items used: a new flag byte
      if (in >= inLen) break;
      // The 0xFF00 marker shifts down with the flags; on the eighth shift bit 8 becomes 0.
      flags = u32(src[in++]) | 0xFF00;
    }
    if (flags & 1) {
      if (in >= inLen) break;
      put(src[in++]);
      continue;
    }
    if (inLen - in < 2) break;
    u32 b0 = src[in++], b1 = src[in++];
    // Bytes 0x12, 0x34 give position 0x312 and length 4 + 3 = 7.
    u32 pos = b0 | ((b1 & 0xF0) << 4), len = (b1 & 0x0F) + kThreshold + 1;
    for (u32 k = 0; k < len && out < cap; k++) put(ring[(pos + k) & (kRing - 1)]);
  }
  if (dstLen) *dstLen = out;
}
