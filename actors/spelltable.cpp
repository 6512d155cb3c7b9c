// The spell table: 27 records filled from the built-in values below at
// start-up, the descriptions of "DATA\BASEDATA\SPELLS.LST", the level-start
// reset and the per-frame updates.
//
// Scripts read and write the table by byte offset, so nothing the engine
// acts on is taken from it on trust: a function word is only an id, and a
// handler runs only when its record's word still holds the id the built-in
// table gives that record; the state buffers and the description text are
// kept by the engine's own addresses; a carrier word is checked as a live
// actor before use.
#include "actors/spellcast.h"

#include "actors/actor.h"
#include "actors/spellfns.h"
#include "core/config.h"
#include "core/file.h"
#include "core/log.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 kSpaceSpellStrings = SpaceTag("SPST");
constexpr u32 kSpaceSpellState = SpaceTag("SPSB");
constexpr u32 kSpaceSpellText = SpaceTag("SPDT");
constexpr const char* kDescriptionFile = "DATA\\BASEDATA\\SPELLS.LST";

// One record's built-in values.
struct SpellDef {
  const char* name;
  u32 flags, cost;
  i32 hitValue;
  f32 damage, chargeCost, duration, busyTime, speed, range;
  i32 castAnim;
  const char* castAnimName;
  f32 castDelay;
  const char* effect124;
  const char* effect128;
  const char* effect132;
  i32 sound1, sound2;
  u32 lightColour, stateSize;
  SpellFnId cast, update;
};

