// Our mixer in place of the sound card's: PCM buffers in the layouts the game
// plays (8/16-bit, mono/stereo, 22050/44100 Hz) mixed to 44100 Hz 16-bit
// stereo, with volume in hundredths of a decibel, 3-D buffers placed around
// one listener, and output to SDL audio or to a null sink that the caller
// renders by hand (tests, benchmarks).
//
// The game thread writes buffer bytes between Lock and Unlock without the
// mixer's lock: it only ever writes bytes the play cursor is not on (a stopped
// buffer, or the half of a ring behind the cursor). Everything else takes the
// mixer's one short lock, which the output callback holds while it mixes.
#pragma once
#include "core/types.h"

constexpr u32 kPlatMixRate = 44100;
constexpr i32 kPlatVolumeMin = -10000;  // silence

enum PlatMixSink { PLAT_SINK_SDL, PLAT_SINK_NULL };

struct PlatSoundFormat {
  u32 rate;      // 22050 or 44100
  u32 channels;  // 1 or 2
  u32 bits;      // 8 (unsigned) or 16 (signed)
};

constexpr u32 PLAT_SOUND_3D = 1;           // placed in the world; mono only
constexpr u32 PLAT_SOUND_MUTE_AT_MAX = 2;  // a 3-D buffer beyond its maximum distance is silent

// Status bits.
constexpr u32 PLAT_STATUS_PLAYING = 1;
constexpr u32 PLAT_STATUS_LOST = 2;
constexpr u32 PLAT_STATUS_LOOPING = 4;

struct PlatSoundBuffer;

// The sink the next open uses (SDL by default).
void PlatMixer_SetSink(PlatMixSink sink);
// False when the output cannot start; nothing stays open then.
bool PlatMixer_Open();
// Stops the output and releases every buffer still made.
void PlatMixer_Close();
bool PlatMixer_IsOpen();
// Bytes of the output block (the device's own mixing buffer).
u32 PlatMixer_BlockBytes();
// Mixes the next frames (interleaved left/right) and advances every playing
// buffer; the SDL callback calls it, and tests call it with the null sink.
void PlatMixer_Render(i16* out, u32 frames);

// Null for a layout outside the playable ones, a size of less than one frame,
// or a 3-D buffer that is not mono. New buffers are stopped at position 0, at
// full volume.
PlatSoundBuffer* PlatSound_Create(const PlatSoundFormat& format, u32 bytes, u32 flags);
void PlatSound_Release(PlatSoundBuffer* buffer);
u32 PlatSound_Bytes(const PlatSoundBuffer* buffer);
// A range inside the buffer; false when it is not, or the buffer is lost.
bool PlatSound_Lock(PlatSoundBuffer* buffer, u32 offset, u32 length, u8** bytes);
void PlatSound_Unlock(PlatSoundBuffer* buffer);
// Plays from the current position; false when the buffer is lost.
bool PlatSound_Play(PlatSoundBuffer* buffer, bool looping);
// Stops, keeping the position.
void PlatSound_Stop(PlatSoundBuffer* buffer);
void PlatSound_SetCursor(PlatSoundBuffer* buffer, u32 byte);
// The play cursor in bytes.
u32 PlatSound_Cursor(const PlatSoundBuffer* buffer);
u32 PlatSound_Status(const PlatSoundBuffer* buffer);
// False while the buffer stays lost.
bool PlatSound_Restore(PlatSoundBuffer* buffer);
// Hundredths of a decibel, kPlatVolumeMin..0 (clamped).
void PlatSound_SetVolume(PlatSoundBuffer* buffer, i32 volume);
i32 PlatSound_Volume(const PlatSoundBuffer* buffer);
// 3-D buffers: gain min / max(d, min) at distance d, held from the maximum
// distance on (or silent there with PLAT_SOUND_MUTE_AT_MAX). A deferred
// change applies at the next PlatListener_Commit.
void PlatSound_Set3D(PlatSoundBuffer* buffer, const f32 position[3], f32 minDistance, f32 maxDistance,
                     bool deferred);
void PlatSound_SetPosition3D(PlatSoundBuffer* buffer, const f32 position[3], bool deferred);
// The listener: its right ear lies along top x front.
void PlatListener_Set(const f32 position[3], const f32 front[3], const f32 top[3], bool deferred);
void PlatListener_Commit();

// Tests: the buffer reports itself lost until it has refused restoreFailures
// restores.
void PlatSound_Lose(PlatSoundBuffer* buffer, u32 restoreFailures);
