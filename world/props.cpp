// Property words: the level-start pass over every object's property text and
// the handlers of the words that are not doors, movers or landscapes.
#include "world/props.h"

#include "core/containers.h"
#include "core/str.h"
#include "render/material.h"
#include "render/mesh.h"
#include "world/door.h"
#include "world/landscape.h"
#include "world/object.h"
#include "world/sector.h"
#include "world/sky.h"
#include "world/flare.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The words in table order; a word's number is its position.
constexpr const char* kWords[kPropWordCount] = {
    "NOCOLLIDE",   "INVISIBLE", "TSINVISIBLE",    "INCLUDETO",     "INCLUDE",      "EXCLUDEFROM",
    "EXCLUDE",     "LANDSCAPE", "LINKTOACTOR",    "DOOR",          "MOVER",        "ADDFLARE",
    "TEXTUREPAN",  "NOCOLLIDEACTOR", "NOCOLLIDETRACE", "COLLIDEACTOR", "COLLIDETRACE", "WATERPARAM",
};

// Argument texts come from a 256-byte property text; the scratch holds any.
constexpr i32 kScratch = 1024;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits at a ':' as well, so a keyword and its value become separate words. The NUL counts too,
// so a stray one inside the length ends a word.
bool IsSeparator(char c) {
  return c == ':' || c == ' ' || c == ',' || c == '\n' || c == '\r' || c == '\0';
}

// Maps the number in a sector's name to its index in gSectors, which need not be equal. The first
// match wins, and -1 means no sector has that number.
i32 SectorIndexByNumber(i32 number) {
  for (i32 i = 0; i < gSectors.count; ++i)
    if (const Sector* s = Level_Sector(i); s && s->number == number) return i;
  return -1;
}

// Include lists hold positions in gLevelObjects, not addresses, so objects are turned into an
// index here. Callers treat a negative result as not listed.
i32 ObjectIndex(const LevelObject* object) {
  return PtrArray_Find(&gLevelObjects, Space_AddrOf(object));
}

bool StartsWithSector(const char* word) { return strncasecmp(word, "Sector", 6) == 0; }

}  // namespace

// The packed length counts each word's NUL, so stepping over strlen + 1 bytes lands on the next
// word or exactly on end.
const char* PropWordReader::Next() {
  if (p >= end) return nullptr;
  const char* w = p;
  p += std::strlen(p) + 1;
  return w;
}

// Uses up the value word even when it is not a number; strtod then gives 0, and it ignores text
// after a leading number.
f64 PropWordReader::Number() {
  const char* w = Next();
  return w ? std::strtod(w, nullptr) : 0.0;
}

i32 Props_DegreesToAngle(f64 degrees) {
  // The factor is the single-precision number nearest 65536/360; formed in
  // extended precision, 90 degrees gives exactly a quarter turn.
  const long double v = static_cast<long double>(degrees) * static_cast<long double>(182.04445f);
  // The fraction is dropped: 1 degree is about 182.04 and gives 182.
  return Math_TruncI32(f64(v));
}

i32 Props_MatchWord(const char* entry) {
  i32 best = -1;
  size_t bestLen = 0;
  for (i32 i = 0; i < kPropWordCount; ++i) {
    const size_t n = std::strlen(kWords[i]);
    // The longest match wins whatever the table order: "INCLUDETO:Sector3" starts with both
    // INCLUDE (7 letters) and INCLUDETO (9), and must give the latter. Only the start is compared,
    // so the entry may run on into its arguments and later entries.
    if (n > bestLen && StrPrefixNoCase(kWords[i], entry)) {
      best = i;
      bestLen = n;
    }
  }
  return best;
}

