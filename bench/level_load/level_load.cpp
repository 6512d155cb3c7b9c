// Level start of a generated mesh level against reading its files' bytes
// once; prints both times and their ratio.
//
// The .OFF file counts faces in 16 bits, so the level holds the most a file
// can: 65,535 faces over a 181 x 182 heightfield, with four textures, its
// .LEV (start location, camera) and the regular 1000-unit grid built at start.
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

namespace {

constexpr i32 kFaces = 65535;
constexpr f32 kQuad = 150.0f;
constexpr int kRuns = 7;

OffMesh BuildMesh() {
  OffMesh m;
  const char* names[4] = {"GRASS", "ROCK", "SAND", "MUD"};
  for (int t = 0; t < 4; ++t) m.textures.push_back(Fixture_OffTexture(names[t], 64, 64, u8(40 * t), 90, 120));
  const i32 cols = 182, rows = 183;  // vertices per row, rows of vertices
  for (i32 j = 0; j < rows; ++j)
    for (i32 i = 0; i < cols; ++i) {
      const f32 x = i * kQuad, y = j * kQuad;
      m.vertices.push_back({x, y, 60.0f * std::sin(x * 0.001f) * std::cos(y * 0.0013f)});
      m.uvs.push_back({f32(i % 8) / 8.0f, f32(j % 8) / 8.0f});
    }
  for (i32 j = 0; j + 1 < rows && i32(m.faces.size()) < kFaces; ++j)
    for (i32 i = 0; i + 1 < cols && i32(m.faces.size()) < kFaces; ++i) {
      const u16 a = u16(j * cols + i), b = u16(a + 1), c = u16(a + cols + 1), d = u16(a + cols);
      const u16 tex = u16((i / 16 + j / 16) % 4);
      m.faces.push_back({{a, b, c}, {a, b, c}, tex});
      if (i32(m.faces.size()) < kFaces) m.faces.push_back({{a, c, d}, {a, c, d}, tex});
    }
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  NullBackEnd();
  TempDir dir;
  const OffMesh mesh = BuildMesh();
  if (!Fixture_WriteDemoLevel(dir.Path(), 1, 1) ||
      !Fixture_WriteFile(Fixture_LevelFile(dir.Path(), 1, 1, "OFF"), Fixture_OffImage(mesh))) {
    std::fprintf(stderr, "cannot write the level\n");
    return 1;
  }
  const char* files[] = {"DATA\\LEVEL01\\L01P1.OFF", "DATA\\LEVEL01\\L01P1.LEV"};
  std::vector<double> read, start;
  u64 bytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    bytes = 0;
    for (const char* f : files) {
      u32 size = 0;
      u8* data = File_ReadAll(f, &size);
      bytes += size;
      std::free(data);
    }
    read.push_back(Ms(std::chrono::steady_clock::now() - t0));

    G_LevelNum = G_LevelPartNum = 1;
    gLevelJumpRequest = gLevelEndRequest = 1;
    t0 = std::chrono::steady_clock::now();
    Level_Advance();
    start.push_back(Ms(std::chrono::steady_clock::now() - t0));
    if (!gLevelLoaded || gLevelMesh.faceCount != u32(kFaces)) {
      std::fprintf(stderr, "the level did not load\n");
      return 1;
    }
  }
  const double r = Median(read), s = Median(start);
  std::printf("level: %u faces, %d cells, %.1f MB of files\n", gLevelMesh.faceCount, gLevelCells.count,
              double(bytes) / 1e6);
  std::printf("read the files once: %8.2f ms (median of %d)\n", r, kRuns);
  std::printf("Level_Start loaded:  %8.2f ms (median of %d)\n", s, kRuns);
  std::printf("ratio start / read:  %8.2f (goal: within 3)\n", s / r);
  Level_Unload();
  return 0;
}
