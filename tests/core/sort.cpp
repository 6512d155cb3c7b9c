/*
 * Checks SortWithSwap, an in-place sort over untyped records with a comparison and an optional
 * swap callback, and SwapBytes. The tests compare sorted keys with std::sort and follow tags to
 * see that data outside the array moves in step. The callbacks take no context argument, so they
 * reach the parallel array, counters and recorded offsets through globals that a test must set
 * before sorting. The last test grows its own hard input while the sort runs.
 */
#include "core/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Item {
  i32 key;
  u32 tag;  // original index, travels with the key
};

// Compares instead of subtracting: random keys span the whole i32 range, and -2000000000 -
// 2000000000 would overflow and lose the sign.
i32 CompareItems(const void* a, const void* b) {
  i32 x = static_cast<const Item*>(a)->key, y = static_cast<const Item*>(b)->key;
  return x < y ? -1 : x > y ? 1 : 0;
}

// The parallel array moved by the swap callback, indexed like the sorted one.
std::vector<u32>* gParallel;
int gSwaps;
int gCompares;

void SwapWithParallel(void* base, size_t off1, size_t off2, size_t width) {
  ++gSwaps;
  SwapBytes(base, off1, off2, width);
  std::swap((*gParallel)[off1 / width], (*gParallel)[off2 / width]);
}

i32 CountingCompare(const void* a, const void* b) {
  ++gCompares;
  return CompareItems(a, b);
}

// For n = 8 "organ" gives 0 1 2 3 4 3 2 1. Any unlisted kind, such as "saw", reaches the last
// branch: 0 1 -2 3 -4 for n = 5. The seed depends only on n, so failures repeat.
std::vector<i32> Keys(const char* kind, int n) {
  std::mt19937 rng(1234 + n);
  std::vector<i32> k(n);
  for (int i = 0; i < n; ++i) {
    if (!strcmp(kind, "random")) k[i] = i32(rng());
    else if (!strcmp(kind, "duplicates")) k[i] = i32(rng() % 4);
    else if (!strcmp(kind, "sorted")) k[i] = i;
    else if (!strcmp(kind, "reversed")) k[i] = n - i;
    else if (!strcmp(kind, "equal")) k[i] = 7;
    else if (!strcmp(kind, "organ")) k[i] = i < n / 2 ? i : n - i;  // up then down
    else k[i] = (i % 2) ? i : -i;                                   // "sawtooth"
  }
  return k;
}

}  // namespace

TEST(SortWithSwap, MatchesStdSortAndMovesParallelArray) {
  for (const char* kind : {"random", "duplicates", "sorted", "reversed", "equal", "organ", "saw"})
    for (int n : {2, 3, 8, 9, 10, 17, 100, 1000, 4097}) {
      std::vector<i32> keys = Keys(kind, n);
      std::vector<Item> items(n);
      std::vector<u32> parallel(n);
      for (int i = 0; i < n; ++i) {
        items[i] = {keys[i], u32(i)};
        // Derived from the index so that the check below can rebuild it from the tag: tag 5 must
        // sit beside 16. Equal keys may then land in any order.
        parallel[i] = u32(i) * 3 + 1;
      }
      gParallel = &parallel;
      SortWithSwap(items.data(), n, sizeof(Item), CompareItems, SwapWithParallel);
      std::sort(keys.begin(), keys.end());
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(items[i].key, keys[i]) << kind << " n=" << n << " i=" << i;
        ASSERT_EQ(parallel[i], items[i].tag * 3 + 1) << kind << " n=" << n << " i=" << i;
      }
    }
}

TEST(SortWithSwap, NullSwapUsesSwapBytes) {
  std::vector<i32> keys = Keys("random", 500);
  std::vector<Item> items;
  for (i32 k : keys) items.push_back({k, 0});
  SortWithSwap(items.data(), items.size(), sizeof(Item), CompareItems, nullptr);
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                             [](const Item& a, const Item& b) { return a.key < b.key; }));
}

TEST(SortWithSwap, TrivialInputsCallNothing) {
  Item one[2] = {{5, 0}, {1, 1}};
  std::vector<u32> parallel(2);
  gParallel = &parallel;
  for (auto [count, width] : {std::pair<size_t, size_t>{1, sizeof(Item)}, {0, sizeof(Item)}, {2, 0}}) {
    gSwaps = gCompares = 0;
    SortWithSwap(one, count, width, CountingCompare, SwapWithParallel);
    EXPECT_EQ(gSwaps, 0);
    EXPECT_EQ(gCompares, 0);
  }
  EXPECT_EQ(one[0].key, 5);
}

namespace {
size_t gFirstOff1, gFirstOff2;
void RecordFirstSwap(void* base, size_t off1, size_t off2, size_t width) {
  // Only the first call after gSwaps is zeroed stores its offsets.
  if (gSwaps++ == 0) {
    gFirstOff1 = off1;
    gFirstOff2 = off2;
  }
  SwapBytes(base, off1, off2, width);
}
}  // namespace

