// The spells that act on the heroine herself, the two effects enemy spells
// put on her, the projectile spells and Ring Of Rime, and the rules every
// spell handler shares (the Magnify factor, sounds, effects and carriers).
//
// Every record word these handlers read may have been written by a script:
// a carrier is taken only while it names a live actor, names are read as
// bounded strings, and times and counts that are not finite change nothing
// beyond their own record.
#include "actors/actor.h"
#include "actors/camera.h"
#include "actors/effect.h"
#include "actors/mainactor.h"
#include "actors/spellcast.h"
#include "actors/spellfns.h"
#include "audio/sound.h"
#include "core/frametime.h"
#include "core/random.h"
#include "world/dynlight.h"
#include "world/level.h"
#include "world/object.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using enum SpellFnId;

// These are record indices, so they must match the order of the built-in spell table: entry 2
// there is Diminish and entry 20 is Ring Of Rime.
constexpr i32 kTrueSight = 0, kDiminish = 2, kFirewalk = 4, kPyroPulse = 7, kWindGlide = 8, kShadowVision = 9,
              kPolarPulse = 10, kRingOfRime = 20, kUniversalSmite = 21, kVeil = 22;
// Sits above the bits that hold a spell index, so both fit in one handler argument: a boosted Pyro
// Pulse (7) is passed as 0xF0007.
constexpr u32 kProjectileBoost = 0xF0000;
constexpr i32 kFxEndless = -1;
constexpr u32 kFxGlobalScale = 0x100, kFxVanish = 0x10;

// Light colours (alpha, red, green, blue): the Shadow Vision light and the
// light over the heroine.
constexpr u32 kShadowVisionLight = 0xFFCCCCFF, kHeroFireLight = 0xFFFFFFCC;

MainActorControl* Control() { return MainActor_GetControl(); }

// Copies the bits without converting the value, so a record's integer word can carry a float.
u32 FloatWord(f32 f) {
  u32 w;
  std::memcpy(&w, &f, 4);
  return w;
}

Vec3 Plus(const Vec3& p, f32 x, f32 y, f32 z) { return {p.x + x, p.y + y, p.z + z}; }

// Falls back to the origin when there is no heroine, so callers need no null check.
Vec3 HerPosition() {
  const ActorRecord* her = gMainActor;
  return her ? her->position : Vec3{};
}

// The rotation of the unit vector from the staff tip to its base.
Rot3 StaffRotation() {
  const MainActorControl* c = Control();
  const Vec3* tip = c ? c->staffTip.get() : nullptr;
  const Vec3* base = c ? c->staffBase.get() : nullptr;
  Rot3 r{};
  // A missing staff point gives the zero rotation. Two coinciding points skip the scaling below,
  // since their distance has no inverse.
  if (!tip || !base) return r;
  Vec3 d;
  Vec3_Sub(*base, &d, *tip);
  const f32 len2 = Vec3_Dot(d, d);
  if (len2 > 0.0f) Vec3_Scale(d, &d, Math_InverseSqrt(len2));
  RotFromVector(&r, d);
  return r;
}

// The light that follows the position at addr, or null.
DynamicLight* LightFollowing(u32 addr) {
  // Lights are found by the address of the position they follow, so the caller must pass the same
  // actor's position field that AddLight registered. A zero address finds nothing.
  RecordArray* pool = DynamicLights();
  for (i32 i = 0; pool && addr && i < pool->count; ++i)
    if (DynamicLight* l = RecordArray_Get<DynamicLight>(pool, i); l && l->follows && l->followed.a == addr) return l;
  return nullptr;
}

// A light following the actor, added dark (its handler brings it up).
void AddLight(ActorRecord* r, u32 argb) {
  const i32 index = DynamicLight_AddFollowing(Space_AddrOf(&r->position), r->name, 200.0f, 500.0f, 300.0f, argb, 1.0f);
  if (DynamicLight* l = index >= 0 ? RecordArray_Get<DynamicLight>(DynamicLights(), index) : nullptr)
    l->intensity = 0.0f;
}

