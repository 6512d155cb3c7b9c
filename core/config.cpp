/*
 * Keeps the table of settings and reads and rewrites setup.cfg through it. Each row ties a key to
 * a live variable, a default text and a type. Config_NextLine splits one line into three global
 * token buffers, which the command handlers and the rewriting code use before the next line
 * replaces them. Config_ApplyDefaults belongs before Config_Load, because loading changes only the
 * keys that the file names. The shared buffers mean that two threads must not parse at once.
 */
#include "core/config.h"

#include "core/file.h"
#include "core/input.h"
#include "core/str.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

VideoSettingsBlock VideoSettings;
i32 G_Quality;
i32 G_SwapStereo;
i32 G_BinkHi;
i32 G_BinkFitToScreen;
f32 Mouse_Sensitivity;
i32 Mouse_Invert;
char G_DataPath[kConfigStringSize];
char G_InstallPath[kConfigStringSize];
i32 G_Debug_Mode;
i32 VOLUME_SFX;
i32 VOLUME_MUS;

char gConfigCommand[kConfigTokenSize];
char gConfigKey[kConfigTokenSize];
char gConfigValue[kConfigTokenSize];
char gPathBuffer[4096];

#define CONFIG_ROW(var, key, def, type, flags) {var, key, def, type, flags, 0}
// Makes three rows for one entry of InputActions: CONFIG_BIND(4, "JUMP", ...) gives BIND_JUMP_0,
// BIND_JUMP_1 and BIND_JUMP_2 with defaults 57, 0 and 16711681. The first argument is the index
// into InputActions, so it must stay in step with that array.
#define CONFIG_BIND(a, name, d0, d1, d2)                                          \
  CONFIG_ROW(&InputActions[a].binding[0], "BIND_" name "_0", d0, CONFIG_INT2, 1), \
  CONFIG_ROW(&InputActions[a].binding[1], "BIND_" name "_1", d1, CONFIG_INT2, 1), \
  CONFIG_ROW(&InputActions[a].binding[2], "BIND_" name "_2", d2, CONFIG_INT2, 1)

