// The submission thread makes the calls the back end makes on its own thread:
// the same frames drawn both ways give the same pictures (colour and depth
// bits, the current attributes left) and the driver sees the same calls with
// the same arguments, every draw the same vertices, in the same order.
#include "tests/render/glfan_scene.h"

#include "platform/glthread.h"

#include <GL/glext.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>

namespace {

using glfan_scene::kH;
using glfan_scene::kW;

// ---- The driver's calls, logged ------------------------------------------------
// Every call as its name and argument bytes; what a pointer argument carries
// is logged in its place; a draw logs the vertices it reads through the
// client arrays as they are pointed when it is made.

std::string gLog;

#define QGL_DRIVER(n) decltype(&::gl##n) gDriver##n;
QGL_CALLED(QGL_DRIVER)
#undef QGL_DRIVER
GLFogCoordfProc gDriverFogCoordf;
GLFogCoordPointerProc gDriverFogCoordPointer;
GLMultiDrawArraysProc gDriverMultiDrawArrays;
decltype(&::gluBuild2DMipmaps) gDriverBuild2DMipmaps;

void Bytes(const void* p, size_t n) { gLog.append(static_cast<const char*>(p), n); }
template <typename T>
void Value(T v) {
  if constexpr (std::is_pointer_v<T>) gLog += '*';
  else Bytes(&v, sizeof v);
}
void Name(const char* n) {
  gLog += '\n';
  gLog += n;
  gLog += ' ';
}

template <auto* Driver, const char* N, typename F>
struct Logged;
template <auto* Driver, const char* N, typename R, typename... A>
struct Logged<Driver, N, R (*)(A...)> {
  static R Call(A... a) {
    Name(N);
    (Value(a), ...);
    return (*Driver)(a...);
  }
};

struct Array {
  GLint size = 0;
  GLenum type = 0;
  GLsizei stride = 0;
  const u8* p = nullptr;
};
Array gVertexArray, gTexArray, gColourArray, gFogArray;

void LogElement(const Array& a, GLint i) {
  if (!a.p) return;
  const size_t bytes = size_t(a.size) * (a.type == GL_UNSIGNED_BYTE ? 1 : 4);
  Bytes(a.p + size_t(i) * size_t(a.stride ? a.stride : GLsizei(bytes)), bytes);
}
void LogRange(GLenum mode, GLint first, GLsizei count) {
  Name("range");
  Value(mode);
  Value(count);
  for (GLint i = first; i < first + count; ++i)
    for (const Array* a : {&gVertexArray, &gTexArray, &gColourArray, &gFogArray}) LogElement(*a, i);
}

void VertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* p) {
  gVertexArray = {size, type, stride, static_cast<const u8*>(p)};
  gDriverVertexPointer(size, type, stride, p);
}
void TexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* p) {
  gTexArray = {size, type, stride, static_cast<const u8*>(p)};
  gDriverTexCoordPointer(size, type, stride, p);
}
void ColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* p) {
  gColourArray = {size, type, stride, static_cast<const u8*>(p)};
  gDriverColorPointer(size, type, stride, p);
}
void FogCoordPointer(GLenum type, GLsizei stride, const void* p) {
  gFogArray = {1, type, stride, static_cast<const u8*>(p)};
  gDriverFogCoordPointer(type, stride, p);
}
void DrawArrays(GLenum mode, GLint first, GLsizei count) {
  Name("glDrawArrays");
  LogRange(mode, first, count);
  gDriverDrawArrays(mode, first, count);
}
void MultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei n) {
  Name("glMultiDrawArrays");
  Value(n);
  for (GLsizei i = 0; i < n; ++i) LogRange(mode, first[i], count[i]);
  gDriverMultiDrawArrays(mode, first, count, n);
}
void Color4ubv(const GLubyte* v) {
  Name("glColor4ubv");
  Bytes(v, 4);
  gDriverColor4ubv(v);
}
void TexCoord2fv(const GLfloat* v) {
  Name("glTexCoord2fv");
  Bytes(v, 8);
  gDriverTexCoord2fv(v);
}
void Vertex4fv(const GLfloat* v) {
  Name("glVertex4fv");
  Bytes(v, 16);
  gDriverVertex4fv(v);
}
void Fogfv(GLenum p, const GLfloat* v) {
  Name("glFogfv");
  Value(p);
  Bytes(v, p == GL_FOG_COLOR ? 16 : 4);
  gDriverFogfv(p, v);
}
// Texture names the driver gives out are logged as the order they were
// given in (a driver need not give the same names twice); the names made
// before the log as they are.
std::map<GLuint, u32> gNameOrder;
u32 gNamesGiven = 0;
void TextureName(GLuint name) {
  auto it = gNameOrder.find(name);
  Value(it == gNameOrder.end() ? name : it->second | 0x80000000u);
}
void GenTextures(GLsizei n, GLuint* names) {
  gDriverGenTextures(n, names);
  Name("glGenTextures");
  for (GLsizei i = 0; i < n; ++i) gNameOrder[names[i]] = gNamesGiven++, TextureName(names[i]);
}
void BindTexture(GLenum target, GLuint name) {
  Name("glBindTexture");
  Value(target);
  TextureName(name);
  gDriverBindTexture(target, name);
}
void DeleteTextures(GLsizei n, const GLuint* names) {
  Name("glDeleteTextures");
  for (GLsizei i = 0; i < n; ++i) TextureName(names[i]), gNameOrder.erase(names[i]);
  gDriverDeleteTextures(n, names);
}
size_t PixelBytes(GLsizei w, GLsizei h, GLenum format) { return size_t(w) * size_t(h) * (format == GL_RGB ? 3 : 4); }
void TexImage2D(GLenum t, GLint l, GLint f, GLsizei w, GLsizei h, GLint b, GLenum fmt, GLenum type, const GLvoid* p) {
  Name("glTexImage2D");
  (Value(t), Value(l), Value(f), Value(w), Value(h), Value(fmt), Value(type));
  Bytes(p, PixelBytes(w, h, fmt));
  gDriverTexImage2D(t, l, f, w, h, b, fmt, type, p);
}
GLint Build2DMipmaps(GLenum t, GLint f, GLsizei w, GLsizei h, GLenum fmt, GLenum type, const void* p) {
  Name("gluBuild2DMipmaps");
  (Value(t), Value(f), Value(w), Value(h), Value(fmt), Value(type));
  Bytes(p, PixelBytes(w, h, fmt));
  return gDriverBuild2DMipmaps(t, f, w, h, fmt, type, p);
}

