// What bench_mixer plays: the same voices, listener path and output for our
// mixer and for each peer.
#pragma once
#include "bench/clock.h"
#include "core/types.h"

#include <string>
#include <vector>

constexpr u32 kMixRate = 44100;  // output: 44.1 kHz 16-bit stereo
constexpr u32 kMixBlock = 1024;  // frames rendered per call, one sound frame after each

struct Voice {
  bool spatial;   // a 3-D sound (always 22050 Hz 16-bit mono), else a 2-D stream
  u32 rate;       // 22050 or 44100
  u32 channels;   // 1 or 2
  u32 bits;       // 8 (unsigned) or 16 (signed)
  std::vector<u8> pcm;  // the voice's bytes in that layout; played looping
  f32 at[3];      // 3-D: world position
  f32 minDistance, maxDistance;  // 3-D: gain min / d, held from the maximum distance
  u32 volume;     // 2-D: 0..100 on the game's volume curve
};

struct Listener {
  f32 position[3];
  i32 yaw;  // 16-bit angle: front (cos, -sin, 0), up +z, right ear front x up
};

struct Scene {
  std::string name, what;
  std::vector<Voice> voices;
  bool moving = false;  // the listener walks and turns every block
  Listener At(u32 block) const;
  u32 Frames(const Voice& v) const { return u32(v.pcm.size() / (v.bits / 8 * v.channels)); }
};

// Linear gain of a 2-D voice at its volume (the game's curve, then
// hundredths of a decibel).
f32 Voice_Gain2D(const Voice& v);
// Linear distance gain of a 3-D voice heard from p.
f32 Voice_Gain3D(const Voice& v, const f32 p[3]);

struct Timing {
  f64 cpu = 0, wall = 0;  // seconds of the mixing thread's processor time, and by the wall clock
  f64 rms = 0;            // of the output, to show each side made sound
  std::string note;       // what the side did beyond the common work
};

// Each renders `blocks` blocks of the scene after the voices started.
bool Peer_OpenAL(const Scene& s, u32 blocks, Timing* t);
bool Peer_SDLMixer(const Scene& s, u32 blocks, Timing* t);
