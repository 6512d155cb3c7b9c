/*
 * Makes the window's OpenGL context through SDL and, while the window is shown scaled, puts an
 * off-screen framebuffer of the game's size between the game and the screen. Making a context
 * current, setting a display mode or asking for the drawable size builds that framebuffer when it
 * is needed and leaves it bound, so the game's drawing lands in it. A swap then stretches the
 * picture onto the window's own buffer and binds the framebuffer again. One shared record holds
 * the framebuffer, its size and its context, and the framebuffer is used only while that context
 * is current.
 */
#include "platform/glcontext.h"

#include <SDL.h>

struct PlatGLContext {
  SDL_GLContext sdl;
};

static SDL_Window* Sdl(PlatWindow* window) {
  return static_cast<SDL_Window*>(PlatWindow_SdlHandle(window));
}

namespace {

// While the window is shown scaled, the game draws into a framebuffer of its
// own size (reads come from it too) and each swap copies it, scaled with its
// aspect kept, onto the black screen.
using GlUint = unsigned int;
using GlEnum = unsigned int;
struct ScaledTarget {
  GlUint fbo = 0, colour = 0, depth = 0;
  int w = 0, h = 0;
  SDL_GLContext context = nullptr;
  void (*genFramebuffers)(int, GlUint*) = nullptr;
  void (*deleteFramebuffers)(int, const GlUint*) = nullptr;
  void (*bindFramebuffer)(GlEnum, GlUint) = nullptr;
  void (*genRenderbuffers)(int, GlUint*) = nullptr;
  void (*deleteRenderbuffers)(int, const GlUint*) = nullptr;
  void (*bindRenderbuffer)(GlEnum, GlUint) = nullptr;
  void (*renderbufferStorage)(GlEnum, GlEnum, int, int) = nullptr;
  void (*framebufferRenderbuffer)(GlEnum, GlEnum, GlEnum, GlUint) = nullptr;
  GlEnum (*checkFramebufferStatus)(GlEnum) = nullptr;
  void (*blitFramebuffer)(int, int, int, int, int, int, int, int, unsigned, GlEnum) = nullptr;
  void (*clearColor)(float, float, float, float) = nullptr;
  void (*clear)(unsigned) = nullptr;
  void (*getFloatv)(GlEnum, float*) = nullptr;
  unsigned char (*isEnabled)(GlEnum) = nullptr;
  void (*enable)(GlEnum) = nullptr;
  void (*disable)(GlEnum) = nullptr;
};
ScaledTarget gScaled;

constexpr GlEnum kFramebuffer = 0x8D40, kRenderbuffer = 0x8D41, kReadFramebuffer = 0x8CA8,
                 kDrawFramebuffer = 0x8CA9, kColourAttachment0 = 0x8CE0, kDepthAttachment = 0x8D00,
                 kRgba8 = 0x8058, kDepth24 = 0x81A6, kComplete = 0x8CD5, kLinear = 0x2601,
                 kScissorTest = 0x0C11, kClearValue = 0x0C22;
constexpr unsigned kColourBit = 0x4000;

// Looks the routine up through the current context. A missing one leaves null in the slot and
// answers false, which ends the caller's chain of lookups.
template <typename F>
bool Bind(F* slot, const char* name) {
  *slot = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  return *slot != nullptr;
}

void DropTarget() {
  // Framebuffer names mean something only in the context that made them, so they are deleted only
  // while it is current; otherwise they are just forgotten.
  if (gScaled.fbo && gScaled.context && SDL_GL_GetCurrentContext() == gScaled.context) {
    gScaled.bindFramebuffer(kFramebuffer, 0);
    gScaled.deleteFramebuffers(1, &gScaled.fbo);
    const GlUint rb[2] = {gScaled.colour, gScaled.depth};
    gScaled.deleteRenderbuffers(2, rb);
  }
  gScaled.fbo = gScaled.colour = gScaled.depth = 0;
  gScaled.context = nullptr;
}

// Makes the game's own framebuffer when the window is shown scaled and a
// context is current; without framebuffer support the game draws straight
// onto the screen.
void EnsureTarget(PlatWindow* window) {
  int w = 0, h = 0;
  SDL_GLContext current = SDL_GL_GetCurrentContext();
  if (!PlatWindow_Scaled(window, &w, &h) || !current) return;
  // A target of the same context and size is kept, so repeated calls cost little and the picture
  // drawn so far survives.
  if (gScaled.fbo && gScaled.context == current && gScaled.w == w && gScaled.h == h) return;
  DropTarget();
  ScaledTarget& t = gScaled;
  if (!Bind(&t.genFramebuffers, "glGenFramebuffers") || !Bind(&t.deleteFramebuffers, "glDeleteFramebuffers") ||
      !Bind(&t.bindFramebuffer, "glBindFramebuffer") || !Bind(&t.genRenderbuffers, "glGenRenderbuffers") ||
      !Bind(&t.deleteRenderbuffers, "glDeleteRenderbuffers") || !Bind(&t.bindRenderbuffer, "glBindRenderbuffer") ||
      !Bind(&t.renderbufferStorage, "glRenderbufferStorage") ||
      !Bind(&t.framebufferRenderbuffer, "glFramebufferRenderbuffer") ||
      !Bind(&t.checkFramebufferStatus, "glCheckFramebufferStatus") || !Bind(&t.blitFramebuffer, "glBlitFramebuffer") ||
      !Bind(&t.clearColor, "glClearColor") || !Bind(&t.clear, "glClear") || !Bind(&t.getFloatv, "glGetFloatv") ||
      !Bind(&t.isEnabled, "glIsEnabled") || !Bind(&t.enable, "glEnable") || !Bind(&t.disable, "glDisable"))
    return;
  // Objects are made only once every routine has been found, so the early return above leaves
  // nothing to delete.
  t.genFramebuffers(1, &t.fbo);
  GlUint rb[2] = {};
  t.genRenderbuffers(2, rb);
  t.colour = rb[0];
  t.depth = rb[1];
  t.bindFramebuffer(kFramebuffer, t.fbo);
  t.bindRenderbuffer(kRenderbuffer, t.colour);
  t.renderbufferStorage(kRenderbuffer, kRgba8, w, h);
  t.framebufferRenderbuffer(kFramebuffer, kColourAttachment0, kRenderbuffer, t.colour);
  t.bindRenderbuffer(kRenderbuffer, t.depth);
  t.renderbufferStorage(kRenderbuffer, kDepth24, w, h);
  t.framebufferRenderbuffer(kFramebuffer, kDepthAttachment, kRenderbuffer, t.depth);
  // Set before the completeness check, because DropTarget deletes the objects only when the
  // recorded context is the current one.
  t.context = current;
  t.w = w;
  t.h = h;
  if (t.checkFramebufferStatus(kFramebuffer) != kComplete) DropTarget();
}

// Needs the target's context current. The clear colour and the scissor switch are the game's
// state: both are changed for the copy and put back afterwards, since the game may set them once
// and rely on them in later frames.
void PresentScaled(SDL_Window* window) {
  ScaledTarget& t = gScaled;
  int sw = 0, sh = 0, x, y, w, h;
  SDL_GL_GetDrawableSize(window, &sw, &sh);
  PlatWindow_FitRect(t.w, t.h, sw, sh, &x, &y, &w, &h);
  float clear[4] = {};
  t.getFloatv(kClearValue, clear);
  const bool scissor = t.isEnabled(kScissorTest) != 0;
  // The scissor test limits clears and blits alike; left on, it would cut both the black bars and
  // the picture to the game's rectangle.
  if (scissor) t.disable(kScissorTest);
  t.bindFramebuffer(kReadFramebuffer, t.fbo);
  t.bindFramebuffer(kDrawFramebuffer, 0);
  t.clearColor(0, 0, 0, 1);
  t.clear(kColourBit);
  // The fitted rectangle counts y from the top, OpenGL from the bottom, hence the flip: with sh =
  // 1080, y = 100 and h = 800 the picture fills rows 180 to 980.
  t.blitFramebuffer(0, 0, t.w, t.h, x, sh - (y + h), x + w, sh - y, kColourBit, kLinear);
  SDL_GL_SwapWindow(window);
  // Binds the game's framebuffer for drawing and reading again, so the next frame does not go
  // straight to the screen.
  t.bindFramebuffer(kFramebuffer, t.fbo);
  t.clearColor(clear[0], clear[1], clear[2], clear[3]);
  if (scissor) t.enable(kScissorTest);
}

}  // namespace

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
  // Comes before the delete so that no stale handle stays behind, which a later context could
  // match by chance.
  if (gScaled.context == context->sdl) DropTarget();
  SDL_GL_DeleteContext(context->sdl);
  delete context;
}

