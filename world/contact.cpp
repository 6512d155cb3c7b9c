// The heroine against the other actors: cylinder and oriented-box contact
// tests, and the pass that puts each contact to the actor's handler.
#include "actors/mainactor.h"
#include "world/movement.h"

#include <algorithm>
#include <cmath>

// Finds the actors that the heroine's step touches and lets their handlers decide what happens to
// her. MainActor_CollideActors filters gActorList, runs Contact_Cylinder or Contact_Box by the
// actor's flag and gives a hit to Answer, which messages the actor and corrects the shared
// position. Later actors are tested against the position left by earlier ones, so list order
// matters. gStandOnActor is cleared when a pass starts and set again by StandOn; the pass holds
// the old value to recognise the actor she stood on before.
ActorRecord* gStandOnActor = nullptr;

namespace {

constexpr f32 kStandTolerance = 10.0f;
// A face whose normal has at least this much z, up or down, is treated as a floor or an underside;
// the rest are walls.
constexpr f32 kFaceSlope = 0.7f;
constexpr f32 kWallMargin = 0.1f;
constexpr f32 kMinRelativeSpeed = 0.0025f;
constexpr f32 kCoincident = 1e-6f;
// A box face clipped by the six planes of her box: four corners plus one
// point per plane at most.
constexpr i32 kBoxFaceMax = 4 + 6;

// Indices into the corners as Corner numbers them: bottom, top, then the four sides. They are
// wound so that the first three corners give an outward normal; changing the order of one row
// would turn its face inside out.
constexpr u8 kBoxFaces[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

struct BoxFace {
  Vec3 poly[kBoxFaceMax];  // relative to her test position
  i32 count;
  Vec3 normal;  // outward, of the unclipped face
  // Approach direction dotted with the normal: negative when she moves into the face.
  f32 approach;
};

Vec3 Apply(const Mat3& m, const Vec3& v) {
  Vec3 out;
  Vec3_MulMat3(v, &out, m);
  return out;
}

// Corners 0 to 3 go round the bottom and 4 to 7 round the top in the same order, so 6 lies
// straight above 2.
Vec3 Corner(const Box& b, i32 i) {
  static constexpr u8 kX[8] = {0, 1, 1, 0, 0, 1, 1, 0}, kY[8] = {0, 0, 1, 1, 0, 0, 1, 1};
  return {kX[i] ? b.max.x : b.min.x, kY[i] ? b.max.y : b.min.y, i >= 4 ? b.max.z : b.min.z};
}

void WorldCorners(const Box& box, const Rot3& rot, const Vec3& pos, Vec3 out[8]) {
  Mat3 m = Move_RotationMatrix(rot);
  for (i32 i = 0; i < 8; ++i) {
    out[i] = Apply(m, Corner(box, i));
    Vec3_Add(&out[i], pos);
  }
}

// Her planes (this step's boxPlanes) moved to pos, offsets set.
void HeroinePlanes(const Vec3& pos, CollisionPlane planes[6]) {
  const MainActorControl* ctl = MainActor_GetControl();
  for (i32 i = 0; i < 6; ++i) {
    planes[i] = ctl->boxPlanes[i];
    Vec3_Add(&planes[i].point, pos);
  }
  // The offsets depend on the points, so this has to follow the move.
  Geom_SetPlaneOffsets(planes, 6);
}

// Extent of a box toward the horizontal direction w in its actor's frame: w
// is turned by -roll about X, then -pitch about Y, then -yaw about Z.
f32 Extent(const Box& box, const Rot3& rot, f32 wx, f32 wy) {
  f32 cc = Math_Cos(rot.roll), sc = Math_Sin(rot.roll);
  f32 cb = Math_Cos(rot.pitch), sb = Math_Sin(rot.pitch);
  f32 ca = Math_Cos(rot.yaw), sa = Math_Sin(rot.yaw);
  f32 x1 = wx, y1 = cc * wy, z1 = -sc * wy;
  f32 x2 = cb * x1 - sb * z1, y2 = y1;
  f32 lx = ca * x2 + sa * y2, ly = -sa * x2 + ca * y2;
  // The reach is taken from the box sides that the turned direction points at. For an unrotated
  // box reaching 3 in x and 4 in y, direction (0.6, 0.8) gives sqrt(1.8² + 3.2²), about 3.67, so
  // the outline is rounded and falls short of the corner at 5.
  f32 ex = lx >= 0 ? box.max.x : box.min.x, ey = ly >= 0 ? box.max.y : box.min.y;
  return std::sqrt(ex * lx * ex * lx + ey * ly * ey * ly);
}

bool Overlaps(const Box& a, const Vec3& d, const Box& b) {
  return a.min.x + d.x <= b.max.x && a.max.x + d.x >= b.min.x && a.min.y + d.y <= b.max.y &&
         a.max.y + d.y >= b.min.y && a.min.z + d.z <= b.max.z && a.max.z + d.z >= b.min.z;
}

// Point of the edge nearest to her axis, measured in x and y, with z carried along. From (-1, 2,
// 0) to (3, 2, 8), t is 4 / 16 = 0.25 and the answer is (0, 2, 2). A vertical edge has no
// horizontal length, so its first end is used and nothing is divided by zero.
Vec3 EdgeNearest(const Vec3& a, const Vec3& b) {
  f32 ex = b.x - a.x, ey = b.y - a.y, ee = ex * ex + ey * ey;
  if (ee == 0) return a;
  f32 t = -(a.x * ex + a.y * ey) / ee;
  if (t <= 0) return a;
  if (t >= 1) return b;
  return {a.x + t * ex, a.y + t * ey, a.z + t * (b.z - a.z)};
}

// Calls f(nearest point) for each edge, the closing edge first.
template <typename F>
void ForEachEdge(const BoxFace& f, F fn) {
  for (i32 i = 0; i < f.count; ++i) {
    i32 from = i == 0 ? f.count - 1 : i - 1;
    fn(EdgeNearest(f.poly[from], f.poly[i]));
  }
}

// True when her axis passes through the face, or when its outline comes closer to the axis than r.
bool Reach(const BoxFace& f, f32 r) {
  if (Geom_PointInPoly2D(f.poly, f.count)) return true;
  f32 best = INFINITY;
  ForEachEdge(f, [&](const Vec3& c) { best = std::min(best, std::sqrt(c.x * c.x + c.y * c.y)); });
  return best < r;
}

// Height of the face where she can stand on it. A highest corner farther out than r is replaced by
// the height of the plane at r in that direction: with normal (-0.6, 0, 0.8), corner (10, 0, 7.5)
// and r = 4 the result is 3. The division needs a z part in the normal, which Classify ensures by
// calling this for floor faces.
f32 TopHigh(const BoxFace& f, f32 r) {
  const Vec3* v = &f.poly[0];
  for (i32 i = 1; i < f.count; ++i)
    if (f.poly[i].z > v->z) v = &f.poly[i];
  f32 s = std::sqrt(v->x * v->x + v->y * v->y);
  if (s <= r) return v->z;
  const Vec3& n = f.normal;
  return (Vec3_Dot(n, *v) - n.x * v->x * r / s - n.y * v->y * r / s) / n.z;
}

struct Classified {
  i32 side = 0;  // 0 no contact
  f32 value = 0;
  f32 depth = 0;
  Vec3 push{0, 0, 0};
  bool clearWall = false;  // ends the whole test
};

// An underside counts if it was above her old head, a floor if its top is at most kStandTolerance
// over her foot; both must also be within reach. The value is filled in even without a contact.
Classified Classify(const BoxFace& f, f32 r, f32 oldTop, f32 foot) {
  Classified c;
  const Vec3& n = f.normal;
  if (n.z <= -kFaceSlope) {
    f32 low = f.poly[0].z;
    for (i32 i = 1; i < f.count; ++i) low = std::min(low, f.poly[i].z);
    if (low > oldTop && Reach(f, r)) c.side = ContactTest_Below;
    c.value = low;
  } else if (n.z >= kFaceSlope) {
    f32 high = TopHigh(f, r);
    if (high <= foot + kStandTolerance && Reach(f, r)) c.side = ContactTest_Above;
    c.value = high;
  } else {
    f32 hl = std::sqrt(n.x * n.x + n.y * n.y);
    Vec3 h{n.x / hl, n.y / hl, 0};
    f32 clearance = INFINITY;
    ForEachEdge(f, [&](const Vec3& p) { clearance = std::min(clearance, -(h.x * p.x + h.y * p.y)); });
    // One wall wholly out of reach makes Contact_Box answer no contact, whatever the other faces
    // say.
    if (clearance >= r && clearance > 0) {
      c.clearWall = true;
      return c;
    }
    c.side = ContactTest_Side;
    // The margin leaves her just clear of the wall: with r = 20 and clearance 15 the depth is 5.1.
    c.value = c.depth = r + kWallMargin - clearance;
    c.push = h;
  }
  return c;
}

// The approach direction: relative to a moving actor, else her own. When
// she moves exactly with the actor there is none, and her direction is used.
Vec3 Approach(const ActorRecord* actor, const Vec3& dir) {
  const Vec3& av = actor->velocity;
  if (av.x == 0 && av.y == 0 && av.z == 0) return dir;
  Vec3 rel;
  Vec3_Sub(gMainActor ? gMainActor->velocity : Vec3{0, 0, 0}, &rel, av);
  f32 len = Vec3_Length(rel);
  if (len <= 0) return dir;
  Vec3_Scale(rel, &rel, 1.0f / len);
  return rel;
}

// Fills faces from the front and returns how many were kept; n advances only for a kept face, so
// the slot of a dropped one is used again.
i32 CollectBoxFaces(const ActorRecord* actor, const Vec3& newPos, const Vec3& approach, BoxFace faces[6]) {
  CollisionPlane planes[6];
  HeroinePlanes(newPos, planes);
  Vec3 corners[8];
  WorldCorners(actor->box, actor->rotation, actor->position, corners);
  i32 n = 0;
  for (const auto& fc : kBoxFaces) {
    Vec3 quad[4] = {corners[fc[0]], corners[fc[1]], corners[fc[2]], corners[fc[3]]};
    BoxFace& f = faces[n];
    // A flat box has faces without area: they have no side to meet.
    if (!Geom_FaceNormal(&f.normal, quad[0], quad[1], quad[2])) continue;
    f.count = Geom_ClipPolyToPlanesB(planes, 6, quad, 4, f.poly, kBoxFaceMax);
    if (f.count <= 0) continue;
    // Her planes are in world coordinates, so the polygon can become relative to her only after
    // clipping.
    for (i32 i = 0; i < f.count; ++i) Vec3_Sub(f.poly[i], &f.poly[i], newPos);
    f.approach = Vec3_Dot(approach, f.normal);
    ++n;
  }
  return n;
}

}  // namespace

// The unrotated boxes give a quick rejection, then the horizontal distance is compared with the
// two extents along the line between the centres. under[1] is set before any test; depth, push and
// side count only when 1 is returned.
i32 Contact_Cylinder(const ActorRecord* actor, const Vec3& newPos, const Vec3& dir, const f32 heights[2],
                     f32 under[2], f32* depth, Vec3* push, i32* side) {
  under[1] = actor->box.min.z + actor->position.z;
  const ActorRecord* her = gMainActor;
  if (!her) return 0;
  Vec3 d;
  Vec3_Sub(actor->position, &d, newPos);
  if (!Overlaps(actor->box, d, her->box)) return 0;
  f32 dist = std::sqrt(d.x * d.x + d.y * d.y);
  f32 ux, uy;
  if (dist > kCoincident) {
    ux = d.x / dist, uy = d.y / dist;
  } else {
    // Same axis: push her back along her horizontal movement, or her facing.
    f32 hl = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    if (hl > kCoincident) {
      ux = dir.x / hl, uy = dir.y / hl;
    } else {
      ux = Math_Cos(her->rotation.yaw), uy = Math_Sin(her->rotation.yaw);
    }
    dist = 0;
  }
  *push = {-ux, -uy, 0};
  f32 sum = Extent(her->box, her->rotation, ux, uy) + Extent(actor->box, actor->rotation, -ux, -uy);
  if (!(dist < sum)) return 0;
  *depth = sum - dist;
  // With her foot at 100, a top below 110 is stood on. Otherwise an underside above her old head
  // is a contact from below, and what remains is a side contact.
  if (actor->box.max.z + actor->position.z < heights[1] + kStandTolerance) {
    *side = ContactTest_Above;
  } else if (under[1] > heights[0]) {
    *side = ContactTest_Below;
  } else {
    *side = ContactTest_Side;
  }
  return 1;
}

// Works in two passes. The first takes the first floor or underside that she moves into and that
// makes contact, so landing wins over being pushed by a wall. The second classifies the faces
// again without regard to approach and picks one. Depth and push are written for a side contact
// alone.
i32 Contact_Box(const ActorRecord* actor, const Vec3& newPos, const Vec3& dir, const f32 heights[2],
                f32 under[2], f32* depth, Vec3* push, i32* side) {
  BoxFace faces[6];
  i32 n = CollectBoxFaces(actor, newPos, Approach(actor, dir), faces);
  if (n == 0) return 0;
  f32 lowest = faces[0].poly[0].z;
  for (i32 k = 0; k < n; ++k)
    for (i32 i = 0; i < faces[k].count; ++i) lowest = std::min(lowest, faces[k].poly[i].z);
  under[1] = lowest + newPos.z;
  const f32 r = gMainActorContactDist;
  const f32 oldTop = heights[0] - newPos.z, foot = heights[1] - newPos.z;

  for (i32 k = 0; k < n; ++k) {
    if (faces[k].approach >= 0 || std::fabs(faces[k].normal.z) < kFaceSlope) continue;
    Classified c = Classify(faces[k], r, oldTop, foot);
    if (c.side) {
      *side = c.side;
      return 1;
    }
  }

  Classified all[6];
  for (i32 k = 0; k < n; ++k) {
    all[k] = Classify(faces[k], r, oldTop, foot);
    if (all[k].clearWall) return 0;
  }
  Vec3 rv = gMainActor ? gMainActor->velocity : Vec3{0, 0, 0};
  rv.x -= actor->velocity.x, rv.y -= actor->velocity.y;
  f32 rl = std::sqrt(rv.x * rv.x + rv.y * rv.y);
  i32 chosen = -1;
  f32 best = 0;
  for (i32 k = 0; k < n; ++k) {
    if (!all[k].side) continue;
    // The face most opposed to her horizontal movement relative to the actor has the smallest key:
    // moving along +x, a normal of (-1, 0, 0) scores -1 and one of (0, 1, 0) scores 0. Below
    // kMinRelativeSpeed there is no usable direction, so the smallest value decides.
    f32 key = rl >= kMinRelativeSpeed ? (rv.x * faces[k].normal.x + rv.y * faces[k].normal.y) / rl : all[k].value;
    if (chosen < 0 || key < best) chosen = k, best = key;
  }
  if (chosen < 0) return 0;
  *side = all[chosen].side;
  if (*side == ContactTest_Side) {
    *depth = all[chosen].depth;
    *push = all[chosen].push;
  }
  return 1;
}

i32 Contact_BoxMainActor(const Box& box, const Rot3& angles, const Vec3& position) {
  if (!gMainActor) return 0;
  CollisionPlane planes[6];
  HeroinePlanes(gMainActor->position, planes);
  Vec3 corners[8];
  WorldCorners(box, angles, position, corners);
  for (const auto& fc : kBoxFaces) {
    Vec3 quad[4] = {corners[fc[0]], corners[fc[1]], corners[fc[2]], corners[fc[3]]};
    i32 count = 4;
    const Vec3* result = nullptr;
    if (Geom_ClipPolyToPlanes6(planes, 6, quad, &count, &result) != 0) return 1;
  }
  return 0;
}

namespace {

// The heroine's position as handlers see it: b of the messages that pass it
// points into the space.
Vec3* MessagePos() {
  // Allocated on first use and kept, so handlers get the same address in later passes.
  static u32 block = 0;
  if (!block) block = Space_Alloc(sizeof(Vec3));
  return Space_Ptr<Vec3>(block);
}

bool Collides(const ActorRecord* a) {
  return a && !(a->flags & ActorFlag_NoCollide) && a->state != ActorState_Disabled;
}

// A cube reaching r each way from the position stands for the actor, r being its box's largest
// reach along an axis, so rotation is not worked out here.
bool NearSweep(const ActorRecord* a, const Box& swept) {
  const Box& b = a->box;
  f32 r = std::max(-std::min({b.min.x, b.min.y, b.min.z}), std::max({b.max.x, b.max.y, b.max.z}));
  const Vec3& p = a->position;
  return p.x - r <= swept.max.x && p.x + r >= swept.min.x && p.y - r <= swept.max.y &&
         p.y + r >= swept.min.y && p.z - r <= swept.max.z && p.z + r >= swept.min.z;
}

// Her position is her origin, not her feet: a top at 120 and a box bottom at -90 put it at 210.
void StandOn(ActorRecord* actor, ActorRecord* her, Vec3* pos, f32 actorTop) {
  her->velocity.z = 0;
  gStandOnActor = actor;
  pos->z = actorTop - her->box.min.z;
}

// Lift raises her onto the top but, unlike StandOn, leaves her fall speed and gStandOnActor alone.
// Without a special answer, a contact from below reverses her vertical speed and sets her head at
// the underside, and a side contact pushes her out by depth.
void Answer(ActorRecord* actor, ActorRecord* her, Vec3* pos, i32 side, f32 underside, f32 depth, const Vec3& push) {
  const f32 actorTop = actor->box.max.z + actor->position.z;
  const u32 posAddr = Space_AddrOf(pos);
  if (side == ContactTest_Above) {
    u32 a = Actor_Message(actor, ActorMsg_Contact, ContactSide_Above, posAddr);
    if (a == ContactAnswer_Ignore) return;
    if (a == ContactAnswer_Lift) {
      pos->z = actorTop - her->box.min.z;
    } else {
      StandOn(actor, her, pos, actorTop);
    }
    return;
  }
  u32 a = Actor_Message(actor, ActorMsg_Contact, side == ContactTest_Below ? ContactSide_Below : ContactSide_Side, 0);
  if (a == ContactAnswer_Ignore) return;
  if (a == ContactAnswer_StandOn) {
    StandOn(actor, her, pos, actorTop);
  } else if (a == ContactAnswer_Lift) {
    pos->z = actorTop - her->box.min.z;
  } else if (side == ContactTest_Below) {
    her->velocity.z *= -1.0f;
    pos->z = underside - her->box.max.z;
  } else {
    pos->x += push.x * depth;
    pos->y += push.y * depth;
    pos->z += push.z * depth;
  }
}

}  // namespace

void MainActor_CollideActors(const Box& sweptBox, Vec3* newPos, const Vec3& dir) {
  ActorRecord* previous = gStandOnActor;
  gStandOnActor = nullptr;
  ActorRecord* her = gMainActor;
  Vec3* pos = MessagePos();
  if (!her || !pos || !newPos) return;
  *pos = *newPos;
  const Box& last = MainActor_GetControl()->moveBox;
  // heights[0] is her old head, heights[1] the higher of her old and new foot. Falling from 100 to
  // 88 keeps the foot at 100, so a surface at 105 can still catch her.
  f32 heights[2] = {last.max.z + her->position.z,
                    std::max(last.min.z + her->position.z, her->box.min.z + pos->z)};
  for (i32 i = 1; i < gActorList.count; ++i) {
    ActorRecord* actor = Actor_RecordAt(i);
    if (!Collides(actor) || actor == her || !NearSweep(actor, sweptBox)) continue;
    f32 under[2] = {0, 0}, depth = 0;
    Vec3 push{0, 0, 0};
    i32 side = 0;
    i32 hit = (actor->flags & ActorFlag_Cylinder) ? Contact_Cylinder(actor, *pos, dir, heights, under, &depth, &push, &side)
                                                  : Contact_Box(actor, *pos, dir, heights, under, &depth, &push, &side);
    if (!hit) continue;
    // The actor she stood on is told so first, then any hit on it is handled as from above, so it
    // does not push her sideways.
    if (actor == previous) {
      Actor_Message(actor, ActorMsg_StoodOn, ContactSide_Above, Space_AddrOf(pos));
      side = ContactTest_Above;
    }
    Answer(actor, her, pos, side, under[1], depth, push);
  }
  *newPos = *pos;
}
