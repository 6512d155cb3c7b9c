// Sound: the device and its 64 channels, the 2-D and 3-D sample lists loaded
// in banks, streamed WAV and MPEG audio, the music playlist and volume fades,
// and the per-frame step that keeps it all going. Every operation does
// nothing (or answers its failure value) while the device is not ready, so
// the game runs silent without an audio output.
#pragma once
#include "core/containers.h"
#include "core/maths.h"
#include "core/types.h"

struct PlatWindow;
struct PlatSoundBuffer;
struct Mp3Stream;
struct ActorRecord;

constexpr i32 kSoundChannelCount = 64;
constexpr u32 kSoundSampleRecord = 48;

// Answers of the channel requests.
constexpr u32 kSoundFail = 0xffff0000u;
constexpr u32 kSoundNoChannel = 0x10000u;

// ---- Device ------------------------------------------------------------------

struct SoundDevice {
  i32 ready;           // 1 between a successful start and the shutdown
  u32 primaryBytes;    // the output block; channel buffers are rounded with it
  Vec3 listenerPos;    // the listener block handed to the mixer whole
  Vec3 listenerVel;
  Vec3 listenerFront;
  Vec3 listenerTop;
};
extern SoundDevice gSoundDevice;

// 0, 0xffffffff for a null window, 0xffff0000 when the output cannot start
// (everything made so far is released again).
u32 SoundDevice_Init(PlatWindow* window);
// 0, or 0xffff0000 when the device is not ready.
u32 SoundDevice_Shutdown();
void SoundDevice_StopAll();
void SoundDevice_SetListener(const Vec3& position, const Vec3& velocity, const Vec3& front, const Vec3& top);
void SoundDevice_CommitListener();

// ---- Channels ----------------------------------------------------------------

// SoundChannelFlags
constexpr u32 SoundChannel_InUse = 0x1;
constexpr u32 SoundChannel_Stopped = 0x2;
constexpr u32 SoundChannel_Playing = 0x4;  // kept while paused
constexpr u32 SoundChannel_Looping = 0x8;
constexpr u32 SoundChannel_Paused = 0x10;
constexpr u32 SoundChannel_Streamed = 0x100;
constexpr u32 SoundChannel_Mpeg = 0x200;

struct SoundChannel {
  PlatSoundBuffer* buffer;  // null: the channel is free
  i32 has3D;                // a 3-D buffer (placed in the world)
  Vec3 position3D;
  u32 pcmSize;              // bytes of the sample; decoded bytes of an MPEG stream
  f32 minDistance, maxDistance;
  u32 flags;
  u32 savedPosition;        // play cursor saved by SND_PauseAll
  const u8* data;           // the bytes played or streamed from
  u32 bufferSize;           // streamed channels
  u32 formatCode;           // streamed channels
  u32 streamPos;            // source bytes written into the ring so far
  u32 halfState;            // which half the refill writes next, and the stream's end
  Mp3Stream* decoder;       // owned
  Addr32<ActorRecord> owner;  // the actor whose animation sound this is
  i32 animIndex;
  u8* ownedData;            // bytes SoundChannel_LoadFile read, freed with the channel
  u32 sampleKey;            // the sample that holds this channel (its data's address)
  u32 ownedSample;          // sample data whose bank was unloaded while it played; freed with the channel
  u32 generation;           // which use of the channel that sample holds
};
extern SoundChannel* gSoundChannels;
extern i32 gSoundRefillBusy;

u32 SoundChannel_CreateBuffer(i32 channel, u32 size, i32 round);
u32 SoundChannel_Create3DBuffer(i32 channel, u32 size, f32 minDistance, f32 maxDistance, i32 round);
u32 SoundChannel_Fill(i32 channel, u32 size, const u8* data);
u32 SoundChannel_Play(i32 channel, i32 loop);
void SoundChannel_PlayAtVolume(i32 channel, i32 loop, i32 volume);
void SoundChannel_Stop(i32 channel);
void SoundChannel_Release(i32 channel);
// Answers the previous volume 0..100.
u32 SoundChannel_SetVolume(i32 channel, u32 volume);
u32 SoundChannel_GetVolume(i32 channel);
// Refreshes the channel's flags from its buffer; true when it counts as
// playing (a paused channel does).
bool SoundChannel_IsPlaying(i32 channel);
void SoundChannel_SetPosition3D(i32 channel, const Vec3& position, i32 deferred);
// Releases every channel whose owner is this actor.
void SoundChannel_ReleaseOwner(const ActorRecord* actor);

