// Stand-in until the sound lists land: SND_Play only records its calls.
#pragma once
#include "audio/sound.h"

#include <vector>

struct SoundPlayCall {
  i32 index;
  i32 loop;
};

std::vector<SoundPlayCall>& SoundStandin_Calls();
