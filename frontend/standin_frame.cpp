// Stand-ins until the developer overlays land: what the frame drawing calls
// of them, drawing nothing.
#include "frontend/frontend.h"

void Debug_DrawBoxGizmo(const Rot3*, const Vec3*, f32, u32, u32) {}
void Debug_ShowTextures() {}
