// The machine's settings text and its console: the terminal it was started
// from (stdout) and the transcript file. Window placement and buffer sizes
// are read for compatibility and have no effect on a terminal.
#include "platform/console.h"
#include "script/vm.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The one console's state; these defaults are its closed state, which VM_ConsoleClose puts back.
// While open is true, log can still be null, so each use of log tests it.
struct VmConsole {
  bool open = false;
  bool colour = false;  // the terminal understands colour escapes
  std::FILE* log = nullptr;
  int colourNow = 7;
  u32 column = 0;
};
VmConsole gVmConsole;

// The u8 casts matter: tolower is undefined for negative char values.
bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(u8(*a)) != std::tolower(u8(*b))) return false;
  // The loop ends with the shorter text, so both must end here: "log" against "log_x" compares 0
  // with '_' and fails.
  return *a == *b;
}

bool IsSkip(char c) { return c == ' ' || c == '\t' || c == '\r' || c == ','; }
const char* SkipSeparators(const char* p) {
  while (*p && IsSkip(*p)) ++p;
  return p;
}

// Cuts to cap - 1 bytes plus the terminator: a 70-byte key with cap 64 keeps 63. cap must be at
// least 1, or cap - 1 wraps.
void CopyBounded(char* out, u32 cap, const char* from, u64 n) {
  if (n >= cap) n = cap - 1;
  std::memcpy(out, from, n);
  out[n] = 0;
}

// Decimal; stops at the first non-digit, so "12px" gives 12 and text without a leading number
// gives 0.
i32 ParseInt(const char* v) { return i32(std::strtol(v, nullptr, 10)); }
i32 ParseBool(const char* v) {
  return std::strcmp(v, "1") == 0 || EqualNoCase(v, "true") || EqualNoCase(v, "on");
}

// Keys match in any case and unknown ones are ignored. A repeated key overwrites the earlier
// value.
void ApplySetting(VmSettings* s, const char* key, const char* value) {
  struct IntKey {
    const char* key;
    i32 VmSettings::*field;
    bool boolean;
  };
  static constexpr IntKey kInts[] = {
      {"reset_log", &VmSettings::reset_log, true}, {"show_log", &VmSettings::show_log, true},
      {"log_x", &VmSettings::log_x, false},        {"log_y", &VmSettings::log_y, false},
      {"log_w", &VmSettings::log_w, false},        {"log_h", &VmSettings::log_h, false},
      {"buffer_w", &VmSettings::buffer_w, false},  {"buffer_h", &VmSettings::buffer_h, false},
  };
  for (const IntKey& k : kInts)
    if (EqualNoCase(key, k.key)) {
      s->*k.field = k.boolean ? ParseBool(value) : ParseInt(value);
      return;
    }
  if (EqualNoCase(key, "log_file")) CopyBounded(s->log_file, sizeof s->log_file, value, std::strlen(value));
  if (EqualNoCase(key, "vm_exe_name"))
    CopyBounded(s->vm_exe_name, sizeof s->vm_exe_name, value, std::strlen(value));
  if (EqualNoCase(key, "vm_mem_size")) s->vm_mem_size = u32(ParseInt(value));
}

// Indexed by colour number with bit 0 blue, bit 1 green, bit 2 red, bit 3 bright. The escape codes
// swap red and blue, so 1 maps to 34 and 4 to 31.
const char* kEscape[16] = {"\033[30m", "\033[34m", "\033[32m", "\033[36m", "\033[31m", "\033[35m",
                           "\033[33m", "\033[37m", "\033[90m", "\033[94m", "\033[92m", "\033[96m",
                           "\033[91m", "\033[95m", "\033[93m", "\033[97m"};

// Colour 7 resets to the terminal's own default. The number is recorded even without colour
// support, so callers can save and restore it. Escapes bypass WriteTerminal and thus leave the
// column count alone.
void SetColour(int c) {
  if (gVmConsole.colour && c != gVmConsole.colourNow) std::fputs(c == 7 ? "\033[0m" : kEscape[c & 15], stdout);
  gVmConsole.colourNow = c;
}

void TrackColumn(const char* text) {
  for (const char* p = text; *p; ++p) gVmConsole.column = *p == '\n' ? 0 : gVmConsole.column + 1;
}

// Each finished line is flushed, so the console reads live also when stdout
// is a file or a pipe.
void WriteTerminal(const char* text) {
  std::fputs(text, stdout);
  TrackColumn(text);
  if (std::strchr(text, '\n')) std::fflush(stdout);
}

// A negative colour keeps the current one. Text beyond 1023 bytes is cut.
i32 VPrintfColour(int colour, const char* format, va_list ap) {
  if (!gVmConsole.open) return 0;
  char buf[1024];
  std::vsnprintf(buf, sizeof buf, format, ap);
  int previous = gVmConsole.colourNow;
  if (colour >= 0) SetColour(colour);
  i32 r = VM_ConsoleWrite(buf);
  if (colour >= 0) SetColour(previous);
  return r;
}

