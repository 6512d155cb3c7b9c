/*
 * Draws a water object as a grid of square patches, each split more finely the nearer it is to the
 * camera. Water_Render copies the object's parameters into file-level state, lays out, culls and
 * grades the patches, then fills and draws them one by one. The vertex and index buffers hold a
 * single patch at a time, so a patch's heights must be computed right before its own layers are
 * drawn. Water_Init has to succeed first; without its buffers Water_Render returns early.
 */
#include "world/water.h"

#include "core/frametime.h"
#include "core/log.h"
#include "core/maths.h"
#include "core/space.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/render.h"
#include "world/object.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

WaterSurface gWater{};
f32 gWaterClock = 0.0f;

namespace {

// Finer levels than this would only burn vertices: 65 x 65 per patch.
constexpr i32 kMaxLevel = 6;
// Patches along one axis, so a field holds at most 400. FieldStart puts up to ten of them before
// the camera's patch, which leaves about as many beyond it.
constexpr i32 kMaxAlong = 20;
// The layer-3 projection divides by the camera's height over the water.
constexpr f32 kMinProjectionHeight = 1.0f;

// Words 25-29 are integers, set apart.
constexpr f32 kDefaults[39] = {
    20.0f,   64.0f,    5000.0f, 67.0f,   15000.0f, 0.0963f, 0.1653f, 0.0037f, 0.0035f, 125.0f,
    130.0f,  11000.0f, 1000.0f, 0.0843f, 0.16568f, 0.0043f, 0.0031f, 127.0f,  120.0f,  7000.0f,
    900.0f,  3e-6f,    0.0043f, 0.003f,  5000.0f,  0.0f,    0.0f,    0.0f,    0.0f,    0.0f,
    0.0f,    500.0f,   1.0f,    -10000.0f, -10000.0f, 0.0f, 10000.0f, 10000.0f, 0.0f};

// The current patch's grid, row by row. The row length follows that patch's level, not the
// buffer's size: a level 2 patch fills the first 25 entries, 5 to a row.
std::vector<WaterVertex> gVertices;
std::vector<u32> gStrip;
WaterParam gDrawParam{};
f32 gBaseZ = 0.0f;
u8 gLayer3 = 0;

i32 Trunc(f32 v) { return Math_TruncI32(v); }
// Math_Sin takes whole angle units, so the fraction of a phase is dropped: 12.1 and 12.9 give the
// same height.
f32 Sin(f32 a) { return Math_Sin(Trunc(a)); }
f32 Cos(f32 a) { return Math_Cos(Trunc(a)); }

// The corner of the patch field before the box minimum, but no more than ten
// patches before the camera's patch.
f32 FieldStart(f32 boxMin, f32 camera, f32 s, i32 si) {
  // The start falls on a multiple of the patch size, so the grid does not slide along with the
  // camera. Integer division rounds towards zero, which for a negative minimum lands inside the
  // box: with size 64, -100 gives -64, and the next line moves it back to -128.
  f32 start = f32(Trunc(boxMin) / si) * s;
  if (start > boxMin) start -= s;
  // With size 64 and the camera at 5000, the camera's patch starts at 4992 and the field no
  // earlier than 4352.
  return std::max(start, f32(Trunc(camera) / si) * s - 10.0f * s);
}

i32 FieldCount(f32 start, f32 boxMax, f32 s) {
  const f32 span = (boxMax - start) / s;
  // Written as a negated test so that a NaN span also gives no patches, as does a box ending
  // before the start.
  if (!(span > 0.0f)) return 0;
  i32 n = Trunc(span);
  // A partly covered last patch counts too: from 0 to 200 at size 64 the span is 3.125, three
  // patches reach 192, so a fourth is added.
  if (start + f32(n) * s < boxMax) ++n;
  return std::clamp(n, 0, kMaxAlong);
}

// Clears the neighbour's link back to a culled patch. A culled level of -1 would otherwise compare
// as coarser, and the neighbour would stitch its edge to a patch that is not drawn.
void Forget(WaterPatch* patches, i32 neighbour, i32 WaterPatch::*link) {
  if (neighbour >= 0) patches[neighbour].*link = -1;
}

u32 gCurrentLayer = 3;

Vec3 WaterToView(u32 index) {
  const WaterVertex& w = gVertices[index];
  return Mat34_MulPoint(gViewMatrix, {w.x, w.y, w.z});
}

void EmitVertex(u32 index, ScreenVertex* out) {
  const WaterVertex& w = gVertices[index];
  *out = ScreenVertex{};
  const Vec3 p = WaterToView(index);
  out->x = p.x;
  out->y = p.y;
  out->z = p.z;
  // Layers 3, 5 and 7 give uv offsets 0, 2 and 4; the cap at 4 keeps other values inside the six
  // floats.
  const u32 uv = (gCurrentLayer - 3) & ~1u;
  out->u = w.uv[std::min<u32>(uv, 4)];
  out->v = w.uv[std::min<u32>(uv, 4) + 1];
  out->colour = 0xFFFFFFFFu;
  out->q = 1.0f;
}

// The patch's vertices of one patch pass (PatchCorners_Begin), shared by its
// triangles.
PolyCorners gPatchCorners;

// Corners are looked up by vertex index, and the same index is another point in the next patch, so
// each pass has to begin anew.
void PatchCorners_Begin() { gPatchCorners.Begin(gVertices.size()); }

// Drops a triangle with an index outside the buffer. Without shared corners it fills the vertex
// buffer and clips at once; with them the cached view positions go to the clipper, and the fill
// goes along as a callback.
void Triangle(const u32* indices, i32 a, i32 b, i32 c) {
  const u32 limit = u32(gVertices.size());
  if (indices[a] >= limit || indices[b] >= limit || indices[c] >= limit) return;
  auto fill = [&] {
    EmitVertex(indices[a], &gVertexBuffer[0]);
    EmitVertex(indices[b], &gVertexBuffer[1]);
    EmitVertex(indices[c], &gVertexBuffer[2]);
    gPolyVertCount = 3;
  };
  if (!gPolySharedCorners) {
    fill();
    if (Poly_ClipProject()) R_DrawPoly();
    return;
  }
  const PolyCorner* corners[3] = {&gPatchCorners.Get(indices[a], WaterToView),
                                  &gPatchCorners.Get(indices[b], WaterToView),
                                  &gPatchCorners.Get(indices[c], WaterToView)};
  if (Poly_ClipProjectCorners(corners, 3, fill)) R_DrawPoly();
}

// Swaps the order on odd triangles so that all face the same way: four indices give (1, 0, 2) and
// (3, 1, 2). Fewer than three draw nothing.
void EmitStrip(i32 count, const u32* indices) {
  for (i32 t = 0; t + 2 < count; ++t)
    if (t % 2 == 0)
      Triangle(indices, t + 1, t, t + 2);
    else
      Triangle(indices, t + 2, t, t + 1);
}

// Index 0 is the hub: four indices give (0, 2, 1) and (0, 3, 2). The reversed pair means a caller
// must list the rim clockwise in x and y for the fan to face like the strips.
void EmitStripFan(i32 count, const u32* indices) {
  for (i32 t = 0; t + 2 < count; ++t) Triangle(indices, 0, t + 2, t + 1);
}

}  // namespace

