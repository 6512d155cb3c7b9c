/*
 * Works out where a shot starts, which way it goes and what it would meet, then draws the staff's
 * trail and the marker. MainActor_UpdateFireTarget first writes a plain ray to the control block,
 * so a later early return still leaves a full set of values there. With the staff active it
 * appends a point to gBeamPoints, which FireBeam_Draw fades and thins out. Only for an aimed spell
 * is the ray then traced against actors and level, its end moved to the nearer hit and the marker
 * drawn there.
 */
#include "actors/aiming.h"

#include "actors/group.h"
#include "actors/mainactor.h"
#include "actors/spellcast.h"
#include "core/frametime.h"
#include "frontend/frontend.h"
#include "render/camera.h"
#include "render/poly.h"
#include "render/render.h"
#include "world/trace.h"

#include <cmath>
#include <cstring>

RecordArray gBeamPoints;
u32 gAimMarkerShown = 1;

namespace {

constexpr f32 kBeamLifeMs = 0.2f * 1000.0f;
constexpr f32 kRayLength = 5000.0f, kLookLength = 10000.0f;
constexpr f32 kBackToCamera = 120.0f, kTooClose = 120.0f, kWallMargin = 30.0f;
constexpr u32 kKnownSpellRecord = 168;
constexpr u32 kUnaimedSpellFlags = 0x0F;
constexpr i32 kMarkerEntry = 2;

Vec3 UnitToward(const Vec3& from, const Vec3& to) {
  Vec3 d;
  Vec3_Sub(to, &d, from);
  const f32 len2 = Vec3_Dot(d, d);
  // Coincident points have no direction, and a length that is not a number fails this test too.
  // Both give the X axis, so callers get a unit vector in these cases as well.
  if (!(len2 > 0.0f)) return {1.0f, 0.0f, 0.0f};
  Vec3_Scale(d, &d, Math_InverseSqrt(len2));
  return d;
}

Vec3 Along(const Vec3& from, const Vec3& dir, f32 length) {
  return {from.x + dir.x * length, from.y + dir.y * length, from.z + dir.z * length};
}

// The spell record of the current spell when it is aimed: a valid index of
// the spell book whose record has none of the unaimed flags.
const SpellRecord* AimedSpell() {
  const i32 current = gInterfaceState.currentSpell;
  if (gPlayerSpells.recordSize < i32(kKnownSpellRecord) || current < 0 || current >= gPlayerSpells.count)
    return nullptr;
  i32 index;
  std::memcpy(&index, RecordArray_At(&gPlayerSpells, current), 4);
  const SpellRecord* spell = SpellCast_Record(index);
  return spell && !(spell->flags & kUnaimedSpellFlags) ? spell : nullptr;
}

// World point to a view-space vertex of the frame.
void ToView(const Vec3& p, u32 colour, ScreenVertex* out) {
  View_Vertex(p, out);
  out->colour = colour;
}

// The marker target: the nearer of the actor hit and the level point (30
// units before the wall); false when neither is hit.
bool FindTarget(MainActorControl* c, Vec3* point, f32* distance) {
  Vec3 actorHit;
  f32 actorDist = 0.0f;
  ActorRecord* actor = gMainActor;
  const bool hitActor = Actors_Trace(&c->fireLoc, &c->fireTarget, &actorHit, &actorDist, &actor) != 0 && actor;
  TraceQuery q{};
  q.start = c->fireLoc;
  q.dir = c->fireDir;
  q.maxLength = kRayLength;
  const bool hitLevel = Objects_TraceDirection(&q) != 0;
  const f32 levelDist = q.hitDistance - kWallMargin;
  // The wall margin counts in the comparison: an actor at 480 before a wall at 500 loses, since
  // the wall stands for 470. The target is then the level point and fireTargetActor stays null.
  if (hitActor && (!hitLevel || actorDist < levelDist)) {
    c->fireTargetActor = Addr32<ActorRecord>::Of(actor);
    *point = actorHit;
    *distance = actorDist;
    return true;
  }
  if (!hitLevel) return false;
  *point = Along(c->fireLoc, c->fireDir, levelDist);
  *distance = levelDist;
  return true;
}

}  // namespace

void MainActor_UpdateFireTarget() {
  MainActorControl* c = MainActor_GetControl();
  ActorRecord* her = gMainActor;
  if (!c || !her) return;
  // Cleared before anything is traced, so that last frame's actor does not survive when no actor
  // is hit or the function returns early.
  c->fireTargetActor = Addr32<ActorRecord>();
  const i32 yaw = gCameraOrbitYaw, pitch = gCameraOrbitPitch;
  const f32 cp = Math_Cos(pitch);
  const Vec3 look = Along(gCamera.position, {cp * Math_Cos(yaw), -cp * Math_Sin(yaw), Math_Sin(pitch)}, kLookLength);
  const Vec3* tip = c->staffTip.get();
  const Vec3* base = c->staffBase.get();
  if (!tip) {
    c->fireLoc = {her->position.x, her->position.y, her->position.z + c->aimHeight};
    c->fireDir = UnitToward(c->fireLoc, look);
    c->fireTarget = Along(c->fireLoc, c->fireDir, kRayLength);
  } else {
    c->fireDir = UnitToward(*tip, look);
    // With a staff the ray starts 120 units behind the tip, so something between that point and
    // the tip is still met by the trace.
    c->fireLoc = Along(*tip, c->fireDir, -kBackToCamera);
    c->fireTarget = Along(*tip, c->fireDir, kRayLength);
  }
  if (!c->stuffActive || !tip || !base) return;
  const Vec3 t = *tip;

  BeamPoint point{};
  point.tip = t;
  point.inner = Along(t, UnitToward(t, *base), 50.0f * c->sizeScale);
  point.time = G_FrameTick;
  point.base = c->hitWindow ? 1.0f : 0.05f;
  RecordArray_Append(&gBeamPoints, &point);
  FireBeam_Draw(&gBeamPoints);

  if (!AimedSpell() || !gAimMarkerShown || c->dead) return;
  Vec3 target;
  // When nothing is hit, the marker is drawn at fireTarget as set above, sized for the full ray
  // length.
  f32 distance = kRayLength;
  if (FindTarget(c, &target, &distance)) {
    c->fireTarget = target;
    // Distances count from fireLoc, 120 units behind the tip, so a smaller one means the target
    // lies behind the tip. The shot then starts at the target itself and no marker is drawn.
    if (distance < kTooClose) {
      c->fireLoc = target;
      return;
    }
  }
  // Moved up to the tip only after the trace, which needs the start further back.
  c->fireLoc = t;
  FireTarget_Draw(&c->fireTarget, distance);
}

