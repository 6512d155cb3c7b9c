/*
 * Both entry points meet in one function, which logs the message before the environment decides
 * whether SDL also shows it.
 */
#include "platform/msgbox.h"

#include "platform/window.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static bool CanShowBox() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  // Unset leaves the driver choice to SDL, so a box is allowed.
  if (!driver) return true;
  return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

static Uint32 BoxFlags(PlatBoxIcon icon) {
  switch (icon) {
    case PLAT_BOX_INFO: return SDL_MESSAGEBOX_INFORMATION;
    case PLAT_BOX_WARNING: return SDL_MESSAGEBOX_WARNING;
    default: return SDL_MESSAGEBOX_ERROR;
  }
}

void Plat_MessageBoxFor(PlatWindow* owner, const char* title, const char* text, PlatBoxIcon icon) {
  // Passing null to %s is undefined, so null becomes empty text.
  title = title ? title : "";
  text = text ? text : "";
  std::fprintf(stderr, "[%s] %s\n", title, text);
  // The box blocks until dismissed, so the text is pushed out first.
  std::fflush(stderr);
  if (!CanShowBox()) return;
  auto* sdl = static_cast<SDL_Window*>(PlatWindow_SdlHandle(owner));
  SDL_ShowSimpleMessageBox(BoxFlags(icon), title, text, sdl);
}

void Plat_MessageBox(const char* title, const char* text, PlatBoxIcon icon) {
  Plat_MessageBoxFor(nullptr, title, text, icon);
}
