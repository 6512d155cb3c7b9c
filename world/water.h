// Water surfaces: a level object with a WaterParam record draws as a field of
// square patches laid over its box around the camera, with heights from sums
// of sines and three scrolling, blended texture layers. One global surface
// serves every water object; its buffers live from level start to unload.
#pragma once
#include "core/types.h"
#include "core/space.h"
#include "render/view.h"

#include <bit>

struct LevelObject;

// 39 words, floats unless said otherwise (words 25-29 are integers).
struct WaterParam {
  f32 word[39];
  u32 Bits(i32 i) const { return std::bit_cast<u32>(word[i]); }
  void SetBits(i32 i, u32 v) { word[i] = std::bit_cast<f32>(v); }
};
static_assert(sizeof(WaterParam) == 156);

enum : i32 {
  kWaterAmplitude = 0,
  kWaterLayer3Switch = 25,
  kWaterColour1 = 26,
  kWaterMaterial = 29,
  kWaterBaseZ = 30,
  kWaterDetailFactor = 32,
  kWaterBox = 33,
};

constexpr u32 kSpaceWaterParam = SpaceTag("WATR");

// Neighbours are patch indices, -1 for none.
struct WaterPatch {
  f32 x, y, z;
  i8 level;  // -1: culled
  u8 pad[3];
  i32 below, right, above, left;
  u32 layer;  // 3, 5 or 7: the index of the drawn layer's u in a WaterVertex
};
static_assert(sizeof(WaterPatch) == 36);

struct WaterVertex {
  f32 x, y, z;
  f32 uv[6];  // (u, v) of layers 1, 2 and 3
};
static_assert(sizeof(WaterVertex) == 36);

struct WaterSurface {
  const f32* box;  // box of the water being drawn
  i32 material;
  u32 colours[3];
  WaterPatch* patches;
  i32 capacity, count;
  f32 camera[3];
  Frustum* frustum;
  f32 patchSize;
  i32 highestLevel;
  f32 k;  // 1 / (patch size x detail factor)
};
extern WaterSurface gWater;
extern f32 gWaterClock;

void Water_Init(f32 patchSize, i32 highestLevel, i32 capacity);
void Water_Free();
// Bytes of the vertex and strip index buffers Water_Init allocated.
u32 Water_VertexBufferBytes();
u32 Water_IndexBufferBytes();

void WaterParam_Defaults(WaterParam* param);
void WaterParam_Copy(WaterParam* destination, const WaterParam* source);
// The WATERPARAM word (its arguments are ignored).
void Props_WaterParam(LevelObject* object, const char* args, i32 len);

i32 Water_PlacePatches(WaterSurface* surface, const f32* box);
void Water_UpdateLod(WaterSurface* surface);
void Water_ComputeHeights(const WaterPatch* patch, f32 patchSize);
void Water_DrawPatch(const WaterPatch* patch);
void Water_EmitStrip(i32 count, const u32* indices);
void Water_EmitStripFan(i32 count, const u32* indices);
void Water_Draw(WaterPatch* patch, f32 patchSize, const u32* colours);
// Object_Render of a water object: the whole surface draw for one frame.
void Water_Render(LevelObject* object);
// The vertex buffer of the last Water_ComputeHeights.
const WaterVertex* Water_Vertices();
