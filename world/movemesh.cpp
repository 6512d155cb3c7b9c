// The heroine's movement through the mesh level.
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "world/levelmesh.h"
#include "world/movement.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Moves the box through level triangles by repeated small corrections rather than by solving for
// one time of impact. MainActor_PrepareMove computes the step and lets the actors alter its end
// point, then GatherCandidates copies the nearby triangles once. Each pass clips those copies
// against the box where it now stands, chooses one contact and moves the box, and the actor's
// position is written only after the last pass. The clip results point into the candidate list, so
// that list must stay unchanged while they are in use. The query, wall push, matrix and
// preparation functions have external linkage because sector movement runs on them too.
u32 gGroundFace = 0;

namespace {

constexpr i32 kMovePasses = 20;
constexpr f32 kActorSweep = 200.0f;
constexpr f32 kQueryMargin = 10.0f;
// After a landing the clip box loses its lowest 10 units, so the floor just landed on is not met
// again and the next passes can look for steps and walls.
constexpr f32 kStepLift = 10.0f;
constexpr f32 kSettled = 0.001f;
// A normal z of 0.7 is a slope of about 45 degrees, and 0.9 below is about 26. A face between the
// two that fails the climb test is treated as a wall.
constexpr f32 kGroundSlope = 0.7f;
constexpr f32 kFloorSlope = 0.9f;
constexpr f32 kMinWallPush = 2.0f;
// Slack of the box's bounds against its planes before clipping is skipped.
constexpr f32 kBoundsSlack = 0.01f;

struct Candidate {
  Vec3 v[3];
  Vec3 normal;
  LevelFace* face;
};

// The part of one candidate inside the box. Its heights come from the clipped polygon, so a long
// ramp counts only where it passes through her.
struct ClipFace {
  Vec3 poly[kGeomTriBoxClipMax];
  i32 count;
  f32 high, low;
  const Candidate* source;
};

// Scratch of one call, kept to spare allocations (one game thread).
std::vector<Candidate> gCandidates;
std::vector<ClipFace> gClipFaces;

Vec3 Apply(const Mat3& m, const Vec3& v) {
  Vec3 out;
  Vec3_MulMat3(v, &out, m);
  return out;
}

// Turns about the box's own origin, so the planes must be rotated before they are moved to a
// position.
void RotatedBoxPlanes(const Box& box, const Mat3& rot, CollisionPlane planes[6]) {
  Geom_BoxPlanes(box, planes);
  for (i32 i = 0; i < 6; ++i) {
    planes[i].normal = Apply(rot, planes[i].normal);
    planes[i].point = Apply(rot, planes[i].point);
  }
}

Box RotatedBoxBounds(const Box& box, const Mat3& rot) {
  Vec3 corners[8];
  for (i32 i = 0; i < 8; ++i) {
    // The bits of i choose the corner: i = 5 takes max x, min y and max z.
    Vec3 c{i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z};
    corners[i] = Apply(rot, c);
  }
  Box out;
  Geom_BoundsOfPoints(&out, corners, 8);
  return out;
}

// Rejects a triangle only when all three vertices lie beyond the same limit. One that merely spans
// a corner of the region passes, and the clip decides later. There is no lower z limit.
bool FaceNearQuery(const Vec3 v[3], const MoveQuery& q) {
  auto some = [&](auto pred) { return pred(v[0]) || pred(v[1]) || pred(v[2]); };
  return some([&](const Vec3& p) { return p.x <= q.highX; }) && some([&](const Vec3& p) { return p.x >= q.lowX; }) &&
         some([&](const Vec3& p) { return p.y <= q.highY; }) && some([&](const Vec3& p) { return p.y >= q.lowY; }) &&
         some([&](const Vec3& p) { return p.z <= q.top; });
}

// Appends the faces of the cells under the query; a face in several cells
// is listed once per cell. Faces with bad vertex indices or no area are left
// out (a zero normal has no side to push her to).
void GatherCandidates(const MoveQuery& q) {
  gCandidates.clear();
  LevelFace* faces = LevelMesh_Faces();
  const Vec3* verts = LevelMesh_Vertices();
  if (!faces || !verts) return;
  for (i32 c = 0; c < gLevelCells.count; ++c) {
    const LevelCell* cell = LevelCells_At(c);
    if (!cell || cell->faceCount <= 0) continue;
    if (cell->box.max.x < q.lowX || cell->box.min.x > q.highX || cell->box.max.y < q.lowY ||
        cell->box.min.y > q.highY)
      continue;
    const i32 listCount = cell->faceCount;
    const u32* list = Space_Array<const u32>(cell->faces.a, u64(listCount));
    if (!list) continue;
    for (i32 k = 0; k < listCount; ++k) {
      if (list[k] >= gLevelMesh.faceCount) continue;
      LevelFace* f = &faces[list[k]];
      if (f->flags & kFaceNoCollide) continue;
      if (f->vertex[0] >= gLevelMesh.vertexCount || f->vertex[1] >= gLevelMesh.vertexCount ||
          f->vertex[2] >= gLevelMesh.vertexCount)
        continue;
      Candidate cand{{verts[f->vertex[0]], verts[f->vertex[1]], verts[f->vertex[2]]}, {}, f};
      if (!FaceNearQuery(cand.v, q)) continue;
      if (!Geom_FaceNormal(&cand.normal, cand.v[0], cand.v[1], cand.v[2])) continue;
      gCandidates.push_back(cand);
    }
  }
}

bool OutsideBounds(const Vec3 v[3], const Box& b) {
  auto all = [&](auto pred) { return pred(v[0]) && pred(v[1]) && pred(v[2]); };
  return all([&](const Vec3& p) { return p.x < b.min.x; }) || all([&](const Vec3& p) { return p.x > b.max.x; }) ||
         all([&](const Vec3& p) { return p.y < b.min.y; }) || all([&](const Vec3& p) { return p.y > b.max.y; }) ||
         all([&](const Vec3& p) { return p.z < b.min.z; }) || all([&](const Vec3& p) { return p.z > b.max.z; });
}

// Clips every candidate against the box at pos whose bottom is raised by lift.
void ClipCandidates(const Box& box, const Mat3& rot, const Vec3& pos, f32 lift) {
  gClipFaces.clear();
  Box raised = box;
  raised.min.z += lift;
  CollisionPlane planes[6];
  RotatedBoxPlanes(raised, rot, planes);
  // The offsets are computed after the points have moved, because they depend on the final
  // position of each plane.
  for (CollisionPlane& p : planes) Vec3_Add(&p.point, pos);
  Geom_SetPlaneOffsets(planes, 6);
  // The clip is exact; the bounds only skip triangles that plainly miss.
  Box bounds = RotatedBoxBounds(raised, rot);
  Vec3 slack{kBoundsSlack, kBoundsSlack, kBoundsSlack};
  Vec3_Add(&bounds.max, pos);
  Vec3_Add(&bounds.max, slack);
  Vec3_Add(&bounds.min, pos);
  Vec3_Sub(bounds.min, &bounds.min, slack);
  for (const Candidate& cand : gCandidates) {
    if (OutsideBounds(cand.v, bounds)) continue;
    ClipFace cf;
    cf.count = Geom_ClipPolyToPlanes(planes, 6, cand.v, cf.poly, kGeomTriBoxClipMax);
    if (cf.count <= 0) continue;
    cf.high = cf.low = cf.poly[0].z;
    for (i32 i = 1; i < cf.count; ++i) {
      cf.high = std::max(cf.high, cf.poly[i].z);
      cf.low = std::min(cf.low, cf.poly[i].z);
    }
    cf.source = &cand;
    gClipFaces.push_back(cf);
  }
}

const ClipFace* GroundCandidate(const Vec3& dir, f32 bottom) {
  const ClipFace* best = nullptr;
  for (const ClipFace& cf : gClipFaces) {
    // Faces she is moving away from are skipped. With a zero dir every dot product is 0, so all
    // faces stay eligible.
    if (Vec3_Dot(cf.source->normal, dir) > 0) continue;
    // The highest clip wins whatever its slope, and the caller tests whether it can be walked on.
    // At equal height a walkable face replaces the earlier choice, so a wall's top edge does not
    // hide the floor beside it.
    if (!best || cf.high > best->high || (cf.high == best->high && cf.source->normal.z >= kGroundSlope))
      best = &cf;
  }
  return best && best->high >= bottom ? best : nullptr;
}

const ClipFace* MostOpposing(const Vec3& dir) {
  const ClipFace* best = nullptr;
  f32 bestDot = 0;
  for (const ClipFace& cf : gClipFaces) {
    f32 d = Vec3_Dot(cf.source->normal, dir);
    if (d > 0) continue;
    // On a tie the later face wins, so with a zero dir this is the last face clipped.
    if (!best || d <= bestDot) best = &cf, bestDot = d;
  }
  return best;
}

void TouchFace(ActorRecord* actor, LevelFace* face) {
  if (face->flags & kFaceHarmful) Actor_Message(actor, ActorMsg_Hit, 0, 0);
  face->flags |= kFaceTouched;
}

}  // namespace

