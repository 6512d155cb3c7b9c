#include "render/image565.h"

#include <algorithm>

void Image565_Downscale(const u16* src, i32 srcWidth, i32 srcHeight, u16* dst, i32 dstWidth,
                        i32 dstHeight) {
  if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
  const f32 sx = f32(srcWidth) / f32(dstWidth);
  const f32 sy = f32(srcHeight) / f32(dstHeight);
  // Enlarging would give empty boxes; a box always holds at least one pixel.
  const i32 boxW = std::max(i32(sx + 0.5f), 1);
  const i32 boxH = std::max(i32(sy + 0.5f), 1);
  const i64 n = i64(boxW) * boxH;
  for (i32 j = 0; j < dstHeight; ++j) {
    const i32 row0 = i32(f64(j) * f64(sy) + 0.455555);
    for (i32 i = 0; i < dstWidth; ++i) {
      const i32 col0 = i32(f32(i) * sx + 0.45555f);
      i64 r = 0, g = 0, b = 0;
      for (i32 y = 0; y < boxH; ++y) {
        // Rounded box sizes can reach one row or column past the source.
        const u16* line = src + i64(std::min(row0 + y, srcHeight - 1)) * srcWidth;
        for (i32 x = 0; x < boxW; ++x) {
          const u16 p = line[std::min(col0 + x, srcWidth - 1)];
          r += p & 0xF800;
          g += p & 0x07E0;
          b += p & 0x001F;
        }
      }
      dst[i64(j) * dstWidth + i] = u16(((r / n) & 0xF800) + ((g / n) & 0x07E0) + ((b / n) & 0x001F));
    }
  }
}
