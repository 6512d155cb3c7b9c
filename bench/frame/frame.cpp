// Whole-program frame time through the OpenGL back end on the system driver
// (Mesa's llvmpipe when headless), against a minimal OpenGL program of our
// own drawing the same fans with the same textures and texture filters.
//
// "ours" runs the real program in process (WinMain with the demo data, the
// scripts, the world, the frame driver and the OpenGL back end, on SDL's
// offscreen driver), waits until the heroine plays, lets two seconds of game
// time go by (the camera settles), times a fixed number of main-loop passes
// and then records the next frame's OpenGL calls (counted by entry point, as
// a trace tool would). The recorded frame (its
// state changes, its fans as vertex lists, the textures it binds read back
// level by level, and the state it started from) goes to a file.
//
// "peer" is the plain program: a window and a context through the same
// window layer, the recorded textures uploaded once, and every frame the
// recorded state changes (only those that change something) and the fans as
// client vertex arrays, one draw call per run of fans between two state
// changes. It compares its picture with the one the program drew.
//
// llvmpipe takes its thread count when its screen is made, so each side runs
// in a child process of this one with LP_NUM_THREADS set: 1, and the
// caller's LP_NUM_THREADS (unset: llvmpipe's default, all cores). Rounds are
// paired (ours then the peer with the frame ours just recorded, five rounds,
// the best of each counts: on a loaded machine llvmpipe's threads wait for
// the slowest of them, and the best round is the one least disturbed); frame times are by the wall clock and by the
// processor time of the whole process (all threads).
//
// The program starts as a player starts it: "New Game" on the title menu.
// Scenes: "room", level 1 part 1 with the heroine at her start (the demo
// level), and "sectors", level 1 part 2 (two sector rooms seen through their
// portal), reached by a level jump once she plays; then both again with 100
// effect instances of 500 particles each (embers in the room, alpha-blended
// smoke in the sector rooms: the second input), spawned as a script spawns
// them (loaded by name, placed on a grid over the floor in front of the
// camera), and the HUD up (both strips opened by their keys, the boss bar,
// "GAME SAVED" after a quick save). The effect scenes are also timed on the
// software board through the Glide and the Direct3D 7 back ends with all the
// board's threads, against the OpenGL figures with all llvmpipe's threads.
//
//   bench_frame [PASSES] [--immediate] [--scene N] [--rounds N]
// PASSES: passes timed a run (200); --immediate: the program draws every fan
// at once in immediate mode (the back end's plain path), for comparison;
// --scene: only that scene (0-3); --rounds: paired rounds (5).
#include "actors/effect.h"
#include "actors/mainactor.h"
#include "bench/clock.h"
#include "core/frametime.h"
#include "frontend/frontend.h"
#include "frontend/menu.h"
#include "game/game.h"
#include "platform/glcontext.h"
#include "platform/window.h"
#include "render/opengl/glbackend.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/opengl/glbind.h"
#include "render/render.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/pff_writer.h"
#include "tests/fixtures/vm_asm.h"
#include "world/level.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// ---- The recorded frame ------------------------------------------------------

enum OpKind : i32 {
  kOpEnable, kOpDisable, kOpBlendFunc, kOpAlphaFunc, kOpDepthFunc, kOpDepthMask, kOpBindTexture,
  kOpTexParameter, kOpTexEnv, kOpFogf, kOpFogi, kOpFogfv, kOpClear, kOpClearColor, kOpClearDepth,
  kOpViewport, kOpMatrixMode, kOpLoadIdentity, kOpOrtho, kOpScale, kOpTranslate, kOpLoadMatrix,
  kOpHint, kOpPixelStore, kOpDraw, kOpCount
};

struct Op {
  i32 kind;
  i32 i[4];
  f32 f[16];
};

struct Vertex {
  f32 x, y, z, w;
  f32 s, t;
  f32 rgba[4];  // what OpenGL makes of colour bytes: byte / 255
  f32 fog;
};

struct Prim {
  i32 mode, first, count;
};

struct TexLevel {
  i32 width, height;
  std::vector<u8> rgba;
};

struct Texture {
  i32 name, internalFormat;
  i32 minFilter, magFilter, wrapS, wrapT;
  std::vector<TexLevel> levels;
};

struct Frame {
  i32 width = 0, height = 0;
  bool fogCoords = false;
  std::vector<Op> start;  // the state the frame started from
  std::vector<Op> ops;
  std::vector<Prim> prims;
  std::vector<Vertex> vertices;
  std::vector<Texture> textures;
  u64 hash = 0;
  std::vector<u8> picture;  // RGBA, bottom row first
};

template <typename T>
void Put(std::ofstream& out, const std::vector<T>& v) {
  const u64 n = v.size();
  out.write(reinterpret_cast<const char*>(&n), sizeof n);
  out.write(reinterpret_cast<const char*>(v.data()), std::streamsize(n * sizeof(T)));
}

template <typename T>
bool Get(std::ifstream& in, std::vector<T>* v) {
  u64 n = 0;
  if (!in.read(reinterpret_cast<char*>(&n), sizeof n) || n > (u64(1) << 30) / sizeof(T)) return false;
  v->resize(size_t(n));
  return bool(in.read(reinterpret_cast<char*>(v->data()), std::streamsize(n * sizeof(T))));
}

bool SaveFrame(const Frame& f, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const i32 head[3] = {f.width, f.height, f.fogCoords};
  out.write(reinterpret_cast<const char*>(head), sizeof head);
  out.write(reinterpret_cast<const char*>(&f.hash), sizeof f.hash);
  Put(out, f.start);
  Put(out, f.ops);
  Put(out, f.prims);
  Put(out, f.vertices);
  const u64 n = f.textures.size();
  out.write(reinterpret_cast<const char*>(&n), sizeof n);
  for (const Texture& t : f.textures) {
    const i32 h[6] = {t.name, t.internalFormat, t.minFilter, t.magFilter, t.wrapS, t.wrapT};
    out.write(reinterpret_cast<const char*>(h), sizeof h);
    const u64 levels = t.levels.size();
    out.write(reinterpret_cast<const char*>(&levels), sizeof levels);
    for (const TexLevel& l : t.levels) {
      const i32 wh[2] = {l.width, l.height};
      out.write(reinterpret_cast<const char*>(wh), sizeof wh);
      Put(out, l.rgba);
    }
  }
  Put(out, f.picture);
  return bool(out);
}

bool LoadFrame(const std::string& path, Frame* f) {
  std::ifstream in(path, std::ios::binary);
  i32 head[3] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  f->width = head[0];
  f->height = head[1];
  f->fogCoords = head[2] != 0;
  if (!in.read(reinterpret_cast<char*>(&f->hash), sizeof f->hash)) return false;
  if (!Get(in, &f->start) || !Get(in, &f->ops) || !Get(in, &f->prims) || !Get(in, &f->vertices)) return false;
  u64 n = 0;
  if (!in.read(reinterpret_cast<char*>(&n), sizeof n) || n > 65536) return false;
  f->textures.resize(size_t(n));
  for (Texture& t : f->textures) {
    i32 h[6];
    u64 levels = 0;
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) || !in.read(reinterpret_cast<char*>(&levels), sizeof levels) ||
        levels > 32)
      return false;
    t = {h[0], h[1], h[2], h[3], h[4], h[5], {}};
    t.levels.resize(size_t(levels));
    for (TexLevel& l : t.levels) {
      i32 wh[2];
      if (!in.read(reinterpret_cast<char*>(wh), sizeof wh) || !Get(in, &l.rgba)) return false;
      l.width = wh[0];
      l.height = wh[1];
      if (l.width <= 0 || l.height <= 0 || l.rgba.size() != size_t(l.width) * size_t(l.height) * 4) return false;
    }
  }
  return Get(in, &f->picture) && f->picture.size() == size_t(f->width) * size_t(f->height) * 4;
}

// ---- OpenGL entry points both sides look up ------------------------------------

