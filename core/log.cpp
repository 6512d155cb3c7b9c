/*
 * Keeps each log line as a separate zero-terminated block and stores the block addresses in one
 * list. The text adders hand their parts to AddLine, which measures, allocates and then copies.
 * The enabled flag gates the adders, so lines count only between Log_Start and Log_Close.
 */
#include "core/log.h"

#include <cstring>

GameLog gGameLog;

namespace {

constexpr u32 kSpaceLogLine = SpaceTag("LOGL");

void AddLine(const char* parts[3]) {
  u64 len = 0;
  for (int i = 0; i < 3; i++) len += parts[i] ? std::strlen(parts[i]) : 0;
  // The upper limit keeps len + 1 from wrapping when it is narrowed to u32.
  if (!len || len >= 0xFFFF0000ull) return;
  u32 line = Space_Alloc(u32(len + 1), kSpaceLogLine);  // zero-filled: terminated
  if (!line) return;
  char* out = static_cast<char*>(Space_Span(line, u32(len)));
  for (int i = 0; i < 3; i++) {
    if (!parts[i]) continue;
    size_t n = std::strlen(parts[i]);
    std::memcpy(out, parts[i], n);
    out += n;
  }
  // The list holds the block only after a successful append; otherwise it is released here, or it
  // would leak.
  if (PtrList_Append(&gGameLog.lines, line) < 0) Space_Free(line);
}

}  // namespace

void Log_Start() {
  gGameLog = GameLog{};
  PtrList_Init(&gGameLog.lines, 20, 10);
  gGameLog.enabled = 1;
}

void Log_Add(const char* text) {
  if (!gGameLog.enabled || !text || !*text) return;
  const char* parts[3] = {text, nullptr, nullptr};
  AddLine(parts);
}

void Log_AddEmpty() {
  if (gGameLog.enabled) PtrList_Append(&gGameLog.lines, 0);
}

void Log_Add3(const char* a, const char* b, const char* c) {
  if (!gGameLog.enabled) return;
  const char* parts[3] = {a, b, c};
  AddLine(parts);
}

void Log_FlushLast() {}

void Log_Close() {
  if (!gGameLog.enabled) return;
  for (i32 i = 0; i < gGameLog.lines.count; i++) Space_Free(PtrList_Get(&gGameLog.lines, i));
  PtrList_Free(&gGameLog.lines);
  gGameLog = GameLog{};
}
