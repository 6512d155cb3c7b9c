/*
 * Tests growable containers whose storage is a block named by a 32-bit Space address instead of a
 * C++ pointer. RecordArray keeps records of one fixed size, PtrArray and PtrList keep 32-bit
 * values, and Blob holds a counted copy of bytes that can be made from an array and turned back
 * into a RecordArray. A container gets its block from an init, load, adopt or copy call, or in
 * some cases on first use, and the tests release it by hand. Several tests forge header fields or
 * files, because the functions must measure a header against the real block before they touch
 * memory.
 */
#include "core/containers.h"
#include "core/file.h"
#include "tests/fixtures/record_file.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Takes 8 bytes. The second field is the one read back, which shows that whole records were copied
// and not just their first word.
struct Rec {
  u32 a, b;
};

// Records numbered byte by byte, so that the last byte of record i is known.
std::vector<u8> RecordFile(i32 count, i32 capacity, i32 growth, i32 recordSize, u32 records) {
  // The number of records stored is separate from the count in the header, which is how the files
  // that are too short or too long are made.
  std::vector<u8> bytes(u64(records) * u32(recordSize));
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = u8(i);
  return Fixture_RecordFile(count, capacity, growth, recordSize, bytes);
}

}  // namespace

// A record file starts with a 20-byte header of this shape, so moving a RecordArray field would
// make stored files read wrongly.
TEST(RecordArray, HeaderLayoutsAreTheStoredOnes) {
  EXPECT_EQ(offsetof(RecordArray, recordSize), 12u);
  EXPECT_EQ(offsetof(RecordArray, data), 16u);
  EXPECT_EQ(offsetof(PtrArray, data), 12u);
  EXPECT_EQ(offsetof(PtrList, data), 0u);
  EXPECT_EQ(offsetof(PtrList, spare), 16u);
  EXPECT_EQ(offsetof(Blob, data), 8u);
}

TEST(RecordArray, InitRefusesBadSizesAndLeavesFieldsCleared) {
  // Every field starts with junk, so the zeros below show that a refused init clears the header as
  // well.
  RecordArray a{5, 5, 5, 5, Addr32<u8>(7)};
  EXPECT_EQ(RecordArray_Init(&a, 0, 4, 4), 0);
  EXPECT_EQ(a.count | a.capacity | a.growth | a.recordSize | a.data.a, 0);
  EXPECT_EQ(RecordArray_Init(&a, 8, -1, 4), 0);
  // In 32 bits 0x10000 x 0x10000 wraps to 0 and would pass for a tiny block, so the product has to
  // be checked in a wider type.
  EXPECT_EQ(RecordArray_Init(&a, 0x10000, 0x10000, 4), 0);  // 4 GiB
  EXPECT_EQ(RecordArray_Init(nullptr, 8, 4, 4), 0);
  ASSERT_EQ(RecordArray_Init(&a, 8, 4, 4, SpaceTag("TEST")), 1);
  EXPECT_TRUE(Space_ValidKind(a.data.a, 32, SpaceTag("TEST")));
  RecordArray_Free(&a);
}

// There is room for 2 records, so the third append makes the block grow. Reading b afterwards
// shows that the first two came through.
TEST(RecordArray, AppendGrowsByTheStepAndKeepsRecords) {
  RecordArray a;
  ASSERT_EQ(RecordArray_Init(&a, sizeof(Rec), 2, 16), 1);
  for (u32 i = 0; i < 3; i++) {
    Rec r{i, i * 10};
    EXPECT_EQ(RecordArray_Append(&a, &r), i32(i));
  }
  EXPECT_EQ(a.capacity, 18);  // 2 + 16: the reserve asks for growth more than count
  for (i32 i = 0; i < 3; i++) {
    Rec* r = RecordArray_Get<Rec>(&a, i);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->b, u32(i) * 10);
  }
  EXPECT_EQ(RecordArray_At(&a, 3), nullptr);
  EXPECT_EQ(RecordArray_At(&a, -1), nullptr);
  EXPECT_EQ((RecordArray_Get<u8[9]>(&a, 0)), nullptr);  // larger than a record
  RecordArray_Free(&a);
  EXPECT_EQ(a.data.a | u32(a.count) | u32(a.capacity), 0u);
  RecordArray_Free(nullptr);
}

