/*
 * Traces the staff and the feet against the world and turns what they meet into effects, sounds
 * and damage. Both paths reduce a level face to a surface class, which indexes a table of sample
 * ranges, and play a random sample of that range from the heroine's bank. The globals link one
 * call to the next: a swing hands the actor it last hit to its next trace, and a footstep reads
 * back the last surface and pick.
 */
#include "actors/staff.h"

#include "actors/actor.h"
#include "actors/effect.h"
#include "actors/mainactor.h"
#include "audio/sound.h"
#include "core/frametime.h"
#include "core/random.h"
#include "render/material.h"
#include "render/mesh.h"
#include "world/object.h"
#include "world/trace.h"

#include <cmath>

ActorRecord* gStaffLastHit = nullptr;
u32 gLastSparkSoundMs = 0;
i32 gFootstepSurface = 0;
i32 gLastFootstepPick = 0;

namespace {

constexpr u32 kSparkSoundSpacingMs = 500;
constexpr i32 kStaffHitActorSound = 40;
constexpr i32 kSurfaceWater = 4;
constexpr i32 kFootBones[2] = {30, 34};

// Samples of the heroine's list, first to last, by surface class.
struct Range {
  i32 lo, hi;
};
// Offsets into the heroine's bank, both ends included. Each range needs at least two samples,
// because Footstep_Spawn moves to a neighbour to avoid a repeat.
constexpr Range kStepSounds[8] = {{8, 10}, {11, 13}, {14, 17}, {18, 20}, {21, 23}, {24, 26}, {8, 10}, {27, 29}};
constexpr Range kStaffSounds[8] = {{33, 35}, {33, 35}, {33, 35}, {33, 36}, {37, 37}, {38, 38}, {33, 35}, {39, 39}};
// A face of no class sounds like class 0.
const Range& RangeOf(const Range (&table)[8], i32 surface) { return table[surface >= 0 && surface < 8 ? surface : 0]; }

void HeroSample(i32 n) {
  if (n >= 0 && n < gSoundBankHeroine.count) SND_Play(gSoundBankHeroine.first + n, 0);
}

// Her foot's offset from her position (the bone's place in her frame).
bool FootOffset(const ActorRecord* her, i32 foot, Vec3* out) {
  const AnimState* anim = Actor_AnimState(her);
  const BoneState* bones[2] = {};
  for (i32 k = 0; k < 2; ++k)
    if (anim && anim->boneCount > kFootBones[k]) bones[k] = anim->bones.at(u32(kFootBones[k]));
  // Foot 0 or 1 names its bone. Any other value takes the bone with the smaller z, bone 0 on a
  // tie. A lone bone serves for either foot.
  const BoneState* chosen;
  if (bones[0] && bones[1])
    chosen = foot == 0 ? bones[0] : foot == 1 ? bones[1] : bones[1]->matrix.t.z < bones[0]->matrix.t.z ? bones[1] : bones[0];
  else
    chosen = bones[0] ? bones[0] : bones[1];
  if (!chosen) return false;
  *out = chosen->matrix.t;
  return true;
}

}  // namespace

i32 Surface_Class(u32 object, i32 faceId) {
  const LevelObject* o = Object_FromAddress(object);
  const ObjectBlocks* own = o ? Object_Blocks(o) : nullptr;
  const Mesh* mesh = own ? own->mesh : nullptr;
  // The high half of the face word is the part index: 0x00030012 means part 3.
  const i32 part = i32(u32(faceId) >> 16);
  const MeshPart* parts = mesh && mesh->partCount > 0 ? Space_Array<const MeshPart>(mesh->parts.a, u64(mesh->partCount)) : nullptr;
  if (!parts || part >= mesh->partCount) return -1;
  const Material* m = Materials_Get(parts[part].material);
  // Four bits allow classes up to 15, but the tables end at 7, so callers must handle the rest.
  return m ? i32((m->flags >> 8) & 0xF) : 0;
}

