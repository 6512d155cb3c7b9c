// The OpenGL context of the main window, its buffer swap and the display
// modes for full screen. The context's buffers (double-buffered RGB with a
// depth buffer) are fixed when the window is made, so the window module asks
// for them through PlatGL_RequestBuffers before creating its SDL window.
#pragma once
#include "platform/window.h"

struct PlatGLContext;

// Sets the buffer layout that the next OpenGL window gets.
void PlatGL_RequestBuffers();

// Null when no context can be made for the window.
PlatGLContext* PlatGL_CreateContext(PlatWindow* window);
void PlatGL_DeleteContext(PlatGLContext* context);
// Null context releases the current one.
bool PlatGL_MakeCurrent(PlatWindow* window, PlatGLContext* context);
bool PlatGL_SwapBuffers(PlatWindow* window);
// An entry point of the current context's driver, null when it has none.
void* PlatGL_GetProcAddress(const char* name);
bool PlatGL_SetSwapInterval(int interval);
int PlatGL_GetSwapInterval();
// Depth-buffer bits of the window's buffers.
int PlatGL_DepthBits();

// Full screen for a game of that size (PlatWindow_EnterFullScreen). Shown
// scaled, the game draws into a framebuffer of its own size: the drawable
// size is the game's, reads see its pixels and each swap shows it scaled.
// False (and the desktop mode kept) when full screen cannot be had.
bool PlatGL_SetDisplayMode(PlatWindow* window, int width, int height, int bits);
// Leaves full screen and puts the desktop mode back.
void PlatGL_RestoreDesktopMode(PlatWindow* window);
// Shows the window again after a minimise.
void PlatGL_RestoreWindow(PlatWindow* window);
// A captioned window whose client area is width x height.
void PlatGL_SetWindowed(PlatWindow* window, int width, int height);
void PlatGL_ShowCursor(bool show);
// Size in pixels of the window's drawable (its client area, or the game's
// own size while shown scaled).
void PlatGL_DrawableSize(PlatWindow* window, int* width, int* height);
