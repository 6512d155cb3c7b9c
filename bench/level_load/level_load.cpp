// Level start of generated mesh levels against reading their files' bytes
// once, paired run by run; prints both times and their ratio per level.
//
// Times by the wall clock and by the thread's processor time (steadier on a
// loaded machine: it leaves out the time the thread waits for a core).
//
// The .OFF file counts faces in 16 bits, so the largest level holds the most
// a file can: 65,535 faces over a heightfield, with four textures, its .LEV
// (start location, camera) and the regular 1000-unit grid built at start.
// The same heightfield at 16,384 faces shows whether the ratio grows with
// size. The canyon is shaped otherwise: a long narrow floor between two high
// walls, 24 textures of which a quarter are blended, faces of mixed sizes.
#include "core/file.h"
#include "core/log.h"
#include "render/render.h"
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "world/level.h"
#include "world/levelmesh.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <ctime>

namespace {

constexpr int kRuns = 21;

// A heightfield of two triangles per 150-unit quad, `faces` faces in all.
OffMesh Heightfield(i32 faces) {
  OffMesh m;
  const char* names[4] = {"GRASS", "ROCK", "SAND", "MUD"};
  for (int t = 0; t < 4; ++t) m.textures.push_back(Fixture_OffTexture(names[t], 64, 64, u8(40 * t), 90, 120));
  constexpr f32 kQuad = 150.0f;
  const i32 quads = (faces + 1) / 2;
  const i32 cols = i32(std::ceil(std::sqrt(f64(quads)))) + 1;  // vertices per row
  const i32 rows = (quads + cols - 2) / (cols - 1) + 1;
  for (i32 j = 0; j < rows; ++j)
    for (i32 i = 0; i < cols; ++i) {
      const f32 x = i * kQuad, y = j * kQuad;
      m.vertices.push_back({x, y, 60.0f * std::sin(x * 0.001f) * std::cos(y * 0.0013f)});
      m.uvs.push_back({f32(i % 8) / 8.0f, f32(j % 8) / 8.0f});
    }
  for (i32 j = 0; j + 1 < rows && i32(m.faces.size()) < faces; ++j)
    for (i32 i = 0; i + 1 < cols && i32(m.faces.size()) < faces; ++i) {
      const u16 a = u16(j * cols + i), b = u16(a + 1), c = u16(a + cols + 1), d = u16(a + cols);
      const u16 tex = u16((i / 16 + j / 16) % 4);
      m.faces.push_back({{a, b, c}, {a, b, c}, tex});
      if (i32(m.faces.size()) < faces) m.faces.push_back({{a, c, d}, {a, c, d}, tex});
    }
  Fixture_OffFitBox(&m);
  return m;
}

// A canyon 60,000 long and 2,400 wide: a rough floor of 100-unit quads and
// two walls 3,000 high of 400 x 250 quads, textures changing along it.
OffMesh Canyon() {
  OffMesh m;
  for (int t = 0; t < 24; ++t) {
    OffTexture tex = Fixture_OffTexture("CANYON" + std::to_string(t), 32, 32, u8(10 * t), 60, 200);
    if (t % 4 == 3) {
      tex.formatWord = 0x8888;  // blended
      tex.pixels.assign(32 * 32 * 4, 0x80);
    }
    m.textures.push_back(tex);
  }
  constexpr f32 kLength = 60000.0f, kWidth = 2400.0f, kHeight = 3000.0f;
  u32 seed = 7;
  auto rough = [&] {
    seed = seed * 1664525u + 1013904223u;
    return f32(seed >> 8) / f32(1 << 24) * 40.0f;
  };
  auto strip = [&](i32 along, i32 across, f32 stepAlong, f32 stepAcross, auto place, u16 texBase) {
    const u32 first = u32(m.vertices.size());
    for (i32 j = 0; j <= across; ++j)
      for (i32 i = 0; i <= along; ++i) {
        m.vertices.push_back(place(i * stepAlong, j * stepAcross));
        m.uvs.push_back({f32(i % 4) / 4.0f, f32(j % 4) / 4.0f});
      }
    for (i32 j = 0; j < across; ++j)
      for (i32 i = 0; i < along; ++i) {
        const u16 a = u16(first + j * (along + 1) + i), b = u16(a + 1), c = u16(a + along + 2), d = u16(a + along + 1);
        const u16 tex = u16(texBase + (i * 8) / along);
        m.faces.push_back({{a, b, c}, {a, b, c}, tex});
        m.faces.push_back({{a, c, d}, {a, c, d}, tex});
      }
  };
  // The floor: 24 x 600 quads of 100, with its own rise along the canyon.
  strip(600, 24, 100.0f, 100.0f, [&](f32 s, f32 t) -> std::array<f32, 3> {
    return {s, t, 0.02f * s + rough()};
  }, 0);
  // The walls: 150 x 12 quads of 400 x 250 each side.
  strip(150, 12, 400.0f, 250.0f, [&](f32 s, f32 t) -> std::array<f32, 3> {
    return {s, -rough(), 0.02f * s + t};
  }, 8);
  strip(150, 12, 400.0f, 250.0f, [&](f32 s, f32 t) -> std::array<f32, 3> {
    return {s, kWidth + rough(), 0.02f * s + t};
  }, 16);
  (void)kLength;
  (void)kHeight;
  Fixture_OffFitBox(&m);
  return m;
}

// Every slot a no-op: the loading frame draws into nothing.
void NullBackEnd() {
  R_FrameStart = R_BeginFrame = R_SwapBuffers = R_TexMemFrame = R_TexMemRelease = R_Null;
  R_DrawPoly = R_DrawPolyBackend = R_ApplyTextureFilter = R_Null;
  R_ReadScreen = R_Null;
  R_DrawLine = R_Null;
  R_DrawPoint = R_Null;
  R_CreateMaterial = R_DeleteMaterial = R_ReloadMaterial = R_Null;
  R_SetMaterial = R_Null;
  R_TexClamp = R_ColorCombine = R_AlphaCombine = R_BlendMode = R_AlphaRef = R_DepthFunc = R_Null;
  R_DepthMask = R_FogEnable = R_Null;
  R_ConstantColor = R_FogColor = R_ClearColorChanged = R_Null;
  R_BlendFunc = R_Null;
  R_FogInit = R_Null;
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Milliseconds of processor time this thread has used.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return f64(t.tv_sec) * 1e3 + f64(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Input {
  const char* name;
  OffMesh mesh;
};

struct Times {
  double read, start;        // wall ms, medians
  double readCpu, startCpu;  // processor ms, medians
};

// Reads the level's files once, then starts it, kRuns times (after one
// unmeasured start); false when the level did not load.
bool Measure(i32 level, const OffMesh& mesh, Times* times, u64* bytes) {
  char off[64], lev[64];
  std::snprintf(off, sizeof off, "DATA\\LEVEL%02d\\L%02dP1.OFF", level, level);
  std::snprintf(lev, sizeof lev, "DATA\\LEVEL%02d\\L%02dP1.LEV", level, level);
  std::vector<double> reads, starts, readsCpu, startsCpu;
  for (int run = -1; run < kRuns; ++run) {
    double c0 = CpuMs();
    auto t0 = std::chrono::steady_clock::now();
    *bytes = 0;
    for (const char* f : {off, lev}) {
      u32 size = 0;
      u8* data = File_ReadAll(f, &size);
      *bytes += size;
      std::free(data);
    }
    const double r = Ms(std::chrono::steady_clock::now() - t0);
    const double rc = CpuMs() - c0;

    G_LevelNum = level;
    G_LevelPartNum = 1;
    gLevelJumpRequest = gLevelEndRequest = 1;
    c0 = CpuMs();
    t0 = std::chrono::steady_clock::now();
    Level_Advance();
    const double s = Ms(std::chrono::steady_clock::now() - t0);
    const double sc = CpuMs() - c0;
    if (!gLevelLoaded || gLevelMesh.faceCount != mesh.faces.size()) return false;
    if (run < 0) continue;
    reads.push_back(r);
    starts.push_back(s);
    readsCpu.push_back(rc);
    startsCpu.push_back(sc);
  }
  *times = {Median(reads), Median(starts), Median(readsCpu), Median(startsCpu)};
  return true;
}

}  // namespace

int main() {
  NullBackEnd();
  TempDir dir;
  std::vector<Input> inputs;
  inputs.push_back({"heightfield", Heightfield(65535)});
  inputs.push_back({"heightfield", Heightfield(16384)});
  inputs.push_back({"canyon", Canyon()});
  for (size_t k = 0; k < inputs.size(); ++k) {
    const i32 level = i32(k) + 1;
    if (!Fixture_WriteDemoLevel(dir.Path(), level, 1) ||
        !Fixture_WriteFile(Fixture_LevelFile(dir.Path(), level, 1, "OFF"), Fixture_OffImage(inputs[k].mesh))) {
      std::fprintf(stderr, "cannot write the levels\n");
      return 1;
    }
  }
  std::printf("Level start against reading the level's files (median of %d paired runs; goal: within 3)\n", kRuns);
  std::printf("%-12s %7s %6s %7s | %9s %9s %7s | %9s %9s %7s\n", "", "", "", "", "wall", "", "", "processor", "", "");
  std::printf("%-12s %7s %6s %7s | %9s %9s %7s | %9s %9s %7s\n", "level", "faces", "cells", "MB", "read ms",
              "start ms", "ratio", "read ms", "start ms", "ratio");
  for (size_t k = 0; k < inputs.size(); ++k) {
    Times t{};
    u64 bytes = 0;
    if (!Measure(i32(k) + 1, inputs[k].mesh, &t, &bytes)) {
      std::fprintf(stderr, "the %s level did not load\n", inputs[k].name);
      return 1;
    }
    std::printf("%-12s %7u %6d %7.2f | %9.3f %9.3f %7.2f | %9.3f %9.3f %7.2f\n", inputs[k].name,
                gLevelMesh.faceCount, gLevelCells.count, double(bytes) / 1e6, t.read, t.start, t.start / t.read,
                t.readCpu, t.startCpu, t.startCpu / t.readCpu);
  }
  Level_Unload();
  return 0;
}
