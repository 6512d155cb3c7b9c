// Run-time binding of the system OpenGL 1.1 and GLU libraries.
//
// The program links no OpenGL library: GL_LoadLibrary opens the driver the
// back end chose and resolves every OpenGL 1.1 entry point (and GLU's) into
// pointers; the back end and the video player call OpenGL only through the
// qgl* pointers below. The driver names are the system's own ("opengl32.dll",
// "glu32.dll", ...); each maps to a fixed system soname, and a name with no
// soname here does not load. Context, swap and display modes go through the
// GLW_* wrappers over the main window's SDL context.
#pragma once
#include "core/types.h"

#include <GL/gl.h>
#include <GL/glu.h>

struct PlatWindow;
struct PlatGLContext;

// ---- Binding state -----------------------------------------------------------
extern void* gGLLibrary;   // the driver library, null while none is loaded
extern void* gGLULibrary;  // the GLU library, null when there is none
extern i32 gGLLoadCount;   // calls of GL_LoadLibrary; only the first loads
extern i32 gGLDriverWgl;   // a driver other than the system library was loaded
extern i32 gGL3dfx;        // the chosen driver is a 3dfx one (fog set-up reads it)
extern PlatGLContext* gGLLastContext;  // context the extensions were looked up for

constexpr i32 kGLNameSize = 256;
constexpr i32 kGL11EntryCount = 336;
constexpr i32 kGLUEntryCount = 49;
constexpr i32 kGLExtensionCount = 40;

// OpenGL 1.1 entry points in resolution order (alphabetical), their pointers.
extern const char* const kGL11Names[kGL11EntryCount];
extern void* gGL11Procs[kGL11EntryCount];
extern const char* const kGLUNames[kGLUEntryCount];
extern void* gGLUProcs[kGLUEntryCount];
extern const char* const kGLExtensionNames[kGLExtensionCount];
extern void* gGLExtensionProcs[kGLExtensionCount];

// ---- Interfaces --------------------------------------------------------------
// Writes the driver library's name (kGLNameSize bytes) and sets gGL3dfx.
void GL_ChooseDriver(char* name);
// 1 loaded with GLU, 0 loaded without GLU or a repeated call, -1 an entry
// point missing, -666 the library did not load (after the error box).
i32 GL_LoadLibrary(const char* name);
void GL_LoadExtensions();
// The soname a driver name maps to, null when this system has none.
const char* GL_SystemLibraryName(const char* name);

// Resolves table[i] = lookup(names[i]) in order; answers the index of the
// first missing name that is not optional, or count when all resolved.
using GLLookup = void* (*)(void* library, const char* name);
i32 GL_ResolveTable(const char* const* names, i32 count, void** table, GLLookup lookup,
                    void* library);

PlatGLContext* GLW_CreateContext(PlatWindow* dc);
i32 GLW_DeleteContext(PlatGLContext* context);
i32 GLW_MakeCurrent(PlatWindow* dc, PlatGLContext* context);
void* GLW_GetProcAddress(const char* name);
i32 GLW_SwapBuffers(PlatWindow* dc);
// 1 when the display now runs full screen in that mode, 0 otherwise (the
// desktop mode then restored).
i32 GL_SetDisplayMode(PlatWindow* window, i32 width, i32 height, i32 bitsPerPixel);

// ---- Entry points the program calls --------------------------------------------
// glTexEnvi, glTexParameteri, glTexSubImage2D and glVertex3f serve only the
// video player (which also draws with glColor4f and glTexCoord2f).
#define QGL_CALLED(X)                                                                      \
  X(AlphaFunc) X(Begin) X(BindTexture) X(BlendFunc) X(Clear) X(ClearColor) X(ClearDepth)  \
  X(Color4f) X(Color4ub) X(Color4ubv) X(ColorPointer) X(DeleteTextures) X(DepthFunc)      \
  X(DepthMask) X(Disable) X(DrawArrays) X(Enable) X(EnableClientState) X(End) X(Flush)    \
  X(Fogf) X(Fogfv) X(Fogi) X(GenTextures) X(Hint) X(LoadIdentity) X(MatrixMode) X(Ortho)  \
  X(PixelStorei) X(ReadPixels) X(Scalef) X(TexCoord2f) X(TexCoord2fv) X(TexCoordPointer)  \
  X(TexEnvf) X(TexEnvi) X(TexImage2D) X(TexParameterf) X(TexParameteri) X(TexSubImage2D)  \
  X(Translatef) X(Vertex2f) X(Vertex3f) X(Vertex4fv) X(VertexPointer) X(Viewport)

#define QGL_DECLARE(n) extern decltype(&::gl##n) qgl##n;
QGL_CALLED(QGL_DECLARE)
#undef QGL_DECLARE
extern decltype(&::gluBuild2DMipmaps) qgluBuild2DMipmaps;

// Optional: the fog coordinate of OpenGL 1.4 (or EXT_fog_coord), null when
// the current context's driver lacks it.
using GLFogCoordfProc = void(GLAPIENTRY*)(GLfloat);
extern GLFogCoordfProc qglFogCoordf;
// Optional, of OpenGL 1.4 (or EXT_fog_coord, EXT_multi_draw_arrays): the fog
// coordinate array and one call for many fans; null when the driver lacks them.
using GLFogCoordPointerProc = void(GLAPIENTRY*)(GLenum, GLsizei, const void*);
extern GLFogCoordPointerProc qglFogCoordPointer;
using GLMultiDrawArraysProc = void(GLAPIENTRY*)(GLenum, const GLint*, const GLsizei*, GLsizei);
extern GLMultiDrawArraysProc qglMultiDrawArrays;
// Optional, of OpenGL 3.2 (ARB_sync): fences in the command stream, which the
// swap waits on; null (all three) when the driver lacks any of them.
using GLSyncHandle = struct __GLsync*;
using GLFenceSyncProc = GLSyncHandle(GLAPIENTRY*)(GLenum, GLbitfield);
using GLClientWaitSyncProc = GLenum(GLAPIENTRY*)(GLSyncHandle, GLbitfield, u64);
using GLDeleteSyncProc = void(GLAPIENTRY*)(GLSyncHandle);
extern GLFenceSyncProc qglFenceSync;
extern GLClientWaitSyncProc qglClientWaitSync;
extern GLDeleteSyncProc qglDeleteSync;
