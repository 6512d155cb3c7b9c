// The sound step of every frame: the stream refill, the reaping of ended
// samples, music and fades, actors' sounds following their actors, and the
// listener at the camera.
#include "actors/actor.h"
#include "audio/sound.h"
#include "audio/soundfile.h"
#include "audio/soundinternal.h"
#include "core/config.h"
#include "platform/mixer.h"
#include "render/camera.h"

#include <cmath>
#include <cstring>

Vec3 gListenerPos = {100000.0f, 100000.0f, 100000.0f};

namespace {

constexpr u32 kActorDisabled = 0xFFFF;

// What a streamed channel does next. A half is written only while the cursor plays the other one.
// EndedInFirst means the final data lies in the first half; LastPlaying means the second half is
// already silent and the channel stops once the cursor gets there.
enum HalfState : u32 { WriteFirst = 0, WriteSecond = 1, EndedInFirst = 2, LastPlaying = 3 };

// Writes one half of a streamed channel's ring; false when the lock fails.
bool WriteHalf(SoundChannel& c, bool second) {
  const u32 half = c.bufferSize / 2;
  u8* out = nullptr;
  if (!PlatSound_Lock(c.buffer, second ? half : 0, half, &out)) return false;
  const u8 fill = SoundFormat_FillByte(c.formatCode);
  const bool mpeg = (c.flags & SoundChannel_Mpeg) && c.decoder;
  const bool looping = (c.flags & SoundChannel_Looping) != 0;
  u32 avail;
  const u8* src;
  if (mpeg) {
    Mp3Stream* s = c.decoder;
    // Decodes here whatever the small steps in Refill have not yet provided, including the very
    // first frames.
    if (s->held == kMp3NothingYet || s->held < half) Mp3_FillHalf(s);
    avail = s->held == kMp3NothingYet ? 0 : s->held;
    src = s->pcm;
  } else {
    // Past the end, avail is 0 and src falls back to the start of the data, so the whole half
    // becomes fill bytes.
    avail = c.streamPos < c.pcmSize ? c.pcmSize - c.streamPos : 0;
    src = c.data + (c.streamPos < c.pcmSize ? c.streamPos : 0);
  }
  const u32 n = std::min(avail, half);
  std::memcpy(out, src, n);
  std::memset(out + n, fill, half - n);
  if (mpeg) Mp3_Drop(c.decoder, n);  // what was written is never written again
  // Example with half 1000 and pcmSize 2500: at position 1000 the stream moves on to 2000; at 2000
  // it copies 500 bytes, pads 500 and takes an end branch. For MPEG, streamPos only measures
  // progress, as the bytes come from the decoder.
  if (u64(c.streamPos) + half < c.pcmSize) {
    c.halfState = second ? WriteFirst : WriteSecond;
    c.streamPos += half;
  } else if (looping && !mpeg) {
    c.streamPos = 0;
    c.halfState = second ? WriteFirst : WriteSecond;
  } else {
    // Data that ends in the second half still goes through WriteFirst: the next pass writes a
    // silent first half and only then reaches EndedInFirst.
    c.halfState = second ? WriteFirst : EndedInFirst;
    c.streamPos += half;
  }
  PlatSound_Unlock(c.buffer);
  return true;
}

// One channel's step; false when a lock failed and the pass must end.
bool Refill(i32 i) {
  SoundChannel& c = gSoundChannels[i];
  if ((c.flags & SoundChannel_Mpeg) && c.decoder) {
    const u32 held = c.decoder->held;
    // Tops up ahead of need in two small steps per pass, which spreads the decoding over frames.
    // It comes before the paused test, so paused channels are topped up too.
    if (held != kMp3NothingYet && held < c.bufferSize / 2) {
      Mp3_FillStep(c.decoder);
      Mp3_FillStep(c.decoder);
    }
  }
  const u32 need = SoundChannel_Streamed | SoundChannel_Playing;
  if ((c.flags & SoundChannel_Paused) || (c.flags & need) != need || !c.buffer) return true;
  const u32 half = c.bufferSize / 2;
  const bool beyond = PlatSound_Cursor(c.buffer) >= half;
  switch (c.halfState) {
    case WriteFirst:
      return !beyond || WriteHalf(c, false);
    case WriteSecond:
      return beyond || WriteHalf(c, true);
    case EndedInFirst: {
      if (beyond) return true;
      if ((c.flags & SoundChannel_Mpeg) && (c.flags & SoundChannel_Looping)) {
        // The busy flag is lowered around the restart so that SoundChannel_Play does not find a
        // refill pass running.
        gSoundRefillBusy = 0;
        SoundChannel_Play(i, 1);
        gSoundRefillBusy = 1;
        return true;
      }
      u8* out = nullptr;
      if (!PlatSound_Lock(c.buffer, half, half, &out)) return false;
      // Silences the old samples in the second half, which would otherwise be heard between the
      // cursor's crossing and the stop.
      std::memset(out, SoundFormat_FillByte(c.formatCode), half);
      PlatSound_Unlock(c.buffer);
      c.halfState = LastPlaying;
      return true;
    }
    case LastPlaying:
      if (beyond) {
        PlatSound_Stop(c.buffer);
        // Rebuilding the flags drops Playing, Paused and Looping, so later passes skip this
        // channel.
        c.flags = SoundChannel_InUse | SoundChannel_Stopped | SoundChannel_Streamed | (c.flags & SoundChannel_Mpeg);
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

void SND_StreamRefill() {
  if (!gSoundDevice.ready || !gSoundChannels) return;
  gSoundRefillBusy = 1;
  for (i32 i = 0; i < kSoundChannelCount; ++i)
    if (!Refill(i)) break;
  gSoundRefillBusy = 0;
}

void SND_Frame() {
  // The refill precedes the reaping because it clears Playing on streams that have run out, and
  // SND_ReapFinished tests that flag.
  SND_StreamRefill();
  SND_ReapFinished();
  Music_Update();
  SND_UpdateVolumes();
  gListenerPos = gCamera.position;
  if (gSoundDevice.ready && gSoundChannels) {
    for (i32 i = 0; i < kSoundChannelCount; ++i) {
      SoundChannel& c = gSoundChannels[i];
      // Only channels with an owner follow an actor. They are released when the actor is gone or
      // disabled, the sound has ended, or the distance exceeds maxDistance. Squares are compared:
      // with a limit of 100, an offset of (60, 80, 0) is just kept.
      if (!c.owner) continue;
      const ActorRecord* actor = c.owner.get();
      bool keep = false;
      if (actor) {
        const Vec3 d = {actor->position.x - gListenerPos.x, actor->position.y - gListenerPos.y,
                        actor->position.z - gListenerPos.z};
        const f32 d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        keep = SoundChannel_IsPlaying(i) && actor->state != kActorDisabled && d2 <= c.maxDistance * c.maxDistance;
      }
      if (keep)
        SoundChannel_SetPosition3D(i, actor->position, 1);
      else
        SoundChannel_Release(i);
    }
  }
  // A full turn is 65536 units. Yaw 0 faces (1, 0, 0), and 0x4000, a quarter turn, faces (0, -1,
  // 0).
  const f32 yaw = f32(gCamera.rotation.yaw & 0xFFFF) * (2.0f * 3.14159265f / 65536.0f);
  Vec3 front = {std::cos(yaw), -std::sin(yaw), 0.0f};
  const f32 len = std::sqrt(front.x * front.x + front.y * front.y);
  if (len > 0.0f) front = {front.x / len, front.y / len, 0.0f};
  // Flipping the top vector while front stays the same swaps the listener's left and right.
  const Vec3 top = {0.0f, 0.0f, G_SwapStereo ? 1.0f : -1.0f};
  SoundDevice_SetListener(gListenerPos, {0.0f, 0.0f, 0.0f}, front, top);
  SoundDevice_CommitListener();
}
