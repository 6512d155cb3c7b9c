/*
 * Reads the screen as 16-bit pixels and writes them under the first numbered name that
 * Bmp_Write565 accepts.
 */
#include "game/screenshot.h"

#include "core/bmp.h"
#include "render/render.h"
#include "render/view.h"

#include <cstdio>
#include <vector>

u32 gScreenshotCounter = 0;

namespace {
constexpr i32 kScreenshotTries = 20;
}

i32 Screenshot_Save() {
  const i32 width = i32(gScreenWidthF), height = i32(gScreenHeightF);
  if (width <= 0 || height <= 0 || !R_ReadScreen) return 0;
  std::vector<u16> frame(size_t(width) * size_t(height));
  // The row pitch is in bytes: 640 pixels take 1280.
  if (!R_ReadScreen(0, 0, width, height, width * 2, frame.data())) return 0;
  char name[32];
  for (i32 attempt = 0; attempt < kScreenshotTries; ++attempt) {
    // The counter rises on failures too, so later screenshots skip names already tried.
    std::snprintf(name, sizeof name, "Mirn_%03u.BMP", gScreenshotCounter++);
    if (Bmp_Write565(name, width, height, frame.data())) break;
  }
  return 1;
}
