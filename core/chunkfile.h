// Chunk files: a plain sequence of chunks, each a 32-byte header naming the
// chunk and giving the size and place of its body, with no file header.
//
// The reader hands out the headers in file order. A handler reads a body
// wholly or not at all; ChunkFile_SkipChunk then moves past an unread body.
#pragma once
#include "core/containers.h"

struct ChunkHeader {
  char name[16];  // zero-padded; a 16-character name has no terminator
  u32 bodySize;
  u32 bodyOffset;   // absolute offset of the body, right after this header
  u32 elementSize;  // bytes per element, 0 when the body is not an array
  u32 elementCount;
};
static_assert(sizeof(ChunkHeader) == 32);

constexpr u32 kChunkHeaderSize = 32;

struct ChunkFile {
  u32 handle;      // 0 when closed
  char path[260];  // as opened, cut to 259 characters
  RecordArray seen;  // ChunkHeader: the first header read under each name
  u32 trackChunks;   // 1 after a successful open
  // Opened for reading, the whole file is read at once (one read, not a few
  // calls a chunk) and served from here; null when read through the handle.
  u8* bytes;
  u32 size, at;
};

i32 ChunkFile_Open(ChunkFile* file, const char* name, i32 forWrite, i32 create);
// 1 with the next header, 0 at the end of the file or on a short header.
i32 ChunkFile_NextChunk(ChunkFile* file, ChunkHeader* header);
u32 ChunkFile_Read(ChunkFile* file, void* buffer, u32 count);
// When nothing of the body was read, seeks past it and answers whether that
// place lies inside the file (a body running past the end leaves the file at
// its end); otherwise stays and answers 1. Never moves backwards.
i32 ChunkFile_SkipChunk(ChunkFile* file, const ChunkHeader* header);
// The place of the next byte to read and the file's size (-1 when unknown).
u32 ChunkFile_Tell(const ChunkFile* file);
i64 ChunkFile_Size(const ChunkFile* file);
i32 ChunkFile_Close(ChunkFile* file);