// The volume curve: 0..100 to hundredths of a decibel, and back.
i32 Sound_VolumeToAttenuation(u32 volume);
u32 Sound_AttenuationToVolume(i32 attenuation);

void SND_PauseAll();
void SND_ResumeAll();

// ---- Sample lists and banks ---------------------------------------------------

struct SoundSample {
  char name[16];
  u32 dataSize;
  i32 channel;  // -1 none
  i32 playing;
  u32 loop;
  u32 formatCode;  // 0: 22050 Hz 16-bit mono in a static buffer; else streamed
  u32 generation;  // the use of the channel this sample holds
  u32 unused;
  Addr32<u8> data;
};
static_assert(sizeof(SoundSample) == 48);

struct SoundSample3D {
  char name[16];
  u32 dataSize;
  f32 minDistance;
  f32 maxDistance;
  u32 loop;
  i32 channel;
  i32 playing;
  u32 generation;  // where the file form keeps a position word nothing reads
  Addr32<u8> data;  // 22050 Hz 16-bit mono
};
static_assert(sizeof(SoundSample3D) == 48);

struct SoundBank {
  i32 first;  // index in its list of the file's first sample
  i32 count;
  i32 loaded;
};

extern RecordArray gSoundList2D, gSoundList3D, gAniSoundList;
extern SoundBank gSoundBankMenu, gSoundBankGame, gSoundBankMusic, gSoundBankHeroine, gSoundBankQuest,
    gSoundBankLevel3D, gSoundBankMagic;

// Creates both lists when they do not exist (capacity 32, growth 16).
void SoundLists_Init();
// Frees every sample's data and both lists.
void SoundLists_Free();

// 1 when loaded; 0 (bank untouched) for a missing, malformed or empty file.
i32 SoundList_Load(const char* path, SoundBank* bank);
i32 SoundList_Load3D(const char* path, SoundBank* bank);
i32 SoundList_LoadLevel();
i32 SoundList_LoadLevel3D();
void SoundList_Unload(SoundBank* bank);
void SoundList_Unload3D(SoundBank* bank);
void SND_ReapFinished();

// Play requests by sample index: 0, or -1 (outside the list, no channel, a
// device failure).
i32 SND_Play(i32 index, i32 loop);
i32 SND_PlayAtVolume(i32 index, i32 loop, u32 volume);
i32 SND_PlayIfIdle(i32 index, i32 loop, u32 volume);
i32 SND_Stop(i32 index);
i32 SND_Play3D(i32 index, const f32* position, i32 loop);
// Index + 1 in gAniSoundList of an equal record or of the new copy; 0 on
// failure. The caller's record is pointed at the list's copy of the data.
i32 AniSound_Register(SoundSample3D* sample);
i32 Name16_Equal(const char* a, const char* b);

// ---- Files and streams ----------------------------------------------------------

// A whole sound file (RIFF WAVE, else MPEG audio) in a streamed channel that
// owns the bytes: a channel index, or -1.
i32 SoundChannel_LoadFile(const char* path);
void SoundChannel_Unload(i32 channel);
// Seconds (bytes for a code outside the playable layouts).
f64 SoundChannel_GetDuration(i32 channel);
u32 SoundChannel_Alloc(const SoundSample* sample);
i32 SoundChannel_WriteStream(i32 channel, u32 size, const u8* source);

// ---- Music and volumes ------------------------------------------------------------

extern f32 gMusicLevel, gEffectsLevel, gMusicTarget, gEffectsTarget, gMusicVolume, gEffectsVolume;
extern f32 gMusicFadeSpeed, gEffectsFadeSpeed;
extern i32 gMusicEntry, gQuestSoundEntry, gMusicTrack, gMenuMusicChannel, gMusicPhase, gMusicPlayCount;
extern u32 gMusicStartAt;

void Music_Update();
void SND_UpdateVolumes();
void SND_SetEffectsVolume(u32 volume);
// The music track playing now and the menu music at the volume, at once.
void SND_SetMusicVolume(u32 volume);

// ---- The frame --------------------------------------------------------------------

extern Vec3 gListenerPos;

void SND_Frame();
void SND_StreamRefill();
