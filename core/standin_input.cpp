// Least stand-in until the input module lands: the table the configuration binds.
#include "core/input.h"

InputAction InputActions[kInputActionCount];
