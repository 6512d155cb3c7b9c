// The 64 sound channels: static 2-D and 3-D buffers and streamed rings,
// playing, stopping, volume, pause and resume, and the play requests by
// sample index.
#include "audio/sound.h"
#include "audio/soundfile.h"
#include "audio/soundinternal.h"
#include "core/config.h"
#include "platform/clock.h"
#include "platform/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

RecordArray gAniSoundList;

namespace {

// A lost buffer that keeps refusing to come back is given up on.
constexpr i32 kRestoreTries = 100;

// Generations survive the record's clearing, so a stale holder never matches.
u32 gChannelGeneration[kSoundChannelCount];

constexpr PlatSoundFormat kStaticFormat{22050, 1, 16};

bool Restored(PlatSoundBuffer* b) {
  // Blocks the caller while it retries, sleeping 1 ms between tries, so a buffer that stays lost
  // costs about a tenth of a second.
  for (i32 i = 0; PlatSound_Status(b) & PLAT_STATUS_LOST; ++i) {
    if (PlatSound_Restore(b)) return true;
    if (i + 1 >= kRestoreTries) return false;
    Plat_Sleep(1);
  }
  return true;
}

// Rounds up to the next quarter of the output block, adding a full quarter to an exact multiple.
// With a quarter of 4000 bytes, 10000 becomes 12000 and so does 8000. The 64-bit product keeps a
// huge size from wrapping before the clamp.
u32 StaticSize(u32 size, i32 round) {
  const u32 quarter = gSoundDevice.primaryBytes / 4;
  if (!round || quarter == 0) return size;
  return u32(std::min<u64>((u64(size) / quarter + 1) * quarter, 0xFFFFFFFFu));
}

// Drops the record's pointers without freeing them, so whatever the channel owns must be released
// first.
void ClearRecord(i32 channel) { gSoundChannels[channel] = SoundChannel{}; }

}  // namespace

SoundChannel* Sound_Channel(i32 channel) {
  if (!gSoundDevice.ready || !gSoundChannels || channel < 0 || channel >= kSoundChannelCount) return nullptr;
  return &gSoundChannels[channel];
}

// Hands out the lowest free slot. The flags passed in must contain SoundChannel_InUse, or the next
// call would take the same slot again.
i32 Sound_TakeFreeChannel(u32 flags) {
  if (!gSoundDevice.ready || !gSoundChannels) return -1;
  for (i32 i = 0; i < kSoundChannelCount; ++i)
    if (!(gSoundChannels[i].flags & SoundChannel_InUse)) {
      ClearRecord(i);
      gSoundChannels[i].flags = flags;
      gSoundChannels[i].generation = ++gChannelGeneration[i];
      return i;
    }
  return -1;
}

void Sound_WaitRefill() {
  // One thread: the flag is only ever up while the refill pass runs, and a
  // stop reached from inside that pass cannot wait for it to end.
}

// The key alone is not enough, since the same sample may have taken the channel again later; the
// generation tells the two uses apart. Key 0 is refused because a cleared record carries it.
bool Sound_Holds(i32 channel, u32 key, u32 generation) {
  const SoundChannel* c = Sound_Channel(channel);
  return c && c->sampleKey == key && c->generation == generation && key != 0;
}

// A channel that has passed to another sample is left alone, but the caller's index is reset
// either way.
void Sound_ReleaseHeld(i32* channel, u32 key, u32 generation) {
  if (Sound_Holds(*channel, key, generation)) SoundChannel_Release(*channel);
  *channel = -1;
}

i32 Sound_VolumeToAttenuation(u32 volume) {
  if (volume > 100) volume = 100;
  // Volume 0 gives -10000 and 100 gives 0. For 50, log10(5.5) is about 0.740, which truncates to
  // -74 and gives -2600.
  return (-100 - i32(std::trunc(-100.0 * std::log10(1.0 + volume * 0.01 * 9.0)))) * 100;
}

u32 Sound_AttenuationToVolume(i32 a) {
  const f64 e = f64(a / 100 + 100) * f64(0.01f);
  // Truncation can make a round trip come back one lower: -2600 gives 10^0.74, about 5.495, then
  // 49.95, so a volume of 50 reads back as 49.
  const f64 v = std::trunc((std::pow(10.0, e) - 1.0) * 11.111111111111111);
  return v <= 0.0 ? 0u : v >= 100.0 ? 100u : u32(v);
}