// The common timed spell on the heroine: its sound, its effect started once
// attached to her, its run (duration x M) started again by a recast.
void StartOnHer(i32 index, i32 ms, f32 lift, u32 flags = 0) {
  SpellRecord* s = SpellCast_Record(index);
  if (!s) return;
  Spell_SoundAtHer(s->sound1);
  s->timer = 0.0f;
  // A recast while the spell runs only restarts the clock and reworks the duration. Starting the
  // effect again would stack a second copy on her.
  if (!s->active) {
    s->active = 1;
    const Vec3 offset{0.0f, 0.0f, lift};
    Spell_Effect(s->effectNames[2], flags, &offset, nullptr, ms, gMainActor);
  }
  // The factor is fixed at cast time: Firewalk's built-in 5 seconds become 7.5 under Magnify
  // Magic, and stay so if Magnify Magic ends first.
  s->runDuration = s->duration * Spell_Magnify();
}

// Advances a timed spell on her; true when its run ended this frame (its
// effect taken off her).
bool EndOnHer(i32 index) {
  SpellRecord* s = SpellCast_Record(index);
  if (!s) return false;
  s->timer += G_TimePast;
  // The negated test makes a NaN time count as not yet ended, so the spell simply stays active.
  if (!(s->timer >= s->runDuration)) return false;
  s->active = 0;
  Effect_RemoveNamedFromActor(gMainActor, SpellCast_Text(s->effectNames[2]), 0);
  return true;
}

// Launches a projectile actor from the fire location. The cast leaves the spell record untouched:
// the projectile's handler gets the spell index and the boost in its argument, so the boost is
// decided at launch.
void Projectile(i32 index) {
  const SpellRecord* s = SpellCast_Record(index);
  const MainActorControl* c = Control();
  const char* group = s ? SpellCast_Text(s->effectNames[2]) : nullptr;
  if (!group || !c) return;
  char name[24], groupName[17] = {};
  std::snprintf(name, sizeof name, "BULET%u", G_FrameTick);
  // Copies at most 16 characters into a zeroed 17-byte buffer, so a longer name from the record is
  // cut but still terminated.
  std::strncpy(groupName, group, 16);
  const u32 boost = SpellCast_Record(kSpellMagnifyMagic)->active ? kProjectileBoost : 0;
  Actor_SpawnByGroupName(c->fireLoc, Rot3{}, name, groupName, HandlerIndex_Projectile, u32(index) | boost);
}

}  // namespace

// ---- Shared rules -------------------------------------------------------------------

f32 Spell_Magnify() {
  const SpellRecord* m = SpellCast_Record(kSpellMagnifyMagic);
  return m && m->active ? 1.5f : 1.0f;
}

// The number counts from the first sound of the magic bank. One outside the bank, which a script
// could have written, plays nothing.
void Spell_Sound(i32 k, const Vec3& at) {
  if (k >= 0 && k < gSoundBankMagic.count) SND_Play3D(gSoundBankMagic.first + k, &at.x, 0);
}

void Spell_SoundAtHer(i32 k) { Spell_Sound(k, HerPosition()); }

// Spawns the actor a spell hangs its effect or light on and links it to the record. Returns null
// on failure, and callers must then leave the spell inactive.
ActorRecord* Spell_SpawnCarrier(SpellRecord* spell, const Vec3& at) {
  if (!spell) return nullptr;
  // Cleared before the spawn, so a failed spawn cannot leave the record pointing at an earlier
  // carrier.
  spell->carrier = Addr32<ActorRecord>();
  char name[24], group[17] = "FIREBALL";
  const u64 tick = G_FrameTick;
  // The number falls between tick and twice tick, for example FIRE1000 to FIRE2000 at tick 1000.
  // The added 1 keeps the modulo valid at tick 0.
  std::snprintf(name, sizeof name, "FIRE%llu", static_cast<unsigned long long>(u64(Random_Next()) % (tick + 1) + tick));
  ActorRecord* r = Actor_RecordAt(Actor_SpawnByGroupName(at, Rot3{}, name, group, HandlerIndex_Null, 0));
  if (!r) return nullptr;
  r->state = ActorState_Disabled;
  spell->carrier = Addr32<ActorRecord>::Of(r);
  std::strncpy(spell->carrierName, r->name, sizeof spell->carrierName);
  return r;
}

