/*
 * Appends effect requests to one log that lasts for the whole run, so entries pile up until a
 * reader clears them. Ending a cinematic also acts on shared state: it marks the follower actors
 * for removal and then empties their list.
 */
#include "actors/standin_effect.h"

#include "actors/actor.h"
#include "actors/cinematic.h"
#include "actors/staff.h"

#include "core/space.h"

#include <cstring>

EffectStandinLog& EffectStandin_Log() {
  static EffectStandinLog log;
  return log;
}

std::vector<EffectSpawnCall>& EffectStandin_Calls() { return EffectStandin_Log().spawns; }

void Effect_Spawn(const char* name, u32 flags, const Vec3* position, const Rot3* rotation,
                  f32 duration, ActorRecord* actor, u32 startTime) {
  // A call without a name leaves no entry. A missing position or rotation is logged as zeros.
  if (!name) return;
  EffectStandin_Calls().push_back({name, flags, position ? *position : Vec3{}, rotation ? *rotation : Rot3{},
                                   duration, actor, startTime});
}

i32 Effect_LoadByName(const char* name) {
  if (!name) return 0;
  EffectStandin_Log().loads.push_back(name);
  return 1;
}

ActorRecord* gStaffLastHit = nullptr;
void Footstep_Spawn(i32 foot) { EffectStandin_Log().footsteps.push_back(foot); }
void HeroFire_Start() { ++EffectStandin_Log().heroFireStarts; }

void Effect_RemoveFromActor(ActorRecord* actor, i32) { EffectStandin_Log().removals.push_back(actor); }
void Effects_PauseActor(const ActorRecord* actor) { EffectStandin_Log().paused.push_back(actor); }
void Effects_ResumeActor(const ActorRecord* actor) { EffectStandin_Log().resumed.push_back(actor); }
PtrArray gBoneFollowers;

// The helper actors of the cinematic's effect events go with it.
void Effects_CinematicEnd() {
  ++EffectStandin_Log().cinematicEnds;
  // The actors are marked by their state and not freed here. The count may drop to zero only after
  // the loop has reached them.
  for (i32 i = 0; i < gBoneFollowers.count; ++i)
    if (ActorRecord* r = Space_Ptr<ActorRecord>(PtrArray_Get(&gBoneFollowers, i))) r->state = ActorState_Remove;
  gBoneFollowers.count = 0;
}
void Effects_Counts(i32* templates, i32* names, i32* defs) { *templates = *names = *defs = 0; }
void Effects_DetachActor(const ActorRecord* actor) { EffectStandin_Log().detached.push_back(actor); }

u32 EffectStandin_Text(const char* text) {
  // The extra byte holds the terminator, so "AB" takes three.
  const u32 n = u32(std::strlen(text)) + 1;
  const u32 addr = Space_Alloc(n);
  if (void* p = Space_Span(addr, n)) std::memcpy(p, text, n);
  return addr;
}