void FireBeam_Draw(RecordArray* points) {
  const i32 n = points ? points->count : 0;
  i32 expired = 0;
  for (i32 i = 0; i < n; ++i) {
    BeamPoint* p = RecordArray_Get<BeamPoint>(points, i);
    if (!p) return;
    const f32 age = f32(i32(G_FrameTick - p->time));
    // Fades in a straight line over 200 ms: a point with base 1 is at 0.75 after 50 ms, which
    // gives a grey of 47 out of 63 below.
    p->brightness = (1.0f - age / kBeamLifeMs) * p->base;
    if (!(p->brightness >= 0.0f)) {
      p->brightness = 0.0f;
      p->colour = 0;
      ++expired;
      continue;
    }
    const u32 g = u32(Math_TruncI32(63.0f * p->brightness)) & 0xFF;
    p->colour = 0xFF000000u | g << 16 | g << 8 | g;
  }
  // Points are appended in time order, so index 0 is the oldest. One expired point is kept as the
  // black end of the last quad, which lets the trail fade out instead of breaking off.
  if (expired > 1) RecordArray_RemoveAt(points, 0);
  if (points->count < 2) return;
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  R_BlendMode(kBlendAdditive);
  gBackfaceCull = 0;
  R_DepthMask(0);
  gQuadCombineSet = 0;
  for (i32 i = 1; i < points->count; ++i) {
    const BeamPoint* a = RecordArray_Get<BeamPoint>(points, i - 1);
    const BeamPoint* b = RecordArray_Get<BeamPoint>(points, i);
    if (!a || !b) break;
    ToView(a->tip, a->colour, &gVertexBuffer[0]);
    // The inner edge is black, which adds nothing in additive blending, so the glow runs from the
    // tip edge to nothing.
    ToView(a->inner, 0xFF000000u, &gVertexBuffer[1]);
    ToView(b->inner, 0xFF000000u, &gVertexBuffer[2]);
    ToView(b->tip, b->colour, &gVertexBuffer[3]);
    gPolyVertCount = 4;
    if (Poly_ClipProject()) R_DrawPoly();
  }
  R_DepthMask(1);
  gBackfaceCull = 1;
}

const Model* EffectsGroup_Model(i32 entry) {
  const GroupRecord* group = nullptr;
  for (i32 i = 0; i < gGroupPool.count && !group; ++i)
    if (const GroupRecord* g = Group_At(i); g && std::strncmp(g->name, "EFFECTS", 16) == 0) group = g;
  if (!group || group->kind != GroupKind_Vertex || entry < 0 || group->entryCount <= u32(entry)) return nullptr;
  const AnimEntry* e = Group_Entry(group, entry);
  return e ? Space_Ptr<Model>(e->model) : nullptr;
}

void FireTarget_Draw(const Vec3* position, f32 distance) {
  const Model* model = position ? EffectsGroup_Model(kMarkerEntry) : nullptr;
  if (!model) return;
  const Rot3 rotation{i32(0x10000u - u32(gCamera.rotation.yaw)), i32(0x8000u - u32(gCamera.rotation.pitch)), 0};
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaCombine(kCombineTextureVertex);
  R_BlendMode(kBlendAlpha);
  R_DepthMask(1);
  gQuadCombineSet = 0;
  // A triangle wave between 1 and 0 that repeats every 10 units of gTexturePhase: 1 at 0, 0 at 5,
  // 1 again at 10. Grey then runs from 175 to 255 and alpha from 143 to 250.
  const f32 pulse = std::fabs(1.0f - std::fmod(0.2f * gTexturePhase, 2.0f));
  const u32 grey = u32(175 + Math_TruncI32(80.0f * pulse)) & 0xFF;
  const u32 alpha = u32(143 + Math_TruncI32(107.0f * pulse)) & 0xFF;
  const u32 colour = alpha << 24 | grey << 16 | grey << 8 | grey;
  // Grows with distance to offset part of the perspective shrinking: 0.2 at distance 0 and 1.4 at
  // the full 5000.
  const f32 scale = (distance * 0.0002f * 6.0f + 1.0f) * 0.2f;
  Model_DrawEx(model, 0, position, &rotation, scale, colour);
}