struct GLFns {
  decltype(&::glFinish) finish;
  decltype(&::glFlush) flush;
  decltype(&::glReadPixels) readPixels;
  decltype(&::glIsEnabled) isEnabled;
  decltype(&::glGetIntegerv) getIntegerv;
  decltype(&::glGetFloatv) getFloatv;
  decltype(&::glGetBooleanv) getBooleanv;
  decltype(&::glGetTexEnviv) getTexEnviv;
  decltype(&::glGetTexImage) getTexImage;
  decltype(&::glGetTexLevelParameteriv) getTexLevelParameteriv;
  decltype(&::glGetTexParameteriv) getTexParameteriv;
  decltype(&::glGetString) getString;
  decltype(&::glGetPointerv) getPointerv;
  decltype(&::glEnable) enable;
  decltype(&::glDisable) disable;
  decltype(&::glBlendFunc) blendFunc;
  decltype(&::glAlphaFunc) alphaFunc;
  decltype(&::glDepthFunc) depthFunc;
  decltype(&::glDepthMask) depthMask;
  decltype(&::glBindTexture) bindTexture;
  decltype(&::glTexParameterf) texParameterf;
  decltype(&::glTexParameteri) texParameteri;
  decltype(&::glTexEnvf) texEnvf;
  decltype(&::glFogf) fogf;
  decltype(&::glFogi) fogi;
  decltype(&::glFogfv) fogfv;
  decltype(&::glClear) clear;
  decltype(&::glClearColor) clearColor;
  decltype(&::glClearDepth) clearDepth;
  decltype(&::glViewport) viewport;
  decltype(&::glMatrixMode) matrixMode;
  decltype(&::glLoadIdentity) loadIdentity;
  decltype(&::glOrtho) ortho;
  decltype(&::glScalef) scalef;
  decltype(&::glTranslatef) translatef;
  decltype(&::glLoadMatrixf) loadMatrixf;
  decltype(&::glHint) hint;
  decltype(&::glPixelStorei) pixelStorei;
  decltype(&::glGenTextures) genTextures;
  decltype(&::glTexImage2D) texImage2D;
  decltype(&::glEnableClientState) enableClientState;
  decltype(&::glVertexPointer) vertexPointer;
  decltype(&::glTexCoordPointer) texCoordPointer;
  decltype(&::glColorPointer) colorPointer;
  PFNGLFOGCOORDPOINTERPROC fogCoordPointer;
  decltype(&::glDrawArrays) drawArrays;
  PFNGLMULTIDRAWARRAYSPROC multiDrawArrays;
};

template <typename T>
void Look(T* fn, const char* name) {
  *fn = reinterpret_cast<T>(PlatGL_GetProcAddress(name));
}

bool LookUp(GLFns* g) {
  Look(&g->finish, "glFinish");
  Look(&g->flush, "glFlush");
  Look(&g->readPixels, "glReadPixels");
  Look(&g->isEnabled, "glIsEnabled");
  Look(&g->getIntegerv, "glGetIntegerv");
  Look(&g->getFloatv, "glGetFloatv");
  Look(&g->getBooleanv, "glGetBooleanv");
  Look(&g->getTexEnviv, "glGetTexEnviv");
  Look(&g->getTexImage, "glGetTexImage");
  Look(&g->getTexLevelParameteriv, "glGetTexLevelParameteriv");
  Look(&g->getTexParameteriv, "glGetTexParameteriv");
  Look(&g->getString, "glGetString");
  Look(&g->getPointerv, "glGetPointerv");
  Look(&g->enable, "glEnable");
  Look(&g->disable, "glDisable");
  Look(&g->blendFunc, "glBlendFunc");
  Look(&g->alphaFunc, "glAlphaFunc");
  Look(&g->depthFunc, "glDepthFunc");
  Look(&g->depthMask, "glDepthMask");
  Look(&g->bindTexture, "glBindTexture");
  Look(&g->texParameterf, "glTexParameterf");
  Look(&g->texParameteri, "glTexParameteri");
  Look(&g->texEnvf, "glTexEnvf");
  Look(&g->fogf, "glFogf");
  Look(&g->fogi, "glFogi");
  Look(&g->fogfv, "glFogfv");
  Look(&g->clear, "glClear");
  Look(&g->clearColor, "glClearColor");
  Look(&g->clearDepth, "glClearDepth");
  Look(&g->viewport, "glViewport");
  Look(&g->matrixMode, "glMatrixMode");
  Look(&g->loadIdentity, "glLoadIdentity");
  Look(&g->ortho, "glOrtho");
  Look(&g->scalef, "glScalef");
  Look(&g->translatef, "glTranslatef");
  Look(&g->loadMatrixf, "glLoadMatrixf");
  Look(&g->hint, "glHint");
  Look(&g->pixelStorei, "glPixelStorei");
  Look(&g->genTextures, "glGenTextures");
  Look(&g->texImage2D, "glTexImage2D");
  Look(&g->enableClientState, "glEnableClientState");
  Look(&g->vertexPointer, "glVertexPointer");
  Look(&g->texCoordPointer, "glTexCoordPointer");
  Look(&g->colorPointer, "glColorPointer");
  Look(&g->fogCoordPointer, "glFogCoordPointer");
  Look(&g->drawArrays, "glDrawArrays");
  Look(&g->multiDrawArrays, "glMultiDrawArrays");
  return g->finish && g->flush && g->readPixels && g->isEnabled && g->getIntegerv && g->getFloatv && g->getTexImage &&
         g->drawArrays && g->texImage2D && g->vertexPointer;
}

std::vector<u8> ReadScreen(const GLFns& g, i32 width, i32 height) {
  std::vector<u8> px(size_t(width) * size_t(height) * 4);
  g.readPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

u64 Hash(const std::vector<u8>& px) {
  u64 h = 1469598103934665603ull;
  for (u8 b : px) h = (h ^ b) * 1099511628211ull;
  return h;
}

// The thread's processor time (bench/clock.h) is the serial part of a frame
// (the game, the OpenGL calls and llvmpipe's binning), while its threads
// rasterise.

// ---- Ours: the program, with one frame's calls recorded ----------------------

struct Recorder {
  GLFns gl{};
  Frame frame;
  std::map<std::string, u64> counts;
  bool on = false;
  // The current vertex attributes and the primitive being specified.
  f32 s = 0, t = 0, fog = 0;
  f32 rgba[4] = {1, 1, 1, 1};
  // Client arrays as last pointed at.
  const u8* vertexArray = nullptr;
  const u8* texCoordArray = nullptr;
  const u8* colourArray = nullptr;
  const u8* fogArray = nullptr;
  i32 vertexStride = 0, texCoordStride = 0, colourStride = 0, fogStride = 0, colourType = 0;
  Prim open{};
  bool inPrim = false;
  bool lastWasDraw = false;
};
Recorder gRec;

#define QGL_SAVED(n) decltype(qgl##n) gReal##n;
QGL_CALLED(QGL_SAVED)
#undef QGL_SAVED
GLFogCoordfProc gRealFogCoordf;
GLFogCoordPointerProc gRealFogCoordPointer;
GLMultiDrawArraysProc gRealMultiDrawArrays;

void Count(const char* name) { ++gRec.counts[name]; }

void Emit(i32 kind, std::initializer_list<i32> ints, std::initializer_list<f32> floats = {}) {
  Op op{};
  op.kind = kind;
  std::copy(ints.begin(), ints.end(), op.i);
  std::copy(floats.begin(), floats.end(), op.f);
  gRec.frame.ops.push_back(op);
  gRec.lastWasDraw = false;
}

void AddVertex(f32 x, f32 y, f32 z, f32 w) {
  Vertex v{x, y, z, w, gRec.s, gRec.t, {gRec.rgba[0], gRec.rgba[1], gRec.rgba[2], gRec.rgba[3]}, gRec.fog};
  gRec.frame.vertices.push_back(v);
  ++gRec.open.count;
}

void RecEnable(GLenum cap) { Count("glEnable"); Emit(kOpEnable, {i32(cap)}); gRealEnable(cap); }
void RecDisable(GLenum cap) { Count("glDisable"); Emit(kOpDisable, {i32(cap)}); gRealDisable(cap); }
void RecBlendFunc(GLenum a, GLenum b) { Count("glBlendFunc"); Emit(kOpBlendFunc, {i32(a), i32(b)}); gRealBlendFunc(a, b); }
void RecAlphaFunc(GLenum a, GLclampf r) { Count("glAlphaFunc"); Emit(kOpAlphaFunc, {i32(a)}, {r}); gRealAlphaFunc(a, r); }
void RecDepthFunc(GLenum a) { Count("glDepthFunc"); Emit(kOpDepthFunc, {i32(a)}); gRealDepthFunc(a); }
void RecDepthMask(GLboolean a) { Count("glDepthMask"); Emit(kOpDepthMask, {i32(a)}); gRealDepthMask(a); }
void RecBindTexture(GLenum t, GLuint n) { Count("glBindTexture"); Emit(kOpBindTexture, {i32(t), i32(n)}); gRealBindTexture(t, n); }
void RecTexParameterf(GLenum t, GLenum p, GLfloat v) {
  Count("glTexParameterf");
  Emit(kOpTexParameter, {i32(t), i32(p), i32(v)});
  gRealTexParameterf(t, p, v);
}
void RecTexParameteri(GLenum t, GLenum p, GLint v) {
  Count("glTexParameteri");
  Emit(kOpTexParameter, {i32(t), i32(p), v});
  gRealTexParameteri(t, p, v);
}
void RecTexEnvf(GLenum t, GLenum p, GLfloat v) { Count("glTexEnvf"); Emit(kOpTexEnv, {i32(t), i32(p), i32(v)}); gRealTexEnvf(t, p, v); }
void RecTexEnvi(GLenum t, GLenum p, GLint v) { Count("glTexEnvi"); Emit(kOpTexEnv, {i32(t), i32(p), v}); gRealTexEnvi(t, p, v); }
void RecFogf(GLenum p, GLfloat v) { Count("glFogf"); Emit(kOpFogf, {i32(p)}, {v}); gRealFogf(p, v); }
void RecFogi(GLenum p, GLint v) { Count("glFogi"); Emit(kOpFogi, {i32(p), v}); gRealFogi(p, v); }
void RecFogfv(GLenum p, const GLfloat* v) {
  Count("glFogfv");
  const i32 n = p == GL_FOG_COLOR ? 4 : 1;
  Op op{};
  op.kind = kOpFogfv;
  op.i[0] = i32(p);
  std::copy(v, v + n, op.f);
  gRec.frame.ops.push_back(op);
  gRec.lastWasDraw = false;
  gRealFogfv(p, v);
}
void RecClear(GLbitfield m) { Count("glClear"); Emit(kOpClear, {i32(m)}); gRealClear(m); }
void RecClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
  Count("glClearColor");
  Emit(kOpClearColor, {}, {r, g, b, a});
  gRealClearColor(r, g, b, a);
}
void RecClearDepth(GLclampd d) { Count("glClearDepth"); Emit(kOpClearDepth, {}, {f32(d)}); gRealClearDepth(d); }
void RecViewport(GLint x, GLint y, GLsizei w, GLsizei h) { Count("glViewport"); Emit(kOpViewport, {x, y, w, h}); gRealViewport(x, y, w, h); }
void RecMatrixMode(GLenum m) { Count("glMatrixMode"); Emit(kOpMatrixMode, {i32(m)}); gRealMatrixMode(m); }
void RecLoadIdentity() { Count("glLoadIdentity"); Emit(kOpLoadIdentity, {}); gRealLoadIdentity(); }
void RecOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  Count("glOrtho");
  Emit(kOpOrtho, {}, {f32(l), f32(r), f32(b), f32(t), f32(n), f32(f)});
  gRealOrtho(l, r, b, t, n, f);
}
void RecScalef(GLfloat x, GLfloat y, GLfloat z) { Count("glScalef"); Emit(kOpScale, {}, {x, y, z}); gRealScalef(x, y, z); }
void RecTranslatef(GLfloat x, GLfloat y, GLfloat z) { Count("glTranslatef"); Emit(kOpTranslate, {}, {x, y, z}); gRealTranslatef(x, y, z); }
void RecHint(GLenum a, GLenum b) { Count("glHint"); Emit(kOpHint, {i32(a), i32(b)}); gRealHint(a, b); }
void RecPixelStorei(GLenum a, GLint b) { Count("glPixelStorei"); Emit(kOpPixelStore, {i32(a), b}); gRealPixelStorei(a, b); }

