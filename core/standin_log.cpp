// Stand-in until the log lands: lines are dropped.
#include "core/log.h"

void Log_Add(const char*) {}
