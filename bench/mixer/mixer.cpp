// Our mixer against OpenAL Soft's software mixer and SDL2_mixer, run after
// one another in each round of the same process on the same scene: the same
// voices (sample layouts, lengths, 3-D positions and distances, 2-D
// volumes), the same listener path, 44.1 kHz 16-bit stereo output in blocks
// of 1024 frames. Ours goes through the game's own path: samples in the
// sound lists, SND_Play3D / SND_PlayAtVolume, the null sink rendered by hand
// and SND_Frame after every block (listener at the camera, stream refills).
//
//   bench_mixer [SECONDS [ROUNDS]]   (20 s of output per side and round, 5 rounds)
//
// Times are the mixing thread's processor time (steady on a loaded machine);
// the wall clock is printed beside it.
#include "bench/mixer/scene.h"

#include "audio/sound.h"
#include "core/config.h"
#include "core/space.h"
#include "platform/mixer.h"
#include "render/camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Listener Scene::At(u32 block) const {
  if (!moving) return {{0, 0, 0}, 0};
  // A slow circle of radius 400 while turning once every 10 s of output.
  const f32 t = f32(block) * f32(kMixBlock) / f32(kMixRate);
  return {{400.0f * std::cos(t * 0.3f), 400.0f * std::sin(t * 0.3f), 0.0f}, i32(t * 6553.6f)};
}

f32 Voice_Gain2D(const Voice& v) {
  return std::pow(10.0f, f32(Sound_VolumeToAttenuation(v.volume)) / 2000.0f);
}

f32 Voice_Gain3D(const Voice& v, const f32 p[3]) {
  const f32 d = std::sqrt((v.at[0] - p[0]) * (v.at[0] - p[0]) + (v.at[1] - p[1]) * (v.at[1] - p[1]) +
                          (v.at[2] - p[2]) * (v.at[2] - p[2]));
  return v.minDistance / std::clamp(d, v.minDistance, v.maxDistance);
}