void Water_Init(f32 patchSize, i32 highestLevel, i32 capacity) {
  Water_Free();
  // The field is laid out in whole units of the size: below one it has none.
  if (!(patchSize >= 1.0f) || !std::isfinite(patchSize)) {
    Log_Add3("Water surface refused: patch size below one unit", nullptr, nullptr);
    return;
  }
  // Level 6 gives rows of 65 vertices. A strip takes two indices per column, hence the index
  // buffer of twice the row.
  const i32 level = std::clamp(highestLevel, 0, kMaxLevel);
  const i32 row = (1 << level) + 1;
  gWater.patchSize = patchSize;
  gWater.highestLevel = level;
  gWater.k = 1.0f / patchSize;
  gVertices.assign(size_t(row) * size_t(row), WaterVertex{});
  gStrip.assign(size_t(2 * row), 0);
  capacity = std::clamp(capacity, 0, kMaxAlong * kMaxAlong);
  // With no capacity, or when the allocation fails, the array stays null; Water_PlacePatches tries
  // to allocate a larger one once it needs patches.
  gWater.patches = capacity ? static_cast<WaterPatch*>(std::calloc(size_t(capacity), sizeof(WaterPatch))) : nullptr;
  gWater.capacity = gWater.patches ? capacity : 0;
  gWater.count = 0;
}

