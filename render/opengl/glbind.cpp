/*
 * Opens the system's OpenGL and GLU libraries by driver name and fills the pointers the back end
 * calls through. Names are resolved in bulk into void* tables, then the typed qgl* pointers are
 * copied out of those tables, so a name and its pointer share an index. Entry points beyond OpenGL
 * 1.1 are looked up separately, when a context other than the last one becomes current, because
 * they depend on the driver behind it. The order is therefore library, context, make current; the
 * lookups answer null while gGLLibrary is null.
 */
#include "render/opengl/glbind.h"

#include "platform/glcontext.h"
#include "platform/gllib.h"
#include "platform/msgbox.h"

#include <algorithm>
#include <cstring>

void* gGLLibrary = nullptr;
void* gGLULibrary = nullptr;
i32 gGLLoadCount = 0;
i32 gGLDriverWgl = 0;
i32 gGL3dfx = 0;
PlatGLContext* gGLLastContext = nullptr;

void* gGL11Procs[kGL11EntryCount];
void* gGLUProcs[kGLUEntryCount];
void* gGLExtensionProcs[kGLExtensionCount];

// decltype only borrows the type of the header's function, so each pointer gets the exact
// signature without a link-time reference to the function.
#define QGL_DEFINE(n) decltype(&::gl##n) qgl##n = nullptr;
QGL_CALLED(QGL_DEFINE)
#undef QGL_DEFINE
decltype(&::gluBuild2DMipmaps) qgluBuild2DMipmaps = nullptr;
GLFogCoordfProc qglFogCoordf = nullptr;
GLFogCoordPointerProc qglFogCoordPointer = nullptr;
GLMultiDrawArraysProc qglMultiDrawArrays = nullptr;
GLFenceSyncProc qglFenceSync = nullptr;
GLClientWaitSyncProc qglClientWaitSync = nullptr;
GLDeleteSyncProc qglDeleteSync = nullptr;

