// Host functions of the segment traces: lines of sight, ground and walls
// against the level, its objects and the actors. Four of them take the
// segment's end first and its start second; Objects_TraceRayDir takes the
// start first. Outputs are written only on a hit and only where the script
// gave an address (a script-writable span).
#include "actors/actor.h"
#include "script/api_host.h"
#include "script/vm_api.h"
#include "world/level.h"
#include "world/levelmesh.h"
#include "world/object.h"
#include "world/trace.h"

#include <cstddef>
#include <cstring>

namespace {

// The segment of argument words 1 and 2 in the order the function takes them.
bool Segment(Vm& vm, u32 args, bool endFirst, Vec3* start, Vec3* end) {
  const bool a = VM_ArgVec(vm, VM_Arg(vm, args, 1), endFirst ? end : start);
  const bool b = VM_ArgVec(vm, VM_Arg(vm, args, 2), endFirst ? start : end);
  return a && b;
}

}  // namespace

// TraceActors(end, start, actor out, distance out): every actor but the heroine.
void Host_TraceActors(Vm& vm, u32 args) {
  Vec3 start{}, end{}, hit;
  const bool given = Segment(vm, args, true, &start, &end);
  const u32 actorOut = VM_Arg(vm, args, 3), distanceOut = VM_Arg(vm, args, 4);
  ActorRecord* actor = nullptr;
  f32 distance = 0.0f;
  const i32 found = given ? Actors_Trace(&start, &end, &hit, &distance, &actor) : 0;
  if (found) {
    VM_WriteOut(vm, actorOut, Space_AddrOf(actor));
    VM_WriteOut(vm, distanceOut, distance);
  }
  VM_Return(vm, args, found ? 1 : 0);
}

// TraceRay_Actor(end, start, actor, distance out)
void Host_TraceRay_Actor(Vm& vm, u32 args) {
  Vec3 start{}, end{}, hit;
  const bool given = Segment(vm, args, true, &start, &end);
  ActorRecord* actor = VM_ArgActor(vm, args, 3);
  const u32 distanceOut = VM_Arg(vm, args, 4);
  f32 distance = 0.0f;
  const i32 found = given && actor ? Actor_Trace(&start, &end, &hit, &distance, actor) : 0;
  if (found) VM_WriteOut(vm, distanceOut, distance);
  VM_Return(vm, args, found ? 1 : 0);
}

// TraceLevel(end, start, point out, distance out): the level objects of a
// sector level, the mesh of a mesh level.
void Host_TraceLevel(Vm& vm, u32 args) {
  Vec3 start{}, end{}, hit;
  const bool given = Segment(vm, args, true, &start, &end);
  const u32 pointOut = VM_Arg(vm, args, 3), distanceOut = VM_Arg(vm, args, 4);
  f32 distance = 0.0f;
  i32 found = 0;
  if (given && gSectorLevel) {
    u32 object = 0;
    found = Objects_Trace(&start, &end, &hit, &distance, &object);
  } else if (given) {
    found = LevelMesh_Trace(&start.x, &end.x, &hit.x, &distance);
  }
  if (found) {
    VM_WriteOut(vm, pointOut, hit);
    VM_WriteOut(vm, distanceOut, distance);
  }
  VM_Return(vm, args, found ? 1 : 0);
}

// TraceRay_Object(end, start, level object, point out)
void Host_TraceRay_Object(Vm& vm, u32 args) {
  Vec3 start{}, end{}, hit{};
  const bool given = Segment(vm, args, true, &start, &end);
  LevelObject* object = VM_ArgObject(vm, args, 3);
  const u32 pointOut = VM_Arg(vm, args, 4);
  const i32 found = given && object ? Object_Trace(&start, &end, object, &hit) : 0;
  if (found) VM_WriteOut(vm, pointOut, hit);
  VM_Return(vm, args, found ? 1 : 0);
}

// Objects_TraceRayDir(start, end, point out): the level object hit, or 0.
void Host_Objects_TraceRayDir(Vm& vm, u32 args) {
  Vec3 start{}, end{}, hit;
  const bool given = Segment(vm, args, false, &start, &end);
  const u32 pointOut = VM_Arg(vm, args, 3);
  f32 distance = 0.0f;
  u32 object = 0;
  if (given && Objects_Trace(&start, &end, &hit, &distance, &object)) VM_WriteOut(vm, pointOut, hit);
  VM_Return(vm, args, object);
}

// Objects_TraceDir(query): the script fills the query in its own memory and
// reads the results back from it. The trace runs on a copy (the record need
// not be aligned); a hit leaves TRACE_Normal naming the script's record.
void Host_Objects_TraceDir(Vm& vm, u32 args) {
  const u32 addr = VM_Arg(vm, args, 1);
  i32 answer = 0;
  if (addr) {
    TraceQuery q;
    std::memcpy(&q, VM_ArgSpan(vm, addr, sizeof q, true), sizeof q);
    answer = Objects_TraceDirection(&q);
    VM_WriteOut(vm, addr, q);
    if (answer) TRACE_Normal = addr + u32(offsetof(TraceQuery, hitNormal));
  }
  VM_Return(vm, args, u32(answer));
}
