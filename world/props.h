// Property words: the behaviour level designers write into each object's
// property text ("WORD:arguments;WORD;..."), applied once per level start.
#pragma once
#include "core/maths.h"

struct LevelObject;

constexpr i32 kPropWordCount = 18;
enum : i32 {
  kPropNoCollide = 0,
  kPropInvisible,
  kPropTsInvisible,
  kPropIncludeTo,
  kPropInclude,
  kPropExcludeFrom,
  kPropExclude,
  kPropLandscape,
  kPropLinkToActor,
  kPropDoor,
  kPropMover,
  kPropAddFlare,
  kPropTexturePan,
  kPropNoCollideActor,
  kPropNoCollideTrace,
  kPropCollideActor,
  kPropCollideTrace,
  kPropWaterParam,
};

// The word number of the longest table word the entry starts with, or -1.
i32 Props_MatchWord(const char* entry);
// Applies one word; numbers outside the table do nothing.
void Props_Apply(LevelObject* object, i32 word, const char* args, i32 len);
// Splits text (length *len, with room for one more byte) in place into
// NUL-terminated words packed to the front; *len becomes their total length,
// each counted with its NUL.
void Props_Tokenize(char* text, i32* len);
// Copies len bytes of args (cut to the scratch size) into buf and tokenises
// them; answers the packed length.
i32 Props_CopyWords(char* buf, i32 size, const char* args, i32 len);
// Walks the packed words of a tokenised buffer; a value is the word after
// its keyword (null, or 0 as a number, past the end).
struct PropWordReader {
  const char* p;
  const char* end;
  const char* Next();
  f64 Number();
};
// Degrees to angle units, truncated toward zero.
i32 Props_DegreesToAngle(f64 degrees);

// What ADDFLARE's words say.
struct FlareWords {
  Vec3 location{};
  bool positional = false;
  i32 rotPitch = 0, rotYaw = 0;  // angle units: the direction of a sun flare
  u32 colour = 0xFFFFFFFFu;
  f32 sunIntens = 0.7f, ringIntens = 0.4f, fadeIntens = 1.0f, size = 1.0f, sunSize = 1.0f,
      startK = 0.7f, range = -1.0f;
};
FlareWords Props_ReadFlare(const char* args, i32 len);

void Props_IncludeTo(LevelObject* object, const char* args, i32 len);
void Props_ExcludeFrom(LevelObject* object, const char* args, i32 len);
void Props_Exclude(LevelObject* object, const char* args, i32 len);
void Props_LinkToActor(LevelObject* object, const char* args, i32 len);
void Props_AddFlare(LevelObject* object, const char* args, i32 len);
void Props_TexturePan(LevelObject* object, const char* args, i32 len);
void Props_WaterParam(LevelObject* object, const char* args, i32 len);
