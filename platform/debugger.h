// Whether a debugger is attached, and a breakpoint trap for it.
#pragma once

bool Plat_DebuggerAttached();
// Traps into the attached debugger; does nothing without one.
void Plat_DebugBreak();
