#include "platform/glcontext.h"

#include <SDL.h>

struct PlatGLContext {
  SDL_GLContext sdl;
};

static SDL_Window* Sdl(PlatWindow* window) {
  return static_cast<SDL_Window*>(PlatWindow_SdlHandle(window));
}

void PlatGL_RequestBuffers() {
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

PlatGLContext* PlatGL_CreateContext(PlatWindow* window) {
  SDL_Window* w = Sdl(window);
  if (!w) return nullptr;
  SDL_GLContext c = SDL_GL_CreateContext(w);
  if (!c) return nullptr;
  return new PlatGLContext{c};
}

void PlatGL_DeleteContext(PlatGLContext* context) {
  if (!context) return;
  SDL_GL_DeleteContext(context->sdl);
  delete context;
}

bool PlatGL_MakeCurrent(PlatWindow* window, PlatGLContext* context) {
  return SDL_GL_MakeCurrent(Sdl(window), context ? context->sdl : nullptr) == 0;
}

bool PlatGL_SwapBuffers(PlatWindow* window) {
  SDL_Window* w = Sdl(window);
  if (!w) return false;
  SDL_GL_SwapWindow(w);
  return true;
}

void* PlatGL_GetProcAddress(const char* name) {
  return name ? SDL_GL_GetProcAddress(name) : nullptr;
}

bool PlatGL_SetSwapInterval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }
int PlatGL_GetSwapInterval() { return SDL_GL_GetSwapInterval(); }

int PlatGL_DepthBits() {
  int bits = 0;
  if (SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &bits) != 0) return 0;
  return bits;
}

static bool TryMode(SDL_Window* w, const SDL_DisplayMode& mode) {
  return SDL_SetWindowDisplayMode(w, &mode) == 0 &&
         SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) == 0;
}

bool PlatGL_SetDisplayMode(PlatWindow* window, int width, int height, int bits) {
  SDL_Window* w = Sdl(window);
  if (!w || width <= 0 || height <= 0) return false;
  int display = SDL_GetWindowDisplayIndex(w);
  if (display < 0) display = 0;
  int count = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(display, i, &mode) != 0) continue;
    if (mode.w != width || mode.h != height || int(SDL_BITSPERPIXEL(mode.format)) != bits) continue;
    if (TryMode(w, mode)) return true;
  }
  SDL_DisplayMode want{};
  want.w = width;
  want.h = height;
  SDL_DisplayMode closest;
  if (SDL_GetClosestDisplayMode(display, &want, &closest) && TryMode(w, closest)) return true;
  PlatGL_RestoreDesktopMode(window);
  return false;
}

void PlatGL_RestoreDesktopMode(PlatWindow* window) {
  if (SDL_Window* w = Sdl(window)) SDL_SetWindowFullscreen(w, 0);
}

void PlatGL_SetWindowed(PlatWindow* window, int width, int height) {
  SDL_Window* w = Sdl(window);
  if (!w || width <= 0 || height <= 0) return;
  SDL_SetWindowFullscreen(w, 0);
  SDL_SetWindowBordered(w, SDL_TRUE);
  SDL_SetWindowSize(w, width, height);
  SDL_RestoreWindow(w);
  SDL_ShowWindow(w);
}

void PlatGL_RestoreWindow(PlatWindow* window) {
  if (SDL_Window* w = Sdl(window)) {
    SDL_RestoreWindow(w);
    SDL_ShowWindow(w);
  }
}

void PlatGL_ShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

void PlatGL_DrawableSize(PlatWindow* window, int* width, int* height) {
  int w = 0, h = 0;
  if (SDL_Window* sw = Sdl(window)) SDL_GL_GetDrawableSize(sw, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}
