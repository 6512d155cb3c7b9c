/*
 * Sums the playing buffers into a float accumulator and converts the result to 16-bit stereo.
 * PlatMixer_Render drives this: Gains turns a buffer's volume and position into left and right
 * factors, then Mix picks the MixInto instance for its sample layout, which also advances the play
 * cursor. The PlatSound and PlatListener calls change the state that Render reads, mostly under
 * the mutex in gMixer. Changes to 3-D placement go into a next copy first and take effect at once
 * or at PlatListener_Commit. Buffers can be created only while the mixer is open.
 */
#include "platform/mixer.h"

#include <SDL.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

struct PlatSoundBuffer {
  PlatSoundFormat format{};
  u32 flags = 0;
  u32 frameBytes = 0;
  u32 frames = 0;
  std::vector<u8> bytes;
  // One and a half frames is 0x18000. A u32 would overflow from 65536 frames on.
  u64 pos = 0;   // frames, 16.16 fixed point
  // 44100 Hz gives 0x10000 and 22050 Hz gives 0x8000.
  u32 step = 0;  // source frames per output frame, 16.16
  bool playing = false, looping = false;
  i32 volume = 0;
  u32 lost = 0, restoreFailures = 0;
  f32 position[3]{}, minDistance = 1.0f, maxDistance = 1e9f;
  // Values waiting for ApplyPending; they count only while pending is set.
  f32 nextPosition[3]{}, nextMin = 1.0f, nextMax = 1e9f;
  bool pending = false;
};

namespace {

// At 4 bytes per stereo frame this is a block of 4096 bytes.
constexpr u32 kBlockFrames = 1024;

struct Listener {
  f32 position[3]{};
  f32 front[3]{0, 0, 1};
  f32 top[3]{0, 1, 0};
};

struct Mixer {
  std::mutex lock;
  PlatMixSink sink = PLAT_SINK_SDL;
  bool open = false;
  SDL_AudioDeviceID device = 0;
  std::vector<PlatSoundBuffer*> buffers;
  Listener listener, nextListener;
  bool listenerPending = false;
  // Kept between renders so that its storage is reused.
  std::vector<f32> accum;
} gMixer;

// PlatSound_Create refuses everything else, which lets Mix treat its default case as 16-bit
// stereo.
bool Playable(const PlatSoundFormat& f) {
  return (f.rate == 22050 || f.rate == 44100) && (f.channels == 1 || f.channels == 2) &&
         (f.bits == 8 || f.bits == 16);
}

// A volume of 0 gives 1.0 and -2000 (-20 dB) gives 0.1. The minimum gives exactly 0, which MixInto
// tests for to skip the sample work.
f32 Gain(i32 volume) { return volume <= kPlatVolumeMin ? 0.0f : std::pow(10.0f, f32(volume) / 2000.0f); }

void Cross(const f32 a[3], const f32 b[3], f32 out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Left and right gains of a buffer for the current listener.
void Gains(const PlatSoundBuffer& b, const Listener& l, f32* left, f32* right) {
  f32 g = Gain(b.volume);
  *left = *right = g;
  if (!(b.flags & PLAT_SOUND_3D) || g == 0.0f) return;
  const f32 rel[3] = {b.position[0] - l.position[0], b.position[1] - l.position[1],
                      b.position[2] - l.position[2]};
  const f32 d = std::sqrt(rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2]);
  if ((b.flags & PLAT_SOUND_MUTE_AT_MAX) && d > b.maxDistance) {
    *left = *right = 0.0f;
    return;
  }
  // A zero or negative minimum is raised, so the division below never has a zero divisor.
  const f32 minD = std::max(b.minDistance, 1e-6f);
  const f32 held = std::min(d, std::max(b.maxDistance, minD));
  // With minimum 2 and maximum 10, distance 1 gives 1.0, distance 4 gives 0.5, and 10 or more
  // gives 0.2.
  g *= minD / std::max(held, minD);
  f32 right3[3];
  Cross(l.top, l.front, right3);
  const f32 rl = std::sqrt(right3[0] * right3[0] + right3[1] * right3[1] + right3[2] * right3[2]);
  // Pan is the cosine between the direction to the source and the right ear: 1 is fully right, -1
  // fully left. The nearer ear keeps the whole gain, so a pan of 0.25 gives 0.75 left and 1.0
  // right. A source at the listener, or a top parallel to the front, stays centred.
  f32 pan = 0.0f;
  if (d > 0.0f && rl > 0.0f)
    pan = std::clamp((rel[0] * right3[0] + rel[1] * right3[1] + rel[2] * right3[2]) / (d * rl), -1.0f, 1.0f);
  *left = g * std::min(1.0f, 1.0f - pan);
  *right = g * std::min(1.0f, 1.0f + pan);
}

// Both depths come out on the 16-bit scale: an 8-bit 128 is silence, 0 gives -32768 and 255 gives
// 32512. Mono goes to both sides.
template <u32 Bits, u32 Channels>
inline void Sample(const u8* p, f32* l, f32* r) {
  if constexpr (Bits == 8) {
    *l = f32(i32(p[0]) - 128) * 256.0f;
    *r = Channels == 2 ? f32(i32(p[1]) - 128) * 256.0f : *l;
  } else {
    *l = f32(i16(u16(p[0] | p[1] << 8)));
    *r = Channels == 2 ? f32(i16(u16(p[2] | p[3] << 8))) : *l;
  }
}

// Four consecutive sample values (two frames of stereo) as floats, as
// Sample converts them.
template <u32 Bits>
inline __m128 Load4(const u8* p) {
  if constexpr (Bits == 8) {
    i32 word;
    // Copies exactly four bytes, with no demand on the alignment of p.
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    // Interleaving with zeros twice widens each unsigned byte to 32 bits.
    const __m128i w = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(w, _mm_set1_epi32(128))), _mm_set1_ps(256.0f));
  } else {
    const __m128i h = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    // Doubling each value puts it in the upper half of a 32-bit lane, and the arithmetic shift
    // brings it down with its sign.
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(h, h), 16));
  }
}

