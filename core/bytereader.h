// Bounds-checked little-endian reading of a file image in memory.
//
// A read that would pass the end fails the reader: it answers zeros (or null
// spans) from then on and `failed` stays set, so a loader may read a whole
// record and check once. Counts times sizes are computed in 64 bits against
// the bytes left.
#pragma once
#include "core/types.h"

struct ByteReader {
  const u8* data;
  u64 size;
  u64 pos;
  bool failed;
};

inline ByteReader ByteReader_Make(const void* data, u64 size) {
  return {static_cast<const u8*>(data), data ? size : 0, 0, false};
}
inline u64 ByteReader_Left(const ByteReader* r) { return r->failed ? 0 : r->size - r->pos; }

// count x elementSize bytes at the current position, or null.
const u8* ByteReader_Take(ByteReader* r, u64 count, u64 elementSize = 1);
bool ByteReader_Seek(ByteReader* r, u64 pos);
u8 ByteReader_U8(ByteReader* r);
u16 ByteReader_U16(ByteReader* r);
u32 ByteReader_U32(ByteReader* r);
i32 ByteReader_I32(ByteReader* r);
f32 ByteReader_F32(ByteReader* r);
// A fixed-width text field copied to out (outSize >= 1), always terminated.
void ByteReader_Text(ByteReader* r, u32 width, char* out, u32 outSize);
