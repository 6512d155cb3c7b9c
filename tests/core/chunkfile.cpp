#include "core/chunkfile.h"

#include "core/file.h"
#include "tests/fixtures/chunk_writer.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<u8> Body(size_t n, u8 first = 0) {
  std::vector<u8> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = u8(first + i);
  return b;
}

// The caller's loop: handlers that read nothing; answers the names seen.
std::vector<std::string> ChunkNames(const char* path, int limit = 100) {
  std::vector<std::string> names;
  ChunkFile cf;
  if (!ChunkFile_Open(&cf, path, 0, 0)) return {"(not opened)"};
  ChunkHeader h;
  while (ChunkFile_NextChunk(&cf, &h) && int(names.size()) < limit) {
    names.emplace_back(h.name, strnlen(h.name, 16));
    ChunkFile_SkipChunk(&cf, &h);
  }
  ChunkFile_Close(&cf);
  return names;
}

}  // namespace

TEST(ChunkFile, HandsOutHeadersInFileOrderAndKeepsTheFirstOfEachName) {
  TempDir dir;
  ChunkWriter w;
  w.AddRecords("ACTORS LIST", Body(3 * 8), 8);
  w.Add("CAMERAS", Body(5));
  w.Add("ACTORS LIST", Body(2));
  w.Add("SIXTEEN CHARS!!!", Body(1));
  Fixture_WriteFile("data/level01/L01P1.LEV", w.out.bytes);

  ChunkFile cf;
  ASSERT_EQ(ChunkFile_Open(&cf, "DATA\\LEVEL01\\L01P1.LEV", 0, 0), 1);
  EXPECT_STREQ(cf.path, "DATA\\LEVEL01\\L01P1.LEV");
  EXPECT_EQ(cf.trackChunks, 1u);
  ChunkHeader h;
  ASSERT_EQ(ChunkFile_NextChunk(&cf, &h), 1);
  EXPECT_STREQ(h.name, "ACTORS LIST");
  EXPECT_EQ(h.bodySize, 24u);
  EXPECT_EQ(h.bodyOffset, 32u);
  EXPECT_EQ(h.elementSize, 8u);
  EXPECT_EQ(h.elementCount, 3u);
  std::vector<u8> body(24);
  EXPECT_EQ(ChunkFile_Read(&cf, body.data(), 24), 24u);  // read wholly
  EXPECT_EQ(body, Body(24));
  EXPECT_EQ(ChunkFile_SkipChunk(&cf, &h), 1);
  ASSERT_EQ(ChunkFile_NextChunk(&cf, &h), 1);
  EXPECT_STREQ(h.name, "CAMERAS");
  EXPECT_EQ(ChunkFile_SkipChunk(&cf, &h), 1);  // not read: skipped
  ASSERT_EQ(ChunkFile_NextChunk(&cf, &h), 1);
  EXPECT_STREQ(h.name, "ACTORS LIST");
  EXPECT_EQ(h.bodySize, 2u);
  EXPECT_EQ(ChunkFile_SkipChunk(&cf, &h), 1);
  ASSERT_EQ(ChunkFile_NextChunk(&cf, nullptr), 1);
  EXPECT_EQ(ChunkFile_NextChunk(&cf, &h), 0);

  ASSERT_EQ(cf.seen.count, 3);  // the second "ACTORS LIST" is not kept
  EXPECT_EQ(RecordArray_Get<ChunkHeader>(&cf.seen, 0)->bodySize, 24u);
  EXPECT_EQ(std::string(RecordArray_Get<ChunkHeader>(&cf.seen, 2)->name, 16), "SIXTEEN CHARS!!!");
  EXPECT_EQ(ChunkFile_Close(&cf), 1);
  EXPECT_EQ(cf.handle, 0u);
}

