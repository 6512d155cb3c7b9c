// Segment and direction traces on sector levels, the actor box traces and
// the ground search of the contact list.
#include "world/trace.h"

#include "actors/actor.h"
#include "world/contacts.h"
#include "world/geom.h"
#include "world/level.h"
#include "world/movement.h"
#include "world/objectfaces.h"
#include "world/sector.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

constexpr u32 kSpaceTraceWords = SpaceTag("TNRM");
constexpr u32 kMaxPattern = 256;

// TRACE_Normal and the engine's normal storage, in the space so that
// scripts read the word and what it names. Never freed: scripts hold the
// address for the life of the process.
struct TraceWords {
  u32 normal;
  Vec3 storage;
};

TraceWords& Words() {
  static TraceWords& w = Space_Forever<TraceWords>(kSpaceTraceWords, "the trace normal");
  return w;
}

// dir has length 1 once MakeSegment succeeds, so a t along it is a distance from start, between 0
// and len. box bounds the segment, minimum corner first.
struct Segment {
  Vec3 start, end, dir;
  f32 len;
  f32 box[6];
};

// False for a segment without a direction (zero, not finite or huge): it
// meets nothing.
bool MakeSegment(const Vec3& start, const Vec3& end, Segment* s) {
  s->start = start, s->end = end;
  Vec3_Sub(end, &s->dir, start);
  s->len = Vec3_Length(s->dir);
  // Written as a negated comparison so that a NaN length fails too. It has to come before the
  // division by the length.
  if (!(s->len > 0.0f) || !std::isfinite(s->len)) return false;
  Vec3_Div(&s->dir, s->len);
  s->box[0] = std::min(start.x, end.x), s->box[1] = std::min(start.y, end.y), s->box[2] = std::min(start.z, end.z);
  s->box[3] = std::max(start.x, end.x), s->box[4] = std::max(start.y, end.y), s->box[5] = std::max(start.z, end.z);
  return true;
}

bool BoxesOverlap(const f32* a, const f32* b) {
  static const f32 kZero[3] = {0, 0, 0};
  return Box_Overlap(a, b, kZero) != 0;
}

Vec3 Along(const Vec3& start, const Vec3& dir, f32 t) { return {start.x + t * dir.x, start.y + t * dir.y, start.z + t * dir.z}; }

// The face hit test: t of the hit within [0, limit], or a negative value.
// n is the caller's copy; a two-sided face met from behind turns it.
f32 FaceHit(const Vec3 v[3], Vec3* n, bool twoSided, const Vec3& start, const Vec3& dir, f32 limit) {
  // The ray must run against the normal. With a face at z = 0, normal (0, 0, 1), a start at z = 10
  // and dir (0, 0, -1), denom is -1 and t is 10; a limit of 8 turns that into a miss.
  f32 denom = Vec3_Dot(*n, dir);
  if (!(denom < 0.0f)) {
    if (!twoSided) return -1.0f;
    *n = {-n->x, -n->y, -n->z};
    denom = -denom;
    // After the turn only a ray parallel to the face, or a NaN, still fails, and neither may reach
    // the division.
    if (!(denom < 0.0f)) return -1.0f;
  }
  Vec3 sa;
  Vec3_Sub(start, &sa, v[0]);
  const f32 t = -Vec3_Dot(sa, *n) / denom;
  if (!(t >= 0.0f && t <= limit)) return -1.0f;
  return Geom_PointInTriangle(v[0], v[1], v[2], *n, Along(start, dir, t)) ? t : -1.0f;
}

// Adds an object (by address) to gObjectCandidates when take says so.
template <class Take>
void CollectObjects(const f32* box, Take&& take) {
  // The list is shared by the traces and starts empty for each one. An object included by several
  // sectors is offered to take once for each, so take has to keep out the repeats.
  gObjectCandidates.count = 0;
  for (i32 s = 0; s < gSectors.count; ++s) {
    const Sector* sector = Level_Sector(s);
    if (!sector || !BoxesOverlap(sector->worldBox, box)) continue;
    take(Level_Object(sector->objectIndex), true);
    for (i32 k = 0; k < sector->includes.count; ++k) take(Level_Object(i32(PtrList_Get(&sector->includes, k))), false);
  }
}

