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

// Flags of a record.
enum : u32 {
  kSpellUnaimed = 0x0F,         // not aimed: the aiming traces are skipped
  kSpellHeightShift = 4,        // bits 4..7: height level of the look on a target
  kSpellCurse = 0x1000,         // the look stays only on a target that takes it
  kSpellTrailAtOnce = 0x2000,   // trail laid at once along the segment
  kSpellSoundAtStart = 0x4000,  // cast sound when the animation starts
};

// Records the other subsystems name.
enum : i32 {
  kSpellPrismaticPulse = 3,
  kSpellLightning = 5,
  kSpellStrengthSap = 6,
  kSpellMagnifyMagic = 17,
  kSpellShield = 19,
  kSpellSlowed = 25,
  kSpellLightOnHer = 26,
  kSpellBookCount = 23,  // records 0..22 can be known; descriptions are read for them
};

// The table is the script host variable SpellCast_Spells: one block of 27
// records that scripts may read and write. Its strings live in the space too.
constexpr u32 kSpaceSpellTable = SpaceTag("SPEL");

// Record index of the table, or null outside 0..26.
SpellRecord* SpellCast_Record(i32 index);
// The record's private state buffer as the engine allocated it (the
// record's own words may have been rewritten), or null when it has none of
// at least size bytes.
void* SpellCast_State(i32 index, u32 size);
// Space address of the table (the host variable).
u32 SpellCast_SpellsAddress();
// Clears every carrier word that names the record (an actor being destroyed).
void SpellCast_DetachActor(const ActorRecord* record);
// The carrier actor of a record when its word still names a live actor,
// else null (and the word is cleared).
ActorRecord* SpellCast_Carrier(SpellRecord* spell);

// The Prismet colours of a cost word, lowest nibble first, up to the first
// nibble of 5 or more and at most 8; answers how many.
i32 SpellCast_CostColours(u32 cost, i32 out[8]);

// Fills the 27 spell records and reads the spell descriptions; once at start-up.
void SpellCast_Init();
// Sets the descriptions of records 0..22 from the text of a description list
// (len bytes at text, followed by two spare bytes in the same block, which
// the reader writes). The text is cut into strings in place.
void SpellCast_ParseDescriptions(char* text, u32 len);
// Clears the run-time words (active, locked, timer, carrier) of the 27 records.
void SpellCast_Reset();
// Runs the per-frame update of every active spell record that has one.
void SpellCast_UpdateActive();
// Frees the records' state buffers and the description text (shutdown).
void SpellCast_Free();
// Calls the cast handler of record index (the heroine's cast, at its moment).
void SpellCast_Cast(i32 index);
// Starts record 26's light on the heroine.
void HeroFire_Start();
// The aiming-beam points, freed at level unload.
extern RecordArray gBeamPoints;
constexpr i32 kBeamPointRecord = 40;