TEST(ChunkFile, APartlyReadBodyLeavesTheReaderInsideIt) {
  TempDir dir;
  ChunkWriter w;
  // Bytes 8..39 of this body look like a header named "INNER".
  ByteWriter body;
  body.Zeros(8);
  body.Fixed("INNER", 16);
  body.U32(0);
  body.U32(40);
  body.U32(0);
  body.U32(0);
  w.Add("OUTER", body.bytes);
  Fixture_WriteFile("f.lev", w.out.bytes);

  ChunkFile cf;
  ASSERT_EQ(ChunkFile_Open(&cf, "F.LEV", 0, 0), 1);
  ChunkHeader h;
  ASSERT_EQ(ChunkFile_NextChunk(&cf, &h), 1);
  u8 part[8];
  EXPECT_EQ(ChunkFile_Read(&cf, part, 8), 8u);
  EXPECT_EQ(ChunkFile_SkipChunk(&cf, &h), 1);
  EXPECT_EQ(ChunkFile_Tell(&cf), 40u);  // did not move
  ASSERT_EQ(ChunkFile_NextChunk(&cf, &h), 1);
  EXPECT_STREQ(h.name, "INNER");
  ChunkFile_Close(&cf);
}

TEST(ChunkFile, EmptyTruncatedAndMissingFilesEndTheLoop) {
  TempDir dir;
  Fixture_WriteFile("empty.lev", {});
  EXPECT_TRUE(ChunkNames("empty.lev").empty());

  ChunkWriter w;
  w.Add("FIRST", Body(4));
  std::vector<u8> cut = w.out.bytes;
  w.Add("SECOND", Body(4));
  cut.insert(cut.end(), w.out.bytes.begin() + long(cut.size()), w.out.bytes.begin() + long(cut.size()) + 20);
  Fixture_WriteFile("cut.lev", cut);
  EXPECT_EQ(ChunkNames("cut.lev"), std::vector<std::string>{"FIRST"});

  // A body running past the end of the file.
  ChunkWriter shortBody;
  shortBody.AddHeader("LONG", 1000, 32);
  shortBody.out.Zeros(10);
  Fixture_WriteFile("short.lev", shortBody.out.bytes);
  ChunkFile cf;
  ASSERT_EQ(ChunkFile_Open(&cf, "short.lev", 0, 0), 1);
  ChunkHeader h;
  ASSERT_EQ(ChunkFile_NextChunk(&cf, &h), 1);
  u8 buf[1000];
  EXPECT_EQ(ChunkFile_Read(&cf, buf, 1000), 10u);
  ChunkFile_Close(&cf);

  EXPECT_EQ(ChunkFile_Open(&cf, "missing.lev", 0, 0), 0);
  EXPECT_EQ(cf.handle, 0u);
  EXPECT_EQ(ChunkFile_Open(&cf, nullptr, 0, 0), 0);
}

TEST(ChunkFile, CorruptSizesNeverMoveTheReaderBackwards) {
  TempDir dir;
  struct Case {
    const char* what;
    u32 bodySize;
    u32 bodyOffset;
    std::vector<std::string> names;
  } cases[] = {
      // In 32 bits 64 + 0xFFFFFFC0 wraps to 0: the file would be read again, forever.
      {"wraps to the start", 0xFFFFFFC0u, 64, {"A", "BAD"}},
      {"wraps to its own header", 0xFFFFFFE0u, 64, {"A", "BAD"}},
      {"past the end", 5000, 64, {"A", "BAD"}},
      {"offset elsewhere", 4, 7, {"A", "BAD", "C"}},  // treated as read: stays put
  };
  for (const Case& c : cases) {
    ChunkWriter w;
    w.Add("A", {});
    w.AddHeader("BAD", c.bodySize, c.bodyOffset);
    w.Add("C", {});
    Fixture_WriteFile("bad.lev", w.out.bytes);
    EXPECT_EQ(ChunkNames("bad.lev"), c.names) << c.what;
  }

  ChunkWriter w;
  w.AddHeader("BAD", 0xFFFFFFE0u, 32);
  Fixture_WriteFile("bad.lev", w.out.bytes);
  ChunkFile cf;
  ASSERT_EQ(ChunkFile_Open(&cf, "bad.lev", 0, 0), 1);
  ChunkHeader h;
  ASSERT_EQ(ChunkFile_NextChunk(&cf, &h), 1);
  EXPECT_EQ(ChunkFile_SkipChunk(&cf, &h), 0);
  EXPECT_EQ(File_Tell(cf.handle), 32u);  // at the end of the file
  ChunkFile_Close(&cf);
}

