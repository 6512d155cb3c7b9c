// The full-screen colour fade: level parts fade in from black, the advance
// to the next part fades out to black, a flash goes to a colour and back.
// It advances by real time, so it runs on while the world is frozen.
#pragma once
#include "core/types.h"

struct FadeState {
  u32 active;           // set until the frame in which the progress reaches 1
  u32 mode;             // 1 flash, 2 straight fade
  f32 time;             // progress 0..1 before the hold is applied
  f32 hold;             // fraction of the duration showing the starting colour
  f32 rate;             // 1 / duration in seconds; infinite for an instant fade
  u32 firstColour;      // ARGB at progress 1 (and at both ends of a flash)
  u32 secondColour;     // ARGB at progress 0 (and at the middle of a flash)
  u32 midpointPending;  // flash: the middle frame has not been shown yet
  u32 restarted;        // the next draw shows the start without advancing
};
extern FadeState gFade;

// Mode 1 flashes to the colour and back, 2 fades from clear to the colour,
// 3 from the colour to clear; any other mode starts nothing. The colour's
// alpha byte is replaced. hold is a fraction of the duration (0 <= hold < 1).
void Fade_Start(i32 mode, f32 seconds, u32 colour, f32 hold);
// Once per drawn frame, after the interface: advances and draws the overlay.
void Fade_Draw();
// The overlay colour of the current progress, advancing the fade by realMs
// (the drawing part of Fade_Draw left out); 0 when no fade is active.
u32 Fade_Step(u32 realMs);
