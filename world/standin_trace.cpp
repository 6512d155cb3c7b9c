/*
 * Answers actor and object segment traces with a miss at the far end unless a hook is installed,
 * and appends noted names to a list while gStandinTrace points at one.
 */
#include "world/standin_trace.h"

std::vector<std::string>* gStandinTrace = nullptr;

void Standin_Note(const char* name) {
  if (gStandinTrace) gStandinTrace->push_back(name);
}

TraceStandin& TraceStandin_Hooks() {
  static TraceStandin hooks;
  return hooks;
}

i32 Actors_Trace(const Vec3* start, const Vec3* end, Vec3* hit, f32* distance, ActorRecord** actor) {
  if (TraceStandin_Hooks().actors) return TraceStandin_Hooks().actors(start, end, hit, distance, actor);
  // A miss leaves distance and actor as the caller passed them.
  if (hit && end) *hit = *end;
  return 0;
}

i32 Objects_Trace(const Vec3* start, const Vec3* end, Vec3* hit, f32* distance, u32* object) {
  if (TraceStandin_Hooks().objects) return TraceStandin_Hooks().objects(start, end, hit, distance, object);
  if (hit && end) *hit = *end;
  if (object) *object = 0;
  return 0;
}
