// Small text routines shared by the loaders.
#pragma once
#include "core/types.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

// Decimal conversion: leading blanks and a sign, stops at the first
// non-digit; out-of-range values saturate. A null text gives 0.
i32 Str_ToInt(const char* text);

struct StrDigits {
  u32 value;
  i32 digits;  // characters used
};
// Up to maxDigits leading '0'..'9'; maxDigits below 1 gives {0, 0}.
StrDigits Str_ParseDigits(const char* text, i32 maxDigits);

// Fixed-point text of value with the given decimals, always with a point
// ("123." for 0 decimals) and independent of the process locale. The answer
// lives in one static buffer that the next call overwrites.
const char* Str_FromFloat(f32 value, i32 decimals);
const char* FloatToText(f32 value, i32 decimals);

// The texts one after another in out, as snprintf with "%s" for each would
// write them: cut to size - 1 characters and always ended (size 0 writes
// nothing; a null text is written as nothing). Answers the full length.
size_t Str_Concat(char* out, size_t size, std::initializer_list<const char*> texts);

// A text into a fixed name field as the files hold it: its first size
// characters at most, the rest of the field zero (no terminator when the
// text fills the field). A null text clears the field.
void Str_CopyField(char* field, size_t size, const char* text);

// Characters before the first CR, LF or end. next (when given) receives the
// first character after them that is neither CR nor LF, or null at the end.
i32 Str_LineLength(const char* text, const char** next);

// No-case character match: equal, or differing by exactly 32 (so a blank
// also matches the terminating zero).
// 1 when a's first characters (up to its end, at most 16) match b's at the
// same places; b is read no further than its terminator, which matches on.
int StrPrefixNoCase(const char* a, const char* b);
// First place where the whole pattern matches inside text, or null (also
// for an empty text or pattern).
const char* StrFindNoCase(const char* text, const char* pattern);

// The lines of a screen text, separated by '|' (one empty line for a null or
// empty text).
std::vector<std::string_view> Str_SplitBars(const char* text);
