// The damage description sent with ActorMsg_Damage: one block in the space,
// filled by the sender before each send (handlers and scripts read it).
#pragma once
#include "core/maths.h"
#include "core/space.h"

constexpr u32 kSpaceHitBlock = SpaceTag("HITB");

struct HitBlock {
  f32 damage;
  u32 extra;
  i32 spell;  // -1 none
  Addr32<Vec3> position;
  Addr32<Vec3> direction;
};
static_assert(sizeof(HitBlock) == 20);

// gHitBlock, made at first use and kept for the life of the process; null
// only when the space is exhausted.
HitBlock* HitBlock_Get();
