// Stand-ins until the sound device, lists and video player land: what the
// heroine, level start and unload call of them.
#include "audio/standin_sound.h"
#include "world/standin_trace.h"

#include <string>

// Lets callers of the sound code link and run in silence. SND_Play appends its arguments to one
// shared list, while the list calls and the stop and resume calls pass their names to
// Standin_Note, so both can be looked at afterwards. The globals are plain storage with idle
// starting values.
SoundBank gSoundBankHeroine = {0, 0};

// Built on first use, and it keeps growing until a caller clears it through the reference.
std::vector<SoundPlayCall>& SoundStandin_Calls() {
  static std::vector<SoundPlayCall> calls;
  return calls;
}

void SND_Play(i32 index, i32 loop) { SoundStandin_Calls().push_back({index, loop}); }

i32 gSoundDeviceReady = 0;
Vec3 gListenerPos;
i32 gMenuMusicChannel = -1;
i32 gMusicTrack = -1;
u32 gMusicState = 0, gMusicDeadline = 0;
SoundBank gSoundBankMenu, gSoundBankMagic, gSoundBankLevel3D, gSoundBankQuest,
    gSoundBankMusic, gSoundBankGame;
RecordArray gAniSoundList, gSoundList2D, gSoundList3D;

void SoundChannel_Release(i32) {}
void SoundDevice_StopAll() { Standin_Note("SoundDevice_StopAll"); }
void SND_ResumeAll() { Standin_Note("SND_ResumeAll"); }
// path must not be null, since it is appended to a std::string.
void SoundList_Load(SoundBank*, const char* path) {
  Standin_Note((std::string("SoundList_Load ") + path).c_str());
}
void SoundList_Load3D(SoundBank*, const char* path) {
  Standin_Note((std::string("SoundList_Load3D ") + path).c_str());
}
void SoundList_LoadLevel(SoundBank*) { Standin_Note("SoundList_LoadLevel"); }
void SoundList_LoadLevel3D(SoundBank*) { Standin_Note("SoundList_LoadLevel3D"); }
void SoundList_Unload(SoundBank*) { Standin_Note("SoundList_Unload"); }
void SoundList_Unload3D(SoundBank*) { Standin_Note("SoundList_Unload3D"); }
