// Records of the sector geometry file (.NOS), as they lie in a relocated
// image: every offset word has become a space address.
#pragma once
#include "core/maths.h"
#include "core/space.h"

#include <cstddef>

constexpr u32 kNosKindPortal = 0x10000000;

struct NosFace {
  u32 vertex[3];  // low 16 bits used, as for the other indices
  u32 uv[3];
  u32 corner[3];
  u32 unused;
  u32 texture;    // material index once the file is loaded
};
static_assert(sizeof(NosFace) == 44);

struct NosObject {
  char name[32];
  char properties[256];
  u32 kind;
  Vec3 position;
  f32 box[6];  // relative to the position
  i32 vertexCount;
  Addr32<Vec3> vertices;
  i32 faceCount;
  Addr32<NosFace> faces;
  i32 uvCount;
  Addr32<f32> uvs;
  i32 cornerCount;
  Addr32<Vec3> cornerNormals;
  Addr32<f32> cornerColours;  // red, green, blue, alpha per corner
};
static_assert(sizeof(NosObject) == 364);
static_assert(offsetof(NosObject, kind) == 288);
static_assert(offsetof(NosObject, vertexCount) == 328);
static_assert(offsetof(NosObject, cornerColours) == 360);