namespace {

// A tone (a second, slower one on the right channel of stereo voices).
std::vector<u8> Tone(u32 frames, u32 channels, u32 bits, u32 rate, f32 hz, f32 amplitude) {
  std::vector<u8> out(size_t(frames) * channels * (bits / 8));
  size_t at = 0;
  for (u32 i = 0; i < frames; ++i)
    for (u32 c = 0; c < channels; ++c) {
      const f64 s = std::sin(2.0 * M_PI * hz * (c ? 0.75 : 1.0) * i / rate) * amplitude;
      if (bits == 8) {
        out[at++] = u8(128 + std::lrint(s / 256.0));
      } else {
        const i16 v = i16(std::lrint(s));
        out[at++] = u8(v);
        out[at++] = u8(u16(v) >> 8);
      }
    }
  return out;
}

Voice Spatial(u32 frames, f32 hz, f32 x, f32 y, f32 z, f32 minDistance, f32 maxDistance) {
  Voice v{true, 22050, 1, 16, Tone(frames, 1, 16, 22050, hz, 3000.0f), {x, y, z}, minDistance, maxDistance, 100};
  return v;
}

// 64 looping 3-D sounds around a still listener, 100 to 3,250 units away.
Scene Ring() {
  Scene s;
  s.name = "ring";
  s.what = "64 looping 3-D sounds (22050 Hz 16-bit mono, 1.0-1.3 s) 100-3250 units around a still listener";
  for (i32 i = 0; i < kSoundChannelCount; ++i) {
    const f32 a = f32(i) * 0.1f;
    s.voices.push_back(Spatial(22050 + 97 * u32(i), 200.0f + 10.0f * f32(i), std::cos(a) * (100.0f + 50.0f * f32(i)),
                               std::sin(a) * 300.0f, 50.0f, 100.0f, 5000.0f));
  }
  return s;
}

// 40 3-D sounds of various distances heard by a walking, turning listener,
// and 24 looping 2-D streams in the other six layouts, at various volumes.
Scene Walk() {
  Scene s;
  s.name = "walk";
  s.what =
      "40 looping 3-D sounds (min 50-400, max 2500-6400) around a listener walking a circle and turning, "
      "and 24 looping 2-D streams of 22050/44100 Hz, 8/16-bit, mono/stereo at volumes 55-100";
  for (u32 i = 0; i < 40; ++i) {
    const f32 a = f32(i) * 0.61f, r = 150.0f + 45.0f * f32(i);
    s.voices.push_back(Spatial(15000 + 331 * i, 150.0f + 17.0f * f32(i), r * std::cos(a), r * std::sin(a),
                               f32(i % 5) * 40.0f, 50.0f + 10.0f * f32(i % 36), 2500.0f + 100.0f * f32(i % 40)));
  }
  const u32 layouts[6][3] = {{44100, 2, 16}, {22050, 2, 16}, {44100, 1, 16}, {44100, 2, 8}, {22050, 2, 8}, {44100, 1, 8}};
  for (u32 i = 0; i < 24; ++i) {
    const u32* l = layouts[i % 6];
    Voice v{false, l[0], l[1], l[2], Tone(l[0] * 3 + 1000 * i, l[1], l[2], l[0], 300.0f + 23.0f * f32(i), 2500.0f),
            {0, 0, 0}, 0, 0, 55 + (i * 7) % 46};
    s.voices.push_back(std::move(v));
  }
  return s;
}

u32 CopyToSpace(const std::vector<u8>& data) {
  const u32 block = Space_Alloc(u32(data.size()));
  if (block) std::memcpy(Space_Span(block, u32(data.size())), data.data(), data.size());
  return block;
}

void PlaceCamera(const Listener& l) {
  gCamera.position = {l.position[0], l.position[1], l.position[2]};
  gCamera.rotation.yaw = l.yaw;
}

bool Ours(const Scene& s, u32 blocks, Timing* t) {
  PlatMixer_SetSink(PLAT_SINK_NULL);
  static int window;
  if (SoundDevice_Init(reinterpret_cast<PlatWindow*>(&window)) != 0) return false;
  SoundLists_Init();
  VOLUME_SFX = 100;
  PlaceCamera(s.At(0));
  std::vector<i32> index;
  for (const Voice& v : s.voices) {
    if (v.spatial) {
      SoundSample3D r{};
      std::snprintf(r.name, sizeof r.name, "S%d", gSoundList3D.count);
      r.dataSize = u32(v.pcm.size());
      r.minDistance = v.minDistance;
      r.maxDistance = v.maxDistance;
      r.loop = 1;
      r.channel = -1;
      r.data = Addr32<u8>(CopyToSpace(v.pcm));
      index.push_back(RecordArray_Append(&gSoundList3D, &r));
    } else {
      SoundSample r{};
      std::snprintf(r.name, sizeof r.name, "T%d", gSoundList2D.count);
      r.dataSize = u32(v.pcm.size());
      r.channel = -1;
      r.loop = 1;
      r.formatCode = (v.rate / 1000) << 16 | v.bits << 8 | v.channels;
      r.data = Addr32<u8>(CopyToSpace(v.pcm));
      index.push_back(RecordArray_Append(&gSoundList2D, &r));
    }
  }
  bool ok = true;
  for (size_t i = 0; i < s.voices.size(); ++i) {
    const Voice& v = s.voices[i];
    ok = ok && (v.spatial ? SND_Play3D(index[i], v.at, 1) : SND_PlayAtVolume(index[i], 1, v.volume)) == 0;
  }
  std::vector<i16> out(kMixBlock * 2);
  PlatMixer_Render(out.data(), kMixBlock);
  SND_Frame();
  f64 sum = 0;
  const f64 c0 = ThreadCpuSeconds(), w0 = WallSeconds();
  for (u32 b = 1; b <= blocks; ++b) {
    PlatMixer_Render(out.data(), kMixBlock);
    if (s.moving) PlaceCamera(s.At(b));
    SND_Frame();
    for (i16 x : out) sum += f64(x) * x;
  }
  t->cpu = ThreadCpuSeconds() - c0;
  t->wall = WallSeconds() - w0;
  t->rms = std::sqrt(sum / (f64(blocks) * out.size()));
  t->note = "ours: the game's sound path into the null sink, SND_Frame after each block";
  SoundDevice_StopAll();
  SoundLists_Free();
  SoundDevice_Shutdown();
  return ok;
}

f64 Median(std::vector<f64> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const f64 seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 20.0;
  const i32 rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const u32 blocks = u32(seconds * kMixRate / kMixBlock);
  Space_Init();
  bool fine = true;
  for (const Scene& scene : {Ring(), Walk()}) {
    std::printf("scene %s: %s; %.1f s of 44.1 kHz 16-bit stereo output per side, %d rounds\n", scene.name.c_str(),
                scene.what.c_str(), f64(blocks) * kMixBlock / kMixRate, rounds);
    using Side = bool (*)(const Scene&, u32, Timing*);
    const Side sides[3] = {Ours, Peer_OpenAL, Peer_SDLMixer};
    const char* names[3] = {"ours", "OpenAL Soft", "SDL2_mixer"};
    std::vector<f64> cpu[3], wall[3], ratio[2];
    Timing last[3];
    for (i32 r = 0; r < rounds; ++r) {
      f64 round[3] = {};
      for (i32 k = 0; k < 3; ++k) {
        const i32 side = (k + r) % 3;  // each side takes each place in turn
        Timing t;
        if (!sides[side](scene, blocks, &t)) {
          std::printf("  %s did not start\n", names[side]);
          return 1;
        }
        cpu[side].push_back(t.cpu);
        wall[side].push_back(t.wall);
        round[side] = t.cpu;
        last[side] = t;
      }
      ratio[0].push_back(round[0] / round[1]);
      ratio[1].push_back(round[0] / round[2]);
    }
    for (i32 side = 0; side < 3; ++side) {
      const f64 c = Median(cpu[side]);
      std::printf("  %-12s %7.3f s processor (%6.3f-%6.3f), wall %7.3f s: %6.1f x real time, output rms %6.0f\n"
                  "               %s\n",
                  names[side], c, *std::min_element(cpu[side].begin(), cpu[side].end()),
                  *std::max_element(cpu[side].begin(), cpu[side].end()), Median(wall[side]),
                  f64(blocks) * kMixBlock / kMixRate / c, last[side].rms, last[side].note.c_str());
    }
    for (i32 p = 0; p < 2; ++p) {
      const f64 m = Median(ratio[p]);
      std::printf("  ours / %-11s %.2f (rounds %.2f-%.2f)%s\n", names[p + 1], m,
                  *std::min_element(ratio[p].begin(), ratio[p].end()),
                  *std::max_element(ratio[p].begin(), ratio[p].end()), m <= 1.0 ? "" : "  ** above 1.0 **");
      fine = fine && m <= 1.0;
    }
  }
  return fine ? 0 : 1;
}