// Needs a non-null spell and carrier. The effect's 80000 ms outlast Magnify Magic's built-in 20
// seconds, so that spell's update has to take it off by name.
void Spell_RunOnCarrier(SpellRecord* spell, ActorRecord* carrier) {
  spell->timer = 0.0f;
  spell->active = 1;
  carrier->flags |= ActorFlag_Transient;
  Spell_Effect(spell->effectNames[2], kFxGlobalScale, nullptr, nullptr, 80000, carrier);
}

Vec3 Spell_StaffTip() {
  const MainActorControl* c = Control();
  const Vec3* tip = c ? c->staffTip.get() : nullptr;
  return tip ? *tip : HerPosition();
}

// ---- True Sight ----------------------------------------------------------------------

void Spell_TrueSight_ToggleHidden() {
  for (i32 i = gActorList.count - 1; i >= 0; --i)
    if (ActorRecord* r = Actor_RecordAt(i)) {
      // Swaps the two bits: a hidden actor becomes visible and marked, a marked one becomes hidden
      // again, and one with neither bit is unchanged. A second call therefore undoes the first, so
      // calls must come in pairs.
      const u32 hidden = r->flags & ActorFlag_Hidden, seen = r->flags & ActorFlag_TrueSight;
      r->flags &= ~u32(ActorFlag_Hidden | ActorFlag_TrueSight);
      r->flags |= (hidden ? u32(ActorFlag_TrueSight) : 0u) | (seen ? u32(ActorFlag_Hidden) : 0u);
    }
  for (i32 i = gLevelObjects.count - 1; i >= 0; --i)
    if (LevelObject* o = Level_Object(i)) {
      // The same swap for level objects, with their own pair of flags.
      const u32 invisible = o->flags & kObjectInvisible, seen = o->flags & kObjectTrueSight;
      o->flags &= ~u32(kObjectInvisible | kObjectTrueSight);
      o->flags |= (invisible ? u32(kObjectTrueSight) : 0u) | (seen ? u32(kObjectInvisible) : 0u);
    }
}

void Spell_TrueSight_Cast() {
  SpellRecord* s = SpellCast_Record(kTrueSight);
  Spell_SoundAtHer(s->sound1);
  s->timer = 0.0f;
  // The swap must run only on the first cast, because a recast would hide everything again while
  // the spell is still active.
  if (!s->active) {
    s->active = 1;
    Spell_TrueSight_ToggleHidden();
    const Vec3 offset{0.0f, 0.0f, 200.0f};
    Spell_Effect(s->effectNames[2], 0, &offset, nullptr, 80000, gMainActor);
  }
  s->runDuration = s->duration * Spell_Magnify();
}

void Spell_TrueSight_Update() {
  SpellRecord* s = SpellCast_Record(kTrueSight);
  s->timer += G_TimePast;
  if (!(s->timer >= s->runDuration)) return;
  // The second half of the pair begun by the cast: what was revealed is hidden again.
  Spell_TrueSight_ToggleHidden();
  s->active = 0;
  Effect_RemoveNamedFromActor(gMainActor, SpellCast_Text(s->effectNames[2]), 0);
}

// ---- Diminish: she shrinks to 0.3 of her size ------------------------------------

void Spell_Diminish_Cast() {
  SpellRecord* s = SpellCast_Record(kDiminish);
  Spell_SoundAtHer(s->sound1);
  // Marks the growing-back sound as not yet played for this run.
  s->spellWord = 0;
  if (s->active) {
    // A recast never makes her size jump. While shrinking nothing changes, and while small the
    // clock returns to 1. While growing it is mirrored to the shrinking moment of equal size: in a
    // 6 second run, 5.4 becomes 0.6, and both give size 0.58.
    if (s->timer >= 1.0f) s->timer = s->timer <= s->runDuration - 1.0f ? 1.0f : s->runDuration - s->timer;
    return;
  }
  const Vec3 at = Plus(HerPosition(), 0.0f, 0.0f, 180.0f);
  Spell_Effect(s->effectNames[2], 0, &at, nullptr, kFxEndless, nullptr);
  // In these level parts the sound and effect still play, but she does not shrink.
  if ((G_LevelNum == 13 || G_LevelNum == 16) && G_LevelPartNum == 2) return;
  s->active = 1;
  s->timer = 0.0f;
  s->runDuration = s->duration * Spell_Magnify();
}

