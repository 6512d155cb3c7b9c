// Records of the skinned model file (.SKX), as they lie in a relocated image:
// every offset word has become a space address.
#pragma once
#include "core/space.h"

#include <cstddef>

constexpr i32 kSkxMaxInfluences = 9;

struct SkxVertex {
  u32 influenceCount;  // 1..9
  f32 offset[kSkxMaxInfluences][3];  // the vertex in each bone's space
  u32 bone[kSkxMaxInfluences];
  f32 weight[kSkxMaxInfluences];
};
static_assert(sizeof(SkxVertex) == 184);

struct SkxFace {
  u16 vertex[3];
  u16 uv[3];
  u16 unused;
  u16 texture;  // index into the file's image records
};
static_assert(sizeof(SkxFace) == 16);

struct SkxMeshRecord {
  char name[36];
  u16 vertexCount;
  u16 unused0;
  Addr32<SkxVertex> vertices;
  u16 faceCount;
  u16 unused1;
  Addr32<SkxFace> faces;
  u16 uvCount;
  u16 unused2;
  Addr32<f32> uvs;  // (u, v) pairs; kind-1 files put the vertex normals behind them
};
static_assert(sizeof(SkxMeshRecord) == 60);
static_assert(offsetof(SkxMeshRecord, uvs) == 56);
