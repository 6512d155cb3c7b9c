// 100 instances of a 500-particle effect over the demo level's first part,
// advanced and drawn by the frame (Render_Frame) for 1000 frames at 640x480:
// through the Glide back end on the software board in this process, and
// through the OpenGL back end on llvmpipe in a child process (llvmpipe takes
// its threads when its screen is made). In the same run a minimal peer of
// our own draws the same quads with the same states straight through the
// same back end: the quads the effect pass drew in sixteen frames, captured
// as the back end received them (projected, with their materials, blend
// factors, combines and depth mask), replayed from the frame's draw
// callback while the effects are paused, setting each state only when it
// changes. A third run draws the level with the effects paused and nothing
// in their place. Three rounds, the best of each.
//
// Printed: particles drawn a frame and per second, the share of the frame
// the effect pass takes (frame with effects against the level alone), and
// the ratio of the effects' cost to the peer's (both over the level alone);
// it must be at most 1.3.
#include "actors/clip.h"
#include "actors/effect.h"
#include "core/config.h"
#include "core/frametime.h"
#include "core/space.h"
#include "game/frame.h"
#include "platform/softgpu.h"
#include "platform/softgpu_board.h"
#include "platform/window.h"
#include "render/camera.h"
#include "render/glide/glide.h"
#include "render/glide/tmu.h"
#include "render/material.h"
#include "render/opengl/glbackend.h"
#include "render/poly.h"
#include "render/render.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/pff_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "world/level.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr i32 kInstances = 100, kParticles = 500, kCaptured = 16;
i32 kFrames = 1000, kRounds = 3;  // QUORLANE_BENCH_FRAMES and _ROUNDS change them (profiles)
constexpr i32 kWidth = 640, kHeight = 480;
constexpr u32 kStepMs = 16;
constexpr f64 kLimit = 1.3;

// Sparks thrown up and falling back: 8 every 16 ms (a frame), each living
// 1 s, so 500 live in every instance.
PffFile BenchEffect() {
  EmitterDef d = Fixture_PffEmitter(1, kParticles);
  d.particleFlags = kParticleWorld | kParticleQuad;
  d.burst = 8;
  d.interval = 16;
  d.life = 1000;
  d.direction = {0, 0, 1};
  d.speed = 120.0f;
  d.speedVar = 40.0f;
  d.velPitchVar = 50.0f;
  d.velYawVar = 180.0f;
  d.acceleration = {0, 0, -150};
  Fixture_PffColours(&d, {1.0f, 0.8f, 0.4f, 1.0f}, {0.8f, 0.2f, 0.1f, 0.0f});
  d.startSize = 10.0f;
  d.endSize = 4.0f;
  d.rollVar = 180.0f;
  d.rollRate = 90.0f;
  return Fixture_PffEffect(d, 0x7FFFFFFF, {-200, -200, -100, 200, 200, 300},
                           Fixture_PffAdditive(PffTexture("BENCHSPARK", 16)));
}

// ---- The peer: what the effect pass handed the back end, replayed ---------------

enum class Op : u8 { Material, Blend, Colour, Alpha, DepthMask, Poly };
struct Command {
  Op op;
  i32 a, b;
  u32 first, count;  // Poly: its vertices in Frame::vertices
};
struct Frame {
  std::vector<Command> commands;
  std::vector<ScreenVertex> vertices;
  i32 particles = 0;
};

Frame* gCapture = nullptr;
void (*gDrawPoly)();
void (*gSetMaterial)(Material*, i32, i32);
void (*gBlendFunc)(i32, i32);
void (*gColorCombine)(i32);
void (*gAlphaCombine)(i32);
void (*gDepthMask)(i32);

