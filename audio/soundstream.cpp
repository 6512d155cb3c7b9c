// Streamed channels: a ring of two seconds refilled half by half from PCM or
// MPEG audio held in memory, and whole sound files loaded into one.
#include "audio/sound.h"
#include "audio/soundfile.h"
#include "audio/soundinternal.h"
#include "core/file.h"
#include "platform/mixer.h"

#include <cstdlib>
#include <cstring>

namespace {

// A channel for data in the given format; the answers of SoundChannel_Alloc.
u32 AllocStream(const u8* data, u32 size, u32 code, u32 loop) {
  if (!gSoundDevice.ready) return kSoundFail;
  const bool mpeg = (code >> 24) == 0xF0;
  const i32 ch = Sound_TakeFreeChannel(SoundChannel_InUse | SoundChannel_Stopped | SoundChannel_Streamed |
                                       (mpeg ? SoundChannel_Mpeg : 0) | (loop ? SoundChannel_Looping : 0));
  if (ch < 0) return kSoundNoChannel;
  SoundChannel& c = gSoundChannels[ch];
  // Two seconds of sound, so each half of the ring holds about one.
  u32 bytes = SoundFormat_BytesPerSecond(code) * 2;
  if (bytes == 0) bytes = 16384;
  const u32 p = gSoundDevice.primaryBytes;
  // Rounds up to a whole multiple of the primary buffer's size: 176400 bytes with p = 16384 become
  // 11 * 16384 = 180224. The sum is taken in 64 bits so that it cannot wrap.
  if (p) bytes = u32((u64(bytes) + p - 1) / p * p);
  c.bufferSize = bytes;
  c.formatCode = code;
  PlatSoundFormat format;
  if (!SoundFormat_Layout(code, &format) || !(c.buffer = PlatSound_Create(format, bytes, 0))) {
    SoundChannel_Release(ch);
    return kSoundFail;
  }
  c.savedPosition = 0;
  // pcmSize is the decoded length in both cases, which SoundChannel_GetDuration relies on; for
  // MPEG it differs from the size of the data.
  if (mpeg) {
    c.decoder = Mp3_Open(data, size, bytes);
    if (!c.decoder) {
      SoundChannel_Release(ch);
      return kSoundFail;
    }
    c.pcmSize = Mp3_PcmSize(data, size);
  } else {
    c.pcmSize = size;
  }
  // Only the pointer is kept, so the bytes must outlive the channel's use of them.
  c.data = data;
  return u32(ch);
}

}  // namespace

u32 SoundChannel_Alloc(const SoundSample* sample) {
  if (!gSoundDevice.ready || !sample) return kSoundFail;
  const u8* data = Sound_SampleBytes(sample->data, sample->dataSize);
  if (!data) return kSoundFail;
  return AllocStream(data, sample->dataSize, sample->formatCode, sample->loop);
}

