// The heroine's movement through a sector level: the faces of the level
// objects near her path go into the contact list, and the resolution passes
// of the mesh-level movement run on them with her unturned box. An object is
// asked (the touch message) before she reacts to one of its triangles; one
// that answers 2 is not solid for the rest of the step: water works so.
#include "actors/mainactor.h"
#include "world/contacts.h"
#include "world/level.h"
#include "world/movement.h"
#include "world/objectfaces.h"
#include "world/sector.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr i32 kMovePasses = 20;
constexpr f32 kQueryWiden = 20.0f;
constexpr f32 kQueryBelow = 120.0f;
constexpr f32 kQueryAbove = 30.0f;
constexpr f32 kStepLift = 10.0f;
constexpr f32 kSettled = 0.001f;
constexpr f32 kGroundSlope = 0.7f;
constexpr f32 kFloorSlope = 0.7f;
constexpr f32 kFacingLift = 10.0f;
constexpr f32 kFacingSlope = 0.69f;
constexpr u32 kTouchIgnore = 2;

// The heights of each record's clip in the current pass (one game thread).
struct ClipHeights {
  f32 high, low;
};
std::vector<ClipHeights> gHeights;

ContactRecord* Record(i32 k) { return RecordArray_Get<ContactRecord>(&gContacts, k); }

void GatherObjects(const f32 q[6]) {
  static const f32 kZero[3] = {0, 0, 0};
  gObjectCandidates.count = 0;
  for (i32 s = 0; s < gSectors.count; ++s) {
    const Sector* sector = Level_Sector(s);
    if (!sector || !Box_Overlap(sector->worldBox, q, kZero)) continue;
    const LevelObject* own = Level_Object(sector->objectIndex);
    if (own && !(own->flags & kObjectNoCollide)) PtrArray_Append(&gObjectCandidates, Space_AddrOf(own));
    for (i32 k = 0; k < sector->includes.count; ++k) {
      const LevelObject* o = Level_Object(i32(PtrList_Get(&sector->includes, k)));
      if (o && !(o->flags & kObjectNoCollide) && Box_Overlap(o->instance.box, q, kZero))
        PtrArray_AddUnique(&gObjectCandidates, Space_AddrOf(o));
    }
  }
}

bool NearQuery(const Vec3 v[3], const f32 q[6]) {
  for (i32 axis = 0; axis < 3; ++axis) {
    auto c = [&](const Vec3& p) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
    const f32 a = c(v[0]), b = c(v[1]), d = c(v[2]);
    if (!(a <= q[axis + 3] || b <= q[axis + 3] || d <= q[axis + 3])) return false;
    if (!(a >= q[axis] || b >= q[axis] || d >= q[axis])) return false;
  }
  return true;
}

// A landscape's triangles in the cells under the query that reach into its
// height range (their x and y may lie off the path: it costs a clip).
template <class Add>
void FillLandscape(const LevelObject* o, const f32 q[6], Add&& add) {
  ObjectMeshView v;
  const LandscapeGrid* gp = Landscape_Grid(o);
  if (!gp || !ObjectMesh_View(o, &v)) return;
  const LandscapeGrid g = *gp;
  if (!(g.cellSizeX > 0 && g.cellSizeY > 0) || !std::isfinite(g.cellSizeX) || !std::isfinite(g.cellSizeY)) return;
  auto cell = [](f32 at, f32 origin, f32 size, i32 count) {
    const f64 c = std::trunc((f64(at) - origin) / size);
    return std::isnan(c) ? -1 : i32(std::clamp(c, -1.0, f64(count)));
  };
  const i32 i0 = std::max(cell(q[0], g.box[0], g.cellSizeX, g.cellsX), 0);
  const i32 i1 = std::min(cell(q[3], g.box[0], g.cellSizeX, g.cellsX), g.cellsX - 1);
  const i32 j0 = std::max(cell(q[1], g.box[1], g.cellSizeY, g.cellsY), 0);
  const i32 j1 = std::min(cell(q[4], g.box[1], g.cellSizeY, g.cellsY), g.cellsY - 1);
  for (i32 j = j0; j <= j1; ++j)
    for (i32 i = i0; i <= i1; ++i) {
      const bool more = Landscape_ForCellFaces(v, g, i, j, [&](const ObjectFace& f, i32 id) {
        const bool low = f.v[0].z <= q[5] || f.v[1].z <= q[5] || f.v[2].z <= q[5];
        const bool high = f.v[0].z >= q[2] || f.v[1].z >= q[2] || f.v[2].z >= q[2];
        return !(low && high) || add(f, id);
      });
      if (!more) return;
    }
}