void RecBegin(GLenum mode) {
  Count("glBegin");
  gRec.open = {i32(mode), i32(gRec.frame.vertices.size()), 0};
  gRec.inPrim = true;
  gRealBegin(mode);
}
void EndPrim() {
  if (gRec.open.count > 0) {
    if (!gRec.lastWasDraw) {
      Op op{};
      op.kind = kOpDraw;
      op.i[0] = i32(gRec.frame.prims.size());
      gRec.frame.ops.push_back(op);
      gRec.lastWasDraw = true;
    }
    gRec.frame.prims.push_back(gRec.open);
    ++gRec.frame.ops.back().i[1];
  }
}

void RecEnd() {
  Count("glEnd");
  if (gRec.inPrim) EndPrim();
  gRec.inPrim = false;
  gRealEnd();
}

// A primitive from the client arrays (floats; colours floats or bytes).
void ArrayPrim(GLenum mode, GLint first, GLsizei count) {
  gRec.open = {i32(mode), i32(gRec.frame.vertices.size()), 0};
  for (GLint i = first; i < first + count; ++i) {
    Vertex v{};
    const f32* p = reinterpret_cast<const f32*>(gRec.vertexArray + size_t(i) * size_t(gRec.vertexStride));
    v.x = p[0], v.y = p[1], v.z = p[2], v.w = p[3];
    if (gRec.texCoordArray) {
      const f32* t = reinterpret_cast<const f32*>(gRec.texCoordArray + size_t(i) * size_t(gRec.texCoordStride));
      v.s = t[0], v.t = t[1];
    }
    if (gRec.colourArray) {
      const u8* c = gRec.colourArray + size_t(i) * size_t(gRec.colourStride);
      for (int k = 0; k < 4; ++k)
        v.rgba[k] = gRec.colourType == GL_FLOAT ? reinterpret_cast<const f32*>(c)[k] : f32(c[k]) / 255.0f;
    }
    if (gRec.fogArray) v.fog = *reinterpret_cast<const f32*>(gRec.fogArray + size_t(i) * size_t(gRec.fogStride));
    gRec.frame.vertices.push_back(v);
    ++gRec.open.count;
  }
  EndPrim();
}

i32 Stride(GLsizei stride, i32 bytes) { return stride ? i32(stride) : bytes; }

void RecVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* p) {
  Count("glVertexPointer");
  gRec.vertexArray = size == 4 && type == GL_FLOAT ? static_cast<const u8*>(p) : nullptr;
  gRec.vertexStride = Stride(stride, 16);
  gRealVertexPointer(size, type, stride, p);
}
void RecTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* p) {
  Count("glTexCoordPointer");
  gRec.texCoordArray = size == 2 && type == GL_FLOAT ? static_cast<const u8*>(p) : nullptr;
  gRec.texCoordStride = Stride(stride, 8);
  gRealTexCoordPointer(size, type, stride, p);
}
void RecColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* p) {
  Count("glColorPointer");
  gRec.colourArray = size == 4 && (type == GL_FLOAT || type == GL_UNSIGNED_BYTE) ? static_cast<const u8*>(p) : nullptr;
  gRec.colourType = i32(type);
  gRec.colourStride = Stride(stride, type == GL_FLOAT ? 16 : 4);
  gRealColorPointer(size, type, stride, p);
}
void RecFogCoordPointer(GLenum type, GLsizei stride, const void* p) {
  Count("glFogCoordPointer");
  gRec.fogArray = type == GL_FLOAT ? static_cast<const u8*>(p) : nullptr;
  gRec.frame.fogCoords = true;
  gRec.fogStride = Stride(stride, 4);
  gRealFogCoordPointer(type, stride, p);
}
void RecDrawArrays(GLenum mode, GLint first, GLsizei count) {
  Count("glDrawArrays");
  if (gRec.vertexArray) ArrayPrim(mode, first, count);
  gRealDrawArrays(mode, first, count);
}
void RecMultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei n) {
  Count("glMultiDrawArrays");
  if (gRec.vertexArray)
    for (GLsizei i = 0; i < n; ++i) ArrayPrim(mode, first[i], count[i]);
  gRealMultiDrawArrays(mode, first, count, n);
}
void RecEnableClientState(GLenum a) { Count("glEnableClientState"); gRealEnableClientState(a); }
void RecColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
  Count("glColor4ub");
  const u8 c[4] = {r, g, b, a};
  for (int k = 0; k < 4; ++k) gRec.rgba[k] = f32(c[k]) / 255.0f;
  gRealColor4ub(r, g, b, a);
}
void RecColor4ubv(const GLubyte* c) {
  Count("glColor4ubv");
  for (int k = 0; k < 4; ++k) gRec.rgba[k] = f32(c[k]) / 255.0f;
  gRealColor4ubv(c);
}
void RecColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  Count("glColor4f");
  gRec.rgba[0] = r, gRec.rgba[1] = g, gRec.rgba[2] = b, gRec.rgba[3] = a;
  gRealColor4f(r, g, b, a);
}
void RecTexCoord2f(GLfloat s, GLfloat t) { Count("glTexCoord2f"); gRec.s = s, gRec.t = t; gRealTexCoord2f(s, t); }
void RecTexCoord2fv(const GLfloat* v) { Count("glTexCoord2fv"); gRec.s = v[0], gRec.t = v[1]; gRealTexCoord2fv(v); }
void RecFogCoordf(GLfloat f) { Count("glFogCoordf"); gRec.fog = f; gRec.frame.fogCoords = true; gRealFogCoordf(f); }
void RecVertex2f(GLfloat x, GLfloat y) { Count("glVertex2f"); AddVertex(x, y, 0, 1); gRealVertex2f(x, y); }
void RecVertex3f(GLfloat x, GLfloat y, GLfloat z) { Count("glVertex3f"); AddVertex(x, y, z, 1); gRealVertex3f(x, y, z); }
void RecVertex4fv(const GLfloat* v) { Count("glVertex4fv"); AddVertex(v[0], v[1], v[2], v[3]); gRealVertex4fv(v); }

// Calls a frame should not make: counted, not replayed.
void RecFlush();
void RecReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, GLvoid* p) {
  Count("glReadPixels");
  gRealReadPixels(x, y, w, h, f, t, p);
}
void RecTexImage2D(GLenum a, GLint b, GLint c, GLsizei d, GLsizei e, GLint f, GLenum g, GLenum h, const GLvoid* p) {
  Count("glTexImage2D");
  gRealTexImage2D(a, b, c, d, e, f, g, h, p);
}
void RecTexSubImage2D(GLenum a, GLint b, GLint c, GLint d, GLsizei e, GLsizei f, GLenum g, GLenum h, const GLvoid* p) {
  Count("glTexSubImage2D");
  gRealTexSubImage2D(a, b, c, d, e, f, g, h, p);
}
void RecGenTextures(GLsizei n, GLuint* p) { Count("glGenTextures"); gRealGenTextures(n, p); }
void RecDeleteTextures(GLsizei n, const GLuint* p) { Count("glDeleteTextures"); gRealDeleteTextures(n, p); }

