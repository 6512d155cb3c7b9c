/*
 * Wraps dlopen and dlsym; names holding a slash are refused, since dlopen would take them as
 * paths.
 */
#include "platform/gllib.h"

#include <dlfcn.h>

#include <cstring>

void* PlatGL_OpenLibrary(const char* soname) {
  if (!soname || !*soname || std::strchr(soname, '/')) return nullptr;
  return dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

void* PlatGL_LibrarySymbol(void* library, const char* name) {
  if (!library || !name) return nullptr;
  return dlsym(library, name);
}