// Works out her size from the clock: one second shrinking from 1 to 0.3, a steady middle, and one
// second growing back. The order of the tests matters, since the lock is looked at only once the
// middle is over.
void Spell_Diminish_Update() {
  SpellRecord* s = SpellCast_Record(kDiminish);
  const f32 dt = G_TimePast;
  s->timer += dt;
  f32 size;
  if (s->timer <= 1.0f) {
    size = 1.0f - 0.7f * s->timer;
  } else if (s->timer < s->runDuration - 1.0f) {
    size = 0.3f;
  } else if (s->locked) {
    // Takes back this frame's step, so the clock stands still and she stays small until the lock
    // is released.
    s->timer -= dt;
    size = 0.3f;
  } else if (s->timer >= s->runDuration) {
    size = 1.0f;
    s->active = 0;
  } else {
    size = 1.0f - 0.7f * (s->runDuration - s->timer);
    // The growing phase spans many frames, and this word lets its sound play only once.
    if (!s->spellWord) {
      Spell_SoundAtHer(s->sound2);
      s->spellWord = 1;
    }
  }
  if (MainActorControl* c = Control()) {
    // Her scale, her speed, the camera distance and the effect scale share one factor. The frame
    // that ends the spell also comes through here with size 1, which restores all four.
    c->sizeScale = size;
    c->sizeSpeedFactor = size;
  }
  gCameraGoal.distanceScale = size;
  gEffectScale = size;
}

// ---- Firewalk, Wind Glide -------------------------------------------------------------

void Spell_Firewalk_Cast() { StartOnHer(kFirewalk, 80000, 15.0f); }
void Spell_Firewalk_Update() { EndOnHer(kFirewalk); }

void Spell_WindGlide_Cast() { StartOnHer(kWindGlide, 800000, 0.0f); }

// She cannot fall while it runs.
void Spell_WindGlide_Update() {
  if (EndOnHer(kWindGlide)) return;
  // Only downward speed is removed, on each frame of the run, so she can still rise.
  if (ActorRecord* her = gMainActor; her && her->velocity.z < 0.0f) her->velocity.z = 0.0f;
}

// ---- Spell Shield: spell damage of hit values 2..6 scaled by its factor ----------

void Spell_SpellShield_Cast() {
  SpellRecord* s = SpellCast_Record(kSpellShield);
  Spell_SoundAtHer(s->sound1);
  s->timer = 0.0f;
  if (!s->active) {
    s->active = 1;
    const Vec3 offset{0.0f, 0.0f, 120.0f};
    Spell_Effect(s->effectNames[2], kFxGlobalScale, &offset, nullptr, 80000, gMainActor);
    // The starting point for the update's shift. A recast leaves it alone, because the update
    // keeps it current while the shield is active.
    s->spellPos = HerPosition();
  }
  const f32 m = Spell_Magnify();
  s->runDuration = s->duration * m;
  // Stored as float bits: half normally, a third under Magnify Magic. A recast works it out again.
  s->spellWord = FloatWord(m == 1.0f ? 0.5f : 0.33333334f);
}

// The shield's particles travel with her.
void Spell_SpellShield_Update() {
  SpellRecord* s = SpellCast_Record(kSpellShield);
  s->timer += G_TimePast;
  if (s->timer < s->runDuration) {
    const Vec3 her = HerPosition();
    Vec3 d;
    // Her movement since the last frame. The stored position must then be replaced, or the next
    // shift would count the same movement twice.
    Vec3_Sub(her, &d, s->spellPos);
    s->spellPos = her;
    if (gMainActor) Effect_ShiftActorParticles(gMainActor, d);
    return;
  }
  s->active = 0;
  Effect_RemoveNamedFromActor(gMainActor, SpellCast_Text(s->effectNames[2]), 0);
}

// ---- Veil: after 0.8 seconds she is drawn as a ghost ------------------------------