using enum SpellFnId;
constexpr SpellDef kNone{};
constexpr SpellDef kSpellDefs[kSpellCount] = {
    {"True|Sight", 0x2, 0xF13, 0, 0, 0.5f, 20, -1, 0, 0, 21, "S_TrSight", 0.8f, nullptr, "S_TRUEST", nullptr, 0, 0,
     0, 0, TrueSightCast, TrueSightUpdate},
    {"Awaken|Stone", 0x2020, 0xF333, 255, 1, 0.25f, -1, 1.5f, 0, 500, 20, nullptr, 0.1f, nullptr, "S_AWSTN",
     "S_AWSTNR", 6, 0, 0, 0, CastAtTarget, None},
    {"Diminish", 0x2, 0xF233, 0, 0, 0.5f, 6, -1, 0, 0, 0, "S_Dimin", 0.8f, nullptr, "S_DIMIN", nullptr, 10, 11, 0,
     0, DiminishCast, DiminishUpdate},
    {"Prismatic|Pulse", 0, 0xF04, 4, 3, 0.06f, 0.5f, 0.45f, 0, 5000, 20, nullptr, 0.1f, "S_PRISM", "S_PRSR",
     "S_PRSEXP", 1, 12, 0, 48, PrismaticPulseCast, PrismaticPulseUpdate},
    {"Firewalk", 0x2, 0xF3333, 0, 0, 0.4f, 5, -1, 0, 0, 0, "S_FireW", 0.6f, nullptr, "S_FWALK", nullptr, 8, 0, 0, 0,
     FirewalkCast, FirewalkUpdate},
    {"Lightning", 0, 0xF220044, 4, 30, 0.09f, 0.5f, -1, 1000, 1500, 20, "S_Lightn", 0.1f, nullptr, "S_LIGHTS",
     "S_LIGHTE", 14, 15, 0xFF2F2F8F, 0, LightningCast, LightningUpdate},
    {"Strength|Sap", 0x3030, 0xF41, 255, 6, 0.5f, 10, 0.5f, 0, 3000, 20, nullptr, 0.1f, nullptr, "S_STRSP",
     "S_STRSPR", 2, 0, 0, 0, CastAtTarget, None},
    {"Pyro|Pulse", 0, 0xF441, 2, 12, 0.06f, 140, 0.5f, 1000, 10000, 20, nullptr, 0.1f, nullptr, "S_FRBALL",
     "S_FRBEXP", 0, 0, 0xFFFF8080, 0, PyroPulseCast, None},
    {"Wind|Glide", 0x2, 0xF133333, 0, 0, 0.4f, 5, -1, 0, 0, 21, "S_FireW", 0.6f, nullptr, "S_WINDGL", nullptr, 18,
     0, 0, 0, WindGlideCast, WindGlideUpdate},
    {"Shadow|Vision", 0x2, 0xF33, 0, 0, 0.5f, 15, -1, 0, 0, 21, "S_ShVision", 1.8f, nullptr, "S_NIGHTV", nullptr, 4,
     0, 0, 0, ShadowVisionCast, None},
    {"Polar|Pulse", 0, 0xF0001, 3, 24, 0.12f, 170, 1.0f, 1000, 10000, 20, nullptr, 0.1f, nullptr, "S_ICBALL",
     "S_ICBEXP", 0, 0, 0xFFBFBFFF, 0, PolarPulseCast, None},
    {"Cleanse|Evil", 0, 0xF22244, 5, 10, 0.1f, 0, 0.67f, 0, 5000, 20, nullptr, 0.1f, nullptr, "S_CLEVL",
     "S_CLEVLR", 19, 0, 0, 0, CastAtTarget, None},
    {"Affliction", 0x3030, 0xF2441, 255, 12, 0.35f, 10, 1.0f, 0, 500, 20, nullptr, 0.1f, nullptr, "S_AFFL",
     "S_AFFLR", 13, 21, 0, 0, CastAtTarget, None},
    {"Madness", 0x3040, 0xF001, 255, 13, 0.75f, 20, 1.0f, 0, 5000, 20, nullptr, 0.1f, nullptr, "S_BERSK",
     "S_BERSKR", 5, 0, 0, 0, CastAtTarget, None},
    {"Create|Wizard", 0x3000, 0xF222222, 255, 14, 0.1f, 20, -1, 0, 5000, 20, "S_CrVisar", 1.1f, nullptr,
     "S_CRWZRD", "S_CRWZRR", 25, 0, 0, 0, CastAtTarget, None},
    {"Heart|Of The|Rainbow", 0x4000, 0xF222222, 255, 15, 0.4f, 0.9f, -1, 0, 500, 0, "S_HtRain", 1.0f, nullptr,
     "S_RAINBW", nullptr, 29, 0, 0, 0, HeartOfTheRainbowCast, HeartOfTheRainbowUpdate},
    {"Impede", 0x1020, 0xF11, 255, 16, 0.2f, 20, 1.0f, 0, 2000, 20, nullptr, 0.1f, nullptr, "S_IMP", "S_IMPR", 3,
     0, 0, 0, CastAtTarget, None},
    {"Magnify|Magic", 0x2, 0xF2041, 0, 0, 0.6f, 20, -1, 0, 0, 21, "S_MagnM", 1.3f, nullptr, "S_MAGNIM", nullptr, 9,
     0, 0, 0, MagnifyMagicCast, MagnifyMagicUpdate},
    {"Psychic|Blast", 0, 0xF4441, 255, 18, 0.6f, 0, 1.0f, 1000, 1000, 0, "S_PsyPlast", 0.7f, nullptr, nullptr,
     nullptr, 20, 0, 0, 0, PsychicBlastCast, None},
    {"Spell|Shield", 0x2, 0xF4413, 0, 0, 0.75f, 20, -1, 0, 0, 21, nullptr, 0.6f, nullptr, "S_RESIST", nullptr, 7, 0,
     0, 0, SpellShieldCast, SpellShieldUpdate},
    {"Ring Of|Rime", 0x1, 0xF04444, 3, 80, 0.5f, 0.5f, -1, 1000, 500, 21, "S_RingRm", 0.85f, nullptr, "S_RINGRM",
     nullptr, 16, 0, 0, 0, RingOfRimeCast, RingOfRimeUpdate},
    {"Universal|Smite", 0, 0xF200, 1, 10, 0.08f, 200, 0.66f, 1000, 10000, 20, nullptr, 0.1f, nullptr, "S_UNIVER",
     "S_UNIEXP", 0, 0, 0xFFFF80FF, 0, UniversalSmiteCast, None},
    {"Veil", 0x102, 0xF4443, 0, 0, 0.9f, 20, 1.0f, 0, 0, 0, "S_Veil", 0, nullptr, "S_VEIL", "S_VEILE", 17, 0, 0, 0,
     VeilCast, VeilUpdate},
    kNone,
    kNone,
    {nullptr, 0, 0, 0, 0.1f, 0, 10, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, None,
     TimedEffectUpdate},
    {nullptr, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, HeroFireStart,
     HeroFireUpdate},
};