// Works in two passes: separators become NULs, then the words are moved to the front with one NUL
// each. "TexNum: 2" (9 bytes) becomes "TexNum", "2" with a packed length of 7 + 2 = 9. Text
// holding only separators gives length 0.
void Props_Tokenize(char* text, i32* len) {
  if (!text || !len) return;
  const i32 n = std::max(*len, 0);
  for (i32 i = 0; i < n; ++i)
    if (IsSeparator(text[i])) text[i] = '\0';
  text[n] = '\0';
  i32 out = 0;
  for (i32 i = 0; i < n;) {
    if (!text[i]) {
      ++i;
      continue;
    }
    while (i < n && text[i]) text[out++] = text[i++];
    // out never passes i, so this NUL cannot overwrite unread text. When the last word runs up to
    // n with nothing dropped before it, the NUL lands on text[n], the spare byte the caller must
    // provide.
    text[out++] = '\0';
  }
  *len = out;
}

i32 Props_CopyWords(char* buf, i32 size, const char* args, i32 len) {
  if (!buf || size < 1) return 0;
  // Keeps one byte back for the NUL that Props_Tokenize writes at text[n]. A negative length
  // counts as 0.
  i32 n = std::clamp(len, 0, size - 1);
  if (args && n) std::memcpy(buf, args, size_t(n));
  Props_Tokenize(buf, &n);
  return n;
}

// ---- Flags and include lists ---------------------------------------------------

void Props_IncludeTo(LevelObject* object, const char* args, i32 len) {
  const i32 index = ObjectIndex(object);
  if (index < 0) return;
  char buf[kScratch];
  PropWordReader words{buf, buf + Props_CopyWords(buf, kScratch, args, len)};
  while (const char* w = words.Next()) {
    // Words without the "Sector" prefix are skipped; in "Sector12" the number starts at offset 6
    // and gives 12. A number that no sector has is ignored.
    if (!StartsWithSector(w)) continue;
    if (Sector* s = Level_Sector(SectorIndexByNumber(Str_ToInt(w + 6))))
      PtrList_Append(&s->includes, u32(index));
  }
}

// Unlike Props_IncludeTo, this reads names by position: six characters that are not compared, then
// a three-digit number. "Sector001, Sector002" reads 1 at offset 6, steps to offset 10, skips the
// space, and reads 2 at offset 17.
void Props_ExcludeFrom(LevelObject* object, const char* args, i32 len) {
  const i32 index = ObjectIndex(object);
  if (index < 0 || !args) return;
  char buf[kScratch];
  const i32 n = std::clamp(len, 0, kScratch - 1);
  std::memcpy(buf, args, size_t(n));
  buf[n] = '\0';
  static constexpr char kSkip[] = {'\r', '\n', '.', ',', ' ', ':'};
  i32 at = 0;
  for (;;) {
    // Each separator is skipped at most once per round and in this order, so a "\r\n" pair is
    // passed but a second space in a row is not.
    for (char c : kSkip)
      if (at < n && buf[at] == c) ++at;
    // A name needs nine characters. The step of 10 can carry at beyond n; the difference is then
    // negative and ends the loop as well.
    if (n - at < 9) break;
    const StrDigits d = Str_ParseDigits(buf + at + 6, 3);
    if (Sector* s = Level_Sector(SectorIndexByNumber(i32(d.value)))) {
      const i32 k = PtrList_Find(&s->includes, u32(index));
      if (k >= 0) PtrList_RemoveAt(&s->includes, k);
    }
    // Nine characters of name and the one separator after it.
    at += 10;
  }
}

// The reverse of Props_ExcludeFrom: the word stands on the sector's own object, whose name gives
// the sector, and the arguments name the objects to take out. It removes only what is listed at
// this moment; an INCLUDETO applied later in the pass still adds its object.
void Props_Exclude(LevelObject* object, const char* args, i32 len) {
  if (!object || !StartsWithSector(object->name)) return;
  Sector* s = Level_Sector(SectorIndexByNumber(Str_ToInt(object->name + 6)));
  if (!s) return;
  char buf[kScratch];
  PropWordReader words{buf, buf + Props_CopyWords(buf, kScratch, args, len)};
  while (const char* w = words.Next()) {
    const i32 target = ObjectIndex(Level_FindObject(w));
    if (target < 0) continue;
    const i32 k = PtrList_Find(&s->includes, u32(target));
    if (k >= 0) PtrList_RemoveAt(&s->includes, k);
  }
}