void SaveRealEntryPoints() {
#define QGL_SAVE(n) gReal##n = qgl##n;
  QGL_CALLED(QGL_SAVE)
#undef QGL_SAVE
  gRealFogCoordf = qglFogCoordf;
  gRealFogCoordPointer = qglFogCoordPointer;
  gRealMultiDrawArrays = qglMultiDrawArrays;
}

void RestoreRealEntryPoints() {
#define QGL_RESTORE(n) qgl##n = gReal##n;
  QGL_CALLED(QGL_RESTORE)
#undef QGL_RESTORE
  qglFogCoordf = gRealFogCoordf;
  qglFogCoordPointer = gRealFogCoordPointer;
  qglMultiDrawArrays = gRealMultiDrawArrays;
}

// The client arrays as the program last pointed them: it points them again
// only when its vertices move.
void ReadArrayPointers(const GLFns& g) {
  struct Array {
    GLenum enabled, pointer, size, type, stride;
  };
  auto read = [&](const Array& a, GLint* size, GLint* type, GLint* stride) -> const u8* {
    if (!g.getPointerv || !g.isEnabled(a.enabled)) return nullptr;
    GLvoid* p = nullptr;
    g.getPointerv(a.pointer, &p);
    *size = 1;
    if (a.size) g.getIntegerv(a.size, size);
    g.getIntegerv(a.type, type);
    g.getIntegerv(a.stride, stride);
    return static_cast<const u8*>(p);
  };
  GLint size = 0, type = 0, stride = 0;
  if (const u8* p = read({GL_VERTEX_ARRAY, GL_VERTEX_ARRAY_POINTER, GL_VERTEX_ARRAY_SIZE, GL_VERTEX_ARRAY_TYPE,
                          GL_VERTEX_ARRAY_STRIDE},
                         &size, &type, &stride)) {
    gRec.vertexArray = size == 4 && type == GL_FLOAT ? p : nullptr;
    gRec.vertexStride = Stride(stride, 16);
  }
  if (const u8* p = read({GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY_POINTER, GL_TEXTURE_COORD_ARRAY_SIZE,
                          GL_TEXTURE_COORD_ARRAY_TYPE, GL_TEXTURE_COORD_ARRAY_STRIDE},
                         &size, &type, &stride)) {
    gRec.texCoordArray = size == 2 && type == GL_FLOAT ? p : nullptr;
    gRec.texCoordStride = Stride(stride, 8);
  }
  if (const u8* p = read({GL_COLOR_ARRAY, GL_COLOR_ARRAY_POINTER, GL_COLOR_ARRAY_SIZE, GL_COLOR_ARRAY_TYPE,
                          GL_COLOR_ARRAY_STRIDE},
                         &size, &type, &stride)) {
    gRec.colourArray = size == 4 && (type == GL_FLOAT || type == GL_UNSIGNED_BYTE) ? p : nullptr;
    gRec.colourType = type;
    gRec.colourStride = Stride(stride, type == GL_FLOAT ? 16 : 4);
  }
  if (const u8* p = read({GL_FOG_COORD_ARRAY, GL_FOG_COORD_ARRAY_POINTER, 0, GL_FOG_COORD_ARRAY_TYPE,
                          GL_FOG_COORD_ARRAY_STRIDE},
                         &size, &type, &stride)) {
    gRec.fogArray = type == GL_FLOAT ? p : nullptr;
    gRec.frame.fogCoords = true;
    gRec.fogStride = Stride(stride, 4);
  }
}

void InstallRecorder() {
  ReadArrayPointers(gRec.gl);
  SaveRealEntryPoints();
  qglEnable = RecEnable;
  qglDisable = RecDisable;
  qglBlendFunc = RecBlendFunc;
  qglAlphaFunc = RecAlphaFunc;
  qglDepthFunc = RecDepthFunc;
  qglDepthMask = RecDepthMask;
  qglBindTexture = RecBindTexture;
  qglTexParameterf = RecTexParameterf;
  qglTexParameteri = RecTexParameteri;
  qglTexEnvf = RecTexEnvf;
  qglTexEnvi = RecTexEnvi;
  qglFogf = RecFogf;
  qglFogi = RecFogi;
  qglFogfv = RecFogfv;
  qglClear = RecClear;
  qglClearColor = RecClearColor;
  qglClearDepth = RecClearDepth;
  qglViewport = RecViewport;
  qglMatrixMode = RecMatrixMode;
  qglLoadIdentity = RecLoadIdentity;
  qglOrtho = RecOrtho;
  qglScalef = RecScalef;
  qglTranslatef = RecTranslatef;
  qglHint = RecHint;
  qglPixelStorei = RecPixelStorei;
  qglBegin = RecBegin;
  qglEnd = RecEnd;
  qglColor4ub = RecColor4ub;
  qglColor4ubv = RecColor4ubv;
  qglColor4f = RecColor4f;
  qglTexCoord2f = RecTexCoord2f;
  qglTexCoord2fv = RecTexCoord2fv;
  if (qglFogCoordf) qglFogCoordf = RecFogCoordf;
  qglVertex2f = RecVertex2f;
  qglVertex3f = RecVertex3f;
  qglVertex4fv = RecVertex4fv;
  qglFlush = RecFlush;
  qglReadPixels = RecReadPixels;
  qglTexImage2D = RecTexImage2D;
  qglTexSubImage2D = RecTexSubImage2D;
  qglGenTextures = RecGenTextures;
  qglDeleteTextures = RecDeleteTextures;
  qglVertexPointer = RecVertexPointer;
  qglTexCoordPointer = RecTexCoordPointer;
  qglColorPointer = RecColorPointer;
  if (qglFogCoordPointer) qglFogCoordPointer = RecFogCoordPointer;
  qglDrawArrays = RecDrawArrays;
  if (qglMultiDrawArrays) qglMultiDrawArrays = RecMultiDrawArrays;
  qglEnableClientState = RecEnableClientState;
}

// The state a frame starts from, as ops that set it.
void RecordStartState(const GLFns& g, std::vector<Op>* out) {
  auto op = [&](i32 kind, std::initializer_list<i32> ints, std::initializer_list<f32> floats = {}) {
    Op o{};
    o.kind = kind;
    std::copy(ints.begin(), ints.end(), o.i);
    std::copy(floats.begin(), floats.end(), o.f);
    out->push_back(o);
  };
  for (GLenum cap : {GL_BLEND, GL_ALPHA_TEST, GL_DEPTH_TEST, GL_FOG, GL_TEXTURE_2D, GL_CULL_FACE, GL_SCISSOR_TEST,
                     GL_DITHER, GL_NORMALIZE})
    op(g.isEnabled(cap) ? kOpEnable : kOpDisable, {i32(cap)});
  GLint i[4] = {};
  GLfloat f[16] = {};
  GLint src = 0, dst = 0;
  g.getIntegerv(GL_BLEND_SRC, &src);
  g.getIntegerv(GL_BLEND_DST, &dst);
  op(kOpBlendFunc, {src, dst});
  g.getIntegerv(GL_ALPHA_TEST_FUNC, i);
  g.getFloatv(GL_ALPHA_TEST_REF, f);
  op(kOpAlphaFunc, {i[0]}, {f[0]});
  g.getIntegerv(GL_DEPTH_FUNC, i);
  op(kOpDepthFunc, {i[0]});
  GLboolean b = 0;
  g.getBooleanv(GL_DEPTH_WRITEMASK, &b);
  op(kOpDepthMask, {i32(b)});
  g.getIntegerv(GL_FOG_MODE, i);
  op(kOpFogi, {GL_FOG_MODE, i[0]});
  g.getIntegerv(GL_FOG_COORD_SRC, i);
  op(kOpFogi, {GL_FOG_COORD_SRC, i[0]});
  for (GLenum p : {GL_FOG_START, GL_FOG_END, GL_FOG_DENSITY}) {
    g.getFloatv(p, f);
    op(kOpFogf, {i32(p)}, {f[0]});
  }
  g.getFloatv(GL_FOG_COLOR, f);
  op(kOpFogfv, {GL_FOG_COLOR}, {f[0], f[1], f[2], f[3]});
  g.getTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, i);
  op(kOpTexEnv, {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, i[0]});
  g.getIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, i);
  op(kOpHint, {GL_PERSPECTIVE_CORRECTION_HINT, i[0]});
  g.getFloatv(GL_DEPTH_CLEAR_VALUE, f);
  op(kOpClearDepth, {}, {f[0]});
  g.getFloatv(GL_COLOR_CLEAR_VALUE, f);
  op(kOpClearColor, {}, {f[0], f[1], f[2], f[3]});
  g.getIntegerv(GL_VIEWPORT, i);
  op(kOpViewport, {i[0], i[1], i[2], i[3]});
  for (GLenum m : {GL_PROJECTION, GL_MODELVIEW}) {
    g.getFloatv(m == GL_PROJECTION ? GL_PROJECTION_MATRIX : GL_MODELVIEW_MATRIX, f);
    op(kOpMatrixMode, {i32(m)});
    Op o{};
    o.kind = kOpLoadMatrix;
    std::copy(f, f + 16, o.f);
    out->push_back(o);
  }
  g.getIntegerv(GL_MATRIX_MODE, i);
  op(kOpMatrixMode, {i[0]});
  g.getIntegerv(GL_TEXTURE_BINDING_2D, i);
  op(kOpBindTexture, {GL_TEXTURE_2D, i[0]});
  GLfloat c[4];
  g.getFloatv(GL_CURRENT_COLOR, c);
  for (int k = 0; k < 4; ++k) gRec.rgba[k] = c[k];
  g.getFloatv(GL_CURRENT_TEXTURE_COORDS, c);
  gRec.s = c[0], gRec.t = c[1];
  g.getFloatv(GL_CURRENT_FOG_COORD, c);
  gRec.fog = c[0];
}

