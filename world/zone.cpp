// Script zones: the "ZONE LIST" buffer, gZones and their developer display.
#include "world/zone.h"

#include "core/log.h"
#include "render/camera.h"
#include "render/poly.h"
#include "world/level.h"

#include <cstring>

namespace {
// Zones live in one block: the reader copies the chunk here, then walks it header by header, and
// both the gZones entries and each zone's points word are addresses inside it. Freeing the block
// therefore has to empty the list as well. The debug display goes through gZones alone.
u32 gZoneBuffer = 0;
}  // namespace

void Zones_FreeChunk() {
  Space_Free(gZoneBuffer);
  gZoneBuffer = 0;
  gZones.count = 0;
}

// Every zone's points must lie inside the body: a count that runs past it
// fails the chunk.
i32 Zones_ReadChunk(const u8* body, u32 bodySize, u32 elementCount, u32 elementSize) {
  if (elementSize != kZoneHeaderSize) return 0;
  Zones_FreeChunk();
  gZoneBuffer = Space_AllocUninit(bodySize, kSpaceZones);
  u8* buffer = static_cast<u8*>(Space_Span(gZoneBuffer, bodySize ? bodySize : 1));
  if (!buffer) {
    Zones_FreeChunk();
    return 0;
  }
  if (bodySize) std::memcpy(buffer, body, bodySize);
  u64 at = 0;
  u32 n = 0;
  for (; n < elementCount; ++n) {
    if (at + kZoneHeaderSize > bodySize) break;
    Zone* z = reinterpret_cast<Zone*>(buffer + at);
    // Computed in 64 bits so a huge count cannot wrap past the check below. A zone at 0 with 2
    // points ends at 44 + 2 * 68 = 180, where the next header starts.
    const u64 end = at + kZoneHeaderSize + u64(z->pointCount) * kZonePointSize;
    if (end > bodySize) break;
    z->points = u32(gZoneBuffer + at + kZoneHeaderSize);
    if (PtrArray_Append(&gZones, u32(gZoneBuffer + at)) < 0) break;
    at = end;
  }
  // Any break, a failed append included, leaves n short and drops the zones already listed. Zero
  // elements succeed with an empty list.
  if (n == elementCount) return 1;
  Log_Add("            Zones run past the chunk: no zones");
  Zones_FreeChunk();
  return 0;
}

void Zones_DebugDraw() {
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  R_BlendMode(kBlendAlpha);
  // Outlines show from both sides, whichever way their points run.
  const i32 cull = gBackfaceCull;
  gBackfaceCull = 0;
  const Mat34& view = gViewMatrix;
  for (i32 i = 0; i < gZones.count; ++i) {
    const Zone* z = Space_Ptr<Zone>(PtrArray_Get(&gZones, i));
    // Compared unsigned, so a count above the i32 range also becomes 26 instead of turning
    // negative.
    if (!z) continue;
    // Scripts may have rewritten the count and the points word.
    const i32 n = z->pointCount < u32(kZoneDrawPoints) ? i32(z->pointCount) : kZoneDrawPoints;
    const u8* points = static_cast<const u8*>(Space_SpanN(z->points, u64(n), kZonePointSize));
    if (n < 1 || !points) continue;
    for (i32 k = 0; k < n; ++k) {
      Vec3 p, q;
      std::memcpy(&p, points + u32(k) * kZonePointSize, sizeof p);
      p.z += 5.0f;
      Vec3_MulMat3(p, &q, view.r);
      ScreenVertex& v = gVertexBuffer[k];
      v = ScreenVertex{};
      v.x = q.x + view.t.x;
      v.y = q.y + view.t.y;
      v.z = q.z + view.t.z;
      v.colour = 0x80000080u;
    }
    gPolyVerts = gVertexBuffer;
    gPolyVertCount = n;
    if (!Poly_ClipProject()) continue;
    R_DrawPoly();
    // The fill is already drawn, so its clipped vertices can be recoloured and reused for the
    // outline.
    for (i32 k = 0; k < gPolyVertCount; ++k) {
      gPolyVerts[k].colour = 0xFF2020FFu;
      gPolyVerts[k].z += 5.0f;
    }
    for (i32 k = 0; k < gPolyVertCount; ++k) R_DrawLine(&gPolyVerts[k], &gPolyVerts[(k + 1) % gPolyVertCount]);
  }
  gBackfaceCull = cull;
}