// The triangles of the candidates near the query; when the list cannot grow
// the rest is left out.
void FillContacts(const f32 q[6], const Vec3& old) {
  gContacts.count = 0;
  for (i32 c = 0; c < gObjectCandidates.count; ++c) {
    const u32 addr = PtrArray_Get(&gObjectCandidates, c);
    const LevelObject* o = Space_Ptr<LevelObject>(addr);
    if (!o) continue;
    const bool frontOnly = (o->flags & kObjectFrontOnly) != 0;
    bool full = false;
    auto add = [&](const ObjectFace& f, i32 faceId) {
      ContactRecord r{};
      r.triangle[0] = f.v[0], r.triangle[1] = f.v[1], r.triangle[2] = f.v[2];
      r.triangleCount = 3;
      r.normal = f.normal;
      r.object = addr;
      r.faceId = faceId;
      full = RecordArray_Append(&gContacts, &r) < 0;
      return !full;
    };
    // A two-sided face is turned toward her old position.
    auto facing = [&](const ObjectFace& f) {
      ObjectFace turned = f;
      if (f.twoSided && !frontOnly) {
        Vec3 v;
        Vec3_Sub(old, &v, f.v[0]);
        if (std::fabs(f.normal.z) > kFacingSlope) v.z += kFacingLift;
        if (Vec3_Dot(v, f.normal) < 0) turned.normal = {-f.normal.x, -f.normal.y, -f.normal.z};
      }
      return turned;
    };
    if (Object_IsLandscape(o)) {
      FillLandscape(o, q, [&](const ObjectFace& f, i32 id) { return add(facing(f), id); });
      if (full) return;
      continue;
    }
    Object_ForEachFace(o, [&](const ObjectFace& f) {
      if (!NearQuery(f.v, q)) return true;
      return add(facing(f), f.part * 65536 + f.index);
    });
    if (full) return;
  }
}

// Clips every record that is not ignored against the box at pos with its
// bottom raised by lift; false when nothing is inside.
bool ClipContacts(const Box& box, const Vec3& pos, f32 lift) {
  Box raised = box;
  raised.min.z += lift;
  CollisionPlane planes[6];
  Geom_BoxPlanes(raised, planes);
  for (CollisionPlane& p : planes) Vec3_Add(&p.point, pos);
  Geom_SetPlaneOffsets(planes, 6);
  gHeights.resize(size_t(gContacts.count));
  bool any = false;
  for (i32 k = 0; k < gContacts.count; ++k) {
    ContactRecord* r = Record(k);
    r->clippedCount = 0;
    if (r->flags & kContactIgnored) continue;
    Vec3 poly[kGeomTriBoxClipMax];
    const i32 n = Geom_ClipPolyToPlanes(planes, 6, r->triangle, poly, kGeomTriBoxClipMax);
    if (n <= 0) continue;
    any = true;
    const i32 kept = std::min<i32>(n, i32(std::size(r->clipped)));
    std::copy(poly, poly + kept, r->clipped);
    r->clippedCount = kept;
    ClipHeights& h = gHeights[size_t(k)];
    h.high = h.low = poly[0].z;
    for (i32 i = 1; i < n; ++i) h.high = std::max(h.high, poly[i].z), h.low = std::min(h.low, poly[i].z);
  }
  return any;
}

bool Usable(const ContactRecord* r) { return r->clippedCount > 0 && !(r->flags & kContactIgnored); }

