#include "actors/standin_effect.h"

std::vector<EffectSpawnCall>& EffectStandin_Calls() {
  static std::vector<EffectSpawnCall> calls;
  return calls;
}

void Effect_Spawn(const char* name, u32 flags, const Vec3* position, const Rot3* rotation,
                  f32 duration, ActorRecord* actor, u32 startTime) {
  if (!name || !position || !rotation) return;
  EffectStandin_Calls().push_back({name, flags, *position, *rotation, duration, actor, startTime});
}