bool PlatGL_MakeCurrent(PlatWindow* window, PlatGLContext* context) {
  if (SDL_GL_MakeCurrent(Sdl(window), context ? context->sdl : nullptr) != 0) return false;
  // After a release no context is current, so this does nothing and an existing target stays
  // recorded for when its context is current again, perhaps on another thread.
  EnsureTarget(window);
  return true;
}

bool PlatGL_SwapBuffers(PlatWindow* window) {
  SDL_Window* w = Sdl(window);
  if (!w) return false;
  if (gScaled.fbo && gScaled.context == SDL_GL_GetCurrentContext()) PresentScaled(w);
  else SDL_GL_SwapWindow(w);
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

bool PlatGL_SetDisplayMode(PlatWindow* window, int width, int height, int bits) {
  if (!Sdl(window) || width <= 0 || height <= 0) return false;
  if (!PlatWindow_EnterFullScreen(window, width, height, bits)) {
    PlatGL_RestoreDesktopMode(window);
    return false;
  }
  // EnsureTarget returns early for an unscaled window and would leave an old target in place, with
  // swaps still going through it.
  if (!PlatWindow_Scaled(window, nullptr, nullptr)) DropTarget();
  EnsureTarget(window);
  return true;
}

void PlatGL_RestoreDesktopMode(PlatWindow* window) {
  // Dropped before the window changes, so that drawing goes to the window's own buffer again.
  DropTarget();
  PlatWindow_LeaveFullScreen(window);
}

void PlatGL_SetWindowed(PlatWindow* window, int width, int height) {
  SDL_Window* w = Sdl(window);
  if (!w || width <= 0 || height <= 0) return;
  // Full screen is left first; the border and size below are then applied to an ordinary window.
  PlatGL_RestoreDesktopMode(window);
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
  // Builds a missing target first, so the size answered is that of the surface the next draws go
  // to. With neither a target nor a window the answer is 0 x 0, and either pointer may be null.
  EnsureTarget(window);
  if (gScaled.fbo && gScaled.context == SDL_GL_GetCurrentContext()) w = gScaled.w, h = gScaled.h;
  else if (SDL_Window* sw = Sdl(window)) SDL_GL_GetDrawableSize(sw, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}
