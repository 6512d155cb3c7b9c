// The attack spells resolved along the heroine's aim by segment traces:
// Prismatic Pulse and Lightning (beams drawn through the frame's draw queue),
// the target spells and curses, Heart Of The Rainbow and Psychic Blast.
//
// A damage message may end its target, so an actor is looked up again by
// its address after every send before anything more is read of it.
#include "actors/aiming.h"
#include "actors/anichannel.h"
#include "actors/effect.h"
#include "actors/mainactor.h"
#include "actors/spellcast.h"
#include "actors/spellfns.h"
#include "core/frametime.h"
#include "core/input.h"
#include "core/random.h"
#include "audio/sound.h"
#include "frontend/frontend.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/primitives.h"
#include "render/render.h"
#include "world/level.h"
#include "world/levelmesh.h"
#include "world/trace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr i32 kHeartOfTheRainbow = 15, kPsychicBlast = 18;
constexpr u32 kPalette[5] = {0xFFFF0000, 0xFFFF7F00, 0xFFFFFF00, 0xFF00FF00, 0xFF8F00FF};
// Fractions of a target's height, picked by bits 4..7 of a record's flags; Spell_CastAtTarget
// reads any level past 4 as level 0.
constexpr f32 kHeightLevels[5] = {0.05f, 0.25f, 0.5f, 0.75f, 1.0f};
constexpr i32 kFxEndless = -1;
constexpr u32 kFxGlobalScale = 0x100, kFxOwnScale = 0x200;
// Particles along a beam: one each 20 units, and never more than this.
constexpr i32 kMaxBeamParticles = 1024;

// Prismatic Pulse's private state (48 bytes, saved with the table).
struct PulseState {
  u32 unused;
  Vec3 origin;
  Vec3 direction;
  f32 length;
  f32 fullWidth;
  f32 width;
  u32 beamColour;
  u32 colour;
};
static_assert(sizeof(PulseState) == 48);

// Null when the record has no private buffer of at least 48 bytes, so callers test the result
// before they use it.
PulseState* Pulse() { return static_cast<PulseState*>(SpellCast_State(kSpellPrismaticPulse, sizeof(PulseState))); }

MainActorControl* Control() { return MainActor_GetControl(); }

Vec3 Along(const Vec3& from, const Vec3& dir, f32 length) {
  return {from.x + dir.x * length, from.y + dir.y * length, from.z + dir.z * length};
}
f32 Distance(const Vec3& a, const Vec3& b) {
  Vec3 d;
  Vec3_Sub(a, &d, b);
  return Vec3_Length(d);
}

// The level's trace: the objects of a sector level, else the mesh; no hit
// reports the segment's end.
struct LevelHit {
  bool hit = false;
  Vec3 point;
  f32 distance = 0.0f;
};
LevelHit TraceLevel(const Vec3& start, const Vec3& end) {
  LevelHit h;
  h.point = end;
  if (gSectorLevel) {
    u32 object = 0;
    h.hit = Objects_Trace(&start, &end, &h.point, &h.distance, &object) != 0;
  } else {
    h.hit = LevelMesh_Trace(&start.x, &end.x, &h.point.x, &h.distance) != 0;
  }
  // A miss puts the end back, whatever the tracer may have written into point.
  if (!h.hit) h.point = end;
  return h;
}

// The actors' trace against the level's: the actor counts only when it is
// strictly nearer than the level hit.
struct AimHit {
  ActorRecord* actor = nullptr;
  bool level = false;  // the level hit stands
  Vec3 point;          // the hit that stands, else the segment's end
  f32 distance = 0.0f;
};
// The skip actor goes in through the same pointer that brings the hit actor out. Equal distances
// go to the level: an actor and a wall both at 300 give level = true and actor = null, so nothing
// is damaged. With no hit at all, distance is the whole segment's length.
AimHit TraceAim(const Vec3& start, const Vec3& end, ActorRecord* skip) {
  AimHit r;
  Vec3 actorHit;
  f32 actorDistance = 0.0f;
  ActorRecord* actor = skip;
  const bool hitActor = Actors_Trace(&start, &end, &actorHit, &actorDistance, &actor) != 0 && actor;
  const LevelHit level = TraceLevel(start, end);
  if (hitActor && (!level.hit || actorDistance < level.distance)) {
    r.actor = actor;
    r.point = actorHit;
    r.distance = actorDistance;
  } else {
    r.level = level.hit;
    r.point = level.point;
    r.distance = level.hit ? level.distance : Distance(start, end);
  }
  return r;
}

