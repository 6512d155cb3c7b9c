/*
 * Counts HeroFire_Start calls in a log created on first use.
 */
#include "actors/standin_spells.h"

SpellsStandinLog& SpellsStandin_Log() {
  static SpellsStandinLog log;
  return log;
}

void HeroFire_Start() { ++SpellsStandin_Log().heroFireStarts; }
