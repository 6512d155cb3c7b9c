// The spell table as core and the level see it.
#pragma once
#include "core/containers.h"
#include "core/maths.h"
#include "core/space.h"

#include <cstddef>

struct ActorRecord;

constexpr i32 kSpellCount = 27;

// One record of the spell table; scripts read records by byte offset, so
// the layout is fixed. Text and function words are space addresses and
// registry ids.
struct SpellRecord {
  u32 active;
  u32 locked;
  f32 timer;
  f32 runDuration;
  u32 spellWord;
  u8 reserved20[16];
  Vec3 spellPos;
  Addr32<ActorRecord> carrier;  // the invisible actor that carries its effect
  char carrierName[16];
  u32 stateSize;
  u32 state;
  u32 displayName;
  u32 description;
  u32 flags;
  u32 cost;
  i32 hitValue;
  f32 damage;
  f32 chargeCost;
  f32 duration;  // projectiles: the blast radius
  f32 busyTime;
  f32 speed;     // projectiles: units per second
  f32 range;
  u32 effectNames[4];  // [2] the main (flight) effect, [3] the second (impact)
  i32 sound1, sound2;
  u8 reserved144[8];
  i32 castAnim;
  u32 castAnimName;
  f32 castDelay;
  u32 lightColour;
  u8 reserved168[12];
  u32 cast, update, restore;
};
static_assert(sizeof(SpellRecord) == 192);
static_assert(offsetof(SpellRecord, carrier) == 48);
static_assert(offsetof(SpellRecord, hitValue) == 92);
static_assert(offsetof(SpellRecord, speed) == 112);
static_assert(offsetof(SpellRecord, effectNames) == 120);
static_assert(offsetof(SpellRecord, lightColour) == 164);
static_assert(offsetof(SpellRecord, cast) == 180);

// A text word of a record (a name or effect name) as a string, or null when
// the word names no zero-ended text of under 255 bytes.
inline const char* SpellCast_Text(u32 addr) {
  u32 len = 0;
  const char* s = addr ? Space_Str(addr, 255, &len) : nullptr;
  return s && len < 255 && s[len] == 0 ? s : nullptr;
}

// Record index of the table, or null outside 0..26.
SpellRecord* SpellCast_Record(i32 index);
// Clears every carrier word that names the record (an actor being destroyed).
void SpellCast_DetachActor(const ActorRecord* record);

// Fills the 27 spell records and reads the spell descriptions; once at start-up.
void SpellCast_Init();
// Clears the runtime words (active, locked, timer) of the 27 spell records.
void SpellCast_Reset();
// Runs the per-frame update of every active spell record that has one.
void SpellCast_UpdateActive();
// Frees the records' state buffers and the description text (shutdown).
void SpellCast_Free();
// Starts record 26's burning effect on the heroine.
void HeroFire_Start();
// Runs a spell record's function word (cast, update or restore); 0 is none.
void SpellFn_Call(u32 fn);
// The aiming-beam points, freed at level unload.
extern RecordArray gBeamPoints;
constexpr i32 kBeamPointRecord = 40;
