/*
 * Copies the game log's lines out of the script space into strings and searches those copies, so
 * the results stay usable after the log is closed.
 */
#include "tests/support/log_lines.h"

#include "core/containers.h"
#include "core/log.h"
#include "core/space.h"

#include <algorithm>

std::vector<std::string> LogTest_Lines() {
  std::vector<std::string> out;
  for (i32 i = 0; i < gGameLog.lines.count; ++i) {
    u32 len = 0;
    const char* s = Space_Str(PtrList_Get(&gGameLog.lines, i), 256, &len);
    // An unreadable line still takes its place, so index i here remains line i of the log.
    out.emplace_back(s ? std::string(s, len) : std::string());
  }
  return out;
}

bool LogTest_Has(const std::string& line) {
  const std::vector<std::string> lines = LogTest_Lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool LogTest_Mentions(const std::string& text) {
  for (const std::string& line : LogTest_Lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}