#define QGL_LOG_NAME(n) constexpr char kName##n[] = "gl" #n;
QGL_CALLED(QGL_LOG_NAME)
#undef QGL_LOG_NAME
constexpr char kNameFogCoordf[] = "glFogCoordf";

void InstallLog() {
  gLog.clear();
  gNameOrder.clear();
  gNamesGiven = 0;
#define QGL_KEEP(n) gDriver##n = qgl##n;
  QGL_CALLED(QGL_KEEP)
#undef QGL_KEEP
  gDriverFogCoordf = qglFogCoordf;
  gDriverFogCoordPointer = qglFogCoordPointer;
  gDriverMultiDrawArrays = qglMultiDrawArrays;
  gDriverBuild2DMipmaps = qgluBuild2DMipmaps;
#define QGL_LOG(n) qgl##n = &Logged<&gDriver##n, kName##n, decltype(gDriver##n)>::Call;
  QGL_CALLED(QGL_LOG)
#undef QGL_LOG
  qglFogCoordf = &Logged<&gDriverFogCoordf, kNameFogCoordf, GLFogCoordfProc>::Call;
  qglVertexPointer = VertexPointer;
  qglTexCoordPointer = TexCoordPointer;
  qglColorPointer = ColorPointer;
  qglFogCoordPointer = FogCoordPointer;
  qglDrawArrays = DrawArrays;
  qglMultiDrawArrays = MultiDrawArrays;
  qglColor4ubv = Color4ubv;
  qglTexCoord2fv = TexCoord2fv;
  qglVertex4fv = Vertex4fv;
  qglFogfv = Fogfv;
  qglGenTextures = GenTextures;
  qglDeleteTextures = DeleteTextures;
  qglBindTexture = BindTexture;
  qglTexImage2D = TexImage2D;
  qgluBuild2DMipmaps = Build2DMipmaps;
}

