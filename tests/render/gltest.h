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

#include <cstring>
#include <vector>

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
    gScreenWidthF = f32(width);
    gScreenHeightF = f32(height);
    gScreenCenterX = width * 0.5f;
    gScreenCenterY = height * 0.5f;
    View_SetFov(90.0f);
    Poly_SetScreenBounds(f32(width), f32(height));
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
