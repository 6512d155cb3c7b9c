// Least stand-in until the containers land: the RecordArray calls that the
// chunk reader and the pak directory use.
#include "core/containers.h"

#include <cstring>

// Keeps a growable array of fixed-size records in one script-space block, reached through its
// 32-bit address. Init must succeed before Append, which enlarges the block by the growth step
// once count reaches capacity; a failed Init leaves an empty header that Append and At turn away.
// A pointer from At holds only until the next Append or Free, since growth may move the block.
int RecordArray_Init(RecordArray* array, i32 recordSize, i32 capacity, i32 growth, u32 kind) {
  if (!array) return 0;
  *array = RecordArray{};
  if (recordSize < 1 || capacity < 0) return 0;
  u64 bytes = u64(recordSize) * u64(capacity);
  if (bytes > 0xFFFFFFFFull) return 0;
  u32 a = Space_Alloc(u32(bytes), kind);
  if (!a) return 0;
  *array = {0, capacity, growth < 1 ? 1 : growth, recordSize, Addr32<u8>(a)};
  return 1;
}

i32 RecordArray_Append(RecordArray* array, const void* record) {
  if (!array || !array->data) return -1;
  if (array->count >= array->capacity) {
    i64 capacity = i64(array->capacity) + (array->growth < 1 ? 1 : array->growth);
    u64 bytes = u64(capacity) * u64(array->recordSize);
    SpaceBlockInfo info{};
    Space_Lookup(array->data.a, &info);
    // The block's own kind is passed back in so that growth keeps its tag; on failure the old
    // block and the header stay as they were.
    u32 a = bytes > 0xFFFFFFFFull ? 0 : Space_Realloc(array->data.a, u32(bytes), info.kind);
    if (!a) return -1;
    array->data = Addr32<u8>(a);
    array->capacity = i32(capacity);
  }
  u8* slot = static_cast<u8*>(Space_Span(array->data.a + u32(array->count * array->recordSize),
                                         u32(array->recordSize)));
  if (!slot) return -1;
  memcpy(slot, record, size_t(array->recordSize));
  return array->count++;
}

void RecordArray_Free(RecordArray* array) {
  if (!array) return;
  Space_Free(array->data.a);
  *array = RecordArray{};
}

u8* RecordArray_At(const RecordArray* array, i32 index) {
  if (!array || index < 0 || index >= array->count) return nullptr;
  u64 at = u64(array->data.a) + u64(index) * u64(array->recordSize);
  if (!array->data || at > 0xFFFFFFFFull) return nullptr;
  return static_cast<u8*>(Space_Span(u32(at), u32(array->recordSize)));
}
