/*
 * Checks a bounds-checked little-endian reader over a byte buffer: one test writes fields with
 * ByteWriter and reads them back in the same order, the other probes count times size and seeking
 * at the limit.
 */
#include "core/bytereader.h"

#include "tests/fixtures/byte_writer.h"

#include <gtest/gtest.h>

TEST(ByteReader, ReadsLittleEndianFieldsAndFailsPastTheEnd) {
  ByteWriter w;
  w.U8(7);
  w.U16(0xBEEF);
  w.U32(0x12345678);
  w.I32(-2);
  w.F32(1.5f);
  w.Fixed("NAME", 8);
  ByteReader r = ByteReader_Make(w.bytes.data(), w.Size());
  EXPECT_EQ(ByteReader_U8(&r), 7);
  EXPECT_EQ(ByteReader_U16(&r), 0xBEEF);
  EXPECT_EQ(ByteReader_U32(&r), 0x12345678u);
  EXPECT_EQ(ByteReader_I32(&r), -2);
  EXPECT_EQ(ByteReader_F32(&r), 1.5f);
  // Four letters and the terminator fill these 5 bytes exactly, though the field takes 8.
  char name[5];
  ByteReader_Text(&r, 8, name, sizeof name);
  EXPECT_STREQ(name, "NAME");
  EXPECT_EQ(ByteReader_Left(&r), 0u);
  EXPECT_FALSE(r.failed);
  // All 1 + 2 + 4 + 4 + 4 + 8 = 23 bytes are used up, so this read answers 0.
  EXPECT_EQ(ByteReader_U8(&r), 0);
  EXPECT_TRUE(r.failed);
  EXPECT_FALSE(ByteReader_Seek(&r, 0));  // a failed reader stays failed
}

TEST(ByteReader, CountsTimesSizesCannotWrap) {
  u8 bytes[64] = {};
  struct Case {
    u64 count, size;
    bool ok;
  } cases[] = {
      {16, 4, true},  {17, 4, false},          {0, 0xFFFFFFFFull, true},
      {64, 1, true},  {0x4000000000000001ull, 4, false},  // 4 x count wraps to 4
      {1, ~0ull, false},
  };
  for (const Case& c : cases) {
    ByteReader r = ByteReader_Make(bytes, sizeof bytes);
    EXPECT_EQ(ByteReader_Take(&r, c.count, c.size) != nullptr, c.ok) << c.count << " x " << c.size;
    EXPECT_EQ(r.failed, !c.ok);
  }
  ByteReader r = ByteReader_Make(bytes, sizeof bytes);
  EXPECT_TRUE(ByteReader_Seek(&r, 64));
  EXPECT_FALSE(ByteReader_Seek(&r, 65));
  char text[4];
  // Nothing is left at 64, so the text comes back empty but terminated.
  ByteReader_Text(&r, 8, text, sizeof text);
  EXPECT_STREQ(text, "");
}