// With a growth of 0 or -5 the capacity goes 1, 2, 3 over three appends. Without this floor a full
// array could not take another record.
TEST(RecordArray, GrowthBelowOneGrowsByOne) {
  for (i32 growth : {0, -5}) {
    RecordArray a;
    ASSERT_EQ(RecordArray_Init(&a, 4, 1, growth), 1);
    u32 v = 1;
    EXPECT_EQ(RecordArray_Append(&a, &v), 0);
    EXPECT_EQ(RecordArray_Append(&a, &v), 1);
    EXPECT_EQ(RecordArray_Append(&a, &v), 2);
    EXPECT_EQ(a.capacity, 3);
    RecordArray_Free(&a);
  }
}

// Reserve takes the number of records to make room for beyond count, which is 0 here. Asking for
// 11 with 8 slots adds 3 and does not round up to the growth step of 4.
TEST(RecordArray, ReserveThatFitsChangesNothing) {
  RecordArray a;
  ASSERT_EQ(RecordArray_Init(&a, 4, 8, 4), 1);
  u32 data = a.data.a;
  EXPECT_EQ(RecordArray_Reserve(&a, 0), 1);
  EXPECT_EQ(RecordArray_Reserve(&a, 8), 1);
  EXPECT_EQ(a.capacity, 8);
  EXPECT_EQ(a.data.a, data);
  EXPECT_EQ(RecordArray_Reserve(&a, 11), 1);
  EXPECT_EQ(a.capacity, 11);  // exactly the missing count
  // A reserve that fails must leave the array as it was, still usable with its 11 slots.
  EXPECT_EQ(RecordArray_Reserve(&a, INT32_MAX), 0);
  EXPECT_EQ(a.capacity, 11);
  RecordArray_Free(&a);
}

TEST(RecordArray, RemoveAtKeepsOrder) {
  RecordArray a;
  ASSERT_EQ(RecordArray_Init(&a, 4, 4, 4), 1);
  for (u32 v : {10u, 11u, 12u, 13u}) RecordArray_Append(&a, &v);
  // An index equal to count is already out of range. Removing index 1 then moves 12 and 13 down
  // one place.
  EXPECT_EQ(RecordArray_RemoveAt(&a, 4), 0);
  EXPECT_EQ(RecordArray_RemoveAt(&a, -1), 0);
  EXPECT_EQ(RecordArray_RemoveAt(&a, 1), 1);
  ASSERT_EQ(a.count, 3);
  EXPECT_EQ(*RecordArray_Get<u32>(&a, 0), 10u);
  EXPECT_EQ(*RecordArray_Get<u32>(&a, 1), 12u);
  EXPECT_EQ(*RecordArray_Get<u32>(&a, 2), 13u);
  RecordArray_Free(&a);
}

TEST(RecordArray, ForgedHeaderNeverReachesOtherBlocks) {
  RecordArray a;
  ASSERT_EQ(RecordArray_Init(&a, 8, 2, 2), 1);
  u32 other = Space_Alloc(64);
  a.count = 100;  // claims more records than the block holds
  // Record 50 would start at byte 400 of a 16-byte block. The forged count allows it, so the
  // refusal has to come from the block's real size.
  EXPECT_EQ(RecordArray_At(&a, 50), nullptr);
  EXPECT_NE(RecordArray_At(&a, 1), nullptr);
  u64 v = 0;
  a.count = 5;
  a.capacity = 100;  // the block holds 2
  // Count 5 is below the forged capacity of 100, so the append sees no need to grow. The write
  // would land at byte 40, outside the 16-byte block, and has to be refused.
  EXPECT_EQ(RecordArray_Append(&a, &v), -1);
  RecordArray none{1, 1, 1, 8, Addr32<u8>()};
  EXPECT_EQ(RecordArray_At(&none, 0), nullptr);
  a.count = 0;
  RecordArray_Free(&a);
  Space_Free(other);
}

