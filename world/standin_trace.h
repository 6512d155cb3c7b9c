// Stand-in scaffolding: the stand-ins of services that level start calls note
// their names here while a test watches, so that the call order can be
// checked. Goes away with the last stand-in.
#pragma once
#include <string>
#include <vector>

extern std::vector<std::string>* gStandinTrace;
void Standin_Note(const char* name);

// Stand-in segment traces until the trace module lands: they meet nothing
// unless a test installs an answer.
#include "world/trace.h"

#include <functional>

struct TraceStandin {
  std::function<i32(const Vec3* start, const Vec3* end, Vec3* hit, f32* distance, ActorRecord** actor)> actors;
  std::function<i32(const Vec3* start, const Vec3* end, Vec3* hit, f32* distance, u32* object)> objects;
};
TraceStandin& TraceStandin_Hooks();