// The last number of a row is its flags. A row with flags 0, such as G_DataPath, can be set from
// the file and is updated where the file already has it, but is not added to a file that lacks it.
ConfigVar ConfigVars[kConfigVarCount] = {
    CONFIG_ROW(&G_ScreenX, "G_ScreenX", "640", CONFIG_INT, 1),
    CONFIG_ROW(&G_ScreenY, "G_ScreenY", "480", CONFIG_INT, 1),
    CONFIG_ROW(&G_BitDepth, "G_BitDepth", "16", CONFIG_INT, 1),
    CONFIG_ROW(&G_Refresh, "G_Refresh", "60", CONFIG_INT, 1),
    CONFIG_ROW(&G_FullScreen, "G_FullScreen", "1", CONFIG_INT, 1),
    CONFIG_ROW(&G_VSync, "G_VSync", "1", CONFIG_INT, 1),
    CONFIG_ROW(&G_Renderer, "G_Renderer", "-1", CONFIG_INT, 1),
    CONFIG_ROW(&G_Device, "G_Device", "0", CONFIG_INT, 1),
    CONFIG_ROW(&G_Antialias, "G_Antialias", "0", CONFIG_INT, 1),
    CONFIG_ROW(&G_Tripple, "G_Tripple", "0", CONFIG_INT, 1),
    CONFIG_ROW(&G_Trilinear, "G_Trilinear", "1", CONFIG_INT, 1),
    CONFIG_ROW(&G_ModeNum, "G_ModeNum", "0", CONFIG_INT, 1),
    CONFIG_ROW(&G_RefNum, "G_RefNum", "0", CONFIG_INT, 1),
    CONFIG_ROW(&G_Quality, "G_Quality", "0", CONFIG_INT, 1),
    CONFIG_ROW(&G_SwapStereo, "G_SwapStereo", "0", CONFIG_INT, 1),
    CONFIG_ROW(&G_BinkHi, "G_BinkHi", "0", CONFIG_INT, 1),
    CONFIG_ROW(&G_BinkFitToScreen, "G_BinkFitToScreen", "1", CONFIG_INT, 1),
    CONFIG_ROW(&Mouse_Sensitivity, "Mouse_Sensitivity", "1.7", CONFIG_FLOAT, 1),
    CONFIG_ROW(&Mouse_Invert, "Mouse_Invert", "0", CONFIG_INT, 1),
    CONFIG_ROW(G_DataPath, "G_DataPath", "", CONFIG_STRING, 0),
    CONFIG_ROW(G_InstallPath, "G_InstallPath", "", CONFIG_STRING, 0),
    CONFIG_ROW(&G_Debug_Mode, "G_Debug_Mode", "0", CONFIG_INT, 0),
    CONFIG_ROW(&VOLUME_SFX, "VOLUME_SFX", "100", CONFIG_INT, 1),
    CONFIG_ROW(&VOLUME_MUS, "VOLUME_MUS", "80", CONFIG_INT, 1),
    CONFIG_BIND(0, "ATTACK_1", "-16777216", "157", "16711683"),
    CONFIG_BIND(1, "ATTACK_2", "-16777215", "184", "16711682"),
    CONFIG_BIND(2, "MOVE_FORWARD", "17", "200", "16711708"),
    CONFIG_BIND(3, "MOVE_BACKWARD", "31", "208", "16711709"),
    CONFIG_BIND(4, "JUMP", "57", "0", "16711681"),
    CONFIG_BIND(5, "TURN_LEFT", "0", "203", "16711710"),
    CONFIG_BIND(6, "TURN_RIGHT", "0", "205", "16711711"),
    CONFIG_BIND(7, "STRAFE_LEFT", "30", "51", "16711686"),
    CONFIG_BIND(8, "STRAFE_RIGHT", "32", "52", "16711687"),
    CONFIG_BIND(9, "RUN_WALK", "58", "0", "0"),
    CONFIG_BIND(10, "USE", "18", "0", "16711680"),
    CONFIG_BIND(11, "USEITEM", "16", "28", "16711688"),
    CONFIG_BIND(12, "STUFF", "33", "0", "16711689"),
    CONFIG_BIND(13, "SPELLS", "64", "0", "16711685"),
    CONFIG_BIND(14, "SPELLS_MENU", "65", "0", "0"),
    CONFIG_BIND(15, "NEXT_SPELL", "42", "-16777214", "16711685"),
    CONFIG_BIND(16, "PREVIOUS_SPELL", "0", "0", "0"),
    CONFIG_BIND(17, "INVENTORY", "63", "0", "0"),
    CONFIG_BIND(18, "INVENTORY_MENU", "66", "0", "0"),
    CONFIG_BIND(19, "NEXT_ITEM", "29", "27", "16711684"),
    CONFIG_BIND(20, "PREVIOUS_ITEM", "0", "26", "0"),
    CONFIG_BIND(21, "CAMERA_LOOK", "15", "0", "0"),
    CONFIG_BIND(22, "QUICK_SAVE", "60", "0", "0"),
    CONFIG_BIND(23, "QUICK_LOAD", "62", "0", "0"),
};
u32 ConfigVarCount = kConfigVarCount;

#undef CONFIG_BIND
#undef CONFIG_ROW

// Handlers take no arguments; they find their operands in gConfigKey and gConfigValue.
const ConfigCommand ConfigCommands[] = {{"set", Config_SetCommand}};
const u32 ConfigCommandCount = 1;

namespace {

u32 TypeOf(const ConfigVar& v) { return v.typeAndSize & CONFIG_TYPE_MASK; }

bool IsInt(u32 type) { return type == CONFIG_INT || type == CONFIG_INT2 || type == CONFIG_INT4; }

// Type and size share one word. The size describes the value last stored, 4 for numbers and the
// text length for strings, and the type bits must survive the change.
void SetSize(ConfigVar* v, u32 size) {
  v->typeAndSize = TypeOf(*v) | (size & CONFIG_SIZE_MASK);
}

// The C library's decimal conversion, clamped to 32 bits instead of wrapping.
i32 ParseInt(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  i64 value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    value = value * 10 + (*s - '0');
    // Holding the value at 2147483648 keeps a long run of digits from overflowing 64 bits, and
    // still lets -2147483648 come out exactly. 3000000000 ends as 2147483647. Text without digits
    // gives 0.
    if (value > i64(INT_MAX) + 1) value = i64(INT_MAX) + 1;
  }
  if (negative) value = -value;
  return value > INT_MAX ? INT_MAX : i32(value);
}

// Decimal point conversion that ignores the process locale.
f32 ParseFloat(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  // std::from_chars does not accept a leading plus. When it finds no number, value stays 0.
  if (*s == '+') ++s;
  double value = 0;
  std::from_chars(s, s + strlen(s), value);
  return f32(value);
}

