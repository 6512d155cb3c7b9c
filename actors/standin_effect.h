// Stand-in until the particle effects, footsteps and the heroine's light land:
// the calls only record themselves, so that callers can be tested.
#pragma once
#include "actors/effect.h"
#include "actors/spellcast.h"

#include <string>
#include <vector>

struct EffectSpawnCall {
  std::string name;
  u32 flags;
  Vec3 position;  // zero when the call passed none
  Rot3 rotation;
  f32 duration;
  ActorRecord* actor;
  u32 startTime;
};

struct EffectStandinLog {
  std::vector<EffectSpawnCall> spawns;
  std::vector<std::string> loads;           // Effect_LoadByName
  std::vector<ActorRecord*> removals;       // Effect_RemoveFromActor
  std::vector<const ActorRecord*> detached;  // Effects_DetachActor
  std::vector<const ActorRecord*> paused;   // Effects_PauseActor
  std::vector<const ActorRecord*> resumed;  // Effects_ResumeActor
  int cinematicEnds = 0;                    // Effects_CinematicEnd
  std::vector<i32> footsteps;               // Footstep_Spawn
  int heroFireStarts = 0;                   // HeroFire_Start
};

std::vector<EffectSpawnCall>& EffectStandin_Calls();
EffectStandinLog& EffectStandin_Log();
// A text in the space for a spell record's name words (kept for the run).
u32 EffectStandin_Text(const char* text);