// ---- Actor links, flares, texture panning ------------------------------------

void Props_LinkToActor(LevelObject* object, const char* args, i32 len) {
  if (!object) return;
  char buf[kScratch];
  const i32 n = std::clamp(len, 0, kScratch - 1);
  if (args && n) std::memcpy(buf, args, size_t(n));
  buf[n] = '\0';
  // Only the ends are trimmed and the text is not tokenised, so a name with spaces or commas
  // inside stays whole.
  const char* start = buf;
  while (*start && Blank(*start)) ++start;
  char* end = buf + std::strlen(buf);
  while (end > start && Blank(end[-1])) *--end = '\0';
  const u32 addr = Space_Alloc(sizeof(LinkExtension), kSpaceObjectExtension);
  LinkExtension* link = Space_Ptr<LinkExtension>(addr);
  // Without memory the object keeps its previous extension and handler.
  if (!link) return;
  Str_CopyField(link->name, sizeof link->name - 1, start);
  // The u8 cast matters: toupper is undefined for negative values, which a plain char above 127
  // may have.
  for (i32 i = 0; i < 16 && link->name[i]; ++i)
    link->name[i] = char(std::toupper(u8(link->name[i])));
  // The non-zero size marks the block as owned, so it is freed with the object.
  Object_SetExtension(object, addr, sizeof(LinkExtension));
  object->handler = LinkToActor_HandlerId();
}

// Keywords may come in any order and unknown words are skipped. Location and rotation values add
// up when repeated, while colours and the other numbers take the last value. What is not given
// keeps its FlareWords default, and colour starts as white.
FlareWords Props_ReadFlare(const char* args, i32 len) {
  FlareWords f;
  f32 rgb[3] = {1.0f, 1.0f, 1.0f};
  char buf[kScratch];
  PropWordReader words{buf, buf + Props_CopyWords(buf, kScratch, args, len)};
  while (const char* w = words.Next()) {
    f32* loc = !strcasecmp(w, "LocX")   ? &f.location.x
               : !strcasecmp(w, "LocY") ? &f.location.y
               : !strcasecmp(w, "LocZ") ? &f.location.z
                                        : nullptr;
    i32 rgbIndex = !strcasecmp(w, "ColorR") ? 0 : !strcasecmp(w, "ColorG") ? 1 : !strcasecmp(w, "ColorB") ? 2 : -1;
    f32* scalar = !strcasecmp(w, "SunIntens")    ? &f.sunIntens
                  : !strcasecmp(w, "RingIntens") ? &f.ringIntens
                  : !strcasecmp(w, "FadeIntens") ? &f.fadeIntens
                  : !strcasecmp(w, "Size")       ? &f.size
                  : !strcasecmp(w, "SunSize")    ? &f.sunSize
                  : !strcasecmp(w, "StartK")     ? &f.startK
                  : !strcasecmp(w, "Range")      ? &f.range
                                                 : nullptr;
    if (loc) {
      *loc += f32(words.Number());
      // A single Loc word is enough, even with the value 0, to make Props_AddFlare create a point
      // flare instead of a sun.
      f.positional = true;
    } else if (!strcasecmp(w, "RotPitch")) {
      f.rotPitch += Props_DegreesToAngle(words.Number());
    } else if (!strcasecmp(w, "RotYaw")) {
      f.rotYaw += Props_DegreesToAngle(words.Number());
    } else if (rgbIndex >= 0) {
      // The clamp keeps each channel within its 8 bits when the colour is packed below.
      rgb[rgbIndex] = std::clamp(f32(words.Number()), 0.0f, 1.0f);
    } else if (scalar) {
      *scalar = f32(words.Number());
    }
  }
  // Fractions are cut: ColorR 0.5 alone gives 127 for red and 0xFF7FFFFF in all.
  f.colour = 0xFF000000u | u32(255.0f * rgb[0]) << 16 | u32(255.0f * rgb[1]) << 8 | u32(255.0f * rgb[2]);
  return f;
}