void ReadTexture(const GLFns& g, GLuint name, Texture* t) {
  gRealBindTexture(GL_TEXTURE_2D, name);
  t->name = i32(name);
  g.getTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &t->internalFormat);
  g.getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &t->minFilter);
  g.getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &t->magFilter);
  g.getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &t->wrapS);
  g.getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t->wrapT);
  for (GLint level = 0; level < 16; ++level) {
    GLint w = 0, h = 0;
    g.getTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    g.getTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    if (w <= 0 || h <= 0) break;
    TexLevel l{w, h, std::vector<u8>(size_t(w) * size_t(h) * 4)};
    gRealPixelStorei(GL_PACK_ALIGNMENT, 1);
    g.getTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, l.rgba.data());
    t->levels.push_back(std::move(l));
  }
}

// The end of the recorded frame (the back end flushes before its swap): the
// picture's hash and the textures it bound.
void RecFlush() {
  Count("glFlush");
  if (gRec.on) {
    gRec.on = false;
    const GLFns& g = gRec.gl;
    gRec.frame.picture = ReadScreen(g, gRec.frame.width, gRec.frame.height);
    gRec.frame.hash = Hash(gRec.frame.picture);
    GLint bound = 0;
    g.getIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    std::vector<GLuint> names;
    for (const std::vector<Op>* list : {&gRec.frame.start, &gRec.frame.ops})
      for (const Op& op : *list)
        if (op.kind == kOpBindTexture && op.i[1] != 0) names.push_back(GLuint(op.i[1]));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (GLuint n : names) {
      gRec.frame.textures.emplace_back();
      ReadTexture(g, n, &gRec.frame.textures.back());
    }
    gRealBindTexture(GL_TEXTURE_2D, GLuint(bound));
  }
  gRealFlush();
}

// The scenes, each reached from the first part once the heroine plays.
struct Scene {
  const char* name;
  i32 part;    // of level 1
  i32 effect;  // 0 none, else the effect kEffects[effect - 1] in front of the camera
};
constexpr Scene kScenes[] = {
    {"room (level 1 part 1)", 1, 0},
    {"sectors (level 1 part 2)", 2, 0},
    {"effects (level 1 part 1, 100 effects of 500 additive sparks, the HUD)", 1, 1},
    {"effects, second input (level 1 part 2, 100 effects of 500 alpha-blended puffs, the HUD)", 2, 2},
};
constexpr i32 kSceneCount = i32(sizeof kScenes / sizeof kScenes[0]);

constexpr i32 kInstances = 100, kParticles = 500;
const char* const kEffectNames[2] = {"BENCHSPARKS", "BENCHPUFFS"};

// One emitter of kParticles world-placed quads, 25 an emission (one a frame
// at most, every 16 ms), rising from the instance's place and turning.
struct ParticleLook {
  i32 life;  // ms: 25 an emission keep the 500 alive above 500 / 25 per life frames a second
  f32 speed, speedVar, pitchVar, rise;
  f32 start[4], end[4];  // colours
  f32 startSize, endSize, rollRate;
  bool additive;
  i32 side;  // of the texture
  f32 reach;  // of the bounds, sideways
};

PffFile Particles(const char* name, const ParticleLook& l) {
  EmitterDef d = Fixture_PffEmitter(1, kParticles);
  d.particleFlags = kParticleWorld | kParticleQuad;
  d.burst = 25;
  d.interval = 16;
  d.life = l.life;
  d.direction = {0, 0, 1};
  d.speed = l.speed;
  d.speedVar = l.speedVar;
  d.velPitchVar = l.pitchVar;
  d.velYawVar = 180.0f;
  d.acceleration = {0, 0, l.rise};
  std::copy(l.start, l.start + 4, d.startColour);
  std::copy(l.end, l.end + 4, d.endColour);
  d.startSize = l.startSize;
  d.endSize = l.endSize;
  d.rollVar = 180.0f;
  d.rollRate = l.rollRate;
  if (!l.additive) d.blendSrc = kBlendSrcAlpha, d.blendDst = kBlendOneMinusSrcAlpha;
  PffFile f;
  f.nodes.push_back({0, 0x7FFFFFFF, 0});
  f.defs = {d, Fixture_PffParticle()};
  PffTexture t(name, l.side);
  t.flags = l.additive ? kMatBlended | kMatAdditive : kMatBlended;
  t.alpha = !l.additive;
  f.textures.push_back(t);
  f.withBounds = true;
  const f32 bounds[6] = {-l.reach, -l.reach, -100, l.reach, l.reach, 400};
  std::copy(bounds, bounds + 6, f.bounds);
  return f;
}

// Embers rising and sinking back over 3 s: small additive quads. Smoke
// rising and spreading over 4 s: larger alpha-blended quads over each other,
// growing and fading.
PffFile Effect(i32 effect) {
  if (effect == 1)
    return Particles(kEffectNames[0], {3000, 60, 25, 50, -25, {1.0f, 0.8f, 0.4f, 1.0f}, {0.8f, 0.2f, 0.1f, 0.0f},
                                       10, 4, 90, true, 16, 200});
  return Particles(kEffectNames[1], {4000, 30, 10, 30, 5, {0.6f, 0.6f, 0.65f, 0.7f}, {0.3f, 0.3f, 0.35f, 0.0f},
                                     6, 16, 30, false, 32, 250});
}

struct OursRun {
  i32 scene = 0;
  i32 renderer = 1;  // 1 OpenGL (timed and recorded), 0 Glide or 2 Direct3D 7 (timed only)
  u32 frames = 300;
  std::string capturePath;
  u32 pass = 0, playingSinceTick = 0;
  i32 stage = 0;  // 0 waiting, 1 jumped, 2 warming up, 3 timing, 4 recording
  u32 timedFrom = 0;
  f64 wall0 = 0, cpu0 = 0, thread0 = 0;
  f64 wallMs = 0, cpuMs = 0, threadMs = 0;
  bool done = false, failed = false;
  bool immediate = false;  // the back end's plain path: every fan drawn at once
  bool effectsUp = false;
  i32 effectCount = 0;
  bool enterDown = false;
  f64 menuSince = 0;
};
constexpr i32 kEnterKey = 28;
OursRun gRun;

bool Playing() { return gLevelLoaded && !gLevelFrozen && gMainActor; }

// Game time before the timing starts, so that the camera has settled behind
// the heroine (the frames timed and the one recorded then look alike). The
// effects are spawned once the camera has mostly settled and fill up (20
// emissions) before the timing starts.
constexpr u32 kWarmGameMs = 2000, kEffectsAtMs = 1000, kEffectsWarmMs = 2500, kMaxWaitPasses = 5000;

// The scene's effect instances, spawned as a script spawns them: the file
// loaded by name, then 100 instances on a 10 x 10 grid over the floor in
// front of the camera (rows 300 to 1470 units ahead, spread over the middle
// of the view), at the heroine's feet.
bool SpawnEffects(i32 effect) {
  const char* name = kEffectNames[effect - 1];
  if (!Effect_LoadByName(name)) return false;
  const f32* m = gViewMatrix.r.m;
  Vec3 ahead{m[6], m[7], 0}, right{m[0], m[1], 0};
  Vec3_Normalize(&ahead);
  Vec3_Normalize(&right);
  const f32 floor = gMainActor->position.z + 40.0f;
  for (i32 i = 0; i < kInstances; ++i) {
    const f32 depth = 300.0f + 130.0f * f32(i / 10), side = (f32(i % 10) - 4.5f) / 4.5f * depth * 0.55f;
    const Vec3 at{gCamera.position.x + ahead.x * depth + right.x * side,
                  gCamera.position.y + ahead.y * depth + right.y * side, floor};
    Effect_Spawn(name, 0, &at, nullptr, -1, nullptr, G_FrameTick);
  }
  return true;
}

// The HUD as a player brings it up: both strips opened (their keys; held
// open), the boss bar (as a script switches it on), and "GAME SAVED" after a
// quick save (held on screen at full strength).
void ShowHud() {
  InterfaceState& s = gInterfaceState;
  s.itemStripHide = s.spellStripHide = 0;
  s.itemStripTimerMs = s.spellStripTimerMs = kStripShowMs;
  gSaveMessageTimer = 3000;
}

