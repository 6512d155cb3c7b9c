#include "render/opengl/glbackend.h"

#include "core/log.h"
#include "platform/glcontext.h"
#include "render/opengl/glbind.h"
#include "render/opengl/gltexture.h"
#include "render/poly.h"
#include "render/render.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

GLSettings gGLSettings;
PlatWindow* gGLWindow = nullptr;
PlatWindow* gGLDC = nullptr;
PlatGLContext* gGLContext = nullptr;
i32 gGLWidth = 0, gGLHeight = 0;
i32 gGLColorMode = -1;
i32 gGLAlphaMode = 0;
u32 gGLConstantColor = 0;
i32 gGLHaveGlu = 0;
i32 gGLFogCoords = 0;
u8* gGLTexBufferA = nullptr;
u8* gGLTexBufferB = nullptr;
i32 gGLFanArrays = 0;

namespace {

constexpr f32 kByte = 1.0f / 255.0f;

// Fans wait here until the back end's next OpenGL call and then go as one
// draw of client arrays, so that the driver sets up its state once per run
// of fans rather than taking every vertex call by call. Attributes are the
// floats immediate mode would have made of them (colour bytes / 255).
struct FanVertex {
  GLfloat x, y, z, w;
  GLfloat s, t;
  GLfloat r, g, b, a;
  GLfloat fog;
};
// The gathered vertices are the first gFanVertexCount of a store that only
// grows, so that a fan is written in place without being cleared first.
std::vector<FanVertex> gFanStore;
size_t gFanVertexCount = 0;
std::vector<GLint> gFanFirsts;
std::vector<GLsizei> gFanCounts;
// A frame ends with a swap, which draws them; a long run without one is drawn
// in parts (the same draws in the same order).
constexpr size_t kMaxGatheredVertices = 1 << 16;
// The fence after the last frame swapped, which the next swap waits on.
GLSyncHandle gFrameFence = nullptr;
// How long a swap waits for the frame before it: a driver that never signals
// stalls no frame for longer.
constexpr u64 kFrameFenceWaitNs = 1000000000;

void DropFrameFence() {
  if (gFrameFence && qglDeleteSync) qglDeleteSync(gFrameFence);
  gFrameFence = nullptr;
}

// The current fog coordinate: what a fan takes when fog coordinates are off.
GLfloat gFogCoord = 0.0f;
// Where the client arrays point (set once while the gathered vertices stay
// where they are); null when they must be pointed again.
const FanVertex* gFanArraysAt = nullptr;
// The current attributes a draw of arrays leaves as immediate mode would
// (its last vertex's), set before the next call that uses or shows them:
// state changes in between do not read them, and the arrays' draws take
// their own. A constant colour set in between takes the colour's place.
struct LeftAttributes {
  bool pending = false, colour = false;
  GLfloat r = 0, g = 0, b = 0, a = 0, s = 0, t = 0, fog = 0;
};
LeftAttributes gLeft;

// Colour bytes as OpenGL takes them: byte / 255, looked up.
struct ByteFloats {
  GLfloat value[256];
  constexpr ByteFloats() : value() {
    for (int c = 0; c < 256; ++c) value[c] = GLfloat(c) / 255.0f;
  }
};
constexpr ByteFloats kByteFloat;

void EnableFanArrays() {
  gFanArraysAt = nullptr;
  gLeft.pending = false;
  if (!gGLFanArrays) return;
  qglEnableClientState(GL_VERTEX_ARRAY);
  qglEnableClientState(GL_TEXTURE_COORD_ARRAY);
  qglEnableClientState(GL_COLOR_ARRAY);
  if (qglFogCoordPointer) qglEnableClientState(GL_FOG_COORDINATE_ARRAY);
}

u8 Channel(u32 argb, int shift) { return u8(argb >> shift); }

void ColorBytes(u32 argb, GLubyte out[4]) {
  out[0] = Channel(argb, 16);
  out[1] = Channel(argb, 8);
  out[2] = Channel(argb, 0);
  out[3] = Channel(argb, 24);
}

void SetProjection() {
  qglMatrixMode(GL_MODELVIEW);
  qglLoadIdentity();
  qglMatrixMode(GL_PROJECTION);
  qglLoadIdentity();
  qglOrtho(-1, 1, -1, 1, 0, 65536);
  qglScalef(2.0f / f32(gGLWidth), -2.0f / f32(gGLHeight), -1.0f);
  qglTranslatef(-f32(gGLWidth / 2), -f32(gGLHeight / 2), 0.0f);
}

void SetDeviceState() {
  qglViewport(0, 0, gGLWidth, gGLHeight);
  qglDisable(GL_TEXTURE_2D);
  qglViewport(0, 0, gGLWidth, gGLHeight);
  SetProjection();
  qglDisable(GL_CULL_FACE);
  qglEnable(GL_DEPTH_TEST);
  qglClearDepth(0.0);
  qglEnable(GL_TEXTURE_2D);
  qglEnable(GL_BLEND);
  qglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  qglHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_DONT_CARE);
  // Rows of RGB textures and read-backs are byte-packed whatever their width.
  qglPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  qglPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (gGLFogCoords) qglFogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE);
  EnableFanArrays();
}