void Spell_Veil_Cast() {
  SpellRecord* s = SpellCast_Record(kVeil);
  // A recast resumes at 0.8, so she stays a ghost without a new delay. A first cast sets the clock
  // back to 0 below. With the built-in 20 seconds a recast therefore gives 19.2 more.
  s->timer = 0.8f;
  Spell_Effect(s->effectNames[2], kFxGlobalScale, nullptr, nullptr, 2000, gMainActor);
  Spell_SoundAtHer(s->sound1);
  if (!s->active) {
    s->active = 1;
    s->timer = 0.0f;
  }
  s->runDuration = s->duration * Spell_Magnify();
}

void Spell_Veil_Update() {
  SpellRecord* s = SpellCast_Record(kVeil);
  MainActorControl* c = Control();
  s->timer += G_TimePast;
  if (s->timer >= s->runDuration) {
    s->active = 0;
    if (c) c->veilActive = 0;
    Spell_Effect(s->effectNames[3], kFxGlobalScale, nullptr, nullptr, 2000, gMainActor);
  } else if (s->timer >= 0.8f && c) {
    // Set again on every frame from 0.8 seconds to the end, and the torso lock is cleared along
    // with it.
    c->veilActive = 1;
    c->torsoLock = 0;
  }
}

// ---- Magnify Magic: a light-carrier follows the staff -----------------------------

void Spell_MagnifyMagic_Cast() {
  SpellRecord* s = SpellCast_Record(kSpellMagnifyMagic);
  Spell_SoundAtHer(s->sound1);
  if (s->active) {
    s->timer = 0.0f;
    return;
  }
  // The spell becomes active only once its carrier exists, so a failed spawn leaves the magnify
  // factor at 1.
  ActorRecord* carrier = Spell_SpawnCarrier(s, Spell_StaffTip());
  if (!carrier) return;
  carrier->rotation = StaffRotation();
  Spell_RunOnCarrier(s, carrier);
}

void Spell_MagnifyMagic_Update() {
  SpellRecord* s = SpellCast_Record(kSpellMagnifyMagic);
  ActorRecord* carrier = SpellCast_Carrier(s);
  s->timer += G_TimePast;
  // Compares with the plain duration, so the spell does not lengthen itself. A lost carrier ends
  // only the visuals; the factor lasts until the time is up.
  if (s->timer < s->duration) {
    if (carrier) {
      carrier->position = Spell_StaffTip();
      carrier->rotation = StaffRotation();
    }
    return;
  }
  s->active = 0;
  if (carrier) {
    // The effect is removed while the carrier is still there, then the actor is marked for removal
    // and the link dropped.
    Effect_RemoveNamedFromActor(carrier, SpellCast_Text(s->effectNames[2]), kFxVanish);
    carrier->state = ActorState_Remove;
  }
  s->carrier = Addr32<ActorRecord>();
}

// ---- Shadow Vision: each cast releases a light that circles her -------------------

void Spell_ShadowVision_Cast() {
  const SpellRecord* s = SpellCast_Record(kShadowVision);
  char name[24], group[17] = "FIREBALL";
  std::snprintf(name, sizeof name, "S_SHVIS%u", G_FrameTick);
  Actor_SpawnByGroupName(Spell_StaffTip(), Rot3{}, name, group, HandlerIndex_ShadowVision, 0);
  Spell_SoundAtHer(s->sound1);
}

