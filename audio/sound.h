// Sample lists, banks and playing samples.
#pragma once
#include "core/types.h"

// The range of sample indices that one list file added to a sample list.
struct SoundBank {
  i32 first;
  i32 count;
};

// The heroine's sound list for this part.
extern SoundBank gSoundBankHeroine;

// Plays sample index of the 2-D list once (loop 0) or looping.
void SND_Play(i32 index, i32 loop);

struct PlatWindow;

// Volumes 0..100: the normal ones and the fade targets.
extern f32 gEffectsLevel, gMusicLevel;
extern f32 gEffectsTarget, gMusicTarget;

// 0 on success; the game runs on without sound otherwise.
i32 SoundDevice_Init(PlatWindow* window);
void SoundDevice_Shutdown();
// The per-frame sound update (streams, finished channels, music, fades).
void SND_Frame();