void StoreText(ConfigVar* v, const char* text) {
  // Longer text is cut. The variable of a string row must therefore have room for
  // kConfigStringSize bytes.
  u32 len = u32(strnlen(text, kConfigStringSize - 1));
  memcpy(v->variable, text, len);
  static_cast<char*>(v->variable)[len] = 0;
  SetSize(v, len);
}

void StoreValue(ConfigVar* v, const char* text) {
  u32 type = TypeOf(*v);
  if (IsInt(type)) {
    *static_cast<i32*>(v->variable) = ParseInt(text);
    SetSize(v, 4);
  } else if (type == CONFIG_FLOAT) {
    *static_cast<f32*>(v->variable) = ParseFloat(text);
    SetSize(v, 4);
  } else if (type == CONFIG_STRING) {
    StoreText(v, text);
  }
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// The end tests accept the terminating zero while the separator tests do not, so every scan stops
// at the end of the text. An equals sign is skipped between tokens but does not end one: "set
// G_ScreenX = 800" relies on the blank after the key.
bool IsWordEnd(char c) { return !c || IsBlank(c) || IsLineBreak(c) || c == ';' || c == ','; }
bool IsSeparator(char c) { return IsBlank(c) || c == '=' || c == ';' || c == ','; }
// A value runs to the end of the line, so a path may hold blanks, commas and semicolons.
bool IsValueEnd(char c) { return !c || IsLineBreak(c); }

// Copies up to 255 characters of a token into out; the rest of a longer
// token is skipped so that it cannot start the next token.
const char* CopyToken(const char* p, char* out, bool (*ends)(char)) {
  u32 n = 0;
  for (; !ends(*p); ++p) {
    if (n + 1 < kConfigTokenSize) out[n++] = *p;
  }
  out[n] = 0;
  return p;
}

const char* SkipLineBreaks(const char* p) {
  while (IsLineBreak(*p)) ++p;
  return p;
}

// Matches case exactly. Loading asks for the first row of a key and rewriting for the last; the
// two agree as long as keys in the table are unique.
ConfigVar* FindRow(const char* key, bool last) {
  ConfigVar* found = nullptr;
  for (u32 i = 0; i < ConfigVarCount; ++i) {
    if (!strcmp(ConfigVars[i].key, key)) {
      found = &ConfigVars[i];
      if (!last) break;
    }
  }
  return found;
}

std::string FormatRow(const ConfigVar& v) {
  std::string line = "set ";
  line += v.key;
  line += ' ';
  u32 type = TypeOf(v);
  if (type == CONFIG_FLOAT) {
    char buf[64];
    // Writes a point whatever the locale, as ParseFloat expects: 1.7 becomes 1.700000. The largest
    // f32 needs 39 digits before the point, which fits the buffer.
    auto r = std::to_chars(buf, buf + sizeof buf, double(*static_cast<const f32*>(v.variable)),
                           std::chars_format::fixed, 6);
    line.append(buf, r.ptr);
  } else if (type == CONFIG_STRING) {
    line += static_cast<const char*>(v.variable);
  } else {
    line += std::to_string(*static_cast<const i32*>(v.variable));
  }
  return line + "\r\n";
}

// The new file's content from the old one and the current values.
std::string RewriteText(const char* old) {
  std::string out;
  // Marks the rows that must appear in the new file. Rows met in the old text are written at their
  // old position and unmarked, and the final loop appends the rest in table order. Without old
  // text, the file consists of appended rows alone.
  for (u32 i = 0; i < ConfigVarCount; ++i) ConfigVars[i].pending = ConfigVars[i].flags & 1;
  for (const char* p = old; p && *p;) {
    u32 used = Config_NextLine(p);
    if (!used) break;
    if (!gConfigCommand[0]) {
      // blank lines and comments are dropped
    } else if (strcmp(gConfigCommand, "set")) {
      // Lines with other commands are kept byte for byte, line breaks included. A set line is
      // rebuilt from the live variable, and one whose key has no usable row is left out.
      out.append(p, used);
    } else if (ConfigVar* v = FindRow(gConfigKey, true); v && TypeOf(*v) != CONFIG_ZERO) {
      out += FormatRow(*v);
      v->pending = 0;
    }
    p += used;
  }
  for (u32 i = 0; i < ConfigVarCount; ++i) {
    ConfigVar& v = ConfigVars[i];
    if (v.pending && (v.flags & CONFIG_APPEND)) {
      out += FormatRow(v);
      v.pending = 0;
    }
  }
  return out;
}

}  // namespace