inline void Add4(f32* o, __m128 v, __m128 g) { _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(v, g))); }

// Adds whole groups of four sample values at one source frame per output
// frame, or one per two (a 22050 Hz buffer); answers the output frames done.
// Each output value gets the same product and sum as the frame-by-frame loop.
template <u32 Bits, u32 Channels, bool Half>
u32 MixGroups(const u8* src, f32* o, u32 frames, f32 gl, f32 gr) {
  // Four values are two stereo or four mono source frames; at half rate each yields two output
  // frames, so a mono group yields 8.
  constexpr u32 kSourceFrames = 4 / Channels, kOut = kSourceFrames * (Half ? 2 : 1);
  const __m128 g = _mm_setr_ps(gl, gr, gl, gr);
  // Rounded down: the caller mixes the remaining frames itself, so no load runs past them.
  const u32 groups = frames / kOut;
  for (u32 n = 0; n < groups; ++n, src += 4 * (Bits / 8), o += 2 * kOut) {
    const __m128 v = Load4<Bits>(src);
    if constexpr (Channels == 2 && !Half) {
      Add4(o, v, g);
    } else if constexpr (Channels == 2) {
      // The first source frame twice, then the second one twice.
      Add4(o, _mm_movelh_ps(v, v), g);
      Add4(o + 4, _mm_movehl_ps(v, v), g);
    } else if constexpr (!Half) {
      // Each mono value is doubled into a left and right pair.
      Add4(o, _mm_unpacklo_ps(v, v), g);
      Add4(o + 4, _mm_unpackhi_ps(v, v), g);
    } else {
      // Each value fills four floats: left and right, for two output frames.
      Add4(o, _mm_shuffle_ps(v, v, 0x00), g);
      Add4(o + 4, _mm_shuffle_ps(v, v, 0x55), g);
      Add4(o + 8, _mm_shuffle_ps(v, v, 0xAA), g);
      Add4(o + 12, _mm_shuffle_ps(v, v, 0xFF), g);
    }
  }
  return groups * kOut;
}