void OpenHud() {
  ShowHud();
  BossLife_Show(1);
  gInterfaceState.bossLife = 0.7f;
  GameState_Save(&gQuickSaveState);
}

void OnPump(PlatWindow* window) {
  OursRun& r = gRun;
  const u32 pass = r.pass++;
  if (r.done) return;
  auto end = [&](bool failed) {
    r.done = true;
    r.failed = failed;
    PlatWindow_PostQuit(window);
  };
  const Scene& scene = kScenes[r.scene];
  if (scene.effect && r.stage >= 2 && r.effectsUp) ShowHud();
  switch (r.stage) {
    case 0:
      if (pass > kMaxWaitPasses) return end(true);
      if (!Playing()) {
        // "New Game" on the title menu, as a player starts: Enter once the
        // menu is up, again should the first press be lost.
        if (r.enterDown) {
          PlatWindow_PushKey(kEnterKey, false);
          r.enterDown = false;
        } else if (gMenuOpen && gCursorShape >= 0 && !gLevelLoaded && !gLevelEndRequest) {
          if (r.menuSince == 0) r.menuSince = WallSeconds();
          if (WallSeconds() - r.menuSince > 0.3) {
            PlatWindow_PushKey(kEnterKey, true);
            r.enterDown = true;
            r.menuSince = WallSeconds() + 2.0;
          }
        }
        return;
      }
      if (scene.part == 2) {
        G_LevelNum = 1;
        G_LevelPartNum = 2;
        gLevelJumpRequest = gLevelEndRequest = 1;
        r.stage = 1;
        return;
      }
      r.stage = 2;
      r.playingSinceTick = G_FrameTick;
      return;
    case 1:
      if (pass > kMaxWaitPasses) return end(true);
      if (!Playing() || gSectorLevel != 1) return;
      r.stage = 2;
      r.playingSinceTick = G_FrameTick;
      return;
    case 2:
      if (pass > 20 * kMaxWaitPasses) return end(true);
      if (scene.effect && !r.effectsUp) {
        if (u32(G_FrameTick - r.playingSinceTick) < kEffectsAtMs) return;
        if (!SpawnEffects(scene.effect)) return end(true);
        OpenHud();
        r.effectsUp = true;
        r.playingSinceTick = G_FrameTick;
        return;
      }
      if (u32(G_FrameTick - r.playingSinceTick) < (scene.effect ? kEffectsWarmMs : kWarmGameMs)) return;
      if (r.renderer == 1) {
        if (!LookUp(&gRec.gl)) return end(true);
        if (r.immediate) gGLFanArrays = 0;
        gRec.gl.finish();
      }
      r.wall0 = WallSeconds();
      r.cpu0 = CpuSeconds();
      r.thread0 = ThreadCpuSeconds();
      r.timedFrom = pass;
      r.stage = 3;
      return;
    case 3:
      if (pass < r.timedFrom + r.frames) return;
      // The board has drawn every frame by its swap; OpenGL is waited for.
      if (r.renderer == 1) gRec.gl.finish();
      r.wallMs = (WallSeconds() - r.wall0) * 1000.0 / r.frames;
      r.cpuMs = (CpuSeconds() - r.cpu0) * 1000.0 / r.frames;
      r.threadMs = (ThreadCpuSeconds() - r.thread0) * 1000.0 / r.frames;
      r.effectCount = gEffectInstances.count;
      if (r.renderer != 1) return end(false);
      // The frame of this pass, right after the timed ones, is recorded.
      {
        GLint vp[4] = {};
        gRec.gl.getIntegerv(GL_VIEWPORT, vp);
        gRec.frame.width = vp[2];
        gRec.frame.height = vp[3];
      }
      RecordStartState(gRec.gl, &gRec.frame.start);
      InstallRecorder();
      gRec.on = true;
      r.stage = 4;
      return;
    case 4:
      RestoreRealEntryPoints();
      end(gRec.on || !SaveFrame(gRec.frame, r.capturePath));
      return;
  }
}

int RunOurs(const std::string& dataDir, i32 scene, u32 frames, const std::string& capturePath, i32 renderer) {
  const std::string runtime = dataDir + "/runtime";
  std::filesystem::create_directories(runtime);
  if (chdir(dataDir.c_str()) != 0) return 1;
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (scene < 0 || scene >= kSceneCount) return 1;
  gRun.scene = scene;
  gRun.renderer = renderer;
  gRun.frames = frames;
  gRun.capturePath = capturePath;
  PlatWindow_SetPumpHook(OnPump);
  const int answer = WinMain(nullptr, nullptr, "", 1);
  PlatWindow_SetPumpHook(nullptr);
  if (answer != 0 || gRun.failed || !gRun.done) {
    std::printf("ours failed (answer %d, stage %d, pass %u)\n", answer, gRun.stage, gRun.pass);
    return 1;
  }
  const Frame& f = gRec.frame;
  u64 drawRuns = 0;
  for (const Op& op : f.ops) drawRuns += op.kind == kOpDraw;
  std::printf("ours %.4f %.4f %.4f %016llx %zu %zu %llu %zu %d\n", gRun.wallMs, gRun.cpuMs, gRun.threadMs,
              (unsigned long long)f.hash, f.prims.size(), f.vertices.size(), (unsigned long long)drawRuns,
              f.textures.size(), gRun.effectCount);
  for (const auto& [name, n] : gRec.counts) std::printf("count %s %llu\n", name.c_str(), (unsigned long long)n);
  return 0;
}

// ---- The peer: the recorded frame through plain OpenGL -------------------------

// Sets state only where it changes.
struct PeerState {
  const GLFns* g = nullptr;
  std::map<i32, i32> caps;
  std::map<std::pair<i32, i32>, i32> texParams;  // (texture, pname)
  std::map<i32, i32> names;                      // recorded texture name -> ours
  i32 bound = -1, blendSrc = -1, blendDst = -1, alphaFunc = -1, depthFunc = -1, depthMask = -1;
  f32 alphaRef = -1;
  std::map<i32, f32> fog;
  std::map<std::pair<i32, i32>, i32> env;

  void Apply(const Op& op) {
    switch (op.kind) {
      case kOpEnable:
      case kOpDisable: {
        const i32 on = op.kind == kOpEnable;
        auto it = caps.find(op.i[0]);
        if (it != caps.end() && it->second == on) return;
        caps[op.i[0]] = on;
        on ? g->enable(GLenum(op.i[0])) : g->disable(GLenum(op.i[0]));
        return;
      }
      case kOpBlendFunc:
        if (blendSrc == op.i[0] && blendDst == op.i[1]) return;
        blendSrc = op.i[0], blendDst = op.i[1];
        g->blendFunc(GLenum(op.i[0]), GLenum(op.i[1]));
        return;
      case kOpAlphaFunc:
        if (alphaFunc == op.i[0] && alphaRef == op.f[0]) return;
        alphaFunc = op.i[0], alphaRef = op.f[0];
        g->alphaFunc(GLenum(op.i[0]), op.f[0]);
        return;
      case kOpDepthFunc:
        if (depthFunc == op.i[0]) return;
        depthFunc = op.i[0];
        g->depthFunc(GLenum(op.i[0]));
        return;
      case kOpDepthMask:
        if (depthMask == op.i[0]) return;
        depthMask = op.i[0];
        g->depthMask(GLboolean(op.i[0]));
        return;
      case kOpBindTexture: {
        auto it = names.find(op.i[1]);
        const i32 name = it == names.end() ? 0 : it->second;
        if (bound == name) return;
        bound = name;
        g->bindTexture(GL_TEXTURE_2D, GLuint(name));
        return;
      }
      case kOpTexParameter: {
        auto key = std::make_pair(bound, op.i[1]);
        auto it = texParams.find(key);
        if (it != texParams.end() && it->second == op.i[2]) return;
        texParams[key] = op.i[2];
        g->texParameteri(GLenum(op.i[0]), GLenum(op.i[1]), op.i[2]);
        return;
      }
      case kOpTexEnv: {
        auto key = std::make_pair(op.i[0], op.i[1]);
        auto it = env.find(key);
        if (it != env.end() && it->second == op.i[2]) return;
        env[key] = op.i[2];
        g->texEnvf(GLenum(op.i[0]), GLenum(op.i[1]), GLfloat(op.i[2]));
        return;
      }
      case kOpFogf: {
        auto it = fog.find(op.i[0]);
        if (it != fog.end() && it->second == op.f[0]) return;
        fog[op.i[0]] = op.f[0];
        g->fogf(GLenum(op.i[0]), op.f[0]);
        return;
      }
      case kOpFogi: {
        auto it = fog.find(op.i[0]);
        if (it != fog.end() && it->second == f32(op.i[1])) return;
        fog[op.i[0]] = f32(op.i[1]);
        g->fogi(GLenum(op.i[0]), op.i[1]);
        return;
      }
      case kOpFogfv: g->fogfv(GLenum(op.i[0]), op.f); return;
      case kOpClear: g->clear(GLbitfield(op.i[0])); return;
      case kOpClearColor: g->clearColor(op.f[0], op.f[1], op.f[2], op.f[3]); return;
      case kOpClearDepth: g->clearDepth(op.f[0]); return;
      case kOpViewport: g->viewport(op.i[0], op.i[1], op.i[2], op.i[3]); return;
      case kOpMatrixMode: g->matrixMode(GLenum(op.i[0])); return;
      case kOpLoadIdentity: g->loadIdentity(); return;
      case kOpOrtho: g->ortho(op.f[0], op.f[1], op.f[2], op.f[3], op.f[4], op.f[5]); return;
      case kOpScale: g->scalef(op.f[0], op.f[1], op.f[2]); return;
      case kOpTranslate: g->translatef(op.f[0], op.f[1], op.f[2]); return;
      case kOpLoadMatrix: g->loadMatrixf(op.f); return;
      case kOpHint: g->hint(GLenum(op.i[0]), GLenum(op.i[1])); return;
      case kOpPixelStore: g->pixelStorei(GLenum(op.i[0]), op.i[1]); return;
      default: return;
    }
  }
};