void RemoveLog() {
#define QGL_BACK(n) qgl##n = gDriver##n;
  QGL_CALLED(QGL_BACK)
#undef QGL_BACK
  qglFogCoordf = gDriverFogCoordf;
  qglFogCoordPointer = gDriverFogCoordPointer;
  qglMultiDrawArrays = gDriverMultiDrawArrays;
  qgluBuild2DMipmaps = gDriverBuild2DMipmaps;
}

// ---- The frames --------------------------------------------------------------

struct Picture {
  std::vector<u8> rgba;
  std::vector<f32> depth;
  std::vector<u16> screen;  // R_ReadScreen's
  GLfloat colour[4], texCoord[4], fogCoord;
};

// Read where the context is current, after every call before.
void ReadDriver(void* p) {
  Picture* pic = static_cast<Picture*>(p);
  pic->rgba.resize(size_t(kW * kH * 4));
  pic->depth.resize(size_t(kW * kH));
  auto read = GLTest_Proc<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
  read(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pic->rgba.data());
  read(0, 0, kW, kH, GL_DEPTH_COMPONENT, GL_FLOAT, pic->depth.data());
  auto get = GLTest_Proc<void(GLenum, GLfloat*)>("glGetFloatv");
  get(GL_CURRENT_COLOR, pic->colour);
  get(GL_CURRENT_TEXTURE_COORDS, pic->texCoord);
  get(GL_CURRENT_FOG_COORD, &pic->fogCoord);
}

// Frames of the fan scene, each swapped; between them a material made and
// one deleted (uploads and name answers in the middle of the calls), a read
// of the screen, and a return to the window mode (the device state again).
std::vector<Picture> DrawFrames(const glfan_scene::Materials& materials) {
  std::vector<Picture> pictures;
  const std::vector<u16> checker = fixture_scene::Checker();
  for (u32 seed : {4u, 5u, 6u}) {
    glfan_scene::DrawScene(materials, seed);
    Material late = GLTest_Material(kMatBlended | kMatCutOut, 64, 64, checker.data(), 1);
    R_CreateMaterial(&late);
    R_SetMaterial(&late, 0, 0);
    std::mt19937 rng(seed);
    for (i32 i = 0; i < 5; ++i) glfan_scene::Fan(rng, 4 + i);
    R_DeleteMaterial(&late);
    for (i32 i = 0; i < 5; ++i) glfan_scene::Fan(rng, 3 + i);
    Picture pic;
    pic.screen.resize(size_t(kW * kH));
    EXPECT_EQ(R_ReadScreen(0, 0, kW, kH, kW * 2, pic.screen.data()), 1);
    GL_FlushPolys();
    GL_OnContext(ReadDriver, &pic);
    pictures.push_back(std::move(pic));
    R_SwapBuffers();
    if (seed == 5) GL_SetWindowMode();
  }
  return pictures;
}