// Fills the whole ring from the start of the sound; 0 on success, -65536 on failure. Every exit
// after the lock has to unlock the buffer. For MPEG, source is only tested for null: the audio
// comes from the decoder opened in AllocStream.
i32 SoundChannel_WriteStream(i32 channel, u32 size, const u8* source) {
  constexpr i32 kFail = -65536;
  SoundChannel* c = Sound_Channel(channel);
  if (!c || !c->buffer || size <= 2 || !source) return kFail;
  const u32 total = c->bufferSize, half = total / 2;
  u8* ring = nullptr;
  if (!PlatSound_Lock(c->buffer, 0, total, &ring)) return kFail;
  const u8 fill = SoundFormat_FillByte(c->formatCode);
  if (!(c->flags & SoundChannel_Mpeg)) {
    // A sound shorter than the ring is padded with the format's fill byte, and streamPos and
    // halfState stay as they were. Otherwise both halves are filled, so streamPos moves on by the
    // full ring.
    if (total > size) {
      std::memcpy(ring, source, size);
      std::memset(ring + size, fill, total - size);
    } else {
      std::memcpy(ring, source, total);
      c->streamPos = total;
      c->halfState = 0;
    }
    PlatSound_Unlock(c->buffer);
    return 0;
  }
  Mp3Stream* s = c->decoder;
  if (!s) {
    PlatSound_Unlock(c->buffer);
    return kFail;
  }
  Mp3_Reset(s);
  Mp3_FillHalf(s);
  if (total > size) {
    u32 written = std::min(s->held, total);
    std::memcpy(ring, s->pcm, written);
    // The first batch is already in the ring, so held is cleared before decoding again; the second
    // copy is cut to the room left.
    if (s->held < size) {
      s->held = 0;
      Mp3_FillHalf(s);
      const u32 more = std::min(s->held, total - written);
      std::memcpy(ring + written, s->pcm, more);
      written += more;
    }
    std::memset(ring + written, fill, total - written);
    s->held = 0;  // all of it is in the ring
  } else {
    // The first half uses the batch decoded above; only the second decodes again, after Mp3_Drop
    // has taken off what was copied.
    for (u32 at : {0u, half}) {
      if (at) Mp3_FillHalf(s);
      const u32 n = std::min(s->held, half);
      std::memcpy(ring + at, s->pcm, n);
      std::memset(ring + at + n, fill, half - n);
      Mp3_Drop(s, half);
    }
    c->streamPos = total;
    c->halfState = 0;
  }
  PlatSound_Unlock(c->buffer);
  return 0;
}

i32 SoundChannel_LoadFile(const char* path) {
  if (!gSoundDevice.ready || !path) return -1;
  u32 size = 0;
  u8* image = File_ReadAll(path, &size);
  return image ? SoundChannel_LoadImage(image, size) : -1;
}

// Takes over image, which must come from malloc: each failure frees it, and success hands it to
// the channel. Callers must not free it themselves, which is why SoundChannel_LoadFile does not.
i32 SoundChannel_LoadImage(u8* image, u32 size) {
  if (!gSoundDevice.ready || size == 0) {
    std::free(image);
    return -1;
  }
  u32 offset = 0, length = 0, code = 0;
  WavFormat wav{};
  if (Wav_Read(image, size, &offset, &length, &wav) && wav.channels != 0) {
    // Packs thousands of hertz, bytes per sample and channels: 44100 Hz, 16-bit stereo gives 44 *
    // 65536 + 2 * 2048 + 2 = 0x2C1002. The channel test above also guards this division.
    code = wav.rate / 1000 * 65536 + wav.blockAlign / wav.channels * 2048 + wav.channels;
  } else {
    Mp3Frame frame;
    if (size < 4 || !Mp3_DecodeHeader(u32(image[0]) << 24 | u32(image[1]) << 16 | u32(image[2]) << 8 | image[3],
                                      &frame)) {
      std::free(image);
      return -1;
    }
    code = Mp3_FormatCode(frame);
    offset = 0;
    length = size;
  }
  const u32 r = AllocStream(image + offset, length, code, 0);
  // A channel number fits in the low 16 bits; anything above them is taken as a failure code.
  if (r & 0xffff0000u) {
    std::free(image);
    return -1;
  }
  gSoundChannels[r].ownedData = image;
  return i32(r);
}

void SoundChannel_Unload(i32 channel) { SoundChannel_Release(channel); }

// Seconds of decoded sound: 352800 bytes at 176400 a second give 2.0. A bad channel number gives
// 0, and a zero rate divides by 1.
f64 SoundChannel_GetDuration(i32 channel) {
  if (!gSoundChannels || channel < 0 || channel >= kSoundChannelCount) return 0.0;
  const SoundChannel& c = gSoundChannels[channel];
  const u32 rate = SoundFormat_BytesPerSecond(c.formatCode);
  return f64(c.pcmSize) / (rate ? f64(rate) : 1.0);
}
