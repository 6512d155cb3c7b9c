// Segment traces: where a segment or ray first meets the level objects of a
// sector level, their landscape grids, or the actors' turned boxes; the
// direction-trace record scripts fill; and the ground search of the contact
// list the sector movement leaves behind.
#pragma once
#include "core/maths.h"

#include <cstddef>

struct ActorRecord;
struct LevelObject;

// The record of a direction trace. Scripts build it in their own memory and
// hand over its address, so the layout is fixed; its two pointer words are
// script-space addresses, checked on every use.
struct TraceQuery {
  Vec3 start;
  Vec3 dir;  // unit
  f32 maxLength;
  u32 flags;  // kTraceByPattern
  Vec3 hitPoint;
  Vec3 hitNormal;
  f32 hitDistance;  // maxLength when nothing was hit
  u32 unused0;
  u32 hitObject;  // LevelObject address, 0 for none
  i32 faceId;     // part x 65536 + face, or a landscape cell's face id
  u32 unused1[2];
  u32 pattern;      // address of a name pattern ('?' and '*')
  i32 patternMode;  // 0: objects whose names do not match; other: those that match
};
static_assert(sizeof(TraceQuery) == 0x58);
static_assert(offsetof(TraceQuery, hitPoint) == 0x20);
static_assert(offsetof(TraceQuery, hitObject) == 0x40);
static_assert(offsetof(TraceQuery, pattern) == 0x50);

constexpr u32 kTraceByPattern = 0x20;
// Segment traces report their hit this far back toward the start.
constexpr f32 kTracePullBack = 20.0f;

// The nearest actor box the segment meets (never actor 0, *actor on entry,
// disabled or non-colliding actors): 1 with *actor the actor hit, *distance
// from the start; 0 with hit = end.
i32 Actors_Trace(const Vec3* start, const Vec3* end, Vec3* hit, f32* distance, ActorRecord** actor);
// One actor's box: 1 with hit pulled back and *distance; 0 with hit = end.
i32 Actor_Trace(const Vec3* start, const Vec3* end, Vec3* hit, f32* distance, ActorRecord* actor);
// The nearest level-object face the segment meets: 1 with *object the space
// address of the object hit; 0 with hit = end and *object 0. Sets TRACE_Normal.
i32 Objects_Trace(const Vec3* start, const Vec3* end, Vec3* hit, f32* distance, u32* object);
// One object's front faces; 0 leaves hit alone when its box misses the segment.
i32 Object_Trace(const Vec3* start, const Vec3* end, LevelObject* object, Vec3* hit);
// The ray of q through the sector level's objects (no pull-back).
i32 Objects_TraceDirection(TraceQuery* q);
// The cells of a landscape object along the ray (the whole length):
// 1 with length := t, point := start + t x dir, TRACE_Normal set.
i32 Landscape_Trace(const Vec3* start, const Vec3* dir, f32* length, Vec3* point, LevelObject* object);
// The same for a direction query, limited by its hitDistance.
i32 Landscape_TraceDir(TraceQuery* q, LevelObject* object);
// The first triangle of gContacts the ray of q meets (ignored records skipped).
i32 Contacts_FindGround(TraceQuery* q);

// 1 when name matches pattern: '*' takes the rest, '?' any one character,
// letters in either case. A null pattern matches nothing.
i32 Trace_NameMatches(const char* pattern, size_t patternCap, const char* name, size_t nameCap);

// A cell grid as the landscape walk sees it.
struct TraceGrid {
  f32 originX, originY;
  f32 cellX, cellY;
  i32 cellsX, cellsY;
};
// Visits the grid cells the ray from start along the unit dir passes within
// length, in order; visit(i, j) answers true to stop. Grids with cell sizes
// that are not finite and above 0, and rays whose cell numbers or length are
// not finite, are not walked; the walk never takes more than
// cellsX + cellsY + 2 steps inside the grid's reach.
template <class Visit>
void Trace_WalkGrid(const TraceGrid& g, const Vec3& start, const Vec3& dir, f32 length, Visit&& visit);

// Host variable: the space address of the normal of the last trace hit.
extern u32& TRACE_Normal;
u32 Trace_NormalAddress();
// The engine's own normal storage; TRACE_Normal names it from now on.
Vec3* Trace_NormalStorage();

#include "world/trace_grid.inl"