// Adds frames of b to out at the given gains, wrapping or ending at the
// buffer's end.
template <u32 Bits, u32 Channels>
void MixInto(PlatSoundBuffer& b, f32* out, u32 frames, f32 gl, f32 gr) {
  constexpr u32 kFrameBytes = Bits / 8 * Channels;
  const u64 end = u64(b.frames) << 16;
  const u8* src = b.bytes.data();
  u32 i = 0;
  while (i < frames) {
    // A buffer that ends exactly with a block still counts as playing until the next render gets
    // here.
    if (b.pos >= end) {
      if (!b.looping) {
        b.playing = false;
        b.pos = 0;
        return;
      }
      // Never a division by zero, because PlatSound_Create demands at least one whole frame.
      b.pos %= end;
    }
    // Output frames until the buffer's end, rounded up: 3 source frames at step 0x8000 give 6. No
    // read within a run passes the end.
    const u32 run = u32(std::min<u64>(frames - i, (end - b.pos + b.step - 1) / b.step));
    u64 pos = b.pos;
    // A silent buffer still moves its cursor, so it keeps time and ends when it should.
    if (gl == 0.0f && gr == 0.0f) {
      pos += u64(run) * b.step;
    } else {
      f32* o = out + 2 * i;
      u32 k = 0;
      auto one = [&] {
        f32 l, r;
        // The whole part of pos picks the frame, without interpolation; at half step each frame is
        // heard twice.
        Sample<Bits, Channels>(src + (pos >> 16) * kFrameBytes, &l, &r);
        o[2 * k] += l * gl;
        o[2 * k + 1] += r * gr;
        ++k;
        pos += b.step;
      };
      // The two steps the playable rates give: 44100 and 22050 Hz.
      if (b.step == 0x10000 || (b.step == 0x8000 && !(pos & 0x7FFF))) {
        // MixGroups plays each frame twice at this step, so it has to start on a whole frame.
        if (pos & 0xFFFF) one();  // the second hearing of a 22050 Hz frame
        const u8* at = src + (pos >> 16) * kFrameBytes;
        const u32 done = b.step == 0x10000 ? MixGroups<Bits, Channels, false>(at, o + 2 * k, run - k, gl, gr)
                                           : MixGroups<Bits, Channels, true>(at, o + 2 * k, run - k, gl, gr);
        k += done;
        pos += u64(done) * b.step;
      }
      while (k < run) one();
    }
    b.pos = pos;
    i += run;
  }
}

void Mix(PlatSoundBuffer& b, f32* out, u32 frames, f32 gl, f32 gr) {
  // Channels is 1 or 2, so each layout has its own key; 16-bit mono gives 65.
  const u32 key = b.format.bits * 4 + b.format.channels;
  switch (key) {
    case 8 * 4 + 1: MixInto<8, 1>(b, out, frames, gl, gr); break;
    case 8 * 4 + 2: MixInto<8, 2>(b, out, frames, gl, gr); break;
    case 16 * 4 + 1: MixInto<16, 1>(b, out, frames, gl, gr); break;
    default: MixInto<16, 2>(b, out, frames, gl, gr); break;
  }
}

// The caller holds the mixer's lock.
void ApplyPending(PlatSoundBuffer& b) {
  if (!b.pending) return;
  std::copy(b.nextPosition, b.nextPosition + 3, b.position);
  b.minDistance = b.nextMin;
  b.maxDistance = b.nextMax;
  b.pending = false;
}

void Callback(void*, Uint8* stream, int len) {
  PlatMixer_Render(reinterpret_cast<i16*>(stream), u32(len) / 4);
}

void ReleaseAll() {
  for (PlatSoundBuffer* b : gMixer.buffers) delete b;
  gMixer.buffers.clear();
}

}  // namespace

// Only PlatMixer_Open reads this, so a change while open waits for the next open.
void PlatMixer_SetSink(PlatMixSink sink) { gMixer.sink = sink; }

