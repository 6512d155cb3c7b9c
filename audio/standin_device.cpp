// Stand-ins until the sound device and the video player land: no device, no
// video library, so every video is skipped.
#include "audio/sound.h"
#include "audio/video.h"

f32 gEffectsLevel, gMusicLevel;
f32 gEffectsTarget, gMusicTarget;
i32 gBinkReady;

i32 SoundDevice_Init(PlatWindow*) { return -1; }
void SoundDevice_Shutdown() {}
void SND_Frame() {}
i32 Video_LoadBink() { return 0; }
i32 Video_Play(const char*) { return 0; }