void Water_Free() {
  // Swapping with an empty vector releases the memory, whereas clear() would keep the capacity.
  std::vector<WaterVertex>().swap(gVertices);
  std::vector<u32>().swap(gStrip);
  std::free(gWater.patches);
  gWater.patches = nullptr;
  gWater.capacity = gWater.count = 0;
}

u32 Water_VertexBufferBytes() { return u32(gVertices.size() * sizeof(WaterVertex)); }
u32 Water_IndexBufferBytes() { return u32(gStrip.size() * sizeof(u32)); }
const WaterVertex* Water_Vertices() { return gVertices.empty() ? nullptr : gVertices.data(); }

void WaterParam_Defaults(WaterParam* param) {
  if (!param) return;
  std::memcpy(param->word, kDefaults, sizeof kDefaults);
  // Words 25 to 29 are read as raw bits, so they are written as bits; a float 1.0 in the table
  // would not read back as the integer 1.
  param->SetBits(25, 1);
  param->SetBits(26, 0x67FFFFFFu);
  param->SetBits(27, 0x67FFFFFFu);
  param->SetBits(28, 0x47FFFFFFu);
  param->SetBits(29, 0);
}

void WaterParam_Copy(WaterParam* destination, const WaterParam* source) {
  if (destination && source) std::memcpy(destination, source, sizeof *destination);
}

void Props_WaterParam(LevelObject* object, const char*, i32) {
  if (!object) return;
  const u32 record = Space_Alloc(sizeof(WaterParam), kSpaceWaterParam);
  WaterParam* p = Space_Array<WaterParam>(record, 1);
  // On a failed allocation the object is left untouched and is not turned into water.
  if (!p) return;
  WaterParam_Defaults(p);
  Object_SetRenderRecord(object, record, sizeof(WaterParam), kRenderWater);
  const MeshInstance& in = object->instance;
  const Mesh* mesh = in.mesh.get();
  const MeshPart* part = mesh && mesh->partCount > 0 ? Space_Array<MeshPart>(mesh->parts.a, 1) : nullptr;
  if (part) p->SetBits(kWaterMaterial, u32(part->material));
  const Vec3* first = mesh && mesh->vertexCount > 0 ? Space_Array<Vec3>(in.positions.a, 1) : nullptr;
  // The amplitude is still the default 20 here, so a first vertex at height 100 puts the base at
  // 80. A mesh without vertices keeps the default base of 0.
  if (first) p->word[kWaterBaseZ] = first->z - p->word[kWaterAmplitude];
  std::memcpy(&p->word[kWaterBox], in.box, sizeof in.box);
  object->kind = kObjectKindWater;
  object->handler = Water_HandlerId();
}

