// Whole-frame cost of the software board against Mesa's llvmpipe, with one
// thread and with all threads, at 640x480 and at 1600x1200, on two scenes:
// - tunnel: a textured, fogged tunnel and alpha-blended sprites over it
//   (about 2x overdraw, few large polygons);
// - cave: a floor and a ceiling of 3,072 small polygons whose three
//   materials change from polygon to polygon, and sprites over them.
// Each is drawn through the renderer slots of the Glide back end, of the
// Direct3D 7 back end (on the DirectDraw/Direct3D-like device) and of the
// OpenGL back end. llvmpipe runs in a child process of this program, as it
// takes its thread count when its screen is made: LP_NUM_THREADS=0 for one
// thread, and the caller's LP_NUM_THREADS (unset: its own default) for all.
// The board takes the same count. Runs are paired (every peer once a round,
// three rounds, the best of each counts); figures are by the wall clock, with
// the processor time a frame took over all threads beside them.
#include "core/config.h"
#include "core/space.h"
#include "platform/softgpu.h"
#include "platform/softgpu_board.h"
#include "platform/softgpu_ddraw.h"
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
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

namespace {

struct Poly {
  std::vector<ScreenVertex> v;  // u, v as 0..1 times q
  i32 material;
};

struct View {
  i32 width, height;
  f32 focal;
};

ScreenVertex Project(const View& view, f32 x, f32 y, f32 z, f32 u, f32 v, u32 colour) {
  ScreenVertex s{};
  const f32 q = 1.0f / z;
  s.x = x * view.focal * q + view.width / 2;
  s.y = y * view.focal * q + view.height / 2;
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

struct Materials {
  i32 bricks, stone, moss, glow;
};

void AddSprites(const View& view, std::vector<Poly>* scene, i32 material, int count, f32 nearZ, f32 farZ) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<f32> pos(-0.7f, 0.7f);
  for (int i = 0; i < count; ++i) {
    const f32 z = farZ - (farZ - nearZ) * (f32)i / (f32)count, s = z / 4.0f;
    const f32 cx = pos(rng) * z * 0.6f, cy = pos(rng) * z * 0.45f;
    scene->push_back({{Project(view, cx - s, cy - s, z, 0, 0, 0xFFFFFFFF),
                       Project(view, cx + s, cy - s, z, 1, 0, 0xFFFFFFFF),
                       Project(view, cx + s, cy + s, z, 1, 1, 0xFFFFFFFF),
                       Project(view, cx - s, cy + s, z, 0, 1, 0xFFFFFFFF)},
                      material});
  }
}

// Tunnel walls from near to far, then sprites far to near.
std::vector<Poly> TunnelScene(const View& view, const Materials& m) {
  std::vector<Poly> scene;
  const f32 half = 60.0f;
  const f32 corners[4][2] = {{-half, half}, {half, half}, {half, -half}, {-half, -half}};
  for (f32 z = 40.0f; z < 1200.0f; z += 80.0f) {
    const f32 z1 = z + 80.0f;
    for (int side = 0; side < 4; ++side) {
      const f32* a = corners[side];
      const f32* b = corners[(side + 1) % 4];
      const f32 u0 = z / 160.0f, u1 = z1 / 160.0f;
      scene.push_back({{Project(view, a[0], a[1], z, u0, 0, Shade(z)), Project(view, b[0], b[1], z, u0, 1, Shade(z)),
                        Project(view, b[0], b[1], z1, u1, 1, Shade(z1)),
                        Project(view, a[0], a[1], z1, u1, 0, Shade(z1))},
                       m.bricks});
    }
  }
  scene.push_back({{Project(view, -half, -half, 1200, 0, 0, Shade(1200)),
                    Project(view, half, -half, 1200, 1, 0, Shade(1200)),
                    Project(view, half, half, 1200, 1, 1, Shade(1200)),
                    Project(view, -half, half, 1200, 0, 1, Shade(1200))},
                   m.bricks});
  AddSprites(view, &scene, m.glow, 14, 66, 300);
  return scene;
}

// A floor and a ceiling of 48 x 32 bumpy cells each, near to far, a material
// per cell in a three-way pattern, then sprites.
std::vector<Poly> CaveScene(const View& view, const Materials& m) {
  std::vector<Poly> scene;
  constexpr int kAcross = 48, kDeep = 32;
  const i32 materials[3] = {m.bricks, m.stone, m.moss};
  auto bump = [](f32 x, f32 z) { return 9.0f * std::sin(x * 0.07f) * std::cos(z * 0.045f); };
  for (int side = 0; side < 2; ++side) {
    const f32 sign = side == 0 ? 1.0f : -1.0f;  // screen y grows downwards: the floor is +y
    for (int j = 0; j < kDeep; ++j) {
      const f32 z0 = 30.0f * std::pow(1.09f, (f32)j), z1 = 30.0f * std::pow(1.09f, (f32)(j + 1));
      for (int i = 0; i < kAcross; ++i) {
        const f32 x0 = (i - kAcross / 2) * 0.06f, x1 = x0 + 0.06f;  // times z: the cells fan out
        auto corner = [&](f32 xs, f32 z, f32 u, f32 v) {
          const f32 x = xs * z;
          return Project(view, x, sign * (45.0f + bump(x, z)), z, u, v, Shade(z));
        };
        scene.push_back({{corner(x0, z0, 0, 0), corner(x1, z0, 1, 0), corner(x1, z1, 1, 1), corner(x0, z1, 0, 1)},
                         materials[(i + 2 * j + side) % 3]});
      }
    }
  }
  AddSprites(view, &scene, m.glow, 40, 40, 400);
  return scene;
}

// A 256x256 image: bricks, stone or moss (888), or a soft round sprite (8888).
i32 MakeMaterial(const char* name, int kind) {
  const bool sprite = kind == 3;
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
      } else if (kind == 0) {
        const bool mortar = (y % 32) < 3 || ((x + (y / 32 % 2) * 32) % 64) < 3;
        t[0] = mortar ? 150 : (u8)(40 + (x * 7 + y * 13) % 30);
        t[1] = mortar ? 150 : (u8)(60 + (x * 3 + y * 5) % 40);
        t[2] = mortar ? 150 : (u8)(150 + (x * 11 + y) % 60);
      } else {
        const u32 n = (u32)(x * 2654435761u) ^ (u32)(y * 40503u);
        const u8 grain = (u8)((n >> 13) & 31);
        t[0] = (u8)(kind == 1 ? 110 + grain : 40 + grain);
        t[1] = (u8)(kind == 1 ? 105 + grain : 90 + grain * 2);
        t[2] = (u8)(kind == 1 ? 100 + grain : 30 + grain);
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

f64 CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (f64)t.tv_sec + (f64)t.tv_nsec * 1e-9;
}

struct Figures {
  f64 fps = 0;       // by the wall clock
  f64 cpuMs = 0;     // processor time a frame, all threads of the process
  f64 flushes = 0;   // the board's flushes a frame
  u64 hash = 0;
};

// FNV-1a of the shown 565 frame.
u64 FrameHash(const View& view) {
  std::vector<u16> shot((size_t)view.width * view.height);
  R_ReadScreen(0, 0, view.width, view.height, view.width * 2, shot.data());
  u64 h = 1469598103934665603ull;
  for (u16 v : shot) h = (h ^ v) * 1099511628211ull;
  return h;
}

f64 gSeconds = 1.0;  // timed at least this long, and at least 20 frames

Figures Measure(const View& view, const std::vector<Poly>& scene) {
  for (int i = 0; i < 3; ++i) DrawFrame(scene);
  Figures f;
  f.hash = FrameHash(view);
  u16 pixel;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const f64 cpuStart = CpuSeconds();
  const u64 flushesBefore = gSgpuCounters.flushes;
  u64 frames = 0;
  f64 seconds = 0;
  while (seconds < gSeconds || frames < 20) {
    DrawFrame(scene);
    ++frames;
    if (frames % 5 == 0) {
      R_ReadScreen(0, 0, 1, 1, 2, &pixel);  // waits for the frame to be drawn
      seconds = std::chrono::duration<f64>(Clock::now() - start).count();
    }
  }
  f.fps = (f64)frames / seconds;
  f.cpuMs = (CpuSeconds() - cpuStart) * 1000.0 / (f64)frames;
  f.flushes = (f64)(gSgpuCounters.flushes - flushesBefore) / (f64)frames;
  return f;
}

VideoSettingsBlock Settings(const View& view) {
  VideoSettingsBlock s{};
  s.screenX = view.width;
  s.screenY = view.height;
  s.bitDepth = 32;
  s.refresh = 60;
  return s;
}

using SceneFn = std::vector<Poly> (*)(const View&, const Materials&);

Figures RunGlide(const View& view, SceneFn build, const Materials& m) {
  BoardConfig config = Board_DefaultConfig();
  config.modes.push_back({14, 0, 2, 1});  // 1600x1200
  Board_Configure(config);
  VideoSettingsBlock settings = Settings(view);
  if (!Glide_Init(nullptr, &settings) || settings.screenX != view.width) {
    std::printf("softgpu: the Glide back end did not start at %dx%d\n", view.width, view.height);
    std::exit(1);
  }
  gTexLodShift = 0;
  SetFog();
  const Figures f = Measure(view, build(view, m));
  Tmu_ReleaseAll();
  Glide_Shutdown();
  Materials_ResetResidency();
  return f;
}

Figures RunD3D(const View& view, SceneFn build, const Materials&m) {
  DdProfile profile = Dd_DefaultProfile();
  profile.drivers[0].modes.push_back({1600, 1200, 16});
  Dd_Configure(profile);
  VideoSettingsBlock settings = Settings(view);
  settings.bitDepth = 16;
  settings.renderer = 2;
  settings.device = 1;
  settings.modeNum = -1;
  if (!D3D_Init(nullptr, &settings) || settings.screenX != view.width) {
    std::printf("softgpu: the Direct3D 7 back end did not start at %dx%d\n", view.width, view.height);
    std::exit(1);
  }
  for (i32 i = 0; i < Materials_Count(); ++i) R_CreateMaterial(Materials_Get(i));
  SetFog();
  const Figures f = Measure(view, build(view, m));
  for (i32 i = 0; i < Materials_Count(); ++i) R_DeleteMaterial(Materials_Get(i));
  D3D_Shutdown();
  return f;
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

// The child's part: the scene through the OpenGL back end, one line out.
int RunGLChild(const View& view, SceneFn build, const Materials& m) {
  PlatWindow* window = PlatWindow_CreateSized("Quorlane bench", nullptr, view.width, view.height);
  VideoSettingsBlock settings = Settings(view);
  settings.renderer = 1;
  if (!window || !GL_Init(window, &settings)) {
    std::printf("nogl\n");
    return 0;
  }
  if (gGLWidth != view.width || gGLHeight != view.height) {
    std::printf("nogl: the drawable is %dx%d\n", gGLWidth, gGLHeight);
    return 0;
  }
  for (i32 i = 0; i < Materials_Count(); ++i) R_CreateMaterial(Materials_Get(i));
  SetFog();
  const Figures f = Measure(view, build(view, m));
  std::printf("gl %.3f %.4f %s\n", f.fps, f.cpuMs, GLRendererName());
  GL_Shutdown();
  PlatWindow_Destroy(window);
  return 0;
}

std::string gSelf;
std::string gRenderer;

// llvmpipe with the given LP_NUM_THREADS (null: unset), in a child process.
bool RunGL(const View& view, int scene, const char* lpThreads, Figures* out) {
  std::string command;
  command = (lpThreads ? std::string("LP_NUM_THREADS=") + lpThreads + " " : std::string("env -u LP_NUM_THREADS ")) +
            "'" + gSelf + "' --gl " + std::to_string(view.width) + " " + std::to_string(view.height) + " " +
            std::to_string(scene) + " " + std::to_string(gSeconds);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char line[512] = {};
  bool ok = false;
  while (std::fgets(line, sizeof line, pipe)) {
    char name[256] = {};
    if (std::sscanf(line, "gl %lf %lf %255[^\n]", &out->fps, &out->cpuMs, name) >= 2) {
      ok = true;
      gRenderer = name;
    } else {
      std::printf("  llvmpipe child: %s", line);
    }
  }
  pclose(pipe);
  return ok;
}

struct Best {
  Figures f;
  bool have = false;
  void Take(const Figures& x) {
    if (!have || x.fps > f.fps) f = x;
    have = true;
  }
};

const SceneFn kScenes[2] = {TunnelScene, CaveScene};
const char* const kSceneNames[2] = {"tunnel", "cave"};

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  Materials_Init();
  Materials m;
  m.bricks = MakeMaterial("BRICKS", 0);
  m.stone = MakeMaterial("STONE", 1);
  m.moss = MakeMaterial("MOSS", 2);
  m.glow = MakeMaterial("GLOW", 3);

  if (argc == 6 && std::strcmp(argv[1], "--gl") == 0) {
    const View view{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[2]) / 2.0f};
    gSeconds = std::atof(argv[5]);
    return RunGLChild(view, kScenes[std::atoi(argv[4]) & 1], m);
  }
  // Only the board (for profiles): --glide|--d3d W H SCENE THREADS SECONDS.
  if (argc == 7 && (std::strcmp(argv[1], "--glide") == 0 || std::strcmp(argv[1], "--d3d") == 0)) {
    const View view{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[2]) / 2.0f};
    Sgpu_SetThreads(std::atoi(argv[5]));
    gSeconds = std::atof(argv[6]);
    const SceneFn scene = kScenes[std::atoi(argv[4]) & 1];
    const Figures f = argv[1][2] == 'g' ? RunGlide(view, scene, m) : RunD3D(view, scene, m);
    std::printf("board %.1f frames/s %.2f ms processor time a frame, %.1f flushes a frame\n", f.fps, f.cpuMs,
                f.flushes);
    return 0;
  }
  gSelf = "/proc/self/exe";
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) gSelf.assign(path, (size_t)n);
  if (const char* s = std::getenv("QUORLANE_BENCH_SECONDS")) gSeconds = std::max(0.1, std::atof(s));

  // All threads: the caller's LP_NUM_THREADS for both, else each its default.
  const char* lp = std::getenv("LP_NUM_THREADS");
  const i32 lpThreads = lp ? std::atoi(lp) : 0;
  const i32 boardThreads = lpThreads > 0 ? lpThreads : Sgpu_Threads();
  const std::string lpAll = lp ? std::string(lp) : std::string();
  std::printf("board threads: 1 and %d; llvmpipe: LP_NUM_THREADS=0 and %s\n", boardThreads,
              lp ? lp : "unset (its default)");

  const View views[2] = {{640, 480, 320.0f}, {1600, 1200, 800.0f}};
  bool sameBits = true;
  for (int scene = 0; scene < 2; ++scene)
    for (const View& view : views) {
      Best glide1, glideN, d3d1, d3dN, gl1, glN;
      bool haveGL = true;
      for (int round = 0; round < 3; ++round) {
        Sgpu_SetThreads(1);
        glide1.Take(RunGlide(view, kScenes[scene], m));
        d3d1.Take(RunD3D(view, kScenes[scene], m));
        Figures g;
        if (haveGL && (haveGL = RunGL(view, scene, "0", &g))) gl1.Take(g);
        Sgpu_SetThreads(boardThreads);
        glideN.Take(RunGlide(view, kScenes[scene], m));
        d3dN.Take(RunD3D(view, kScenes[scene], m));
        if (haveGL && (haveGL = RunGL(view, scene, lp ? lpAll.c_str() : nullptr, &g))) glN.Take(g);
      }
      const bool same = glide1.f.hash == glideN.f.hash && d3d1.f.hash == d3dN.f.hash;
      sameBits = sameBits && same;
      std::printf("\n%s at %dx%d: frame hash Glide %016llx, Direct3D 7 %016llx (%s)\n", kSceneNames[scene],
                  view.width, view.height, (unsigned long long)glide1.f.hash, (unsigned long long)d3d1.f.hash,
                  same ? "one thread and all threads alike" : "THREADS DRAW OTHER BITS");
      auto row = [](const char* name, const Best& b) {
        std::printf("  %-34s %8.1f frames/s  %7.2f ms processor time a frame\n", name, b.f.fps, b.f.cpuMs);
      };
      row("softgpu Glide, 1 thread", glide1);
      row("softgpu Glide, all threads", glideN);
      row("softgpu Direct3D 7, 1 thread", d3d1);
      row("softgpu Direct3D 7, all threads", d3dN);
      if (!haveGL) {
        std::printf("  llvmpipe: no OpenGL context could be made; skipped\n");
        continue;
      }
      row("llvmpipe, LP_NUM_THREADS=0", gl1);
      row("llvmpipe, all threads", glN);
      std::printf("  softgpu / llvmpipe frame rate: Glide %.2f (1 thread) %.2f (all threads); "
                  "Direct3D 7 %.2f / %.2f\n",
                  glide1.f.fps / gl1.f.fps, glideN.f.fps / glN.f.fps, d3d1.f.fps / gl1.f.fps,
                  d3dN.f.fps / glN.f.fps);
    }
  if (!gRenderer.empty()) std::printf("\nOpenGL renderer: %s\n", gRenderer.c_str());
  return sameBits ? 0 : 1;
}