void MeasureDrawable() {
  int w = 0, h = 0;
  PlatGL_DrawableSize(gGLWindow, &w, &h);
  gGLWidth = w > 0 ? w : 1;
  gGLHeight = h > 0 ? h : 1;
}

// Full screen in the configured mode, with the cursor hidden; false when the
// mode cannot be set (the desktop mode is then back).
bool EnterDisplayMode(PlatWindow* window) {
  if (!gGLSettings.fullScreen) return true;
  if (!GL_SetDisplayMode(window, gGLSettings.screenX, gGLSettings.screenY, gGLSettings.bitDepth))
    return false;
  PlatGL_ShowCursor(false);
  return true;
}

void FillSlots() {
  R_FrameStart = R_Null;
  R_BeginFrame = GL_BeginFrame;
  R_SwapBuffers = GL_SwapBuffers;
  R_ReadScreen = GL_ReadScreen;
  R_TexMemFrame = R_Null;
  R_TexMemRelease = R_Null;
  R_DrawPoly = GL_DrawPoly;
  R_DrawPolyBackend = GL_DrawPoly;
  R_DrawLine = GL_DrawLine;
  R_DrawPoint = GL_DrawPoint;
  R_CreateMaterial = GL_CreateMaterial;
  R_DeleteMaterial = GL_DeleteMaterial;
  R_ReloadMaterial = GL_ReloadMaterial;
  R_SetMaterial = GL_SetMaterial;
  R_ApplyTextureFilter = R_Null;
  R_TexClamp = GL_TexClamp;
  R_ColorCombine = GL_ColorCombine;
  R_AlphaCombine = GL_AlphaCombine;
  R_ConstantColor = GL_ConstantColor;
  R_BlendMode = GL_BlendMode;
  R_BlendFunc = GL_BlendFunc;
  R_AlphaRef = GL_AlphaRef;
  R_DepthFunc = GL_DepthFunc;
  R_DepthMask = GL_DepthMask;
  R_FogEnable = GL_FogEnable;
  R_FogInit = GL_FogInit;
  R_FogColor = GL_FogColor;
  R_ClearColorChanged = R_Null;
}

void ReleaseContext() {
  GL_FlushPolys();
  DropFrameFence();
  if (gGLContext) {
    GLW_MakeCurrent(gGLDC, nullptr);
    GLW_DeleteContext(gGLContext);
    gGLContext = nullptr;
  }
  gGLDC = nullptr;
}

// The common failure exit: what set-up made is released, the desktop mode
// restored and the cursor shown.
i32 FailDisplay(PlatWindow* window) {
  ReleaseContext();
  gGLWindow = nullptr;
  PlatGL_RestoreDesktopMode(window);
  PlatGL_ShowCursor(true);
  return -1;
}