// What the engine keeps of the table apart from the script-visible block.
struct SpellTableState {
  u32 table = 0;
  u32 strings = 0;
  u32 text = 0;  // gSpellDescText
  u32 state[kSpellCount] = {};
};
SpellTableState& S() {
  static SpellTableState s;
  return s;
}

SpellRecord* Table() {
  SpellTableState& s = S();
  if (!s.table) s.table = Space_Alloc(sizeof(SpellRecord) * kSpellCount, kSpaceSpellTable);
  return Space_Array<SpellRecord>(s.table, kSpellCount);
}

// Packs the built-in strings into one block; answers the address of each
// through the writer, which is called twice (once to size, once to store).
template <typename Visit>
void ForEachString(Visit&& visit) {
  for (i32 i = 0; i < kSpellCount; ++i) {
    const SpellDef& d = kSpellDefs[i];
    SpellRecord* r = SpellCast_Record(i);
    visit(d.name, r ? &r->displayName : nullptr);
    visit(d.castAnimName, r ? &r->castAnimName : nullptr);
    visit(d.effect124, r ? &r->effectNames[1] : nullptr);
    visit(d.effect128, r ? &r->effectNames[2] : nullptr);
    visit(d.effect132, r ? &r->effectNames[3] : nullptr);
  }
}

void StoreStrings() {
  SpellTableState& s = S();
  u32 total = 0;
  ForEachString([&](const char* text, u32*) { total += text ? u32(std::strlen(text)) + 1 : 0; });
  s.strings = Space_Alloc(total, kSpaceSpellStrings);
  char* base = static_cast<char*>(Space_Span(s.strings, total));
  if (!base) return;
  u32 at = 0;
  ForEachString([&](const char* text, u32* word) {
    if (!text) return;
    const u32 n = u32(std::strlen(text)) + 1;
    std::memcpy(base + at, text, n);
    if (word) *word = s.strings + at;
    at += n;
  });
}

void StoreRecord(SpellRecord* r, const SpellDef& d) {
  r->flags = d.flags;
  r->cost = d.cost;
  r->hitValue = d.hitValue;
  r->damage = d.damage;
  r->chargeCost = d.chargeCost;
  r->duration = d.duration;
  r->busyTime = d.busyTime;
  r->speed = d.speed;
  r->range = d.range;
  r->castAnim = d.castAnim;
  r->castDelay = d.castDelay;
  r->sound1 = d.sound1;
  r->sound2 = d.sound2;
  r->lightColour = d.lightColour;
  r->stateSize = d.stateSize;
  r->cast = u32(d.cast);
  r->update = u32(d.update);
}

void ReadDescriptions() {
  u32 size = 2;  // spare bytes: the last line's end and the text's end
  u8* bytes = File_ReadAll(File_PreferInstallPath(kDescriptionFile), &size);
  if (!bytes || size == 0 || size > 0xFFFFFFFFu - 2) {
    std::free(bytes);
    Log_Add("Spell descriptions: \"DATA\\BASEDATA\\SPELLS.LST\" is missing or empty; the spells have none");
    return;
  }
  SpellTableState& s = S();
  s.text = Space_AllocUninit(size + 2, kSpaceSpellText);
  if (char* text = static_cast<char*>(Space_Span(s.text, size + 2))) {
    std::memcpy(text, bytes, size);
    SpellCast_ParseDescriptions(text, size);
  }
  std::free(bytes);
}

bool IsSeparator(char ch) { return ch == ' ' || ch == '.' || ch == '\t'; }
bool IsLineEnd(char ch) { return ch == '\r' || ch == '\n'; }

// The decimal number at the start of the line (leading white space and a
// sign allowed; anything else reads as 0); values beyond the table are
// clamped, which keeps them beyond it.
i32 LineNumber(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f')) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  i64 n = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) n = n < 1000000 ? n * 10 + (*p - '0') : n;
  return i32(negative ? -n : n);
}

}  // namespace

SpellRecord* SpellCast_Record(i32 index) {
  SpellRecord* table = Table();
  return table && index >= 0 && index < kSpellCount ? table + index : nullptr;
}

void* SpellCast_State(i32 index, u32 size) {
  if (index < 0 || index >= kSpellCount || kSpellDefs[index].stateSize < size) return nullptr;
  return Space_Span(S().state[index], size);
}

