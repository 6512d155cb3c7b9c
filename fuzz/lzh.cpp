// LZHUF decoding of any stream to the length (13 bits) its first two bytes give, and
// the encoder's round trip: what it packs unpacks to the same bytes.
#include "core/lzh.h"
#include "fuzz/support/fuzz_support.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  if (size < 2) return 0;
  // Thumbnails and model files decode to a few kilobytes; 13 bits keep inputs quick.
  const u32 length = (u32(data[0]) | u32(data[1]) << 8) & 0x1FFF;
  std::vector<u8> src(data + 2, data + size), dst(length);
  u32 srcLen = u32(src.size()), dstLen = length;
  LZH_DecodeMem(src.data(), dst.data(), &srcLen, &dstLen);
  if (dstLen > length) std::abort();

  // Incompressible input grows by at most an eighth plus a few bytes.
  std::vector<u8> packed(src.size() + src.size() / 8 + 64), back(src.size());
  u32 inLen = u32(src.size()), outLen = u32(packed.size());
  if (!LZH_EncodeMem(src.data(), packed.data(), &inLen, &outLen)) return 0;
  u32 packedLen = outLen, backLen = u32(back.size());
  LZH_DecodeMem(packed.data(), back.data(), &packedLen, &backLen);
  if (backLen != src.size() || (!src.empty() && std::memcmp(back.data(), src.data(), src.size()) != 0)) {
    std::fprintf(stderr, "round trip of %zu bytes differs\n", src.size());
    std::abort();
  }
  return 0;
}
