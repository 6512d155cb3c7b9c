// Actor message handlers: binding, the script trampoline, the built-in
// handlers, spell projectiles and their remnants, and area damage.
#include "actors/actor.h"

#include "actors/effect.h"
#include "actors/mainactor.h"
#include "actors/spellcast.h"
#include "core/frametime.h"
#include "core/random.h"
#include "frontend/frontend.h"
#include "render/camera.h"
#include "script/vm.h"
#include "script/vm_api.h"
#include "world/dynlight.h"
#include "world/level.h"
#include "world/levelmesh.h"
#include "world/trace.h"

#include <cmath>
#include <cstring>

// Delivers messages to actors and implements the built-in answers. Actor_BindHandler first turns
// an actor's script hash or type into a slot of this table, and Actor_Message then calls that
// slot; before binding, messages are dropped with answer 0. Handlers send messages themselves, so
// calls nest: a projectile's tick damages its target, then sends the projectile its own Hit. The
// area damage functions walk gActorList and send through Actor_SendDamage, which fills one shared
// hit block. Entries must stay in HandlerIndex order.
ActorHandler gActorHandlerTable[HandlerIndex_Count] = {
    ActorHandler_MainActor,
    Handler_Null,
    ActorHandler_Default,
    ActorHandler_Solid,
    ActorHandler_Hazard,
    ActorHandler_NoCollide,
    nullptr,  // bone follower
    ActorHandler_HurtOnTouch,
    ActorHandler_Projectile,
    ActorHandler_Script,
    ActorHandler_MainActorPair,
    ActorHandler_ShinePickup,
    ActorHandler_LifePickup,
    ActorHandler_Remnant,
    ActorHandler_ShadowVision,
};