LevelObject* Candidate(i32 k) { return Space_Ptr<LevelObject>(PtrArray_Get(&gObjectCandidates, k)); }

// The eight corners of an actor's box, turned and placed, and its faces.
constexpr i32 kBoxFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};

bool CoarseActorTest(const ActorRecord* a, const Segment& s) {
  const f32 z0 = a->position.z + a->box.min.z, z1 = a->position.z + a->box.max.z;
  if (z1 < s.box[2] || z0 > s.box[5]) return false;
  // The sum of the two extents is at least the distance to the corner: 20 and 30 give 50 against
  // about 36. A centred box turned about z therefore stays within r.
  const f32 r = a->box.max.x + a->box.max.y;
  return !(a->position.x + r < s.box[0] || a->position.x - r > s.box[3] || a->position.y + r < s.box[1] ||
           a->position.y - r > s.box[4]);
}

// t of the first (firstOnly) or the nearest face of the actor's box hit, or
// a negative value.
f32 ActorBoxHit(const ActorRecord* a, const Segment& s, bool firstOnly) {
  const Mat3 rot = Move_RotationMatrix(a->rotation);
  Vec3 c[8];
  // The bits of i choose the maximum in x, y and z: corner 5, binary 101, has maximum x, minimum y
  // and maximum z. kBoxFaces relies on this numbering.
  for (i32 i = 0; i < 8; ++i) {
    const Vec3 local{i & 1 ? a->box.max.x : a->box.min.x, i & 2 ? a->box.max.y : a->box.min.y,
                     i & 4 ? a->box.max.z : a->box.min.z};
    Vec3_MulMat3(local, &c[i], rot);
    Vec3_Add(&c[i], a->position);
  }
  // In the order of kBoxFaces: its first face, corners 0, 2, 6, 4, is the one at minimum x and so
  // has the normal -x.
  static const Vec3 kAxes[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  f32 best = -1.0f;
  for (i32 f = 0; f < 6; ++f) {
    Vec3 n;
    Vec3_MulMat3(kAxes[f], &n, rot);
    const f32 denom = Vec3_Dot(n, s.dir);
    // Only faces that the ray enters through are tried. A segment starting inside the box meets
    // nothing, as those faces lie behind it and give a negative t.
    if (!(denom < 0.0f)) continue;
    Vec3 sa;
    Vec3_Sub(s.start, &sa, c[kBoxFaces[f][0]]);
    const f32 t = -Vec3_Dot(sa, n) / denom;
    if (!(t >= 0.0f && t <= s.len) || (best >= 0 && t > best)) continue;
    const Vec3 quad[4] = {c[kBoxFaces[f][0]], c[kBoxFaces[f][1]], c[kBoxFaces[f][2]], c[kBoxFaces[f][3]]};
    if (!Geom_PointInPolyPlane(quad, n, Along(s.start, s.dir, t), 4)) continue;
    best = t;
    if (firstOnly) break;
  }
  return best;
}

bool ActorTraceable(const ActorRecord* a) {
  return a && a->state != ActorState_Disabled && !(a->flags & ActorFlag_NoCollide);
}

TraceGrid GridOf(const LandscapeGrid& g) {
  return {g.box[0], g.box[1], g.cellSizeX, g.cellSizeY, g.cellsX, g.cellsY};
}

// The first landscape face along the ray within limit: t, its face and the
// cell's face id; a negative t when none.
f32 LandscapeHit(const LevelObject* object, const Vec3& start, const Vec3& dir, f32 limit, ObjectFace* face,
                 i32* id) {
  ObjectMeshView v;
  const LandscapeGrid* g = Landscape_Grid(object);
  if (!g || !ObjectMesh_View(object, &v)) return -1.0f;
  const LandscapeGrid grid = *g;
  f32 found = -1.0f;
  Trace_WalkGrid(GridOf(grid), start, dir, limit, [&](i32 i, i32 j) {
    return !Landscape_ForCellFaces(v, grid, i, j, [&](const ObjectFace& f, i32 faceId) {
      // FaceHit may turn this copy; the face handed back keeps its stored normal.
      Vec3 n = f.normal;
      const f32 t = FaceHit(f.v, &n, f.twoSided && !(object->flags & kObjectFrontOnly), start, dir, limit);
      if (t < 0) return true;
      // The first face hit in the cell ends the search, without a comparison with the cell's other
      // faces.
      found = t, *face = f, *id = faceId;
      return false;
    });
  });
  return found;
}

}  // namespace

