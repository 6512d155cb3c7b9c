// Effects tied to things other than plain actors: hidden actors that follow a
// bone of a cinematic actor, the end of a cinematic, particles carried along
// with an actor, and particles laid out along a segment.
#include "actors/effect.h"

#include "actors/actor.h"
#include "actors/cinematic.h"
#include "core/frametime.h"

#include <cmath>

PtrArray gBoneFollowers;

u32 ActorHandler_BoneFollower(ActorRecord* r, u32 message, u32, u32) {
  if (message != ActorMsg_Tick || !r) return 0;
  // The slot and bone come from the record's handler data, which scripts may
  // write: the cinematic answers only for a slot it has and a bone of it.
  const i32 slot = i32(r->handlerData >> 16), bone = i32(r->handlerData & 0xFFFF);
  Mat34 m;
  Vec3 base;
  if (!Cinematic_SlotBone(slot, bone, &m, &base)) return 0;
  const Vec3& o = r->velocity;
  const f32* k = m.r.m;
  r->position = {o.x * k[0] + o.y * k[3] + o.z * k[6] + m.t.x + base.x,
                 o.x * k[1] + o.y * k[4] + o.z * k[7] + m.t.y + base.y,
                 o.x * k[2] + o.y * k[5] + o.z * k[8] + m.t.z + base.z};
  return 0;
}

void Effects_CinematicEnd() {
  for (i32 i = 0; i < gBoneFollowers.count; ++i)
    if (ActorRecord* follower = Space_Ptr<ActorRecord>(PtrArray_Get(&gBoneFollowers, i)))
      follower->state = ActorState_Remove;
  gBoneFollowers.count = 0;
  for (i32 i = 0; i < gEffectInstances.count;) {
    const EffectInstance* e = Effect_Instance(i);
    if (e && (e->flags & kEffectCinematic)) Effect_RemoveInstance(i);  // the next takes its index
    else ++i;
  }
  Effects_ResumeAll();
}

void Effect_ShiftActorParticles(const ActorRecord* actor, const Vec3& v) {
  if (!actor) return;
  const u32 position = Space_AddrOf(&actor->position), rotation = Space_AddrOf(&actor->rotation);
  const i32 limit = gEffectNodes.count + 1;
  for (i32 i = 0; position && i < gEffectInstances.count; ++i) {
    const EffectInstance* e = Effect_Instance(i);
    if (!e || (e->actorPosition.a != position && e->actorRotation.a != rotation)) continue;
    for (u32 r = 0; r < e->rootCount && r < kEffectInstanceRoots; ++r)
      for (i32 k = 0, n = e->roots[r]; n >= 0 && k < limit; ++k) {
        const EffectNode* N = Effect_Node(n);
        if (!N) break;
        for (i32 j = 0, c = N->firstChild; c >= 0 && j < limit; ++j) {
          EffectNode* C = Effect_Node(c);
          if (!C) break;
          Vec3_Add(&C->position, v);
          c = C->nextSibling;
        }
        n = N->chainNext;
      }
  }
}

void Effect_EmitAlongSegment(i32 instance, const Vec3& d, f32 length, f32 step, i32 mode) {
  const EffectInstance* e = Effect_Instance(instance);
  if (!e || e->rootCount < 1 || !(step > 0.0f) || !std::isfinite(step)) return;
  const i32 root = e->roots[0];
  const auto emitAt = [root, &d](f32 distance) {
    if (EffectNode* p = Effect_Node(Effect_EmitOne(root, G_FrameTick)))
      p->position = {d.x * distance, d.y * distance, d.z * distance};
  };
  if (mode == 1) {
    // Distances (2^(i/4 + 3) / (8 - i mod 4) - 1) steps: 0.143, 0.333, 0.6, 1,
    // 1.286, ... The powers run out of floats long before i reaches 500.
    for (i32 i = 1; i < 500; ++i) {
      const f32 distance = (std::ldexp(1.0f, (i >> 2) + 3) / f32(8 - (i & 3)) - 1.0f) * step;
      if (!(distance <= length)) break;
      emitAt(distance);
    }
    return;
  }
  // Every step from the origin on; beyond the emitter's maximum every point
  // is refused, so the count is bounded by what a pool could ever hold.
  const f64 n = std::floor(f64(length) / f64(step));
  const i64 last = n >= 0.0 ? i64(std::min(n, f64(1 << 16))) : -1;
  for (i64 j = 0; j <= last; ++j) emitAt(f32(j) * step);
}
