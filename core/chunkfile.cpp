/*
 * Walks the chunks of a file, taking bytes from a copy of the whole file in memory or, when there
 * is none, through the file handle. The bytes pointer selects the mode in every read, seek and
 * size query, and the place is `at` in the first mode and the handle's own in the second. After
 * opening, a caller alternates ChunkFile_NextChunk with reading or skipping the body, and closes
 * at the end.
 */
#include "core/chunkfile.h"

#include "core/bytereader.h"
#include "core/file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 kSpaceChunkHeaders = SpaceTag("CHNK");

ChunkHeader DecodeHeader(const u8 (&b)[kChunkHeaderSize]) {
  ByteReader r = ByteReader_Make(b, sizeof b);
  ChunkHeader h;
  memcpy(h.name, ByteReader_Take(&r, sizeof h.name), sizeof h.name);
  h.bodySize = ByteReader_U32(&r);
  h.bodyOffset = ByteReader_U32(&r);
  h.elementSize = ByteReader_U32(&r);
  h.elementCount = ByteReader_U32(&r);
  return h;
}

// Compares all 16 bytes because a full-length name has no terminator.
const ChunkHeader* FindSeen(const ChunkFile* file, const char name[16]) {
  for (i32 i = 0; i < file->seen.count; ++i) {
    const ChunkHeader* h = RecordArray_Get<ChunkHeader>(&file->seen, i);
    if (h && !memcmp(h->name, name, 16)) return h;
  }
  return nullptr;
}

}  // namespace

i32 ChunkFile_Open(ChunkFile* file, const char* name, i32 forWrite, i32 create) {
  if (!file) return 0;
  *file = ChunkFile{};
  if (!name) return 0;
  file->handle = File_Open(name, forWrite, create);
  if (!file->handle) return 0;
  if (!forWrite) {
    // A file too large for 32-bit places, or one that cannot be read whole,
    // is read through the handle as before.
    const i64 size = File_Size(file->handle);
    // The extra byte keeps the request above zero, so an empty file is also served from memory.
    u8* bytes = size >= 0 && size <= 0xFFFFFFFFll ? static_cast<u8*>(std::malloc(size_t(size) + 1)) : nullptr;
    if (bytes && File_Read(file->handle, bytes, u32(size)) == u64(size)) {
      // The handle stays open beside the copy until ChunkFile_Close.
      file->bytes = bytes;
      file->size = u32(size);
    } else {
      std::free(bytes);
      // The failed read may have moved the handle, and the first header must be read from offset
      // 0.
      File_Seek(file->handle, 0);
    }
  }
  snprintf(file->path, sizeof file->path, "%s", name);
  if (!RecordArray_Init(&file->seen, kChunkHeaderSize, 8, 4, kSpaceChunkHeaders)) {
    File_Close(file->handle);
    file->handle = 0;
    std::free(file->bytes);
    file->bytes = nullptr;
    return 0;
  }
  file->trackChunks = 1;
  return 1;
}

i32 ChunkFile_NextChunk(ChunkFile* file, ChunkHeader* header) {
  if (!file || !file->handle) return 0;
  u8 bytes[kChunkHeaderSize];
  if (ChunkFile_Read(file, bytes, kChunkHeaderSize) != kChunkHeaderSize) return 0;
  ChunkHeader h = DecodeHeader(bytes);
  if (file->trackChunks && !FindSeen(file, h.name)) RecordArray_Append(&file->seen, &h);
  if (header) *header = h;
  return 1;
}

u32 ChunkFile_Read(ChunkFile* file, void* buffer, u32 count) {
  if (!file) return 0;
  if (!file->bytes) return File_Read(file->handle, buffer, count);
  // As a read of the file: as much as there is, the place moved past it.
  const u32 n = std::min(count, file->size - file->at);
  if (n) std::memcpy(buffer, file->bytes + file->at, n);
  file->at += n;
  return n;
}

u32 ChunkFile_Tell(const ChunkFile* file) {
  if (!file) return 0xFFFFFFFFu;
  return file->bytes ? file->at : File_Tell(file->handle);
}

i64 ChunkFile_Size(const ChunkFile* file) {
  if (!file) return -1;
  return file->bytes ? i64(file->size) : File_Size(file->handle);
}

namespace {
// Moves to `to` (inside the file); the place reached.
u32 SeekTo(ChunkFile* file, u32 to) {
  if (!file->bytes) return File_Seek(file->handle, to);
  file->at = to;
  return to;
}
}  // namespace

i32 ChunkFile_SkipChunk(ChunkFile* file, const ChunkHeader* header) {
  if (!file || !header) return 0;
  u32 at = ChunkFile_Tell(file);
  if (at != header->bodyOffset) return 1;
  // In 64 bits the end of the body can never wrap around to an earlier place.
  u64 end = u64(header->bodyOffset) + header->bodySize;
  i64 size = ChunkFile_Size(file);
  if (size < 0) return 0;
  // A body at 32 with 100 bytes ends at 132. In a 96-byte file the place becomes 96, so the next
  // ChunkFile_NextChunk finds no header and the walk ends.
  if (end > u64(size) || end > 0xFFFFFFFFull) {
    SeekTo(file, u32(u64(size) < 0xFFFFFFFFull ? u64(size) : 0xFFFFFFFFull));
    return 0;
  }
  return SeekTo(file, u32(end)) == end ? 1 : 0;
}

i32 ChunkFile_Close(ChunkFile* file) {
  if (!file) return 0;
  RecordArray_Free(&file->seen);
  if (file->handle) File_Close(file->handle);
  std::free(file->bytes);
  // Clearing the pointer and the handle leaves a second close nothing to release twice.
  file->bytes = nullptr;
  file->size = file->at = 0;
  file->handle = 0;
  file->trackChunks = 0;
  return 1;
}

