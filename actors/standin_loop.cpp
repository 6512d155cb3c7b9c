// Stand-ins until the spells land: what start-up and the main loop call of
// them.
#include "actors/spellcast.h"

void SpellCast_Init() {}
void SpellCast_Reset() {}
void SpellCast_UpdateActive() {}
void SpellCast_Free() {}
