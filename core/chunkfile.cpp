#include "core/chunkfile.h"

#include "core/bytereader.h"
#include "core/file.h"

#include <cstdio>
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
  snprintf(file->path, sizeof file->path, "%s", name);
  if (!RecordArray_Init(&file->seen, kChunkHeaderSize, 8, 4, kSpaceChunkHeaders)) {
    File_Close(file->handle);
    file->handle = 0;
    return 0;
  }
  file->trackChunks = 1;
  return 1;
}

i32 ChunkFile_NextChunk(ChunkFile* file, ChunkHeader* header) {
  if (!file || !file->handle) return 0;
  u8 bytes[kChunkHeaderSize];
  if (File_Read(file->handle, bytes, kChunkHeaderSize) != kChunkHeaderSize) return 0;
  ChunkHeader h = DecodeHeader(bytes);
  if (file->trackChunks && !FindSeen(file, h.name)) RecordArray_Append(&file->seen, &h);
  if (header) *header = h;
  return 1;
}

u32 ChunkFile_Read(ChunkFile* file, void* buffer, u32 count) {
  return file ? File_Read(file->handle, buffer, count) : 0;
}

i32 ChunkFile_SkipChunk(ChunkFile* file, const ChunkHeader* header) {
  if (!file || !header) return 0;
  u32 at = File_Tell(file->handle);
  if (at != header->bodyOffset) return 1;
  // In 64 bits the end of the body can never wrap around to an earlier place.
  u64 end = u64(header->bodyOffset) + header->bodySize;
  i64 size = File_Size(file->handle);
  if (size < 0) return 0;
  if (end > u64(size) || end > 0xFFFFFFFFull) {
    File_Seek(file->handle, u32(u64(size) < 0xFFFFFFFFull ? u64(size) : 0xFFFFFFFFull));
    return 0;
  }
  return File_Seek(file->handle, u32(end)) == end ? 1 : 0;
}

i32 ChunkFile_Close(ChunkFile* file) {
  if (!file) return 0;
  RecordArray_Free(&file->seen);
  if (file->handle) File_Close(file->handle);
  file->handle = 0;
  file->trackChunks = 0;
  return 1;
}

