/*
 * Interprets packed format codes, finds the samples in RIFF WAVE images, sizes MPEG layer III data
 * from its frame headers alone, and decodes it through mpg123. A stream starts with Mp3_Open; each
 * fill then feeds input pieces to the decoder and appends PCM after the bytes already held. The
 * consumer reads from the front of that buffer and calls Mp3_Drop, which makes room for the next
 * fill. Mp3_Reset rewinds to the start of the same input, which must stay valid until the stream
 * is closed.
 */
#include "audio/soundfile.h"

#include "platform/mixer.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

u32 Le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
u16 Le16(const u8* p) { return u16(p[0] | p[1] << 8); }

constexpr u32 kMp3Rates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
// Layer III bitrates in kbit/s: MPEG 1, then MPEG 2 and 2.5.
constexpr u32 kMp3Bitrates[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};

// One decode step: hands over the next input piece when asked, then decodes
// at most one frame after the held bytes. 0 a frame, 1 more input, -1 error.
i32 Decode(Mp3Stream* s, bool handInput, u32* produced) {
  *produced = 0;
  if (handInput && s->input && s->consumed < s->inputSize) {
    // Input goes over in pieces of at most 2048 bytes: 5000 bytes are fed as 2048, 2048 and 904.
    const u32 piece = std::min<u32>(2048, s->inputSize - s->consumed);
    if (mpg123_feed(s->decoder, s->input + s->consumed, piece) != MPG123_OK) return -1;
    s->consumed += piece;
  }
  for (;;) {
    off_t frame = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int r = mpg123_decode_frame(s->decoder, &frame, &audio, &bytes);
    // A new format is only a notice and carries no audio, so the decoder is asked again for the
    // frame itself.
    if (r == MPG123_NEW_FORMAT) continue;
    if (r == MPG123_NEED_MORE) return 1;
    if (r != MPG123_OK) return -1;
    // The nothing-yet marker is a huge number, so it must count as zero before it serves as an
    // offset. The copy is then limited to the room left in pcm.
    const u32 held = s->held == kMp3NothingYet ? 0 : s->held;
    const u32 n = u32(std::min<size_t>(bytes, s->pcmCapacity - std::min(held, s->pcmCapacity)));
    if (n) std::memcpy(s->pcm + held, audio, n);
    *produced = n;
    return 0;
  }
}

bool OpenFeed(Mp3Stream* s) {
  if (mpg123_open_feed(s->decoder) != MPG123_OK) return false;
  // Clearing all formats and allowing only signed 16-bit at the listed rates keeps the output in
  // the sample width the rest of the code expects.
  mpg123_format_none(s->decoder);
  for (u32 rate : kMp3Rates) mpg123_format(s->decoder, long(rate), MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  return true;
}

// Returns 0 when the last decode gave a frame or the buffer was already half full. With once set,
// the loop body runs at most one time, after the first decode if that is still due.
i32 Fill(Mp3Stream* s, bool once) {
  i32 r = 0;
  if (s->held == kMp3NothingYet) {
    s->held = 0;
    u32 n = 0;
    r = Decode(s, true, &n);
    s->held = n;
  }
  while (s->held < s->pcmCapacity / 2 && r != -1) {
    u32 n = 0;
    // The decoder is drained before it is fed: new input is handed over only when it reports that
    // it needs more.
    r = Decode(s, false, &n);
    if (r == 1) {
      // The decoder wants more but all input is consumed, which is the end of the stream.
      if (s->consumed >= s->inputSize) {
        r = -1;
        break;
      }
      r = Decode(s, true, &n);
      s->held += n;
    } else if (r == 0) {
      s->held += n;
    }
    if (once) break;
  }
  return r == 0 ? 0 : -1;
}

}  // namespace

