// The program's log of start-up, renderer and loading lines, kept in memory
// until shutdown.
#pragma once
#include "core/containers.h"

// lines holds space addresses of zero-terminated copies; 0 is an empty line.
struct GameLog {
  PtrList lines;
  u32 enabled;
};
extern GameLog gGameLog;

// Start-up: clears the record, creates the line list and enables the log.
void Log_Start();
// Appends a copy of a non-empty text while the log is enabled.
void Log_Add(const char* text);
// Appends an empty line (a 0 entry) while the log is enabled.
void Log_AddEmpty();
// Appends the concatenation of up to three texts (null counts as empty) as
// one line; nothing when all are empty.
void Log_Add3(const char* a, const char* b, const char* c);
// Follows each added line; the log lives in memory only, so it does nothing.
void Log_FlushLast();
// Frees every line and the list and disables the log.
void Log_Close();