void CapDrawPoly() {
  const u32 first = u32(gCapture->vertices.size());
  gCapture->vertices.insert(gCapture->vertices.end(), gPolyVerts, gPolyVerts + gPolyVertCount);
  gCapture->commands.push_back({Op::Poly, 0, 0, first, u32(gPolyVertCount)});
  gDrawPoly();
}
void CapSetMaterial(Material* m, i32 index, i32 detail) {
  gCapture->commands.push_back({Op::Material, index, detail, 0, 0});
  gSetMaterial(m, index, detail);
}
void CapBlendFunc(i32 s, i32 d) {
  gCapture->commands.push_back({Op::Blend, s, d, 0, 0});
  gBlendFunc(s, d);
}
void CapColorCombine(i32 c) {
  gCapture->commands.push_back({Op::Colour, c, 0, 0, 0});
  gColorCombine(c);
}
void CapAlphaCombine(i32 c) {
  gCapture->commands.push_back({Op::Alpha, c, 0, 0, 0});
  gAlphaCombine(c);
}
void CapDepthMask(i32 w) {
  gCapture->commands.push_back({Op::DepthMask, w, 0, 0, 0});
  gDepthMask(w);
}

// One frame of the effect pass drawn with every call it makes to the back
// end recorded.
void CaptureFrame(Frame* f) {
  gCapture = f;
  gDrawPoly = R_DrawPoly, gSetMaterial = R_SetMaterial, gBlendFunc = R_BlendFunc;
  gColorCombine = R_ColorCombine, gAlphaCombine = R_AlphaCombine, gDepthMask = R_DepthMask;
  R_DrawPoly = CapDrawPoly, R_SetMaterial = CapSetMaterial, R_BlendFunc = CapBlendFunc;
  R_ColorCombine = CapColorCombine, R_AlphaCombine = CapAlphaCombine, R_DepthMask = CapDepthMask;
  Effects_UpdateDraw();
  R_DrawPoly = gDrawPoly, R_SetMaterial = gSetMaterial, R_BlendFunc = gBlendFunc;
  R_ColorCombine = gColorCombine, R_AlphaCombine = gAlphaCombine, R_DepthMask = gDepthMask;
  gCapture = nullptr;
}

std::vector<Frame> gFrames;
size_t gReplay = 0;

// The peer: the captured frame's quads with its states, each state sent
// only when it differs from the last one sent.
void ReplayFrame() {
  const Frame& f = gFrames[gReplay++ % gFrames.size()];
  i32 blend[2] = {-1, -1}, colour = -1, alpha = -1, mask = -1;
  for (const Command& c : f.commands) switch (c.op) {
      case Op::Material:
        if (c.a != gBoundMaterial) R_SetMaterial(Materials_Get(c.a), c.a, c.b);
        break;
      case Op::Blend:
        if (c.a != blend[0] || c.b != blend[1]) R_BlendFunc(blend[0] = c.a, blend[1] = c.b);
        break;
      case Op::Colour:
        if (c.a != colour) R_ColorCombine(colour = c.a);
        break;
      case Op::Alpha:
        if (c.a != alpha) R_AlphaCombine(alpha = c.a);
        break;
      case Op::DepthMask:
        if (c.a != mask) R_DepthMask(mask = c.a);
        break;
      case Op::Poly:
        std::copy(f.vertices.begin() + c.first, f.vertices.begin() + c.first + c.count, gVertexBuffer);
        gPolyVerts = gVertexBuffer;
        gPolyVertCount = i32(c.count);
        R_DrawPoly();
        break;
    }
}

// ---- The runs -----------------------------------------------------------------

f64 CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return f64(t.tv_sec) + f64(t.tv_nsec) * 1e-9;
}

struct Timing {
  f64 ms = 1e30;     // a frame, by the wall clock
  f64 cpuMs = 1e30;  // processor time a frame, all threads
  void Take(f64 wall, f64 cpu) {
    if (wall < ms) ms = wall, cpuMs = cpu;
  }
};

void SetPaused(bool paused) {
  for (i32 i = 0; i < gEffectInstances.count; ++i) {
    EffectInstance* e = Effect_Instance(i);
    e->flags = paused ? e->flags | kEffectPaused : e->flags & ~kEffectPaused;
  }
}

enum class Run { Ours, Peer, LevelAlone };

