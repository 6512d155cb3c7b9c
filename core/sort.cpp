#include "core/sort.h"

#include <utility>

namespace {

// Ranges of at most this many elements are finished by selection.
constexpr size_t kSelectionMax = 8;
// The larger part is pushed and the smaller worked on, so each pending range
// is at least twice the size of the next: 64 entries cover any size_t count.
constexpr int kStackDepth = 64;

struct Sorter {
  u8* base;
  size_t width;
  SortCompareFn compare;
  SortSwapFn swap;

  i32 Cmp(const u8* a, const u8* b) const { return compare(a, b); }
  void Swap(const u8* a, const u8* b) const { swap(base, size_t(a - base), size_t(b - base), width); }

  // Repeatedly moves the first of the largest elements to the end.
  void Selection(u8* lo, u8* hi) const {
    while (hi > lo) {
      u8* max = lo;
      for (u8* p = lo + width; p <= hi; p += width)
        if (Cmp(p, max) > 0) max = p;
      Swap(max, hi);
      hi -= width;
    }
  }

  // Partitions [lo, hi] around its middle element; answers the split points.
  void Partition(u8* lo, u8* hi, u8** downOut, u8** upOut) const {
    size_t n = size_t(hi - lo) / width + 1;
    Swap(lo + (n / 2) * width, lo);
    u8* up = lo;
    u8* down = hi + width;
    for (;;) {
      do up += width;
      while (up <= hi && Cmp(up, lo) <= 0);
      do down -= width;
      while (down > lo && Cmp(down, lo) >= 0);
      if (down < up) break;
      Swap(up, down);
    }
    Swap(lo, down);
    *downOut = down;
    *upOut = up;
  }
};

}  // namespace

void SwapBytes(void* base, size_t offset1, size_t offset2, size_t width) {
  if (offset1 == offset2) return;
  u8* a = static_cast<u8*>(base) + offset1;
  u8* b = static_cast<u8*>(base) + offset2;
  for (size_t i = 0; i < width; ++i) std::swap(a[i], b[i]);
}

void SortWithSwap(void* base, size_t count, size_t width, SortCompareFn compare, SortSwapFn swap) {
  if (count < 2 || width == 0) return;
  Sorter s{static_cast<u8*>(base), width, compare, swap ? swap : SwapBytes};
  u8* stackLo[kStackDepth];
  u8* stackHi[kStackDepth];
  int depth = 0;
  u8* lo = s.base;
  u8* hi = s.base + (count - 1) * width;
  for (;;) {
    size_t n = size_t(hi - lo) / width + 1;
    bool haveRange = false;
    if (n <= kSelectionMax) {
      s.Selection(lo, hi);
    } else {
      u8 *down, *up;
      s.Partition(lo, hi, &down, &up);
      bool leftPair = lo + width < down;  // lo .. down - width holds two or more
      bool rightPair = up < hi;           // up .. hi holds two or more
      u8 *bigLo = lo, *bigHi = down - width, *smallLo = up, *smallHi = hi;
      bool bigPair = leftPair, smallPair = rightPair;
      if ((down - 1 - lo) < (hi - up)) {  // the right part is the larger
        std::swap(bigLo, smallLo);
        std::swap(bigHi, smallHi);
        std::swap(bigPair, smallPair);
      }
      if (bigPair) {
        stackLo[depth] = bigLo;
        stackHi[depth++] = bigHi;
      }
      if (smallPair) {
        lo = smallLo;
        hi = smallHi;
        haveRange = true;
      }
    }
    if (haveRange) continue;
    if (depth == 0) return;
    --depth;
    lo = stackLo[depth];
    hi = stackHi[depth];
  }
}