u32& TRACE_Normal = Words().normal;

u32 Trace_NormalAddress() { return Space_AddrOf(&Words().normal); }

Vec3* Trace_NormalStorage() {
  // Asking for the storage also makes the script word name it, so the traces call this only once
  // they have a hit to write.
  TRACE_Normal = Space_AddrOf(&Words().storage);
  return &Words().storage;
}

// A '*' accepts the whole rest at once, and pattern text after it is not looked at: "door*"
// matches "door" and "Door12". A '?' needs a character, so "door?" matches "door1" but not "door".
// Reaching a cap counts as the end of the text.
i32 Trace_NameMatches(const char* pattern, size_t patternCap, const char* name, size_t nameCap) {
  if (!pattern || !name) return 0;
  size_t p = 0, n = 0;
  for (;; ++p, ++n) {
    const char pc = p < patternCap ? pattern[p] : '\0';
    const char nc = n < nameCap ? name[n] : '\0';
    if (pc == '*') return 1;
    if (pc == '\0' || nc == '\0') return pc == nc;
    if (pc == '?') continue;
    if (std::tolower(u8(pc)) != std::tolower(u8(nc))) return 0;
  }
}

// ---- Actors ------------------------------------------------------------------------

i32 Actors_Trace(const Vec3* start, const Vec3* end, Vec3* hit, f32* distance, ActorRecord** actor) {
  if (!start || !end || !hit) return 0;
  // actor works both ways: on entry it names an actor to leave out, such as the one tracing, and
  // on a hit it receives the actor met. A miss leaves it unchanged.
  const ActorRecord* skip = actor ? *actor : nullptr;
  *hit = *end;
  Segment s;
  if (!MakeSegment(*start, *end, &s)) return 0;
  ActorRecord* found = nullptr;
  f32 best = 0.0f;
  // Slot 0 of the actor list is not tested.
  for (i32 i = 1; i < gActorList.count; ++i) {
    ActorRecord* a = Actor_RecordAt(i);
    if (!a || a == skip || !ActorTraceable(a) || !CoarseActorTest(a, s)) continue;
    const f32 t = ActorBoxHit(a, s, false);
    if (t >= 0 && (!found || t <= best)) found = a, best = t;
  }
  if (!found) return 0;
  *hit = Along(s.start, s.dir, best - kTracePullBack);
  // The full distance to the face, while the hit point lies kTracePullBack nearer to the start, so
  // the two do not describe the same point.
  if (distance) *distance = best;
  if (actor) *actor = found;
  return 1;
}

i32 Actor_Trace(const Vec3* start, const Vec3* end, Vec3* hit, f32* distance, ActorRecord* actor) {
  if (!start || !end || !hit) return 0;
  *hit = *end;
  Segment s;
  if (!ActorTraceable(actor) || !MakeSegment(*start, *end, &s) || !CoarseActorTest(actor, s)) return 0;
  const f32 t = ActorBoxHit(actor, s, true);
  if (t < 0) return 0;
  *hit = Along(s.start, s.dir, t - kTracePullBack);
  if (distance) *distance = t;
  return 1;
}

// ---- Objects -----------------------------------------------------------------------

