/*
 * Keeps fixed-size records back to back in one space block and can fill such an array from a file.
 * Sizes pass through BlockBytes before a block is allocated or a span taken, so a count from a
 * file cannot wrap into a small block. Appending reserves room first and then takes a fresh span,
 * because growth may move the block. Loading reads the header, fits its count to the bytes that
 * follow, then allocates and reads the records.
 */
#include "core/containers.h"
#include "core/bytereader.h"
#include "core/file.h"

#include <algorithm>
#include <cstdint>

namespace {

// count x size as a block size the space can hold, or false.
bool BlockBytes(i64 count, i64 size, u32* out) {
  if (count < 0 || size < 0) return false;
  u64 bytes = u64(count) * u64(size);
  // Dividing back exposes a product that wrapped in 64 bits; a count of 0 skips the division.
  if (count && bytes / u64(count) != u64(size)) return false;
  if (bytes > 0xFFFF0000ull) return false;
  *out = u32(bytes);
  return true;
}

}  // namespace

int RecordArray_Init(RecordArray* array, i32 recordSize, i32 capacity, i32 growth, u32 kind) {
  if (!array) return 0;
  *array = RecordArray{};
  u32 bytes;
  if (recordSize < 1 || !BlockBytes(capacity, recordSize, &bytes)) return 0;
  u32 block = Space_Alloc(bytes, kind);
  if (!block) return 0;
  *array = RecordArray{0, capacity, growth, recordSize, Addr32<u8>(block)};
  // Records this header's address as the block's holder, which RecordArray_Owns compares later. A
  // header outside the space is recorded as 0.
  Space_SetOwner(block, array);
  return 1;
}

// Makes room for n records beyond count and grows to exactly that: count 10 and capacity 12 stay
// put for n = 2 but become capacity 15 for n = 5. On failure the array is unchanged.
int RecordArray_Reserve(RecordArray* array, i32 n) {
  if (!array) return 0;
  i64 need = i64(array->count) + n;
  if (need <= array->capacity) return 1;
  u32 bytes;
  if (need > INT32_MAX || array->recordSize < 1 || !BlockBytes(need, array->recordSize, &bytes))
    return 0;
  u32 block = Space_Realloc(array->data.a, bytes, kSpaceRecords);
  if (!block) return 0;
  array->data = Addr32<u8>(block);
  array->capacity = i32(need);
  // Needed for an array that had no block, since a first allocation starts without an owner.
  Space_SetOwner(block, array);
  return 1;
}

i32 RecordArray_Append(RecordArray* array, const void* record) {
  if (!array || array->count < 0) return -1;
  if (array->count >= array->capacity &&
      !RecordArray_Reserve(array, array->growth < 1 ? 1 : array->growth))
    return -1;
  u8* all = RecordArray_Span(array, i64(array->count) + 1);
  if (!all) return -1;
  u8* slot = all + i64(array->count) * array->recordSize;
  if (record)
    std::memcpy(slot, record, array->recordSize);
  else
    std::memset(slot, 0, array->recordSize);
  return array->count++;
}

int RecordArray_RemoveAt(RecordArray* array, i32 index) {
  if (!array || index < 0 || index >= array->count) return 0;
  u8* all = RecordArray_Span(array, array->count);
  if (!all) return 0;
  i64 size = array->recordSize;
  std::memmove(all + index * size, all + (index + 1) * size, (array->count - 1 - index) * size);
  array->count--;
  return 1;
}

// The record size is zeroed too, so the array needs RecordArray_Init or a load before it takes
// records again.
void RecordArray_Free(RecordArray* array) {
  if (!array) return;
  Space_Free(array->data.a);
  *array = RecordArray{};
}

// An array without a block passes; otherwise both the block's kind and its recorded holder must
// match.
bool RecordArray_Owns(const RecordArray* array, u32 kind) {
  return array && (!array->data || Space_Owns(array, array->data.a, kind));
}

u8* RecordArray_Span(const RecordArray* array, i64 n) {
  u32 bytes;
  if (!array || !array->data || !BlockBytes(n, array->recordSize, &bytes)) return nullptr;
  return static_cast<u8*>(Space_Span(array->data.a, bytes));
}

u8* RecordArray_At(const RecordArray* array, i32 index) {
  if (!array || index < 0 || index >= array->count) return nullptr;
  u8* all = RecordArray_Span(array, i64(index) + 1);
  return all ? all + i64(index) * array->recordSize : nullptr;
}

namespace {

bool ReadHeader(RecordArray* array, u32 file) {
  u8 head[kRecordFileHeaderSize];
  if (File_Read(file, head, sizeof head) != sizeof head) return false;
  ByteReader r = ByteReader_Make(head, sizeof head);
  array->count = ByteReader_I32(&r);
  array->capacity = ByteReader_I32(&r);
  array->growth = ByteReader_I32(&r);
  array->recordSize = ByteReader_I32(&r);
  array->data = Addr32<u8>();  // the writer's pointer means nothing here
  return true;
}

// Bytes from the current position to the end of the file.
u64 BytesLeft(u32 file) {
  i64 size = File_Size(file);
  u32 at = File_Tell(file);
  return size > i64(at) ? u64(size - at) : 0;
}

}  // namespace

// The array must not hold a block on entry, since reading the header drops its address. When the
// records cannot be read, the header's numbers remain but data is 0, so RecordArray_At answers
// null.
int RecordArray_LoadFile(RecordArray* array, const char* name, u32 kind) {
  if (!array) return 0;
  u32 file = File_Open(name, 0, 0);
  if (!file) return 0;
  int ok = 0;
  if (ReadHeader(array, file) && array->recordSize >= 1) {
    u64 body = BytesLeft(file);
    // A count that disagrees with the file is replaced by the whole records present: 100 bytes of
    // 12-byte records give 8, and the last 4 bytes are not read.
    if (array->count < 0 || u64(array->count) * u64(array->recordSize) != body)
      array->count = i32(std::min<u64>(body / u64(array->recordSize), INT32_MAX));
    // The block holds exactly the records read, so appends must see that.
    array->capacity = array->count;
    ok = RecordArray_ReadRecords(array, file, kind) ==
         u64(array->count) * u64(array->recordSize);
    if (!ok) {
      Space_Free(array->data.a);
      array->data = Addr32<u8>();
    }
  }
  File_Close(file);
  return ok;
}

// Sizes the block by capacity but reads only count records: capacity 10, count 4 and size 12
// allocate 120 bytes and read 48, leaving the rest zero. Answers the bytes read, so 0 can mean a
// refusal or an empty array.
u32 RecordArray_ReadRecords(RecordArray* array, u32 file, u32 kind) {
  if (!array || !file) return 0;
  u32 blockBytes, readBytes;
  if (array->recordSize < 1 || array->count < 0 || array->count > array->capacity ||
      !BlockBytes(array->capacity, array->recordSize, &blockBytes) ||
      !BlockBytes(array->count, array->recordSize, &readBytes) || readBytes > BytesLeft(file))
    return 0;
  u32 block = Space_Alloc(blockBytes, kind);
  if (!block) return 0;
  array->data = Addr32<u8>(block);
  return File_Read(file, Space_Span(block, blockBytes), readBytes);
}