// Rebuilds the patch list from scratch. Only the x and y extents of the box matter; the height
// comes from gBaseZ. A null box or a size below one leaves the field empty, and the result is 1
// either way.
i32 Water_PlacePatches(WaterSurface* surface, const f32* box) {
  const f32 s = surface->patchSize;
  const i32 si = Trunc(s);
  surface->count = 0;
  if (si <= 0 || !box) return 1;
  const f32 x0 = FieldStart(box[0], surface->camera[0], s, si);
  const f32 y0 = FieldStart(box[1], surface->camera[1], s, si);
  const i32 nx = FieldCount(x0, box[3], s), ny = FieldCount(y0, box[4], s);
  const i32 wanted = nx * ny;
  if (wanted > surface->capacity) {
    // The old array is freed only once the new one exists; on failure the field is cut off at the
    // old capacity. Nothing is copied over, since every patch is written again below.
    if (auto* bigger = static_cast<WaterPatch*>(std::calloc(size_t(wanted), sizeof(WaterPatch)))) {
      std::free(surface->patches);
      surface->patches = bigger;
      surface->capacity = wanted;
    }
  }
  WaterPatch* p = surface->patches;
  for (i32 j = 0; j < ny; ++j)
    for (i32 i = 0; i < nx; ++i) {
      if (surface->count >= surface->capacity) goto placed;
      const i32 n = surface->count++;
      WaterPatch& w = p[n];
      w = WaterPatch{};
      w.x = x0 + f32(i) * s;
      w.y = y0 + f32(j) * s;
      w.z = gBaseZ;
      w.layer = 3;
      w.right = w.above = -1;
      // The patches to the left and below are already placed, so each new patch sets both
      // directions of those links. In a field 5 wide, patch 7 has 6 on its left and 2 below. Links
      // never reach past the count, even when the loop stops early.
      w.left = i > 0 ? n - 1 : -1;
      if (w.left >= 0) p[w.left].right = n;
      w.below = j > 0 && n - nx >= 0 ? n - nx : -1;
      if (w.below >= 0) p[w.below].above = n;
    }
placed:
  const f32 a = gDrawParam.word[kWaterAmplitude];
  for (i32 n = 0; n < surface->count; ++n) {
    WaterPatch& w = p[n];
    const f32 cull[6] = {w.x, w.y, w.z - (a - 1.0f), w.x + s, w.y + s, w.z + a + 1.0f};
    if (Frustum_TestBox(surface->frustum, cull, 0) < 0) {
      w.level = -1;
      Forget(p, w.below, &WaterPatch::above);
      Forget(p, w.above, &WaterPatch::below);
      Forget(p, w.left, &WaterPatch::right);
      Forget(p, w.right, &WaterPatch::left);
    } else {
      // A provisional level that only marks the patch as visible; Water_UpdateLod sets the real
      // one.
      w.level = 0;
    }
  }
  return 1;
}

void Water_UpdateLod(WaterSurface* surface) {
  // Makes height count double, so patches coarsen sooner as the camera rises: over water at 0, a
  // camera at 300 is treated as 600 away. It changes the surface's own copy, so the camera must be
  // stored again before each call, as Water_Render does.
  surface->camera[2] *= 2.0f;
  const f32 half = surface->patchSize * 0.5f;
  for (i32 n = 0; n < surface->count; ++n) {
    WaterPatch& w = surface->patches[n];
    if (w.level == -1) continue;
    const f32 dx = w.x + half - surface->camera[0], dy = w.y + half - surface->camera[1],
              dz = w.z - surface->camera[2];
    const f32 d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Full detail holds below two units of distance, then one level goes per unit. With a unit of
    // 64 and a highest level of 5, distance 200 is 3.125 units, two steps, level 3.
    const i32 steps = std::max(Trunc(d * surface->k) - 1, 0);
    w.level = i8(steps > surface->highestLevel ? 0 : surface->highestLevel - steps);
  }
}

void Water_ComputeHeights(const WaterPatch* patch, f32 patchSize) {
  // The same clamp as in Water_DrawPatch, so both agree on the row length of the shared buffer.
  const i32 level = std::clamp<i32>(patch->level, 0, gWater.highestLevel);
  const i32 n = 1 << level;
  if (gVertices.size() < size_t(n + 1) * size_t(n + 1)) return;
  const f32 step = patchSize / f32(n);
  const f32 T = gWaterClock, G = gTexCoordScale;
  const f32* P = gDrawParam.word;
  const Vec3& cam = gCamera.position;
  f32 h = cam.z - gBaseZ;
  // Keeps the sign, so a camera just under the surface still projects from below.
  if (std::fabs(h) < kMinProjectionHeight) h = h < 0.0f ? -kMinProjectionHeight : kMinProjectionHeight;
  const f32 q = P[24] / h;
  for (i32 r = 0; r <= n; ++r)
    for (i32 c = 0; c <= n; ++c) {
      WaterVertex& v = gVertices[size_t(r * (n + 1) + c)];
      const f32 x = patch->x + f32(c) * step, y = patch->y + f32(r) * step;
      v.x = x;
      v.y = y;
      // The phases use world coordinates, not offsets within the patch, so the waves run on across
      // patch borders.
      v.z = (Sin(x * P[1] + T * P[2]) + Sin(y * P[3] + T * P[4])) * P[0] + gBaseZ;
      // In layers 1 and 2, u follows y and v follows x, and time enters only inside the sine: they
      // sway to and fro, while layer 3 below also moves steadily.
      v.uv[0] = G * (Sin(y * P[10] + T * P[11]) * P[6] + P[8] * y) * P[5];
      v.uv[1] = G * (Cos(x * P[9] + T * P[12]) * P[6] + P[7] * x) * P[5];
      v.uv[2] = G * (Sin(T * P[19] + P[18] * y) * P[14] + P[16] * y) * P[13];
      v.uv[3] = G * (Cos(T * P[20] + P[17] * x) * P[14] + P[15] * x) * P[13];
      if (gLayer3) {
        // Stretches the offset from the camera by q. With word 24 at 5000 and the camera 250 above
        // the base, q is 20, and a point 10 units away samples 200 units away; the point straight
        // below the camera stays put.
        v.uv[4] = G * (((x - cam.x) * q + cam.x) * P[21] + T * P[22]);
        v.uv[5] = G * (((y - cam.y) * q + cam.y) * P[21] + T * P[23]);
      }
    }
}

