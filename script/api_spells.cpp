// Host functions of the spells: recharging and filling the heroine's spells
// from her Prismets, and the spell table's lock, active word and records.
#include "actors/spellcast.h"
#include "frontend/frontend.h"
#include "script/api_host.h"
#include "script/vm_api.h"

namespace {
SpellRecord* ArgSpell(Vm& vm, u32 args) { return SpellCast_Record(i32(VM_Arg(vm, args, 1))); }
}  // namespace

// Spell_RechargeAll(): every Prismet full, then every known spell recomputed.
void Host_Spell_RechargeAll(Vm&, u32) {
  for (i32 i = 0; i < gPrismets.count; ++i)
    if (PrismetRecord* p = RecordArray_Get<PrismetRecord>(&gPrismets, i)) p->charge = gPrismetFullCharge;
  for (i32 i = 0; i < gPlayerSpells.count; ++i)
    if (KnownSpell* k = RecordArray_Get<KnownSpell>(&gPlayerSpells, i)) Spell_Update(k);
}

// Spell_FillPrismets(known spell): no result.
void Host_Spell_FillPrismets(Vm& vm, u32 args) { Spell_Fill(i32(VM_Arg(vm, args, 1))); }

void Host_SpellCast_LockSpell(Vm& vm, u32 args) {
  if (SpellRecord* s = ArgSpell(vm, args)) s->locked = 1;
}

void Host_SpellCast_UnLockSpell(Vm& vm, u32 args) {
  if (SpellRecord* s = ArgSpell(vm, args)) s->locked = 0;
}

void Host_SpellCast_SpellActive(Vm& vm, u32 args) {
  const SpellRecord* s = ArgSpell(vm, args);
  VM_Return(vm, args, s ? s->active : 0);
}

void Host_SpellCast_GetSpellDescr(Vm& vm, u32 args) { VM_Return(vm, args, Space_AddrOf(ArgSpell(vm, args))); }
