/*
 * Decodes values byte by byte, so the result does not depend on the host's byte order or on
 * alignment. The typed readers all go through ByteReader_Take, which checks the bounds and moves
 * pos.
 */
#include "core/bytereader.h"

#include <cstring>

const u8* ByteReader_Take(ByteReader* r, u64 count, u64 elementSize) {
  if (r->failed) return nullptr;
  // count x elementSize without overflow: compare against the bytes left.
  u64 left = r->size - r->pos;
  // With 10 bytes left and 4-byte elements, 10 / 4 allows 2, so a count of 3 fails before any
  // product is formed.
  if (elementSize && count > left / elementSize) {
    r->failed = true;
    return nullptr;
  }
  const u8* p = r->data + r->pos;
  r->pos += count * elementSize;
  return p;
}

bool ByteReader_Seek(ByteReader* r, u64 pos) {
  // The end itself is a valid place. Seeking does not revive a failed reader.
  if (r->failed || pos > r->size) {
    r->failed = true;
    return false;
  }
  r->pos = pos;
  return true;
}

u8 ByteReader_U8(ByteReader* r) {
  const u8* p = ByteReader_Take(r, 1);
  return p ? p[0] : 0;
}

u16 ByteReader_U16(ByteReader* r) {
  const u8* p = ByteReader_Take(r, 2);
  return p ? u16(p[0] | p[1] << 8) : 0;
}

u32 ByteReader_U32(ByteReader* r) {
  const u8* p = ByteReader_Take(r, 4);
  return p ? u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24 : 0;
}

i32 ByteReader_I32(ByteReader* r) { return i32(ByteReader_U32(r)); }

f32 ByteReader_F32(ByteReader* r) {
  u32 bits = ByteReader_U32(r);
  f32 f;
  memcpy(&f, &bits, 4);
  return f;
}

void ByteReader_Text(ByteReader* r, u32 width, char* out, u32 outSize) {
  const u8* p = ByteReader_Take(r, width);
  u32 n = p ? u32(strnlen(reinterpret_cast<const char*>(p), width)) : 0;
  // Leaves room for the terminator; pos has already moved by the full width.
  if (n >= outSize) n = outSize - 1;
  if (n) memcpy(out, p, n);
  out[n] = 0;
}