// The box at the start and at the end of the path are both covered. Moving from x 100 to 130 with
// a box of -20 to 20 gives 70 to 160.
MoveQuery Move_Query(const MoveSetup& m, const Box& box) {
  MoveQuery q;
  const Vec3 &o = m.oldPos, &n = m.newPos;
  if (m.delta.x > 0) {
    q.lowX = o.x + box.min.x - kQueryMargin, q.highX = n.x + box.max.x + kQueryMargin;
  } else {
    q.lowX = n.x + box.min.x - kQueryMargin, q.highX = o.x + box.max.x + kQueryMargin;
  }
  if (m.delta.y > 0) {
    q.lowY = o.y + box.min.y - kQueryMargin, q.highY = n.y + box.max.y + kQueryMargin;
  } else {
    q.lowY = n.y + box.min.y - kQueryMargin, q.highY = o.y + box.max.y + kQueryMargin;
  }
  q.top = box.max.z + (m.delta.z > 0 ? n.z : o.z) + kQueryMargin;
  return q;
}

void Move_PushFromWall(Vec3* pos, const Vec3& n, f32 moveLen) {
  const f32 len = std::sqrt(n.x * n.x + n.y * n.y);
  // A wall normal with no horizontal part has no side to push her to.
  if (!(len > 0.0f)) return;
  // A step of 30 pushes 6 units, while a step of 5 would push 1 and is raised to 2. Dividing by
  // len makes a leaning wall push as far as an upright one.
  const f32 push = std::max(0.2f * moveLen, kMinWallPush);
  pos->x += n.x / len * push;
  pos->y += n.y / len * push;
}

