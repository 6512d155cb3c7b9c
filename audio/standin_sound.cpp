#include "audio/standin_sound.h"

SoundBank gSoundBankHeroine = {0, 0};

std::vector<SoundPlayCall>& SoundStandin_Calls() {
  static std::vector<SoundPlayCall> calls;
  return calls;
}

void SND_Play(i32 index, i32 loop) { SoundStandin_Calls().push_back({index, loop}); }
