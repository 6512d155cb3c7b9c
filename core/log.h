// The program's log of start-up, renderer and loading lines, kept in memory.
#pragma once

void Log_Add(const char* text);
