// SDL2_mixer on SDL's file-writing output: its mixing callback runs on SDL's
// audio thread as fast as it can (no pacing delay; the bytes go to
// /dev/null), and the time counted is that thread's from the end of one
// block's mix to the end of another's. SDL_mixer converts every chunk to the
// output layout when it is loaded, so it mixes 44.1 kHz stereo chunks with
// no resampling or decoding while it plays, and it clips after each channel
// it adds. A 3-D voice becomes its position effect (angle around the
// listener, distance byte 255 x (1 - gain) with ours and OpenAL's gain); a
// 2-D one its channel volume (128 x gain). The walking listener moves every
// 3-D channel's position after each block, on the audio thread.
#include "bench/mixer/scene.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

std::vector<u8> Wave(const Voice& v) {
  const u32 data = u32(v.pcm.size()), align = v.bits / 8 * v.channels;
  std::vector<u8> w(44 + data);
  auto put32 = [&](size_t at, u32 x) { std::memcpy(&w[at], &x, 4); };
  auto put16 = [&](size_t at, u16 x) { std::memcpy(&w[at], &x, 2); };
  std::memcpy(&w[0], "RIFF", 4);
  put32(4, 36 + data);
  std::memcpy(&w[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, u16(v.channels));
  put32(24, v.rate);
  put32(28, v.rate * align);
  put16(32, u16(align));
  put16(34, u16(v.bits));
  std::memcpy(&w[36], "data", 4);
  put32(40, data);
  std::memcpy(&w[44], v.pcm.data(), data);
  return w;
}

struct Run {
  const Scene* scene;
  u32 blocks;
  std::atomic<i32> armed{0};  // 1 once every channel plays
  u32 seen = 0;
  f64 c0 = 0, w0 = 0, sum = 0;
  Timing result;
  std::atomic<i32> done{0};
};

void Place(const Scene& s, u32 block) {
  const Listener l = s.At(block);
  const f32 a = f32(l.yaw & 0xFFFF) * (2.0f * 3.14159265f / 65536.0f);
  const f32 front[3] = {std::cos(a), -std::sin(a), 0.0f}, right[3] = {-std::sin(a), -std::cos(a), 0.0f};
  for (size_t i = 0; i < s.voices.size(); ++i) {
    const Voice& v = s.voices[i];
    if (!v.spatial) continue;
    const f32 rel[3] = {v.at[0] - l.position[0], v.at[1] - l.position[1], v.at[2] - l.position[2]};
    const f32 f = rel[0] * front[0] + rel[1] * front[1], r = rel[0] * right[0] + rel[1] * right[1];
    i32 angle = i32(std::lrint(std::atan2(r, f) * 180.0f / 3.14159265f));
    if (angle < 0) angle += 360;
    const f32 g = Voice_Gain3D(v, l.position);
    Mix_SetPosition(int(i), Sint16(angle), Uint8(std::clamp(std::lrint(255.0f * (1.0f - g)), 0l, 255l)));
  }
}

void SDLCALL PostMix(void* arg, Uint8* stream, int len) {
  Run& r = *static_cast<Run*>(arg);
  if (!r.armed.load() || r.done.load()) return;
  if (r.seen == 0) {
    r.c0 = ThreadCpuSeconds();
    r.w0 = WallSeconds();
  } else {
    const i16* p = reinterpret_cast<const i16*>(stream);
    for (int i = 0; i < len / 2; ++i) r.sum += f64(p[i]) * p[i];
  }
  if (r.scene->moving) Place(*r.scene, r.seen + 1);
  if (r.seen++ == r.blocks) {
    r.result.cpu = ThreadCpuSeconds() - r.c0;
    r.result.wall = WallSeconds() - r.w0;
    r.result.rms = std::sqrt(r.sum / (f64(r.blocks) * (len / 2)));
    r.done.store(1);
  }
}

}  // namespace

bool Peer_SDLMixer(const Scene& s, u32 blocks, Timing* t) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  // The file output announces itself on every open.
  SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_LogPriority(SDL_NUM_LOG_PRIORITIES));
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (Mix_OpenAudioDevice(int(kMixRate), AUDIO_S16SYS, 2, int(kMixBlock), nullptr, 0) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  const int n = int(s.voices.size());
  Mix_AllocateChannels(n);
  std::vector<Mix_Chunk*> chunks;
  bool ok = true;
  for (const Voice& v : s.voices) {
    const std::vector<u8> w = Wave(v);
    Mix_Chunk* c = Mix_LoadWAV_RW(SDL_RWFromConstMem(w.data(), int(w.size())), 1);
    ok = ok && c;
    chunks.push_back(c);
  }
  Run run;
  run.scene = &s;
  run.blocks = blocks;
  Mix_SetPostMix(PostMix, &run);
  for (int i = 0; ok && i < n; ++i) {
    const Voice& v = s.voices[size_t(i)];
    if (!v.spatial) Mix_Volume(i, int(std::lrint(128.0f * Voice_Gain2D(v))));
    ok = Mix_PlayChannel(i, chunks[size_t(i)], -1) == i;
  }
  if (ok) {
    Place(s, 0);
    run.armed.store(1);
    while (!run.done.load()) SDL_Delay(1);
  }
  Mix_SetPostMix(nullptr, nullptr);
  Mix_HaltChannel(-1);
  for (Mix_Chunk* c : chunks)
    if (c) Mix_FreeChunk(c);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SDL_version v;
  SDL_MIXER_VERSION(&v);
  *t = run.result;
  t->note = "SDL2_mixer " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
            std::to_string(v.patch) + ", chunks converted to 44.1 kHz stereo at load, position effects";
  return ok;
}
