// The save thumbnail: the middle of the last game frame, grabbed when the
// menu opens and shrunk to the picture that a save carries.
#include "frontend/frontend.h"

#include "render/image565.h"
#include "render/render.h"
#include "render/view.h"

#include <vector>

u16 gSaveThumbnail[kSaveThumbnailSize * kSaveThumbnailSize];

bool SaveThumbnail_Capture(u16* destination, i32 width, i32 height) {
  const f64 sw = gScreenWidthF, sh = gScreenHeightF;
  const i32 x0 = i32(0.166 * sw), x1 = i32(0.836 * sw);
  const i32 y0 = i32(0.27 * sh), y1 = i32(0.94 * sh);
  const i32 w = x1 - x0, h = y1 - y0;
  if (!destination || !R_ReadScreen || w <= 0 || h <= 0 || width <= 0 || height <= 0) return false;
  std::vector<u16> screen(size_t(w) * size_t(h));
  if (!R_ReadScreen(x0, y0, w, h, 2 * w, screen.data())) return false;
  Image565_Downscale(screen.data(), w, h, destination, width, height);
  return true;
}
