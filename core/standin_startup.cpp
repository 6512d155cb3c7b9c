// Least stand-in until start-up lands: its shared path buffer.
#include "core/config.h"

char gPathBuffer[4096];
