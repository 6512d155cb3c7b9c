// The spells that act on the heroine herself, the two effects enemy spells
// put on her, the projectile spells and Ring Of Rime.
#include "actors/mainactor.h"
#include "actors/spellcast.h"
#include "actors/spellfns.h"
#include "core/frametime.h"

// Record 25: her speed is held down for the record's duration.
void TimedEffect_Update() {
  SpellRecord* s = SpellCast_Record(kSpellSlowed);
  if (!s) return;
  s->timer += G_TimePast;
  if (s->timer >= s->duration) {
    s->active = 0;
    if (MainActorControl* c = MainActor_GetControl()) c->speedFactor = 1.0f;
  }
}
