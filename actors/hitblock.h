// The damage description sent with ActorMsg_Damage (a = its space address):
// one block in the space, filled by the sender before each send, so that
// handlers and scripts read it and the vectors it points to.
#pragma once
#include "core/maths.h"
#include "core/space.h"

constexpr u32 kSpaceHitBlock = SpaceTag("HITB");

struct HitBlock {
  f32 damage;
  u32 extra;  // spells: the spell's hit value
  i32 spell;  // -1 none
  Addr32<Vec3> position;
  Addr32<Vec3> direction;  // not always unit length
  // Answers a target may write: the spell whose look a curse replaces and
  // the height above the target at which the spell's look sits; -1 before
  // each send.
  i32 replacedSpell = -1;
  i32 effectHeight = -1;
};
static_assert(sizeof(HitBlock) == 28);

// gHitBlock, made at first use and kept for the life of the process; null
// only when the space is exhausted.
HitBlock* HitBlock_Get();
// The scratch direction that area damage points the hit block at, in the
// same block.
Vec3* HitBlock_Direction();
// The script variable Damage_Location: the point of the last damage send.
Vec3* Damage_Location();
