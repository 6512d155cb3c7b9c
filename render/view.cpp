// Projection constants and the render-settings block.
#include "render/view.h"

#include "render/render.h"

#include <cmath>
#include <cstring>

f32 gScreenWidthF = 640.0f, gScreenHeightF = 480.0f;
f32 gScreenCenterX = 320.0f, gScreenCenterY = 240.0f;
f32 gFieldOfView = 90.0f;
f32 gAppliedFieldOfView = 90.0f;
f32 gFocalLength = 320.0f;
f32 gFrustumCotX = 1.0f;
f32 gFrustumCotY = 320.0f / 240.0f;

void View_SetFov(f32 degrees) {
  gFieldOfView = degrees;
  gAppliedFieldOfView = degrees;
  gFocalLength = gScreenCenterX / std::tan(degrees * f32(M_PI) / 360.0f);
  gFrustumCotX = gFocalLength / gScreenCenterX;
  gFrustumCotY = gFocalLength / gScreenCenterY;
}

void View_GetRenderSettings(u32* words) {
  RenderStateBlock b{gClearColor, gFogWanted, gFogColor, gFogOn, gFogMode,
                     {gFogParams[0], gFogParams[1]}};
  std::memcpy(words, &b, sizeof b);
}