namespace {

const GroupRecord* GroupOf(const ActorRecord* r) { return RecordArray_Get<GroupRecord>(&gGroupPool, r->group); }

// Entry index of the group's animation of that name (16 characters), or -1.
i32 FindEntry(const GroupRecord* g, const char* name) {
  const u8* entries = static_cast<const u8*>(Space_SpanN(g->entries, g->entryCount, kAnimEntryRecord));
  // A group whose entry array cannot be reached gives a null span, which ends the loop at once and
  // yields -1. The comparison respects letter case, and the first of two equal names wins.
  for (u32 i = 0; entries && i < g->entryCount; ++i)
    if (std::strncmp(reinterpret_cast<const char*>(entries + u64(i) * kAnimEntryRecord), name, 16) == 0) return i32(i);
  return -1;
}

void ArmTimer(ActorRecord* r, f32 seconds, f32 length) {
  r->timer = seconds;
  r->timerLength = length;
  r->flags |= ActorFlag_TimerArmed;
}

bool Damageable(const ActorRecord* r) {
  // Null counts as not damageable, so the loops below can pass on what Actor_RecordAt gives them
  // unchecked.
  return r && r->state != ActorState_Disabled && r->state != ActorState_Dying;
}

// Damage at dist on a linear fall-off from inner to outer.
f32 Falloff(f32 dist, const f32* radii, const f32* damages) {
  // The negated test also catches equal radii and NaN, so the division below never sees a zero
  // width. With radii 100 and 200 and damages 50 and 0, a distance of 150 gives 50 + 0.5 * -50 =
  // 25. Nothing clamps beyond the outer radius; callers reject those distances first.
  if (dist <= radii[0] || !(radii[1] > radii[0])) return damages[0];
  return damages[0] + (dist - radii[0]) / (radii[1] - radii[0]) * (damages[1] - damages[0]);
}

// handlerData packs two things: the spell index in the low 16 bits and the boost in bits 16 to 19,
// where any set bit means 1.5 times the damage.
constexpr u32 kProjectileSpellMask = 0xFFFF, kProjectileBoostMask = 0xF0000;

// The spell record of a projectile's handler data, or null for an index
// outside the table (the word is script-writable).
const SpellRecord* ProjectileSpell(const ActorRecord* r) {
  return SpellCast_Record(i32(r->handlerData & kProjectileSpellMask));
}


// Seconds of flight: range / speed, 0 (ends at once) for a speed that is not
// a positive number.
f32 ProjectileLife(const SpellRecord* s) {
  const f32 life = s->speed > 0.0f ? s->range / s->speed : 0.0f;
  // A tiny speed can overflow the quotient to infinity, and a negative range makes it negative;
  // both become 0 so that the timer gets a usable number.
  return std::isfinite(life) && life > 0.0f ? life : 0.0f;
}

u32 ProjectileSpawn(ActorRecord* r, u32 spawnArg) {
  r->flags |= ActorFlag_NoCollide | ActorFlag_Transient;
  r->rotation = {-gCameraOrbitYaw, -gCameraOrbitPitch, 0};
  r->state = ActorState_Flying;
  // Without a main actor control the velocity keeps whatever the record already held.
  if (const MainActorControl* c = MainActor_GetControl()) r->velocity = c->fireDir;
  // Must be stored before ProjectileSpell, which reads the spell index from this word; tick, hit
  // and the remnant's spawn use it again later.
  r->handlerData = spawnArg;
  const SpellRecord* spell = ProjectileSpell(r);
  if (!spell) {
    r->state = ActorState_Remove;
    return 0;
  }
  const f32 life = ProjectileLife(spell);
  // The effect takes the life in milliseconds and the timer below in seconds: 2.5 becomes 2500
  // here and stays 2.5 there.
  Effect_Spawn(SpellCast_Text(spell->effectNames[2]), 1, nullptr, nullptr, Math_TruncI32(life * 1000.0f), r,
               G_FrameTick);
  ArmTimer(r, life, 0.0f);
  // The light is tied to the address of the record's position, the same key ProjectileHit uses to
  // remove it.
  if (gDynamicLighting && !gNoProjectileLights)
    DynamicLight_AddFollowing(Space_AddrOf(&r->position), r->name, 200.0f, 400.0f, 200.0f,
                              spell->lightColour, 1.0f);
  return 0;
}

u32 ProjectileTick(ActorRecord* r) {
  const SpellRecord* spell = ProjectileSpell(r);
  if (!spell) {
    r->state = ActorState_Remove;
    return 1;
  }
  Vec3 step;
  Vec3_Scale(r->velocity, &step, G_TimePast * spell->speed);
  const Vec3 old = r->position;
  Vec3 start, end;
  // The traced segment starts one step behind the old position, so it covers two steps: at 100
  // with a step of 10 it runs from 90 to 110. It thus overlaps the ground covered in the previous
  // tick.
  Vec3_Sub(old, &start, step);
  Vec3_Sum(old, &end, step);
  // The projectile is moved before the traces; if nothing is hit, it simply stays here.
  r->position = end;

  Vec3 actorHit, levelHit;
  f32 actorDist = 0.0f, levelDist = 0.0f;
  // Goes in as the projectile itself; after a hit it is taken as the actor struck.
  ActorRecord* target = r;
  const bool hitActor = Actors_Trace(&start, &end, &actorHit, &actorDist, &target) != 0 && target;
  bool hitLevel;
  if (gSectorLevel) {
    u32 object = 0;
    hitLevel = Objects_Trace(&start, &end, &levelHit, &levelDist, &object) != 0;
  } else {
    hitLevel = LevelMesh_Trace(&start.x, &end.x, &levelHit.x, &levelDist) != 0;
  }
  // The nearer hit wins, and at equal distances the level does.
  const bool actorWins = hitActor && (!hitLevel || actorDist < levelDist);
  if (!hitActor && !hitLevel) return 1;
  if (!actorWins) {
    r->position = levelHit;
    Actor_Message(r, ActorMsg_Hit, 0, 0);
    return 1;
  }
  // Set before the damage is sent, because the hit block carries the address of this position, not
  // a copy.
  r->position = actorHit;
  const f32 damage = spell->damage * ((r->handlerData & kProjectileBoostMask) ? 1.5f : 1.0f);
  const u32 answer = Actor_SendDamage(target, actorHit, damage, u32(spell->hitValue), i32(r->handlerData & kProjectileSpellMask),
                                Space_AddrOf(&r->position), Space_AddrOf(&r->velocity));
  if (answer == HitAnswer_Bounce) {
    // ActorState_Still marks a projectile that has bounced once. The first bounce reverses the
    // flight and sets it, a second one ends the projectile. The movement above does not look at
    // the state, and the timer from the spawn is not armed again.
    if (r->state == ActorState_Still) {
      Actor_Message(r, ActorMsg_Hit, 0, 0);
    } else {
      r->velocity = {-r->velocity.x, -r->velocity.y, -r->velocity.z};
      RotFromVector(&r->rotation, r->velocity);
      r->state = ActorState_Still;
    }
  } else if (answer == HitAnswer_PassThrough) {
    // Undoes the move to the hit point, so the flight goes on as if nothing had been struck.
    r->position = end;
  } else {
    // The target's address travels along so that the blast leaves out the actor that already took
    // the direct damage.
    Actor_Message(r, ActorMsg_Hit, 0, Space_AddrOf(target));
  }
  return 1;
}

u32 ProjectileHit(ActorRecord* r, u32 skipActor) {
  // Light and effects go before the spell is looked up, so they are also cleared when the index is
  // bad.
  DynamicLights_RemoveFollowing(Space_AddrOf(&r->position));
  Effect_RemoveFromActor(r, 0);
  const SpellRecord* spell = ProjectileSpell(r);
  if (!spell) {
    r->state = ActorState_Remove;
    return 0;
  }
  Effect_Spawn(SpellCast_Text(spell->effectNames[3]), 1, &r->position, &r->rotation, -1, nullptr, G_FrameTick);
  if (spell->duration > 0.0f) {
    // The spell's duration serves as the blast radius here. With duration 200 and damage 40,
    // actors within 180 take 20, falling to 0 at 200; at 190 it is 10, or 15 when boosted.
    const f32 radii[2] = {spell->duration - 20.0f, spell->duration};
    const f32 boost = (r->handlerData & kProjectileBoostMask) ? 1.5f : 1.0f;
    const f32 damages[2] = {spell->damage * 0.5f * boost, 0.0f};
    const ActorRecord* skip = skipActor ? Space_Ptr<ActorRecord>(skipActor) : nullptr;
    Projectile_BlastDamage(&r->position, skip, radii, damages, u32(spell->hitValue));
  }
  r->state = ActorState_Remove;
  const GroupRecord* g = GroupOf(r);
  // The remnant plays entry 1, so the group needs at least two entries.
  if (g && g->entryCount > 1) {
    // The record's 16-character names may fill their fields without a terminator; the zeroed 17th
    // byte supplies it.
    char name[17] = {}, group[17] = {};
    std::memcpy(name, r->name, 16);
    std::memcpy(group, r->groupName, 16);
    Actor_SpawnByGroupName(r->position, r->rotation, name, group, HandlerIndex_Remnant, r->handlerData);
  }
  return 0;
}

}  // namespace


