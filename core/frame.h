// The frame render driver.
#pragma once

// Draws one frame: the 3-D world when a level runs, then the interface.
void Render_Frame();
// View and projection from the camera block for the coming frame.
void Camera_SetupView();