u32 SoundChannel_CreateBuffer(i32 channel, u32 size, i32 round) {
  SoundChannel* c = Sound_Channel(channel);
  if (!c || size <= 2) return kSoundFail;
  // Overwrites the buffer pointer, so the channel must not hold a buffer yet. The size recorded
  // below is the sample's own, without the rounding.
  c->buffer = PlatSound_Create(kStaticFormat, StaticSize(size, round), 0);
  if (!c->buffer) return kSoundFail;
  c->pcmSize = size;
  return 0;
}

u32 SoundChannel_Create3DBuffer(i32 channel, u32 size, f32 minDistance, f32 maxDistance, i32 round) {
  SoundChannel* c = Sound_Channel(channel);
  if (!c || size <= 2) return kSoundFail;
  c->buffer = PlatSound_Create(kStaticFormat, StaticSize(size, round), PLAT_SOUND_3D | PLAT_SOUND_MUTE_AT_MAX);
  if (!c->buffer) return kSoundFail;
  c->has3D = 1;
  c->pcmSize = size;
  c->minDistance = minDistance;
  c->maxDistance = maxDistance;
  // A freshly taken channel still has a zero position here; SND_Play3D moves it afterwards, before
  // it starts the sound.
  const f32 p[3] = {c->position3D.x, c->position3D.y, c->position3D.z};
  PlatSound_Set3D(c->buffer, p, minDistance, maxDistance, false);
  return 0;
}

u32 SoundChannel_Fill(i32 channel, u32 size, const u8* data) {
  SoundChannel* c = Sound_Channel(channel);
  if (!c || !c->buffer || size <= 2 || !data) return kSoundFail;
  const u32 total = PlatSound_Bytes(c->buffer);
  u8* bytes = nullptr;
  if (!PlatSound_Lock(c->buffer, 0, total, &bytes)) return kSoundFail;
  c->data = data;
  const u32 n = std::min(size, total);
  std::memcpy(bytes, data, n);
  // The rounding leaves a tail after the sample. Bytes of 0xFF read as 16-bit samples of -1, which
  // is practically silence.
  std::memset(bytes + n, 0xFF, total - n);
  PlatSound_Unlock(c->buffer);
  return 0;
}

u32 SoundChannel_Play(i32 channel, i32 loop) {
  if (!gSoundDevice.ready) return kSoundFail;
  SoundChannel* c = Sound_Channel(channel);
  if (!c || !c->buffer) return 0xffffffffu;
  if (!Restored(c->buffer)) return kSoundFail;
  if (c->flags & SoundChannel_Streamed) {
    if (SoundChannel_IsPlaying(channel)) SoundChannel_Stop(channel);
    // The ring is filled from the start of the source before playing. streamPos then records how
    // much has been written, and halfState is reset to match.
    const u32 size = std::min(c->bufferSize, c->pcmSize);
    SoundChannel_WriteStream(channel, size, c->data);
    c->streamPos = size;
    c->halfState = 0;
    PlatSound_SetCursor(c->buffer, 0);
    // The mixer loops the ring even for a sound that plays once, since the ring is shorter than a
    // long source. The caller's loop wish lives on in the flags.
    if (!PlatSound_Play(c->buffer, true)) return kSoundFail;
    c->flags = SoundChannel_InUse | SoundChannel_Playing | SoundChannel_Streamed |
               (c->flags & SoundChannel_Mpeg) | (loop ? SoundChannel_Looping : 0);
    return 0;
  }
  // A static sound that is already playing is just rewound; its loop setting stays as it was.
  if (PlatSound_Status(c->buffer) & PLAT_STATUS_PLAYING) {
    PlatSound_SetCursor(c->buffer, 0);
    return 0;
  }
  PlatSound_SetCursor(c->buffer, 0);
  if (!PlatSound_Play(c->buffer, loop != 0)) return kSoundFail;
  // Assigning the flags afresh also clears Stopped and Paused.
  c->flags = SoundChannel_InUse | SoundChannel_Playing | (loop ? SoundChannel_Looping : 0);
  return 0;
}