void Props_AddFlare(LevelObject*, const char* args, i32 len) {
  const FlareWords f = Props_ReadFlare(args, len);
  if (f.positional)
    Flare_AddPoint(f.location, f.colour, f.sunIntens, f.ringIntens, f.fadeIntens, f.size, f.sunSize,
                   f.startK, f.range);
  else
    Flare_AddSun(Rot3{f.rotPitch, f.rotYaw, 0}, f.colour, f.sunIntens, f.ringIntens, f.fadeIntens, f.size, f.sunSize,
                 f.startK);
}

// Words act in sequence: TexNum or TexName selects a mesh part, and the speeds after it go to that
// part until the next selection.
void Props_TexturePan(LevelObject* object, const char* args, i32 len) {
  const ObjectBlocks* own = Object_Blocks(object);
  Mesh* mesh = own ? own->mesh : nullptr;
  MeshPart* parts = mesh && mesh->partCount > 0 ? Space_Array<MeshPart>(mesh->parts.a, u64(mesh->partCount)) : nullptr;
  if (!parts) return;
  MeshPart* selected = nullptr;
  char buf[kScratch];
  PropWordReader words{buf, buf + Props_CopyWords(buf, kScratch, args, len)};
  auto select = [&](MeshPart* p) {
    selected = p;
    // Selecting a part clears its speeds, so an axis that is not named afterwards stands still.
    if (p) p->scrollU = p->scrollV = 0;
  };
  while (const char* w = words.Next()) {
    if (!strcasecmp(w, "TexNum")) {
      const char* v = words.Next();
      const i32 n = v ? std::atoi(v) : 0;
      select(n >= 0 && n < mesh->partCount ? &parts[n] : nullptr);
    } else if (!strcasecmp(w, "TexName")) {
      const char* v = words.Next();
      i32 material = -1;
      for (i32 i = 0; v && gMaterials && i < gMaterials->count && material < 0; ++i)
        if (const Material* m = Materials_Get(i); m && strncasecmp(m->name, v, sizeof m->name) == 0)
          material = i;
      // Only the first part with the material is selected, even if several share it.
      MeshPart* found = nullptr;
      for (i32 i = 0; material >= 0 && i < mesh->partCount && !found; ++i)
        if (parts[i].material == material) found = &parts[i];
      // A name that is not found clears the selection, so the speeds after it do not change the
      // part chosen before.
      select(found);
    } else if (!strcasecmp(w, "SpeedX") || !strcasecmp(w, "SpeedY")) {
      const bool x = !strcasecmp(w, "SpeedX");
      // Read before the selection test, so the value is used up even when no part is selected.
      const i32 v = Math_TruncI32(words.Number());
      if (!selected) continue;
      selected->flags |= kPartScroll;
      // One pan word, v speed in its high half: SpeedX adds into the low
      // half with its borrow or carry into the high one.
      u32 word = u32(u16(selected->scrollV)) << 16 | u16(selected->scrollU);
      // The order of the two words matters. SpeedY 2 then SpeedX -1 gives 0x00020000 + 0xFFFFFFFF
      // = 0x0001FFFF, so U is -1 and V drops to 1. In the other order SpeedY replaces the whole
      // high half and V stays 2.
      word = x ? (word & 0xFFFF0000u) + u32(v) : u32(v) * 65536u + (word & 0xFFFFu);
      selected->scrollU = i16(u16(word));
      selected->scrollV = i16(u16(word >> 16));
    }
  }
}

// ---- The table and the pass ---------------------------------------------------

