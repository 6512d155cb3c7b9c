// Developer keys (G_Debug_Mode): single-key switches for render and
// debugging modes, a free camera moved with the keypad or dragged with the
// window-message mouse, screenshots, and frame capture. Run by the main loop
// after each drawn frame. No switch is saved.
#pragma once
#include "core/types.h"

#include <vector>

// The switches that a subsystem acts on live with it: gDrawTextured
// (render/mesh.h), gWireframe and gReverseDepth (render/camera.h),
// gDevNoVertexColours and gDevOutlineFaces (world/world.h), gDevLandscape
// (world/landscape.h), gSlowMotion (core/timer.h).
// Developer overlays drawn by the frame: portal views, the texture sheet,
// script zones.
extern i32 gShowPortals;
extern i32 gShowTextures;
extern i32 gShowZones;

// Frame capture: while on, every pass writes the frame as
// "M_<sequence>_<frame>.BMP" and the game clock steps by a fixed 66 ms.
struct FrameCapture {
  i32 on;
  i32 frame;     // within the sequence, from 0
  i32 sequence;  // from 0, one more after each capture
  i32 width, height;
  std::vector<u16> buffer;  // the screen, only while on
};
extern FrameCapture gFrameCapture;

// The F11 callback.
extern u32 (*gDevKeyF11)();
// Key commands (when a key went down this pass), the keypad camera, the
// mouse-drag camera and the frame capture, in that order.
void DevKeys_Update();
// Sends the damage message (a = 10, b = 1) to the heroine; 0 while no level
// is loaded.
u32 DevKeys_HurtMainActor();
