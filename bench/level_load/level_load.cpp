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
//
// Then the start is swept over sizes: the heightfield from 2,048 to 65,535
// faces in steps of 2,048, and the canyon from 36 to 1,080 floor quads long
// (2,160 to 64,800 faces), every size in a level part of its own. Each pass
// starts every size once, in an order of its own, so that a spell of load
// on the machine falls on many sizes and a size follows many others; the
// level before is unloaded first, outside the time. A size's figure is its
// least processor time over the passes, the start with the least
// disturbance. The start should cost the same per face at every size: for
// each size the sweep prints its time against the least-squares line
// through all the other sizes (goal: at most 1.3), and the nanoseconds a
// face at 16,384 and 65,535 faces (goal: at most 25).
//
//   bench_level_load                      the table, then both sweeps
//   bench_level_load profile [canyon] FACES [N [OTHER]]
//                                         the heightfield (or the canyon of
//                                         about FACES faces) started N times
//                                         (a level of OTHER faces started,
//                                         not timed, before each, as the
//                                         sweep's other sizes do)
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
#include <ctime>
#include <functional>
#include <string>
#include <vector>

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

// A canyon 2,400 wide and `along` x 100 long (60,000 for the table): a rough
// floor of 100-unit quads and two walls 3,000 high of 400 x 250 quads,
// textures changing along it.
OffMesh Canyon(i32 along = 600) {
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
  // The floor: 24 x `along` quads of 100, with its own rise along the canyon.
  strip(along, 24, 100.0f, 100.0f, [&](f32 s, f32 t) -> std::array<f32, 3> {
    return {s, t, 0.02f * s + rough()};
  }, 0);
  // The walls: along / 4 x 12 quads of 400 x 250 each side.
  strip(along / 4, 12, 400.0f, 250.0f, [&](f32 s, f32 t) -> std::array<f32, 3> {
    return {s, -rough(), 0.02f * s + t};
  }, 8);
  strip(along / 4, 12, 400.0f, 250.0f, [&](f32 s, f32 t) -> std::array<f32, 3> {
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


// One size of a sweep: the faces it starts, its .OFF, and the level part
// that holds it.
struct SweepSize {
  u32 faces;
  std::function<OffMesh()> mesh;
  i32 level = 0, part = 0;
};

struct SweepResult {
  u32 faces;
  f64 least, median;  // processor ms
};

// Starts the part after unloading the level before it (not timed); false
// when it did not load as written.
bool StartOnce(const SweepSize& size, f64* cpu) {
  Level_Unload();
  G_LevelNum = size.level;
  G_LevelPartNum = size.part;
  gLevelJumpRequest = gLevelEndRequest = 1;
  const double c0 = CpuMs();
  Level_Advance();
  *cpu = CpuMs() - c0;
  return gLevelLoaded && gLevelMesh.faceCount == size.faces;
}

constexpr i32 kSweepPasses = 161;  // the first unmeasured

// Every size in a part of its own; each pass starts every size once, in
// an order shuffled afresh (by a fixed seed, so every run takes the same).
bool Sweep(const TempDir& dir, std::vector<SweepSize>* sizes, std::vector<SweepResult>* out) {
  const size_t n = sizes->size();
  for (size_t i = 0; i < n; ++i) {
    SweepSize& z = (*sizes)[i];
    z.level = 1 + i32(i / 4);
    z.part = 1 + i32(i % 4);
    if (!Fixture_WriteDemoLevel(dir.Path(), z.level, z.part) ||
        !Fixture_WriteFile(Fixture_LevelFile(dir.Path(), z.level, z.part, "OFF"), Fixture_OffImage(z.mesh())))
      return false;
  }
  std::vector<std::vector<f64>> cpu(n);
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  u32 seed = 49;
  for (i32 pass = 0; pass < kSweepPasses; ++pass) {
    for (size_t k = n; k > 1; --k) {
      seed = seed * 1664525u + 1013904223u;
      std::swap(order[k - 1], order[(seed >> 8) % k]);
    }
    for (size_t i : order) {
      f64 t = 0;
      if (!StartOnce((*sizes)[i], &t)) {
        std::fprintf(stderr, "the level of %u faces did not load\n", (*sizes)[i].faces);
        return false;
      }
      if (pass > 0) cpu[i].push_back(t);
    }
  }
  for (size_t i = 0; i < n; ++i)
    out->push_back({(*sizes)[i].faces, *std::min_element(cpu[i].begin(), cpu[i].end()), Median(cpu[i])});
  return true;
}

// Prints each size against the least-squares line through the others and
// the goal figures; true when they are met.
bool PrintSweep(const char* name, const std::vector<SweepResult>& r) {
  std::printf("\n%s: level start by size (processor time of %d starts each)\n", name, kSweepPasses - 1);
  std::printf("%7s %10s %10s %8s %12s\n", "faces", "least ms", "median ms", "ns/face", "vs the line");
  f64 worst = 0;
  u32 worstFaces = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    f64 n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t j = 0; j < r.size(); ++j) {
      if (j == i) continue;
      const f64 x = r[j].faces, y = r[j].least;
      n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const f64 slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), at = (sy - slope * sx) / n;
    const f64 ratio = r[i].least / (at + slope * r[i].faces);
    if (ratio > worst) worst = ratio, worstFaces = r[i].faces;
    std::printf("%7u %10.3f %10.3f %8.1f %12.2f\n", r[i].faces, r[i].least, r[i].median,
                r[i].least * 1e6 / r[i].faces, ratio);
  }
  std::printf("  largest against the line: %.2f at %u faces (goal: at most 1.3)\n", worst, worstFaces);
  // The sizes nearest 16,384 and 65,535 faces.
  bool fine = worst <= 1.3;
  for (u32 goal : {16384u, 65535u}) {
    const SweepResult* best = &r[0];
    for (const SweepResult& x : r)
      if (std::abs(i64(x.faces) - i64(goal)) < std::abs(i64(best->faces) - i64(goal))) best = &x;
    const f64 ns = best->least * 1e6 / best->faces;
    std::printf("  %u faces: %.1f ns a face, median %.1f (goal: at most 25)\n", best->faces, ns,
                best->median * 1e6 / best->faces);
    fine = fine && ns <= 25.0;
  }
  return fine;
}

std::vector<SweepSize> HeightfieldSizes() {
  std::vector<SweepSize> sizes;
  for (u32 faces = 2048; faces <= 65535; faces = faces == 63488 ? 65535 : faces + 2048)
    sizes.push_back({faces, [faces] { return Heightfield(i32(faces)); }});
  return sizes;
}

std::vector<SweepSize> CanyonSizes() {
  std::vector<SweepSize> sizes;
  for (i32 along = 36; along <= 1080; along += 36) {
    const u32 faces = u32(48 * along + 48 * (along / 4));
    sizes.push_back({faces, [along] { return Canyon(along); }});
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  NullBackEnd();
  TempDir dir;
  // "profile [canyon] FACES [STARTS [OTHER]]": the level of that size
  // started again and again (for a profiler), each start after one of OTHER
  // faces.
  if (argc > 2 && std::string(argv[1]) == "profile") {
    const bool canyon = std::string(argv[2]) == "canyon";
    if (canyon) --argc, ++argv;
    if (argc < 3) return 1;
    // The canyon's length in floor quads, a multiple of 4: 60 faces each.
    auto along = [](u32 faces) { return std::max<i32>(4, i32(faces / 240) * 4); };
    auto mesh = [&](u32 faces) { return canyon ? Canyon(along(faces)) : Heightfield(i32(faces)); };
    auto facesOf = [&](u32 faces) { return canyon ? u32(60 * along(faces)) : faces; };
    const u32 faces = facesOf(u32(std::max(1, std::atoi(argv[2]))));
    const u32 other = argc > 4 && std::atoi(argv[4]) > 0 ? facesOf(u32(std::atoi(argv[4]))) : 0;
    const SweepSize size{faces, nullptr, 1, 1}, between{other, nullptr, 1, 2};
    std::vector<f64> cpu;
    for (const SweepSize* z : {&size, &between})
      if (z->faces && (!Fixture_WriteDemoLevel(dir.Path(), 1, z->part) ||
                       !Fixture_WriteFile(Fixture_LevelFile(dir.Path(), 1, z->part, "OFF"),
                                          Fixture_OffImage(mesh(z->faces)))))
        return 1;
    for (i32 run = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100; run > 0; --run) {
      f64 t = 0;
      if (other && !StartOnce(between, &t)) return 1;
      if (!StartOnce(size, &t)) return 1;
      cpu.push_back(t);
    }
    std::printf("%u faces: %.3f ms least, %.3f ms median\n", faces, *std::min_element(cpu.begin(), cpu.end()),
                Median(cpu));
    return 0;
  }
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

  // Both sweeps together, each size in a level part of its own.
  std::vector<SweepSize> sizes = HeightfieldSizes(), canyonSizes = CanyonSizes();
  const size_t heightfieldCount = sizes.size();
  sizes.insert(sizes.end(), canyonSizes.begin(), canyonSizes.end());
  std::vector<SweepResult> all;
  if (!Sweep(dir, &sizes, &all)) return 1;
  const std::vector<SweepResult> heightfield(all.begin(), all.begin() + ptrdiff_t(heightfieldCount)),
      canyon(all.begin() + ptrdiff_t(heightfieldCount), all.end());
  const bool fine = PrintSweep("heightfield", heightfield);
  const bool alsoFine = PrintSweep("canyon", canyon);
  Level_Unload();
  return fine && alsoFine ? 0 : 1;
}
