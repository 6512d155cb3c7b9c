#include "actors/spellfns.h"

#include <iterator>

namespace {
using SpellFn = void (*)();

constexpr SpellFn kSpellFns[] = {
    nullptr,
    nullptr, nullptr,  // True Sight
    nullptr,           // the target spells
    nullptr, nullptr,  // Diminish
    nullptr, nullptr,  // Prismatic Pulse
    nullptr, nullptr,  // Firewalk
    nullptr, nullptr,  // Lightning
    nullptr,           // Pyro Pulse
    nullptr, nullptr,  // Wind Glide
    nullptr,           // Shadow Vision
    nullptr,           // Polar Pulse
    nullptr, nullptr,  // Heart Of The Rainbow
    nullptr, nullptr,  // Magnify Magic
    nullptr,           // Psychic Blast
    nullptr, nullptr,  // Spell Shield
    nullptr, nullptr,  // Ring Of Rime
    nullptr,           // Universal Smite
    nullptr, nullptr,  // Veil
    TimedEffect_Update,  // slowed
    nullptr, nullptr,  // the light on her
};
static_assert(std::size(kSpellFns) == size_t(SpellFnId::Count));
}  // namespace

void SpellFn_Run(SpellFnId id) {
  const u32 i = u32(id);
  if (i < std::size(kSpellFns) && kSpellFns[i]) kSpellFns[i]();
}