void ApplyTexturingFromCombine() {
  if (Combine_UsesTexture(gGLColorMode) || Combine_UsesTexture(gGLAlphaMode))
    qglEnable(GL_TEXTURE_2D);
  else
    qglDisable(GL_TEXTURE_2D);
}

}  // namespace

i32 GL_Init(PlatWindow* window, const VideoSettingsBlock* settings) {
  if (!settings) return 0;
  std::memcpy(&gGLSettings, settings, sizeof gGLSettings);
  Log_Add("Init OpenGL");
  if (GL_SetupDisplay(window) != 0) return 0;
  Log_Add("Done");
  FillSlots();
  gTexCoordScale = 1.0f;
  gTexCoordTexels = 0;
  return 1;
}

i32 GL_SetupDisplay(PlatWindow* window) {
  if (window) PlatGL_SetWindowed(window, gGLSettings.screenX, gGLSettings.screenY);
  if (!EnterDisplayMode(window)) return FailDisplay(window);

  char name[kGLNameSize] = "opengl32.dll";
  if (gGLSettings.device != 0) GL_ChooseDriver(name);
  i32 loaded = GL_LoadLibrary(name);
  if (loaded == -666 || loaded == -1) return FailDisplay(window);
  if (loaded == 1) gGLHaveGlu = 1;

  if (!window) return FailDisplay(window);
  gGLDC = window;
  gGLContext = GLW_CreateContext(gGLDC);
  if (!gGLContext) return FailDisplay(window);
  if (!GLW_MakeCurrent(gGLDC, gGLContext)) return FailDisplay(window);

  gGLWindow = window;
  MeasureDrawable();
  gGLFogCoords = qglFogCoordf != nullptr;
  // Fans go as arrays unless the driver has fog coordinates but no array of them.
  gGLFanArrays = !qglFogCoordf || qglFogCoordPointer;
  gFogCoord = 0.0f;
  SetDeviceState();
  if (!gGLTexBufferA) gGLTexBufferA = static_cast<u8*>(std::malloc(kGLTexBufferBytes));
  if (!gGLTexBufferB) gGLTexBufferB = static_cast<u8*>(std::malloc(kGLTexBufferBytes));
  if (!gGLTexBufferA || !gGLTexBufferB) {
    std::free(gGLTexBufferA);
    std::free(gGLTexBufferB);
    gGLTexBufferA = gGLTexBufferB = nullptr;
    return FailDisplay(window);
  }
  qglEnable(GL_ALPHA_TEST);
  qglAlphaFunc(GL_GREATER, kByte);
  qglDepthFunc(GL_ALWAYS);
  gDepthRange[0] = 1;
  gDepthRange[1] = 0;
  return 0;
}

void GL_SetWindowMode() {
  if (!gGLWindow) return;
  GL_FlushPolys();
  PlatGL_RestoreWindow(gGLWindow);
  if (gGLSettings.fullScreen) {
    if (!EnterDisplayMode(gGLWindow)) return;
  } else {
    PlatGL_SetWindowed(gGLWindow, gGLSettings.screenX, gGLSettings.screenY);
  }
  MeasureDrawable();
  SetDeviceState();
  qglEnable(GL_ALPHA_TEST);
  qglAlphaFunc(GL_GREATER, kByte);
}

i32 GL_Shutdown() {
  GL_ReleaseTextureNames();
  std::free(gGLTexBufferB);
  std::free(gGLTexBufferA);
  gGLTexBufferA = gGLTexBufferB = nullptr;
  PlatGL_RestoreDesktopMode(gGLWindow);
  ReleaseContext();
  gGLWindow = nullptr;
  PlatGL_ShowCursor(true);
  return 0;
}