void SoundChannel_PlayAtVolume(i32 channel, i32 loop, i32 volume) {
  SoundChannel_SetVolume(channel, u32(volume));
  SoundChannel_Play(channel, loop);
}

void SoundChannel_Stop(i32 channel) {
  SoundChannel* c = Sound_Channel(channel);
  if (!c || !c->buffer) return;
  if (c->flags & SoundChannel_Streamed) Sound_WaitRefill();
  PlatSound_Stop(c->buffer);
  // The channel stays in use and keeps its buffer, so it can be played again. Playing and Paused
  // are dropped.
  c->flags = (c->flags & (SoundChannel_Looping | SoundChannel_Streamed | SoundChannel_Mpeg)) |
             SoundChannel_InUse | SoundChannel_Stopped;
  // SoundChannel_Play feeds the source from its beginning again, so the decoder must not carry on
  // from the old place.
  if (c->flags & SoundChannel_Mpeg) Mp3_Reset(c->decoder);
}

void SoundChannel_Release(i32 channel) {
  SoundChannel* c = Sound_Channel(channel);
  if (!c) return;
  if (c->buffer) SoundChannel_Stop(channel);
  PlatSound_Release(c->buffer);
  Mp3_Close(c->decoder);
  std::free(c->ownedData);
  Space_Free(c->ownedSample);
  // Comes last, because the record holds the pointers that the lines above release.
  ClearRecord(channel);
}

u32 SoundChannel_GetVolume(i32 channel) {
  SoundChannel* c = Sound_Channel(channel);
  if (!c || !c->buffer) return 0;
  return Sound_AttenuationToVolume(PlatSound_Volume(c->buffer));
}

u32 SoundChannel_SetVolume(i32 channel, u32 volume) {
  SoundChannel* c = Sound_Channel(channel);
  if (!c || !c->buffer) return 0;
  const u32 previous = SoundChannel_GetVolume(channel);
  PlatSound_SetVolume(c->buffer, Sound_VolumeToAttenuation(volume));
  return previous;
}

bool SoundChannel_IsPlaying(i32 channel) {
  SoundChannel* c = Sound_Channel(channel);
  if (!c || !(c->flags & SoundChannel_InUse)) return false;
  // This query also changes state: a sound that has run out is marked stopped here. A paused
  // channel skips the check, since its buffer is halted on purpose, and so keeps its Playing flag.
  if (!(c->flags & (SoundChannel_Stopped | SoundChannel_Paused)) &&
      !(PlatSound_Status(c->buffer) & PLAT_STATUS_PLAYING))
    c->flags = (c->flags & (SoundChannel_Looping | SoundChannel_Streamed | SoundChannel_Mpeg)) |
               SoundChannel_InUse | SoundChannel_Stopped;
  return (c->flags & SoundChannel_Playing) != 0;
}

void SoundChannel_SetPosition3D(i32 channel, const Vec3& position, i32 deferred) {
  SoundChannel* c = Sound_Channel(channel);
  if (!c || !c->buffer || !c->has3D) return;
  c->position3D = position;
  const f32 p[3] = {position.x, position.y, position.z};
  PlatSound_SetPosition3D(c->buffer, p, deferred != 0);
}

void SoundChannel_ReleaseOwner(const ActorRecord* actor) {
  if (!actor || !gSoundDevice.ready || !gSoundChannels) return;
  // Owners are compared by address in the space, the form in which the channel record stores them.
  const Addr32<ActorRecord> owner = Addr32<ActorRecord>::Of(actor);
  for (i32 i = 0; i < kSoundChannelCount; ++i)
    if (gSoundChannels[i].owner == owner) SoundChannel_Release(i);
}

void SND_PauseAll() {
  if (!gSoundDevice.ready) return;
  const i32 music = Sound_SampleChannel2D(gMusicEntry);
  for (i32 i = 0; i < kSoundChannelCount; ++i) {
    // The music track plays on through a pause.
    if (i == music || !SoundChannel_IsPlaying(i)) continue;
    SoundChannel& c = gSoundChannels[i];
    // A second pause must not overwrite the cursor saved by the first.
    if (c.flags & SoundChannel_Paused) continue;
    c.savedPosition = PlatSound_Cursor(c.buffer);
    PlatSound_Stop(c.buffer);
    c.flags |= SoundChannel_Paused;
  }
}

