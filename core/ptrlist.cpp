/*
 * Keeps 32-bit values in one space block on the same slot helpers as PtrArray, but with looser
 * rules: a zeroed list can be appended to, and removing an index outside the list counts as
 * success. A list starts empty, from copied values or from a block handed over. The last two both
 * end in PtrList_Adopt, which checks the block and clears the unused slots.
 */
#include "core/containers.h"

#include <cstdint>
#include <cstring>

namespace {

u32* Slots(const PtrList* list, i64 n) { return Slots_Span(list->data, n); }

// A list that never had storage gets its first block here.
bool Grow(PtrList* list) {
  return Slots_Grow(&list->data, &list->capacity, list->growth, kSpacePtrList);
}

}  // namespace

int PtrList_Init(PtrList* list, i32 capacity, i32 growth) {
  if (!list) return 0;
  *list = PtrList{};
  if (capacity < 0 || capacity > INT32_MAX / 4) return 0;
  u32 block = Space_Alloc(u32(capacity) * 4, kSpacePtrList);  // zero-filled
  if (!block) return 0;
  list->data = Addr32<u32>(block);
  list->capacity = capacity;
  list->growth = growth;
  return 1;
}

int PtrList_InitWith(PtrList* list, i32 capacity, i32 growth, const u32* values, i32 count) {
  if (!list) return 0;
  *list = PtrList{};
  if (capacity < 0 || capacity > INT32_MAX / 4 || count < 0 || count > capacity || (count && !values)) return 0;
  // This block may hold old bytes: the values fill the first count slots and PtrList_Adopt zeroes
  // the rest.
  const u32 block = Space_AllocUninit(u32(capacity) * 4, kSpacePtrList);
  u32* slots = block && capacity ? Slots_Span(Addr32<u32>(block), capacity) : nullptr;
  if (!block || (capacity && !slots)) {
    Space_Free(block);
    return 0;
  }
  if (count) std::memcpy(slots, values, size_t(count) * 4);
  return PtrList_Adopt(list, block, capacity, growth, count);
}

// On success the list owns block, and PtrList_Free releases it. On a refusal the list is left
// empty and block is not freed, so it remains the caller's.
int PtrList_Adopt(PtrList* list, u32 block, i32 capacity, i32 growth, i32 count) {
  if (!list) return 0;
  *list = PtrList{};
  if (capacity < 0 || capacity > INT32_MAX / 4 || count < 0 || count > capacity ||
      !Space_ValidKind(block, u32(capacity) * 4, kSpacePtrList))
    return 0;
  u32* slots = capacity ? Slots_Span(Addr32<u32>(block), capacity) : nullptr;
  // With capacity 5 and count 2 this clears slots 2 to 4, 12 bytes.
  if (capacity > count) std::memset(slots + count, 0, size_t(capacity - count) * 4);
  list->data = Addr32<u32>(block);
  list->count = count;
  list->capacity = capacity;
  list->growth = growth;
  return 1;
}

int PtrList_Free(PtrList* list) {
  if (!list) return 0;
  Space_Free(list->data.a);
  *list = PtrList{};
  return 1;
}

i32 PtrList_Append(PtrList* list, u32 value) {
  if (!list || list->count < 0) return -1;
  // A zeroed list has count and capacity 0, so its first append goes through Grow; with growth 0
  // it gets one slot.
  if (list->count >= list->capacity && !Grow(list)) return -1;
  u32* slots = Slots(list, i64(list->count) + 1);
  if (!slots) return -1;
  slots[list->count] = value;
  return list->count++;
}

u32 PtrList_Get(const PtrList* list, i32 index) {
  if (!list || index < 0 || index >= list->count) return 0;
  const u32* slots = Slots(list, i64(index) + 1);
  return slots ? slots[index] : 0;
}

i32 PtrList_Find(const PtrList* list, u32 value) {
  return list ? Slots_Find(list->data, list->count, value) : -1;
}

i32 PtrList_AddUnique(PtrList* list, u32 value) {
  i32 found = PtrList_Find(list, value);
  return found >= 0 ? found : PtrList_Append(list, value);
}

i32 PtrList_AddNew(PtrList* list, u32 value) {
  return PtrList_Find(list, value) >= 0 ? -1 : PtrList_Append(list, value);
}

int PtrList_RemoveAt(PtrList* list, i32 index) {
  if (!list) return 0;
  // The answer 1 does not tell whether a value was removed; only a null list gives 0.
  if (index < 0 || index >= list->count) return 1;
  u32* slots = Slots(list, list->count);
  if (!slots) return 1;
  std::memmove(slots + index, slots + index + 1, size_t(list->count - 1 - index) * 4);
  list->count--;
  return 1;
}
