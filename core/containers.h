// The shared containers: plain value records embedded in globals or in other
// records, owning only their storage block.
//
// Storage lives in the script space, so the data words are 32-bit space
// addresses and the headers keep their stored 32-bit layouts (a RecordArray
// header is also the header of its file form). Functions take the container by
// address; a null container fails. A failing call leaves the container
// unchanged unless its comment says otherwise.
//
// A growth step below 1, whatever wrote it, grows by 1: a zero step would let
// the append idiom "reserve" nothing and then write past the block.
#pragma once
#include "core/space.h"

#include <type_traits>

constexpr u32 kSpaceRecords = SpaceTag("RARR");
constexpr u32 kSpacePtrArray = SpaceTag("PARR");
constexpr u32 kSpacePtrList = SpaceTag("PLST");
constexpr u32 kSpaceBlob = SpaceTag("BLOB");

// Growable array of fixed-size records. Record i lives at data + i x
// recordSize until the array grows or is freed: keep indices, not addresses,
// across appends.
struct RecordArray {
  i32 count = 0;       // records in use
  i32 capacity = 0;    // records the block holds
  i32 growth = 0;      // records added when an append finds the array full
  i32 recordSize = 0;  // bytes per record
  Addr32<u8> data;     // capacity x recordSize bytes
};
static_assert(sizeof(RecordArray) == 20);

// Growable arrays of 32-bit values (space addresses or indices). The two
// differ in field order, creation fill and failure answers.
struct PtrArray {
  i32 count = 0;
  i32 capacity = 0;
  i32 growth = 0;
  Addr32<u32> data;
};
static_assert(sizeof(PtrArray) == 16);

struct PtrList {
  Addr32<u32> data;  // zero-filled at creation
  i32 count = 0;
  i32 capacity = 0;
  i32 growth = 0;
  u32 spare = 0;  // only ever cleared
};
static_assert(sizeof(PtrList) == 20);

// One byte block of a game-state snapshot.
struct Blob {
  u32 count = 0;  // records or values held; 0 for plain bytes until the caller sets it
  u32 byteSize = 0;
  Addr32<u8> data;
};
static_assert(sizeof(Blob) == 12);

// Bytes of the RecordArray file form before the records.
constexpr u32 kRecordFileHeaderSize = 20;

// RecordArray ------------------------------------------------------------

// Allocates capacity x recordSize bytes (not cleared). 0 when recordSize < 1,
// capacity < 0 or the allocation fails (the fields then stay cleared). The
// kind tags the storage block so that record arguments can be checked.
int RecordArray_Init(RecordArray* array, i32 recordSize, i32 capacity, i32 growth,
                     u32 kind = kSpaceRecords);
// Makes room for n more records; the capacity becomes exactly count + n.
int RecordArray_Reserve(RecordArray* array, i32 n);
// Copies one record (recordSize bytes) to the end, growing by the growth step.
// Answers the new index, or -1 when the array cannot grow.
i32 RecordArray_Append(RecordArray* array, const void* record);
int RecordArray_RemoveAt(RecordArray* array, i32 index);
void RecordArray_Free(RecordArray* array);
// True when the array holds no storage or storage of kind that this header
// owns (Space_Owns). A header inside a script-writable record is asked before
// the engine frees, grows or writes through it; Init and Reserve make the
// header the owner of the storage they give it.
bool RecordArray_Owns(const RecordArray* array, u32 kind = kSpaceRecords);
// Reads a whole file of the file form. A record count that disagrees with the
// file size is taken from the size; the capacity becomes the count loaded.
int RecordArray_LoadFile(RecordArray* array, const char* name, u32 kind = kSpaceRecords);
// For a header just read from the open file (a File_Open handle): allocates the records and reads count x
// recordSize bytes from the current position. Answers the bytes read; 0 when
// the header is unusable (count above capacity, negative fields, too large)
// or the allocation fails. The block keeps capacity records.
u32 RecordArray_ReadRecords(RecordArray* array, u32 file, u32 kind = kSpaceRecords);

// Record i as a native pointer, or null for an index outside 0..count-1 or
// storage that does not hold it.
u8* RecordArray_At(const RecordArray* array, i32 index);

// The first n records (n may exceed count, up to capacity) as one native
// span, or null when the storage block does not hold them.
u8* RecordArray_Span(const RecordArray* array, i64 n);

// Record i viewed as a T; null also when T is larger than the record size.
template <typename T>
T* RecordArray_Get(const RecordArray* array, i32 index) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (!array || i64(sizeof(T)) > array->recordSize) return nullptr;
  return reinterpret_cast<T*>(RecordArray_At(array, index));
}

// PtrArray ---------------------------------------------------------------

int PtrArray_Init(PtrArray* array, i32 capacity, i32 growth);
int PtrArray_Free(PtrArray* array);
// Frees every non-zero value as a space block, then the array.
int PtrArray_FreeAll(PtrArray* array);
int PtrArray_Grow(PtrArray* array);
i32 PtrArray_Append(PtrArray* array, u32 value);
i32 PtrArray_AddUnique(PtrArray* array, u32 value);
i32 PtrArray_AddNew(PtrArray* array, u32 value);
// A negative index inserts at 0; an index at or past count appends.
i32 PtrArray_InsertAt(PtrArray* array, i32 index, u32 value);
i32 PtrArray_Find(const PtrArray* array, u32 value);
int PtrArray_RemoveAt(PtrArray* array, i32 index);
// Value i, or 0 for an index outside 0..count-1.
u32 PtrArray_Get(const PtrArray* array, i32 index);

// PtrList ----------------------------------------------------------------

int PtrList_Init(PtrList* list, i32 capacity, i32 growth);
// As PtrList_Init, holding the count values given (count <= capacity): the
// same list as appending them one by one, written once instead of zeroed
// first.
int PtrList_InitWith(PtrList* list, i32 capacity, i32 growth, const u32* values, i32 count);
// As PtrList_InitWith with the values already in place: the list takes the
// space block `block` (of kind kSpacePtrList), whose first count slots hold
// them, and clears the slots after them up to the capacity. 0 (the block
// left to the caller) when the block does not hold capacity slots.
int PtrList_Adopt(PtrList* list, u32 block, i32 capacity, i32 growth, i32 count);
int PtrList_Free(PtrList* list);
i32 PtrList_Append(PtrList* list, u32 value);
u32 PtrList_Get(const PtrList* list, i32 index);
i32 PtrList_Find(const PtrList* list, u32 value);
i32 PtrList_AddUnique(PtrList* list, u32 value);
i32 PtrList_AddNew(PtrList* list, u32 value);
// Removes an index within 0..count-1; any other index changes nothing.
int PtrList_RemoveAt(PtrList* list, i32 index);

// Shared by the two slot containers: n slots at data as a native view (null
// when the block does not hold them), growth of a slot block by a step, and
// the index of the first equal value (-1 when none).
u32* Slots_Span(Addr32<u32> data, i64 n);
bool Slots_Grow(Addr32<u32>* data, i32* capacity, i32 growth, u32 kind);
i32 Slots_Find(Addr32<u32> data, i32 count, u32 value);

// Blob -------------------------------------------------------------------

void BlobFromBytes(Blob* blob, const void* bytes, u32 size);
int BlobToBytes(const Blob* blob, void* destination, u32 size);
int BlobFromArray(Blob* blob, const RecordArray* array);
int BlobFromPtrArray(Blob* blob, const PtrArray* array);
// Restores an array of the record size the blob was made with.
int BlobToArray(Blob* blob, RecordArray* array);
// Frees the data; count and byteSize keep their values.
void BlobFree(Blob* blob);