void Sparks_Spawn(const Vec3* tip, const Vec3* base) {
  MainActorControl* c = MainActor_GetControl();
  if (!tip || !base || !c) return;
  const Vec3 t = *tip, b = *base;
  Vec3 actorHit;
  f32 actorDistance = 0.0f;
  ActorRecord* actor = gStaffLastHit;
  const bool hitActor = Actors_Trace(&b, &t, &actorHit, &actorDistance, &actor) != 0 && actor;
  Vec3 d;
  Vec3_Sub(t, &d, b);
  const f32 length = Vec3_Length(d);
  TraceQuery q{};
  q.start = b;
  q.dir = length > 0.0f ? Vec3{d.x / length, d.y / length, d.z / length} : Vec3{};
  q.maxLength = length;
  const bool hitLevel = length > 0.0f && Objects_TraceDirection(&q) != 0;
  // Both traces start at the base, so the nearer hit wins, and the level wins a tie.
  const bool actorWins = hitActor && (!hitLevel || actorDistance < q.hitDistance);
  if (!actorWins && !hitLevel) return;

  // By default the sparks face back along the staff with yaw alone. A level hit with a known
  // normal takes that normal's yaw and pitch instead.
  Vec3 back;
  Vec3_Sub(b, &back, t);
  Rot3 look{};
  RotFromVector(&look, back);
  Rot3 rotation{look.yaw, 0, 0};
  if (!actorWins && TRACE_Normal)
    if (const Vec3* n = Space_Ptr<Vec3>(TRACE_Normal)) {
      RotFromVector(&look, *n);
      rotation = {look.yaw, look.pitch, 0};
    }
  const Vec3 at = actorWins ? actorHit : q.hitPoint;
  Effect_Spawn("SPARKS", 1, &at, &rotation, -1, nullptr, G_FrameTick);

  if (!actorWins) {
    if (G_FrameTick - gLastSparkSoundMs > kSparkSoundSpacingMs) {
      gLastSparkSoundMs = G_FrameTick;
      const Range& r = RangeOf(kStaffSounds, Surface_Class(q.hitObject, q.faceId));
      HeroSample(r.lo + Random_Next() % (r.hi - r.lo + 1));
    }
    return;
  }
  Vec3* location = Damage_Location();
  Actor_SendDamage(actor, at, c->meleeDamage, 1, -1, Space_AddrOf(location), 0);
  gStaffLastHit = Actor_FromAddress(Space_AddrOf(actor));
  HeroSample(kStaffHitActorSound);
}

void Footstep_Spawn(i32 foot) {
  const ActorRecord* her = gMainActor;
  const MainActorControl* c = MainActor_GetControl();
  Vec3 offset;
  if (!her || !c || !FootOffset(her, foot, &offset)) return;
  const Vec3 p{her->position.x + offset.x, her->position.y + offset.y, her->position.z + offset.z};
  i32 surface;
  bool effect = true;
  if (c->waterLevel > p.z) {
    surface = kSurfaceWater;
  } else {
    TraceQuery q{};
    // Starting 10 above the foot still finds a floor the foot has sunk into. The ray reaches 90
    // below it.
    q.start = {p.x, p.y, p.z + 10.0f};
    q.dir = {0.0f, 0.0f, -1.0f};
    q.maxLength = 100.0f;
    if (Contacts_FindGround(&q)) {
      surface = Surface_Class(q.hitObject, q.faceId);
      if (surface > 7) surface = -1;
      effect = surface >= 0;
    } else {
      // With no ground in reach the last surface is used again. After a step on no surface that
      // means class 0 and no effect.
      surface = gFootstepSurface;
      if (surface < 0) {
        surface = 0;
        effect = false;
      }
    }
  }
  gFootstepSurface = surface;
  if (effect && surface == kSurfaceWater) {
    // A water-class floor out of the water takes the foot's height.
    const Vec3 at{p.x, p.y, (c->waterLevel > p.z ? c->waterLevel : p.z) + 3.0f};
    const Rot3 flat{0, -0x4000, 0};
    Effect_Spawn(gMainActorWaterFx[0], 0, &at, &flat, -1, nullptr, G_FrameTick);
  } else if (effect && surface > 0) {
    const Vec3 at{p.x, p.y, p.z - 5.0f};
    Effect_Spawn("SSTEP_G", 0, &at, nullptr, 1000, nullptr, G_FrameTick);
  }
  const Range& range = RangeOf(kStepSounds, surface);
  const i32 n = range.hi - range.lo + 1;
  i32 r = Random_Next() % n;
  // The pick is an offset within the range, not a sample number. With three samples, a repeated 2
  // becomes 0.
  if (r == gLastFootstepPick) r = (r + 1) % n;
  HeroSample(range.lo + r);
  gLastFootstepPick = r;
}