bool PlatMixer_Open() {
  if (gMixer.open) return true;
  if (gMixer.sink == PLAT_SINK_SDL) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = int(kPlatMixRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kBlockFrames;
    want.callback = Callback;
    // Allowing no changes makes SDL convert to the wanted format, so have needs no check. The
    // device starts paused, and the callback waits for the unpause below.
    gMixer.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (gMixer.device == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
  }
  gMixer.listener = gMixer.nextListener = Listener{};
  gMixer.listenerPending = false;
  gMixer.open = true;
  if (gMixer.device) SDL_PauseAudioDevice(gMixer.device, 0);
  return true;
}

void PlatMixer_Close() {
  if (!gMixer.open) return;
  // Done before taking the mutex: closing waits for the callback, which may itself be waiting for
  // that mutex.
  if (gMixer.device) {
    SDL_CloseAudioDevice(gMixer.device);  // the callback has returned for good
    gMixer.device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  std::lock_guard<std::mutex> g(gMixer.lock);
  // Every PlatSoundBuffer pointer still held by a caller is dangling after this.
  ReleaseAll();
  gMixer.open = false;
}

bool PlatMixer_IsOpen() { return gMixer.open; }

u32 PlatMixer_BlockBytes() { return kBlockFrames * 4; }

void PlatMixer_Render(i16* out, u32 frames) {
  std::lock_guard<std::mutex> g(gMixer.lock);
  std::vector<f32>& acc = gMixer.accum;
  acc.assign(size_t(frames) * 2, 0.0f);
  for (PlatSoundBuffer* b : gMixer.buffers) {
    // A skipped buffer keeps its cursor where it is.
    if (!b->playing || b->lost) continue;
    f32 gl, gr;
    Gains(*b, gMixer.listener, &gl, &gr);
    Mix(*b, acc.data(), frames, gl, gr);
  }
  // Rounded to nearest as lrint does, then held to 16 bits.
  const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
  size_t i = 0;
  for (; i + 8 <= acc.size(); i += 8) {
    // Limiting comes before the conversion, which would turn a float too large for 32 bits into a
    // negative number.
    const __m128i a = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(&acc[i]), lo), hi));
    const __m128i b = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(&acc[i + 4]), lo), hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
  }
  // The last values, when fewer than eight remain.
  for (; i < acc.size(); ++i) out[i] = i16(std::clamp(std::lrint(acc[i]), -32768l, 32767l));
}

PlatSoundBuffer* PlatSound_Create(const PlatSoundFormat& format, u32 bytes, u32 flags) {
  if (!gMixer.open || !Playable(format)) return nullptr;
  if ((flags & PLAT_SOUND_3D) && format.channels != 1) return nullptr;
  const u32 frameBytes = format.bits / 8 * format.channels;
  if (bytes < frameBytes) return nullptr;
  auto* b = new PlatSoundBuffer;
  b->format = format;
  b->flags = flags;
  b->frameBytes = frameBytes;
  // Bytes beyond the last whole frame are stored but not played: 7 bytes of 16-bit mono make 3
  // frames.
  b->frames = bytes / frameBytes;
  // Filled with silence, which for unsigned 8-bit samples is the midpoint.
  b->bytes.assign(bytes, format.bits == 8 ? 0x80 : 0);
  b->step = u32((u64(format.rate) << 16) / kPlatMixRate);
  // Locked only to add the finished buffer, so filling it does not hold up the callback.
  std::lock_guard<std::mutex> g(gMixer.lock);
  gMixer.buffers.push_back(b);
  return b;
}

void PlatSound_Release(PlatSoundBuffer* buffer) {
  if (!buffer) return;
  std::lock_guard<std::mutex> g(gMixer.lock);
  auto it = std::find(gMixer.buffers.begin(), gMixer.buffers.end(), buffer);
  // A pointer not in the list is left alone, so releasing after PlatMixer_Close does not delete
  // twice.
  if (it == gMixer.buffers.end()) return;
  gMixer.buffers.erase(it);
  delete buffer;
}

u32 PlatSound_Bytes(const PlatSoundBuffer* buffer) { return buffer ? u32(buffer->bytes.size()) : 0; }

bool PlatSound_Lock(PlatSoundBuffer* buffer, u32 offset, u32 length, u8** bytes) {
  *bytes = nullptr;
  // Summed in 64 bits, so a large offset plus length cannot wrap around and pass the test.
  if (!buffer || buffer->lost || u64(offset) + length > buffer->bytes.size()) return false;
  *bytes = buffer->bytes.data() + offset;
  return true;
}

// Nothing to copy back, because PlatSound_Lock hands out the buffer's own storage.
void PlatSound_Unlock(PlatSoundBuffer*) {}

bool PlatSound_Play(PlatSoundBuffer* buffer, bool looping) {
  if (!buffer) return false;
  std::lock_guard<std::mutex> g(gMixer.lock);
  if (buffer->lost) return false;
  // The cursor is not rewound here; MixInto did that if the sound had run to its end.
  buffer->playing = true;
  buffer->looping = looping;
  return true;
}

void PlatSound_Stop(PlatSoundBuffer* buffer) {
  if (!buffer) return;
  std::lock_guard<std::mutex> g(gMixer.lock);
  buffer->playing = false;
}

