// The contact list: the level triangles the heroine's sector movement met in
// its last step, kept for the footstep ground search and her projected
// effect, so both work on the geometry the collision used.
#pragma once
#include "core/maths.h"

#include <cstddef>

constexpr u32 kContactIgnored = 1;  // its object answered 2 to the touch message

struct ContactRecord {
  u32 flags;
  Vec3 triangle[4];  // three corners; the fourth is not used
  i32 triangleCount;
  Vec3 clipped[8];  // the part inside her box in the last pass that clipped it
  i32 clippedCount;
  Vec3 normal;    // turned toward her old position for two-sided parts
  u32 object;     // LevelObject address
  i32 faceId;     // part x 65536 + face, or the grid cell's face id
  u32 reserved[2];
};
static_assert(sizeof(ContactRecord) == 184);
static_assert(offsetof(ContactRecord, clippedCount) == 152);