// Runs one released light from spawn to removal. All its state is in the actor, not the spell
// record, so several lights can circle her at once, each with its own age.
u32 ActorHandler_ShadowVision(ActorRecord* r, u32 message, u32, u32) {
  const SpellRecord* s = SpellCast_Record(kShadowVision);
  if (message == ActorMsg_Spawn) {
    r->position = Spell_StaffTip();
    r->velocity = {0.0f, 0.0f, 300.0f};
    r->flags |= ActorFlag_Transient | ActorFlag_NoCollide;
    r->timer = 0.0f;
    // Remembers whether Magnify Magic was active at release, so this light's life stays 15 or 22.5
    // seconds whatever happens later.
    r->handlerData = SpellCast_Record(kSpellMagnifyMagic)->active;
    AddLight(r, kShadowVisionLight);
    Spell_Effect(s->effectNames[2], 0, nullptr, nullptr, kFxEndless, r);
    return 0;
  }
  if (message != ActorMsg_Tick) return 0;
  const f32 dt = G_TimePast;
  const f32 age = r->timer += dt;
  const f32 life = s->duration * (r->handlerData ? 1.5f : 1.0f);
  const u32 followed = Space_AddrOf(&r->position);
  if (age >= life) {
    DynamicLights_RemoveFollowing(followed);
    r->state = ActorState_Remove;
  } else if (DynamicLight* light = LightFollowing(followed)) {
    // Brightness follows age: up over the first second, full in the middle, down over the last.
    if (age <= 1.0f) {
      light->intensity = age;
    } else if (age >= life - 1.0f) {
      light->intensity = life - age;
      Effect_RemoveFromActor(r, 0);
    } else {
      light->intensity = 1.0f;
    }
  }
  // Held at the staff tip until 1.4 seconds. It then rises freely until 2.3, and after that is
  // drawn onto the orbit.
  if (age <= 1.4f) {
    r->position = Spell_StaffTip();
    return 0;
  }
  // A full turn is 65536 units, so a turns once in about 2.6 seconds and b at a third of that
  // rate. The division comes before the masking, or b would jump each time a wraps.
  const u32 a = u32(Math_TruncI32(age * 25000.0f)), b = a / 3;
  const f32 sa = 50.0f * Math_Sin(i32(a & 0xFFFF)), ca = 50.0f * Math_Cos(i32(a & 0xFFFF));
  const f32 sb = Math_Sin(i32(b & 0xFFFF)), cb = Math_Cos(i32(b & 0xFFFF));
  // The products reduce to the sine and cosine of a - b: a circle of radius 50 around her. The
  // height swings by 80 about 120, so from 40 to 200 above her position.
  const Vec3 goal = Plus(HerPosition(), sa * cb - ca * sb, sa * sb + ca * cb, 1.6f * sa + 120.0f);
  if (age > 2.3f) {
    // The pull grows from 0 at 2.3 seconds to 0.05 at 3.0, so the light eases into the orbit. The
    // exponential keeps the pull nearly independent of frame rate.
    const f32 k = age > 3.0f ? 0.05f : (age - 2.3f) * 0.071428575f;
    const f32 t = 1.0f - std::exp(-50.0f * k * dt);
    r->position = Plus(r->position, (goal.x - r->position.x) * t, (goal.y - r->position.y) * t,
                       (goal.z - r->position.z) * t);
  } else {
    r->position = Plus(r->position, r->velocity.x * dt, r->velocity.y * dt, r->velocity.z * dt);
    // Drag on the initial upward speed of 300, which lets the light climb only about 60 units
    // before the orbit takes over.
    const f32 slow = 1.0f - std::exp(-5.0f * dt);
    r->velocity = Plus(r->velocity, -r->velocity.x * slow, -r->velocity.y * slow, -r->velocity.z * slow);
  }
  return 0;
}

// ---- Records 25 and 26: slowed, and a light over her ------------------------------

void TimedEffect_Update() {
  SpellRecord* s = SpellCast_Record(kSpellSlowed);
  s->timer += G_TimePast;
  if (!(s->timer >= s->duration)) return;
  s->active = 0;
  // Gives her back normal speed once the record's time is up.
  if (MainActorControl* c = Control()) c->speedFactor = 1.0f;
}

void HeroFire_Start() {
  SpellRecord* s = SpellCast_Record(kSpellLightOnHer);
  if (!s) return;
  s->timer = 0.0f;
  // A start while the light is burning only resets the clock, which makes it brighten again from
  // dark without a second carrier.
  if (s->active) return;
  ActorRecord* carrier = Spell_SpawnCarrier(s, HerPosition());
  if (!carrier) return;
  carrier->position.z += 120.0f;
  s->active = 1;
  AddLight(carrier, kHeroFireLight);
}