void PlatSound_SetCursor(PlatSoundBuffer* buffer, u32 byte) {
  if (!buffer) return;
  std::lock_guard<std::mutex> g(gMixer.lock);
  // Rounds down to a whole frame, at most the end: byte 7 with 4-byte frames gives frame 1. From
  // the end, a looping buffer wraps and another stops at the next render.
  buffer->pos = u64(std::min(byte / buffer->frameBytes, buffer->frames)) << 16;
}

u32 PlatSound_Cursor(const PlatSoundBuffer* buffer) {
  if (!buffer) return 0;
  std::lock_guard<std::mutex> g(gMixer.lock);
  // The cursor can rest at the end, so it is held to the last frame.
  return u32(std::min<u64>(buffer->pos >> 16, buffer->frames - 1)) * buffer->frameBytes;
}

u32 PlatSound_Status(const PlatSoundBuffer* buffer) {
  if (!buffer) return 0;
  std::lock_guard<std::mutex> g(gMixer.lock);
  if (buffer->lost) return PLAT_STATUS_LOST;
  return (buffer->playing ? PLAT_STATUS_PLAYING : 0) |
         (buffer->playing && buffer->looping ? PLAT_STATUS_LOOPING : 0);
}

bool PlatSound_Restore(PlatSoundBuffer* buffer) {
  if (!buffer) return false;
  std::lock_guard<std::mutex> g(gMixer.lock);
  // Each refusal uses up one failure: after PlatSound_Lose with 2, the third call succeeds. The
  // buffer then stays stopped until played again.
  if (buffer->restoreFailures > 0) {
    --buffer->restoreFailures;
    return false;
  }
  buffer->lost = 0;
  return true;
}

void PlatSound_SetVolume(PlatSoundBuffer* buffer, i32 volume) {
  if (!buffer) return;
  std::lock_guard<std::mutex> g(gMixer.lock);
  buffer->volume = std::clamp(volume, kPlatVolumeMin, 0);
}

i32 PlatSound_Volume(const PlatSoundBuffer* buffer) {
  if (!buffer) return kPlatVolumeMin;
  std::lock_guard<std::mutex> g(gMixer.lock);
  return buffer->volume;
}

void PlatSound_Set3D(PlatSoundBuffer* buffer, const f32 position[3], f32 minDistance, f32 maxDistance,
                     bool deferred) {
  if (!buffer) return;
  std::lock_guard<std::mutex> g(gMixer.lock);
  std::copy(position, position + 3, buffer->nextPosition);
  buffer->nextMin = minDistance;
  buffer->nextMax = maxDistance;
  buffer->pending = true;
  if (!deferred) ApplyPending(*buffer);
}

void PlatSound_SetPosition3D(PlatSoundBuffer* buffer, const f32 position[3], bool deferred) {
  if (!buffer) return;
  std::lock_guard<std::mutex> g(gMixer.lock);
  // ApplyPending copies the distances too, so the current ones are carried over, unless a deferred
  // PlatSound_Set3D has left newer ones waiting.
  if (!buffer->pending) {
    buffer->nextMin = buffer->minDistance;
    buffer->nextMax = buffer->maxDistance;
  }
  std::copy(position, position + 3, buffer->nextPosition);
  buffer->pending = true;
  if (!deferred) ApplyPending(*buffer);
}

void PlatListener_Set(const f32 position[3], const f32 front[3], const f32 top[3], bool deferred) {
  std::lock_guard<std::mutex> g(gMixer.lock);
  Listener& l = gMixer.nextListener;
  std::copy(position, position + 3, l.position);
  std::copy(front, front + 3, l.front);
  std::copy(top, top + 3, l.top);
  gMixer.listenerPending = true;
  if (!deferred) {
    gMixer.listener = l;
    gMixer.listenerPending = false;
  }
}

// Listener and buffers change under one lock, so a render sees the whole batch or none of it.
void PlatListener_Commit() {
  std::lock_guard<std::mutex> g(gMixer.lock);
  if (gMixer.listenerPending) gMixer.listener = gMixer.nextListener;
  gMixer.listenerPending = false;
  for (PlatSoundBuffer* b : gMixer.buffers) ApplyPending(*b);
}

void PlatSound_Lose(PlatSoundBuffer* buffer, u32 restoreFailures) {
  if (!buffer) return;
  std::lock_guard<std::mutex> g(gMixer.lock);
  buffer->lost = 1;
  buffer->playing = false;
  buffer->restoreFailures = restoreFailures;
}
