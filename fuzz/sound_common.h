// Shared by the sound targets: the device on the null sink, and a few frames
// of the sound step with the output rendered.
#pragma once
#include "audio/sound.h"
#include "platform/mixer.h"

inline void FuzzSound_Start() {
  static bool started = [] {
    PlatMixer_SetSink(PLAT_SINK_NULL);
    static int window;
    SoundDevice_Init(reinterpret_cast<PlatWindow*>(&window));
    SoundLists_Init();
    return true;
  }();
  (void)started;
}

// Runs frames of the sound step, each after 4096 rendered output frames.
inline void FuzzSound_Run(int frames) {
  static i16 out[4096 * 2];
  for (int i = 0; i < frames; ++i) {
    PlatMixer_Render(out, 4096);
    SND_Frame();
  }
}
