// The terminal the program was started from.
#pragma once

// True when standard output is a terminal (colour escapes are wanted).
bool Plat_StdoutIsTerminal();