// The effect of the hit block's replaced-spell answer is taken off the actor.
void DropReplacedLook(const ActorRecord* actor) {
  const HitBlock* h = HitBlock_Get();
  // The index comes from the last damage message, so it is checked against the known-spell range
  // 0..22 before it selects a record. This has to run right after the send whose answer it acts
  // on.
  const SpellRecord* replaced = h && h->replacedSpell >= 0 && h->replacedSpell < kSpellBookCount
                                    ? SpellCast_Record(h->replacedSpell)
                                    : nullptr;
  if (const char* name = replaced ? SpellCast_Text(replaced->effectNames[2]) : nullptr)
    Effect_RemoveNamedFromActor(actor, name, 0);
}

// Seconds to whole milliseconds for Spell_Effect: 1.5 gives 1500. A negative, NaN or too large
// value gives -1, which Spell_Effect takes as endless; testing before the cast keeps it within
// i32.
i32 LookMs(f32 seconds) {
  const f32 ms = std::trunc(seconds * 1000.0f);
  return ms >= 0.0f && ms < 2147483647.0f ? i32(ms) : -1;
}

// A trail of the record's effect 132 from start along the unit direction,
// laid at once.
void LaidTrail(const SpellRecord* s, const Vec3& start, const Vec3& dir, f32 length) {
  const i32 instance = Spell_Effect(s->effectNames[3], 0, &start, nullptr, kFxEndless, nullptr);
  if (instance >= 0) Effect_EmitAlongSegment(instance, dir, length, 40.0f, 1);
}

// The "EFFECTS" group's model of an entry, with its material bound; null
// when the group is missing, skinned or too short.
bool BindEffectsTexture(i32 entry) {
  const Model* model = EffectsGroup_Model(entry);
  if (!model) return false;
  if (i32(model->material) != gBoundMaterial) R_SetMaterial(Materials_Get(model->material), model->material, -1);
  return true;
}

// Scales the three colour channels, truncating, and forces alpha to 0xFF. k must stay within 0..1,
// since a larger product would spill into the next channel. 0xFFFF7F00 at 0.5 gives 0xFF7F3F00.
u32 ScaleRgb(u32 argb, f32 k) {
  u32 out = 0xFF000000u;
  for (i32 shift = 0; shift <= 16; shift += 8) out |= u32(Math_TruncI32(f32((argb >> shift) & 0xFF) * k)) << shift;
  return out;
}

}  // namespace

// ---- Prismatic Pulse: a beam in a random Prismet colour ------------------------------

