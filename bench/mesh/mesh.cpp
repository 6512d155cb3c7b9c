// Mesh part drawing and text drawing against the empty back end: the cost of
// the face loops (back-face test, frustum clip, projection) and of the glyph
// quads, without any device.
#include "core/space.h"
#include "render/camera.h"
#include "render/font.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/poly.h"
#include "render/view.h"
#include "tests/fixtures/font_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "world/nos.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Points the drawing slots at the no-op and sets up a 640 x 480 screen and an unrotated view at
// the origin. Both benchmarks call it first, before creating materials or drawing.
void NullBackEnd() {
  R_DrawPoly = R_Null;
  R_SetMaterial = R_Null;
  R_ColorCombine = R_Null;
  R_AlphaCombine = R_Null;
  R_CreateMaterial = R_Null;
  R_DeleteMaterial = R_Null;
  R_DepthMask = R_Null;
  R_FogEnable = R_Null;
  gScreenCenterX = 320.0f;
  gScreenCenterY = 240.0f;
  View_SetFov(90.0f);
  Poly_SetScreenBounds(640.0f, 480.0f);
  Mat3_Set(&gViewMatrix.r, 1, 0, 0, 0, 1, 0, 0, 0, 1);
  gViewMatrix.t = {0, 0, 0};
}

// Copies the elements into a Space block and returns its u32 address, the form from which GridMesh
// builds the Addr32 fields of its NosObject.
template <typename T>
u32 SpaceCopy(const std::vector<T>& v) {
  const u32 a = Space_Alloc(u32(v.size() * sizeof(T)));
  Space_Write(a, v.data(), u32(v.size() * sizeof(T)));
  return a;
}

// An n x n grid of quads facing the camera at depth 200, half of it on screen.
Mesh* GridMesh(i32 n) {
  std::vector<Vec3> vertices, normals;
  std::vector<f32> uvs, colours;
  for (i32 y = 0; y <= n; ++y)
    for (i32 x = 0; x <= n; ++x) {
      // x runs from -150 to 450 and y from -200 to 200, so the grid sits off centre towards
      // positive x.
      vertices.push_back({f32(x) * 600.0f / f32(n) - 150.0f, f32(y) * 400.0f / f32(n) - 200.0f, 200.0f});
      uvs.insert(uvs.end(), {f32(x) / f32(n), f32(y) / f32(n)});
      normals.push_back({0, 0, -1});
      colours.insert(colours.end(), {1, 1, 1, 1});
    }
  std::vector<NosFace> faces;
  auto at = [&](i32 x, i32 y) { return u32(y * (n + 1) + x); };
  for (i32 y = 0; y < n; ++y)
    for (i32 x = 0; x < n; ++x) {
      // Both triangles wind the same way, with the geometric normal towards -z like the stored
      // normals, so the back-face test treats them alike.
      const u32 quad[2][3] = {{at(x, y), at(x, y + 1), at(x + 1, y)},
                              {at(x + 1, y), at(x, y + 1), at(x + 1, y + 1)}};
      for (const auto& t : quad) {
        NosFace f{};
        // One index serves all three arrays because the loop above added one vertex, uv pair and
        // corner per grid point.
        for (i32 k = 0; k < 3; ++k) f.vertex[k] = f.uv[k] = f.corner[k] = t[k];
        faces.push_back(f);
      }
    }
  NosObject* o = Space_Ptr<NosObject>(Space_Alloc(sizeof(NosObject)));
  std::strcpy(o->name, "Grid");
  // uvCount counts pairs, not floats: n = 16 gives 17 x 17 = 289 points and 578 uv floats.
  o->vertexCount = o->uvCount = o->cornerCount = i32(vertices.size());
  o->vertices = Addr32<Vec3>(SpaceCopy(vertices));
  o->uvs = Addr32<f32>(SpaceCopy(uvs));
  o->cornerNormals = Addr32<Vec3>(SpaceCopy(normals));
  o->cornerColours = Addr32<f32>(SpaceCopy(colours));
  o->faceCount = i32(faces.size());
  o->faces = Addr32<NosFace>(SpaceCopy(faces));
  return Mesh_BuildFromNosObject(o);
}

void BM_MeshDrawInstance(benchmark::State& state) {
  NullBackEnd();
  Frustum frustum{};
  frustum.planeCount = 1;
  // The single plane at z = 8 lies well in front of the grid's depth of 200, so the clip test runs
  // without the grid crossing it.
  frustum.planes[0].point = {0, 0, 8};
  frustum.planes[0].normal = {0, 0, 1};
  Frustum_Prepare(&frustum);
  gClipFrustum = &frustum;
  Mesh* mesh = GridMesh(i32(state.range(0)));
  for (auto _ : state) Mesh_DrawInstance(&mesh->instance);
  // The rate is in triangles, not draws; the count must be read before Mesh_Free. GridMesh makes 2
  // x 16 x 16 = 512 faces for the argument 16.
  state.SetItemsProcessed(i64(state.iterations()) * mesh->parts.get()->triangleCount);
  Mesh_Free(mesh);
}
BENCHMARK(BM_MeshDrawInstance)->Arg(16)->Arg(64);

void BM_FontDrawText(benchmark::State& state) {
  NullBackEnd();
  TempDir dir;
  Materials_Init();
  Fixture_WriteFont(dir / "F.OFF");
  Font_Load("F.OFF", 33, 8, 8, -1.0f, 32.0f, 0.35f);
  const std::string text(100, 'W');
  for (auto _ : state) Font_DrawText(text.c_str(), 0, 0, 16, 0xFFFFFFFF);
  // Each pass draws 100 letters, so the rate is in characters.
  state.SetItemsProcessed(i64(state.iterations()) * 100);
  Font_FreeAll();
  Materials_Shutdown();
}
BENCHMARK(BM_FontDrawText);

}  // namespace
BENCHMARK_MAIN();