// Opened for reading, the file is read whole and served from memory; opened
// for update it is read through the handle. Both give the same headers,
// bytes, places and answers for every kind of file: sound chunks, a body
// read in part, a body past the end, a body whose offset is elsewhere, a
// header cut short, an empty file.
TEST(ChunkFile, ReadingFromMemoryAnswersAsTheHandleDoes) {
  TempDir dir;
  std::vector<std::vector<u8>> files;
  {
    ChunkWriter w;
    w.AddRecords("ACTORS LIST", Body(3 * 8), 8);
    w.Add("CAMERAS", Body(50, 9));
    w.Add("EMPTY", {});
    w.Add("LAST", Body(7, 3));
    files.push_back(w.out.bytes);
    std::vector<u8> cut = w.out.bytes;
    cut.resize(cut.size() - 20);  // the last header's body and a bit of it gone
    files.push_back(cut);
    cut.resize(cut.size() - 7);  // cut inside the last header
    files.push_back(cut);
  }
  for (const u32 size : {0xFFFFFFC0u, 5000u, 4u})
    for (const u32 offset : {64u, 7u}) {
      ChunkWriter w;
      w.Add("A", Body(0));
      w.AddHeader("BAD", size, offset);
      w.Add("C", Body(12, 1));
      files.push_back(w.out.bytes);
    }
  files.push_back({});
  files.push_back(Body(31));
  // Reads a part of each body, then all that is left of it, then skips; the
  // trace of every answer.
  auto trace = [](i32 forWrite) {
    std::vector<i64> out;
    ChunkFile cf;
    out.push_back(ChunkFile_Open(&cf, "t.lev", forWrite, 0));
    out.push_back(cf.bytes != nullptr);
    ChunkHeader h;
    for (int n = 0; n < 20 && ChunkFile_NextChunk(&cf, &h); ++n) {
      out.insert(out.end(), {h.bodySize, h.bodyOffset, h.elementSize, h.elementCount, h.name[0], ChunkFile_Tell(&cf),
                             ChunkFile_Size(&cf)});
      std::vector<u8> part(u32(n % 3) * 5), rest(64);
      out.push_back(ChunkFile_Read(&cf, part.data(), u32(part.size())));
      if (n % 2) out.push_back(ChunkFile_Read(&cf, rest.data(), u32(rest.size())));
      for (u8 b : part) out.push_back(b);
      for (u8 b : rest) out.push_back(b);
      out.push_back(ChunkFile_SkipChunk(&cf, &h));
      out.push_back(ChunkFile_Tell(&cf));
    }
    out.push_back(ChunkFile_NextChunk(&cf, &h));
    ChunkFile_Close(&cf);
    return out;
  };
  for (size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "file " << k);
    Fixture_WriteFile("t.lev", files[k]);
    const std::vector<i64> fromMemory = trace(0), fromHandle = trace(1);
    ASSERT_GE(fromMemory.size(), 2u);
    EXPECT_EQ(fromMemory[1], 1);  // read whole
    EXPECT_EQ(fromHandle[1], 0);
    EXPECT_EQ(std::vector<i64>(fromMemory.begin() + 2, fromMemory.end()),
              std::vector<i64>(fromHandle.begin() + 2, fromHandle.end()));
  }
}