void Spell_PrismaticPulse_Cast() {
  SpellRecord* s = SpellCast_Record(kSpellPrismaticPulse);
  PulseState* p = Pulse();
  const MainActorControl* c = Control();
  if (!p || !c) return;
  p->origin = c->fireLoc;
  Vec3 deviation;
  deviation.z = f32(Random_Next() % 301 - 150);
  deviation.y = f32(Random_Next() % 301 - 150);
  deviation.x = f32(Random_Next() % 301 - 150);
  Vec3 dir = c->fireDir;
  // The random vector is cut to length 0.02, which tilts a unit aim by little more than one
  // degree. A zero vector has no direction to scale and leaves the aim as it is.
  if (const f32 d2 = Vec3_Dot(deviation, deviation); d2 > 0.0f) {
    Vec3_Scale(deviation, &deviation, Math_InverseSqrt(d2) * 0.02f);
    Vec3_Add(&dir, deviation);
  }
  // Along and the traces treat direction as a unit vector, so the tilted aim is brought back to
  // length 1.
  if (const f32 l2 = Vec3_Dot(dir, dir); l2 > 0.0f) Vec3_Scale(dir, &dir, Math_InverseSqrt(l2));
  p->direction = dir;
  s->active = 1;
  s->timer = 0.0f;
  p->length = s->range;
  p->fullWidth = p->width = 5.0f;
  // One draw decides both the beam's colour and its strength: index 0..4 gives a base damage of
  // 3..7 before Magnify.
  const i32 colour = Random_Next() % 5;
  p->beamColour = p->colour = kPalette[colour];

  // The trace begins 50 units behind the origin, so something standing right at the firing point
  // can still be met.
  const Vec3 start = Along(p->origin, dir, -50.0f);
  const Vec3 end = Along(p->origin, dir, p->length);
  AimHit hit = TraceAim(start, end, nullptr);
  Spell_SoundAtHer(s->sound1);
  if (hit.actor) {
    Vec3* location = Damage_Location();
    Actor_SendDamage(hit.actor, hit.point, f32(colour + 3) * Spell_Magnify(), 4, kSpellPrismaticPulse,
                     Space_AddrOf(location), Space_AddrOf(&p->direction));
  }
  // Measured from the start behind the origin but later laid from the origin, so the beam runs 70
  // units past the hit: a hit 300 units from the origin gives 350 + 20 = 370.
  const f32 L = Distance(start, hit.point) + 20.0f;
  // A lighter shade of the beam colour for the effects. Each channel gains 20 and stops at 255 so
  // that it cannot carry into its neighbour: 0xFFFF7F00 becomes 0xFFFF9314.
  u32 bright = 0xFF000000u;
  for (i32 shift = 0; shift <= 16; shift += 8)
    bright |= std::min<u32>(((p->beamColour >> shift) & 0xFF) + 20, 255) << shift;
  if (hit.actor || hit.level) {
    Rot3 rotation{};
    // A surface normal is used for a level hit alone; an actor hit, or a trace that left no
    // normal, places the impact without a rotation.
    const Vec3* normal = hit.level && TRACE_Normal ? Space_Ptr<Vec3>(TRACE_Normal) : nullptr;
    if (normal) RotFromVector(&rotation, *normal);
    const i32 impact = Spell_Effect(s->effectNames[3], 0, &hit.point, normal ? &rotation : nullptr, kFxEndless, nullptr);
    const u32 pairs[] = {bright, 0, 0, 0, bright, p->beamColour, bright, 0, bright, 0};
    // The last argument counts pairs, not words: ten words here make 5.
    if (impact >= 0) Effect_SetTemplateColours(impact, 0x171, pairs, 5);
    Spell_Sound(s->sound2, hit.point);
  }
  // A hit less than 30 units from the start gets no glow and no beam particles. Written as a
  // negation, the test also leaves on NaN.
  if (!(L >= 50.0f)) return;
  p->length = L;
  const i32 glow = Spell_Effect(s->effectNames[1], 0, &p->origin, nullptr, kFxEndless, nullptr);
  const u32 glowPairs[] = {0, 0, 0, bright};
  if (glow >= 0) Effect_SetTemplateColours(glow, 8, glowPairs, 2);
  Rot3 rotation{};
  RotFromVector(&rotation, dir);
  const i32 beam = Spell_Effect(s->effectNames[2], 0, &p->origin, &rotation, kFxEndless, nullptr);
  if (beam < 0) return;
  const u32 beamPairs[] = {bright, 0};
  Effect_SetTemplateColours(beam, 1, beamPairs, 1);
  // One particle each 20 units with both ends included: L = 370 gives count 18 and 19 particles,
  // at 0 to 360. A failed emit ends the loop, leaving a shorter row.
  const i32 count = std::min(Math_TruncI32(L * 0.05f), kMaxBeamParticles);
  for (i32 i = 0; i <= count; ++i)
    if (!Spell_EmitParticle(beam, G_FrameTick, {20.0f * f32(i), 0.0f, 0.0f}, nullptr)) break;
}