// Starts a corner pass of its own. Water_DrawPatch calls EmitStrip directly instead, so that its
// strips and fans share one pass.
void Water_EmitStrip(i32 count, const u32* indices) {
  PatchCorners_Begin();
  EmitStrip(count, indices);
}

void Water_EmitStripFan(i32 count, const u32* indices) {
  PatchCorners_Begin();
  EmitStripFan(count, indices);
}

// Draws the inside as row strips and replaces the outermost cells on each side facing a coarser
// patch with fans. Only the finer patch of a pair adapts, so that the shared edge has no cracks.
void Water_DrawPatch(const WaterPatch* patch) {
  const i32 level = std::clamp<i32>(patch->level, 0, gWater.highestLevel);
  const i32 n = 1 << level, row = n + 1;
  if (gVertices.size() < size_t(row) * size_t(row) || gStrip.size() < size_t(2 * row)) return;
  gCurrentLayer = patch->layer;
  PatchCorners_Begin();
  const WaterPatch* all = gWater.patches;
  auto coarser = [&](i32 neighbour) {
    return neighbour >= 0 && neighbour < gWater.count ? i32(all[neighbour].level) < level : false;
  };
  const bool below = coarser(patch->below), above = coarser(patch->above);
  const bool left = coarser(patch->left), right = coarser(patch->right);
  auto at = [row](i32 r, i32 c) { return u32(r * row + c); };

  // Leaves the stitched border out of the strips: with n at 4 and a coarser left neighbour, they
  // cover columns 1 to 4 and the fans fill column 0 to 1.
  const i32 r0 = below ? 1 : 0, r1 = above ? n - 1 : n;
  const i32 c0 = left ? 1 : 0, c1 = right ? n - 1 : n;
  u32* strip = gStrip.data();
  for (i32 r = r0; r < r1; ++r) {
    i32 k = 0;
    for (i32 c = c0; c <= c1; ++c) {
      strip[k++] = at(r, c);
      strip[k++] = at(r + 1, c);
    }
    EmitStrip(k, strip);
  }

  // One fan per coarse segment of the neighbour; its rim along the next
  // inner row or column stops one short where the crossing side is stitched too.
  std::vector<u32> fan(size_t(n + 4));
  auto stitch = [&](i32 neighbour, auto&& build) {
    // Fine cells per coarse edge segment: level 5 beside level 3 gives 4. The fan uses only the
    // border vertices at both ends of the segment, so its outer edge is the same straight line the
    // neighbour draws.
    const i32 d = 1 << (level - std::max<i32>(all[neighbour].level, 0));
    for (i32 i = 0; i + d <= n; i += d) {
      i32 k = 0;
      build(i, d, fan.data(), &k);
      EmitStripFan(k, fan.data());
    }
  };
  if (left)
    stitch(patch->left, [&](i32 i, i32 d, u32* f, i32* k) {
      f[(*k)++] = at(i + d, 0);
      const i32 hi = (above && i + d == n) ? n - 1 : i + d, lo = (below && i == 0) ? 1 : i;
      for (i32 r = hi; r >= lo; --r) f[(*k)++] = at(r, 1);
      f[(*k)++] = at(i, 0);
    });
  if (right)
    stitch(patch->right, [&](i32 i, i32 d, u32* f, i32* k) {
      f[(*k)++] = at(i, n);
      const i32 lo = (below && i == 0) ? 1 : i, hi = (above && i + d == n) ? n - 1 : i + d;
      for (i32 r = lo; r <= hi; ++r) f[(*k)++] = at(r, n - 1);
      f[(*k)++] = at(i + d, n);
    });
  // Where two stitched sides meet, their fans share the corner's diagonal. With left and below
  // coarser and d at 2, the first left fan ends at (1,1), (0,0) and the first one here runs (0,2),
  // (0,0), (1,1), (1,2), as row and column.
  if (below)
    stitch(patch->below, [&](i32 i, i32 d, u32* f, i32* k) {
      f[(*k)++] = at(0, i + d);
      f[(*k)++] = at(0, i);
      const i32 lo = (left && i == 0) ? 1 : i, hi = (right && i + d == n) ? n - 1 : i + d;
      for (i32 c = lo; c <= hi; ++c) f[(*k)++] = at(1, c);
    });
  if (above)
    stitch(patch->above, [&](i32 i, i32 d, u32* f, i32* k) {
      f[(*k)++] = at(n, i);
      f[(*k)++] = at(n, i + d);
      const i32 hi = (right && i + d == n) ? n - 1 : i + d, lo = (left && i == 0) ? 1 : i;
      for (i32 c = hi; c >= lo; --c) f[(*k)++] = at(n - 1, c);
    });
}

