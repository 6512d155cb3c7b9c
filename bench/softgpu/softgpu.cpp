// Whole-frame cost of the software board against Mesa's llvmpipe on one
// thread: the same 640x480 scene (a textured, fogged tunnel and alpha-blended
// sprites over it, about 2x overdraw) drawn through the renderer slots of the
// Glide back end, of the Direct3D 7 back end (batched, on the
// DirectDraw/Direct3D-like device over the same pixel core) and of the OpenGL
// back end, in one run.
#include "core/config.h"
#include "core/space.h"
#include "platform/softgpu_ddraw.h"
#include "platform/softgpu.h"
#include "platform/window.h"
#include "render/d3d/d3d.h"
#include "render/glide/glide.h"
#include "render/glide/tmu.h"
#include "render/material.h"
#include "render/opengl/glbackend.h"
#include "render/opengl/glbind.h"
#include "render/poly.h"
#include "render/render.h"

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr i32 kWidth = 640, kHeight = 480;
constexpr f32 kFocal = 320.0f;

struct Poly {
  std::vector<ScreenVertex> v;  // u, v as 0..1 times q
  i32 material;
};

ScreenVertex Project(f32 x, f32 y, f32 z, f32 u, f32 v, u32 colour) {
  ScreenVertex s{};
  const f32 q = 1.0f / z;
  s.x = x * kFocal * q + kWidth / 2;
  s.y = y * kFocal * q + kHeight / 2;
  s.z = z;
  s.colour = colour;
  s.u = u * q;
  s.v = v * q;
  s.q = q;
  s.depth = kNearDistance * 65536.0f * q;
  return s;
}

u32 Shade(f32 z) {
  const u32 l = (u32)std::clamp(255.0f - z * 0.12f, 90.0f, 255.0f);
  return 0xFF000000u | l << 16 | l << 8 | l;
}

// Tunnel walls from near to far, then sprites far to near.
std::vector<Poly> BuildScene(i32 wallMaterial, i32 spriteMaterial) {
  std::vector<Poly> scene;
  const f32 half = 60.0f;
  const f32 corners[4][2] = {{-half, half}, {half, half}, {half, -half}, {-half, -half}};
  for (f32 z = 40.0f; z < 1200.0f; z += 80.0f) {
    const f32 z1 = z + 80.0f;
    for (int side = 0; side < 4; ++side) {
      const f32* a = corners[side];
      const f32* b = corners[(side + 1) % 4];
      const f32 u0 = z / 160.0f, u1 = z1 / 160.0f;
      scene.push_back({{Project(a[0], a[1], z, u0, 0, Shade(z)), Project(b[0], b[1], z, u0, 1, Shade(z)),
                        Project(b[0], b[1], z1, u1, 1, Shade(z1)), Project(a[0], a[1], z1, u1, 0, Shade(z1))},
                       wallMaterial});
    }
  }
  scene.push_back({{Project(-half, -half, 1200, 0, 0, Shade(1200)), Project(half, -half, 1200, 1, 0, Shade(1200)),
                    Project(half, half, 1200, 1, 1, Shade(1200)), Project(-half, half, 1200, 0, 1, Shade(1200))},
                   wallMaterial});
  std::mt19937 rng(7);
  std::uniform_real_distribution<f32> pos(-0.7f, 0.7f);
  for (int i = 0; i < 14; ++i) {
    const f32 z = 300.0f - i * 18.0f, s = z / 4.0f;
    const f32 cx = pos(rng) * z * 0.6f, cy = pos(rng) * z * 0.45f;
    scene.push_back({{Project(cx - s, cy - s, z, 0, 0, 0xFFFFFFFF), Project(cx + s, cy - s, z, 1, 0, 0xFFFFFFFF),
                      Project(cx + s, cy + s, z, 1, 1, 0xFFFFFFFF), Project(cx - s, cy + s, z, 0, 1, 0xFFFFFFFF)},
                     spriteMaterial});
  }
  return scene;
}