void Spell_PrismaticPulse_Update() {
  SpellRecord* s = SpellCast_Record(kSpellPrismaticPulse);
  PulseState* p = Pulse();
  s->timer += G_TimePast;
  if (p && s->timer < s->duration) {
    // The width grows for 0.2 s at 25 units per second and so arrives exactly at the full width of
    // 5, where the fading branch takes over without a jump.
    if (s->timer < 0.2f) {
      p->width = 25.0f * s->timer;
      p->colour = p->beamColour;
    } else {
      // k falls from 1 to 0 over the remaining time and dims the colour throughout, while the
      // width holds until k drops below 0.5 and then shrinks to nothing. With duration 1.2 and
      // timer 0.95, k is 0.25 and the width 2.5. The divisor is positive, because this branch
      // needs 0.2 <= timer < duration.
      const f32 k = 1.0f - (s->timer - 0.2f) / (s->duration - 0.2f);
      p->colour = ScaleRgb(p->beamColour, k);
      p->width = (k < 0.5f ? 2.0f * k : 1.0f) * p->fullWidth;
    }
  } else {
    s->active = 0;
  }
  // Queued in the ending frame too, which draws once more with the last width and colour.
  DrawCallback_Queue(Spell_PrismaticPulse_Draw);
}

void Spell_PrismaticPulse_Draw() {
  const PulseState* p = Pulse();
  if (!p || !BindEffectsTexture(3)) return;
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaCombine(kCombineVertex);
  R_BlendMode(kBlendAdditive);
  // Depth writes are off while the additive beam is drawn, so it does not hide what is drawn after
  // it; they must be turned on again below.
  R_DepthMask(0);
  const Vec3 ends[2] = {p->origin, Along(p->origin, p->direction, p->length)};
  // The phase shifts both ends alike, so the texture scrolls without stretching. The span grows
  // with the length, one gTexCoordScale per 400 units, which keeps the pattern's density the same
  // for short and long beams.
  const f32 u0 = -60.0f * gTexturePhase;
  const f32 u[2] = {u0, gTexCoordScale * p->length * 0.0025f + u0};
  Draw_ThickLine3D(ends, u, p->width, p->colour);
  R_DepthMask(1);
}

// ---- Lightning: held while "Cast Spell" is held -------------------------------------

void Spell_Lightning_Cast() {
  SpellRecord* s = SpellCast_Record(kSpellLightning);
  // A second cast while the beam runs must not reset the timer or spawn another carrier.
  if (s->active) return;
  s->timer = 0.0f;
  s->active = 1;
  Spell_SoundAtHer(s->sound1);
  const MainActorControl* c = Control();
  // Without a carrier the beam still runs and does damage; just the carried effect is missing.
  if (ActorRecord* carrier = c ? Spell_SpawnCarrier(s, c->fireLoc) : nullptr)
    Spell_Effect(s->effectNames[2], kFxGlobalScale, nullptr, nullptr, kFxEndless, carrier);
}

