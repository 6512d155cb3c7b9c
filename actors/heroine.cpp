// The heroine's message handlers: what the player controller requests (jump,
// swing, cast, staff), landing, damage, healing and death, her placement and
// reset, and the companion part's variant that passes what it does not
// handle on.
//
// Every address that arrives in a message (positions, rotations, hit blocks,
// animation events) may come from a script, so each is read as a checked
// space span.
#include "actors/mainactor.h"

#include "actors/anichannel.h"
#include "actors/camera.h"
#include "actors/effect.h"
#include "actors/heroanim.h"
#include "actors/spellcast.h"
#include "actors/staff.h"
#include "audio/sound.h"
#include "core/config.h"
#include "core/frametime.h"
#include "core/input.h"
#include "core/random.h"
#include "frontend/frontend.h"
#include "render/camera.h"
#include "world/campath.h"
#include "world/level.h"
#include "world/trigger.h"

#include <cmath>
#include <cstring>

namespace {

// Animation request flags.
constexpr i32 kAnimBlend = 0x1, kAnimRestartBlend = 0x100001, kAnimRestart = 0x100000;
constexpr i32 kAnimOthersExpire = 0x20000001, kAnimDeath = 0x21000001;

// The death camera holds the orbit pitch between about 89 and 50 degrees down.
constexpr i32 kDeathPitchLow = -0x3f49, kDeathPitchHigh = -0x238e;

// Travels as the hit's extra through Damage and on to Die as the detail, where it selects the fall
// death. It lies outside 2 to 6, so the shield does not reduce falls.
constexpr u32 kFallDamageExtra = 16;
// Falling out: the other channels end 200 ms after the fall starts.
constexpr i32 kFallOutExpiryMs = 200;
// As the second word of a damage message this says that the first word is a spell index, not an
// amount.
constexpr u32 kSpellIndexExtra = 0xFF;
constexpr u32 kMeleeRequest = 0xFFFF;
constexpr u32 kKnownSpellRecord = 168;

// ---- Small helpers ---------------------------------------------------------------

// Sample n of the heroine's list: nothing when her bank lacks it (another
// bank's sample must never play in its place).
void HeroSound(i32 n) {
  if (n >= 0 && n < gSoundBankHeroine.count) SND_Play(gSoundBankHeroine.first + n, 0);
}
// The absolute sample number, or -1 when her bank has no sample n.
i32 HeroSample(i32 n) { return n >= 0 && n < gSoundBankHeroine.count ? gSoundBankHeroine.first + n : -1; }

// Replaces whatever the record's timer was counting. Swing, hard landing and cast share it, and
// Timer tells them apart by hitRecovery and castPending, so set the matching flag along with it.
void ArmTimer(ActorRecord* r, f32 seconds) {
  r->timer = seconds;
  r->timerLength = 0.0f;
  r->flags |= ActorFlag_TimerArmed;
}

// A known spell of the spell book: its record index at byte 0, its charge at
// byte 96 (the layout of its snapshot block).
u8* KnownSpellAt(i32 index) {
  // Records shorter than this are refused, which keeps the later read of the charge at bytes 96 to
  // 99 inside the record.
  if (gPlayerSpells.recordSize < i32(kKnownSpellRecord)) return nullptr;
  return index >= 0 && index < gPlayerSpells.count ? RecordArray_At(&gPlayerSpells, index) : nullptr;
}
SpellRecord* KnownSpellRecord(const u8* known) {
  i32 spell;
  std::memcpy(&spell, known, 4);
  return SpellCast_Record(spell);
}
f32 KnownSpellCharge(const u8* known) {
  f32 charge;
  std::memcpy(&charge, known + 96, 4);
  return charge;
}


// Both tests are needed: Landed puts the state back to HeroStand after a deadly fall, and from
// then on just the dead flag tells.
bool Dead(const MainActorControl* c, const ActorRecord* r) { return c->dead || r->state == ActorState_Dying; }

// One step of the camera follow in the current mode, then the camera stands
// at its goal.
void CameraSnapToHeroine(const ActorRecord* r) {
  // Together with the smoothing below, this takes back the mode 2 and slow 0.04 follow that
  // DeathCamera leaves behind.
  gCameraGoal.mode = 1;
  gCurLevelCamera = 0;
  const Vec3 her = r->position;
  Camera_Orbit(&her);
  Game_CameraFollow();
  // Copying the goal straight into the camera skips the smoothed approach, so no glide from the
  // old place is seen.
  gCamera.position = gCameraGoal.position;
  gCamera.rotation = gCameraGoal.rotation;
  gCameraGoal.smoothing = 0.2f;
  gCameraGoal.distanceScale = 1.0f;
  gCameraSector = -1;
}

// Drowning and falling out: the camera looks down on her from between 50
// and 89 degrees and then stays where it is, turning to follow her.
void DeathCamera() {
  // The low 16 bits are taken as a signed angle, 65536 to a turn, before clamping. 0xD000 becomes
  // -12288 and stays, while 0 is clamped to -9102, about 50 degrees down.
  const i32 pitch = i16(u16(u32(gCameraOrbitPitch) & 0xFFFF));
  gCameraOrbitPitch = pitch < kDeathPitchLow ? kDeathPitchLow : pitch > kDeathPitchHigh ? kDeathPitchHigh : pitch;
  gCameraGoal.smoothing = 0.04f;
  Game_CameraFollow();
  // Set after the follow step, so that one step still runs in the previous mode with the clamped
  // pitch.
  gCameraGoal.mode = 2;
}

// Step 2 of every death: no more saving, no trigger fires, she stops.
void BeginDeath(ActorRecord* r, MainActorControl* c) {
  // Shared by Die and PairDie, which check for invulnerability and an earlier death before they
  // call it. The caller then picks animation, sound and camera and restarts deathTime.
  gSaveAllowed = 0;
  for (i32 i = 0; i < gTriggers.count; ++i)
    if (TriggerRecord* t = RecordArray_Get<TriggerRecord>(&gTriggers, i)) t->pending = 0;
  // Without this a cast already wound up would still go off when the timer runs out.
  c->castPending = 0;
  c->dead = 1;
  c->hitWindow = 0;
  r->state = ActorState_Dying;
  c->life = -10.0f;
  r->velocity = Vec3{};
  r->angularVelocity = Vec3{};
}

// A hit block read from the space: the five words the sender fills, and the
// vectors its pointers name (each only when it is a whole vector).
struct Hit {
  f32 damage = 0.0f;
  u32 extra = 0;
  // -1 means no spell, so plain hits skip the spell cases in Damage.
  i32 spell = -1;
  bool hasPosition = false, hasDirection = false;
  Vec3 position, direction;
};

bool ReadVec(u32 addr, Vec3* out) {
  const void* p = addr ? Space_Span(addr, sizeof(Vec3)) : nullptr;
  if (p) std::memcpy(out, p, sizeof(Vec3));
  return p != nullptr;
}

// Fails only when the block itself cannot be read. An unreadable position or direction merely
// leaves its flag false, and the hit then counts without that vector.
bool ReadHitBlock(u32 addr, Hit* hit) {
  // The span ends before replacedSpell, so a sender need not provide the fields from there on.
  constexpr u32 kSenderWords = offsetof(HitBlock, replacedSpell);
  const u8* p = static_cast<const u8*>(Space_Span(addr, kSenderWords));
  if (!p) return false;
  u32 position, direction;
  std::memcpy(&hit->damage, p + offsetof(HitBlock, damage), 4);
  std::memcpy(&hit->extra, p + offsetof(HitBlock, extra), 4);
  std::memcpy(&hit->spell, p + offsetof(HitBlock, spell), 4);
  std::memcpy(&position, p + offsetof(HitBlock, position), 4);
  std::memcpy(&direction, p + offsetof(HitBlock, direction), 4);
  hit->hasPosition = ReadVec(position, &hit->position);
  hit->hasDirection = ReadVec(direction, &hit->direction);
  return true;
}

// ---- Messages ----------------------------------------------------------------------

void Place(ActorRecord* r, MainActorControl* c, u32 position, u32 rotation) {
  Vec3 p;
  // An unreadable position or rotation leaves the old one in place, but the velocities below are
  // cleared in every case.
  if (ReadVec(position, &p)) r->position = p;
  if (const void* rot = rotation ? Space_Span(rotation, sizeof(Rot3)) : nullptr) std::memcpy(&r->rotation, rot, sizeof(Rot3));
  c->carryVelocity = Vec3{};
  c->pushVelocity = Vec3{};
  r->velocity = Vec3{};
}

// Height comes in hundredths, with 0 standing for her own jumpHeight. Mode 2 may start a new jump
// in mid-air; the other modes are refused while she is already jumping, though any nonzero mode
// has dropped the carry velocity by then.
void Jump(ActorRecord* r, MainActorControl* c, u32 height, u32 mode) {
  if (mode) c->carryVelocity = Vec3{};
  const f32 h = height ? f32(height) * 0.01f : c->jumpHeight;
  if (mode == 2) r->velocity.z = 0.0f;
  else if (r->state == ActorState_HeroJump) return;
  const f32 rise = 2.0f * gGravity * h;
  // Launch speed for the height, v = sqrt(2gh), in hundredths like the other velocities. With
  // gravity 10 and a height of 125, h is 1.25, the root is 5 and the speed 500.
  r->velocity.z = rise > 0.0f ? std::sqrt(rise) * 100.0f : 0.0f;
  r->state = ActorState_HeroJump;
  MainActor_PlayAnim(9, 0x1001);
  Footstep_Spawn(0);
  Footstep_Spawn(1);
}

void Damage(ActorRecord* r, MainActorControl* c, const Hit& hit);

void Landed(ActorRecord* r, MainActorControl* c) {
  // The height of a free fall that ends at her vertical speed, in hundreds.
  const f32 t = gGravity > 0.0f ? -r->velocity.z / (gGravity * 100.0f) : 0.0f;
  // Inverts the formula in Jump. With gravity 10, a landing speed of -1000 gives t = 1 and a fall
  // of 5, which costs 10 life; falls below 4 cost nothing.
  f32 fall = gGravity * t * t * 0.5f;
  // Written as a negation so that a fall that is not a number also takes the soft landing.
  if (!(fall >= 4.0f)) {
    MainActor_PlayAnim(12, kAnimBlend);
  } else {
    // Caps the damage at (14 - 4) * 10 = 100.
    fall = std::fmin(fall, 14.0f);
    Hit hit;
    hit.damage = (fall - 4.0f) * 10.0f;
    hit.extra = kFallDamageExtra;
    Damage(r, c, hit);
    // Damage may have killed her through the hit message, and the death animation must not be
    // replaced. An invulnerable heroine loses no life but still goes through the hard landing.
    if (!Dead(c, r)) {
      MainActor_PlayAnim(39, kAnimDeath);  // blend in, others frozen and expiring
      c->pushVelocity = {750.0f * Math_Cos(r->rotation.yaw), 750.0f * Math_Sin(r->rotation.yaw), 0.0f};
      ArmTimer(r, 1.8f);
      c->controlLock = 1;
      c->torsoLock = 1;
      // Makes the timer's expiry after 1.8 seconds take the branch that releases both locks.
      c->hitRecovery = 1;
    }
  }
  Footstep_Spawn(0);
  Footstep_Spawn(1);
  r->state = ActorState_HeroStand;  // also after a fall that killed her (dead stays set)
}

// Chooses swing, damage and sound from the state and the held keys, most specific case first. The
// airborne test precedes the key combinations, so in the air they have no effect, and strafe plus
// forward must be tested before strafe alone.
u32 Melee(ActorRecord* r, MainActorControl* c) {
  c->meleeDamage = 10.0f;
  const bool right = Input_Held(InputActions[ACTION_STRAFE_RIGHT]);
  const bool left = Input_Held(InputActions[ACTION_STRAFE_LEFT]);
  if (r->state & ActorState_HeroAir) {
    MainActor_PlayAnim(22, kAnimBlend);
    c->meleeDamage = 12.0f;
    HeroSound(30);
  } else if (right && left && Input_Held(InputActions[ACTION_MOVE_FORWARD])) {
    c->meleeDamage = 14.0f;
    MainActor_PlayAnim(25, kAnimOthersExpire);
    HeroSound(31);
    ArmTimer(r, 2.0f);
    c->controlLock = 1;
    // The lunge locks control for 2 seconds and borrows the hit recovery flag so that Timer lifts
    // the lock.
    c->hitRecovery = 1;
  } else if (right && left) {
    c->meleeDamage = 6.0f;
    MainActor_PlayAnim(26, kAnimBlend);
    HeroSound(32);
  } else if (c->strafeAxis) {
    MainActor_PlayAnim(c->strafeAxis > 0 ? 23 : 24, kAnimBlend);
    HeroSound(30);
  } else {
    MainActor_PlayAnim(22 + Random_Next() % 3, 0);
    HeroSound(30);
  }
  return 1;
}

// Only starts the cast: it plays the animation and arms the timer. Timer drains the charge and
// releases the spell when castDelay has run out.
void Cast(ActorRecord* r, MainActorControl* c) {
  if (c->castPending) return;
  // Remembered here so that choosing another spell during the wind-up does not change what is
  // cast.
  gCastingSpell = gInterfaceState.currentSpell;
  const u8* known = KnownSpellAt(gCastingSpell);
  const SpellRecord* spell = known ? KnownSpellRecord(known) : nullptr;
  // The negated comparison also turns away a charge that is not a number.
  if (!spell || !(KnownSpellCharge(known) >= spell->chargeCost)) return;
  const AnimState* anim = Actor_AnimState(r);
  // A clip named by the spell and found in her group goes before the table number in castAnim.
  const char* animName = SpellCast_Text(spell->castAnimName);
  const i32 entry = animName && anim ? Group_FindAnim(anim->group, animName) : -1;
  if (entry >= 0) MainActor_PlayAnim(-entry, kAnimRestartBlend);
  else MainActor_PlayAnim(spell->castAnim, kAnimRestartBlend);
  if ((spell->flags & kSpellSoundAtStart) && spell->sound1 >= 0 && spell->sound1 < gSoundBankMagic.count)
    SND_Play3D(gSoundBankMagic.first + spell->sound1, &r->position.x, 0);
  ArmTimer(r, spell->castDelay);
  // Must follow the play request, which may have set busyTime to the clip's length; the longer of
  // the two counts.
  c->busyTime = std::fmax(c->busyTime, spell->busyTime);
  c->castPending = 1;
}

u32 Attack(ActorRecord* r, MainActorControl* c, u32 kind) {
  if (c->busyTime > 0.0f) return 0;
  // With the staff away the request draws it instead, and the swing or spell needs a new request.
  if (!c->stuffActive) return Actor_Message(r, ActorMsg_Staff, 0, 0);
  if (kind == kMeleeRequest) return Melee(r, c);
  // Any kind other than the melee value casts the spell selected in the interface; the kind itself
  // is not passed on.
  Cast(r, c);
  return 0;
}

AniChannel* ChannelPlaying(AnimState* state, i32 entry) {
  for (i32 i = 0; i < AniCh_ChannelCount(state); ++i)
    if (AniChannel* ch = AniCh_Channel(state, i); ch && ch->entry == entry) return ch;
  return nullptr;
}

// The locomotion channel goes on in the other set at the same phase: its
// table number's entry of the new set takes over its time, flags, weight and
// blend.
void CarryLocomotion(AnimState* state, u32 previousSet) {
  i32 last = -1;
  for (i32 i = 0; i < AniCh_ChannelCount(state); ++i)
    if (const AniChannel* ch = AniCh_Channel(state, i); ch && ch->layer == 1) last = i;
  const AniChannel* found = last >= 0 ? AniCh_Channel(state, last) : nullptr;
  // Entry 0 also fills table numbers without an animation, so it cannot be traced back to one
  // number.
  if (!found || found->entry == 0) return;
  i32 n = -1;
  // Translates the entry back to its table number, which is the same in both sets.
  for (i32 k = 0; k < 40 && n < 0; ++k)
    if (gMainActorAnims.entry[previousSet * kHeroAnimRows + k] == found->entry) n = k;
  if (n < 0) return;
  // Copied first, because removing the channel ends the life of what found points to.
  const AniChannel copy = *found;
  AniCh_Remove(state, last);
  // Plays from the new set, which works because Staff has already flipped stuffActive.
  MainActor_PlayAnim(n, kAnimBlend);
  if (AniChannel* now = ChannelPlaying(state, gMainActorAnims.entry[(1 - previousSet) * kHeroAnimRows + n])) {
    now->time = copy.time;
    now->flags = copy.flags;
    now->weight = copy.weight;
    now->blend = copy.blend;
  }
}

u32 Staff(ActorRecord* r, MainActorControl* c) {
  // Refused in the air as well as while busy, so an attack request with the staff away does
  // nothing in mid-jump.
  if (c->busyTime > 0.0f || !c->grounded) return 0;
  // Reads the state before the flip: sample 41 for drawing, 42 for putting away.
  HeroSound(41 + i32(c->stuffActive != 0));
  const u32 previous = c->stuffActive ? 1 : 0;
  c->stuffActive = 1 - previous;
  AnimState* state = Actor_AnimState(r);
  if (state) CarryLocomotion(state, previous);
  // Played after the locomotion has been carried over; number 19 is looked up in the set just
  // switched to.
  MainActor_PlayAnim(19, kAnimBlend);
  if (AniChannel* ch = state ? ChannelPlaying(state, gMainActorAnims.entry[c->stuffActive * kHeroAnimRows + 19]) : nullptr) {
    ch->flags = 0;
    ch->weight = 1.0f;
  }
  return 1;
}

// The detail is tested before the kind, so a fall death wins over the rest. Kind 4 is drowning,
// kind 5 falling out, and every other kind gets the plain death.
void Die(ActorRecord* r, MainActorControl* c, u32 kind, u32 detail) {
  if (gHeroineInvulnerable) {
    // An invulnerable heroine who falls out is pushed upwards instead of dying.
    if (kind == 5) r->velocity.z += 100.0f;
    return;
  }
  if (Dead(c, r)) return;
  BeginDeath(r, c);
  if (detail == kFallDamageExtra) {
    MainActor_PlayAnim(40, kAnimDeath);
    HeroSound(3);
  } else if (kind == 4) {
    HeroSound(4);
    Effect_Spawn("SPLASH", 0, &r->position, &r->rotation, -1, nullptr, G_FrameTick);
    MainActor_PlayAnim(37, kAnimDeath);
    DeathCamera();
  } else if (kind == 5) {
    // Set before the request, since MainActor_PlayAnim fills the other parameters but leaves this
    // one alone.
    gAniPlayParams.ms = kFallOutExpiryMs;
    MainActor_PlayAnim(38, kAnimDeath);
    DeathCamera();
    HeroSound(6);
  } else {
    MainActor_PlayAnim(35, kAnimDeath);
    HeroSound(7);
  }
  c->deathTime = 0.0f;
}

// Healing and the two special spells are settled before the invulnerability test, so they work on
// an invulnerable heroine too. After that come the shield, the loss of life, and a reaction by the
// size of the reduced damage.
void Damage(ActorRecord* r, MainActorControl* c, const Hit& hit) {
  if (Dead(c, r) || !std::isfinite(hit.damage)) return;
  f32 damage = hit.damage;
  if (damage < 0.0f) {
    // Negative damage heals, up to 100: life 95 with damage -20 would be 115 and becomes 100.
    c->life = std::fmin(c->life - damage, 100.0f);
    return;
  }
  if (hit.spell == kSpellSlowed) {
    if (SpellRecord* s = SpellCast_Record(kSpellSlowed)) {
      // The factor is set on the first hit alone; later hits just restart the timer, so slowing
      // does not add up.
      if (!s->active) {
        s->active = 1;
        c->speedFactor = s->damage;
      }
      s->timer = 0.0f;
    }
    return;
  }
  if (hit.spell == kSpellLightOnHer) {
    HeroFire_Start();
    return;
  }
  if (gHeroineInvulnerable) return;
  if (const SpellRecord* shield = SpellCast_Record(kSpellShield); shield && shield->active && hit.extra >= 2 &&
                                                                   hit.extra <= 6) {
    f32 factor;
    // The word holds the bits of a float, so it is copied rather than converted. A factor of 0.5
    // turns 40 damage into 20, which then gets the middle reaction.
    std::memcpy(&factor, &shield->spellWord, 4);
    if (std::isfinite(factor)) damage *= factor;
  }
  c->life -= damage;
  // Life of exactly 0 is still alive. The death goes out as a hit message of kind 0 with the extra
  // as detail.
  if (c->life < 0.0f) {
    Actor_Message(r, ActorMsg_Hit, 0, hit.extra);
    return;
  }
  // Just the sound, because Landed plays the animation and sets the push itself.
  if (hit.extra == kFallDamageExtra) {
    HeroSound(3);
  } else if (damage < 10.0f) {
    HeroSound(1);
    // A reaction does not break into an action that still has time to run; the life is lost and
    // the sound played regardless.
    if (c->busyTime < 0.1f) {
      MainActor_PlayAnim(30, kAnimBlend);
      // Shortens the busy time that the play request took from the clip, so light hits barely hold
      // her up. The heaviest reaction below keeps the clip's length.
      c->busyTime = 0.1f;
    }
  } else if (damage < 30.0f) {
    HeroSound(2);
    if (c->busyTime < 0.1f) {
      MainActor_PlayAnim(31, kAnimRestart);
      // The push is worked out from the damage before the shield's reduction.
      MainActor_KnockBack(hit.damage, hit.hasPosition ? &hit.position : nullptr,
                          hit.hasDirection ? &hit.direction : nullptr);
      c->busyTime = 0.2f;
    }
  } else {
    HeroSound(3);
    if (c->busyTime < 0.1f) {
      MainActor_PlayAnim(32, kAnimBlend);
      MainActor_KnockBack(hit.damage, hit.hasPosition ? &hit.position : nullptr,
                          hit.hasDirection ? &hit.direction : nullptr);
    }
  }
}

// The second word decides how the first is read: all ones means the address of a hit block, 0xFF a
// spell index, anything else a plain amount with the word itself as extra. The last two bring no
// vectors and so no knockback.
void DamageMessage(ActorRecord* r, MainActorControl* c, u32 a, u32 b) {
  Hit hit;
  if (b == 0xFFFFFFFFu) {
    if (!ReadHitBlock(a, &hit)) return;
  } else if (b == kSpellIndexExtra) {
    const SpellRecord* s = SpellCast_Record(i32(a));
    if (!s) return;
    hit.spell = i32(a);
    hit.damage = s->damage;
    hit.extra = u32(s->hitValue);
  } else {
    // Read as signed, so 0xFFFFFFEC is -20 and heals 20.
    hit.damage = f32(i32(a));
    hit.extra = b;
  }
  Damage(r, c, hit);
}

void Revive(ActorRecord* r, MainActorControl* c) {
  if (gCameraFollow) CameraSnapToHeroine(r);
  c->life = 100.0f;
  Actor_SetAni(r, 0);
}

void Spawn(ActorRecord* r, MainActorControl* c) {
  r->flags |= ActorFlag_Colour;
  r->colour = 0xFFFFFFFFu;
  r->position = c->startPos;
  r->rotation = c->startRot;
  r->state = ActorState_Idle;
  r->velocity = Vec3{};
  r->angularVelocity = Vec3{};
  // Negated as unsigned so that the lowest value wraps instead of overflowing.
  const i32 yaw = i32(0u - u32(r->rotation.yaw));
  gCameraOrbitYaw = yaw;
  gCameraOrbitPitch = 0;
  gCamera.orbit.roll = 0;
  gCamera.rotation = {yaw, 0, 0};
  CameraSnapToHeroine(r);
  // The snap above has just set the current camera to 0; the companion part's spawn may replace
  // both afterwards.
  c->startCamera = gCurLevelCamera;
  Revive(r, c);
}

// Recovery is handled before a pending cast and returns at once, so one expiry never does both.
void Timer(ActorRecord* r, MainActorControl* c) {
  if (c->hitRecovery) {
    c->torsoLock = 0;
    c->hitRecovery = 0;
    c->controlLock = 0;
    return;
  }
  if (c->castPending) {
    c->castPending = 0;
    // Looked up again, since the book may have changed during the wind-up; if the spell is gone
    // nothing is drained or cast.
    if (u8* known = KnownSpellAt(gCastingSpell)) {
      i32 index;
      std::memcpy(&index, known, 4);
      if (const SpellRecord* spell = SpellCast_Record(index)) {
        Spell_Drain(reinterpret_cast<KnownSpell*>(known), spell->chargeCost);
        SpellCast_Cast(index);
      }
    }
    // A second, short run: with castPending now cleared, its expiry reaches the last line and
    // frees control.
    ArmTimer(r, 0.2f);
    return;
  }
  c->controlLock = 0;
}

// The event record (f32 time, u32 kind, u32 size, u32 value) of the message.
bool ReadEvent(u32 addr, u32* kind, u32* value) {
  const u8* p = addr ? static_cast<const u8*>(Space_Span(addr, 16)) : nullptr;
  if (!p) return false;
  std::memcpy(kind, p + 4, 4);
  std::memcpy(value, p + 12, 4);
  return true;
}

// Kind 4 opens the window in which the staff can hit and kind 8 closes it. Kind 0x400 with value
// 100 or 101 spawns footstep 0 or 1.
void AnimEvent(MainActorControl* c, u32 event) {
  u32 kind, value;
  if (!ReadEvent(event, &kind, &value)) return;
  if (kind == 4) {
    c->hitWindow = 1;
  } else if (kind == 8) {
    c->hitWindow = 0;
    // Forgotten with the window, so the last target does not carry over into the next swing.
    gStaffLastHit = nullptr;
  } else if (kind == 0x400 && (value == 100 || value == 101)) {
    Footstep_Spawn(i32(value) - 100);
  }
}

// ---- The companion part -----------------------------------------------------------

void PairDie(ActorRecord* r, MainActorControl* c, u32 kind) {
  // The caller has already ruled out invulnerability and a second death. Unlike Die there is no
  // case for drowning or a deadly fall: whatever is not falling out gets the plain death.
  BeginDeath(r, c);
  SND_Stop(HeroSample(0));
  SND_Stop(HeroSample(1));
  if (kind == 5) {
    gAniPlayParams.ms = kFallOutExpiryMs;
    MainActor_PlayAnim(38, kAnimDeath);
    DeathCamera();
    HeroSound(4);
  } else {
    MainActor_PlayAnim(35, kAnimDeath);
    HeroSound(3);
  }
  c->deathTime = 0.0f;
}

// The previous node of the level camera nearest to her (first of equals)
// becomes the current one.
void PairStartCamera(const ActorRecord* r, MainActorControl* c) {
  i32 best = -1;
  f32 bestSq = 0.0f;
  for (i32 i = 0; i < gLevelCameras.count; ++i) {
    const LevelCamera* cam = LevelCamera_At(i);
    if (!cam) continue;
    Vec3 d;
    Vec3_Sub(cam->position, &d, r->position);
    // Squared distances order the same way as distances, so no root is needed.
    const f32 sq = Vec3_Dot(d, d);
    if (best < 0 || sq < bestSq) {
      best = i;
      bestSq = sq;
    }
  }
  // Without any level camera the values left by the spawn stay.
  if (best < 0) return;
  gCurLevelCamera = LevelCamera_At(best)->previous;
  c->startCamera = gCurLevelCamera;
}

}  // namespace