void GL_DrawGatheredFans() {
  if (gFanFirsts.empty()) return;
  const FanVertex* v = gFanStore.data();
  if (v != gFanArraysAt) {
    const GLsizei stride = sizeof(FanVertex);
    qglVertexPointer(4, GL_FLOAT, stride, &v->x);
    qglTexCoordPointer(2, GL_FLOAT, stride, &v->s);
    qglColorPointer(4, GL_FLOAT, stride, &v->r);
    if (qglFogCoordPointer) qglFogCoordPointer(GL_FLOAT, stride, &v->fog);
    gFanArraysAt = v;
  }
  if (qglMultiDrawArrays) {
    qglMultiDrawArrays(GL_TRIANGLE_FAN, gFanFirsts.data(), gFanCounts.data(), GLsizei(gFanFirsts.size()));
  } else {
    for (size_t i = 0; i < gFanFirsts.size(); ++i) qglDrawArrays(GL_TRIANGLE_FAN, gFanFirsts[i], gFanCounts[i]);
  }
  const FanVertex& last = gFanStore[gFanVertexCount - 1];
  gLeft = {true, true, last.r, last.g, last.b, last.a, last.s, last.t, last.fog};
  gFanVertexCount = 0;
  gFanFirsts.clear();
  gFanCounts.clear();
}

void GL_FlushPolys() {
  GL_DrawGatheredFans();
  if (!gLeft.pending) return;
  gLeft.pending = false;
  if (gLeft.colour) qglColor4f(gLeft.r, gLeft.g, gLeft.b, gLeft.a);
  qglTexCoord2f(gLeft.s, gLeft.t);
  if (qglFogCoordf) qglFogCoordf(gLeft.fog);
}

void GL_BeginFrame() {
  GL_DrawGatheredFans();
  qglViewport(0, 0, gGLWidth, gGLHeight);
  SetProjection();
  qglClearColor(Channel(gClearColor, 16) * kByte, Channel(gClearColor, 8) * kByte,
                Channel(gClearColor, 0) * kByte, Channel(gClearColor, 24) * kByte);
  qglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  R_DrawPolyBackend = GL_DrawPoly;
}

void GL_Present() {
  GL_FlushPolys();
  GLSyncHandle previous = gFrameFence;
  gFrameFence = qglFenceSync ? qglFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr;
  qglFlush();
  if (previous) {
    qglClientWaitSync(previous, 0, kFrameFenceWaitNs);
    qglDeleteSync(previous);
  }
  GLW_SwapBuffers(gGLDC);
}

void GL_SwapBuffers() {
  GL_Present();
  gGLTextureOps = 0;
}