// A status tag at column 70: "[", the tag in its colour, "]".
void PrintTag(const char* tag, int colour) {
  if (!gVmConsole.open) return;
  int previous = gVmConsole.colourNow;
  while (gVmConsole.column < 70) WriteTerminal(" ");
  // A line already past column 70 gets no padding; the tag follows its text directly.
  WriteTerminal("[");
  SetColour(colour);
  WriteTerminal(tag);
  SetColour(7);
  WriteTerminal("]\n");
  SetColour(previous);
  // WriteTerminal reaches stdout alone, so the transcript gets its own copy, without padding.
  if (gVmConsole.log) std::fprintf(gVmConsole.log, "[%s]\n", tag);
}

}  // namespace

// Text inside parentheses goes to settings, the remainder to rest: "game(log_x=5)end" gives
// "log_x=5" and "gameend". Groups are joined, an inner '(' is kept as text, and the first ')'
// closes. Characters that don't fit are dropped while the scan goes on.
i32 SplitNameParen(char* settings, u32 settingsCap, char* rest, u32 restCap, const char* text) {
  if (!settings || !rest || !text || !settingsCap || !restCap) return 0;
  u32 ns = 0, nr = 0;
  bool inside = false;
  for (const char* p = text; *p; ++p) {
    if (!inside && *p == '(') {
      inside = true;
    } else if (inside && *p == ')') {
      inside = false;
    } else if (inside) {
      if (ns + 1 < settingsCap) settings[ns++] = *p;
    } else if (nr + 1 < restCap) {
      rest[nr++] = *p;
    }
  }
  settings[ns] = 0;
  rest[nr] = 0;
  return 1;
}

// Reads one key=value pair and returns where the next call resumes, or null at the end. Blanks may
// surround '='. An unquoted value ends at a space or tab, so a comma directly after it stays in
// it.
const char* VM_NextSetting(const char* pos, char key[64], char value[260]) {
  if (!pos) return nullptr;
  const char* p = SkipSeparators(pos);
  if (!*p) return nullptr;
  const char* k = p;
  while (*p && *p != ' ' && *p != '\t' && *p != '=') ++p;
  CopyBounded(key, 64, k, u64(p - k));
  p = SkipSeparators(p);
  // A key without '=' ends the parse; key has been written by then, value has not.
  if (*p != '=') return nullptr;
  p = SkipSeparators(p + 1);
  if (*p == '"') {
    const char* v = ++p;
    while (*p && *p != '"') ++p;
    CopyBounded(value, 260, v, u64(p - v));
    return *p ? p + 1 : p;  // an unclosed quote took the rest of the text
  }
  const char* v = p;
  while (*p && *p != ' ' && *p != '\t') ++p;
  CopyBounded(value, 260, v, u64(p - v));
  return p;
}

// Fields the text doesn't name keep their values, so the caller sets defaults first.
i32 VM_ParseSettings(const char* text, VmSettings* settings) {
  if (!text || !settings) return 0;
  char key[64], value[260];
  for (const char* p = text; (p = VM_NextSetting(p, key, value));) ApplySetting(settings, key, value);
  return 1;
}

i32 VM_ConsoleOpen(const VmSettings* s) {
  if (gVmConsole.open || !s) return 0;
  gVmConsole.open = true;
  gVmConsole.colour = Plat_StdoutIsTerminal();
  gVmConsole.colourNow = 7;
  gVmConsole.column = 0;
  if (s->log_file[0]) {
    gVmConsole.log = std::fopen(s->log_file, s->reset_log == 1 ? "wb" : "ab");
    // Second try when the first open fails. If this fails too, the console runs without a
    // transcript.
    if (!gVmConsole.log) gVmConsole.log = std::fopen(s->log_file, "wb");
  }
  return 1;
}

bool VM_ConsoleIsOpen() { return gVmConsole.open; }

// Takes finished text, not a format, so a '%' in it is harmless.
i32 VM_ConsoleWrite(const char* text) {
  if (!gVmConsole.open || !text) return 0;
  WriteTerminal(text);
  if (gVmConsole.log) std::fputs(text, gVmConsole.log);
  return 1;
}

i32 VM_Printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  i32 r = VPrintfColour(-1, format, ap);
  va_end(ap);
  return r;
}

i32 VM_PrintfBright(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  i32 r = VPrintfColour(15, format, ap);
  va_end(ap);
  return r;
}

// The three tags are six characters wide, so their closing brackets line up.
void VM_PrintOk() { PrintTag("  OK  ", 10); }
void VM_PrintWarn() { PrintTag(" WARN ", 11); }
void VM_PrintFailed() { PrintTag("FAILED", 12); }

void VM_ConsoleFlush() {
  std::fflush(stdout);
  if (gVmConsole.log) std::fflush(gVmConsole.log);
}

void VM_ConsoleClose() {
  if (!gVmConsole.open) return;
  // Must precede the flush, so that the reset escape goes out with it.
  SetColour(7);
  VM_ConsoleFlush();
  if (gVmConsole.log) std::fclose(gVmConsole.log);
  // Drops the closed log pointer and allows a later VM_ConsoleOpen.
  gVmConsole = VmConsole{};
}