// The count is the number of whole records after the header, whatever the header claims. In the
// partial case 2 x 44 + 10 = 98 bytes give 2 records and the last 10 bytes are dropped.
TEST(RecordArray, LoadFileTakesTheCountFromTheFileSize) {
  struct Case {
    const char* what;
    std::vector<u8> bytes;
    int ok;
    i32 count;
  };
  std::vector<u8> header = RecordFile(3, 8, 4, 44, 0);
  // One byte short of the 20-byte header.
  header.resize(19);
  const Case cases[] = {
      {"exact", RecordFile(3, 8, 4, 44, 3), 1, 3},
      {"short by three records", RecordFile(10, 16, 4, 44, 7), 1, 7},
      {"longer than the header says", RecordFile(2, 2, 4, 44, 5), 1, 5},
      {"partial last record", [] { auto b = RecordFile(3, 3, 4, 44, 2); b.resize(b.size() + 10); return b; }(), 1, 2},
      {"negative count", RecordFile(-4, 8, 4, 44, 1), 1, 1},
      {"header only", RecordFile(0, 0, 4, 44, 0), 1, 0},
      {"cut header", header, 0, 0},
      {"record size zero", RecordFile(3, 3, 1, 0, 0), 0, 0},
      {"negative record size", RecordFile(-3, 3, 1, -44, 0), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(Fixture_WriteFile("data/level01/L01P1.ZON", c.bytes));
    RecordArray a;
    // The name differs from the one written in case and in slashes, and must still find the file.
    ASSERT_EQ(RecordArray_LoadFile(&a, "DATA\\LEVEL01\\L01P1.ZON"), c.ok);
    if (!c.ok) {
      EXPECT_EQ(a.data.a, 0u);
      continue;
    }
    EXPECT_EQ(a.count, c.count);
    EXPECT_EQ(a.capacity, c.count);  // the block holds exactly the records read
    EXPECT_EQ(a.growth, 4);
    if (c.count) {
      u8* last = RecordArray_At(&a, c.count - 1);
      ASSERT_NE(last, nullptr);
      // Byte i of the records holds i modulo 256. With 7 records the last byte is number 307,
      // which is stored as 51.
      EXPECT_EQ(last[43], u8((c.count * 44 - 1) & 0xFF));
    }
    // Eleven words make one record of 44 bytes, the size that Append copies.
    u32 v[11] = {};
    EXPECT_EQ(RecordArray_Append(&a, v), c.count);  // appending after a load is safe
    RecordArray_Free(&a);
  }
  TempDir dir;
  RecordArray a;
  EXPECT_EQ(RecordArray_LoadFile(&a, "missing.zon"), 0);
}

// The answer is the number of bytes read, or 0 on refusal. In the first case 3 x 4 = 12 bytes are
// read into a block sized for the full capacity, 5 x 4 = 20.
TEST(RecordArray, ReadRecordsRefusesACountAboveTheCapacity) {
  struct Case {
    i32 count, capacity, recordSize;
    u32 stored;
    u32 answer;
  };
  const Case cases[] = {
      {3, 5, 4, 3, 12},   // block of 5 records, 3 read
      {5, 3, 4, 5, 0},    // count above capacity
      {4, 4, 4, 2, 0},    // file holds fewer records than the header says
      {-1, 4, 4, 0, 0},
      {1, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    TempDir dir;
    ASSERT_TRUE(Fixture_WriteFile("keys.bin", RecordFile(c.count, c.capacity, 2, c.recordSize, c.stored)));
    u32 f = File_Open("keys.bin", 0, 0);
    ASSERT_NE(f, 0u);
    u8 head[20];
    // ReadRecords starts at the file's current place, so the header has to be read past first.
    ASSERT_EQ(File_Read(f, head, 20), 20u);
    RecordArray a{c.count, c.capacity, 2, c.recordSize, Addr32<u8>()};
    EXPECT_EQ(RecordArray_ReadRecords(&a, f), c.answer);
    if (c.answer) {
      SpaceBlockInfo info;
      ASSERT_TRUE(Space_Lookup(a.data.a, &info));
      EXPECT_EQ(info.size, u32(c.capacity * c.recordSize));
      // The last byte of record 2 is number 2 x 4 + 3 = 11, and the bytes are numbered from 0.
      EXPECT_EQ(RecordArray_At(&a, 2)[3], 11);
      RecordArray_Free(&a);
    } else {
      EXPECT_EQ(a.data.a, 0u);
    }
    File_Close(f);
  }
}

// AddUnique answers the index of a value already present, while AddNew answers -1 for it. Both
// append a value that is new.
TEST(PtrArray, AppendFindAndUniqueness) {
  PtrArray a;
  ASSERT_EQ(PtrArray_Init(&a, 1, 0), 1);  // growth 0 grows by one
  EXPECT_EQ(PtrArray_Find(&a, 5), -1);
  EXPECT_EQ(PtrArray_Append(&a, 5), 0);
  EXPECT_EQ(PtrArray_Append(&a, 6), 1);
  EXPECT_EQ(PtrArray_AddUnique(&a, 5), 0);
  EXPECT_EQ(PtrArray_AddUnique(&a, 7), 2);
  EXPECT_EQ(PtrArray_AddNew(&a, 6), -1);
  EXPECT_EQ(PtrArray_AddNew(&a, 8), 3);
  EXPECT_EQ(a.count, 4);
  EXPECT_EQ(PtrArray_Get(&a, 3), 8u);
  // An index past the end answers 0, so a caller cannot tell it from a stored 0 without looking at
  // count.
  EXPECT_EQ(PtrArray_Get(&a, 4), 0u);
  EXPECT_EQ(PtrArray_Free(&a), 1);
  // A PtrArray without a block refuses an append, unlike a cleared PtrList, which makes its first
  // block then.
  PtrArray none;
  EXPECT_EQ(PtrArray_Append(&none, 1), -1);  // no slot block
  EXPECT_EQ(PtrArray_Append(nullptr, 1), -1);
}

// A negative index becomes 0 and one above count becomes count. The answer is the index really
// used, not the one asked for.
TEST(PtrArray, InsertAtClampsTheIndex) {
  struct Case {
    i32 index;
    i32 used;
    std::vector<u32> after;
  };
  const Case cases[] = {
      {-3, 0, {9, 1, 2, 3}},
      {0, 0, {9, 1, 2, 3}},
      {1, 1, {1, 9, 2, 3}},
      {3, 3, {1, 2, 3, 9}},
      {8, 3, {1, 2, 3, 9}},  // count + 5 appends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    PtrArray a;
    // Three slots for three values: the insert has to grow the array as well as shift its entries.
    ASSERT_EQ(PtrArray_Init(&a, 3, 2), 1);
    for (u32 v : {1u, 2u, 3u}) PtrArray_Append(&a, v);
    EXPECT_EQ(PtrArray_InsertAt(&a, c.index, 9), c.used);
    std::vector<u32> got;
    for (i32 i = 0; i < a.count; i++) got.push_back(PtrArray_Get(&a, i));
    EXPECT_EQ(got, c.after);
    PtrArray_Free(&a);
  }
}

TEST(PtrArray, RemoveAtAndFreeAll) {
  PtrArray a;
  ASSERT_EQ(PtrArray_Init(&a, 2, 2), 1);
  // FreeAll releases what the entries name, so they have to be Space addresses here, not plain
  // numbers as in the tests above.
  u32 b1 = Space_Alloc(8), b2 = Space_Alloc(8);
  PtrArray_Append(&a, b1);
  PtrArray_Append(&a, 0);
  PtrArray_Append(&a, b2);
  EXPECT_EQ(PtrArray_RemoveAt(&a, 3), 0);
  EXPECT_EQ(PtrArray_RemoveAt(&a, 1), 1);
  EXPECT_EQ(PtrArray_Get(&a, 1), b2);
  // Frees b1 and b2 along with the slots. An array that does not own what its entries name needs
  // PtrArray_Free instead.
  EXPECT_EQ(PtrArray_FreeAll(&a), 1);
  EXPECT_FALSE(Space_Valid(b1, 1));
  EXPECT_FALSE(Space_Valid(b2, 1));
  EXPECT_EQ(a.count | a.capacity | i32(a.data.a), 0);
}

TEST(PtrList, ZeroFilledAndForgivingAnswers) {
  PtrList l;
  ASSERT_EQ(PtrList_Init(&l, 4, 0), 1);
  // Looks at the last of the 4 slots directly. If the address does not resolve, the 1 makes the
  // check fail instead of reading through null.
  EXPECT_EQ(Space_Ptr<u32>(l.data.a + 12) ? *Space_Ptr<u32>(l.data.a + 12) : 1u, 0u);
  for (u32 v : {3u, 4u, 5u, 6u, 7u}) PtrList_Append(&l, v);
  EXPECT_EQ(l.capacity, 5);
  EXPECT_EQ(PtrList_Get(&l, l.count), 0u);
  EXPECT_EQ(PtrList_Get(&l, -1), 0u);
  EXPECT_EQ(PtrList_Get(&l, 4), 7u);
  EXPECT_EQ(PtrList_Find(&l, 5), 2);
  EXPECT_EQ(PtrList_AddUnique(&l, 5), 2);
  EXPECT_EQ(PtrList_AddNew(&l, 5), -1);
  EXPECT_EQ(PtrList_AddNew(&l, 8), 5);
  // An index out of range removes nothing yet answers 1, where PtrArray_RemoveAt answers 0. The
  // result does not tell whether an entry went away.
  EXPECT_EQ(PtrList_RemoveAt(&l, 9), 1);
  EXPECT_EQ(l.count, 6);
  EXPECT_EQ(PtrList_RemoveAt(&l, 0), 1);
  EXPECT_EQ(PtrList_Get(&l, 0), 4u);
  EXPECT_EQ(PtrList_Free(&l), 1);
  EXPECT_EQ(l.count | l.capacity | i32(l.data.a), 0);
  EXPECT_EQ(PtrList_Append(&l, 1), 0);  // a cleared list gets its first block
  PtrList_Free(&l);
}

// A list made holding its values is the list made empty and appended to:
// same fields, same slots up to the capacity (the rest zero), same block.
TEST(PtrList, InitWithIsInitThenAppends) {
  // Space left dirty where the blocks will go, so that an unwritten slot shows.
  const u32 dirty = Space_AllocUninit(4096);
  ASSERT_NE(dirty, 0u);
  std::memset(Space_Span(dirty, 4096), 0xA5, 4096);
  Space_Free(dirty);
  const u32 values[] = {0x10010, 7, 0, 0xFFFFFFFF, 42};
  for (i32 capacity : {0, 1, 5, 9, 400})
    for (i32 count : {0, 1, 3, 5}) {
      // More values than slots is a refusal, checked after the loop.
      if (count > capacity) continue;
      SCOPED_TRACE(testing::Message() << capacity << " slots, " << count << " values");
      PtrList want, got;
      // The three readings bracket the two lists, so the second must take exactly as many bytes as
      // the first. Both stay alive until the end, so neither can reuse the other's block.
      const u32 before = Space_BytesInUse();
      ASSERT_EQ(PtrList_Init(&want, capacity, 20), 1);
      for (i32 k = 0; k < count; ++k) PtrList_Append(&want, values[k]);
      const u32 between = Space_BytesInUse();
      ASSERT_EQ(PtrList_InitWith(&got, capacity, 20, values, count), 1);
      EXPECT_EQ(Space_BytesInUse() - between, between - before);
      EXPECT_EQ(got.count, want.count);
      EXPECT_EQ(got.capacity, want.capacity);
      EXPECT_EQ(got.growth, want.growth);
      EXPECT_EQ(got.spare, want.spare);
      SpaceBlockInfo a{}, b{};
      // Holds for capacity 0 too: such a list still has a block that can be looked up.
      ASSERT_TRUE(Space_Lookup(want.data.a, &a));
      ASSERT_TRUE(Space_Lookup(got.data.a, &b));
      EXPECT_EQ(a.size, b.size);
      EXPECT_EQ(a.kind, b.kind);
      // Reads the slots directly, because PtrList_Get answers 0 past count and would hide a slot
      // left dirty.
      for (i32 k = 0; k < capacity; ++k) EXPECT_EQ(*Space_Ptr<u32>(got.data.a + 4 * k), *Space_Ptr<u32>(want.data.a + 4 * k)) << "slot " << k;
      PtrList_Free(&want);
      PtrList_Free(&got);
    }
  // Refused: more values than slots, values missing, a capacity too large;
  // the list is left cleared and nothing is allocated.
  const u32 blocks = Space_BlockCount();
  PtrList l;
  l.count = 3;
  EXPECT_EQ(PtrList_InitWith(&l, 2, 20, values, 3), 0);
  EXPECT_EQ(l.count | l.capacity | i32(l.data.a), 0);
  EXPECT_EQ(PtrList_InitWith(&l, 4, 20, nullptr, 2), 0);
  EXPECT_EQ(PtrList_InitWith(&l, INT32_MAX, 20, values, 1), 0);
  EXPECT_EQ(PtrList_InitWith(&l, 4, 20, values, -1), 0);
  EXPECT_EQ(PtrList_InitWith(nullptr, 4, 20, values, 1), 0);
  EXPECT_EQ(Space_BlockCount(), blocks);
}

// A list that takes a block holding its values is the list those values
// appended make; the slots past them up to the capacity are cleared. A block
// of another kind, or too small for the capacity, stays the caller's.
TEST(PtrList, AdoptTakesABlockHoldingTheValues) {
  // The block must carry the list's own kind to be adopted. Its 24 bytes hold 6 slots.
  const u32 block = Space_AllocUninit(6 * 4, kSpacePtrList);
  u32* slots = Space_Array<u32>(block, 6);
  ASSERT_NE(slots, nullptr);
  for (u32 k = 0; k < 6; ++k) slots[k] = 0xEEEEEEEEu;
  slots[0] = 7, slots[1] = 9;
  PtrList l;
  // The arguments after the block are capacity, growth and count. Seven slots would need 28 bytes.
  EXPECT_EQ(PtrList_Adopt(&l, block, 7, 3, 2), 0);  // more slots than the block
  EXPECT_EQ(l.count | l.capacity | i32(l.data.a), 0);
  EXPECT_EQ(PtrList_Adopt(&l, block, 5, 3, 6), 0);  // more values than slots
  const u32 other = Space_Alloc(6 * 4);
  EXPECT_EQ(PtrList_Adopt(&l, other, 5, 3, 2), 0);  // another kind
  Space_Free(other);
  ASSERT_EQ(PtrList_Adopt(&l, block, 5, 3, 2), 1);
  EXPECT_EQ(l.data.a, block);
  EXPECT_EQ(l.count, 2);
  EXPECT_EQ(l.capacity, 5);
  EXPECT_EQ(l.growth, 3);
  EXPECT_EQ(PtrList_Get(&l, 1), 9u);
  // The slots are checked before the appends below, since growing may move the list to another
  // block and leave this pointer behind.
  for (u32 k = 2; k < 5; ++k) EXPECT_EQ(slots[k], 0u) << "slot " << k;
  EXPECT_EQ(slots[5], 0xEEEEEEEEu);  // past the capacity: not the list's
  // Four more values on top of 2 pass the capacity of 5, so an adopted list must also be able to
  // grow.
  for (u32 v : {11u, 12u, 13u, 14u}) PtrList_Append(&l, v);
  EXPECT_EQ(l.count, 6);
  EXPECT_EQ(PtrList_Get(&l, 5), 14u);
  // The block became the list's when it was adopted, so it is not freed separately.
  PtrList_Free(&l);
}

TEST(Blob, BytesRoundTrip) {
  Blob b{9, 9, Addr32<u8>()};
  const u8 bytes[5] = {1, 2, 3, 4, 5};
  BlobFromBytes(&b, bytes, 5);
  // Plain bytes carry no record count, so count is 0 even though byteSize is 5.
  EXPECT_EQ(b.count, 0u);
  EXPECT_EQ(b.byteSize, 5u);
  u8 out[5] = {};
  // Room for 4 of the 5 bytes is refused outright, not filled in part.
  EXPECT_EQ(BlobToBytes(&b, out, 4), 0);
  EXPECT_EQ(BlobToBytes(&b, out, 5), 1);
  EXPECT_EQ(out[4], 5);
  BlobFree(&b);
  EXPECT_EQ(b.data.a, 0u);
  // Freeing clears the address but keeps byteSize, so the size does not tell whether there is
  // still data.
  EXPECT_EQ(b.byteSize, 5u);
  BlobFromBytes(&b, nullptr, 5);
  EXPECT_EQ(b.byteSize | b.count | b.data.a, 0u);
  EXPECT_EQ(BlobToBytes(nullptr, out, 0), 0);
}

TEST(Blob, ArrayRoundTrips) {
  RecordArray a;
  ASSERT_EQ(RecordArray_Init(&a, sizeof(Rec), 2, 2), 1);
  // Since b is the complement of a, a record copied from the wrong place shows up in b.
  for (u32 i = 0; i < 5; i++) {
    Rec r{i, ~i};
    RecordArray_Append(&a, &r);
  }
  Blob b;
  ASSERT_EQ(BlobFromArray(&b, &a), 1);
  EXPECT_EQ(b.count, 5u);
  // Holds the 5 records in use, 40 bytes, without the array's spare slots.
  EXPECT_EQ(b.byteSize, 5 * sizeof(Rec));

  struct Target {
    const char* what;
    i32 capacity;  // -1: no storage
  };
  for (Target t : {Target{"no storage", -1}, Target{"too small", 2}, Target{"roomy", 9}}) {
    SCOPED_TRACE(t.what);
    RecordArray into{};
    if (t.capacity >= 0)
      ASSERT_EQ(RecordArray_Init(&into, sizeof(Rec), t.capacity, 1), 1);
    else
      into.recordSize = sizeof(Rec);
    // The target needs its recordSize set even when it has no storage, because a blob knows its
    // count and bytes but not the size of one record.
    ASSERT_EQ(BlobToArray(&b, &into), 1);
    ASSERT_EQ(into.count, 5);
    EXPECT_GE(into.capacity, 5);
    EXPECT_EQ(RecordArray_Get<Rec>(&into, 4)->b, ~4u);
    RecordArray_Free(&into);
  }
  BlobFree(&b);

  RecordArray empty;
  ASSERT_EQ(RecordArray_Init(&empty, sizeof(Rec), 2, 2), 1);
  // An empty array answers 0, yet the blob is still written: its old byteSize, which BlobFree
  // keeps, has to be cleared.
  EXPECT_EQ(BlobFromArray(&b, &empty), 0);
  EXPECT_EQ(b.count | b.byteSize | b.data.a, 0u);
  RecordArray_Free(&empty);
  RecordArray_Free(&a);
}

TEST(Blob, EmptyBlobIntoAnArrayWithoutStorage) {
  Blob b{};
  RecordArray a{};
  a.recordSize = 12;
  EXPECT_EQ(BlobToArray(&b, &a), 1);
  // With no storage and nothing to copy, the array still gets a block, with room for 10 records
  // and a growth of 10.
  EXPECT_EQ(a.capacity, 10);
  EXPECT_EQ(a.growth, 10);
  EXPECT_EQ(a.recordSize, 12);
  EXPECT_NE(a.data.a, 0u);
  a.count = 3;
  EXPECT_EQ(BlobToArray(&b, &a), 1);  // with storage: emptied in place
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.capacity, 10);
  RecordArray_Free(&a);
}

TEST(Blob, CountBeyondItsBytesIsRefused) {
  const u8 bytes[16] = {};
  Blob b;
  BlobFromBytes(&b, bytes, 16);
  // BlobFromBytes leaves count at 0, so it is set by hand. The later count of 2 needs 2 x 8 = 16
  // bytes and just fits.
  b.count = 3;  // 3 records of 8 bytes need 24
  RecordArray a{};
  a.recordSize = 8;
  EXPECT_EQ(BlobToArray(&b, &a), 0);
  EXPECT_EQ(a.data.a, 0u);
  b.count = 2;
  EXPECT_EQ(BlobToArray(&b, &a), 1);
  EXPECT_EQ(a.count, 2);
  RecordArray_Free(&a);
  BlobFree(&b);
}

// The entries are copied as plain 32-bit values, 2 x 4 = 8 bytes. They need not name real blocks.
TEST(Blob, FromPtrArray) {
  PtrArray p;
  ASSERT_EQ(PtrArray_Init(&p, 4, 4), 1);
  PtrArray_Append(&p, 0xAABBCCDD);
  PtrArray_Append(&p, 7);
  Blob b;
  ASSERT_EQ(BlobFromPtrArray(&b, &p), 1);
  EXPECT_EQ(b.count, 2u);
  EXPECT_EQ(b.byteSize, 8u);
  u32 out[2];
  ASSERT_EQ(BlobToBytes(&b, out, 8), 1);
  EXPECT_EQ(out[0], 0xAABBCCDDu);
  BlobFree(&b);
  PtrArray_Free(&p);
}
