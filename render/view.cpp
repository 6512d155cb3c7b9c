// Projection constants and the render-settings block.
#include "render/view.h"

#include "render/render.h"

#include <cmath>
#include <cstring>
#include <utility>

// Keeps the projection values for the current field of view, packs the clear colour and fog
// globals into one block, and builds or transposes 3x3 rotations. View_SetFov derives its results
// from the screen centre, so the centre must be set before it runs. The starting values agree with
// 90 degrees at 640 x 480.
f32 gScreenWidthF = 640.0f, gScreenHeightF = 480.0f;
f32 gScreenScaleX = 1.0f, gScreenScaleY = 1.0f;
f32 gScreenCenterX = 320.0f, gScreenCenterY = 240.0f;
f32 gFieldOfView = 90.0f;
f32 gDefaultFieldOfView = 90.0f;
f32 gAppliedFieldOfView = 90.0f;
f32 gFocalLength = 320.0f;
f32 gFrustumCotX = 1.0f;
f32 gFrustumCotY = 320.0f / 240.0f;

void View_SetFov(f32 degrees) {
  gFieldOfView = degrees;
  gAppliedFieldOfView = degrees;
  // Takes half the angle in radians: 90 degrees gives pi / 4, whose tangent is 1, so a centre of
  // 320 yields a focal length of 320.
  gFocalLength = gScreenCenterX / std::tan(degrees * f32(M_PI) / 360.0f);
  gFrustumCotX = gFocalLength / gScreenCenterX;
  gFrustumCotY = gFocalLength / gScreenCenterY;
}

void View_GetRenderSettings(u32* words) {
  RenderStateBlock b{gClearColor, gFogWanted, gFogColor, gFogOn, gFogMode,
                     {gFogParams[0], gFogParams[1]}};
  // Writes 28 bytes, so words must have room for seven u32.
  std::memcpy(words, &b, sizeof b);
}

Mat3* Mat3_Copy(Mat3* dst, const Mat3* src) {
  *dst = *src;
  return dst;
}

void Mat3_Transpose(Mat3* m, Mat3* out) {
  f32* a = m->m;
  std::swap(a[1], a[3]);
  std::swap(a[2], a[6]);
  std::swap(a[5], a[7]);
  *out = *m;
}

void View_Compose(Mat3* out1, Mat3* out2, const Rot3& angles) {
  const f32 c0 = Math_Cos(angles.yaw), s0 = Math_Sin(angles.yaw);
  const f32 c1 = Math_Cos(angles.pitch), s1 = Math_Sin(angles.pitch);
  const f32 c2 = Math_Cos(angles.roll), s2 = Math_Sin(angles.roll);
  Mat3_Set(out1, c0 * c1, -s0 * c1, s1,
           s2 * c0 * s1 + s0 * c2, c0 * c2 - s0 * s1 * s2, -s2 * c1,
           s0 * s2 - c0 * s1 * c2, s0 * s1 * c2 + s2 * c0, c1 * c2);
  *out2 = *out1;
}
