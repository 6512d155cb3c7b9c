// Script zones: outlines placed in a level for its scripts, which read their
// fields directly. The engine loads them and draws them for the developer.
#pragma once
#include "core/containers.h"

#include <cstddef>

constexpr u32 kSpaceZones = SpaceTag("ZONE");  // the zone buffer
constexpr u32 kZoneHeaderSize = 44;
constexpr u32 kZonePointSize = 68;
constexpr i32 kZoneDrawPoints = 26;

struct Zone {
  u32 pointCount;
  u32 points;  // the bytes right after this header
  u8 script[36];
};
static_assert(sizeof(Zone) == kZoneHeaderSize);

// "ZONE LIST": 1 when all zones were read, else 0 with no zones.
i32 Zones_ReadChunk(const u8* body, u32 bodySize, u32 elementCount, u32 elementSize);
void Zones_FreeChunk();
// Developer display of the zones.
void Zones_DebugDraw();
