// The mouse pointer's shapes: one screen rectangle per entry of the
// "MPOINTER" group, prepared at start-up.
#include "frontend/frontend.h"

#include <algorithm>

i32 gCursorShape = -1;
i32 gCursorShapeCount = 0;
i32 gCursorLocked = 0;
ScreenRect gCursorQuads[kCursorShapeMax];

i32 Cursor_SetShape(i32 shape) {
  if (gCursorLocked) return 1;
  // Without shapes there is no pointer to draw.
  gCursorShape = gCursorShapeCount > 0 ? std::clamp(shape, 0, std::min(gCursorShapeCount, kCursorShapeMax) - 1) : -1;
  return gCursorShape;
}