void Actor_SetHandler(ActorRecord* record, HandlerIndex index) {
  if (!record) return;
  // Stored as index + 1 so that 0 can mean no handler. The same word holds a script hash until
  // handlerBound is set, so the two must change together.
  record->handler = u32(index) + 1;
  record->handlerBound = 1;
}

u32 Actor_Message(ActorRecord* record, u32 message, u32 a, u32 b) {
  // An unbound word may be a hash and must not index the table. Every refusal answers 0, which a
  // handler may also answer, so a sender cannot tell them apart.
  if (!record || !record->handlerBound || record->handler == 0 || record->handler > HandlerIndex_Count) return 0;
  ActorHandler handler = gActorHandlerTable[record->handler - 1];
  return handler ? handler(record, message, a, b) : 0;
}

// ---- Binding ----------------------------------------------------------------------

HandlerIndex Actor_TypeHandler(u32 type) {
  switch (type) {
    case ActorType_HurtOnTouch: return HandlerIndex_HurtOnTouch;
    case ActorType_NoCollide: return HandlerIndex_NoCollide;
    case ActorType_Hazard: return HandlerIndex_Hazard;
    case ActorType_Solid: return HandlerIndex_Solid;
    case ActorType_ShinePickup: return HandlerIndex_ShinePickup;
    case ActorType_LifePickup: return HandlerIndex_LifePickup;
    default: return HandlerIndex_Default;
  }
}

