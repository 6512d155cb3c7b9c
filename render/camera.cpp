// The camera block and the view part of each frame.
#include "render/camera.h"

#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"
#include "world/sky.h"

CameraBlock gCamera;
i32 gWireframe = 0;
i32 gReverseDepth = 0;

namespace {

// V = A R with A the rows (0, -1, 0), (0, 0, -1), (1, 0, 0): view x to the
// right, y down, z the depth along R row 0; t = -(V position).
void BuildViewMatrix() {
  const f32* r = gCamera.matrix.m;
  Mat3 v;
  Mat3_Set(&v, -r[3], -r[4], -r[5], -r[6], -r[7], -r[8], r[0], r[1], r[2]);
  Vec3 vp;
  Vec3_MulMat3(gCamera.position, &vp, v);
  Mat34_Set(&gViewMatrix, v, {-vp.x, -vp.y, -vp.z});
}

}  // namespace

void Camera_SetupView() {
  if (gFieldOfView != gAppliedFieldOfView) View_SetFov(gFieldOfView);
  Mat3 copy;
  View_Compose(&gCamera.matrix, &copy, gCamera.rotation);
  BuildViewMatrix();

  gClearDepth = gDepthRange[gReverseDepth ? 1 : 0];
  R_FrameStart();
  if (gWireframe) {
    R_DrawPoly = Poly_DrawWire;
    R_BeginFrame();
  } else {
    R_DrawPoly = R_DrawPolyBackend;
    Sky_Draw();
  }
  R_DepthFunc(gReverseDepth ? kDepthLess : kDepthGreater);
  gQuadCombineSet = 0;
  R_AlphaCombine(kCombineTexture);
  R_AlphaRef(20);
}