bool SoundFormat_Layout(u32 code, PlatSoundFormat* out) {
  // The top byte is ignored, so MPEG codes pass too. Example: 0x2C1002 splits into 0x2C, 16 and 2,
  // giving 44100 Hz, 16-bit stereo.
  const u32 kHz = code >> 16 & 0xFF, bits = code >> 8 & 0xFF, channels = code & 0xFF;
  if ((kHz != 0x16 && kHz != 0x2c) || (bits != 8 && bits != 16) || (channels != 1 && channels != 2))
    return false;
  if (out) *out = {kHz == 0x16 ? 22050u : 44100u, channels, bits};
  return true;
}

u32 SoundFormat_BytesPerSecond(u32 code) {
  PlatSoundFormat f;
  return SoundFormat_Layout(code, &f) ? f.rate * f.channels * (f.bits / 8) : 0;
}

u8 SoundFormat_FillByte(u32 code) {
  PlatSoundFormat f;
  return SoundFormat_Layout(code, &f) && f.bits == 8 ? 0x80 : 0xFF;
}

// Each output pointer may be null. The offset and size are written only on success, and format
// stays untouched unless a "fmt " chunk precedes the data.
i32 Wav_Read(const u8* file, u32 fileSize, u32* dataOffset, u32* dataSize, WavFormat* format) {
  if (!file || fileSize < 8 || std::memcmp(file, "RIFF", 4) != 0) return 0;
  // 64 bits wide, so that adding a chunk length close to the 32-bit limit cannot wrap past the
  // bounds checks.
  u64 pos = 8;
  bool form = false;
  for (;;) {
    if (pos + 8 > fileSize) return 0;
    const u8* head = file + pos;
    const u32 length = Le32(head + 4);
    pos += 8;
    if (std::memcmp(head, "WAVE", 4) == 0) {
      pos -= 4;  // the form type has no length
      form = true;
      continue;
    }
    if (form && std::memcmp(head, "data", 4) == 0) {
      if (pos + length > fileSize) return 0;
      if (dataOffset) *dataOffset = u32(pos);
      if (dataSize) *dataSize = length;
      return 1;
    }
    // Chunks are padded to an even size: one of length 5 occupies 6 bytes.
    const u64 end = pos + length + (length & 1);
    if (pos + length > fileSize) return 0;
    if (form && format && std::memcmp(head, "fmt ", 4) == 0) {
      // A chunk shorter than 16 bytes leaves the remaining fields zero.
      u8 raw[16] = {};
      std::memcpy(raw, file + pos, std::min<u32>(length, 16));
      *format = {Le16(raw), Le16(raw + 2), Le32(raw + 4), Le32(raw + 8), Le16(raw + 12), Le16(raw + 14)};
    }
    pos = end;
  }
}

i32 Mp3_DecodeHeader(u32 h, Mp3Frame* f) {
  *f = {};
  if ((h & 0xFFE00000u) != 0xFFE00000u) return 0;
  const u32 version = h >> 19 & 3, layer = h >> 17 & 3, bitrate = h >> 12 & 15, rate = h >> 10 & 3;
  // Refuses the reserved version and rate, layers other than III, and the free-format and invalid
  // bitrate indexes, so the table lookups below stay in range and never divide by zero.
  if (version == 1 || layer != 1 || rate == 3 || bitrate == 0 || bitrate == 15) return 0;
  f->mpeg25 = version == 0;
  f->lsf = version != 3;
  // MPEG 1 uses entries 0 to 2, MPEG 2 entries 3 to 5 and MPEG 2.5 entries 6 to 8.
  f->rateIndex = f->mpeg25 ? 6 + rate : rate + f->lsf * 3;
  f->bitrateIndex = bitrate;
  f->padding = h >> 9 & 1;
  f->mode = h >> 6 & 3;
  f->channels = f->mode == 3 ? 1 : 2;
  // Example: 0xFFFB9000 is MPEG 1 at 128 kbit/s and 44100 Hz, so 18432000 / 44100 gives 417 bytes,
  // and frameSize is 413 without the header. The shift halves the result for MPEG 2 and 2.5, whose
  // frames hold half as many samples.
  const u32 size = kMp3Bitrates[f->lsf][bitrate] * 144000 / (kMp3Rates[f->rateIndex] << f->lsf) + f->padding;
  f->frameSize = size - 4;
  return 1;
}