u32 SpellCast_SpellsAddress() { return Table() ? S().table : 0; }

void SpellCast_DetachActor(const ActorRecord* record) {
  const u32 addr = Space_AddrOf(record);
  for (i32 i = 0; i < kSpellCount; ++i)
    if (SpellRecord* r = SpellCast_Record(i); r && addr && r->carrier.a == addr) r->carrier = Addr32<ActorRecord>();
}

ActorRecord* SpellCast_Carrier(SpellRecord* spell) {
  if (!spell || !spell->carrier) return nullptr;
  ActorRecord* r = Actor_FromAddress(spell->carrier.a);
  if (!r) spell->carrier = Addr32<ActorRecord>();
  return r;
}

i32 SpellCast_CostColours(u32 cost, i32 out[8]) {
  i32 n = 0;
  for (; n < 8; ++n) {
    const u32 colour = (cost >> (4 * n)) & 0xF;
    if (colour >= 5) break;
    out[n] = i32(colour);
  }
  return n;
}

void SpellCast_Init() {
  SpellCast_Free();
  SpellTableState& s = S();
  Space_Free(s.strings);
  s.strings = 0;
  SpellRecord* table = Table();
  if (!table) return;
  for (i32 i = 0; i < kSpellCount; ++i) table[i] = SpellRecord{};
  for (i32 i = 0; i < kSpellCount; ++i) StoreRecord(table + i, kSpellDefs[i]);
  StoreStrings();
  for (i32 i = 0; i < kSpellCount; ++i) {
    if (!kSpellDefs[i].stateSize) continue;
    s.state[i] = Space_Alloc(kSpellDefs[i].stateSize, kSpaceSpellState);
    table[i].state = s.state[i];
  }
  ReadDescriptions();
}

// Each line is "index, separators, label, TABs, description". Every scan
// stays inside its line and writes only its own separators: a line without
// a TAB after its label, or with a TAB in its description (more fields than
// three), sets nothing.
void SpellCast_ParseDescriptions(char* text, u32 len) {
  SpellRecord* table = Table();
  if (!text || !table) return;
  text[len] = '\n';
  text[len + 1] = 0;
  char* const end = text + len + 1;
  char* p = text;
  while (p < end) {
    char* eol = p;
    while (!IsLineEnd(*eol)) ++eol;  // the appended line end stops it
    const i32 n = LineNumber(p, eol);
    char* q = p;
    while (q < eol && !IsSeparator(*q)) ++q;
    if (q < eol) {
      *q++ = 0;
      while (q < eol && IsSeparator(*q)) ++q;
      while (q < eol && *q != '\t') ++q;
      if (q < eol) {
        *q++ = 0;
        while (q < eol && *q == '\t') ++q;
        char* description = q;
        while (q < eol && *q != '\t') ++q;
        if (q == eol && n >= 0 && n < kSpellBookCount) table[n].description = Space_AddrOf(description);
      }
    }
    p = eol;
    while (p < end && IsLineEnd(*p)) *p++ = 0;
  }
}

void SpellCast_Reset() {
  for (i32 i = 0; i < kSpellCount; ++i)
    if (SpellRecord* r = SpellCast_Record(i)) {
      r->active = 0;
      r->locked = 0;
      r->timer = 0.0f;
      r->carrier = Addr32<ActorRecord>();
    }
}

void SpellCast_UpdateActive() {
  for (i32 i = 0; i < kSpellCount; ++i) {
    SpellRecord* r = SpellCast_Record(i);
    if (!r || !r->active) continue;
    const SpellFnId id = kSpellDefs[i].update;
    if (id != None && r->update == u32(id)) SpellFn_Run(id);
  }
}

void SpellCast_Cast(i32 index) {
  const SpellRecord* r = SpellCast_Record(index);
  if (!r) return;
  const SpellFnId id = kSpellDefs[index].cast;
  if (id != None && r->cast == u32(id)) SpellFn_Run(id);
}

void SpellCast_Free() {
  SpellTableState& s = S();
  SpellRecord* table = Table();
  for (i32 i = 0; i < kSpellCount; ++i) {
    Space_Free(s.state[i]);
    s.state[i] = 0;
    if (table) {
      table[i].state = 0;
      table[i].description = 0;
    }
  }
  Space_Free(s.text);
  s.text = 0;
}
