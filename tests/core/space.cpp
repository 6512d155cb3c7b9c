/*
 * Exercises an allocator that hands out 32-bit addresses, with 0 meaning failure, and the calls
 * that turn such an address into a host pointer. A translation succeeds only when the whole
 * requested range lies inside one live block; otherwise it gives nullptr. The space is shared by
 * the tests and some leave blocks behind, so totals are compared with a reading taken in the same
 * test, and reuse is checked against addresses just freed.
 */
#include "core/space.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Space, NullAndLowGuardNeverTranslate) {
  u32 a = Space_Alloc(64);
  ASSERT_NE(a, 0u);
  EXPECT_GE(a, kSpaceLowGuard);
  EXPECT_EQ(Space_Span(0, 1), nullptr);
  EXPECT_EQ(Space_Span(0x100, 4), nullptr);
  EXPECT_EQ(Space_Ptr<u32>(0xFFFF), nullptr);
}

TEST(Space, TranslationStaysInsideOneBlock) {
  u32 a = Space_Alloc(16);
  u32 b = Space_Alloc(16);
  ASSERT_TRUE(a && b);
  EXPECT_NE(Space_Span(a, 16), nullptr);
  EXPECT_NE(Space_Span(a + 12, 4), nullptr);
  EXPECT_EQ(Space_Span(a + 13, 4), nullptr);  // runs past the end
  EXPECT_EQ(Space_Span(a + 16, 1), nullptr);  // gap after the block
  // 0xFFFFFFF0 + 32 wraps to 0x10 in 32 bits, so an end computed that way would look small and
  // must not be accepted.
  EXPECT_EQ(Space_Span(0xFFFFFFF0u, 32), nullptr);
  Space_Free(a);
  EXPECT_EQ(Space_Span(a, 4), nullptr);  // freed
  EXPECT_NE(Space_Span(b, 4), nullptr);
}

// Going round many blocks, and freeing, shrinking or handing a block's range
// out again in between, every lookup answers for the block as it is now.
TEST(Space, TranslationFollowsEveryChangeOfTheBlocksLookedUp) {
  constexpr u32 kA = SpaceTag("TSTA"), kB = SpaceTag("TSTB");
  std::vector<u32> blocks;
  // Sizes run from 32 to 336 and kinds alternate, so an answer carried over from a neighbouring
  // block would fail the size or kind checks below.
  for (int i = 0; i < 20; ++i) blocks.push_back(Space_Alloc(32 + 16 * u32(i), i % 2 ? kA : kB));
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < blocks.size(); ++i) {
      const u32 size = 32 + 16 * u32(i);
      EXPECT_NE(Space_Span(blocks[i] + size - 4, 4), nullptr);
      EXPECT_EQ(Space_Span(blocks[i] + size - 3, 4), nullptr);
      EXPECT_TRUE(Space_ValidKind(blocks[i], size, i % 2 ? kA : kB));
    }
  const u32 freed = blocks[3], shrunk = blocks[5];
  Space_Free(freed);
  EXPECT_EQ(Space_Span(freed, 4), nullptr);
  ASSERT_EQ(Space_Realloc(shrunk, 16), shrunk);  // in place
  EXPECT_NE(Space_Span(shrunk + 12, 4), nullptr);
  EXPECT_EQ(Space_Span(shrunk + 16, 4), nullptr);
  const u32 again = Space_Alloc(16, kA);  // the freed range, smaller and of another kind
  ASSERT_EQ(again, freed);
  EXPECT_TRUE(Space_ValidKind(again, 16, kA));
  EXPECT_EQ(Space_Span(again + 16, 4), nullptr);
  // blocks[3] holds the same address as again, which is freed on its own below; without this test
  // it would be freed twice.
  for (u32 b : blocks)
    if (b != freed) Space_Free(b);
  Space_Free(again);
  for (u32 b : blocks) EXPECT_EQ(Space_Span(b, 4), nullptr);
}

TEST(Space, KindTagsAndLookup) {
  constexpr u32 kTest = SpaceTag("TEST");
  u32 a = Space_Alloc(100, kTest);
  SpaceBlockInfo info{};
  ASSERT_TRUE(Space_Lookup(a + 50, &info));
  EXPECT_EQ(info.addr, a);
  EXPECT_EQ(info.size, 100u);
  EXPECT_EQ(info.kind, kTest);
  EXPECT_TRUE(Space_ValidKind(a, 100, kTest));
  EXPECT_FALSE(Space_ValidKind(a, 100, kSpaceRaw));
}

TEST(Space, AllocationsAreZeroedAndReused) {
  u32 a = Space_Alloc(256);
  auto* p = Space_Ptr<u8>(a);
  // Dirtied first, so the zeroes read later must come from the allocation and not from memory that
  // was still fresh.
  std::memset(p, 0xAB, 256);
  Space_Free(a);
  u32 b = Space_Alloc(256);
  EXPECT_EQ(b, a);  // freed range is handed out again
  auto* q = static_cast<u8*>(Space_Span(b, 256));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(q[i], 0) << i;
}

TEST(Space, ReallocKeepsContentsAndZeroesGrowth) {
  u32 a = Space_Alloc(8);
  Space_Write(a, "abcdefgh", 8);
  u32 keep = Space_Alloc(8);  // forces a move on growth
  u32 b = Space_Realloc(a, 4096);
  ASSERT_NE(b, 0u);
  char buf[9] = {};
  ASSERT_TRUE(Space_Read(b, buf, 8));
  EXPECT_STREQ(buf, "abcdefgh");
  EXPECT_EQ(static_cast<u8*>(Space_Span(b, 4096))[4095], 0);
  EXPECT_NE(Space_Span(keep, 8), nullptr);
}