u32 Mp3_Rate(const Mp3Frame& f) { return kMp3Rates[std::min(f.rateIndex, 8u)]; }

// 0x1000 is the 16 bits in their field. 44100 Hz stereo gives 0xF02C1002.
u32 Mp3_FormatCode(const Mp3Frame& f) { return kSoundFormatMpeg + Mp3_Rate(f) / 1000 * 65536 + 0x1000 + f.channels; }

u32 Mp3_PcmSize(const u8* data, u32 size) {
  Mp3Frame first, f;
  if (!data || size < 4) return 0;
  if (!Mp3_DecodeHeader(u32(data[0]) << 24 | u32(data[1]) << 16 | u32(data[2]) << 8 | data[3], &first)) return 0;
  const u32 perFrame = Mp3_Rate(first) == 44100 ? (first.channels == 2 ? 4608 : 2304)
                                                 : (first.channels == 2 ? 2304 : 1152);
  u64 pos = 0, frames = 0;
  // Walks from header to header and stops at the first four bytes that are not one, such as a
  // trailing tag. Frames differing from the first in channels or rate are stepped over uncounted;
  // a last frame counts even if its body is cut short.
  while (pos + 4 <= size) {
    const u8* p = data + pos;
    if (!Mp3_DecodeHeader(u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3], &f)) break;
    if (f.channels == first.channels && f.rateIndex == first.rateIndex) ++frames;
    pos += 4 + u64(f.frameSize);
  }
  return u32(std::min<u64>(frames * perFrame, 0xFFFFFFFFu));
}

void Mp3_InitLibrary() {
  // The static initializer makes repeated calls harmless: the library is set up by the first one
  // only.
  static const bool done = [] {
    mpg123_init();
    return true;
  }();
  (void)done;
}

Mp3Stream* Mp3_Open(const u8* input, u32 inputSize, u32 pcmCapacity) {
  Mp3_InitLibrary();
  // Zeroed memory lets Mp3_Close clean up a half-built stream, since it can tell which parts were
  // never made.
  auto* s = static_cast<Mp3Stream*>(std::calloc(1, sizeof(Mp3Stream)));
  if (!s) return nullptr;
  // At least one byte is requested because malloc(0) may return null, which would look like a
  // failure.
  s->pcm = static_cast<u8*>(std::malloc(std::max<u32>(pcmCapacity, 1)));
  s->decoder = mpg123_new(nullptr, nullptr);
  if (!s->pcm || !s->decoder) {
    Mp3_Close(s);
    return nullptr;
  }
  mpg123_param(s->decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  mpg123_param(s->decoder, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
  if (!OpenFeed(s)) {
    Mp3_Close(s);
    return nullptr;
  }
  s->input = input;
  s->inputSize = inputSize;
  s->pcmCapacity = pcmCapacity;
  s->held = kMp3NothingYet;
  return s;
}

void Mp3_Close(Mp3Stream* s) {
  if (!s) return;
  if (s->decoder) {
    mpg123_close(s->decoder);
    mpg123_delete(s->decoder);
  }
  std::free(s->pcm);
  std::free(s);
}

void Mp3_Reset(Mp3Stream* s) {
  if (!s) return;
  mpg123_close(s->decoder);
  OpenFeed(s);
  s->consumed = 0;
  // Marks the old PCM as gone; the next fill starts with a fresh decode from the first input byte.
  s->held = kMp3NothingYet;
}

i32 Mp3_FillHalf(Mp3Stream* s) { return s ? Fill(s, false) : -1; }
i32 Mp3_FillStep(Mp3Stream* s) { return s ? Fill(s, true) : -1; }

void Mp3_Drop(Mp3Stream* s, u32 n) {
  // Without the marker test, the move below would take the marker for a byte count and run far
  // outside the buffer.
  if (!s || s->held == kMp3NothingYet) return;
  n = std::min(n, s->held);
  std::memmove(s->pcm, s->pcm + n, s->held - n);
  s->held -= n;
}
