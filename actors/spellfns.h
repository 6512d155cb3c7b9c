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
void TimedEffect_Update();