void Actor_BindHandler(ActorRecord* record) {
  if (!record) return;
  if (record->handlerBound) {
    // A bound handler is never a script hash: rebinding after a type change
    // takes the built-in handler of the new type, for a script-run actor too.
    record->handler = 0;
  }
  // Cleared first so that an actor rebound to a built-in handler does not keep its former script
  // function.
  record->scriptFunction = 0;
  if (record->handler == 0) {
    Actor_SetHandler(record, Actor_TypeHandler(record->type));
    return;
  }
  const u32 hash = record->handler;
  // With the VM not initialized the hash cannot be resolved, and the actor ends on Handler_Null
  // like one whose function is not found.
  if (VM_IsInitialized()) {
    if (const VmSymbol* fn = VM_FindFunctionByHash(hash)) {
      Actor_SetHandler(record, HandlerIndex_Script);
      record->scriptFunction = Space_AddrOf(fn);
      return;
    }
  }
  char name[17] = {};
  std::memcpy(name, record->name, 16);
  VM_PrintfBright("Script function for actor '%s' hash = 0x%08X not found", name, hash);
  VM_PrintFailed();
  Actor_SetHandler(record, HandlerIndex_Null);
}

u32 ActorHandler_Script(ActorRecord* record, u32 message, u32 a, u32 b) {
  if (!VM_IsInitialized()) return 0;
  ActorObject* object = Actor_Owner(record);
  if (!object) return 0xFFFFFFFFu;
  const u32 recordAddr = Space_AddrOf(record);
  // Scripts see 0 when the actor's script block is too small to hold the variables.
  const u32 vars = object->script.size >= kActorScriptBlock ? object->script.addr + kActorScriptVars : 0;
  // The two words are wherever "Init1" said: written only when scripts may.
  if (Space_ScriptWritable(gScriptActorVar, 4)) Space_Write(gScriptActorVar, &recordAddr, 4);
  if (Space_ScriptWritable(gScriptActorData, 4)) Space_Write(gScriptActorData, &vars, 4);
  // The function is looked up from its stored address at each message, and one that is not found
  // answers 0xFFFFFFFF without a call.
  const VmSymbol* fn = VM_ExportAt(record->scriptFunction);
  if (!fn) return 0xFFFFFFFFu;
  return u32(VM_CallMessage(fn, Space_AddrOf(object), message, a, b, VmMessageTail::Full));
}

// ---- Built-in handlers ------------------------------------------------------------

u32 ActorHandler_Default(ActorRecord* r, u32 message, u32, u32) {
  switch (message) {
    case ActorMsg_Contact: return ContactAnswer_Block;
    case ActorMsg_Hit: {
      // Without a group, animation 0 is set. A vertex group plays DEATH if it has one, and a
      // skinned group keeps its current animation.
      const GroupRecord* g = GroupOf(r);
      if (!g) {
        Actor_SetAni(r, 0);
      } else if (g->kind == 0) {
        const i32 death = FindEntry(g, "DEATH");
        if (death >= 0) Actor_SetAni(r, death);
      }
      r->flags |= ActorFlag_NoCollide | ActorFlag_TimerArmed;
      r->state = ActorState_Dying;
      r->dying = 1;
      r->timer = 2.0f;
      r->timerLength = 2.0f;
      return 0;
    }
    case ActorMsg_Timer:
    case ActorMsg_AnimEnd:
      // Dying ends at the two-second timer or the animation's end, whichever comes first. The
      // state test ignores the later one, and both messages for an actor that is still alive.
      if (r->state == ActorState_Dying) {
        r->state = ActorState_Disabled;
        r->flags &= ~ActorFlag_Drawn;
      }
      return 0;
    default: return 0;
  }
}