TEST(SortWithSwap, FirstExchangeOfALargeRangeIsMiddleWithFirst) {
  for (size_t n : {9, 10, 33}) {
    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i) items[i] = {i32(n - i), 0};
    gSwaps = 0;
    SortWithSwap(items.data(), n, sizeof(Item), CompareItems, RecordFirstSwap);
    // For n = 9 the middle is index 4, so with 8-byte items the expected offset is 32.
    EXPECT_EQ(gFirstOff1, (n / 2) * sizeof(Item));
    EXPECT_EQ(gFirstOff2, 0u);
  }
}

TEST(SortWithSwap, SmallRangesSelectFirstOfEqualMaxima) {
  // Selection moves the first of equal maxima to the end, so equal keys reverse.
  Item items[4] = {{3, 0}, {3, 1}, {1, 2}, {3, 3}};
  SortWithSwap(items, 4, sizeof(Item), CompareItems, nullptr);
  u32 tags[4];
  for (int i = 0; i < 4; ++i) tags[i] = items[i].tag;
  EXPECT_EQ(items[0].key, 1);
  EXPECT_EQ(tags[0], 2u);
  // First pass: max = item 0 swapped with hi (item 3); then max of {3(t3),3(t1),1} is t3 -> slot 2.
  EXPECT_EQ(tags[3], 0u);
  EXPECT_EQ(tags[2], 3u);
  EXPECT_EQ(tags[1], 1u);
}

TEST(SwapBytes, ExchangesAndIgnoresEqualOffsets) {
  u8 buf[6] = {1, 2, 3, 4, 5, 6};
  SwapBytes(buf, 0, 3, 3);
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(buf[5], 3);
  SwapBytes(buf, 2, 2, 3);
  EXPECT_EQ(buf[2], 6);
}

namespace {

// McIlroy's adversary: values are decided lazily during the sort so that
// every partition is as lopsided as possible for this pivot rule.
struct Adversary {
  // Indexed by element id. An entry equal to gas is undecided; fixed ones count up from 0 and stay
  // below gas, which is n.
  std::vector<i32> val;
  i32 gas, solid = 0;
  u32 candidate = 0;
} gAdv;

i32 AdversaryCompare(const void* pa, const void* pb) {
  u32 x = *static_cast<const u32*>(pa), y = *static_cast<const u32*>(pb);
  ++gCompares;
  // With both undecided, one must be fixed: x if it is the candidate, else y. It takes the next
  // higher fixed value, still below gas, so earlier answers stay true. A first call on ids 0 and 1
  // sets val[0] = 0, makes 1 the candidate and answers -1.
  if (gAdv.val[x] == gAdv.gas && gAdv.val[y] == gAdv.gas) gAdv.val[x == gAdv.candidate ? x : y] = gAdv.solid++;
  if (gAdv.val[x] == gAdv.gas)
    gAdv.candidate = x;
  else if (gAdv.val[y] == gAdv.gas)
    gAdv.candidate = y;
  return gAdv.val[x] < gAdv.val[y] ? -1 : gAdv.val[x] > gAdv.val[y] ? 1 : 0;
}

}  // namespace

TEST(SortWithSwap, AdversarialInputStaysCorrect) {
  const u32 n = 3000;
  gAdv.gas = i32(n);
  gAdv.val.assign(n, gAdv.gas);
  std::vector<u32> idx(n);
  for (u32 i = 0; i < n; ++i) idx[i] = i;
  gCompares = 0;
  SortWithSwap(idx.data(), n, sizeof(u32), AdversaryCompare, nullptr);
  EXPECT_GT(gCompares, int(n) * 50);  // the adversary did force a lopsided sort
  for (u32 i = 1; i < n; ++i) ASSERT_LE(gAdv.val[idx[i - 1]], gAdv.val[idx[i]]);

  // The values it chose are now a fixed worst case: sort them for real.
  std::vector<Item> items(n);
  std::vector<u32> parallel(n);
  for (u32 i = 0; i < n; ++i) {
    // Ids started out equal to positions, so the values are laid out by id, not in sorted order,
    // to give the second sort the same starting arrangement.
    items[i] = {gAdv.val[i], i};
    parallel[i] = i;
  }
  gParallel = &parallel;
  SortWithSwap(items.data(), n, sizeof(Item), CompareItems, SwapWithParallel);
  std::vector<i32> want = gAdv.val;
  std::sort(want.begin(), want.end());
  for (u32 i = 0; i < n; ++i) {
    ASSERT_EQ(items[i].key, want[i]);
    ASSERT_EQ(parallel[i], items[i].tag);
  }
}