namespace {

// The system's driver names and the sonames that stand for them here. There
// is no Glide 2 library or 3dfx OpenGL driver on this system, and
// "opengl.dll" has no counterpart, so the choice always ends on the system
// library "opengl32.dll" with "glu32.dll".
struct SystemLibrary {
  const char* name;
  const char* soname;
};
constexpr SystemLibrary kSystemLibraries[] = {
    {"opengl32.dll", "libGL.so.1"},
    {"glu32.dll", "libGLU.so.1"},
};

// GLU names that system libraries are known to lack; their absence is no failure.
constexpr const char* kOptionalNames[] = {"gluErrorUnicodeStringEXT"};

bool IsOptional(const char* name) {
  for (const char* n : kOptionalNames)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}

void* OpenByName(const char* name) {
  const char* so = GL_SystemLibraryName(name);
  return so ? PlatGL_OpenLibrary(so) : nullptr;
}

bool CanLoad(const char* name) {
  // Libraries opened by name stay loaded for the process, like the driver.
  return OpenByName(name) != nullptr;
}

// The answer is again a driver name that OpenByName still has to map: "opengl.dll" gives
// "glu.dll", which has no soname here. Null for an unknown driver leaves GLU unopened.
const char* GluNameFor(const char* driver) {
  if (std::strcmp(driver, "opengl.dll") == 0) return "glu.dll";
  if (std::strcmp(driver, "opengl32.dll") == 0) return "glu32.dll";
  if (std::strcmp(driver, "3dfxvgl.dll") == 0) return "3dfxvglu.dll";
  return nullptr;
}

// The called pointers, found in the resolved table by name.
void* Resolved(const char* name) {
  // A binary search, so kGL11Names has to stay in strcmp order; a name out of place could be
  // missed and its pointer left null.
  auto end = kGL11Names + kGL11EntryCount;
  auto it = std::lower_bound(kGL11Names, end, name,
                             [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
  // For an absent name lower_bound stops at the next greater one, so equality is checked before
  // the index is used.
  if (it == end || std::strcmp(*it, name) != 0) return nullptr;
  return gGL11Procs[it - kGL11Names];
}

template <typename Fn>
void Assign(Fn*& slot, void* p) {
  slot = reinterpret_cast<Fn*>(p);
}

// Runs once after the OpenGL table is resolved and again after the GLU table, so the second run
// only adds the GLU pointer. That one is taken by position, entry 11, so kGLUNames cannot be
// reordered without changing the index here.
void BindCalled() {
#define QGL_ASSIGN(n) Assign(qgl##n, Resolved("gl" #n));
  QGL_CALLED(QGL_ASSIGN)
#undef QGL_ASSIGN
  Assign(qgluBuild2DMipmaps, gGLUProcs[11]);
}

int SwapIntervalExt(int interval) { return PlatGL_SetSwapInterval(interval) ? 1 : 0; }
int GetSwapIntervalExt() { return PlatGL_GetSwapInterval(); }

// The swap-control names are the platform's own swap interval here.
void* PlatformExtension(const char* name) {
  if (std::strcmp(name, "wglSwapIntervalEXT") == 0)
    return reinterpret_cast<void*>(&SwapIntervalExt);
  if (std::strcmp(name, "wglGetSwapIntervalEXT") == 0)
    return reinterpret_cast<void*>(&GetSwapIntervalExt);
  return nullptr;
}

}  // namespace

const char* GL_SystemLibraryName(const char* name) {
  if (!name) return nullptr;
  for (const SystemLibrary& lib : kSystemLibraries)
    if (std::strcmp(lib.name, name) == 0) return lib.soname;
  return nullptr;
}

// Neither the Glide 2 library that reveals a 3dfx board nor a 3dfx driver
// exists here, so the choice is between "opengl.dll" and "opengl32.dll".
void GL_ChooseDriver(char* name) {
  gGL3dfx = 0;
  const char* chosen = CanLoad("opengl.dll") ? "opengl.dll" : "opengl32.dll";
  // strncpy fills the rest of its 255 bytes with zeros and the last byte is set by hand, so the
  // caller's buffer must really hold kGLNameSize bytes, however short the name.
  std::strncpy(name, chosen, kGLNameSize - 1);
  name[kGLNameSize - 1] = 0;
}

i32 GL_ResolveTable(const char* const* names, i32 count, void** table, GLLookup lookup,
                    void* library) {
  // Stops at the first required name that is missing: with a failure at index 5 the answer is 5
  // and entries from 6 on keep what they held. An optional name that is missing stores null and
  // the loop goes on.
  for (i32 i = 0; i < count; ++i) {
    table[i] = lookup(library, names[i]);
    if (!table[i] && !IsOptional(names[i])) return i;
  }
  return count;
}

i32 GL_LoadLibrary(const char* name) {
  // Counted before anything is tried, so a later call answers 0 whatever the first one gave.
  if (++gGLLoadCount > 1) return 0;
  gGLLibrary = OpenByName(name);
  if (!gGLLibrary) {
    Plat_MessageBox("Error", "Could not open OpenGL Library", PLAT_BOX_ERROR);
    return -666;
  }
  if (const char* glu = GluNameFor(name)) gGLULibrary = OpenByName(glu);

  i32 done = GL_ResolveTable(kGL11Names, kGL11EntryCount, gGL11Procs, PlatGL_LibrarySymbol,
                             gGLLibrary);
  // Bound before the count is checked, so after a failure the entry points that were found are
  // still set.
  BindCalled();
  if (done < kGL11EntryCount) return -1;
  if (gGLULibrary) {
    done = GL_ResolveTable(kGLUNames, kGLUEntryCount, gGLUProcs, PlatGL_LibrarySymbol,
                           gGLULibrary);
    BindCalled();
    if (done < kGLUEntryCount) return -1;
  }
  if (std::strcmp(name, "opengl32.dll") != 0) gGLDriverWgl = 1;
  return gGLULibrary ? 1 : 0;
}

void GL_LoadExtensions() {
  for (i32 i = 0; i < kGLExtensionCount; ++i) {
    const char* n = kGLExtensionNames[i];
    void* p = nullptr;
    if (gGLLibrary) {
      p = PlatformExtension(n);
      // The platform's own swap-interval functions win over a driver entry of the same name; the
      // library's exported symbols are the last resort.
      if (!p) p = PlatGL_GetProcAddress(n);
      if (!p) p = PlatGL_LibrarySymbol(gGLLibrary, n);
    }
    gGLExtensionProcs[i] = p;
  }
  qglFogCoordf = nullptr;
  qglFogCoordPointer = nullptr;
  qglMultiDrawArrays = nullptr;
  qglFenceSync = nullptr;
  qglClientWaitSync = nullptr;
  qglDeleteSync = nullptr;
  if (gGLLibrary) {
    Assign(qglFogCoordf, GLW_GetProcAddress("glFogCoordf"));
    // The core name is tried first; the EXT name serves drivers that offer the feature only as an
    // extension.
    if (!qglFogCoordf) Assign(qglFogCoordf, GLW_GetProcAddress("glFogCoordfEXT"));
    Assign(qglFogCoordPointer, GLW_GetProcAddress("glFogCoordPointer"));
    if (!qglFogCoordPointer) Assign(qglFogCoordPointer, GLW_GetProcAddress("glFogCoordPointerEXT"));
    Assign(qglMultiDrawArrays, GLW_GetProcAddress("glMultiDrawArrays"));
    if (!qglMultiDrawArrays) Assign(qglMultiDrawArrays, GLW_GetProcAddress("glMultiDrawArraysEXT"));
    Assign(qglFenceSync, GLW_GetProcAddress("glFenceSync"));
    Assign(qglClientWaitSync, GLW_GetProcAddress("glClientWaitSync"));
    Assign(qglDeleteSync, GLW_GetProcAddress("glDeleteSync"));
    // Kept all or none, so a caller that finds one fence pointer set can rely on the other two.
    if (!qglFenceSync || !qglClientWaitSync || !qglDeleteSync) {
      qglFenceSync = nullptr;
      qglClientWaitSync = nullptr;
      qglDeleteSync = nullptr;
    }
  }
}

PlatGLContext* GLW_CreateContext(PlatWindow* dc) {
  if (!gGLLibrary) return nullptr;
  return PlatGL_CreateContext(dc);
}

i32 GLW_DeleteContext(PlatGLContext* context) {
  if (!context) return 0;
  // A later context may be allocated at the same address; if the old one were still remembered,
  // GLW_MakeCurrent would take the two for the same and skip the lookup.
  if (context == gGLLastContext) gGLLastContext = nullptr;
  PlatGL_DeleteContext(context);
  return 1;
}

i32 GLW_MakeCurrent(PlatWindow* dc, PlatGLContext* context) {
  if (!gGLLibrary || !PlatGL_MakeCurrent(dc, context)) return 0;
  // The lookup needs the context current, so it follows PlatGL_MakeCurrent. Releasing with a null
  // context keeps gGLLastContext, and making the same context current again costs no new lookup.
  if (context && context != gGLLastContext) {
    gGLLastContext = context;
    GL_LoadExtensions();
  }
  return 1;
}

void* GLW_GetProcAddress(const char* name) {
  if (!gGLLibrary || !name) return nullptr;
  void* p = PlatGL_GetProcAddress(name);
  return p ? p : PlatGL_LibrarySymbol(gGLLibrary, name);
}

i32 GLW_SwapBuffers(PlatWindow* dc) { return PlatGL_SwapBuffers(dc) ? 1 : 0; }

i32 GL_SetDisplayMode(PlatWindow* window, i32 width, i32 height, i32 bitsPerPixel) {
  return PlatGL_SetDisplayMode(window, width, height, bitsPerPixel) ? 1 : 0;
}