u32 ActorHandler_Solid(ActorRecord*, u32 message, u32, u32) {
  return message == ActorMsg_Contact ? u32(ContactAnswer_Block) : 0u;
}

u32 ActorHandler_Hazard(ActorRecord*, u32 message, u32, u32) {
  if (message != ActorMsg_Contact) return 0;
  // The main actor takes the Hit whatever the contact's arguments say; Actor_Message tolerates a
  // null gMainActor.
  Actor_Message(gMainActor, ActorMsg_Hit, 0, 0);
  return ContactAnswer_Block;
}

u32 ActorHandler_HurtOnTouch(ActorRecord* r, u32 message, u32, u32) {
  if (message == ActorMsg_Contact) {
    Actor_Message(gMainActor, ActorMsg_Hit, 0, 0);
    // This Hit comes back into this handler and starts the dying animation below.
    Actor_Message(r, ActorMsg_Hit, 0, 0);
    return ContactAnswer_Ignore;
  }
  if (message == ActorMsg_Hit && r->state != ActorState_Dying) {
    const GroupRecord* g = GroupOf(r);
    const i32 n = g ? i32(g->entryCount) : 0;
    // Picks an entry other than 0: with 4 entries a remainder of 2 gives 1 + 2 = 3. With two
    // entries or fewer it is always 1.
    Actor_SetAni(r, n - 2 > 0 ? 1 + Random_Next() % (n - 1) : 1);
    r->flags |= ActorFlag_NotifyAnimEnd;
    r->state = ActorState_Dying;
  }
  return 0;
}

u32 ActorHandler_NoCollide(ActorRecord* r, u32 message, u32, u32) {
  if (message == ActorMsg_Spawn || message == ActorMsg_Restored) r->flags |= ActorFlag_NoCollide;
  return 0;
}

namespace {
// Set together when a life pickup is taken and cleared together when it returns, so such an actor
// cannot keep one of these flags for another purpose.
constexpr u32 kPickupTakenFlags = ActorFlag_NoCollide | ActorFlag_Transient | ActorFlag_TrueSight | ActorFlag_Hidden;
constexpr i32 kShineItem = 22;
}  // namespace

u32 ActorHandler_LifePickup(ActorRecord* r, u32 message, u32, u32) {
  if (message == ActorMsg_Contact) {
    r->flags |= kPickupTakenFlags;
    // Life is capped at 100, so 95 rises by only 5; a pickup is used up even at full life.
    if (MainActorControl* c = MainActor_GetControl()) c->life = std::fmin(c->life + 10.0f, 100.0f);
    // After five seconds the Timer branch makes the pickup available again.
    ArmTimer(r, 5.0f, 0.0f);
  } else if (message == ActorMsg_Timer) {
    r->flags &= ~kPickupTakenFlags;
  }
  return 0;
}

u32 ActorHandler_ShinePickup(ActorRecord* r, u32 message, u32, u32) {
  if (message == ActorMsg_Spawn) {
    Effect_LoadByName("SHINE");
    Effect_Spawn("SHINE", 0, nullptr, nullptr, -1, r, G_FrameTick);
  } else if (message == ActorMsg_Contact) {
    Effect_RemoveFromActor(r, 0);
    r->state = ActorState_Remove;
    // The item must exist before its flags and maximum can be set. The first pickup therefore
    // calls Inventory_Add twice, here and at the end, and later ones only at the end.
    if (!Inventory_Find(kShineItem)) Inventory_Add(kShineItem, 0);
    if (InventoryItem* item = Inventory_Find(kShineItem)) {
      item->flags |= 0x2 | 0x4;
      item->maximum = 50;
    }
    Inventory_Add(kShineItem, 0);
  }
  return 0;
}

