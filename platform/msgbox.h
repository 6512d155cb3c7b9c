// Message boxes: a modal box when a display is there, and always the text on
// stderr so that headless runs and logs keep it. Under the offscreen and
// dummy video drivers nothing can answer a box, so only the text is printed.
#pragma once

struct PlatWindow;

enum PlatBoxIcon { PLAT_BOX_INFO, PLAT_BOX_WARNING, PLAT_BOX_ERROR };

void Plat_MessageBox(const char* title, const char* text, PlatBoxIcon icon);
// The same, owned by a window (null: no owner).
void Plat_MessageBoxFor(PlatWindow* owner, const char* title, const char* text, PlatBoxIcon icon);