Mat3 Move_RotationMatrix(const Rot3& rot) {
  f32 ca = Math_Cos(rot.yaw), sa = Math_Sin(rot.yaw);
  f32 cb = Math_Cos(rot.pitch), sb = Math_Sin(rot.pitch);
  f32 cc = Math_Cos(rot.roll), sc = Math_Sin(rot.roll);
  // Rz(a) Ry(b) Rx(c)
  Mat3 m;
  Mat3_Set(&m, ca * cb, ca * sb * sc - sa * cc, ca * sb * cc + sa * sc,  //
           sa * cb, sa * sb * sc + ca * cc, sa * sb * cc - ca * sc,      //
           -sb, cb * sc, cb * cc);
  return m;
}

void MainActor_PrepareMove(ActorRecord* actor, MoveSetup* m) {
  MainActorControl* ctl = MainActor_GetControl();
  Mat3 rot = Move_RotationMatrix(actor->rotation);
  RotatedBoxPlanes(actor->box, rot, ctl->boxPlanes);
  ctl->box = RotatedBoxBounds(actor->box, rot);

  m->oldPos = actor->position;
  Vec3_Scale(actor->velocity, &m->delta, G_TimePast);
  Vec3_Sum(m->oldPos, &m->newPos, m->delta);
  m->moveLen = Vec3_Length(m->delta);
  f32 speed = Vec3_Length(actor->velocity);
  m->dir = {0, 0, 0};
  // At rest dir stays zero, which avoids a division by zero.
  if (speed > 0) Vec3_Scale(actor->velocity, &m->dir, 1.0f / speed);

  Box swept;
  swept.min = {std::min(m->oldPos.x, m->newPos.x) - kActorSweep, std::min(m->oldPos.y, m->newPos.y) - kActorSweep,
               std::min(m->oldPos.z, m->newPos.z) - kActorSweep};
  swept.max = {std::max(m->oldPos.x, m->newPos.x) + kActorSweep, std::max(m->oldPos.y, m->newPos.y) + kActorSweep,
               std::max(m->oldPos.z, m->newPos.z) + kActorSweep};
  // Only newPos is corrected by the actors; delta, moveLen and dir go on describing the intended
  // step.
  MainActor_CollideActors(swept, &m->newPos, m->dir);
}

