// The engine's one sort: a quicksort whose every exchange goes through a
// callback, so that callers can move parallel arrays along with the sorted one.
#pragma once
#include "core/types.h"

// negative, 0 or positive, as for qsort.
using SortCompareFn = i32 (*)(const void* a, const void* b);
// Exchanges the width bytes at two byte offsets from base (offsets may be equal).
using SortSwapFn = void (*)(void* base, size_t offset1, size_t offset2, size_t width);

// Ascending order of compare. A null swap means SwapBytes. Not stable; the
// sequence of compares and exchanges is fixed, so equal elements always end
// in the same order. Nothing happens when count < 2 or width is 0.
void SortWithSwap(void* base, size_t count, size_t width, SortCompareFn compare, SortSwapFn swap);
void SwapBytes(void* base, size_t offset1, size_t offset2, size_t width);