void Spell_Lightning_Update() {
  SpellRecord* s = SpellCast_Record(kSpellLightning);
  MainActorControl* c = Control();
  DrawCallback_Queue(Spell_Lightning_Draw);
  s->timer += G_TimePast;
  if (!c) return;
  const Vec3 end = Along(c->fireLoc, c->fireDir, s->range);
  // This trace sets where the beam ends and where the impact effect appears. The damage below goes
  // to the aiming code's target instead, which need not be the actor met here.
  const AimHit hit = TraceAim(c->fireLoc, end, gMainActor);
  if (hit.actor || hit.level) {
    Spell_Effect(s->effectNames[3], kFxOwnScale, &hit.point, nullptr, kFxEndless, nullptr);
    // runDuration holds the beam's length for Spell_Lightning_Draw, not a time. The extra 50 units
    // carry the beam into what it hits: a hit at 400 gives 450.
    s->runDuration = Distance(hit.point, c->fireLoc) + 50.0f;
  } else {
    s->runDuration = s->range;
  }
  // The record's damage is per second here, so it is scaled by the frame time: 10 over a 0.05 s
  // frame sends 0.5. The stored target is looked up by address each frame because it may have
  // ended since.
  if (ActorRecord* target = Actor_FromAddress(c->fireTargetActor.a))
    Actor_SendDamage(target, c->fireTarget, s->damage * G_TimePast, u32(s->hitValue), kSpellLightning,
                     Space_AddrOf(&c->fireTarget), Space_AddrOf(&c->fireDir));
  if (s->timer > s->duration) {
    bool paid = false;
    if (Input_Held(InputActions[ACTION_ATTACK_1])) {
      // Beyond its duration the beam is paid for by the overrun, at chargeCost / duration per
      // second. With cost 2, duration 4 and timer 4.1 this frame costs 0.05. Setting the timer
      // back to the duration makes the next frame pay for its own time alone.
      const f32 amount = s->chargeCost / s->duration * (s->timer - s->duration);
      s->timer = s->duration;
      for (i32 i = 0; i < gPlayerSpells.count; ++i) {
        KnownSpell* k = RecordArray_Get<KnownSpell>(&gPlayerSpells, i);
        if (!k || k->spell != kSpellLightning) continue;
        // Too little charge leaves paid false, which ends the spell below just as releasing the
        // button does.
        if (k->charge >= amount) {
          Spell_Drain(k, amount);
          paid = true;
        }
        break;
      }
    }
    if (!paid) s->active = 0;
  }
  ActorRecord* carrier = SpellCast_Carrier(s);
  if (s->active) {
    const SoundSample3D* hum = RecordArray_Get<SoundSample3D>(&gSoundList3D, gSoundBankMagic.first + s->sound2);
    // The hum starts again only once its channel has fallen silent, so copies do not pile up.
    // sound2 counts within the magic bank, hence the added first index.
    if (s->sound2 >= 0 && s->sound2 < gSoundBankMagic.count && hum && !SoundChannel_IsPlaying(hum->channel))
      Spell_SoundAtHer(s->sound2);
    if (carrier) carrier->position = c->fireLoc;
    // Renewed in each frame the beam lasts and set to 0 when it ends.
    c->busyTime = 1.0f;
    return;
  }
  if (ActorRecord* her = gMainActor)
    if (AnimState* anim = Actor_AnimState(her)) AniCh_StopLayer(anim, 0);
  if (carrier) {
    // The effect is taken off before the carrier is marked for removal, since it was started as
    // endless and attached to that actor.
    Effect_RemoveFromActor(carrier, 0);
    carrier->state = ActorState_Remove;
  }
  c->busyTime = 0.0f;
}