u32 ActorHandler_Projectile(ActorRecord* r, u32 message, u32 a, u32 b) {
  switch (message) {
    case ActorMsg_Spawn: return ProjectileSpawn(r, a);
    case ActorMsg_Tick: return ProjectileTick(r);
    case ActorMsg_Hit: return ProjectileHit(r, b);
    // Running out of time ends the flight like an impact, with no actor left out of the blast.
    case ActorMsg_Timer: Actor_Message(r, ActorMsg_Hit, 0, 0); return 0;
    default: return 0;
  }
}

u32 ActorHandler_Remnant(ActorRecord* r, u32 message, u32, u32) {
  switch (message) {
    case ActorMsg_Spawn:
      ArmTimer(r, 2.0f, 0.0f);
      Actor_SetAni(r, 1);
      r->flags |= ActorFlag_NoCollide;
      return 0;
    case ActorMsg_Timer: Actor_Message(r, ActorMsg_Hit, 0, 0); return 0;
    case ActorMsg_Hit: r->state = ActorState_Remove; return 0;
    default: return 0;
  }
}

u32 Actor_SendDamage(ActorRecord* target, const Vec3& at, f32 damage, u32 extra, i32 spell, u32 position,
                     u32 direction) {
  HitBlock* h = HitBlock_Get();
  Vec3* location = Damage_Location();
  // The block and location are shared by all sends, so a handler that needs them after sending
  // damage itself must copy them first. Position and direction go as addresses and must stay valid
  // during the call.
  if (!h || !location || !target) return 0;
  *location = at;
  *h = {damage, extra, spell, Addr32<Vec3>(position), Addr32<Vec3>(direction)};
  return Actor_Message(target, ActorMsg_Damage, Space_AddrOf(h), 0xFFFFFFFFu);
}

// ---- Area damage ------------------------------------------------------------------
// Every loop reads the list's count again after each send: a handler may
// spawn or end actors while the damage goes round.

void Actors_RadiusDamage(const Vec3* centre, f32 radius, f32 damage, u32 extra) {
  if (!centre) return;
  // Copied because centre may point into an actor's record, which a handler can change during the
  // loop.
  const Vec3 c = *centre;
  for (i32 i = 0; i < gActorList.count; ++i) {
    ActorRecord* r = Actor_RecordAt(i);
    if (!Damageable(r)) continue;
    Vec3* d = HitBlock_Direction();
    Vec3 dv;
    Vec3_Sub(r->position, &dv, c);
    // Everyone within the radius takes the full damage. Written as a negated <= so that a NaN
    // distance is skipped too.
    if (!(Vec3_Length(dv) <= radius)) continue;
    *d = dv;
    Actor_SendDamage(r, r->position, damage, extra, -1, Space_AddrOf(&r->position), Space_AddrOf(d));
  }
}

void Actors_RadiusDamage2(const Vec3* centre, const f32* radii, const f32* damages, u32 extra) {
  if (!centre || !radii || !damages) return;
  const Vec3 c = *centre;
  const f32 r2[2] = {radii[0], radii[1]}, d2[2] = {damages[0], damages[1]};
  for (i32 i = 0; i < gActorList.count; ++i) {
    ActorRecord* r = Actor_RecordAt(i);
    if (!Damageable(r)) continue;
    Vec3 dv;
    Vec3_Sub(r->position, &dv, c);
    const f32 sq = Vec3_Dot(dv, dv);
    // Squares are compared so that the root is taken only for actors inside. The direction sent is
    // the plain offset, not of unit length.
    if (!(sq <= r2[1] * r2[1])) continue;
    Vec3* d = HitBlock_Direction();
    *d = dv;
    Actor_SendDamage(r, r->position, Falloff(std::sqrt(sq), r2, d2), extra, -1, Space_AddrOf(&r->position),
               Space_AddrOf(d));
  }
}