// Adds a push along the given direction, or away from the hit position when there is none; with
// neither, nothing happens. The push is added to pushVelocity, so several hits build up.
void MainActor_KnockBack(f32 damage, const Vec3* hitPosition, const Vec3* direction) {
  MainActorControl* c = MainActor_GetControl();
  ActorRecord* r = gMainActor;
  if (!c || !r || !std::isfinite(damage)) return;
  Vec3 d;
  if (direction) d = *direction;
  else if (hitPosition) Vec3_Sub(r->position, &d, *hitPosition);
  else return;
  // Never pushes her down into the ground.
  if (d.z < 0.0f) d.z = 0.0f;
  const f32 sq = Vec3_Dot(d, d);
  // Stops a zero or broken vector before the division below.
  if (!(sq > 0.0f) || !std::isfinite(sq)) return;
  // Grows with the root of the damage: 25 gives 5 * 200 = 1000, and from 100 on it stays at 2000.
  const f32 speed = std::sqrt(std::fmin(std::fabs(damage), 100.0f)) * 200.0f;
  const f32 k = speed / std::sqrt(sq);
  c->pushVelocity.x += d.x * k;
  c->pushVelocity.y += d.y * k;
  c->pushVelocity.z += d.z * k;
}

u32 ActorHandler_MainActor(ActorRecord* r, u32 message, u32 a, u32 b) {
  MainActorControl* c = MainActor_GetControl();
  if (!r || !c) return 0;
  switch (message) {
    // Runs on below zero, so test it with a comparison and never for equality with 0.
    case ActorMsg_Tick: c->busyTime -= G_TimePast; return 0;
    case ActorMsg_Place: Place(r, c, a, b); return 0;
    case ActorMsg_Jump: Jump(r, c, a, b); return 0;
    case ActorMsg_Landed: Landed(r, c); return 0;
    case ActorMsg_Attack: return Attack(r, c, a);
    case ActorMsg_Staff: return Staff(r, c);
    case ActorMsg_Hit: Die(r, c, a, b); return 0;
    case ActorMsg_Damage: DamageMessage(r, c, a, b); return 0;
    case ActorMsg_Spawn: Spawn(r, c); return 0;
    case ActorMsg_Revive: Revive(r, c); return 0;
    case ActorMsg_Restored: gMainActor = r; return 0;
    case ActorMsg_Timer: Timer(r, c); return 0;
    case ActorMsg_AnimEvent: AnimEvent(c, a); return 0;
    case ActorMsg_AnimEnd:
      // An animation that ends before the cast timer drops the cast: nothing is released and no
      // charge is drained.
      if (c->castPending) {
        r->state = ActorState_HeroStand;
        c->castPending = 0;
      }
      MainActor_PlayAnim(0, kAnimBlend);
      return 0;
    default: return 0;
  }
}