void Spell_Lightning_Draw() {
  const SpellRecord* s = SpellCast_Record(kSpellLightning);
  const MainActorControl* c = Control();
  if (!c) return;
  const Vec3 start = Spell_StaffTip();
  const Vec3 end = Along(start, c->fireDir, s->runDuration);
  const f32 L = Distance(end, start);
  if (!(L >= 5.0f) || !BindEffectsTexture(0)) return;
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaCombine(kCombineTextureVertex);
  R_BlendMode(kBlendAdditive);
  R_DepthMask(0);
  Rot3 rotation{};
  RotFromVector(&rotation, c->fireDir);
  // The beam is drawn in two parts: a near one of at most 200 units that widens, and the rest at
  // constant width. A length of 450 gives 200 and 250; 120 gives 120 and 0.
  const f32 a = L >= 200.0f ? 200.0f : L, b = L >= 200.0f ? L - 200.0f : 0.0f;
  // The flat strips are seen from both sides as they roll, so culling is off until they are drawn
  // and must be restored afterwards.
  gBackfaceCull = 0;
  const Vec3 mid = Along(start, c->fireDir, a);
  const f32 uScale = gTexCoordScale / 1200.0f;
  const f32 phase = gTexturePhase / gTexCoordScale;
  const i32 twist = Math_TruncI32(phase * 30.0f * 65536.0f);
  // Brightness pulses: over x = 0..2 the square falls from 1 to 0 and rises again, adding up to
  // 159 to a grey of 96. x = 0 gives 0xFFFFFFFF, 0.5 gives 0xFF878787 and 1 gives 0xFF606060. The
  // mask keeps the sum within a byte, so no channel carries.
  const f32 x = std::fmod(phase * 100.0f, 2.0f);
  const u32 level = u32(Math_TruncI32(159.0f * (1.0f - x) * (1.0f - x))) & 0xFF;
  const u32 colour = 0xFF606060u + level * 0x010101u;
  for (i32 i = 0; i < 4; ++i) {
    Rot3 r = rotation;
    // Four strips stand 0x2000 apart in roll, the even ones turning with the twist and the odd
    // ones against it. The sum is unsigned so that a large twist wraps instead of overflowing.
    r.roll = i32(0x1000u + 0x2000u * u32(i + 1) + (i % 2 == 0 ? u32(twist) : 0u - u32(twist)));
    const f32 u0 = -80.0f * gTexturePhase, u1 = u0 + uScale * a;
    const f32 nearU[2] = {u0, u1}, nearW[2] = {30.0f, a};
    Draw_SpellStripLong(start, r, a, nearU, nearW, colour);
    // The far strip takes over the near strip's last texture coordinate and width, so no seam
    // shows where they meet.
    const f32 farU[2] = {u1, u1 + uScale * b}, farW[2] = {a, a};
    Draw_SpellStrip(mid, r, b, farU, farW, colour);
  }
  gBackfaceCull = 1;
  R_DepthMask(1);
}

// ---- The target spells: Awaken Stone, Strength Sap, Cleanse Evil, Affliction,
// Madness, Create Wizard, Impede ----------------------------------------------------

void Spell_CastAtTarget() {
  // One handler serves several spells, so it finds its record through the known spell being cast;
  // gCastingSpell indexes the player's list, not the spell table.
  const KnownSpell* known = RecordArray_Get<KnownSpell>(&gPlayerSpells, gCastingSpell);
  SpellRecord* s = known ? SpellCast_Record(known->spell) : nullptr;
  MainActorControl* c = Control();
  if (!s || !c) return;
  const Vec3 start = c->fireLoc;
  const Vec3 end = Along(start, c->fireDir, s->range);
  const AimHit hit = TraceAim(start, end, gMainActor);
  const bool curse = s->flags & kSpellCurse;
  if (hit.actor) {
    // Kept before the send, because the pointer may not be used afterwards until the address has
    // been looked up again.
    const u32 target = Space_AddrOf(hit.actor);
    Vec3* location = Damage_Location();
    // Magnify Magic strengthens the other target spells but not curses.
    const f32 damage = s->damage * (curse ? 1.0f : Spell_Magnify());
    const u32 answer = Actor_SendDamage(hit.actor, hit.point, damage, u32(s->hitValue), known->spell,
                                        Space_AddrOf(location), Space_AddrOf(&c->fireDir));
    const HitBlock* h = HitBlock_Get();
    const u32 level = (s->flags >> kSpellHeightShift) & 0xF;
    const f32 f = kHeightLevels[level < 5 ? level : 0];
    if (ActorRecord* actor = Actor_FromAddress(target); actor && h) {
      // Height of the look above the actor's position. Level 2 with an effect height of 80 gives
      // 0.5 * 80 = 40; a negative effect height falls back to the same fraction of the bounding
      // box.
      const f32 z = h->effectHeight >= 0 ? f * f32(h->effectHeight)
                                         : actor->box.min.z + (actor->box.max.z - actor->box.min.z) * f;
      // Other spells leave their look at a fixed point in the world. A curse's look is attached to
      // the actor for the spell's duration, and just on the HitAnswer_Reflected answer, after the
      // look of the spell it replaces is removed.
      if (!curse) {
        const Vec3 at{actor->position.x, actor->position.y, actor->position.z + z};
        Spell_Effect(s->effectNames[2], 0, &at, nullptr, kFxEndless, nullptr);
      } else if (answer == HitAnswer_Reflected) {
        DropReplacedLook(actor);
        const Vec3 offset{0.0f, 0.0f, z};
        Spell_Effect(s->effectNames[2], 0, &offset, nullptr, LookMs(s->duration), actor);
      }
    }
    if (s->sound2) Spell_Sound(s->sound2, *location);
  }
  if (s->sound1) Spell_SoundAtHer(s->sound1);
  if (!SpellCast_Text(s->effectNames[3])) return;
  // A miss draws the trail over the full range. The cap of 10000 also bounds the particle loop
  // below.
  const f32 d = std::min(hit.actor || hit.level ? Distance(start, hit.point) : s->range, 10000.0f);
  if (s->flags & kSpellTrailAtOnce) {
    LaidTrail(s, start, c->fireDir, d);
    return;
  }
  Rot3 rotation{};
  RotFromVector(&rotation, c->fireDir);
  const i32 instance = Spell_Effect(s->effectNames[3], 0, &start, &rotation, 5000, nullptr);
  if (instance < 0) return;
  // Particles ever further apart, running out at 20 units per ms.
  for (i32 i = 1;; ++i) {
    // Gives x = 28.6, 66.7, 120, 200 for i = 1..4 and 600 for i = 8: the gaps widen with distance.
    // Under the cap the loop ends after at most 22 particles, as i = 23 gives 10040.
    const f32 x = (std::ldexp(1.0f, i / 4 + 3) / f32(8 - i % 4) - 1.0f) * 200.0f;
    if (!(x <= d)) break;
    // A later birth time makes the trail travel outward: the particle at 600 units is born 30 ms
    // from now.
    if (!Spell_EmitParticle(instance, G_FrameTick + u32(Math_TruncI32(x * 0.05f)), {x, 0.0f, 0.0f}, nullptr)) break;
  }
}

