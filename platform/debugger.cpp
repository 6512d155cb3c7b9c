/*
 * Finds a debugger through the TracerPid line of Linux's /proc/self/status, where 0 means none.
 */
#include "platform/debugger.h"

#include <csignal>
#include <cstdio>
#include <cstring>

bool Plat_DebuggerAttached() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[256];
  int tracer = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      std::sscanf(line + 10, "%d", &tracer);
      break;
    }
  std::fclose(f);
  return tracer != 0;
}

void Plat_DebugBreak() {
  // Untraced, SIGTRAP would by default end the process.
  if (Plat_DebuggerAttached()) std::raise(SIGTRAP);
}
