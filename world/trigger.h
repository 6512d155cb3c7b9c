// Triggers as the main loop sees them.
#pragma once

// Tests every trigger against the heroine and the used item; once per frame.
void Triggers_Update();