void Water_Draw(WaterPatch* patch, f32 patchSize, const u32* colours) {
  Water_ComputeHeights(patch, patchSize);
  R_ColorCombine(kCombineTextureConstant);
  R_BlendMode(kBlendAlpha);
  R_AlphaCombine(kCombineConstant);
  R_ConstantColor(colours[0]);
  patch->layer = 3;
  Water_DrawPatch(patch);
  R_ConstantColor(colours[1]);
  // Later layers land only where the first one's depth stands, which works because all passes use
  // the same vertices; the heights must not be recomputed in between.
  R_DepthFunc(kDepthEqual);
  patch->layer = 5;
  Water_DrawPatch(patch);
  if (gLayer3) {
    R_ConstantColor(colours[2]);
    patch->layer = 7;
    Water_DrawPatch(patch);
  }
  // Put back for the next patch, whose first layer would otherwise be tested for equal depth.
  R_DepthFunc(kDepthGreater);
}

void Water_Render(LevelObject* object) {
  const ObjectBlocks* own = Object_Blocks(object);
  const WaterParam* param = own && own->renderRecordSize >= sizeof(WaterParam)
                                ? Space_Array<WaterParam>(own->renderRecord, 1)
                                : nullptr;
  if (!param || gVertices.empty()) return;
  // A detail factor that is not positive would put every patch at infinity.
  f32 factor = param->word[kWaterDetailFactor];
  if (!(factor > 0.0f) || !std::isfinite(factor)) factor = 1.0f;
  // A larger factor keeps detail further out: at 2, each lost level takes two patch sizes of
  // distance instead of one.
  gWater.k = 1.0f / (factor * gWater.patchSize);
  WaterParam_Copy(&gDrawParam, param);
  gBaseZ = gDrawParam.word[kWaterBaseZ];
  // Only the low byte switches the third layer on; a value of 256 leaves it off.
  gLayer3 = u8(gDrawParam.Bits(kWaterLayer3Switch) & 0xFF);
  gWater.material = i32(gDrawParam.Bits(kWaterMaterial));
  for (i32 i = 0; i < 3; ++i) gWater.colours[i] = gDrawParam.Bits(kWaterColour1 + i);
  gWaterClock += G_TimePast;
  gWater.camera[0] = gCamera.position.x;
  gWater.camera[1] = gCamera.position.y;
  gWater.camera[2] = gCamera.position.z;
  gWater.frustum = gClipFrustum;
  gWater.box = &gDrawParam.word[kWaterBox];
  gWater.count = 0;
  Water_PlacePatches(&gWater, gWater.box);
  Water_UpdateLod(&gWater);
  if (gWater.material != gBoundMaterial)
    R_SetMaterial(Materials_Get(gWater.material), gWater.material, -1);
  for (i32 n = 0; n < gWater.count; ++n)
    if (gWater.patches[n].level != -1) Water_Draw(&gWater.patches[n], gWater.patchSize, gWater.colours);
}
