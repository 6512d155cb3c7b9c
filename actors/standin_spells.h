// Stand-in until the heroine's light lands: starting it records itself, so
// that callers can be tested.
#pragma once
#include "actors/spellcast.h"

struct SpellsStandinLog {
  int heroFireStarts = 0;  // HeroFire_Start
};
SpellsStandinLog& SpellsStandin_Log();