void SND_ResumeAll() {
  if (!gSoundDevice.ready) return;
  for (i32 i = 0; i < kSoundChannelCount; ++i) {
    SoundChannel& c = gSoundChannels[i];
    if (!c.buffer || !(c.flags & SoundChannel_Paused) || !SoundChannel_IsPlaying(i)) continue;
    if (!Restored(c.buffer)) continue;
    PlatSound_SetCursor(c.buffer, c.savedPosition);
    // A streamed ring has to loop in the mixer even if its sound does not. The Paused flag falls
    // only when playing succeeds, so a later call can try again.
    if (PlatSound_Play(c.buffer, (c.flags & (SoundChannel_Looping | SoundChannel_Streamed)) != 0))
      c.flags &= ~SoundChannel_Paused;
  }
}

// ---- Play requests -------------------------------------------------------------

namespace {

// Returns a filled channel that is not yet playing, or -1.
i32 PlayStatic2D(SoundSample* s, i32 loop) {
  const u8* data = Sound_SampleBytes(s->data, s->dataSize);
  const i32 ch = data ? Sound_TakeFreeChannel(SoundChannel_InUse | SoundChannel_Stopped |
                                              (loop ? SoundChannel_Looping : 0))
                      : -1;
  if (ch < 0) return -1;
  // Only a sound played once gets the rounded buffer. In a looping one the padding would be heard
  // as a gap at each turn.
  if (SoundChannel_CreateBuffer(ch, s->dataSize, loop == 0) != 0 || SoundChannel_Fill(ch, s->dataSize, data) != 0) {
    SoundChannel_Release(ch);
    return -1;
  }
  return ch;
}

// Takes a channel for the sample (static or streamed by its format code),
// links the two and plays it at the volume.
i32 PlayOnNewChannel(SoundSample* s, i32 loop, u32 volume) {
  i32 ch;
  if (s->formatCode == 0) {
    ch = PlayStatic2D(s, loop);
  } else {
    // The request's loop setting goes into a copy, so the record in the list keeps its own.
    SoundSample copy = *s;
    copy.loop = loop;
    const u32 r = SoundChannel_Alloc(&copy);
    // A channel index fits in the low 16 bits, while kSoundFail and kSoundNoChannel both have bits
    // above them.
    ch = r & 0xffff0000u ? -1 : i32(r);
  }
  if (ch < 0) {
    s->playing = 0;
    s->channel = -1;
    return -1;
  }
  SoundChannel& c = gSoundChannels[ch];
  // Key and generation tie the two records together; Sound_Holds compares both before the sample
  // may touch the channel again.
  c.sampleKey = s->data.a;
  s->generation = c.generation;
  s->channel = ch;
  s->playing = 1;
  // Set before playing, so the sound does not start at another volume.
  SoundChannel_SetVolume(ch, volume);
  SoundChannel_Play(ch, loop);
  return 0;
}

}  // namespace

i32 SND_Play(i32 index, i32 loop) { return SND_PlayAtVolume(index, loop, u32(VOLUME_SFX)); }

i32 SND_PlayAtVolume(i32 index, i32 loop, u32 volume) {
  SoundSample* s = RecordArray_Get<SoundSample>(&gSoundList2D, index);
  if (!s) return -1;
  // A sample holds one channel at a time, so playing it again cuts off its earlier sound.
  if (s->channel != -1) Sound_ReleaseHeld(&s->channel, s->data.a, s->generation);
  return PlayOnNewChannel(s, loop, volume);
}

i32 SND_PlayIfIdle(i32 index, i32 loop, u32 volume) {
  SoundSample* s = RecordArray_Get<SoundSample>(&gSoundList2D, index);
  if (!s) return -1;
  if (s->channel != -1) {
    // A sound still playing counts as success and keeps its present volume and loop setting.
    // StartTrack relies on this 0.
    if (Sound_Holds(s->channel, s->data.a, s->generation) && SoundChannel_IsPlaying(s->channel)) return 0;
    Sound_ReleaseHeld(&s->channel, s->data.a, s->generation);
    s->playing = 0;
  }
  return PlayOnNewChannel(s, loop, volume);
}