// ---- Heart Of The Rainbow: a short burst that hits the aimed actor every frame -----

namespace {
Vec3 StaffMiddle() {
  const MainActorControl* c = Control();
  const Vec3* tip = c ? c->staffTip.get() : nullptr;
  const Vec3* base = c ? c->staffBase.get() : nullptr;
  // With either end of the staff unknown, the tip (or her position) stands in for the middle.
  if (!tip || !base) return Spell_StaffTip();
  return {(tip->x + base->x) * 0.5f, (tip->y + base->y) * 0.5f, (tip->z + base->z) * 0.5f};
}
}  // namespace

void Spell_HeartOfTheRainbow_Cast() {
  SpellRecord* s = SpellCast_Record(kHeartOfTheRainbow);
  const MainActorControl* c = Control();
  if (s->active || !c) return;
  ActorRecord* carrier = Spell_SpawnCarrier(s, Spell_StaffTip());
  // Unlike Lightning, this spell does not start without its carrier.
  if (!carrier) return;
  carrier->position = StaffMiddle();
  RotFromVector(&carrier->rotation, c->fireDir);
  // Comes last, so that the effect starts on a carrier already placed and turned along the aim.
  Spell_RunOnCarrier(s, carrier);
}

void Spell_HeartOfTheRainbow_Update() {
  SpellRecord* s = SpellCast_Record(kHeartOfTheRainbow);
  MainActorControl* c = Control();
  s->timer += G_TimePast;
  // Losing the heroine's control ends the burst early, with the same clean-up as running out of
  // time.
  if (s->timer >= s->duration || !c) {
    s->active = 0;
    if (ActorRecord* carrier = SpellCast_Carrier(s)) {
      Effect_RemoveFromActor(carrier, 0);
      carrier->state = ActorState_Remove;
    }
    s->carrier = Addr32<ActorRecord>();
    return;
  }
  ActorRecord* target = Actor_FromAddress(c->fireTargetActor.a);
  // The damage is an amount per frame here, not per second as in Lightning. A target exactly at
  // the range is not hit.
  if (target && Distance(c->fireTarget, c->fireLoc) < s->range)
    Actor_SendDamage(target, c->fireTarget, s->damage, u32(s->hitValue), kHeartOfTheRainbow,
                     Space_AddrOf(&c->fireTarget), Space_AddrOf(&c->fireDir));
  if (ActorRecord* carrier = SpellCast_Carrier(s)) {
    carrier->position = StaffMiddle();
    RotFromVector(&carrier->rotation, c->fireDir);
  }
}

