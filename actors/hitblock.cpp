/*
 * Hands out pointers into one block that is allocated on first call; a failed allocation leaves
 * the handle 0, so the next call tries again.
 */
#include "actors/hitblock.h"

namespace {

// The three share one script-writable block.
struct HitSpace {
  HitBlock hit;
  Vec3 direction;
  Vec3 damageLocation;
};

HitSpace* Hits() {
  static u32 block = 0;
  if (!block) block = Space_Alloc(sizeof(HitSpace), kSpaceHitBlock);
  return Space_Ptr<HitSpace>(block);
}

}  // namespace

HitBlock* HitBlock_Get() { return Hits() ? &Hits()->hit : nullptr; }
Vec3* HitBlock_Direction() { return Hits() ? &Hits()->direction : nullptr; }
Vec3* Damage_Location() { return Hits() ? &Hits()->damageLocation : nullptr; }
