// The music and effects volumes with their fades, the level's music playlist
// and the ducking of both while a quest voice speaks.
#include "audio/sound.h"
#include "audio/soundinternal.h"
#include "core/config.h"
#include "core/timer.h"

// A level is the value its target returns to after a quest voice, and a volume is the present
// value moving toward that target.
f32 gMusicLevel = 90.0f, gEffectsLevel = 90.0f, gMusicTarget = 90.0f, gEffectsTarget = 90.0f;
f32 gMusicVolume = 90.0f, gEffectsVolume = 90.0f;
f32 gMusicFadeSpeed = 10.0f, gEffectsFadeSpeed = 20.0f;
i32 gMusicEntry = -1, gQuestSoundEntry = -1, gMusicTrack = -1, gMenuMusicChannel = -1, gMusicPhase = 0,
    gMusicPlayCount = 0;
u32 gMusicStartAt = 0;

namespace {

constexpr i32 kPhaseStart = 0, kPhasePlaying = 1, kPhaseWaiting = 10;

// True once the clock has reached past t, across the clock's wrap.
bool Past(u32 now, u32 t) { return i32(now - t) > 0; }

// Moves v toward target by one frame's step; true when it changed.
bool Fade(f32* v, f32 target, f32 speed) {
  // The added 0.01 keeps the fade moving when the frame time is zero. Clamping at the target lets
  // the equality test end the fade.
  const f32 step = (G_TimePast + 0.01f) * speed;
  if (*v > target) {
    *v = *v - step < target ? target : *v - step;
  } else if (*v < target) {
    *v = *v + step > target ? target : *v + step;
  } else {
    return false;
  }
  return true;
}

void StartTrack() {
  // A successful start jumps straight to the target and drops what was left of a fade.
  if (SND_PlayIfIdle(gMusicEntry, 0, u32(i32(gMusicVolume))) == 0) {
    gMusicVolume = gMusicTarget;
    SoundChannel_SetVolume(Sound_SampleChannel2D(gMusicEntry), u32(i32(gMusicTarget)));
  }
}

// The channel the effects volume leaves alone: the menu music's while it is
// loaded, else the music track's.
i32 MusicChannel() { return gMenuMusicChannel >= 0 ? gMenuMusicChannel : Sound_SampleChannel2D(gMusicEntry); }

}  // namespace

// The phases run start, waiting, playing, then waiting again before the next track. A track plays
// twice: its first end raises the count to 1 and restarts it, its second makes 2 and moves on
// after 500 ms.
void Music_Update() {
  if (!gSoundDevice.ready || gSoundBankMusic.count <= 0) return;
  const u32 now = gRealTimeMs;
  if (gMusicPhase == kPhaseStart) {
    // The wait's end increments this before use, so -1 makes track 0 the first.
    gMusicTrack = -1;
    gMusicStartAt = now + 200;
    gMusicPhase = kPhaseWaiting;
    return;
  }
  if (gMusicPhase == kPhaseWaiting) {
    if (!Past(now, gMusicStartAt)) return;
    gMusicPhase = kPhasePlaying;
    if (++gMusicTrack >= gSoundBankMusic.count) gMusicTrack = 0;
    gMusicPlayCount = 0;
    gMusicEntry = gSoundBankMusic.first + gMusicTrack;
    StartTrack();
    return;
  }
  if (gMusicPhase != kPhasePlaying) return;
  SoundSample* s = RecordArray_Get<SoundSample>(&gSoundList2D, gMusicEntry);
  if (!s) return;
  // The phase stays at playing while the music is silenced. Once the level is raised again, the
  // stopped track counts as one finished play.
  if (gMusicLevel < 10.0f) {
    if (s->playing) {
      SND_Stop(gMusicEntry);
    }
    return;
  }
  if (s->playing) {
    if (Fade(&gMusicVolume, gMusicTarget, gMusicFadeSpeed))
      SoundChannel_SetVolume(Sound_SampleChannel2D(gMusicEntry), u32(i32(gMusicVolume)));
    return;
  }
  if (++gMusicPlayCount < 2) {
    StartTrack();
  } else {
    gMusicPhase = kPhaseWaiting;
    gMusicStartAt = now + 500;
  }
}

void SND_UpdateVolumes() {
  if (!gSoundDevice.ready || gSoundBankQuest.count <= 0) return;
  Fade(&gEffectsVolume, gEffectsTarget, gEffectsFadeSpeed);
  const i32 v = i32(gEffectsVolume);
  // Channels are touched when the whole-number volume changes, not at each small step of the fade.
  if (v != VOLUME_SFX) {
    const i32 quest = Sound_SampleChannel2D(gQuestSoundEntry), music = MusicChannel();
    for (i32 i = 0; i < kSoundChannelCount; ++i)
      if (gSoundChannels[i].buffer && i != quest && i != music) SoundChannel_SetVolume(i, u32(v));
    VOLUME_SFX = v;
  }
  const SoundSample* q = RecordArray_Get<SoundSample>(&gSoundList2D, gQuestSoundEntry);
  if (q && !q->playing) {
    gEffectsTarget = gEffectsLevel;
    gMusicTarget = gMusicLevel;
    gQuestSoundEntry = -1;
  }
}

// Applies the volume at once, to the quest voice's channel too, and leaves the fade's own values
// as they are.
void SND_SetEffectsVolume(u32 volume) {
  if (!gSoundDevice.ready) return;
  const i32 music = MusicChannel();
  for (i32 i = 0; i < kSoundChannelCount; ++i)
    if (gSoundChannels[i].buffer && i != music) SoundChannel_SetVolume(i, volume);
}

void SND_SetMusicVolume(u32 volume) {
  SoundChannel_SetVolume(Sound_SampleChannel2D(gMusicEntry), volume);
  SoundChannel_SetVolume(gMenuMusicChannel, volume);
}
