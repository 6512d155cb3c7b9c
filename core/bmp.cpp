/*
 * Widens a 5-6-5 image to three bytes a pixel and writes it behind a header built in memory. One
 * row buffer serves the whole image, filled from the last source row up to the first. The first
 * short write ends the loop and discards the file.
 */
#include "core/bmp.h"

#include "core/file.h"

#include <cstring>
#include <vector>

namespace {

constexpr u32 kHeaderSize = 54;
constexpr u32 kPixelsPerMetre = 2283;

void Put16(u8*& p, u32 v) {
  *p++ = u8(v);
  *p++ = u8(v >> 8);
}

void Put32(u8*& p, u32 v) {
  Put16(p, v & 0xFFFF);
  Put16(p, v >> 16);
}

void Header(u8* out, i32 width, i32 height, u32 fileSize) {
  u8* p = out;
  *p++ = 'B';
  *p++ = 'M';
  Put32(p, fileSize);
  Put32(p, 0);
  Put32(p, kHeaderSize);
  Put32(p, 40);
  Put32(p, u32(width));
  Put32(p, u32(height));  // positive: rows stored bottom-up
  Put16(p, 1);
  Put16(p, 24);
  Put32(p, 0);  // no compression
  Put32(p, 0);  // image size, not needed uncompressed
  Put32(p, kPixelsPerMetre);
  Put32(p, kPixelsPerMetre);
  Put32(p, 0);
  Put32(p, 0);
}

// Blue, green, red of one 5-6-5 value, each low end raised by half a step.
void Pixel(u8* out, u16 p) {
  // Full blue is 31 * 8 + 7 = 255, but zero does not stay zero: black comes out as 7, 3, 7.
  out[0] = u8((p & 0x1F) * 8 + 7);
  out[1] = u8(((p >> 5) & 0x3F) * 4 + 3);
  out[2] = u8((p >> 11) * 8 + 7);
}

}  // namespace

int Bmp_Write565(const char* name, i32 width, i32 height, const u16* pixels) {
  if (!name || !pixels || width < 1 || height < 1) return 0;
  u64 rowSize = Bmp_RowSize(width);
  u64 fileSize = kHeaderSize + rowSize * u64(height);
  // The header stores the file size in 32 bits, so a larger image is refused before anything is
  // created.
  if (fileSize > 0xFFFFFFFFull || File_Exists(name)) return 0;
  u32 file = File_Open(name, 1, 1);
  if (!file) return 0;
  u8 header[kHeaderSize];
  Header(header, width, height, u32(fileSize));
  bool ok = File_Write(file, header, kHeaderSize) == kHeaderSize;
  // Pixel never touches the padding, so zeroing it once is enough for all rows. Width 5 fills 15
  // of 16 bytes.
  std::vector<u8> row(rowSize, 0);
  for (i32 y = height - 1; ok && y >= 0; y--) {
    const u16* src = pixels + u64(y) * u64(width);
    for (i32 x = 0; x < width; x++) Pixel(&row[u64(x) * 3], src[x]);
    ok = File_Write(file, row.data(), u32(rowSize)) == rowSize;
  }
  if (!ok) {
    File_Discard(file);
    return 0;
  }
  return File_Close(file) ? 1 : 0;
}
