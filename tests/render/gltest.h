// Shared set-up of the OpenGL back-end tests: a headless window with the
// back end started, and materials whose pixels live in the script space.
#pragma once
#include "core/config.h"
#include "core/space.h"
#include "platform/window.h"
#include "render/material.h"
#include "render/opengl/glbackend.h"
#include "render/opengl/glbind.h"
#include "render/poly.h"
#include "render/view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Screen metrics and clip bounds of a width x height screen at 90 degrees.
inline void GLTest_SetView(i32 width, i32 height) {
  gScreenWidthF = f32(width);
  gScreenHeightF = f32(height);
  gScreenCenterX = width * 0.5f;
  gScreenCenterY = height * 0.5f;
  View_SetFov(90.0f);
  Poly_SetScreenBounds(f32(width), f32(height));
}

struct GLTestScreen {
  PlatWindow* window = nullptr;

  bool Start(i32 width, i32 height) {
    window = PlatWindow_Create("Quorlane", nullptr);
    if (!window) return false;
    VideoSettingsBlock s{};
    s.screenX = width;
    s.screenY = height;
    s.bitDepth = 32;
    s.renderer = 1;
    GLTest_SetView(width, height);
    return GL_Init(window, &s) == 1;
  }
  ~GLTestScreen() {
    if (gGLContext) GL_Shutdown();
    PlatWindow_Destroy(window);
  }
};

// A material of one or more frames of 16-bit texels (or alpha bytes for
// alpha-only materials), one level each.
inline Material GLTest_Material(u32 flags, i32 width, i32 height, const void* frames,
                                i32 frameCount, i32 bytesPerTexel = 2) {
  Material m{};
  std::memcpy(m.name, "testtex", 8);
  m.flags = flags;
  m.width = width;
  m.height = height;
  m.frameCount = frameCount;
  m.frameBytes = width * height * bytesPerTexel;
  m.level0Bytes = m.frameBytes;
  m.levelCount = 1;
  // The chain shape the Glide back end binds by.
  const auto log2 = [](i32 v) { return i32(std::bit_width(u32(v))) - 1; };
  m.largeLog2 = m.smallLog2 = log2(std::max(width, height));
  m.aspectLog2 = width >= height ? log2(width / height) : -log2(height / width);
  const u32 bytes = u32(m.frameBytes * frameCount);
  m.pixels.a = Space_Alloc(bytes, kSpaceMaterialPixels);
  std::memcpy(Space_Span(m.pixels.a, bytes), frames, bytes);
  return m;
}

// An entry point the back end does not call, looked up in the bound table.
template <typename Fn>
Fn* GLTest_Proc(const char* name) {
  for (i32 i = 0; i < kGL11EntryCount; ++i)
    if (std::strcmp(kGL11Names[i], name) == 0) return reinterpret_cast<Fn*>(gGL11Procs[i]);
  return nullptr;
}

// ---- Golden images ------------------------------------------------------------
// Pictures read back with R_ReadScreen are compared with tests/golden/<name>
// (binary PPM); QUORLANE_WRITE_GOLDEN=1 writes the golden image instead.

struct GLTestRgb {
  i32 r, g, b;
};
inline GLTestRgb GLTest_Expand(u16 p) { return {(p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3}; }

inline std::string GLTest_GoldenPath(const char* name) {
  return std::string(QUORLANE_SOURCE_DIR) + "/tests/golden/" + name;
}

inline void GLTest_WritePpm(const std::string& path, const std::vector<u16>& px, i32 w, i32 h) {
  std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (u16 p : px) {
    const GLTestRgb c = GLTest_Expand(p);
    out += char(c.r);
    out += char(c.g);
    out += char(c.b);
  }
  std::ofstream(path, std::ios::binary) << out;
}

inline bool GLTest_ReadPpm(const std::string& path, i32 w, i32 h, std::vector<GLTestRgb>* px) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  i32 fw = 0, fh = 0, max = 0;
  if (!(f >> magic >> fw >> fh >> max) || magic != "P6" || fw != w || fh != h || max != 255)
    return false;
  f.get();
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.size() != size_t(w * h * 3)) return false;
  px->resize(size_t(w * h));
  for (size_t i = 0; i < px->size(); ++i)
    (*px)[i] = {u8(bytes[i * 3]), u8(bytes[i * 3 + 1]), u8(bytes[i * 3 + 2])};
  return true;
}

// Expects the picture within a few levels of the golden image; a handful of
// edge pixels may round differently on another rasteriser. Answers false
// when it wrote the golden image instead (the caller skips).
// A software back end's picture against an OpenGL golden image: at least
// nearPercent of the pixels within 16 levels per channel and at most
// farPermille beyond 48 (filtering, fog and edge rules differ a little).
inline void GLTest_ExpectNearGolden(const char* name, const std::vector<u16>& px, i32 w, i32 h, i32 nearPercent,
                                    i32 farPermille) {
  std::vector<GLTestRgb> golden;
  ASSERT_TRUE(GLTest_ReadPpm(GLTest_GoldenPath(name), w, h, &golden)) << name;
  i32 near = 0, far = 0;
  for (size_t i = 0; i < golden.size(); ++i) {
    const GLTestRgb c = GLTest_Expand(px[i]), g = golden[i];
    const i32 d = std::max({std::abs(c.r - g.r), std::abs(c.g - g.g), std::abs(c.b - g.b)});
    near += d <= 16;
    far += d > 48;
  }
  EXPECT_GE(near, w * h * nearPercent / 100) << near << " pixels near " << name;
  EXPECT_LE(far, w * h * farPermille / 1000) << far << " pixels far from " << name;
}

inline bool GLTest_ExpectGolden(const char* name, const std::vector<u16>& px, i32 w, i32 h) {
  const std::string path = GLTest_GoldenPath(name);
  if (std::getenv("QUORLANE_WRITE_GOLDEN")) {
    GLTest_WritePpm(path, px, w, h);
    return false;
  }
  std::vector<GLTestRgb> golden;
  EXPECT_TRUE(GLTest_ReadPpm(path, w, h, &golden)) << path;
  i32 off = 0;
  for (size_t i = 0; i < golden.size(); ++i) {
    const GLTestRgb c = GLTest_Expand(px[i]), g = golden[i];
    if (std::abs(c.r - g.r) > 8 || std::abs(c.g - g.g) > 8 || std::abs(c.b - g.b) > 8) ++off;
  }
  EXPECT_LE(off, w * h / 200) << off << " pixels differ from " << name;
  return true;
}