void Config_ApplyDefaults() {
  for (u32 i = 0; i < ConfigVarCount; ++i) {
    ConfigVar* v = &ConfigVars[i];
    v->pending = v->flags & 1;
    // Rows of this type ignore their default text, and Config_SetCommand refuses to change them.
    if (TypeOf(*v) == CONFIG_ZERO) {
      *static_cast<i32*>(v->variable) = 0;
      SetSize(v, 4);
    } else {
      StoreValue(v, v->defaultText);
    }
  }
}

// Returns the bytes used, including all line breaks that follow: "set G_ScreenX 800\r\n" gives 19.
// A line starting with a semicolon yields an empty command, yet the words after it may still land
// in key and value, so callers must test gConfigCommand first.
u32 Config_NextLine(const char* text) {
  const char* p = text;
  // Clears what the previous line left, since a short line returns before these are filled.
  gConfigKey[0] = gConfigValue[0] = 0;
  while (IsBlank(*p)) ++p;
  p = CopyToken(p, gConfigCommand, IsWordEnd);
  // Stopping at the line break keeps a short line from taking its key or value from the next one.
  if (!*p || IsLineBreak(*p)) return u32(SkipLineBreaks(p) - text);
  while (IsSeparator(*p)) ++p;
  p = CopyToken(p, gConfigKey, IsWordEnd);
  if (!*p || IsLineBreak(*p)) return u32(SkipLineBreaks(p) - text);
  while (IsSeparator(*p)) ++p;
  p = CopyToken(p, gConfigValue, IsValueEnd);
  return u32(SkipLineBreaks(p) - text);
}

void Config_SetCommand() {
  // A key without a value leaves the setting as it was.
  if (!gConfigKey[0] || !gConfigValue[0] || !ConfigVarCount) return;
  ConfigVar* v = FindRow(gConfigKey, false);
  if (v && TypeOf(*v) != CONFIG_ZERO) StoreValue(v, gConfigValue);
}

i32 Config_Load() {
  u32 size = 1;
  u8* buffer = File_ReadAll("setup.cfg", &size);
  if (!buffer) return 0;
  if (!size) {
    free(buffer);
    return 0;
  }
  // Needs a buffer with at least one byte beyond size. This zero is what stops the scans in
  // Config_NextLine on a last line without a break.
  buffer[size] = 0;
  const char* text = reinterpret_cast<const char*>(buffer);
  for (u32 at = 0; at < size && text[at];) {
    u32 used = Config_NextLine(text + at);
    if (!used) break;
    // Commands missing from the table are passed over without ending the load.
    for (u32 c = 0; gConfigCommand[0] && c < ConfigCommandCount; ++c) {
      if (!strcmp(gConfigCommand, ConfigCommands[c].text)) ConfigCommands[c].handler();
    }
    at += used;
  }
  free(buffer);
  return 1;
}

i32 Config_Save(const char* directory) {
  std::string path = std::string(directory ? directory : ".") + "\\setup.cfg";
  u8* old = nullptr;
  if (File_Exists(path.c_str())) {
    u32 size = 1;
    old = File_ReadAll(path.c_str(), &size);
    if (!old) return 0;  // unreadable: rewriting would lose its other lines
    old[size] = 0;
    if (!File_SetNormal(path.c_str())) {
      free(old);
      return 0;
    }
  }
  // Must run before the file is opened for writing, as it merges the old lines with the live
  // values. It also overwrites the token buffers.
  std::string text = RewriteText(reinterpret_cast<const char*>(old));
  free(old);
  u32 h = File_Open(path.c_str(), 1, 1);
  if (!h) return 0;
  if (File_Write(h, text.data(), u32(text.size())) != text.size()) {
    // A short write drops the new file instead of closing it as complete.
    File_Discard(h);
    return 0;
  }
  return File_Close(h);
}

// Returns either name itself or the shared gPathBuffer, which the next call overwrites, so a
// caller that keeps the path must copy it. The two parts are joined with nothing between them, so
// G_InstallPath has to end in its own separator. A joined path that does not fit, or names no
// existing file, falls back to name.
const char* File_PreferInstallPath(const char* name) {
  if (!name) return name;
  if (Str_Concat(gPathBuffer, sizeof gPathBuffer, {G_InstallPath, name}) >= sizeof gPathBuffer) return name;
  return File_Exists(gPathBuffer) ? gPathBuffer : name;
}
