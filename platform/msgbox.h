// Message boxes: a modal box when a display is there, and always the text on
// stderr so that headless runs and logs keep it.
#pragma once

enum PlatBoxIcon { PLAT_BOX_INFO, PLAT_BOX_WARNING, PLAT_BOX_ERROR };

void Plat_MessageBox(const char* title, const char* text, PlatBoxIcon icon);