i32 GL_ReadScreen(i32 x, i32 y, i32 width, i32 height, i32 strideBytes, u16* dst) {
  if (!dst || width <= 0 || height <= 0 || strideBytes < width * 2) return 0;
  GL_FlushPolys();
  std::vector<u8> rgb;
  rgb.resize(size_t(width) * size_t(height) * 3);
  qglPixelStorei(GL_PACK_ALIGNMENT, 1);
  // x and y are OpenGL window coordinates (origin at the lower left); the
  // rows are turned so that dst runs from the top down.
  qglReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  for (i32 row = 0; row < height; ++row) {
    const u8* s = rgb.data() + size_t(row) * size_t(width) * 3;
    u16* d = reinterpret_cast<u16*>(reinterpret_cast<u8*>(dst) +
                                    size_t(height - 1 - row) * size_t(strideBytes));
    for (i32 i = 0; i < width; ++i, s += 3)
      d[i] = u16(((s[0] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[2] >> 3));
  }
  return 1;
}

namespace {

// (x w, y w, depth w, w) with w = 1 / q, texture coordinates times w, in place.
f32 ToClip(ScreenVertex* v) {
  const f32 w = 1.0f / v->q;
  v->w = w;
  v->x *= w;
  v->y *= w;
  v->z = v->depth * w;
  v->u *= w;
  v->v *= w;
  return w;
}

// The fog coordinate is what the law runs on: the view distance for a 3dfx
// driver, else the vertex's depth value (fog start and end are the depths of
// the law's distances, GL_FogInit).
f32 FogCoord(const ScreenVertex* v, f32 w) { return gGL3dfx ? w : v->depth; }

void DrawPolyImmediate(GLubyte colour[4], bool vertexColour) {
  qglColor4ubv(colour);
  qglBegin(GL_TRIANGLE_FAN);
  ScreenVertex* v = gPolyVerts;
  for (i32 i = 0; i < gPolyVertCount; ++i, ++v) {
    const f32 w = ToClip(v);
    if (vertexColour) {
      ColorBytes(v->colour, colour);
      qglColor4ubv(colour);
    }
    if (gGLFogCoords) {
      gFogCoord = FogCoord(v, w);
      qglFogCoordf(gFogCoord);
    }
    qglTexCoord2fv(&v->u);
    qglVertex4fv(&v->x);
  }
  qglEnd();
}

}  // namespace

void GL_DrawPoly() {
  GLubyte colour[4] = {255, 255, 255, 255};
  GLubyte constant[4];
  ColorBytes(gGLConstantColor, constant);
  if (gGLColorMode & 1) std::memcpy(colour, constant, 3);
  if (gGLAlphaMode & 1) colour[3] = constant[3];
  bool vertexColour = !(gGLColorMode & 1) && (gGLColorMode & 4);
  // A fan of fewer than three vertices draws nothing but still sets the
  // current attributes: it goes the immediate way, in order.
  if (!gGLFanArrays || gPolyVertCount < 3) {
    GL_FlushPolys();
    DrawPolyImmediate(colour, vertexColour);
    return;
  }
  if (gFanVertexCount >= kMaxGatheredVertices) GL_DrawGatheredFans();
  const size_t first = gFanVertexCount;
  gFanFirsts.push_back(GLint(first));
  gFanCounts.push_back(GLsizei(gPolyVertCount));
  gFanVertexCount = first + size_t(gPolyVertCount);
  if (gFanStore.size() < gFanVertexCount) gFanStore.resize(std::max(gFanVertexCount, 2 * gFanStore.size()));
  FanVertex* out = gFanStore.data() + first;
  const GLfloat* bytes = kByteFloat.value;
  GLfloat r = bytes[colour[0]], g = bytes[colour[1]], b = bytes[colour[2]], a = bytes[colour[3]];
  ScreenVertex* v = gPolyVerts;
  for (i32 i = 0; i < gPolyVertCount; ++i, ++v, ++out) {
    const f32 w = ToClip(v);
    if (vertexColour) {
      const u32 c = v->colour;
      r = bytes[(c >> 16) & 0xFF], g = bytes[(c >> 8) & 0xFF], b = bytes[c & 0xFF], a = bytes[c >> 24];
    }
    if (gGLFogCoords) gFogCoord = FogCoord(v, w);
    *out = {v->x, v->y, v->z, v->w, v->u, v->v, r, g, b, a, gFogCoord};
  }
}

void GL_DrawLine(const ScreenVertex* a, const ScreenVertex* b) {
  GL_FlushPolys();
  qglBegin(GL_LINES);
  qglVertex2f(a->x, a->y);
  qglVertex2f(b->x, b->y);
  qglEnd();
}

void GL_DrawPoint(const ScreenVertex* v) {
  GL_FlushPolys();
  qglBegin(GL_TRIANGLES);
  qglVertex2f(v->x + 1.0f, v->y);
  qglVertex2f(v->x, v->y);
  qglVertex2f(v->x, v->y - 1.0f);
  qglEnd();
}

void GL_ColorCombine(i32 code) {
  gQuadCombineSet = 0;
  gGLColorMode = code;
  if (Combine_UsesTexture(code)) {
    GL_DrawGatheredFans();
    qglEnable(GL_TEXTURE_2D);
  }
}

void GL_AlphaCombine(i32 code) {
  if (Combine_UsesTexture(code)) {
    GL_DrawGatheredFans();
    qglEnable(GL_TEXTURE_2D);
  }
  gGLAlphaMode = code;
}

void GL_ConstantColor(u32 argb) {
  GL_DrawGatheredFans();
  gLeft.colour = false;
  gGLConstantColor = argb;
  qglColor4ub(Channel(argb, 16), Channel(argb, 8), Channel(argb, 0), Channel(argb, 24));
}

void GL_BlendMode(i32 preset) {
  GL_DrawGatheredFans();
  if (preset == kBlendAlpha) {
    qglEnable(GL_BLEND);
    qglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else if (preset == kBlendAdditive) {
    qglEnable(GL_BLEND);
    qglBlendFunc(GL_ONE, GL_ONE);
  } else {
    qglDisable(GL_BLEND);
  }
  ApplyTexturingFromCombine();
}

void GL_BlendFunc(i32 src, i32 dst) {
  GL_DrawGatheredFans();
  static const GLenum kFactors[] = {
      GL_ZERO,      GL_ONE,           GL_SRC_COLOR,           GL_ONE_MINUS_SRC_COLOR,
      GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,     GL_ONE_MINUS_DST_ALPHA,
      GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE};
  auto map = [](i32 code) { return code >= 0 && code <= 10 ? kFactors[code] : GLenum(GL_ZERO); };
  qglBlendFunc(map(src), map(dst));
}

void GL_AlphaRef(i32 ref) {
  GL_DrawGatheredFans();
  if (ref == 0) {
    qglDisable(GL_ALPHA_TEST);
    return;
  }
  qglEnable(GL_ALPHA_TEST);
  qglAlphaFunc(GL_GREATER, f32(ref) * kByte);
}

void GL_DepthFunc(i32 func) {
  GL_DrawGatheredFans();
  qglDepthFunc(func >= 0 && func <= 7 ? GLenum(GL_NEVER + func) : GLenum(func));
}

void GL_DepthMask(i32 write) {
  GL_DrawGatheredFans();
  qglDepthMask(write ? GL_TRUE : GL_FALSE);
}

void GL_FogEnable(i32 on) {
  if (on != 0 && on != 1) return;
  GL_DrawGatheredFans();
  if (on == 0) qglDisable(GL_FOG);
  else qglEnable(GL_FOG);
}

void GL_FogColor(u32 rgb) {
  GL_DrawGatheredFans();
  const GLfloat c[4] = {Channel(rgb, 16) * kByte, Channel(rgb, 8) * kByte,
                        Channel(rgb, 0) * kByte, 0.0f};
  qglFogfv(GL_FOG_COLOR, c);
}

void GL_FogInit(i32 law, const f32* params) {
  GL_DrawGatheredFans();
  gFogMode = law;
  if (params && law == kFogLinear) {
    gFogParams[0] = params[0];
    gFogParams[1] = params[1];
  } else if (params && (law == kFogExp || law == kFogExp2)) {
    gFogParams[0] = params[0];
  }
  qglEnable(GL_FOG);
  if (!params) return;
  if (law == kFogLinear) {
    qglFogi(GL_FOG_MODE, GL_LINEAR);
    if (gGL3dfx) {
      // A 3dfx driver fogs on the view distance: the law's own distances.
      qglFogf(GL_FOG_START, params[0]);
      qglFogf(GL_FOG_END, params[1]);
    } else {
      f32 n = gClipRect.nearZ * 65536.0f;
      qglFogf(GL_FOG_START, n / ((params[1] - params[0]) * 0.4f + params[0]));
      qglFogf(GL_FOG_END, n / params[1]);
    }
  } else if (law == kFogExp || law == kFogExp2) {
    qglFogi(GL_FOG_MODE, law == kFogExp ? GL_EXP : GL_EXP2);
    qglFogf(GL_FOG_DENSITY, params[0]);
  }
}
