// Stand-in until the frame render driver lands: a cleared frame with the
// interface, presented.
#include "core/frame.h"

#include "frontend/frontend.h"
#include "render/render.h"

void Render_Frame() {
  R_FrameStart();
  R_BeginFrame();
  Interface_Render();
  R_SwapBuffers();
}

void Camera_SetupView() {}