i32 GroundCandidate(const Vec3& dir, f32 bottom) {
  i32 best = -1;
  for (i32 k = 0; k < gContacts.count; ++k) {
    const ContactRecord* r = Record(k);
    if (!Usable(r) || Vec3_Dot(r->normal, dir) > 0) continue;
    if (best < 0 || gHeights[size_t(k)].high >= gHeights[size_t(best)].high) best = k;
  }
  return best >= 0 && gHeights[size_t(best)].high >= bottom ? best : -1;
}

i32 MostOpposing(const Vec3& dir) {
  i32 best = -1;
  f32 bestDot = 0;
  for (i32 k = 0; k < gContacts.count; ++k) {
    const ContactRecord* r = Record(k);
    if (!Usable(r)) continue;
    const f32 d = Vec3_Dot(r->normal, dir);
    if (d > 0) continue;
    if (best < 0 || d <= bestDot) best = k, bestDot = d;
  }
  return best;
}

// Puts the touch message to the record's object; false when the object
// answers that it is not solid, all its records then being ignored.
bool Touch(i32 k) {
  const u32 addr = Record(k)->object;
  LevelObject* o = Space_Ptr<LevelObject>(addr);
  if (!o || Object_Message(o, ObjMsg_Touch, 0, 0) != kTouchIgnore) return true;
  for (i32 i = 0; i < gContacts.count; ++i) {
    ContactRecord* r = Record(i);
    if (r->object == addr) r->flags |= kContactIgnored, r->clippedCount = 0;
  }
  return false;
}

void StandOn(i32 k) {
  gGroundFace = kGroundOnObject;
  gStandOnObject = Record(k)->object;
}

}  // namespace

i32 MainActor_MoveSectors(ActorRecord* actor) {
  MoveSetup m;
  MainActor_PrepareMove(actor, &m);
  const Box box = actor->box;
  MainActorControl* ctl = MainActor_GetControl();
  const MoveQuery mq = Move_Query(m, box);
  const f32 q[6] = {mq.lowX - kQueryWiden,
                    mq.lowY - kQueryWiden,
                    m.newPos.z + box.min.z - kQueryBelow,
                    mq.highX + kQueryWiden,
                    mq.highY + kQueryWiden,
                    box.max.z + (m.delta.z > 0 ? m.newPos.z : m.oldPos.z) + kQueryAbove};
  GatherObjects(q);
  Vec3& pos = m.newPos;
  if (gObjectCandidates.count > 0) {
    FillContacts(q, m.oldPos);
    f32 step = 0.0f;
    for (i32 pass = 0; pass < kMovePasses; ++pass) {
      if (!ClipContacts(box, pos, step)) break;
      const f32 bottom = pos.z + box.min.z + step;
      const i32 ground = GroundCandidate(m.dir, bottom);
      const f32 target = (ground >= 0 ? gHeights[size_t(ground)].high : bottom) - box.min.z;
      if (std::fabs(pos.z - target) < kSettled) break;
      if (ground >= 0 && Record(ground)->normal.z >= kGroundSlope && target - m.oldPos.z < m.moveLen &&
          Touch(ground)) {
        pos.z = target;
        StandOn(ground);
        step = kStepLift;
        continue;
      }
      const i32 w = MostOpposing(m.dir);
      if (w < 0) break;
      if (!Touch(w)) continue;
      const Vec3 n = Record(w)->normal;
      if (n.z >= kFloorSlope) {
        pos.z = gHeights[size_t(w)].high - box.min.z;
        step = kStepLift;
        StandOn(w);
      } else if (n.z <= -kFloorSlope) {
        pos.z = gHeights[size_t(w)].low - box.max.z;
        // As on mesh levels: the ceiling lies on her top plane in the next
        // pass too, so only a rising speed turns, and only once.
        if (actor->velocity.z > 0) actor->velocity.z *= -0.5f;
      } else {
        Move_PushFromWall(&pos, n, m.moveLen);
      }
    }
  }
  actor->position = pos;
  ctl->moveBox = box;
  return 1;
}
