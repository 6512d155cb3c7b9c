// LZSS and LZHUF streams: two capacity bytes, then the stream.
#include "core/lzh.h"
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/level_writer.h"

#include <algorithm>

namespace {

// The capacity goes in low byte first and keeps only the low 16 bits of n: 40 is stored as 40, 0.
// The stream follows from offset 2.
std::vector<u8> WithLength(u32 n, const std::vector<u8>& stream) {
  std::vector<u8> out(2 + stream.size());
  out[0] = u8(n);
  out[1] = u8(n >> 8);
  std::copy(stream.begin(), stream.end(), out.begin() + 2);
  return out;
}

// Repeated words give the encoder matches to find; the tail climbs by 7 and wraps at 256, so i =
// 37 gives 259, stored as 3.
std::vector<u8> Sample() {
  const std::string text = "abcabcabcabc the quick brown fox jumps over the lazy dog dog dog dog";
  std::vector<u8> v(text.begin(), text.end());
  for (int i = 0; i < 200; ++i) v.push_back(u8(i * 7));
  return v;
}

}  // namespace

FUZZ_SEEDS(lzss) {
  // A packed container holds a 12-byte head, then the LZSS stream.
  const std::vector<u8> plain = Fixture_OffImage(Fixture_DemoMesh());
  const std::vector<u8> packed = Fixture_PackContainer(plain);
  const std::vector<u8> stream(packed.begin() + 12, packed.end());
  return {{"off-image", WithLength(u32(plain.size() & 0xFFFF), stream)},
          {"literals", WithLength(8, {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'})},
          {"match", WithLength(40, {0xFE, 'x', 0xEE, 0xF0, 0x00, 0x0F})}};
}

FUZZ_SEEDS(lzh) {
  const std::vector<u8> plain = Sample();
  std::vector<u8> packed(plain.size() * 2 + 64);
  u32 inLen = u32(plain.size()), outLen = u32(packed.size());
  LZH_EncodeMem(plain.data(), packed.data(), &inLen, &outLen);
  // outLen went in as the room in the buffer and is taken here as the length written, which cuts
  // off the unused tail before the seed is made.
  packed.resize(outLen);
  return {{"sample", WithLength(u32(plain.size()), packed)}, {"empty", WithLength(16, {})}};
}
