// The full-screen colour fade.
#pragma once
#include "core/types.h"

struct FadeState {
  u32 active;  // set until the fade has ended
};
extern FadeState gFade;

// Mode 2 fades to the colour, mode 3 back from it.
void Fade_Start(i32 mode, f32 seconds, u32 colour, f32 holdSeconds);
// Advances and draws the fade overlay.
void Fade_Draw();
