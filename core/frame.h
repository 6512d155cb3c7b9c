// The frame render driver.
#pragma once

// Draws one frame: the 3-D world when a level runs, then the interface.
void Render_Frame();