// ---- Psychic Blast: a Strength Sap on every visible actor around her ---------------

void Spell_PsychicBlast_Cast() {
  const SpellRecord* blast = SpellCast_Record(kPsychicBlast);
  const SpellRecord* sap = SpellCast_Record(kSpellStrengthSap);
  MainActorControl* c = Control();
  if (!c) return;
  Spell_SoundAtHer(blast->sound1);
  const Vec3 tip = Spell_StaffTip();
  // Addresses are gathered before any damage is sent, as a message may end actors while the list
  // would still be walked.
  std::vector<u32> candidates;
  for (i32 i = 1; i < gActorList.count; ++i) {
    const ActorRecord* r = Actor_RecordAt(i);
    if (!r || !(r->flags & ActorFlag_Drawn)) continue;
    Vec3 d;
    Vec3_Sub(r->position, &d, tip);
    // Compares squares to avoid a root: 4000000 is 2000 units squared.
    if (Vec3_Dot(d, d) <= 4000000.0f) candidates.push_back(Space_AddrOf(r));
  }
  const bool trail = SpellCast_Text(sap->effectNames[3]) != nullptr;
  for (u32 addr : candidates) {
    ActorRecord* r = Actor_FromAddress(addr);
    if (!r) continue;
    const Vec3 target{r->position.x, r->position.y, r->position.z + 40.0f};
    Vec3 actorHit;
    f32 actorDistance = 0.0f;
    ActorRecord* hitActor = gMainActor;
    // She is passed in as the actor to skip. The nearest actor met must be this candidate; one
    // standing behind another gets neither damage nor trail.
    if (!Actors_Trace(&tip, &target, &actorHit, &actorDistance, &hitActor) || hitActor != r) continue;
    const LevelHit level = TraceLevel(tip, target);
    // As in TraceAim, a tie goes to the level. A blocked candidate takes no damage, but its trail
    // still runs to the point where the level stopped it.
    const bool stillHit = !level.hit || actorDistance < level.distance;
    const Vec3 point = stillHit ? actorHit : level.point;
    if (stillHit) {
      Vec3* location = Damage_Location();
      // Damage, hit value and looks come from the Strength Sap record; the blast's own record
      // supplies the cast sound.
      const u32 answer = Actor_SendDamage(r, point, sap->damage, u32(sap->hitValue), kSpellStrengthSap,
                                          Space_AddrOf(location), Space_AddrOf(&c->fireDir));
      // A struck actor with another answer gets neither the look nor a trail.
      if (answer != HitAnswer_Reflected) continue;
      if (ActorRecord* still = Actor_FromAddress(addr)) {
        DropReplacedLook(still);
        const HitBlock* h = HitBlock_Get();
        const i32 height = h && h->effectHeight > 0 ? h->effectHeight : 0;
        // Two thirds of the effect height: 90 gives 60. The 64-bit product cannot overflow before
        // the division.
        const Vec3 offset{0.0f, 0.0f, f32(2 * i64(height) / 3)};
        Spell_Effect(sap->effectNames[2], 0, &offset, nullptr, LookMs(sap->duration), still);
      }
    }
    Vec3 d;
    Vec3_Sub(point, &d, tip);
    const f32 len = Vec3_Length(d);
    // The lower limit also keeps the division away from a zero length.
    if (trail && len >= 50.0f) LaidTrail(sap, tip, {d.x / len, d.y / len, d.z / len}, std::min(len, 3000.0f));
  }
  // One more trail rises straight up from the staff, even when no actor was in reach.
  if (trail) LaidTrail(sap, tip, {0.0f, 0.0f, 1.0f}, 1000.0f);
}
