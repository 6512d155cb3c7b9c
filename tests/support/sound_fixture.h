// The sound device over the mixer's null sink, for tests that render what
// the game plays.
#pragma once
#include "audio/sound.h"

#include <vector>

// Starts the device on the null sink with empty sample lists, the music and
// effects state at their start values and every bank cleared.
void SoundTest_Start();
void SoundTest_Stop();
// Appends a sample to the 2-D (or 3-D) list; answers its index.
i32 SoundTest_Add2D(const std::vector<u8>& data, u32 formatCode = 0, u32 loop = 0, const char* name = "S");
i32 SoundTest_Add3D(const std::vector<u8>& data, f32 minDistance, f32 maxDistance, u32 loop = 0);
// The first count samples of the 2-D list that play now, each stopped again.
std::vector<i32> SoundTest_TakePlaying2D(i32 count);
// Renders frames of the output (interleaved left/right).
std::vector<i16> SoundTest_Render(u32 frames);
