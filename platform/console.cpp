/*
 * Asks isatty, so output sent to a file gives false.
 */
#include "platform/console.h"

#include <unistd.h>

bool Plat_StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
