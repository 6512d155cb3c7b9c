// The spells' effect starts and single particles, over the effect instances.
#include "actors/effect.h"
#include "actors/spellcast.h"
#include "actors/spellfns.h"
#include "core/frametime.h"

i32 Spell_Effect(u32 nameWord, u32 flags, const Vec3* position, const Rot3* rotation, i32 ms, ActorRecord* actor) {
  const char* name = SpellCast_Text(nameWord);
  if (!name) return -1;
  // A spawn that makes an instance appends it to the table.
  const i32 before = gEffectInstances.count;
  Effect_Spawn(name, flags, position, rotation, ms, actor, G_FrameTick);
  return gEffectInstances.count > before ? gEffectInstances.count - 1 : -1;
}

bool Spell_EmitParticle(i32 instance, u32 time, const Vec3& position, const Vec3* velocity) {
  const EffectInstance* e = Effect_Instance(instance);
  if (!e || e->rootCount < 1) return false;
  EffectNode* p = Effect_Node(Effect_EmitOne(e->roots[0], time));
  if (!p) return false;
  p->position = position;
  if (velocity) p->velocity = *velocity;
  return true;
}
