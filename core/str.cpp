#include "core/str.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

i32 Str_ToInt(const char* text) {
  if (!text) return 0;
  long v = std::strtol(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return i32(v);
}

StrDigits Str_ParseDigits(const char* text, i32 maxDigits) {
  StrDigits r{0, 0};
  if (!text) return r;
  while (r.digits < maxDigits && text[r.digits] >= '0' && text[r.digits] <= '9')
    r.value = r.value * 10 + u32(text[r.digits++] - '0');
  return r;
}

namespace {

char gFloatText[128];

// Appends n characters of s at *out, keeping room for the terminator.
void Put(char** out, const char* s, size_t n) {
  size_t room = size_t(gFloatText + sizeof gFloatText - 1 - *out);
  if (n > room) n = room;
  std::memcpy(*out, s, n);
  *out += n;
}

}  // namespace

namespace {

// Exact digits of |value| rounded half up at n decimals (as the C library's
// fixed conversion does), independent of the locale. Answers the digit count
// and stores the position of the point in *point.
i32 FixedDigits(f32 value, i32 n, char* digits, i32* point) {
  // A float widened to double has at most 149 fraction digits: 150 are exact.
  char exact[200];
  auto res = std::to_chars(exact, exact + sizeof exact, std::fabs(double(value)),
                           std::chars_format::fixed, 150);
  const char* dot = static_cast<const char*>(std::memchr(exact, '.', size_t(res.ptr - exact)));
  i32 intLen = i32(dot - exact);
  i32 len = intLen + n;
  std::memcpy(digits, exact, size_t(intLen));
  std::memcpy(digits + intLen, dot + 1, size_t(n));
  if (dot[1 + n] >= '5') {
    i32 i = len - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      digits[i]++;
    } else {
      std::memmove(digits + 1, digits, size_t(len));
      digits[0] = '1';
      len++, intLen++;
    }
  }
  // Leading zeros move the point left.
  i32 lead = 0;
  while (lead < len && digits[lead] == '0') lead++;
  std::memmove(digits, digits + lead, size_t(len - lead));
  *point = intLen - lead;
  return len - lead;
}

}  // namespace

// With d the position of the point among the rounded digits: d >= 1 gives the
// first d digits, a point and up to 19 decimals; d < 1 gives "0.", -d zeros
// and the n + d digits that follow when that is 1..19.
const char* Str_FromFloat(f32 value, i32 decimals) {
  char* out = gFloatText;
  if (!std::isfinite(value)) {
    const char* s = std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
    Put(&out, s, std::strlen(s));
    *out = 0;
    return gFloatText;
  }
  i32 n = decimals < 0 ? 0 : decimals > 40 ? 40 : decimals;
  char digits[100];
  i32 d;
  i32 len = FixedDigits(value, n, digits, &d);
  if (len == 0) d = -n;  // rounded to zero
  if (value < 0) Put(&out, "-", 1);
  if (d >= 1) {
    Put(&out, digits, size_t(d));
    Put(&out, ".", 1);
    if (n >= 1 && n <= 19) Put(&out, digits + d, size_t(n));
  } else {
    Put(&out, "0.", 2);
    static const char zeros[] = "0000000000000000000000000000000000000000";
    Put(&out, zeros, size_t(-d));
    if (n + d >= 1 && n + d <= 19) Put(&out, digits, size_t(n + d));
  }
  *out = 0;
  return gFloatText;
}

const char* FloatToText(f32 value, i32 decimals) { return Str_FromFloat(value, decimals); }

void Str_CopyField(char* field, size_t size, const char* text) {
  const size_t n = text ? strnlen(text, size) : 0;
  if (n) std::memcpy(field, text, n);
  std::memset(field + n, 0, size - n);
}

size_t Str_Concat(char* out, size_t size, std::initializer_list<const char*> texts) {
  size_t length = 0;
  for (const char* t : texts) {
    if (!t) continue;
    const size_t n = std::strlen(t);
    if (length + 1 < size) std::memcpy(out + length, t, std::min(n, size - 1 - length));
    length += n;
  }
  if (size) out[std::min(length, size - 1)] = 0;
  return length;
}

i32 Str_LineLength(const char* text, const char** next) {
  if (!text) {
    if (next) *next = nullptr;
    return 0;
  }
  i32 n = 0;
  while (text[n] && text[n] != '\r' && text[n] != '\n') n++;
  if (next) {
    const char* p = text + n;
    while (*p == '\r' || *p == '\n') p++;
    *next = *p ? p : nullptr;
  }
  return n;
}

namespace {

bool CharMatch(char a, char b) {
  int diff = int(i8(a)) - int(i8(b));
  return ((diff < 0 ? -diff : diff) & 0xDF) == 0;
}

}  // namespace

int StrPrefixNoCase(const char* a, const char* b) {
  if (!a || !b) return 0;
  bool bEnded = false;
  for (int i = 0; i < 16 && a[i]; i++) {
    char c = bEnded ? 0 : b[i];
    if (!c) bEnded = true;
    if (!CharMatch(a[i], c)) return 0;
  }
  return 1;
}

const char* StrFindNoCase(const char* text, const char* pattern) {
  if (!text || !pattern || !*text || !*pattern) return nullptr;
  size_t textLen = std::strlen(text), patLen = std::strlen(pattern);
  if (patLen > textLen) return nullptr;
  for (size_t at = 0; at + patLen <= textLen; at++) {
    size_t i = 0;
    while (i < patLen && CharMatch(text[at + i], pattern[i])) i++;
    if (i == patLen) return text + at;
  }
  return nullptr;
}

std::vector<std::string_view> Str_SplitBars(const char* text) {
  std::vector<std::string_view> lines;
  std::string_view rest = text ? text : "";
  for (;;) {
    const size_t bar = rest.find('|');
    lines.push_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) return lines;
    rest.remove_prefix(bar + 1);
  }
}