TEST(GLThread, TheThreadMakesTheCallsAndDrawsTheBitsOfTheOneThreadRoad) {
  GLTestScreen screen;
  ASSERT_TRUE(screen.Start(kW, kH, false));
  ASSERT_FALSE(GL_Threaded());
  glfan_scene::Materials materials;

  InstallLog();
  const std::vector<Picture> plain = DrawFrames(materials);
  const std::string plainLog = gLog;

  RemoveLog();
  InstallLog();
  ASSERT_TRUE(GL_StartThread(gGLDC, gGLContext));
  const std::vector<Picture> threaded = DrawFrames(materials);
  GL_StopThread();
  EXPECT_FALSE(GL_Threaded());
  const std::string threadedLog = gLog;
  RemoveLog();

  EXPECT_GT(plainLog.size(), 100000u);
  EXPECT_NE(plainLog.find("glMultiDrawArrays"), std::string::npos);
  EXPECT_NE(plainLog.find("gluBuild2DMipmaps"), std::string::npos);
  EXPECT_NE(plainLog.find("glDeleteTextures"), std::string::npos);
  EXPECT_NE(plainLog.find("glReadPixels"), std::string::npos);
  EXPECT_TRUE(plainLog == threadedLog) << "the logs first differ at byte "
                                       << std::mismatch(plainLog.begin(), plainLog.end(), threadedLog.begin(),
                                                        threadedLog.end()).first - plainLog.begin();
  ASSERT_EQ(plain.size(), threaded.size());
  for (size_t f = 0; f < plain.size(); ++f) {
    EXPECT_TRUE(plain[f].rgba == threaded[f].rgba) << "frame " << f;
    EXPECT_TRUE(plain[f].depth == threaded[f].depth) << "frame " << f;
    EXPECT_TRUE(plain[f].screen == threaded[f].screen) << "frame " << f;
    EXPECT_EQ(std::memcmp(plain[f].colour, threaded[f].colour, sizeof plain[f].colour), 0) << "frame " << f;
    EXPECT_EQ(std::memcmp(plain[f].texCoord, threaded[f].texCoord, sizeof plain[f].texCoord), 0) << "frame " << f;
    EXPECT_EQ(plain[f].fogCoord, threaded[f].fogCoord) << "frame " << f;
  }
  // The frames are not empty, nor all alike.
  size_t cleared = 0;
  for (size_t i = 0; i < plain[0].rgba.size(); i += 4) cleared += plain[0].rgba[i] == 0x20 && plain[0].rgba[i + 2] == 0x40;
  EXPECT_LT(cleared, plain[0].rgba.size() / 8);
  EXPECT_FALSE(plain[0].rgba == plain[1].rgba);
}

// After the thread the back end's own calls reach the driver on this thread
// again, with the client arrays where the back end pointed them.
TEST(GLThread, StoppingGivesTheContextBackWithTheArraysAsPointed) {
  GLTestScreen screen;
  ASSERT_TRUE(screen.Start(kW, kH));
  ASSERT_TRUE(GL_Threaded());
  glfan_scene::Materials materials;
  glfan_scene::DrawScene(materials, 7);
  GL_DrawGatheredFans();  // the arrays stay pointed at the gathered vertices
  GL_StopThread();
  EXPECT_FALSE(GL_Threaded());
  void* pointer = nullptr;
  GLTest_Proc<void(GLenum, void**)>("glGetPointerv")(GL_VERTEX_ARRAY_POINTER, &pointer);
  EXPECT_NE(pointer, nullptr);
  std::mt19937 rng(7);
  glfan_scene::Fan(rng, 6);
  glfan_scene::Fan(rng, 5);
  GL_FlushPolys();
  GLint pointed = 0;
  GLTest_Proc<void(GLenum, GLint*)>("glGetIntegerv")(GL_VERTEX_ARRAY_STRIDE, &pointed);
  EXPECT_EQ(pointed, GLint(11 * sizeof(GLfloat)));
  // A frame drawn now equals one drawn on a context that never had the thread.
  Picture now;
  glfan_scene::DrawScene(materials, 8);
  GL_FlushPolys();
  ReadDriver(&now);
  GL_Shutdown();
  ASSERT_TRUE(screen.Start(kW, kH, false));
  glfan_scene::Materials again;
  Picture never;
  glfan_scene::DrawScene(again, 8);
  GL_FlushPolys();
  ReadDriver(&never);
  EXPECT_TRUE(now.rgba == never.rgba);
  EXPECT_TRUE(now.depth == never.depth);
}

}  // namespace