void Props_Apply(LevelObject* object, i32 word, const char* args, i32 len) {
  if (!object) return;
  // Words are applied from left to right, so later ones can undo part of earlier ones:
  // "NOCOLLIDE;COLLIDETRACE" leaves only kObjectNoCollide of the two flags. An unknown word
  // arrives as -1 and does nothing.
  switch (word) {
    case kPropNoCollide: object->flags |= kObjectNoCollide | kObjectNoTrace; break;
    case kPropInvisible: object->flags |= kObjectInvisible | kObjectTrueSight | kObjectNoTrace; break;
    case kPropTsInvisible: object->flags |= kObjectTrueSight | kObjectNoTrace; break;
    case kPropIncludeTo: Props_IncludeTo(object, args, len); break;
    case kPropInclude: break;
    case kPropExcludeFrom: Props_ExcludeFrom(object, args, len); break;
    case kPropExclude: Props_Exclude(object, args, len); break;
    case kPropLandscape: Landscape_Build(object); break;
    case kPropLinkToActor: Props_LinkToActor(object, args, len); break;
    case kPropDoor: Props_Door(object, args, len); break;
    case kPropMover: Props_Mover(object, args, len); break;
    case kPropAddFlare: Props_AddFlare(object, args, len); break;
    case kPropTexturePan: Props_TexturePan(object, args, len); break;
    case kPropNoCollideActor: object->flags |= kObjectNoCollide; break;
    case kPropNoCollideTrace: object->flags |= kObjectNoTrace; break;
    case kPropCollideActor: object->flags &= ~kObjectNoCollide; break;
    case kPropCollideTrace: object->flags &= ~kObjectNoTrace; break;
    case kPropWaterParam: Props_WaterParam(object, args, len); break;
    default: break;
  }
}

namespace {

void ApplyText(LevelObject* o) {
  // A text that fills its 256 bytes has no terminator: read it within them.
  char text[sizeof o->propText + 1];
  const size_t n = strnlen(o->propText, sizeof o->propText);
  std::memcpy(text, o->propText, n);
  text[n] = '\0';
  const char* p = text;
  const char* end = text + n;
  for (;;) {
    while (p < end && Blank(*p)) ++p;
    if (p >= end) return;
    const char* semi = static_cast<const char*>(std::memchr(p, ';', size_t(end - p)));
    const char* entryEnd = semi ? semi : end;
    // The ':' search runs past the entry's ';'; it counts only inside it.
    const char* colon = static_cast<const char*>(std::memchr(p, ':', size_t(end - p)));
    const char* args = colon ? colon + 1 : p;
    // In "NOCOLLIDE;DOOR:x" the first ':' found is at 14, beyond the ';' at 9, so NOCOLLIDE gets
    // length 0. args then points into a later entry, so handlers must go by len.
    const i32 len = colon && colon < entryEnd ? i32(entryEnd - args) : 0;
    Props_Apply(o, Props_MatchWord(p), args, len);
    if (!semi) return;
    p = semi + 1;
  }
}

}  // namespace

// Runs in two passes because init handlers may look at other objects: all texts are applied before
// the first ObjMsg_Init is sent.
void Objects_ParseProps() {
  for (i32 i = 0; i < gLevelObjects.count; ++i) {
    LevelObject* o = Level_Object(i);
    if (!o) continue;
    // Set before the text is applied, so a word that installs its own handler, such as
    // LINKTOACTOR, replaces it.
    if (o->kind == kObjectKindWater) o->handler = Water_HandlerId();
    if (o->kind == kObjectKindSkyBox) {
      // With several sky boxes the last in file order stays in gSkyModel.
      gSkyModel = o;
      gHasSkyBox = 1;
      Sky_NormaliseModel();
    }
    ApplyText(o);
  }
  for (i32 i = 0; i < gLevelObjects.count; ++i)
    if (LevelObject* o = Level_Object(i); o && o->handler) Object_Message(o, ObjMsg_Init, 0, 0);
  // Comes last, after every LANDSCAPE word has run Landscape_Build.
  LandscapeBatches_Init();
}
