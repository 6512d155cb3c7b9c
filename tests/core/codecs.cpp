#include "core/lzh.h"
#include "core/lzss.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<u8> Lzss(const std::vector<u8>& stream, u32 capacity) {
  std::vector<u8> out(capacity);
  u32 srcLen = u32(stream.size()), dstLen = capacity;
  LZSS_DecodeMem(stream.data(), out.data(), &srcLen, &dstLen);
  out.resize(dstLen);
  return out;
}

std::vector<u8> Encode(const std::vector<u8>& in) {
  std::vector<u8> out(in.size() * 9 / 8 + 64);
  u32 srcLen = u32(in.size()), outLen = u32(out.size());
  EXPECT_EQ(LZH_EncodeMem(in.data(), out.data(), &srcLen, &outLen), 1);
  out.resize(outLen);
  return out;
}

std::vector<u8> Decode(const std::vector<u8>& stream, u32 size) {
  std::vector<u8> out(size);
  u32 srcLen = u32(stream.size()), dstLen = size;
  EXPECT_EQ(LZH_DecodeMem(stream.data(), out.data(), &srcLen, &dstLen), 1);
  EXPECT_EQ(dstLen, size);
  return out;
}

// Text-like data with repeats near and far, so that matches of every length
// and distance appear.
std::vector<u8> Mixed(size_t n, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> out;
  while (out.size() < n) {
    if (out.size() > 100 && rng() % 3 == 0) {
      size_t len = 3 + rng() % 70, from = rng() % out.size();
      for (size_t i = 0; i < len && out.size() < n; i++) out.push_back(out[from + i]);
    } else {
      out.push_back(u8('a' + rng() % 20));
    }
  }
  return out;
}

}  // namespace

TEST(Lzss, HandMadeStreams) {
  struct Case {
    const char* what;
    std::vector<u8> stream;
    u32 capacity;
    std::vector<u8> out;
  };
  const Case cases[] = {
      {"eight literals", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 64, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"match over the byte just written", {0xFD, 0x41, 0xEE, 0xF0}, 64, {0x41, 0x41, 0x41, 0x41}},
      {"match of unwritten ring", {0x00, 0x00, 0x0F}, 64, std::vector<u8>(18, 0)},
      {"input ends inside a match pair", {0xFE, 0x41}, 64, {}},
      {"literal, then a cut pair", {0xFD, 0x41, 0xEE}, 64, {0x41}},
      {"match longer than the room", {0xFD, 0x41, 0xEE, 0xF0}, 2, {0x41, 0x41}},
      {"empty", {}, 64, {}},
      {"no room", {0xFF, 1}, 0, {}},
      // A literal written at 4095 wraps to 0; a match at 0 reads it back.
      {"second group", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x01, 9, 0xEE, 0xF2}, 64,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Lzss(c.stream, c.capacity), c.out);
  }
}

TEST(Lzss, GarbageStaysInsideBothBuffers) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    std::vector<u8> stream(rng() % 600);
    for (u8& b : stream) b = u8(rng());
    u32 capacity = rng() % 2000;
    // Exactly sized heap buffers: ASan reports any step outside them.
    std::vector<u8> out = Lzss(stream, capacity);
    EXPECT_LE(out.size(), capacity);
  }
}

TEST(Lzh, EmptyInputAndEmptyOutput) {
  u8 dst[4] = {9, 9, 9, 9};
  u32 srcLen = 0, outLen = sizeof dst;
  EXPECT_EQ(LZH_EncodeMem(nullptr, dst, &srcLen, &outLen), 1);
  EXPECT_EQ(outLen, 0u);
  EXPECT_EQ(dst[0], 9);
  const u8 stream[3] = {1, 2, 3};
  srcLen = 3;
  u32 dstLen = 0;
  EXPECT_EQ(LZH_DecodeMem(stream, dst, &srcLen, &dstLen), 1);
  EXPECT_EQ(dstLen, 0u);
  EXPECT_EQ(dst[0], 9);
}

TEST(Lzh, HandMadeStreams) {
  // The first tree pairs nodes in order: symbols 0..115 are leaves at depth 9,
  // 116..313 at depth 8. 'A' (leaf 65) climbs through nodes 346, 487, 557,
  // 592, 610, 619, 623 and 625 to the root; each node's lowest bit is its
  // branch, sent root first: 1 1 1 0 0 1 1 0 1, padded with zeros.
  EXPECT_EQ(Encode({'A'}), (std::vector<u8>{0xE6, 0x80}));
  EXPECT_EQ(Decode({0xE6, 0x80}, 1), std::vector<u8>{'A'});
  // Input past the end reads as zero bits; the all-zero path ends at the
  // first depth-8 leaf, symbol 116.
  EXPECT_EQ(Decode({}, 1), std::vector<u8>{116});
}

TEST(Lzh, RoundTrips) {
  struct Case {
    const char* what;
    std::vector<u8> data;
  };
  std::vector<Case> cases;
  for (size_t n : {0, 1, 59, 60, 61, 100000}) cases.push_back({"mixed", Mixed(n, u32(n))});
  for (size_t n : {1, 61, 5000, 100000}) cases.push_back({"one repeated byte", std::vector<u8>(n, 0x5A)});
  cases.push_back({"zeros", std::vector<u8>(70000, 0)});
  std::mt19937 rng(3);
  std::vector<u8> noise(100000);
  for (u8& b : noise) b = u8(rng());
  cases.push_back({"noise", noise});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.data.size()));
    std::vector<u8> packed = Encode(c.data);
    EXPECT_EQ(Decode(packed, u32(c.data.size())), c.data);
  }
  EXPECT_LT(Encode(std::vector<u8>(100000, 0x5A)).size(), 2500u);  // one 60-byte match per ~12 bits
}

TEST(Lzh, EncoderFailsInsteadOfPassingTheCapacity) {
  std::mt19937 rng(11);
  std::vector<u8> noise(5000);
  for (u8& b : noise) b = u8(rng());
  std::vector<u8> packed = Encode(noise);
  ASSERT_GT(packed.size(), noise.size());  // incompressible data grows
  for (u32 cap : {0u, 1u, u32(noise.size()), u32(packed.size() - 1)}) {
    std::vector<u8> out(cap);  // exactly sized: ASan sees a write past it
    u32 srcLen = u32(noise.size()), outLen = cap;
    EXPECT_EQ(LZH_EncodeMem(noise.data(), out.data(), &srcLen, &outLen), 0) << cap;
    EXPECT_EQ(outLen, 0u);
  }
  std::vector<u8> out(packed.size());
  u32 srcLen = u32(noise.size()), outLen = u32(out.size());
  EXPECT_EQ(LZH_EncodeMem(noise.data(), out.data(), &srcLen, &outLen), 1);
  EXPECT_EQ(out, packed);
}

TEST(Lzh, GarbageStaysInsideBothBuffers) {
  std::mt19937 rng(5);
  for (int round = 0; round < 100; round++) {
    std::vector<u8> stream(rng() % 400);
    for (u8& b : stream) b = u8(rng());
    u32 size = rng() % 5000;
    std::vector<u8> out(size);
    u32 srcLen = u32(stream.size()), dstLen = size;
    EXPECT_EQ(LZH_DecodeMem(stream.data(), out.data(), &srcLen, &dstLen), 1);
    EXPECT_EQ(dstLen, size);
  }
}