void HeroFire_Update() {
  SpellRecord* s = SpellCast_Record(kSpellLightOnHer);
  ActorRecord* carrier = SpellCast_Carrier(s);
  if (!carrier) {
    s->active = 0;  // its carrier went (a script destroyed it): nothing left to light
    return;
  }
  DynamicLight* light = LightFollowing(Space_AddrOf(&carrier->position));
  if (!light) return;
  const f32 duration = s->duration;
  s->timer += G_TimePast;
  carrier->position = Plus(HerPosition(), 0.0f, 0.0f, 120.0f);
  // While locked, the clock is pulled back before the fade begins: with the built-in 5 seconds it
  // goes from 4 to 3 again and again, at full brightness.
  if (s->locked && s->timer >= duration - 1.0f) s->timer = duration - 2.0f;
  if (s->timer < duration) {
    // Half-second ramps at both ends: with a duration of 5, the times 0.25 and 4.75 both give
    // intensity 0.5.
    light->intensity = s->timer <= 0.5f              ? 2.0f * s->timer
                       : s->timer >= duration - 0.5f ? 2.0f * (duration - s->timer)
                                                     : 1.0f;
    return;
  }
  s->active = 0;
  // The light is looked up by the carrier's position, so it goes before the carrier is marked for
  // removal.
  DynamicLights_RemoveFollowing(Space_AddrOf(&carrier->position));
  carrier->state = ActorState_Remove;
  s->carrier = Addr32<ActorRecord>();
}

// ---- Projectiles ----------------------------------------------------------------------

void Spell_PyroPulse_Cast() { Projectile(kPyroPulse); }
void Spell_PolarPulse_Cast() { Projectile(kPolarPulse); }
void Spell_UniversalSmite_Cast() { Projectile(kUniversalSmite); }

// ---- Ring Of Rime: a ring of frost that hits each actor once as it passes -------

void Spell_RingOfRime_Cast() {
  SpellRecord* s = SpellCast_Record(kRingOfRime);
  // A cast during a running ring is ignored, since it would move the centre and restart the radius
  // midway.
  if (s->active) return;
  const MainActorControl* c = Control();
  Spell_SoundAtHer(s->sound1);
  s->timer = 0.0f;
  s->active = 1;
  // For this spell the word holds no spawned carrier: it keeps the actor that the area damage
  // hands back from one frame to the next, and each ring starts with none.
  s->carrier = Addr32<ActorRecord>();
  const Vec3 her = HerPosition();
  const Vec3* base = c ? c->staffBase.get() : nullptr;
  s->spellPos = base ? Vec3{base->x, base->y, her.z + 30.0f} : Plus(her, 0.0f, 0.0f, 30.0f);
  const i32 instance = Spell_Effect(s->effectNames[2], 0, &s->spellPos, nullptr, kFxEndless, nullptr);
  // Without an effect there are no particles, but the spell is already active and its damage still
  // runs.
  if (instance < 0) return;
  for (i32 k = 0; k < 120; ++k) {
    // Spaces the particles 3 degrees apart; k = 30 gives 16384, a quarter turn. Their speed of
    // 1000 equals the record's built-in speed, so the frost keeps pace with the damage radius.
    const i32 angle = 65536 * k / 120;
    const Vec3 v{1000.0f * Math_Cos(angle), 1000.0f * Math_Sin(angle), 0.0f};
    Spell_EmitParticle(instance, G_FrameTick, s->spellPos, &v);
  }
}

void Spell_RingOfRime_Update() {
  SpellRecord* s = SpellCast_Record(kRingOfRime);
  const f32 m = Spell_Magnify();
  const f32 damages[2] = {s->damage * m, s->damage * m};
  // Taken before the clock advances, so each frame's band starts where the last one stopped and no
  // distance is skipped. At 0.1 seconds, with a 0.02 frame and speed 1000, the band runs from 100
  // to 120.
  const f32 inner = s->timer * s->speed;
  s->timer += G_TimePast;
  // Capped at the duration, so a long last frame cannot push the ring beyond its full radius of
  // 500 with the built-in values.
  const f32 outer = (s->timer < s->duration ? s->timer : s->duration) * s->speed;
  const f32 radii[2] = {inner, outer};
  ActorRecord* farthest = SpellCast_Carrier(s);
  const Vec3 centre = s->spellPos;
  Actors_AreaDamage(&centre, radii, 50.0f, damages, &farthest, u32(s->hitValue), kRingOfRime);
  // Kept for the next frame's call, and read back through the live-actor check in case that actor
  // has gone by then.
  s->carrier = Addr32<ActorRecord>::Of(farthest);
  if (s->timer >= s->duration) {
    s->carrier = Addr32<ActorRecord>();
    s->active = 0;
  }
}