// A 256x256 image: bricks (888) or a soft round sprite (8888).
i32 MakeMaterial(const char* name, bool sprite) {
  const i32 side = 256, bpp = sprite ? 4 : 3;
  const u32 addr = Space_Alloc((u32)(side * side * bpp));
  u8* p = static_cast<u8*>(Space_Span(addr, (u32)(side * side * bpp)));
  for (i32 y = 0; y < side; ++y)
    for (i32 x = 0; x < side; ++x) {
      u8* t = p + (y * side + x) * bpp;
      if (sprite) {
        const f32 d = std::hypot(x - 127.5f, y - 127.5f) / 128.0f;
        t[0] = 255, t[1] = (u8)(160 + x / 4), t[2] = (u8)(90 + y / 3);
        t[3] = (u8)std::clamp((1.0f - d) * 400.0f, 0.0f, 255.0f);
      } else {
        const bool mortar = (y % 32) < 3 || ((x + (y / 32 % 2) * 32) % 64) < 3;
        t[0] = mortar ? 150 : (u8)(40 + (x * 7 + y * 13) % 30);
        t[1] = mortar ? 150 : (u8)(60 + (x * 3 + y * 5) % 40);
        t[2] = mortar ? 150 : (u8)(150 + (x * 11 + y) % 60);
      }
    }
  ImageRecord image{};
  std::memcpy(image.name, name, std::min(sizeof image.name, std::strlen(name)));
  image.width = image.height = side;
  image.formatWord = sprite ? 0x8888 : 0;
  image.pixels = addr;
  return Materials_Merge(Tex_Prepare(&image, 7, 0));
}

void DrawFrame(const std::vector<Poly>& scene) {
  R_FrameStart();
  R_BeginFrame();
  R_DepthFunc(kDepthGreater);
  R_DepthMask(1);
  R_AlphaCombine(kCombineTextureVertex);
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaRef(20);
  R_FogEnable(1);
  for (const Poly& p : scene) {
    if (gBoundMaterial != p.material) R_SetMaterial(Materials_Get(p.material), p.material, -1);
    for (size_t i = 0; i < p.v.size(); ++i) {
      gVertexBuffer[i] = p.v[i];
      gVertexBuffer[i].u *= gTexCoordScale;
      gVertexBuffer[i].v *= gTexCoordScale;
    }
    gPolyVerts = gVertexBuffer;
    gPolyVertCount = (i32)p.v.size();
    R_DrawPoly();
  }
  R_TexMemFrame();
  R_SwapBuffers();
}

void SetFog() {
  const f32 params[2] = {200.0f, 1400.0f};
  R_FogInit(kFogLinear, params);
  R_FogColor(0x506070);
  R_FogEnable(1);
}

struct Figures {
  f64 fps;
  u64 frames;
};

Figures Measure(const std::vector<Poly>& scene) {
  for (int i = 0; i < 5; ++i) DrawFrame(scene);
  u16 pixel;
  R_ReadScreen(0, 0, 1, 1, 2, &pixel);
  // Processor time of this process: llvmpipe draws on this thread too, and
  // other load on the machine does not count against either.
  const std::clock_t start = std::clock();
  u64 frames = 0;
  f64 seconds = 0;
  while (seconds < 3.0 || frames < 30) {
    DrawFrame(scene);
    ++frames;
    if (frames % 10 == 0) {
      R_ReadScreen(0, 0, 1, 1, 2, &pixel);  // waits for the frame to be drawn
      seconds = (f64)(std::clock() - start) / CLOCKS_PER_SEC;
    }
  }
  return {(f64)frames / seconds, frames};
}

// FNV-1a of the shown 565 frame: a change to the pixel core that alters
// any bit of the scene shows here.
u64 FrameHash() {
  static u16 shot[kWidth * kHeight];
  R_ReadScreen(0, 0, kWidth, kHeight, kWidth * 2, shot);
  u64 h = 1469598103934665603ull;
  for (u16 v : shot) h = (h ^ v) * 1099511628211ull;
  return h;
}