i32 Objects_Trace(const Vec3* start, const Vec3* end, Vec3* hit, f32* distance, u32* object) {
  if (object) *object = 0;
  if (!start || !end || !hit) return 0;
  if (gSectors.count <= 0) return 0;
  Segment s;
  if (!MakeSegment(*start, *end, &s)) {
    *hit = *end;
    return 0;
  }
  CollectObjects(s.box, [&](LevelObject* o, bool own) {
    if (!o || (o->flags & kObjectNoTrace)) return;
    // A sector's own object is taken without a box test; included objects must touch the segment's
    // box and are added once, however many sectors include them.
    if (own) {
      PtrArray_Append(&gObjectCandidates, Space_AddrOf(o));
    } else if (BoxesOverlap(o->instance.box, s.box)) {
      PtrArray_AddUnique(&gObjectCandidates, Space_AddrOf(o));
    }
  });
  f32 best = 0.0f;
  LevelObject* found = nullptr;
  Vec3 bestNormal{};
  for (i32 k = 0; k < gObjectCandidates.count; ++k) {
    LevelObject* o = Candidate(k);
    if (!o) continue;
    // A landscape is searched through its grid, cell by cell along the ray, instead of face by
    // face.
    if (Object_IsLandscape(o)) {
      ObjectFace f;
      i32 id;
      const f32 t = LandscapeHit(o, s.start, s.dir, s.len, &f, &id);
      if (t >= 0 && (!found || t <= best)) found = o, best = t, bestNormal = f.normal;
      continue;
    }
    Object_ForEachFace(o, [&](const ObjectFace& f) {
      Vec3 n = f.normal;
      const f32 t = FaceHit(f.v, &n, f.twoSided && !(o->flags & kObjectFrontOnly), s.start, s.dir, s.len);
      if (t >= 0 && (!found || t <= best)) found = o, best = t, bestNormal = f.normal;
      return true;
    });
  }
  if (!found) {
    *hit = *end;
    return 0;
  }
  *Trace_NormalStorage() = bestNormal;
  *hit = Along(s.start, s.dir, best - kTracePullBack);
  if (distance) *distance = best;
  if (object) *object = Space_AddrOf(found);
  return 1;
}

i32 Object_Trace(const Vec3* start, const Vec3* end, LevelObject* object, Vec3* hit) {
  if (!object || !start || !end || !hit) return 0;
  Segment s;
  const bool usable = MakeSegment(*start, *end, &s);
  // These early returns leave hit as the caller passed it; only a miss after testing the faces
  // sets it to the end.
  if (!usable || !BoxesOverlap(object->instance.box, s.box)) return 0;
  f32 best = -1.0f;
  Object_ForEachFace(object, [&](const ObjectFace& f) {
    Vec3 n = f.normal;
    const f32 t = FaceHit(f.v, &n, false, s.start, s.dir, s.len);
    if (t >= 0 && (best < 0 || t <= best)) best = t;
    return true;
  });
  if (best < 0) {
    *hit = *end;
    return 0;
  }
  *hit = Along(s.start, s.dir, best - kTracePullBack);
  return 1;
}

i32 Objects_TraceDirection(TraceQuery* q) {
  if (!q) return 0;
  q->hitObject = 0;
  // hitDistance doubles as the limit of the search. It starts at the full length and shrinks with
  // each hit, so a later face counts only if it is as near or nearer.
  q->hitDistance = q->maxLength;
  // dir is used as given, not brought to length 1, so distances here are multiples of it. The
  // segment serves for its box and to refuse a ray without length.
  const Vec3 start = q->start, dir = q->dir;
  const f32 maxLength = q->maxLength;
  const Vec3 end = Along(start, dir, maxLength);
  Segment s;
  if (!MakeSegment(start, end, &s)) return 0;
  const bool byPattern = (q->flags & kTraceByPattern) != 0;
  // A pattern word that names no text in the space matches nothing.
  const u32 patternAddr = q->pattern;
  const i32 mode = q->patternMode;
  u32 patternLen = 0;
  const char* pattern = byPattern ? Space_Str(patternAddr, kMaxPattern, &patternLen) : nullptr;
  CollectObjects(s.box, [&](LevelObject* o, bool) {
    if (!o || (o->flags & kObjectNoTrace)) return;
    if (byPattern) {
      const bool match = Trace_NameMatches(pattern, patternLen, o->name, sizeof o->name) != 0;
      // A non-zero mode keeps the objects whose names match and zero keeps the others: "door*"
      // with mode 1 keeps "Door12", with mode 0 drops it.
      if (match != (mode != 0)) return;
    }
    if (BoxesOverlap(o->instance.box, s.box)) PtrArray_AddUnique(&gObjectCandidates, Space_AddrOf(o));
  });
  if (gObjectCandidates.count <= 0) return 0;
  bool any = false;
  const u32 normalAddr = Space_AddrOf(&q->hitNormal);
  for (i32 k = 0; k < gObjectCandidates.count; ++k) {
    LevelObject* o = Candidate(k);
    if (!o) continue;
    if (Object_IsLandscape(o)) {
      // This reads and shortens the same q->hitDistance, so landscapes and meshes compete for the
      // nearest hit in whatever order they come.
      any |= Landscape_TraceDir(q, o) != 0;
      continue;
    }
    Object_ForEachFace(o, [&](const ObjectFace& f) {
      Vec3 n = f.normal;
      const f32 t =
          FaceHit(f.v, &n, f.twoSided && !(o->flags & kObjectFrontOnly), start, dir, q->hitDistance);
      if (t < 0) return true;
      any = true;
      q->hitObject = Space_AddrOf(o);
      // Part and face index share one number: part 2, face 7 gives 131079. A landscape hit stores
      // its cell's face id instead.
      q->faceId = f.part * 65536 + f.index;
      q->hitDistance = t;
      q->hitNormal = f.normal;
      // The script word now points into the caller's query, so the query must stay in place for as
      // long as the normal is read.
      TRACE_Normal = normalAddr;
      return true;
    });
  }
  // Without a hit this is the far end of the ray. Unlike in the segment traces, the point is not
  // pulled back from the face.
  q->hitPoint = Along(start, dir, q->hitDistance);
  return any ? 1 : 0;
}