i32 SND_Stop(i32 index) {
  SoundSample* s = RecordArray_Get<SoundSample>(&gSoundList2D, index);
  if (!s) return -1;
  if (s->channel != -1) Sound_ReleaseHeld(&s->channel, s->data.a, s->generation);
  s->playing = 0;
  return 0;
}

i32 SND_Play3D(i32 index, const f32* position, i32 loop) {
  SoundSample3D* s = RecordArray_Get<SoundSample3D>(&gSoundList3D, index);
  if (!s) return -1;
  // As in 2-D, a new request ends the sample's earlier sound, even one at another place.
  if (s->channel != -1) Sound_ReleaseHeld(&s->channel, s->data.a, s->generation);
  const u8* data = Sound_SampleBytes(s->data, s->dataSize);
  i32 ch = data ? Sound_TakeFreeChannel(SoundChannel_InUse | SoundChannel_Stopped | (loop ? SoundChannel_Looping : 0))
                : -1;
  if (ch >= 0 && (SoundChannel_Create3DBuffer(ch, s->dataSize, s->minDistance, s->maxDistance, loop == 0) != 0 ||
                  SoundChannel_Fill(ch, s->dataSize, data) != 0)) {
    SoundChannel_Release(ch);
    ch = -1;
  }
  if (ch < 0) {
    s->playing = 0;
    s->channel = -1;
    return -1;
  }
  SoundChannel& c = gSoundChannels[ch];
  c.sampleKey = s->data.a;
  s->generation = c.generation;
  s->channel = ch;
  s->playing = 1;
  // Without a position the sound stays at the world's origin.
  if (position) SoundChannel_SetPosition3D(ch, {position[0], position[1], position[2]}, 0);
  SoundChannel_SetVolume(ch, u32(VOLUME_SFX));
  SoundChannel_Play(ch, loop);
  return 0;
}

// Stops at a terminator or after 16 characters, so a name that fills its field needs no
// terminator.
i32 Name16_Equal(const char* a, const char* b) { return std::strncmp(a, b, 16) == 0 ? 1 : 0; }

i32 AniSound_Register(SoundSample3D* sample) {
  if (!sample) return 0;
  for (i32 i = 0; i < gAniSoundList.count; ++i) {
    const SoundSample3D* r = RecordArray_Get<SoundSample3D>(&gAniSoundList, i);
    // The sample bytes are not compared: size, loop, both distances and name decide.
    if (r && r->dataSize == sample->dataSize && r->loop == sample->loop && r->maxDistance == sample->maxDistance &&
        r->minDistance == sample->minDistance && Name16_Equal(r->name, sample->name))
      return i + 1;
  }
  const u8* src = Sound_SampleBytes(sample->data, sample->dataSize);
  if (!src && sample->dataSize) return 0;
  const u32 copy = Space_AllocUninit(sample->dataSize, kSpaceSoundData);
  if (!copy) return 0;
  if (sample->dataSize) std::memcpy(Space_Span(copy, sample->dataSize), src, sample->dataSize);
  sample->data = Addr32<u8>(copy);
  // Distances below 1 take the defaults, and a pair out of order is replaced whole. A minimum of
  // 1500 with a maximum of 0 first becomes 1500 and 1000, then 200 and 1000.
  if (sample->minDistance < 1.0f) sample->minDistance = 200.0f;
  if (sample->maxDistance < 1.0f) sample->maxDistance = 1000.0f;
  if (sample->minDistance >= sample->maxDistance) {
    sample->minDistance = 200.0f;
    sample->maxDistance = 1000.0f;
  }
  if (sample->maxDistance > 50000.0f) sample->maxDistance = 50000.0f;
  sample->channel = -1;
  sample->playing = 0;
  const i32 at = RecordArray_Append(&gAniSoundList, sample);
  if (at < 0) {
    Space_Free(copy);
    return 0;
  }
  return at + 1;
}