// Handles what differs for the companion part and hands the rest to ActorHandler_MainActor.
// Landing costs no life here, and an attack plays a sound without a swing or spell.
u32 ActorHandler_MainActorPair(ActorRecord* r, u32 message, u32 a, u32 b) {
  MainActorControl* c = MainActor_GetControl();
  if (!r || !c) return 0;
  switch (message) {
    case ActorMsg_Jump:
      SND_Stop(HeroSample(0));
      HeroSound(1);
      return ActorHandler_MainActor(r, message, a, b);
    case ActorMsg_Landed:
      MainActor_PlayAnim(12, kAnimBlend);
      r->state = ActorState_HeroStand;
      return 0;
    case ActorMsg_Attack:
      if (const i32 s = HeroSample(2); s >= 0) SND_PlayIfIdle(s, 0, u32(VOLUME_SFX));
      return 0;
    case ActorMsg_Hit:
      // Left to the main handler, whose Die does the upward push or ignores the message.
      if (gHeroineInvulnerable || Dead(c, r)) return ActorHandler_MainActor(r, message, a, b);
      PairDie(r, c, a);
      return 0;
    case ActorMsg_Spawn: {
      const u32 answer = ActorHandler_MainActor(r, message, a, b);
      // Must come after the main spawn, which resets the current camera to 0.
      PairStartCamera(r, c);
      return answer;
    }
    case ActorMsg_Restored:
      gMainActor = r;
      // The companion is taken from actor record 1, and MainActor_PlayAnim then mirrors each
      // request on it.
      gMainAdditional = Actor_RecordAt(1);
      return 0;
    case ActorMsg_AnimEvent: {
      u32 kind, value;
      if (ReadEvent(a, &kind, &value) && kind == 0x400 && value == 100) HeroSound(0);
      return 0;
    }
    default: return ActorHandler_MainActor(r, message, a, b);
  }
}
