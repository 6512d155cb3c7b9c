// Stand-in until the particle effects land: Effect_Spawn only records its
// calls, so that callers can be tested.
#pragma once
#include "actors/effect.h"

#include <string>
#include <vector>

struct EffectSpawnCall {
  std::string name;
  u32 flags;
  Vec3 position;
  Rot3 rotation;
  f32 duration;
  ActorRecord* actor;
  u32 startTime;
};

std::vector<EffectSpawnCall>& EffectStandin_Calls();