void Projectile_BlastDamage(const Vec3* centre, const ActorRecord* skip, const f32* radii,
                            const f32* damages, u32 extra) {
  if (!centre || !radii || !damages) return;
  const Vec3 c = *centre;
  const f32 r2[2] = {radii[0], radii[1]}, d2[2] = {damages[0], damages[1]};
  for (i32 i = 0; i < gActorList.count; ++i) {
    ActorRecord* r = Actor_RecordAt(i);
    if (r == skip || !Damageable(r)) continue;
    Vec3 dv;
    Vec3_Sub(r->position, &dv, c);
    const f32 h2 = dv.x * dv.x + dv.y * dv.y;
    // Only a coarse cut: with an outer radius of 200 it lets through 600 horizontally, and the
    // exact test on dist below decides.
    if (!(h2 <= (r2[1] + 400.0f) * (r2[1] + 400.0f))) continue;
    const f32 zLow = r->box.min.z + dv.z, zHigh = r->box.max.z + dv.z;
    const f32 m = std::fmax(std::fabs(zLow), std::fabs(zHigh));
    // If the box spans the centre's height, only the horizontal distance counts; otherwise the box
    // end farther from that height is added. A box from -10 to 50 on an actor 100 higher gives 90
    // and 150, so 80 across makes sqrt(6400 + 22500) = 170.
    const f32 dist = zLow < 0.0f && zHigh > 0.0f ? std::sqrt(h2) : std::sqrt(h2 + m * m);
    if (!(dist <= r2[1])) continue;
    const f32 sq = Vec3_Dot(dv, dv);
    Vec3* d = HitBlock_Direction();
    // An actor exactly at the centre has no direction and gets a zero vector instead of an inverse
    // root of 0.
    if (sq > 0.0f)
      Vec3_Scale(dv, d, Math_InverseSqrt(sq));
    else
      *d = Vec3{};
    Actor_SendDamage(r, r->position, Falloff(dist, r2, d2), extra, -1, Space_AddrOf(&r->position), Space_AddrOf(d));
  }
}

void Actors_AreaDamage(const Vec3* centre, const f32* radii, f32 halfHeight, const f32* damages,
                       ActorRecord** farthest, u32 extra, i32 spell) {
  if (!centre || !radii || !damages) return;
  const Vec3 c = *centre;
  const f32 r2[2] = {radii[0], radii[1]}, d2[2] = {damages[0], damages[1]};
  // farthest works both ways: it brings in an actor to leave out and takes back the farthest one
  // damaged.
  const ActorRecord* skip = farthest ? *farthest : nullptr;
  ActorRecord* best = nullptr;
  f32 bestDist = -1.0f;
  // Starts at 1, so the first actor of the list is never damaged here.
  for (i32 i = 1; i < gActorList.count; ++i) {
    ActorRecord* r = Actor_RecordAt(i);
    if (r == skip || !Damageable(r)) continue;
    Vec3 dv;
    Vec3_Sub(r->position, &dv, c);
    const f32 h2 = dv.x * dv.x + dv.y * dv.y;
    // The ring includes its inner radius and excludes its outer one.
    if (!(r2[0] * r2[0] <= h2 && h2 < r2[1] * r2[1])) continue;
    // The actor's box must meet the slab of halfHeight above and below the centre. With halfHeight
    // 50 and a box from 0 to 60, an actor 40 higher is hit (40 - 50 <= 0) and one 60 higher is
    // not.
    if (!(dv.z + r->box.min.z - halfHeight <= 0.0f && dv.z + r->box.max.z + halfHeight >= 0.0f)) continue;
    const f32 dist = std::sqrt(h2);
    // Tested again on the root, since rounding can carry it over a bound that the squares passed.
    if (!(r2[0] <= dist && dist < r2[1])) continue;
    Vec3* d = HitBlock_Direction();
    *d = dist > 0.0f ? Vec3{dv.x / dist, dv.y / dist, 0.0f} : Vec3{};
    // Strictly greater, so the earlier of two equally distant actors is kept.
    if (dist > bestDist) {
      bestDist = dist;
      best = r;
    }
    Actor_SendDamage(r, r->position, Falloff(dist, r2, d2), extra, spell, Space_AddrOf(&r->position), Space_AddrOf(d));
  }
  // When nobody was damaged the caller's pointer stays as it was.
  if (farthest && best) *farthest = best;
}