// ---- Landscape grids -----------------------------------------------------------------

i32 Landscape_Trace(const Vec3* start, const Vec3* dir, f32* length, Vec3* point, LevelObject* object) {
  if (!start || !dir || !length || !point || !object) return 0;
  ObjectFace f;
  i32 id;
  // length is the limit on entry and becomes the hit distance; on a miss length, point and the
  // script word stay unchanged.
  const f32 t = LandscapeHit(object, *start, *dir, *length, &f, &id);
  if (t < 0) return 0;
  *length = t;
  *point = Along(*start, *dir, t);
  *Trace_NormalStorage() = f.normal;
  return 1;
}

// Fills in all of the hit but hitPoint, which Objects_TraceDirection works out once the nearest
// hit is settled.
i32 Landscape_TraceDir(TraceQuery* q, LevelObject* object) {
  if (!q || !object) return 0;
  ObjectFace f;
  i32 id;
  const f32 t = LandscapeHit(object, q->start, q->dir, q->hitDistance, &f, &id);
  if (t < 0) return 0;
  q->hitObject = Space_AddrOf(object);
  q->hitDistance = t;
  q->faceId = id;
  q->hitNormal = f.normal;
  TRACE_Normal = Space_AddrOf(&q->hitNormal);
  return 1;
}

// ---- Contacts --------------------------------------------------------------------

i32 Contacts_FindGround(TraceQuery* q) {
  // With no contacts the query is left untouched, including results from an earlier search, so the
  // return value has to be checked first.
  if (!q || gContacts.count <= 0) return 0;
  q->hitObject = 0;
  q->hitDistance = q->maxLength;
  const Vec3 start = q->start, dir = q->dir;
  bool any = false;
  for (i32 k = 0; k < gContacts.count; ++k) {
    const ContactRecord* r = RecordArray_Get<ContactRecord>(&gContacts, k);
    if (!r || (r->flags & kContactIgnored)) continue;
    const Vec3 v[3] = {r->triangle[0], r->triangle[1], r->triangle[2]};
    Vec3 n = r->normal;
    // Contacts are met from the front only, and the shrinking hitDistance leaves the nearest one.
    // TRACE_Normal is not changed by this search.
    const f32 t = FaceHit(v, &n, false, start, dir, q->hitDistance);
    if (t < 0) continue;
    any = true;
    q->hitObject = r->object;
    q->faceId = r->faceId;
    q->hitDistance = t;
    q->hitNormal = r->normal;
  }
  q->hitPoint = Along(start, dir, q->hitDistance);
  return any ? 1 : 0;
}
