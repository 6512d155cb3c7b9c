// The mixer with all 64 channels busy: 64 looping 3-D sounds around the
// listener, mixed to 60 s of 44.1 kHz stereo through the null sink, with the
// sound frame run after every output block as the game runs it. The peer is
// the least such a mix can cost: 64 float sources summed into stereo with two
// gains each, no resampling, no format decode, no clipping.
#include "audio/sound.h"
#include "core/config.h"
#include "platform/mixer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr u32 kBlock = 1024;
constexpr u32 kSeconds = 60;
constexpr u32 kFrames = kPlatMixRate * kSeconds;

f64 Now() {
  return std::chrono::duration<f64>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<u8> Tone(u32 frames, f32 hz) {
  std::vector<u8> out(frames * 2);
  for (u32 i = 0; i < frames; ++i) {
    const i16 v = i16(std::lrint(std::sin(2.0 * M_PI * hz * i / 22050.0) * 3000.0));
    out[2 * i] = u8(v);
    out[2 * i + 1] = u8(u16(v) >> 8);
  }
  return out;
}

f64 Mixer(u64* checksum) {
  PlatMixer_SetSink(PLAT_SINK_NULL);
  static int window;
  SoundDevice_Init(reinterpret_cast<PlatWindow*>(&window));
  SoundLists_Init();
  VOLUME_SFX = 100;
  for (i32 i = 0; i < kSoundChannelCount; ++i) {
    SoundSample3D s{};
    std::snprintf(s.name, sizeof s.name, "S%d", i);
    const std::vector<u8> tone = Tone(22050 + 97 * u32(i), 200.0f + 10.0f * f32(i));
    const u32 block = Space_Alloc(u32(tone.size()));
    std::memcpy(Space_Span(block, u32(tone.size())), tone.data(), tone.size());
    s.dataSize = u32(tone.size());
    s.minDistance = 100;
    s.maxDistance = 5000;
    s.channel = -1;
    s.data = Addr32<u8>(block);
    RecordArray_Append(&gSoundList3D, &s);
  }
  for (i32 i = 0; i < kSoundChannelCount; ++i) {
    const f32 a = f32(i) * 0.1f, at[3] = {std::cos(a) * (100.0f + 50.0f * f32(i)), std::sin(a) * 300.0f, 50.0f};
    if (SND_Play3D(i, at, 1) != 0) std::printf("channel %d did not start\n", i);
  }
  std::vector<i16> out(kBlock * 2);
  *checksum = 0;
  const f64 t0 = Now();
  for (u32 done = 0; done < kFrames; done += kBlock) {
    PlatMixer_Render(out.data(), kBlock);
    SND_Frame();
    *checksum += u64(i64(out[kBlock]) + 32768);
  }
  const f64 t = Now() - t0;
  SoundDevice_StopAll();
  SoundLists_Free();
  SoundDevice_Shutdown();
  return t;
}

f64 Peer(u64* checksum) {
  std::vector<std::vector<f32>> sources(kSoundChannelCount);
  for (u32 i = 0; i < kSoundChannelCount; ++i) {
    const std::vector<u8> tone = Tone(22050 + 97 * i, 200.0f + 10.0f * f32(i));
    for (size_t k = 0; k < tone.size(); k += 2) sources[i].push_back(f32(i16(u16(tone[k] | tone[k + 1] << 8))));
  }
  std::vector<f32> acc(kBlock * 2);
  std::vector<size_t> pos(kSoundChannelCount, 0);
  *checksum = 0;
  const f64 t0 = Now();
  for (u32 done = 0; done < kFrames; done += kBlock) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (u32 c = 0; c < kSoundChannelCount; ++c) {
      const std::vector<f32>& s = sources[c];
      const f32 gl = 0.5f + 0.001f * f32(c), gr = 0.5f - 0.001f * f32(c);
      size_t p = pos[c];
      for (u32 k = 0; k < kBlock; ++k) {
        acc[2 * k] += s[p] * gl;
        acc[2 * k + 1] += s[p] * gr;
        if (++p == s.size()) p = 0;
      }
      pos[c] = p;
    }
    *checksum += u64(i64(acc[kBlock]) + 32768);
  }
  return Now() - t0;
}

}  // namespace

int main() {
  u64 a = 0, b = 0;
  const f64 mix = Mixer(&a), peer = Peer(&b);
  std::printf("mixer: 64 3-D channels, %u s of 44.1 kHz stereo in %.3f s: real-time factor %.1f, %.2f%% of one core\n",
              kSeconds, mix, kSeconds / mix, 100.0 * mix / kSeconds);
  std::printf("peer (plain float sum): %.3f s; mixer / peer = %.2f  [checksums %llu %llu]\n", peer, mix / peer,
              (unsigned long long)a, (unsigned long long)b);
  return 0;
}
