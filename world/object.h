// Level objects as the main loop sees them.
#pragma once

// Advances the timed motion of every moving level object.
void Objects_StepMotion();
