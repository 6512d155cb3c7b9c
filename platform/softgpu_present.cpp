// Shows core frames in an SDL window through a streaming texture.
#include "platform/softgpu.h"

#include "platform/window.h"

#include <SDL.h>

// The window belongs to the caller and is never destroyed here. The renderer and texture are made
// on the first present. From then on width, height and format describe the texture that exists,
// not the frame to come.
struct SgpuPresenter {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  i32 width = 0, height = 0;
  SgpuBufferFormat format = SGPU_BUF_565;
  bool vsync = false;
};

// Makes no SDL call. A null window is accepted, and Sgpu_Present then does nothing.
SgpuPresenter* Sgpu_PresenterCreate(void* sdlWindow, i32 width, i32 height) {
  auto* p = new SgpuPresenter;
  p->window = static_cast<SDL_Window*>(sdlWindow);
  p->width = width;
  p->height = height;
  return p;
}

void Sgpu_PresenterDestroy(SgpuPresenter* p) {
  if (!p) return;
  if (p->texture) SDL_DestroyTexture(p->texture);
  if (p->renderer) SDL_DestroyRenderer(p->renderer);
  delete p;
}

namespace {

// Brings the renderer and texture in line with this frame, rebuilding only what changed. False
// means nothing can be shown this time, and the next frame tries again.
bool Sgpu_PresenterReady(SgpuPresenter* p, const SgpuTarget& frame, bool vsync) {
  // Vsync is chosen when the renderer is made, so a change needs a new one. The texture belongs to
  // the old renderer and goes first.
  if (p->renderer && p->vsync != vsync) {
    SDL_DestroyTexture(p->texture);
    SDL_DestroyRenderer(p->renderer);
    p->texture = nullptr;
    p->renderer = nullptr;
  }
  if (!p->renderer) {
    p->renderer = SDL_CreateRenderer(p->window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (!p->renderer) p->renderer = SDL_CreateRenderer(p->window, -1, SDL_RENDERER_SOFTWARE);
    if (!p->renderer) return false;
    p->vsync = vsync;
  }
  // A texture's size and format are fixed at creation.
  if (p->texture && (p->format != frame.format || p->width != frame.width || p->height != frame.height)) {
    SDL_DestroyTexture(p->texture);
    p->texture = nullptr;
  }
  if (!p->texture) {
    u32 pixelFormat = frame.format == SGPU_BUF_565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_ARGB8888;
    p->texture = SDL_CreateTexture(p->renderer, pixelFormat, SDL_TEXTUREACCESS_STREAMING,
                                   frame.width, frame.height);
    p->format = frame.format;
    p->width = frame.width;
    p->height = frame.height;
  }
  return p->texture != nullptr;
}

}  // namespace

void Sgpu_Present(SgpuPresenter* p, const SgpuTarget& frame, bool vsync) {
  if (!p || !p->window || !frame.colour) return;  // headless: the frame stays in memory
  if (!Sgpu_PresenterReady(p, frame, vsync)) return;
  const int bytes = frame.format == SGPU_BUF_565 ? 2 : 4;
  // SDL wants the row length in bytes while the stride counts pixels: 640 pixels of 565 make 1280.
  SDL_UpdateTexture(p->texture, nullptr, frame.colour, frame.colourStride * bytes);
  // The frame fills the window at its own aspect, the rest black.
  int sw = 0, sh = 0;
  SDL_GetRendererOutputSize(p->renderer, &sw, &sh);
  SDL_Rect to;
  PlatWindow_FitRect(frame.width, frame.height, sw, sh, &to.x, &to.y, &to.w, &to.h);
  SDL_SetRenderDrawColor(p->renderer, 0, 0, 0, 255);
  SDL_RenderClear(p->renderer);
  SDL_RenderCopy(p->renderer, p->texture, nullptr, &to);
  SDL_RenderPresent(p->renderer);
}
