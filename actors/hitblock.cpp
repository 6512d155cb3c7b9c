#include "actors/hitblock.h"

HitBlock* HitBlock_Get() {
  static u32 block = 0;
  if (!block) block = Space_Alloc(sizeof(HitBlock), kSpaceHitBlock);
  return Space_Ptr<HitBlock>(block);
}
