// The spells' handlers: the one constant table the spell records' function
// words are ids into. A word a script could write is never called; the
// table is.
#pragma once
#include "core/types.h"

enum class SpellFnId : u32 {
  None = 0,
  TrueSightCast, TrueSightUpdate,
  CastAtTarget,
  DiminishCast, DiminishUpdate,
  PrismaticPulseCast, PrismaticPulseUpdate,
  FirewalkCast, FirewalkUpdate,
  LightningCast, LightningUpdate,
  PyroPulseCast,
  WindGlideCast, WindGlideUpdate,
  ShadowVisionCast,
  PolarPulseCast,
  HeartOfTheRainbowCast, HeartOfTheRainbowUpdate,
  MagnifyMagicCast, MagnifyMagicUpdate,
  PsychicBlastCast,
  SpellShieldCast, SpellShieldUpdate,
  RingOfRimeCast, RingOfRimeUpdate,
  UniversalSmiteCast,
  VeilCast, VeilUpdate,
  TimedEffectUpdate,
  HeroFireStart, HeroFireUpdate,
  Count,
};

// Runs the handler of the id (nothing for None or an id beyond the table).
void SpellFn_Run(SpellFnId id);

// The handlers (no arguments, no result; each knows its own record).
void Spell_TrueSight_Cast();
void Spell_TrueSight_Update();
void Spell_TrueSight_ToggleHidden();
void Spell_Diminish_Cast();
void Spell_Diminish_Update();
void Spell_Firewalk_Cast();
void Spell_Firewalk_Update();
void Spell_WindGlide_Cast();
void Spell_WindGlide_Update();
void Spell_ShadowVision_Cast();
void Spell_MagnifyMagic_Cast();
void Spell_MagnifyMagic_Update();
void Spell_SpellShield_Cast();
void Spell_SpellShield_Update();
void Spell_Veil_Cast();
void Spell_Veil_Update();
void Spell_PyroPulse_Cast();
void Spell_PolarPulse_Cast();
void Spell_UniversalSmite_Cast();
void Spell_RingOfRime_Cast();
void Spell_RingOfRime_Update();
void TimedEffect_Update();
void HeroFire_Update();
void Spell_CastAtTarget();
void Spell_PrismaticPulse_Cast();
void Spell_PrismaticPulse_Update();
void Spell_PrismaticPulse_Draw();
void Spell_Lightning_Cast();
void Spell_Lightning_Update();
void Spell_Lightning_Draw();
void Spell_HeartOfTheRainbow_Cast();
void Spell_HeartOfTheRainbow_Update();
void Spell_PsychicBlast_Cast();

// ---- Rules the handlers share -----------------------------------------------------
struct ActorRecord;
struct SpellRecord;
struct Rot3;
struct Vec3;

// The Magnify factor: 1.5 while Magnify Magic runs, else 1.
f32 Spell_Magnify();
// Spell sound k of the magic bank at a point (nothing outside the bank).
void Spell_Sound(i32 k, const Vec3& at);
void Spell_SoundAtHer(i32 k);
// Starts the effect named by a record's name word (ms -1: endless) at the
// placement, attached to the actor when one is given, now. Answers the new
// instance's index, or -1 when none was made.
i32 Spell_Effect(u32 nameWord, u32 flags, const Vec3* position, const Rot3* rotation, i32 ms,
                 ActorRecord* actor);
// One particle of the instance's first root born at time, placed (and
// moving) as given: false when none was made.
bool Spell_EmitParticle(i32 instance, u32 time, const Vec3& position, const Vec3* velocity);
// Spawns the record's invisible carrier actor at a point; null when it
// cannot be had (the record's carrier then stays 0).
ActorRecord* Spell_SpawnCarrier(SpellRecord* spell, const Vec3& at);
// The record runs from now, its effect 128 carried (80 s) by its transient
// carrier.
void Spell_RunOnCarrier(SpellRecord* spell, ActorRecord* carrier);
// The heroine's staff tip, or her position when her model has none.
Vec3 Spell_StaffTip();
