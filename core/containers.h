// Growable array of fixed-size records, storage in the script space.
// (Least stand-in interface until the containers land.)
#pragma once
#include "core/space.h"

#include <type_traits>

constexpr u32 kSpaceRecords = SpaceTag("RARR");

struct RecordArray {
  i32 count = 0;
  i32 capacity = 0;
  i32 growth = 0;
  i32 recordSize = 0;
  Addr32<u8> data;
};
static_assert(sizeof(RecordArray) == 20);

constexpr u32 kRecordFileHeaderSize = 20;

int RecordArray_Init(RecordArray* array, i32 recordSize, i32 capacity, i32 growth,
                     u32 kind = kSpaceRecords);
i32 RecordArray_Append(RecordArray* array, const void* record);
void RecordArray_Free(RecordArray* array);
u8* RecordArray_At(const RecordArray* array, i32 index);

template <typename T>
T* RecordArray_Get(const RecordArray* array, i32 index) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (!array || i64(sizeof(T)) > array->recordSize) return nullptr;
  return reinterpret_cast<T*>(RecordArray_At(array, index));
}