// A block moved by growth into a range an earlier block dirtied is zero past
// the bytes it kept.
TEST(Space, ReallocIntoReusedRangeZeroesPastTheCopy) {
  u32 old = Space_Alloc(4096);
  std::memset(Space_Span(old, 4096), 0xCD, 4096);
  u32 after = Space_Alloc(8);  // keeps the freed range off the bump pointer
  Space_Free(old);
  u32 a = Space_Alloc(8);
  ASSERT_TRUE(Space_Write(a, "abcdefgh", 8));
  u32 b = Space_Realloc(a, 2048);
  ASSERT_NE(b, 0u);
  // These two bounds show that the moved block really landed on the 0xCD bytes; on untouched
  // memory the zero check would prove nothing.
  ASSERT_GT(b, a);
  ASSERT_LT(b, old + 4096);  // inside the dirtied range
  const u8* q = static_cast<const u8*>(Space_Span(b, 2048));
  EXPECT_EQ(std::memcmp(q, "abcdefgh", 8), 0);
  for (int i = 8; i < 2048; ++i) ASSERT_EQ(q[i], 0) << i;
  EXPECT_NE(Space_Span(after, 8), nullptr);
}

TEST(Space, GrowsByCommittingPages) {
  u32 before = Space_CommittedBytes();
  std::vector<u32> blocks;
  for (int i = 0; i < 64; ++i) blocks.push_back(Space_Alloc(1 << 20));
  for (u32 b : blocks) ASSERT_NE(b, 0u);
  EXPECT_GE(Space_CommittedBytes(), before + (64u << 20));
  static_cast<u8*>(Space_Span(blocks.back(), 1 << 20))[(1 << 20) - 1] = 7;
  // Read after the allocations, so the frees must lower it by exactly 64 MiB.
  u32 inUse = Space_BytesInUse();
  for (u32 b : blocks) Space_Free(b);
  EXPECT_EQ(Space_BytesInUse(), inUse - (64u << 20));
}

TEST(Space, RefusesImpossibleSizes) {
  EXPECT_EQ(Space_Alloc(0xFFFFFFF0u), 0u);
  u32 a = Space_Alloc(10);
  // A refused resize answers 0 and keeps the old block, so a caller must not overwrite its only
  // copy of the address before checking.
  EXPECT_EQ(Space_Realloc(a, 0xFFFFFFF0u), 0u);
  EXPECT_NE(Space_Span(a, 10), nullptr);  // old block untouched
}

TEST(Space, RecordSpansAreCountedInSixtyFourBits) {
  const u32 a = Space_Alloc(16);
  EXPECT_NE(Space_SpanN(a, 4, 4), nullptr);
  EXPECT_EQ(Space_SpanN(a, 5, 4), nullptr);
  // 0x40000001 x 4 is 4 in 32 bits: refused, as are products past 64 bits.
  EXPECT_EQ(Space_SpanN(a, 0x40000001u, 4), nullptr);
  // 0x4000000000000001 x 4 is 2^64 + 4, which would wrap to 4 in 64 bits and appear to fit the
  // 16-byte block.
  EXPECT_EQ(Space_Array<u32>(a, 0x4000000000000001ull), nullptr);
  EXPECT_EQ(Space_SpanN(a, ~0ull, ~0ull), nullptr);
  EXPECT_EQ(Space_AllocArray(0x40000001u, 4), 0u);
  const u32 b = Space_AllocArray(3, 12);
  EXPECT_NE(Space_Array<u8>(b, 36), nullptr);
  Space_Free(b);
  Space_Free(a);
}

TEST(Space, BoundedStrings) {
  u32 a = Space_Alloc(8);
  Space_Write(a, "abcdefgh", 8);  // no terminator inside the block
  u32 len = 0;
  // The block ends before the limit of 32 and before any terminator, so the text is bounded by len
  // alone and must not be read as a C string.
  const char* s = Space_Str(a, 32, &len);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(len, 8u);
  Space_Str(a + 2, 3, &len);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(Space_Str(a + 8, 4, &len), nullptr);
}

TEST(Space, Addr32Translation) {
  struct Rec { u32 x, y; };
  u32 a = Space_Alloc(sizeof(Rec) * 4);
  Addr32<Rec> r(a);
  ASSERT_NE(r.get(), nullptr);
  r.at(3)->y = 5;
  // Four 8-byte records fill the 32 bytes, so index 3 starts at 24 and index 4 already lies past
  // the end.
  EXPECT_EQ(r.at(4), nullptr);
  EXPECT_EQ(Addr32<Rec>::Of(r.at(3)).a, a + 24);
  EXPECT_EQ(Addr32<Rec>().get(), nullptr);
}

#if defined(QUORLANE_ASAN)
TEST(SpaceDeathTest, UseAfterFreeIsCaught) {
  u32 a = Space_Alloc(32);
  u8* p = static_cast<u8*>(Space_Span(a, 32));
  Space_Free(a);
  // p was translated before the free and is not checked again, so only the poisoning of the freed
  // bytes can stop this read. The death test runs it in a child process.
  EXPECT_DEATH({ volatile u8 v = p[3]; (void)v; }, "use-after-poison");
}
#endif