i32 MainActor_MoveMesh(ActorRecord* actor) {
  MoveSetup m;
  MainActor_PrepareMove(actor, &m);
  gGroundFace = 0;
  const Box box = actor->box;
  const Mat3 rot = Move_RotationMatrix(actor->rotation);
  // Gathered once for all passes, around the path as the actor pass left it.
  GatherCandidates(Move_Query(m, box));

  Vec3& pos = m.newPos;
  f32 lift = 0.0f;
  for (i32 pass = 0; pass < kMovePasses && !gCandidates.empty(); ++pass) {
    ClipCandidates(box, rot, pos, lift);
    if (gClipFaces.empty()) break;
    // Without a ground face the target becomes pos.z plus lift. At lift 0 that counts as settled;
    // after a landing it is 10 away, so the walls are still examined.
    f32 bottom = pos.z + box.min.z + lift;
    const ClipFace* ground = GroundCandidate(m.dir, bottom);
    f32 target = (ground ? ground->high : bottom) - box.min.z;
    if (std::fabs(pos.z - target) < kSettled) break;
    // The climb is measured from the height at the start of the step, so repeated passes cannot
    // add up to a higher one. With moveLen 12 and a start at 100, a target of 111 is taken and one
    // of 113 is not.
    if (ground && ground->source->normal.z >= kGroundSlope && target - m.oldPos.z < m.moveLen) {
      pos.z = target;
      actor->velocity.z = 0;
      gGroundFace = Space_AddrOf(ground->source->face);
      lift = kStepLift;
      TouchFace(actor, ground->source->face);
      continue;
    }
    // Reached when the highest contact is too steep or too far up: the face most against her
    // motion is then answered as floor, ceiling or wall.
    const ClipFace* w = MostOpposing(m.dir);
    if (!w) break;
    const Vec3& n = w->source->normal;
    if (n.z >= kFloorSlope) {
      pos.z = w->high - box.min.z;
      lift = kStepLift;
      gGroundFace = Space_AddrOf(w->source->face);
      actor->velocity.z = 0;
    } else if (n.z <= -kFloorSlope) {
      pos.z = w->low - box.max.z;
      // The ceiling now lies on her top plane and is met again in the next
      // pass: bounce only a rising speed, so that it turns once.
      if (actor->velocity.z > 0) actor->velocity.z *= -0.5f;
    } else {
      Move_PushFromWall(&pos, n, m.moveLen);
    }
    TouchFace(actor, w->source->face);
  }
  actor->position = pos;
  MainActor_GetControl()->moveBox = box;
  return 1;
}

i32 Angle_TurnToward(i32 target, i32 current, i32 maxLag, f32 rate) {
  if (current == target) return target;
  i32 t = target & 0xFFFF, c = current & 0xFFFF;
  // Adding a full turn to the smaller angle makes the difference run the short way. Target 100 and
  // current 65500 become 65636 and 65500, so she turns up by at most 136.
  if (std::abs(t - c) > 32768) (c <= t ? c : t) += 65536;
  // Truncation means a product below 1 gives no turn by itself; only the lag limit can then move
  // the angle.
  i32 step = Math_TruncI32(G_TimePast * rate);
  if (t - c > 0) {
    c += step;
    if (c > t) return t & 0xFFFF;
    // Continuing that example, a step of 50 reaches 65550. A maxLag of 40 pulls it on to 65596,
    // returned as 60, while a maxLag of 100 leaves 65550, returned as 14.
    if (c + maxLag < t) return (t - maxLag) & 0xFFFF;
    return c & 0xFFFF;
  }
  c -= step;
  if (c < t) return t & 0xFFFF;
  if (c - maxLag > t) return (t + maxLag) & 0xFFFF;
  return c & 0xFFFF;
}