struct PeerDraws {
  std::vector<GLint> firsts;
  std::vector<GLsizei> counts;
};

void DrawRun(const GLFns& g, const Frame& f, const Op& op, PeerDraws* scratch) {
  const i32 from = op.i[0], to = op.i[0] + op.i[1];
  for (i32 p = from; p < to;) {
    const i32 mode = f.prims[size_t(p)].mode;
    scratch->firsts.clear();
    scratch->counts.clear();
    for (; p < to && f.prims[size_t(p)].mode == mode; ++p) {
      scratch->firsts.push_back(f.prims[size_t(p)].first);
      scratch->counts.push_back(f.prims[size_t(p)].count);
    }
    if (g.multiDrawArrays) {
      g.multiDrawArrays(GLenum(mode), scratch->firsts.data(), scratch->counts.data(), GLsizei(scratch->firsts.size()));
    } else {
      for (size_t k = 0; k < scratch->firsts.size(); ++k) g.drawArrays(GLenum(mode), scratch->firsts[k], scratch->counts[k]);
    }
  }
}

int RunPeer(const std::string& capturePath, u32 frames) {
  Frame f;
  if (!LoadFrame(capturePath, &f) || f.width <= 0 || f.height <= 0) {
    std::printf("peer: no recorded frame\n");
    return 1;
  }
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  PlatWindow* window = PlatWindow_CreateSized("Quorlane peer", nullptr, f.width, f.height);
  PlatGL_RequestBuffers();
  PlatGLContext* context = window ? PlatGL_CreateContext(window) : nullptr;
  GLFns g{};
  if (!context || !PlatGL_MakeCurrent(window, context) || !LookUp(&g)) {
    std::printf("peer: no OpenGL context\n");
    return 1;
  }
  PeerState state;
  state.g = &g;
  g.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (const Texture& t : f.textures) {
    GLuint name = 0;
    g.genTextures(1, &name);
    state.names[t.name] = i32(name);
    g.bindTexture(GL_TEXTURE_2D, name);
    g.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t.minFilter);
    g.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t.magFilter);
    g.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, t.wrapS);
    g.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, t.wrapT);
    state.texParams[{i32(name), GL_TEXTURE_MIN_FILTER}] = t.minFilter;
    state.texParams[{i32(name), GL_TEXTURE_MAG_FILTER}] = t.magFilter;
    state.texParams[{i32(name), GL_TEXTURE_WRAP_S}] = t.wrapS;
    state.texParams[{i32(name), GL_TEXTURE_WRAP_T}] = t.wrapT;
    // Texels go in as the program sends them: RGB bytes for RGB textures
    // (the driver picks its texture format by what it is given), else RGBA.
    const bool rgb = t.internalFormat == GL_RGB || t.internalFormat == GL_RGB8;
    for (size_t level = 0; level < t.levels.size(); ++level) {
      const TexLevel& l = t.levels[level];
      std::vector<u8> texels;
      if (rgb) {
        texels.resize(size_t(l.width) * size_t(l.height) * 3);
        for (size_t i = 0; i < size_t(l.width) * size_t(l.height); ++i) std::memcpy(&texels[i * 3], &l.rgba[i * 4], 3);
      }
      g.texImage2D(GL_TEXTURE_2D, GLint(level), t.internalFormat, l.width, l.height, 0, rgb ? GL_RGB : GL_RGBA,
                   GL_UNSIGNED_BYTE, rgb ? texels.data() : l.rgba.data());
    }
  }
  const GLsizei stride = sizeof(Vertex);
  const Vertex* v = f.vertices.data();
  g.enableClientState(GL_VERTEX_ARRAY);
  g.enableClientState(GL_TEXTURE_COORD_ARRAY);
  g.enableClientState(GL_COLOR_ARRAY);
  g.vertexPointer(4, GL_FLOAT, stride, &v->x);
  g.texCoordPointer(2, GL_FLOAT, stride, &v->s);
  g.colorPointer(4, GL_FLOAT, stride, v->rgba);
  if (f.fogCoords && g.fogCoordPointer) {
    g.enableClientState(GL_FOG_COORD_ARRAY);
    g.fogCoordPointer(GL_FLOAT, stride, &v->fog);
  }
  PeerDraws scratch;
  // A swap onto SDL's offscreen surface (a pbuffer) neither flushes nor
  // waits, so the frame is flushed first and then waits for the frame before
  // it, as a swap onto a window does and as the program's swap does: else
  // llvmpipe would go on binning frame after frame and draw none of them
  // until its scene memory fills, or take a scene for each frame drawn ahead.
  using FenceSync = GLsync(GLAPIENTRY*)(GLenum, GLbitfield);
  using ClientWaitSync = GLenum(GLAPIENTRY*)(GLsync, GLbitfield, GLuint64);
  using DeleteSync = void(GLAPIENTRY*)(GLsync);
  const auto fenceSync = reinterpret_cast<FenceSync>(PlatGL_GetProcAddress("glFenceSync"));
  const auto clientWaitSync = reinterpret_cast<ClientWaitSync>(PlatGL_GetProcAddress("glClientWaitSync"));
  const auto deleteSync = reinterpret_cast<DeleteSync>(PlatGL_GetProcAddress("glDeleteSync"));
  const bool fences = fenceSync && clientWaitSync && deleteSync;
  GLsync previous = nullptr;
  auto frame = [&] {
    for (const Op& op : f.start) state.Apply(op);
    for (const Op& op : f.ops) {
      if (op.kind == kOpDraw) DrawRun(g, f, op, &scratch);
      else state.Apply(op);
    }
    GLsync fence = fences ? fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr;
    g.flush();
    if (previous) {
      clientWaitSync(previous, 0, 1000000000);
      deleteSync(previous);
    }
    previous = fence;
  };
  frame();
  // Pixels that differ from the program's frame. The program's frame was
  // drawn over the frame before it, so a part that clears nothing (a sector
  // level behind its sky box) may show a few pixels of that one.
  const std::vector<u8> picture = ReadScreen(g, f.width, f.height);
  u64 differing = 0;
  for (size_t i = 0; i < picture.size(); i += 4) differing += std::memcmp(&picture[i], &f.picture[i], 3) != 0;
  PlatGL_SwapBuffers(window);
  for (int i = 0; i < 10; ++i) {
    frame();
    PlatGL_SwapBuffers(window);
  }
  g.finish();
  const f64 wall0 = WallSeconds(), cpu0 = CpuSeconds(), thread0 = ThreadCpuSeconds();
  for (u32 i = 0; i < frames; ++i) {
    frame();
    PlatGL_SwapBuffers(window);
  }
  g.finish();
  const f64 wallMs = (WallSeconds() - wall0) * 1000.0 / frames, cpuMs = (CpuSeconds() - cpu0) * 1000.0 / frames;
  const f64 threadMs = (ThreadCpuSeconds() - thread0) * 1000.0 / frames;
  const char* renderer = g.getString ? reinterpret_cast<const char*>(g.getString(GL_RENDERER)) : nullptr;
  std::printf("peer %.4f %.4f %.4f %llu %llu %s\n", wallMs, cpuMs, threadMs, (unsigned long long)differing,
              (unsigned long long)(picture.size() / 4), renderer ? renderer : "?");
  if (previous) deleteSync(previous);
  PlatGL_MakeCurrent(window, nullptr);
  PlatGL_DeleteContext(context);
  PlatWindow_Destroy(window);
  return 0;
}

// ---- The parent ---------------------------------------------------------------------