// Time spent presenting (the board draws its queue there), for the detail.
f64 gSwapMs = 0;
void (*gSwap)();
void TimedSwap() {
  const auto t0 = std::chrono::steady_clock::now();
  gSwap();
  gSwapMs += std::chrono::duration<f64, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// kFrames frames of one kind; the clock runs only while the effects do.
void TimeFrames(Run run, Timing* t) {
  SetPaused(run != Run::Ours);
  const u32 callback = DrawCallback_Register(ReplayFrame);
  u16 pixel;
  using Clock = std::chrono::steady_clock;
  gSwap = R_SwapBuffers;
  R_SwapBuffers = TimedSwap;
  gSwapMs = 0;
  const u64 flushes = gSgpuCounters.flushes;
  const Clock::time_point start = Clock::now();
  const f64 cpu = CpuSeconds();
  for (i32 i = 0; i < kFrames; ++i) {
    if (run == Run::Ours) G_FrameTick += kStepMs;
    if (run == Run::Peer) PtrArray_Append(&gDrawCallbacks, callback);
    Render_Frame();
    if (i % 10 == 9) R_ReadScreen(0, 0, 1, 1, 2, &pixel);  // waits for the frames drawn so far
  }
  const f64 wall = std::chrono::duration<f64, std::milli>(Clock::now() - start).count() / kFrames;
  R_SwapBuffers = gSwap;
  if (std::getenv("QUORLANE_BENCH_DETAIL"))
    std::printf("    run %d: %.2f ms a frame, %.2f of it presenting, %.1f board flushes\n", int(run), wall,
                gSwapMs / kFrames, f64(gSgpuCounters.flushes - flushes) / kFrames);
  t->Take(wall, (CpuSeconds() - cpu) * 1000.0 / kFrames);
  SetPaused(false);
}

struct Result {
  Timing ours, peer, alone;
  f64 particles = 0;  // drawn a frame
};

// The demo part with the benchmark's instances in view, warmed to the steady
// state, its frames captured, then the three runs paired over the rounds.
bool Measure(Result* r) {
  TempDir dir;
  if (!DemoData_WriteLevel(dir.Path()) ||
      !Fixture_WriteFile(dir / "DATA/EFFECTS/BENCHFX.PFF", Fixture_PffImage(BenchEffect())))
    return false;
  if (!gClipPool.data) SkelPools_Init();
  Effects_Init();
  G_LevelNum = G_LevelPartNum = 1;
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  if (!gLevelLoaded || !Effect_LoadByName("BENCHFX")) return false;
  const DemoCamera view = DemoData_Camera();
  gCamera.position = view.position;
  gCamera.rotation = view.rotation;
  while (gEffectInstances.count) Effect_RemoveInstance(0);  // only the benchmark's
  for (i32 i = 0; i < kInstances; ++i) {
    const Vec3 at{-1000.0f + 222.0f * f32(i % 10), -700.0f + 170.0f * f32(i / 10), 80.0f};
    Effect_Spawn("BENCHFX", 0, &at, nullptr, -1, nullptr, G_FrameTick);
  }
  G_TimePast = kStepMs / 1000.0f;
  G_TickPast = kStepMs;
  for (i32 i = 0; i < 90; ++i) {
    G_FrameTick += kStepMs;
    Render_Frame();
  }
  gFrames.assign(kCaptured, Frame{});
  for (Frame& f : gFrames) {
    G_FrameTick += kStepMs;
    Camera_SetupView();
    CaptureFrame(&f);
    R_SwapBuffers();
    for (const Command& c : f.commands) f.particles += c.op == Op::Poly;
  }
  r->particles = 0;
  for (const Frame& f : gFrames) r->particles += f64(f.particles) / kCaptured;
  for (i32 round = 0; round < kRounds; ++round) {
    TimeFrames(Run::Ours, &r->ours);
    TimeFrames(Run::Peer, &r->peer);
    TimeFrames(Run::LevelAlone, &r->alone);
  }
  Level_Unload();
  gFrames.clear();
  return true;
}

VideoSettingsBlock Settings() {
  VideoSettingsBlock s{};
  s.screenX = kWidth;
  s.screenY = kHeight;
  s.bitDepth = 32;
  s.refresh = 60;
  return s;
}

bool RunGlide(Result* r) {
  Board_Configure(Board_DefaultConfig());
  VideoSettingsBlock settings = Settings();
  if (!Glide_Init(nullptr, &settings)) return false;
  gTexLodShift = 0;
  const bool ok = Measure(r);
  Tmu_ReleaseAll();
  Glide_Shutdown();
  Materials_ResetResidency();
  return ok;
}

// The child's part: the same through the OpenGL back end, one line out.
int RunGLChild() {
  PlatWindow* window = PlatWindow_CreateSized("Quorlane bench", nullptr, kWidth, kHeight);
  VideoSettingsBlock settings = Settings();
  settings.renderer = 1;
  Result r;
  if (!window || !GL_Init(window, &settings) || !Measure(&r)) {
    std::printf("nogl\n");
    return 0;
  }
  std::printf("gl %f %f %f %f %f %f %f\n", r.particles, r.ours.ms, r.ours.cpuMs, r.peer.ms, r.peer.cpuMs, r.alone.ms,
              r.alone.cpuMs);
  GL_Shutdown();
  PlatWindow_Destroy(window);
  return 0;
}

bool RunGL(const std::string& self, Result* r) {
  FILE* pipe = popen(("'" + self + "' --gl").c_str(), "r");
  if (!pipe) return false;
  char line[512];
  bool ok = false;
  while (std::fgets(line, sizeof line, pipe))
    ok = ok || std::sscanf(line, "gl %lf %lf %lf %lf %lf %lf %lf", &r->particles, &r->ours.ms, &r->ours.cpuMs,
                           &r->peer.ms, &r->peer.cpuMs, &r->alone.ms, &r->alone.cpuMs) == 7;
  pclose(pipe);
  return ok;
}

// Prints one back end's figures; false when the ratio is above the limit.
bool Report(const char* name, const Result& r) {
  const f64 effects = r.ours.ms - r.alone.ms, peer = r.peer.ms - r.alone.ms;
  const f64 ratio = effects / std::max(peer, 1e-9);
  std::printf("\n%s\n", name);
  std::printf("  particles drawn a frame:       %9.0f\n", r.particles);
  std::printf("  frame with the effects:        %9.2f ms  (%.2f ms processor time)  %.2f million particles/s\n",
              r.ours.ms, r.ours.cpuMs, r.particles / r.ours.ms / 1000.0);
  std::printf("  frame with the peer's quads:   %9.2f ms  (%.2f ms processor time)\n", r.peer.ms, r.peer.cpuMs);
  std::printf("  frame of the level alone:      %9.2f ms  (%.2f ms processor time)\n", r.alone.ms, r.alone.cpuMs);
  std::printf("  effect pass: %.2f ms, %.1f%% of the frame, %.2f million particles/s advanced and drawn\n", effects,
              100.0 * effects / r.ours.ms, r.particles / std::max(effects, 1e-9) / 1000.0);
  std::printf("  ours / peer: %.2f for the effects (limit %.1f), %.2f for whole frames\n", ratio, kLimit,
              r.ours.ms / r.peer.ms);
  return ratio <= kLimit;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  Space_Init();
  Materials_Init();
  if (const char* f = std::getenv("QUORLANE_BENCH_FRAMES")) kFrames = std::max(10, std::atoi(f));
  if (const char* r = std::getenv("QUORLANE_BENCH_ROUNDS")) kRounds = std::max(1, std::atoi(r));
  if (argc == 2 && std::strcmp(argv[1], "--gl") == 0) return RunGLChild();
  std::string self = "/proc/self/exe";
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) self.assign(path, size_t(n));
  std::printf("bench_effects: %d instances of a %d-particle effect over the demo level, %d frames of %dx%d, "
              "%d rounds\n",
              kInstances, kParticles, kFrames, kWidth, kHeight, kRounds);
  Result glide, gl;
  if (!RunGlide(&glide)) {
    std::printf("bench_effects: the Glide back end or the level did not start\n");
    return 1;
  }
  bool ok = Report(("Glide back end on the software board (" + std::to_string(Sgpu_Threads()) + " threads)").c_str(),
                   glide);
  if (argc == 2 && std::strcmp(argv[1], "--glide") == 0) return ok ? 0 : 1;  // the board alone (profiles)
  if (RunGL(self, &gl)) ok = Report("OpenGL back end on llvmpipe", gl) && ok;
  else std::printf("\nllvmpipe: no OpenGL context could be made; skipped\n");
  return ok ? 0 : 1;
}
