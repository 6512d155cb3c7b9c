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

// ---- What level start and unload use ---------------------------------------------
#include "core/containers.h"
#include "core/maths.h"

constexpr i32 kSoundChannelCount = 64;
extern i32 gSoundDeviceReady;
extern Vec3 gListenerPos;
extern i32 gMenuMusicChannel;
extern i32 gMusicTrack;
extern u32 gMusicState, gMusicDeadline;

extern SoundBank gSoundBankMenu, gSoundBankMagic, gSoundBankLevel3D, gSoundBankQuest,
    gSoundBankMusic, gSoundBankGame;
// Loaded samples of the level (48-byte records, the sample data's address last).
extern RecordArray gAniSoundList, gSoundList2D, gSoundList3D;
constexpr u32 kSoundSampleRecord = 48;

void SoundChannel_Release(i32 channel);
void SoundDevice_StopAll();
void SND_ResumeAll();
void SoundList_Load(SoundBank* bank, const char* path);
void SoundList_Load3D(SoundBank* bank, const char* path);
void SoundList_LoadLevel(SoundBank* bank);
void SoundList_LoadLevel3D(SoundBank* bank);
void SoundList_Unload(SoundBank* bank);
void SoundList_Unload3D(SoundBank* bank);