bool WriteDemo(const std::string& dir) {
  if (!DemoData_Write(dir)) return false;
  std::ifstream in(std::string(QUORLANE_SOURCE_DIR) + "/tools/demo/mirn.pasm");
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  const std::vector<u8> image = VmAsm_Build(text.str(), &error);
  if (image.empty()) {
    std::printf("frame: the demo script does not assemble: %s\n", error.c_str());
    return false;
  }
  std::ofstream out(dir + "/Mirn.pe0", std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  return bool(out) && Fixture_WriteFile(dir + "/DATA/EFFECTS/" + kEffectNames[0] + ".PFF", Fixture_PffImage(Effect(1))) &&
         Fixture_WriteFile(dir + "/DATA/EFFECTS/" + kEffectNames[1] + ".PFF", Fixture_PffImage(Effect(2)));
}

// The player's settings for a run: the back end and a 640 x 480 window.
bool WriteSetup(const std::string& dir, i32 renderer) {
  return Fixture_WriteText(dir + "/setup.cfg", "set G_Renderer " + std::to_string(renderer) +
                                                   "\r\nset G_FullScreen 0\r\nset G_ScreenX 640\r\nset G_ScreenY 480\r\n");
}

constexpr int kRounds = 5;

struct Figures {
  f64 wallMs = 0, cpuMs = 0, threadMs = 0;
  bool have = false;
  void Take(f64 wall, f64 cpu, f64 thread) {
    if (!have || wall < wallMs) wallMs = wall, cpuMs = cpu, threadMs = thread;
    have = true;
  }
};

struct Child {
  std::vector<std::string> lines;
  bool ok = false;
};

Child RunChild(const std::string& command) {
  Child c;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return c;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) c.lines.emplace_back(line);
  c.ok = pclose(pipe) == 0;
  return c;
}

std::string Env(const char* lp) {
  return lp ? std::string("LP_NUM_THREADS=") + lp + " " : std::string("env -u LP_NUM_THREADS ");
}

struct OursFigures {
  f64 wall = 0, cpu = 0, thread = 0;
  unsigned long long hash = 0, runs = 0;
  size_t prims = 0, verts = 0, textures = 0;
  int effects = 0;
};

// One run of the program; false (with what it printed) when it failed.
bool RunProgram(const std::string& command, const char* sceneName, OursFigures* out,
                std::vector<std::string>* counts) {
  Child o = RunChild(command);
  bool got = false;
  for (const std::string& l : o.lines)
    if (std::sscanf(l.c_str(), "ours %lf %lf %lf %llx %zu %zu %llu %zu %d", &out->wall, &out->cpu, &out->thread,
                    &out->hash, &out->prims, &out->verts, &out->runs, &out->textures, &out->effects) == 9)
      got = true;
  if (!o.ok || !got) {
    std::printf("%s: the program did not run:\n", sceneName);
    for (const std::string& l : o.lines) std::printf("  %s", l.c_str());
    return false;
  }
  if (counts && counts->empty())
    for (const std::string& l : o.lines)
      if (l.rfind("count ", 0) == 0) counts->push_back(l.substr(6));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::strcmp(argv[1], "--ours") == 0) {
    gRun.immediate = std::atoi(argv[6]) != 0;
    return RunOurs(argv[2], std::atoi(argv[3]), u32(std::max(1, std::atoi(argv[4]))), argv[5], std::atoi(argv[7]));
  }
  if (argc == 4 && std::strcmp(argv[1], "--peer") == 0) return RunPeer(argv[2], u32(std::max(1, std::atoi(argv[3]))));
  setvbuf(stdout, nullptr, _IOLBF, 0);

  u32 frames = 200;
  bool immediate = false;
  int rounds = kRounds, only = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--immediate") == 0) immediate = true;
    else if (std::strcmp(argv[i], "--scene") == 0 && i + 1 < argc) only = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else frames = u32(std::max(10, std::atoi(argv[i])));
  }
  std::string self = "/proc/self/exe";
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) self.assign(path, size_t(n));

  char tmpl[] = "/tmp/bench_frame.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl, data = dir + "/demo", capture = dir + "/frame.rec";
  std::filesystem::create_directories(data);
  if (!WriteDemo(data)) return 1;

  const char* lp = std::getenv("LP_NUM_THREADS");
  const std::string lpAll = lp ? lp : "";
  std::printf("%u passes a run, %d rounds; llvmpipe: LP_NUM_THREADS=1 and %s%s\n", frames, rounds,
              lp ? lp : "unset (its default)",
              immediate ? "; the program draws every fan at once in immediate mode (--immediate)" : "");
  int status = 0;
  std::string renderer;
  for (int scene = 0; scene < kSceneCount; ++scene) {
    if (only >= 0 && scene != only) continue;
    const char* sceneName = kScenes[scene].name;
    const bool board = kScenes[scene].effect != 0;
    Figures ours[2], peer[2], boards[2];
    std::vector<std::string> counts;
    std::string shape;
    u64 mostDiffering = 0, pixels = 0;
    int effects = 0;
    auto command = [&](const std::string& env, int renderer) {
      return env + "'" + self + "' --ours '" + data + "' " + std::to_string(scene) + " " + std::to_string(frames) +
             " '" + capture + "' " + (immediate ? "1" : "0") + " " + std::to_string(renderer);
    };
    for (int round = 0; round < rounds; ++round) {
      for (int t = 0; t < 2; ++t) {
        const std::string env = Env(t == 0 ? "1" : lp ? lpAll.c_str() : nullptr);
        OursFigures o;
        if (!WriteSetup(data, 1) || !RunProgram(command(env, 1), sceneName, &o, &counts)) {
          status = 1;
          continue;
        }
        ours[t].Take(o.wall, o.cpu, o.thread);
        effects = o.effects;
        if (shape.empty()) {
          char s[256];
          std::snprintf(s, sizeof s, "%zu primitives, %zu vertices, %llu draw runs, %zu textures", o.prims, o.verts,
                        o.runs, o.textures);
          shape = s;
        }
        Child p = RunChild(env + "'" + self + "' --peer '" + capture + "' " + std::to_string(frames));
        f64 wall = 0, cpu = 0, thread = 0;
        unsigned long long differing = 0, total = 0;
        char name[256] = {};
        bool got = false;
        for (const std::string& l : p.lines)
          if (std::sscanf(l.c_str(), "peer %lf %lf %lf %llu %llu %255[^\n]", &wall, &cpu, &thread, &differing, &total,
                          name) >= 5)
            got = true;
        if (!p.ok || !got) {
          std::printf("%s: the peer did not run:\n", sceneName);
          for (const std::string& l : p.lines) std::printf("  %s", l.c_str());
          status = 1;
          continue;
        }
        renderer = name;
        peer[t].Take(wall, cpu, thread);
        mostDiffering = std::max(mostDiffering, u64(differing));
        pixels = total;
      }
      // The software board with all its threads, through the Glide and the
      // Direct3D 7 back ends.
      for (int b = 0; board && b < 2; ++b) {
        OursFigures o;
        if (!WriteSetup(data, b == 0 ? 0 : 2) ||
            !RunProgram("env -u QUORLANE_SOFTGPU_THREADS " + command("", b == 0 ? 0 : 2), sceneName, &o, nullptr)) {
          status = 1;
          continue;
        }
        boards[b].Take(o.wall, o.cpu, o.thread);
      }
    }
    std::printf("\n%s: %s; the peer's picture and the program's differ in %llu pixels at most%s\n", sceneName,
                shape.c_str(), (unsigned long long)mostDiffering, mostDiffering == 0 ? " (the same frame)" : "");
    if (kScenes[scene].effect) std::printf("  effect instances live: %d\n", effects);
    // More than a crack's worth: the peer did not draw what the program drew.
    if (mostDiffering * 200 > pixels) status = 1;
    std::printf("  OpenGL calls of one frame:");
    for (size_t i = 0; i < counts.size(); ++i) {
      std::string c = counts[i];
      if (!c.empty() && c.back() == '\n') c.pop_back();
      std::printf("%s%s", i % 6 == 0 ? "\n    " : ", ", c.c_str());
    }
    std::printf("\n");
    const char* const rows[2] = {"LP_NUM_THREADS=1", lp ? "LP_NUM_THREADS (caller's)" : "llvmpipe's default threads"};
    for (int t = 0; t < 2; ++t) {
      if (!ours[t].have || !peer[t].have) continue;
      std::printf("  %s\n    ours %7.3f ms a frame (processor %7.3f ms, %6.3f ms of it on the main thread)\n"
                  "    peer %7.3f ms a frame (processor %7.3f ms, %6.3f ms of it on the main thread)\n"
                  "    ours / peer: %.2f by the wall clock, %.2f by processor time\n",
                  rows[t], ours[t].wallMs, ours[t].cpuMs, ours[t].threadMs, peer[t].wallMs, peer[t].cpuMs,
                  peer[t].threadMs, ours[t].wallMs / peer[t].wallMs, ours[t].cpuMs / peer[t].cpuMs);
    }
    const char* const boardNames[2] = {"Glide", "Direct3D 7"};
    for (int b = 0; b < 2; ++b) {
      if (!boards[b].have) continue;
      std::printf("  software board, %s back end, all threads: %7.3f ms a frame (processor %7.3f ms), %6.1f "
                  "frames a second",
                  boardNames[b], boards[b].wallMs, boards[b].cpuMs, 1000.0 / boards[b].wallMs);
      if (ours[1].have)
        std::printf("; %.2fx llvmpipe's %.1f with all threads", ours[1].wallMs / boards[b].wallMs,
                    1000.0 / ours[1].wallMs);
      std::printf("\n");
    }
  }
  if (!renderer.empty()) std::printf("\nOpenGL renderer: %s\n", renderer.c_str());
  std::filesystem::remove_all(dir);
  return status;
}
