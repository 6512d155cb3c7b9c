// LZSS decoding of any stream into a buffer of the capacity its first two
// bytes give; neither buffer may be left and the counts must stay inside them.
#include "core/lzss.h"
#include "fuzz/support/fuzz_support.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  if (size < 2) return 0;
  const u32 capacity = u32(data[0]) | u32(data[1]) << 8;
  std::vector<u8> src(data + 2, data + size), dst(capacity);
  u32 srcLen = u32(src.size()), dstLen = capacity;
  LZSS_DecodeMem(src.data(), dst.data(), &srcLen, &dstLen);
  if (srcLen > src.size() || dstLen > capacity) std::abort();
  return 0;
}
