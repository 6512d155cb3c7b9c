/*
 * Copies raw bytes, record arrays and pointer arrays into blobs and back out again. A blob holds
 * the address of its own block with a byte size and a record count, so it shares no memory with
 * its source. The BlobFrom functions overwrite the blob without freeing a block it already holds,
 * so BlobFree comes first when a blob is reused.
 */
#include "core/containers.h"

namespace {

// Takes a copy of bytes into a fresh blob block; false leaves the blob cleared.
bool CopyIn(Blob* blob, const void* bytes, u32 size, u32 count) {
  *blob = Blob{};
  u32 block = Space_Alloc(size, kSpaceBlob);
  if (!block) return false;
  std::memcpy(Space_Span(block, size), bytes, size);
  *blob = Blob{count, size, Addr32<u8>(block)};
  return true;
}

}  // namespace

void BlobFromBytes(Blob* blob, const void* bytes, u32 size) {
  if (!blob) return;
  *blob = Blob{};
  // Count 0 marks plain bytes; BlobToArray would take such a blob for an empty array.
  if (bytes && size) CopyIn(blob, bytes, size, 0);
}

int BlobToBytes(const Blob* blob, void* destination, u32 size) {
  // The size must match exactly, so a blob of another size is refused rather than copied in part.
  // Size 0 succeeds without looking at the destination.
  if (!blob || blob->byteSize != size) return 0;
  if (!size) return 1;
  const void* bytes = Space_Span(blob->data.a, size);
  if (!bytes || !destination) return 0;
  std::memcpy(destination, bytes, size);
  return 1;
}

int BlobFromArray(Blob* blob, const RecordArray* array) {
  if (!blob) return 0;
  *blob = Blob{};
  if (!array || array->count < 1) return 0;
  const u8* records = RecordArray_Span(array, array->count);
  if (!records) return 0;
  u64 size = u64(array->count) * u64(array->recordSize);
  return CopyIn(blob, records, u32(size), u32(array->count));
}

int BlobFromPtrArray(Blob* blob, const PtrArray* array) {
  if (!blob) return 0;
  *blob = Blob{};
  if (!array || array->count < 1) return 0;
  const u32* slots = Slots_Span(array->data, array->count);
  if (!slots) return 0;
  // Copies the 4-byte slots themselves, not what they refer to: 3 entries make a 12-byte blob.
  return CopyIn(blob, slots, u32(array->count) * 4, u32(array->count));
}

int BlobToArray(Blob* blob, RecordArray* array) {
  if (!array || !blob) return 0;
  if (blob->count < 1) {
    if (array->data && array->capacity)
      array->count = 0;
    else
      RecordArray_Init(array, array->recordSize, 10, 10);
    return 1;
  }
  // The blob comes from a save file: its count must fit the bytes it holds.
  u64 want = u64(blob->count) * u64(array->recordSize < 0 ? 0 : array->recordSize);
  if (array->recordSize < 1 || blob->count > INT32_MAX || want > blob->byteSize ||
      !Space_Valid(blob->data.a, blob->byteSize))
    return 0;
  i32 count = i32(blob->count);
  if (!array->data) {
    u32 block = Space_Alloc(blob->byteSize, kSpaceRecords);
    if (!block) {
      RecordArray_Free(array);
      return 0;
    }
    array->data = Addr32<u8>(block);
    array->capacity = count;
  } else if (array->capacity < count) {
    // When the block cannot grow, the load goes on with what fits. With 12 records in the blob and
    // a capacity of 8, 8 are copied and blob->count is lowered to 8 to agree.
    if (u32 block = Space_Realloc(array->data.a, blob->byteSize, kSpaceRecords)) {
      array->data = Addr32<u8>(block);
      array->capacity = count;
    } else {
      count = array->capacity;
      blob->count = u32(count);
    }
  }
  u8* records = RecordArray_Span(array, count);
  if (!records) return 0;
  std::memcpy(records, Space_Span(blob->data.a, blob->byteSize), u64(count) * array->recordSize);
  array->count = count;
  return 1;
}

void BlobFree(Blob* blob) {
  if (!blob) return;
  Space_Free(blob->data.a);
  blob->data = Addr32<u8>();
}
