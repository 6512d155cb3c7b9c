/*
 * Keeps 32-bit values in a growable block of the space, held by address and turned into a native
 * pointer afresh by each operation that touches the slots. The Slots_ functions do the span check,
 * growth and search, and PtrList runs on them too. Adding a value goes from a capacity check,
 * through growth when full, to a span check that covers the slot about to be written.
 */
#include "core/containers.h"

#include <cstdint>

u32* Slots_Span(Addr32<u32> data, i64 n) {
  return n >= 0 ? Space_Array<u32>(data.a, u64(n)) : nullptr;
}

// The sum is taken in 64 bits and a growth below 1 counts as 1, so capacity 4 with growth 0
// becomes 5. On failure the old block and capacity stay as they were. A block that already exists
// keeps its own kind; the argument counts only while data is 0.
bool Slots_Grow(Addr32<u32>* data, i32* capacity, i32 growth, u32 kind) {
  i64 grown = i64(*capacity) + (growth < 1 ? 1 : growth);
  if (grown > INT32_MAX / 4) return false;
  u32 block = Space_Realloc(data->a, u32(grown) * 4, kind);
  if (!block) return false;
  *data = Addr32<u32>(block);
  *capacity = i32(grown);
  return true;
}

i32 Slots_Find(Addr32<u32> data, i32 count, u32 value) {
  const u32* slots = Slots_Span(data, count);
  if (!slots) return -1;
  for (i32 i = 0; i < count; i++)
    if (slots[i] == value) return i;
  return -1;
}

namespace {

u32* Slots(const PtrArray* array, i64 n) { return Slots_Span(array->data, n); }

}  // namespace

int PtrArray_Init(PtrArray* array, i32 capacity, i32 growth) {
  if (!array) return 0;
  *array = PtrArray{};
  if (capacity < 0 || capacity > INT32_MAX / 4) return 0;
  // Capacity 0 still yields a one-byte block, which matters because PtrArray_Append refuses an
  // array whose data is 0.
  u32 block = Space_Alloc(u32(capacity) * 4, kSpacePtrArray);
  if (!block) return 0;
  *array = PtrArray{0, capacity, growth, Addr32<u32>(block)};
  return 1;
}

int PtrArray_Free(PtrArray* array) {
  if (!array) return 0;
  Space_Free(array->data.a);
  *array = PtrArray{};
  return 1;
}

int PtrArray_FreeAll(PtrArray* array) {
  if (!array) return 0;
  // The values are taken as block addresses. Space_Free ignores 0, and a repeated address finds no
  // block the second time.
  if (u32* slots = Slots(array, array->count))
    for (i32 i = 0; i < array->count; i++) Space_Free(slots[i]);
  return PtrArray_Free(array);
}

int PtrArray_Grow(PtrArray* array) {
  return array && Slots_Grow(&array->data, &array->capacity, array->growth, kSpacePtrArray);
}

i32 PtrArray_Append(PtrArray* array, u32 value) {
  if (!array || !array->data || array->count < 0) return -1;
  if (array->count >= array->capacity && !PtrArray_Grow(array)) return -1;
  u32* slots = Slots(array, i64(array->count) + 1);
  if (!slots) return -1;
  slots[array->count] = value;
  return array->count++;
}

i32 PtrArray_Find(const PtrArray* array, u32 value) {
  return array ? Slots_Find(array->data, array->count, value) : -1;
}

i32 PtrArray_AddUnique(PtrArray* array, u32 value) {
  i32 found = PtrArray_Find(array, value);
  return found >= 0 ? found : PtrArray_Append(array, value);
}

i32 PtrArray_AddNew(PtrArray* array, u32 value) {
  return PtrArray_Find(array, value) >= 0 ? -1 : PtrArray_Append(array, value);
}

i32 PtrArray_InsertAt(PtrArray* array, i32 index, u32 value) {
  if (!array) return -1;
  if (index < 0) index = 0;
  if (index >= array->count) return PtrArray_Append(array, value);
  if (array->count >= array->capacity && !PtrArray_Grow(array)) return -1;
  // Must follow the growth, which may have moved the block.
  u32* slots = Slots(array, i64(array->count) + 1);
  if (!slots) return -1;
  // With count 3 and index 1, slots 1 and 2 move to 2 and 3.
  std::memmove(slots + index + 1, slots + index, size_t(array->count - index) * 4);
  slots[index] = value;
  array->count++;
  return index;
}

int PtrArray_RemoveAt(PtrArray* array, i32 index) {
  if (!array || index < 0 || index >= array->count) return 0;
  u32* slots = Slots(array, array->count);
  if (!slots) return 0;
  std::memmove(slots + index, slots + index + 1, size_t(array->count - 1 - index) * 4);
  array->count--;
  return 1;
}

u32 PtrArray_Get(const PtrArray* array, i32 index) {
  if (!array || index < 0 || index >= array->count) return 0;
  const u32* slots = Slots(array, i64(index) + 1);
  return slots ? slots[index] : 0;
}
