#include "platform/window.h"

#include "platform/glcontext.h"

#include <SDL.h>

struct PlatWindow {
  SDL_Window* sdl = nullptr;
  PlatWndProc proc = nullptr;
  bool quit = false;
};

static bool EnsureVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

PlatWindow* PlatWindow_Create(const char* title, PlatWndProc proc) {
  if (!EnsureVideo()) return nullptr;
  PlatGL_RequestBuffers();
  SDL_Window* w = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
  if (!w) return nullptr;
  auto* win = new PlatWindow;
  win->sdl = w;
  win->proc = proc;
  return win;
}

void PlatWindow_Destroy(PlatWindow* window) {
  if (!window) return;
  SDL_DestroyWindow(window->sdl);
  delete window;
}

bool PlatWindow_SetMode(PlatWindow* window, int x, int y, int width, int height, bool fullscreen) {
  if (!window || width <= 0 || height <= 0) return false;
  SDL_SetWindowFullscreen(window->sdl, 0);
  SDL_SetWindowSize(window->sdl, width, height);
  SDL_SetWindowPosition(window->sdl, x, y);
  if (fullscreen) return SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN) == 0;
  return true;
}

void PlatWindow_Show(PlatWindow* window, bool show) {
  if (!window) return;
  if (show) SDL_ShowWindow(window->sdl);
  else SDL_HideWindow(window->sdl);
}

void PlatWindow_Minimise(PlatWindow* window) {
  if (window) SDL_MinimizeWindow(window->sdl);
}

void PlatWindow_GetSize(PlatWindow* window, int* width, int* height) {
  int w = 0, h = 0;
  if (window) SDL_GetWindowSize(window->sdl, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

bool PlatWindow_Pump(PlatWindow* window) {
  if (!window) return false;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if (ev.type == SDL_QUIT) {
      if (window->proc) window->proc(window, PLAT_WM_DESTROY, 0, 0);
      window->quit = true;
    }
  }
  return !window->quit;
}

void* PlatWindow_SdlHandle(PlatWindow* window) { return window ? window->sdl : nullptr; }
