// The frame render driver: one whole frame from the view set-up to the
// presentation, and the developer mouse capture that switches the mesh level
// to the free-camera drawing.
#pragma once
#include "core/maths.h"
#include "core/types.h"

// The whole frame; its view part is Camera_SetupView (render/camera.h).
void Render_Frame();

// 1 while the developer mouse capture is on.
extern i32 gMouseCaptured;
// Where the developer box gizmo reads the camera (start-up points them at the
// camera block); nothing is drawn while either is null.
extern const Vec3* gGizmoCameraPosition;
extern const Rot3* gGizmoCameraRotation;
void Input_ToggleMouseCapture();