const char* GLRendererName() {
  for (int i = 0; i < kGL11EntryCount; ++i)
    if (std::strcmp(kGL11Names[i], "glGetString") == 0 && gGL11Procs[i]) {
      auto getString = reinterpret_cast<const unsigned char* (*)(unsigned)>(gGL11Procs[i]);
      const unsigned char* s = getString(0x1F01);  // renderer
      return s ? reinterpret_cast<const char*>(s) : "?";
    }
  return "?";
}

VideoSettingsBlock Settings() {
  VideoSettingsBlock s{};
  s.screenX = kWidth;
  s.screenY = kHeight;
  s.bitDepth = 32;
  s.refresh = 60;
  return s;
}

}  // namespace

int main() {
  setenv("LP_NUM_THREADS", "0", 1);  // llvmpipe rasterises on this one thread
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  Materials_Init();

  VideoSettingsBlock settings = Settings();
  if (!Glide_Init(nullptr, &settings)) {
    std::printf("softgpu: the Glide back end did not start\n");
    return 1;
  }
  gTexLodShift = 0;
  const i32 wall = MakeMaterial("BRICKS", false), sprite = MakeMaterial("GLOW", true);
  const std::vector<Poly> scene = BuildScene(wall, sprite);
  SetFog();
  DrawFrame(scene);
  const u64 before = gSgpuCounters.pixelsShaded;
  DrawFrame(scene);
  const f64 pixels = (f64)(gSgpuCounters.pixelsShaded - before);
  const u64 hash = FrameHash();
  const Figures soft = Measure(scene);
  std::printf("scene: %zu polygons, %.0f pixels a frame (%.2fx overdraw at %dx%d), frame hash %016llx\n",
              scene.size(), pixels, pixels / (kWidth * kHeight), kWidth, kHeight, (unsigned long long)hash);
  std::printf("softgpu (Glide back end): %8.1f frames/s  %8.1f Mpixels/s\n", soft.fps, soft.fps * pixels / 1e6);
  Tmu_ReleaseAll();
  Glide_Shutdown();
  Materials_ResetResidency();

  // The hardware device of the default profile: the batch lives in a vertex buffer.
  Dd_Configure(Dd_DefaultProfile());
  settings = Settings();
  settings.bitDepth = 16;
  settings.renderer = 2;
  settings.device = 1;
  if (!D3D_Init(nullptr, &settings)) {
    std::printf("softgpu: the Direct3D 7 back end did not start\n");
    return 1;
  }
  for (i32 i = 0; i < Materials_Count(); ++i) R_CreateMaterial(Materials_Get(i));
  SetFog();
  DrawFrame(scene);
  const u64 d3dHash = FrameHash();
  const Figures d3d = Measure(scene);
  std::printf("softgpu (Direct3D 7 back end): %8.1f frames/s  %8.1f Mpixels/s, frame hash %016llx\n", d3d.fps,
              d3d.fps * pixels / 1e6, (unsigned long long)d3dHash);
  std::printf("Direct3D 7 / Glide: %.2f\n", d3d.fps / soft.fps);
  for (i32 i = 0; i < Materials_Count(); ++i) R_DeleteMaterial(Materials_Get(i));
  D3D_Shutdown();

  PlatWindow* window = PlatWindow_Create("Quorlane bench", nullptr);
  settings = Settings();
  settings.renderer = 1;
  if (!window || !GL_Init(window, &settings)) {
    std::printf("llvmpipe: no OpenGL context could be made; skipped\n");
    return 0;
  }
  for (i32 i = 0; i < Materials_Count(); ++i) R_CreateMaterial(Materials_Get(i));
  SetFog();
  const Figures gl = Measure(scene);
  std::printf("OpenGL (%s, LP_NUM_THREADS=0): %8.1f frames/s  %8.1f Mpixels/s\n", GLRendererName(), gl.fps,
              gl.fps * pixels / 1e6);
  std::printf("softgpu / llvmpipe: %.2f\n", soft.fps / gl.fps);
  GL_Shutdown();
  PlatWindow_Destroy(window);
  return 0;
}
