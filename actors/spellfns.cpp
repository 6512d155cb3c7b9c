/*
 * Turns a handler id into a call by using it as an index into one constant table, so data supplies
 * a number and never a code address.
 */
#include "actors/spellfns.h"

#include "actors/spellcast.h"

#include <iterator>

namespace {
using SpellFn = void (*)();

// Rows must follow the order of SpellFnId.
constexpr SpellFn kSpellFns[] = {
    nullptr,
    Spell_TrueSight_Cast, Spell_TrueSight_Update,
    Spell_CastAtTarget,
    Spell_Diminish_Cast, Spell_Diminish_Update,
    Spell_PrismaticPulse_Cast, Spell_PrismaticPulse_Update,
    Spell_Firewalk_Cast, Spell_Firewalk_Update,
    Spell_Lightning_Cast, Spell_Lightning_Update,
    Spell_PyroPulse_Cast,
    Spell_WindGlide_Cast, Spell_WindGlide_Update,
    Spell_ShadowVision_Cast,
    Spell_PolarPulse_Cast,
    Spell_HeartOfTheRainbow_Cast, Spell_HeartOfTheRainbow_Update,
    Spell_MagnifyMagic_Cast, Spell_MagnifyMagic_Update,
    Spell_PsychicBlast_Cast,
    Spell_SpellShield_Cast, Spell_SpellShield_Update,
    Spell_RingOfRime_Cast, Spell_RingOfRime_Update,
    Spell_UniversalSmite_Cast,
    Spell_Veil_Cast, Spell_Veil_Update,
    TimedEffect_Update,
    HeroFire_Start, HeroFire_Update,
};
// Compares counts, not order: two swapped rows would still compile and run the wrong handlers.
static_assert(std::size(kSpellFns) == size_t(SpellFnId::Count));
}  // namespace

void SpellFn_Run(SpellFnId id) {
  const u32 i = u32(id);
  if (i < std::size(kSpellFns) && kSpellFns[i]) kSpellFns[i]();
}
